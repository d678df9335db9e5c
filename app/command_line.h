// A program's command line: a table of options, each with its help line
// and what it does, from which the usage text is made. --help and
// --version are always there.
//
// An option is "--name" (a flag) or "--name VALUE" / "--name=VALUE" (an
// option with a value). Later options override earlier ones where they set
// the same thing; the option's own action decides.
#pragma once

#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace vonar {

struct CommandLineOption {
  std::string_view name;   // "--window"
  std::string_view value;  // the value's name in the usage ("FILE"); empty for a flag
  std::string_view help;   // one line for --help
  // Called with the option's value (empty for a flag). Returns an empty
  // string when the value is accepted, otherwise a one-line reason.
  std::function<std::string(std::string_view value)> apply;
};

struct CommandLineProgram {
  std::string_view name;     // "vonar"
  std::string_view version;  // "2.5.0"
  std::string_view summary;  // one line under the usage line
};

enum class CommandLineOutcome {
  run,         // every argument accepted: go on
  exit_ok,     // --help or --version printed: exit with status 0
  exit_error,  // a bad argument, or the help could not be written: exit with exit_status
};

struct CommandLineResult {
  CommandLineOutcome outcome = CommandLineOutcome::run;
  int exit_status = 0;
};

// The usage text: the usage line, the summary and one line per option.
std::string usage_text(const CommandLineProgram& program,
                       std::span<const CommandLineOption> options);

// Reads argv[1..argc-1]. --help writes the usage to `out`, --version the
// name and version; a bad argument writes "NAME: reason" and the usage to
// `err` and gives status 2. A failed write to `out` is reported on `err`
// with status 1.
CommandLineResult parse_command_line(const CommandLineProgram& program,
                                     std::span<const CommandLineOption> options, int argc,
                                     const char* const* argv, std::ostream& out,
                                     std::ostream& err);

}  // namespace vonar
