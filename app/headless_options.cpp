/*
 * Reads the command line of the headless program into a HeadlessOptions, driven by one table that
 * also yields the usage text. A row points at the string field its option fills, so parsing needs
 * no code for single options, and an empty field means the option was not given. Checks that
 * concern a value's meaning or several options together, such as the time limit and clashing file
 * names, run after the loop, once the arguments are read. The first fault ends the parsing with a
 * reason, and no file is opened here.
 */
#include "app/headless_options.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/headless/key_script.h"

namespace vonar {

namespace {

// The second column decides how an option is parsed: with an empty one it is a switch and takes no
// value. The limit in the --max-time help and the set names in the --criteria help are plain text,
// to be kept in step with the code by hand.
constexpr HeadlessOption kOptionTable[] = {
    {"--png", "FILE", "write the screen at the end as an indexed PNG", &HeadlessOptions::png_file},
    {"--state", "FILE", "write the plant state at the end as JSON", &HeadlessOptions::state_file},
    {"--script", "FILE", "read key tokens from FILE, played before the TOKENs",
     &HeadlessOptions::script_file},
    {"--trace", "FILE", "write one CSV row per main-loop pass, with its events",
     &HeadlessOptions::trace_file},
    {"--report", "FILE", "write the closings, trips and summary figures as JSON",
     &HeadlessOptions::report_file},
    {"--max-time", "SECONDS",
     "refuse a script that lasts longer than this of the student's time (default 14400)",
     &HeadlessOptions::max_time},
    {"--allow-shots", "", "let shot:FILE tokens write their files with --trace or --report",
     &HeadlessOptions::allow_shots},
    {"--criteria", "SET",
     "judge closings in the report by c50 (the default), 1547, relay, or a criteria file",
     &HeadlessOptions::criteria},
};

constexpr std::uint64_t kDefaultMaxTime = 4 * 3600;
constexpr std::uint64_t kLongestMaxTime = 1000 * 3600;

bool read_max_time(std::string_view text, std::uint64_t& seconds) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The number must take up the whole text, so "60s" is refused, and from_chars takes neither a
  // sign nor leading blanks here. A number that is read but fails the range check is still left in
  // seconds, so callers have to heed the result.
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         seconds >= 1 && seconds <= kLongestMaxTime;
}

constexpr std::string_view kProgram = "vonar-headless";

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  // Finds links and other spellings of a file that exists. For files that do not exist it reports
  // an error or false, and the comparison goes on by path.
  if (std::filesystem::equivalent(a, b, error) && !error) return true;
  // weakly_canonical resolves the part of the path that exists and tidies the rest, so outputs not
  // yet written can be compared: "out.json" and "./out.json" come out equal. A path that cannot be
  // resolved counts as different.
  const auto place_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
  if (error) return false;
  const auto place_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
  return !error && place_a == place_b;
}

std::uint64_t replay_time_limit(const HeadlessOptions& options) {
  std::uint64_t seconds = kDefaultMaxTime;
  // The result is not looked at, because parse_headless_command_line has already refused a bad
  // --max-time. Options filled in another way must hold a valid number or an empty string.
  if (!options.max_time.empty()) read_max_time(options.max_time, seconds);
  return seconds;
}

const std::span<const HeadlessOption> kHeadlessOptions(kOptionTable);

std::string headless_usage() {
  std::string text = "usage: " + std::string(kProgram);
  for (const HeadlessOption& option : kHeadlessOptions)
    text += " [" + std::string(option.name) + (option.value.empty() ? "" : " ") +
            std::string(option.value) + "]";
  text += " [TOKEN ...]\n       " + std::string(kProgram) + " --help | --version\n";
  text +=
      "Runs the simulator without a window from a key script and writes the\n"
      "screen and the plant state when the script is used up; the trace and\n"
      "the report follow the run's events.\n\noptions:\n";
  auto line = [&text](std::string left, std::string_view help) {
    // Help starts at a common column for short options and two blanks after longer ones: "--png
    // FILE" is padded to 16, "--max-time SECONDS", 18 long, to 20.
    left.resize(std::max<std::size_t>(left.size() + 2, 16), ' ');
    text += "  " + left + std::string(help) + "\n";
  };
  for (const HeadlessOption& option : kHeadlessOptions)
    line(std::string(option.name) + (option.value.empty() ? "" : " ") + std::string(option.value),
         option.help);
  line("--help", "show this help and exit");
  line("--version", "show the program's name and version and exit");
  text +=
      "\nA TOKEN is one key press (n, N, F8, Space, Hash, ...), X*N, held:X:N,\n"
      "idle:N, Caps, Num, key:SCAN,SHIFT,CHAR (any press, as given) or\n"
      "shot:FILE. Exit status: 0 done, 1 an output could not be written, 2 a\n"
      "bad command line, script or token.\n";
  return text;
}

HeadlessCommandLine parse_headless_command_line(std::span<const std::string_view> arguments) {
  HeadlessCommandLine result;
  // Marks the result as refused and returns a copy of it; options read before the fault are still
  // in it, so the command has to be checked before the options are used.
  auto refuse = [&result](std::string reason) {
    result.command = HeadlessCommand::refused;
    result.reason = std::move(reason);
    return result;
  };
  std::vector<std::string_view> given;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view arg = arguments[i];
    // Tokens may stand between options and keep their order. A single dash does not make an
    // option, so "-x" is passed on as a token.
    if (!arg.starts_with("--")) {
      result.options.tokens.emplace_back(arg);
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    if (name == "--help" || name == "--version") {
      if (equals != std::string_view::npos)
        return refuse("option " + std::string(name) + " takes no value");
      // Returns at once, so later arguments are not looked at and the checks after the loop are
      // skipped; a fault further left has already been refused.
      result.command = name == "--help" ? HeadlessCommand::help : HeadlessCommand::version;
      return result;
    }
    const auto option = std::find_if(kHeadlessOptions.begin(), kHeadlessOptions.end(),
                                     [name](const HeadlessOption& o) { return o.name == name; });
    if (option == kHeadlessOptions.end()) return refuse("unknown option " + quote_token(name));
    // Compares and stores the name from the table, whose text outlives the call. The test comes
    // before the value is read, so a repeated option is refused even with the same value.
    if (std::find(given.begin(), given.end(), option->name) != given.end())
      return refuse("option " + std::string(name) + " given more than once");
    given.push_back(option->name);

    if (option->value.empty()) {
      if (equals != std::string_view::npos)
        return refuse("option " + std::string(name) + " takes no value");
      // Switches share the string fields of the other options, so any text that is not empty marks
      // them as given.
      result.options.*option->field = "yes";
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // Whatever follows is the value, even if it starts with "--": "--png --state" names a file
      // "--state".
      value = arguments[++i];
    } else {
      return refuse("option " + std::string(name) + " needs " + std::string(option->value));
    }
    // An empty value would look the same as an option left out, and the output asked for would be
    // skipped without a word.
    if (value.empty())
      return refuse("option " + std::string(name) + " needs " + std::string(option->value) +
                    ", not an empty name");
    result.options.*option->field = std::string(value);
  }
  const HeadlessOptions& o = result.options;
  std::uint64_t seconds = 0;
  // The number itself is thrown away here; replay_time_limit reads it again from the text.
  if (!o.max_time.empty() && !read_max_time(o.max_time, seconds))
    return refuse("option --max-time takes whole seconds from 1 to " +
                  std::to_string(kLongestMaxTime) + ", not " + quote_token(o.max_time));
  // The files the run writes, with pointers to their fields. A new option that names an output
  // file needs an entry here too, or neither of the checks below covers it.
  const std::pair<std::string_view, const std::string*> outputs[] = {
      {"--png", &o.png_file}, {"--state", &o.state_file}, {"--trace", &o.trace_file},
      {"--report", &o.report_file}};
  // No output may be the script it plays, by name or as the same file.
  for (const auto& [option, file] : outputs)
    if (!file->empty() && !o.script_file.empty() && same_file(*file, o.script_file))
      return refuse(std::string(option) + " would write the script it plays, " +
                    quote_token(o.script_file));
  for (std::size_t a = 0; a < std::size(outputs); ++a) {
    // Starting at a + 1 compares each pair once and no output with itself; the four outputs make
    // six pairs.
    for (std::size_t b = a + 1; b < std::size(outputs); ++b) {
      const std::string& first = *outputs[a].second;
      const std::string& second = *outputs[b].second;
      if (!first.empty() && !second.empty() && same_file(first, second))
        return refuse(std::string(outputs[a].first) + " and " + std::string(outputs[b].first) +
                      " name the same file " + quote_token(first));
    }
  }
  return result;
}

}  // namespace vonar
