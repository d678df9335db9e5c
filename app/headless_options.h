// The command line of vonar-headless: options from one table (each with
// its value's name, its help line and the field it fills), the key tokens
// after them, --help and --version.
//
//   vonar-headless [--png FILE] [--state FILE] [--script FILE] [TOKEN ...]
//
// An option takes its value as the next argument or after "=" (a switch
// takes none). Each may be given once, with a value that is not empty; an argument that starts with
// "--" is an option, anything else a key token. A new option is a row of
// kHeadlessOptions and a field of HeadlessOptions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vonar {

struct HeadlessOptions {
  std::string png_file;
  std::string state_file;
  std::string script_file;
  std::string trace_file;   // one CSV row per main-loop pass
  std::string report_file;  // closings, trips and summary as JSON
  std::string max_time;     // seconds of the student's time a replay may last
  std::string allow_shots;  // "yes": shot: tokens may write their files with --trace or --report
  std::string criteria;     // the criteria set closings are judged by: a name or a file
  std::vector<std::string> tokens;  // from the command line, played after the script's
};

struct HeadlessOption {
  std::string_view name;   // "--png"
  std::string_view value;  // the value's name in the usage, "FILE"; empty: a switch
  std::string_view help;   // one line for --help
  std::string HeadlessOptions::*field;
};

extern const std::span<const HeadlessOption> kHeadlessOptions;

enum class HeadlessCommand {
  run,      // options read: run the script
  help,     // --help: print headless_usage() to standard output, status 0
  version,  // --version: print the name and version, status 0
  refused,  // a bad command line: print the reason and the usage to standard error, status 2
};

struct HeadlessCommandLine {
  HeadlessCommand command = HeadlessCommand::run;
  HeadlessOptions options;
  std::string reason;  // why it was refused, one line
};

HeadlessCommandLine parse_headless_command_line(std::span<const std::string_view> arguments);

// The --max-time limit in seconds (the default when not given).
std::uint64_t replay_time_limit(const HeadlessOptions& options);

// Whether two file names name one file: the same text, the same existing
// file (links included), or the same place once "." and ".." are resolved.
bool same_file(const std::string& a, const std::string& b);

// The --help text, starting with the usage line.
std::string headless_usage();

}  // namespace vonar
