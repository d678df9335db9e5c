/*
 * Turns a table of options into both the usage text and the parsing of argv, so the two cannot
 * name different options. The parser walks the arguments once from left to right, looks each
 * option up in the table and hands its value to the option's own action at once. It stops at the
 * first bad argument or at --help or --version, and actions already run by then are not undone.
 * The outcome tells the caller whether to go on or to exit, and with what status.
 */
#include "app/command_line.h"

#include <algorithm>
#include <ostream>

namespace vonar {

namespace {

constexpr std::size_t kUsageColumns = 79;
constexpr std::string_view kHelpHelp = "show this help and exit";
constexpr std::string_view kVersionHelp = "show the program's name and version and exit";

std::string option_with_value(const CommandLineOption& option) {
  std::string text(option.name);
  if (!option.value.empty()) text += " " + std::string(option.value);
  return text;
}

}  // namespace

std::string usage_text(const CommandLineProgram& program,
                       std::span<const CommandLineOption> options) {
  // The usage line, continued under the first option where it would pass
  // the terminal's 80 columns.
  std::string line = "usage: " + std::string(program.name);
  const std::size_t indent = line.size() + 1;
  std::string text;
  for (const CommandLineOption& option : options) {
    const std::string item = "[" + option_with_value(option) + "]";
    // The second condition holds once the line has an option on it. An option too long for any
    // line therefore gets a line of its own, without an empty one before it.
    if (line.size() + 1 + item.size() > kUsageColumns && line.size() > indent) {
      text += line + "\n";
      line = std::string(indent - 1, ' ');
    }
    line += " " + item;
  }
  text += line + "\n       " + std::string(program.name) + " --help | --version\n";
  if (!program.summary.empty()) text += std::string(program.summary) + "\n";
  text += "\noptions:\n";

  // Starting from --version, the longer of the two fixed options, keeps the width at least as
  // large as any left column. The padding below subtracts unsigned sizes and would wrap round to a
  // huge count otherwise.
  std::size_t width = std::string_view("--version").size();
  for (const CommandLineOption& option : options)
    width = std::max(width, option_with_value(option).size());
  auto option_line = [&](const std::string& left, std::string_view help) {
    text += "  " + left + std::string(width - left.size() + 2, ' ') + std::string(help) + "\n";
  };
  for (const CommandLineOption& option : options)
    option_line(option_with_value(option), option.help);
  option_line("--help", kHelpHelp);
  option_line("--version", kVersionHelp);
  return text;
}

CommandLineResult parse_command_line(const CommandLineProgram& program,
                                     std::span<const CommandLineOption> options, int argc,
                                     const char* const* argv, std::ostream& out,
                                     std::ostream& err) {
  auto refuse = [&](const std::string& reason) {
    err << program.name << ": " << reason << "\n" << usage_text(program, options);
    err.flush();
    return CommandLineResult{CommandLineOutcome::exit_error, 2};
  };
  auto print = [&](const std::string& text) {
    out << text;
    // Flushed before the test, as a full disk or a closed pipe may not show until the buffered
    // text is written out.
    out.flush();
    if (!out) {
      err << program.name << ": cannot write to standard output\n";
      return CommandLineResult{CommandLineOutcome::exit_error, 1};
    }
    return CommandLineResult{CommandLineOutcome::exit_ok, 0};
  };

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") return print(usage_text(program, options));
    if (arg == "--version")
      return print(std::string(program.name) + " " + std::string(program.version) + "\n");
    // A lone "-" is refused here as well; "-x" passes and ends as an unknown option, unless the
    // table has it.
    if (arg.size() < 2 || arg[0] != '-') return refuse("unexpected argument " + std::string(arg));

    // Split at the first "=", so a value may contain more of them: "--name=a=b" gives "a=b".
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name == "--help" || name == "--version")
      return refuse("option " + std::string(name) + " takes no value");
    const auto option = std::find_if(options.begin(), options.end(),
                                     [&](const CommandLineOption& o) { return o.name == name; });
    if (option == options.end()) return refuse("unknown option " + std::string(name));

    std::string_view value;
    if (option->value.empty()) {
      if (equals != std::string_view::npos)
        return refuse("option " + std::string(name) + " takes no value");
    } else if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken as it stands, even when it starts with "-" or reads --help.
      // Moving i on keeps it from being parsed again as an option.
      value = argv[++i];
    } else {
      return refuse("option " + std::string(name) + " needs " + std::string(option->value));
    }
    // An empty value, as from "--name=", is passed on too; whether it is accepted is up to the
    // action.
    if (const std::string reason = option->apply(value); !reason.empty())
      return refuse(std::string(name) + ": " + reason);
  }
  return {};
}

}  // namespace vonar
