// Fuzzing of what vonar-headless reads before it runs anything: key scripts
// (cut into tokens whole, in pieces and from a file, each token parsed) and
// the command line. Any input must give tokens or a ScriptError, never a
// crash; the three ways of cutting a script agree; a parsed step is within
// its ranges; every message is one short printable line; the command line
// is refused or read into options that keep the rules.
//
// Built by CMake with -DVONAR_FUZZ=ON (fuzz/run-fuzz runs it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_options.h"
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
      if (step.key.scan_code < 1 || step.key.scan_code > 127)
        violated("scan code " + std::to_string(step.key.scan_code));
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  check_script(text, 1 + data[0] % 64);
  check_command_line(text);
  return 0;
}
