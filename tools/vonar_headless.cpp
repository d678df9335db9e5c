// vonar-headless: the whole simulator on the in-memory backend, driven by a
// key script, for tests, demonstrations and grading.
//
//   vonar-headless [--png FILE] [--state FILE] [--script FILE] [TOKEN ...]
//
// Writes the screen (--png) and the plant state (--state) when the script
// is used up or the program ends by itself. Exit status 2 for a malformed
// token, an unreadable script or a bad command line, before anything runs.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"

namespace {

int usage_error(const std::string& message) {
  std::cerr << "vonar-headless: " << message << "\n"
            << "usage: vonar-headless [--png FILE] [--state FILE] [--script FILE] [TOKEN ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string png_file, state_file, script_file;
  std::vector<std::string> argument_tokens;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--png" || arg == "--state" || arg == "--script") {
      if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a file name");
      std::string& target = arg == "--png" ? png_file : arg == "--state" ? state_file : script_file;
      target = argv[++i];
    } else if (arg.starts_with("--")) {
      return usage_error("unknown option " + std::string(arg));
    } else {
      argument_tokens.emplace_back(arg);
    }
  }

  std::vector<std::string> tokens;
  if (!script_file.empty()) {
    std::ifstream in(script_file);
    if (!in) return usage_error("cannot read script " + script_file);
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) return usage_error("cannot read script " + script_file);
    tokens = vonar::split_script(text.str());
  }
  tokens.insert(tokens.end(), argument_tokens.begin(), argument_tokens.end());

  try {
    vonar::parse_tokens(tokens);  // every token checked before anything runs
  } catch (const vonar::ScriptError& error) {
    return usage_error(error.what());
  }

  bool write_failed = false;
  auto write_png = [&write_failed](const std::string& file, const vonar::ScreenState& screen) {
    if (!vonar::write_screen_png(file, screen)) {
      std::cerr << "vonar-headless: cannot write " << file << "\n";
      write_failed = true;
    }
  };
  const vonar::HeadlessRun run = vonar::run_headless(
      tokens, [&](const std::string& file) { write_png(file, vonar::screen_state()); });

  if (!png_file.empty()) write_png(png_file, run.screen);
  if (!state_file.empty()) {
    std::ofstream out(state_file);
    out << vonar::state_json(run);
    if (!out) {
      std::cerr << "vonar-headless: cannot write " << state_file << "\n";
      write_failed = true;
    }
  }
  return write_failed ? 1 : 0;
}
