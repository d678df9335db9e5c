// Fuzzing of what vonar-headless reads and writes around a run: key
// scripts (cut into tokens whole, in pieces and from a file, each token
// parsed), the command line, and output files. Any input must give tokens
// or a ScriptError, never a crash; the three ways of cutting a script
// agree; a parsed step is within its ranges; every message is one short
// printable line; the command line is refused or read into options that
// keep the rules; an output is written whole or not at all.
//
// Built by CMake with -DVONAR_FUZZ=ON (fuzz/run-fuzz runs it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "app/headless_options.h"
#include "app/output_file.h"
#include "platform/headless/key_script.h"

namespace {

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "script_fuzzer: invariant violated: %s\n", what.c_str());
  std::abort();
}

void check_message(std::string_view message) {
  if (message.empty() || message.size() > 400)
    violated("a message of " + std::to_string(message.size()) + " bytes");
  for (const char c : message)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
      violated("a message with the raw byte " + std::to_string(static_cast<unsigned char>(c)));
}

void check_step(const vonar::ScriptStep& step, std::string_view token) {
  using Kind = vonar::ScriptStep::Kind;
  switch (step.kind) {
    case Kind::press:
    case Kind::held:
      if (step.count < 1 || step.count > vonar::kMaxTokenCount)
        violated("a count of " + std::to_string(step.count) + " from " + std::string(token));
      if (step.key.exact) {
        // A press given whole: one press, a byte each, the character -1 for none.
        if (!token.starts_with("key:") || step.kind != Kind::press || step.count != 1 ||
            step.key.scan_code < 0 || step.key.scan_code > 255 || step.key.shift_state < 0 ||
            step.key.shift_state > 255 || step.key.plain_character < -1 ||
            step.key.plain_character > 255)
          violated("a press given whole out of its ranges: " + std::string(token));
      } else if (step.key.scan_code < 1 || step.key.scan_code > 127) {
        violated("scan code " + std::to_string(step.key.scan_code));
      }
      break;
    case Kind::idle:
      if (step.count < 0 || step.count > vonar::kMaxTokenCount)
        violated("idle count " + std::to_string(step.count));
      break;
    case Kind::shot:
      if (step.file.empty() || "shot:" + step.file != token) violated("a shot's file name");
      break;
    case Kind::caps_lock:
    case Kind::num_lock:
      break;
  }
}

// Cuts the text three ways; all must agree, or all refuse.
void check_script(std::string_view text, std::size_t piece) {
  std::vector<std::string> whole;
  bool whole_refused = false;
  try {
    whole = vonar::split_script(text);
  } catch (const vonar::ScriptError& error) {
    check_message(error.what());
    whole_refused = true;
  }

  std::vector<std::string> pieces;
  bool pieces_refused = false;
  try {
    vonar::TokenSplitter splitter;
    std::string token;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      std::string_view part = text.substr(at, piece);
      while (splitter.next(part, token)) pieces.push_back(token);
    }
    if (splitter.finish(token)) pieces.push_back(token);
  } catch (const vonar::ScriptError&) {
    pieces_refused = true;
  }
  if (whole_refused != pieces_refused || (!whole_refused && whole != pieces))
    violated("the tokens depend on the pieces the text arrives in");

  std::FILE* file = std::tmpfile();
  if (file == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::rewind(file);
  std::vector<std::string> read;
  bool read_refused = false;
  try {
    vonar::ScriptReader reader(file, "fuzz.txt");
    for (std::string token; reader.next_token(token);) read.push_back(token);
  } catch (const vonar::ScriptError& error) {
    check_message(error.what());
    read_refused = true;
  }
  std::fclose(file);
  if (read_refused != whole_refused || (!whole_refused && read != whole))
    violated("the script file reads other tokens than its text");

  for (const std::string& token : whole) {
    if (token.empty() || token.size() > vonar::kMaxTokenBytes) violated("a token's length");
    try {
      check_step(vonar::parse_token(token), token);
    } catch (const vonar::ScriptError& error) {
      check_message(error.what());
    }
  }
}

// The input as arguments separated by NUL bytes.
void check_command_line(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == '\0') {
      words.emplace_back(text.substr(start, at - start));
      start = at + 1;
    }
  }
  const std::vector<std::string_view> arguments(words.begin(), words.end());
  const vonar::HeadlessCommandLine line = vonar::parse_headless_command_line(arguments);
  if (line.command == vonar::HeadlessCommand::refused) {
    check_message(line.reason);
    return;
  }
  if (line.command != vonar::HeadlessCommand::run) return;
  const vonar::HeadlessOptions& options = line.options;
  // The arguments walked as options and their values, and key tokens.
  std::size_t tokens = 0;
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (!argument.starts_with("--")) {
      ++tokens;
      continue;
    }
    const std::string_view name = argument.substr(0, argument.find('='));
    names.push_back(name);
    if (name == argument) ++i;  // the value is the next argument
  }
  if (options.tokens.size() != tokens) violated("the key tokens are not the other arguments");
  for (const vonar::HeadlessOption& option : vonar::kHeadlessOptions) {
    const std::string& value = options.*option.field;
    std::size_t given = 0;
    for (std::string_view name : names) given += name == option.name;
    if (given > 1) violated(std::string(option.name) + " accepted more than once");
    if (given == 1 && value.empty()) violated(std::string(option.name) + " accepted empty");
    if (given == 0 && !value.empty()) violated(std::string(option.name) + " set without being given");
  }
  if (!options.png_file.empty() && options.png_file == options.state_file)
    violated("--png and --state accepted as one file");
  for (const std::string& token : options.tokens)
    if (token.starts_with("--")) violated("an option taken as a token");
}

std::string read_whole(const std::string& path) {
  std::string text;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, got);
    std::fclose(file);
  }
  return text;
}

// An output written whole or not at all, under a name made from the input
// (in a folder of the fuzzer's own, "/" left out): after a write that
// succeeds the file holds the new text, after one that fails the old one,
// and no temporary file is left beside it.
void check_output_file(std::string_view text, bool fail) {
  // The folder goes when the fuzzer exits.
  static const struct Folder {
    std::string path;
    Folder() {
      char name[] = "/tmp/vonar-script-fuzz-XXXXXX";
      if (const char* made = mkdtemp(name)) path = made;
    }
    ~Folder() {
      if (!path.empty()) rmdir(path.c_str());
    }
  } made_folder;
  const std::string& folder = made_folder.path;
  if (folder.empty()) return;
  std::string name;
  for (const char c : text.substr(0, 64))
    if (c != '/' && c != '\0') name += c;
  if (name.empty() || name == "." || name == "..") name = "out";
  const std::string path = folder + "/" + name;
  const std::string old_text = "earlier\n";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;  // a name the file system does not take
    std::fwrite(old_text.data(), 1, old_text.size(), file);
    std::fclose(file);
  }
  const std::string failure = vonar::write_file_whole(path, [&](std::FILE* file) {
    std::fwrite(text.data(), 1, text.size(), file);
    return !fail;
  });
  if (fail != !failure.empty()) violated("a write reported as the opposite of what it did");
  if (!failure.empty()) check_message(failure);
  if (read_whole(path) != (fail ? old_text : std::string(text)))
    violated(fail ? "a failed write changed the earlier file" : "a write left other contents");
  std::size_t entries = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
        ++entries;
    closedir(dir);
  }
  std::remove(path.c_str());
  if (entries != 1) violated("a temporary file left beside the output");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_script(text, 1 + data[0] % 64);
  check_command_line(text);
  check_output_file(text, data[0] & 0x80);
  return 0;
}
