// The option table of vonar's command line, with a value option and a flag
// as a program would define them: what each argument list gives, what it
// prints where, and what the options' actions saw.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace {

using vonar::CommandLineOutcome;

// A program with a flag and an option that takes a value; the value "bad"
// is refused by the option itself.
struct Program {
  bool window = false;
  std::vector<std::string> records;
  // The actions capture this and write into the members above, so a Program has to stay where it
  // was built: the actions of a copy would still write into the first one. An empty value name
  // makes an option a flag. An action returns an empty text to accept, or the reason for refusing.
  std::vector<vonar::CommandLineOption> options{
      {"--window", "", "start in a window",
       [this](std::string_view) {
         window = true;
         return std::string();
       }},
      {"--record", "FILE", "record the run into FILE",
       [this](std::string_view value) {
         // Refused before anything is stored, so the value_refused case finds records empty.
         if (value == "bad") return std::string("cannot write bad");
         // The view is turned into a string of its own, so the record does not depend on the
         // argument's memory.
         records.emplace_back(value);
         return std::string();
       }},
  };
  vonar::CommandLineProgram program{"trainer", "9.8.7", "Trains."};
};

struct ParseCase {
  const char* name;
  std::vector<const char*> arguments;  // after the program name
  CommandLineOutcome outcome;
  int status;
  const char* out_start;   // what standard output starts with ("" for nothing)
  const char* error_line;  // the first line on standard error ("" for nothing)
  bool window;
  std::vector<std::string> records;
};

// GoogleTest finds this by its name and prints the case's name with it. Without it the object's
// raw bytes would be shown, pointers included, and those can differ from run to run.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineParse, OutcomeOutputAndActions) {
  const ParseCase& c = GetParam();
  // A new Program for each case, so no flag or record is carried over from the one before.
  Program p;
  // The first element takes the place of the program name, as in main, and is not read as an
  // argument: the case "nothing" has only this one and simply runs.
  std::vector<const char*> argv{"trainer"};
  argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
  std::ostringstream out, err;
  const vonar::CommandLineResult result = vonar::parse_command_line(
      p.program, p.options, static_cast<int>(argv.size()), argv.data(), out, err);

  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.exit_status, c.status);
  // An empty text has to be tested on its own: rfind("", 0) gives 0 for any output, so the check
  // below would pass whatever was printed.
  if (*c.out_start == '\0') {
    EXPECT_EQ(out.str(), "");
  } else {
    // Only the start is compared, which is enough for the help; its full text is checked by the
    // usage tests.
    EXPECT_EQ(out.str().rfind(c.out_start, 0), 0u) << out.str();
  }
  const std::string usage = vonar::usage_text(p.program, p.options);
  if (*c.error_line == '\0') {
    EXPECT_EQ(err.str(), "");
  } else {
    // One line naming the program, then the usage.
    EXPECT_EQ(err.str(), std::string(c.error_line) + "\n" + usage);
  }
  // Checked after errors as well, since an action that has run is not undone: value_missing ends
  // with status 2 and window is still true.
  EXPECT_EQ(p.window, c.window);
  EXPECT_EQ(p.records, c.records);
}

// Mistakes in the arguments end with status 2 and print nothing on standard output. The name ends
// at the equals sign, so "--frob=1" is reported as "--frob". An empty value after the sign is
// still a value: "--record=" records "". A dash followed by a letter is an unknown option, but a
// dash alone is a stray argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineParse,
    ::testing::Values(
        ParseCase{"nothing", {}, CommandLineOutcome::run, 0, "", "", false, {}},
        ParseCase{"flag", {"--window"}, CommandLineOutcome::run, 0, "", "", true, {}},
        ParseCase{"value_apart", {"--record", "a.run"}, CommandLineOutcome::run, 0, "", "",
                  false, {"a.run"}},
        ParseCase{"value_after_equals", {"--record=a.run", "--window"}, CommandLineOutcome::run,
                  0, "", "", true, {"a.run"}},
        // The value is the next argument whatever it looks like.
        ParseCase{"value_like_an_option", {"--record", "--window"}, CommandLineOutcome::run, 0,
                  "", "", false, {"--window"}},
        ParseCase{"empty_value_after_equals", {"--record="}, CommandLineOutcome::run, 0, "", "",
                  false, {""}},
        ParseCase{"value_missing", {"--window", "--record"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: option --record needs FILE", true, {}},
        ParseCase{"value_refused", {"--record", "bad"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: --record: cannot write bad", false, {}},
        ParseCase{"flag_with_value", {"--window=yes"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: option --window takes no value", false, {}},
        ParseCase{"unknown", {"--frobnicate"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: unknown option --frobnicate", false, {}},
        ParseCase{"unknown_with_value", {"--frob=1"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: unknown option --frob", false, {}},
        ParseCase{"single_dash", {"-w"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: unknown option -w", false, {}},
        ParseCase{"stray_argument", {"panel"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: unexpected argument panel", false, {}},
        ParseCase{"lone_dash", {"-"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: unexpected argument -", false, {}},
        // Arguments are taken in order: what comes before --help has acted,
        // what comes after is not looked at.
        ParseCase{"help", {"--window", "--help", "--frobnicate"}, CommandLineOutcome::exit_ok, 0,
                  "usage: trainer [--window] [--record FILE]\n", "", true, {}},
        ParseCase{"version", {"--version"}, CommandLineOutcome::exit_ok, 0, "trainer 9.8.7\n", "",
                  false, {}},
        ParseCase{"error_before_help", {"--frobnicate", "--help"},
                  CommandLineOutcome::exit_error, 2, "", "trainer: unknown option --frobnicate",
                  false, {}},
        ParseCase{"help_with_value", {"--help=yes"}, CommandLineOutcome::exit_error, 2, "",
                  "trainer: option --help takes no value", false, {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST(CommandLineUsage, ListsEveryOptionWithItsHelpInAColumn) {
  Program p;
  // The help texts start two spaces after the longest entry, "--record FILE" with 13 characters,
  // and shorter entries are filled up to that width. --help and --version are not in the options
  // table; usage_text adds them at the end.
  EXPECT_EQ(vonar::usage_text(p.program, p.options),
            "usage: trainer [--window] [--record FILE]\n"
            "       trainer --help | --version\n"
            "Trains.\n"
            "\n"
            "options:\n"
            "  --window       start in a window\n"
            "  --record FILE  record the run into FILE\n"
            "  --help         show this help and exit\n"
            "  --version      show the program's name and version and exit\n");
}

TEST(CommandLineUsage, LongUsageLineContinuesUnderTheFirstOption) {
  std::vector<vonar::CommandLineOption> options;
  // Two options fill the first line to 59 characters, and the third would bring it to 81, so it
  // moves to the next line. The same sum sends the fifth to a third line.
  for (const char* name : {"--first-option", "--second-option", "--third-option",
                           "--fourth-option", "--fifth-option"})
    options.push_back({name, "FILE", "an option", [](std::string_view) { return std::string(); }});
  // With an empty description no line is printed for it: the blank line follows the --help line
  // directly.
  const vonar::CommandLineProgram program{"trainer", "1", ""};
  const std::string usage = vonar::usage_text(program, options);
  // Cut off before "options:", so the wording of the list below does not matter here.
  EXPECT_EQ(usage.substr(0, usage.find("options:")),
            "usage: trainer [--first-option FILE] [--second-option FILE]\n"
            "               [--third-option FILE] [--fourth-option FILE]\n"
            "               [--fifth-option FILE]\n"
            "       trainer --help | --version\n"
            "\n");
}

// A stream whose every write fails, as standard output on a full disk.
class FullDisk : public std::streambuf {
  // The buffer has no room of its own, so every character written comes here; returning eof makes
  // the ostream go into its failed state, which the parser can then see.
  int overflow(int) override { return traits_type::eof(); }
};

TEST(CommandLineUsage, HelpThatCannotBeWrittenIsAFailure) {
  Program p;
  FullDisk full;
  std::ostream out(&full);
  std::ostringstream err;
  const char* argv[] = {"trainer", "--help"};
  const vonar::CommandLineResult result =
      vonar::parse_command_line(p.program, p.options, 2, argv, out, err);
  EXPECT_EQ(result.outcome, CommandLineOutcome::exit_error);
  // Status 1 and not 2, because the arguments were right and only the writing failed. For the same
  // reason no usage text follows the message.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(err.str(), "trainer: cannot write to standard output\n");
}

}  // namespace
