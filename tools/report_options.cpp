// The command line of vonar-report, option by option from one table.
#include "tools/report_options.h"

#include "app/assessment.h"
#include "tools/report_text.h"

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

namespace vonar {

namespace {

// Bits, so an option can belong to both subcommands: kChart | kClass is 3, and the parser tests it
// against the one bit of the subcommand in use.
enum Use : unsigned { kChart = 1, kClass = 2 };

// Reads `text` into the command line; an empty string, or why it is refused.
using Setter = std::string (*)(ReportCommandLine&, std::string_view text);

// One row serves both the parser and the usage text. An empty `value` makes the option a flag: the
// parser then refuses a joined value and calls `set` with empty text.
struct Option {
  std::string_view name;   // "--jobs"
  char short_name;         // 'j', or 0
  std::string_view value;  // the value's name in the usage, or empty for a flag
  unsigned use;
  std::string_view help;
  Setter set;
};

// The whole text must be the number: "60s" is refused because parsing stops at the "s".
// from_chars() also reads "inf" and "nan", which the isfinite() test keeps out.
std::optional<double> number(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// As strict as number(), for integers: "12.5", "+4", an empty text and a value too large for a
// long all give nothing.
std::optional<long> whole(std::string_view text) {
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Serves --time-limit (`wall` true) and --max-duration. Zero and below are refused, the upper
// bound itself is allowed.
std::string set_limits(ReportCommandLine& line, std::string_view text, bool wall) {
  const std::optional<double> seconds = number(text);
  if (!seconds || *seconds <= 0 || *seconds > (wall ? 86400 : 1e7))
    return wall ? "--time-limit takes seconds from 0 to 86400"
                : "--max-duration takes seconds from 0 to 10000000";
  // Both subcommands' limits are set, so the setter need not know which one was asked for.
  for (ReplayLimits* limits : {&line.chart.limits, &line.class_report.limits}) {
    if (wall) {
      limits->wall_seconds = *seconds;
      // Processor time is counted in whole seconds and rounded up: 0.5 becomes 1, where plain
      // truncation would give 0. The range check above keeps the result well within an unsigned.
      limits->cpu_seconds = static_cast<unsigned>(std::ceil(*seconds));
    } else {
      limits->max_student_seconds = *seconds;
    }
  }
  return {};
}

// The order here is the order in the usage text. The lambdas capture nothing, which is what lets
// them convert to the plain function pointers of Setter.
constexpr Option kOptions[] = {
    {"--title", 0, "TEXT", kChart, "the chart's title (default: the student and the date, or the file's name)",
     [](ReportCommandLine& line, std::string_view text) {
       line.chart.title = std::string(text);
       return std::string();
     }},
    {"--size", 0, "WxH", kChart, "the picture's size in pixels (default 1600x1200, A4 at 200 dpi)",
     [](ReportCommandLine& line, std::string_view text) {
       // Splits at the first small "x": "800x600" gives 800 and 600, while "800x600x2" leaves
       // "600x2" for the height, which whole() refuses.
       const std::size_t x = text.find('x');
       const std::optional<long> w = x == std::string_view::npos ? std::nullopt : whole(text.substr(0, x));
       const std::optional<long> h = x == std::string_view::npos ? std::nullopt : whole(text.substr(x + 1));
       // The bounds are checked while the values are still long, so the casts to int below cannot
       // lose anything.
       if (!w || !h || *w < 400 || *w > 8000 || *h < 300 || *h > 6000)
         return std::string("--size takes WIDTHxHEIGHT, 400x300 to 8000x6000");
       line.chart.width = static_cast<int>(*w);
       line.chart.height = static_cast<int>(*h);
       return std::string();
     }},
    {"--jobs", 'j', "JOBS", kClass, "replays at once (default: one a processor)",
     [](ReportCommandLine& line, std::string_view text) {
       const std::optional<long> jobs = whole(text);
       if (!jobs || *jobs < 1 || *jobs > 1024) return std::string("--jobs takes a whole number from 1 to 1024");
       line.class_report.jobs = static_cast<int>(*jobs);
       return std::string();
     }},
    {"--output", 'o', "FILE", kClass, "write the table to FILE (default: standard output)",
     [](ReportCommandLine& line, std::string_view text) {
       line.class_report.output = std::string(text);
       return std::string();
     }},
    {"--combine", 0, "", kClass, "the PATHs are reports made apart (*.json), not recordings",
     [](ReportCommandLine& line, std::string_view) {
       line.class_report.combine = true;
       return std::string();
     }},
    {"--time-limit", 0, "SECONDS", kChart | kClass,
     "wall and processor time a replay may take (default 60)",
     [](ReportCommandLine& line, std::string_view text) { return set_limits(line, text, true); }},
    {"--criteria", 0, "SET", kChart | kClass,
     "the criteria closings are judged by: c50 (default), 1547, relay or a file",
     [](ReportCommandLine& line, std::string_view text) {
       std::string problem;
       // The text goes in as it came, a set's name or a file; when no set comes back, `problem` is
       // passed on as the reason for the refusal.
       const std::optional<CriteriaSet> set = criteria_named_or_read(std::string(text), problem);
       if (!set) return problem;
       line.chart.limits.criteria = *set;
       line.class_report.limits.criteria = *set;
       return std::string();
     }},
    {"--max-duration", 0, "SECONDS", kChart | kClass,
     "the longest recording replayed, in the student's time (default 14400, 4 hours)",
     [](ReportCommandLine& line, std::string_view text) { return set_limits(line, text, false); }},
};

// Starts from a fresh command line, so nothing set by earlier options travels along with a
// refusal.
ReportCommandLine refused(std::string reason) {
  ReportCommandLine line;
  line.command = ReportCommand::refused;
  line.reason = std::move(reason);
  return line;
}

}  // namespace

std::string report_usage() {
  std::string usage =
      "usage: vonar-report chart [OPTIONS] [--] INPUT OUTPUT.png|OUTPUT.svg\n"
      "       vonar-report class [OPTIONS] [--] PATH ...\n"
      "       vonar-report --help | --version\n"
      "\n"
      "chart: draws a run's trace (from vonar-headless) or a recording, replayed\n"
      "for it, as a picture: frequency and voltage against the grid's, the lamps\n"
      "before closing, power, currents, power factor, load angle, excitation and\n"
      "EMF on the grid, every event labelled, lesson part and vector diagram shaded.\n"
      "\n"
      "class: replays every recording (*.txt in any case, in the folders given and\n"
      "their sub-folders, or named one by one) and writes one CSV row each, and a\n"
      "summary row.\n"
      "\n"
      "Options:\n";
  // Built from the table, so a new row shows up here by itself. The row for --jobs starts "  -j,
  // --jobs JOBS (class)".
  for (const Option& option : kOptions) {
    std::string left = "  ";
    if (option.short_name != 0) left += std::string("-") + option.short_name + ", ";
    left += std::string(option.name);
    if (!option.value.empty()) left += " " + std::string(option.value);
    // Compares for equality, not by bit: an option of both subcommands matches neither test and
    // gets no mark.
    left += option.use == kChart ? " (chart)" : option.use == kClass ? " (class)" : "";
    usage += left + "\n      " + std::string(option.help) + "\n";
  }
  usage +=
      "  --help\n      print this and exit\n"
      "  --version\n      print the version and exit\n"
      "\n"
      "Exit status: 0 done, 1 an output could not be written or a recording failed\n"
      "(the class table still lists it, with its error), 2 a bad command line or an\n"
      "unreadable input.\n";
  return usage;
}

// Stops at the first problem and returns only that one. Requests for help or the version are
// looked for first, then the subcommand, which must be the first argument, then options and names
// in any order.
ReportCommandLine parse_report_command_line(std::span<const std::string_view> arguments) {
  if (arguments.empty()) return refused("a subcommand is needed: chart or class");
  // A pass of its own, so that help is given even when other arguments are wrong or no subcommand
  // is there. Whichever of the two comes first wins; after "--" both are plain names.
  for (std::string_view argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      ReportCommandLine line;
      line.command = ReportCommand::help;
      return line;
    }
    if (argument == "--version") {
      ReportCommandLine line;
      line.command = ReportCommand::version;
      return line;
    }
  }
  ReportCommandLine line;
  unsigned use = 0;
  if (arguments[0] == "chart") {
    line.command = ReportCommand::chart;
    use = kChart;
  } else if (arguments[0] == "class") {
    line.command = ReportCommand::class_report;
    use = kClass;
  } else {
    return refused("unknown subcommand: not chart or class");
  }

  std::vector<std::string> names;
  // Holds the table's long names, so "-j 4 --jobs=8" counts as the same option given twice. The
  // views stay valid because the table is constant.
  std::set<std::string_view> given;
  bool options_end = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" is shorter than two characters and so counts as a name; an empty argument does
    // too, and is refused once all options are read.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      names.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    // Which option, and its value if it came joined to it.
    const Option* found = nullptr;
    std::optional<std::string_view> value;
    for (const Option& option : kOptions) {
      if (argument[1] == '-') {
        // Without "=", find() gives npos and the name is the whole argument. "--size=800x600"
        // splits into "--size" and "800x600".
        const std::string_view name = argument.substr(0, argument.find('='));
        if (name != option.name) continue;
        if (name.size() < argument.size()) value = argument.substr(name.size() + 1);
      } else {
        if (option.short_name == 0 || argument[1] != option.short_name) continue;
        // What follows the letter is the value as it stands: "-j8" gives "8", but "-j=8" gives
        // "=8", which --jobs then refuses.
        if (argument.size() > 2) value = argument.substr(2);
      }
      found = &option;
      break;
    }
    // Two refusals share this test: an option not in the table, and one whose bits lack the
    // current subcommand, such as --jobs with chart.
    if (found == nullptr || (found->use & use) == 0) {
      // An option's own text is not repeated: it may be anything.
      return refused(found == nullptr ? "an unknown option (names that start with - go after --)"
                                      : std::string(found->name) + " is not an option of " +
                                            std::string(arguments[0]));
    }
    if (!given.insert(found->name).second)
      return refused(std::string(found->name) + " is given twice");
    if (found->value.empty()) {
      if (value) return refused(std::string(found->name) + " takes no value");
      found->set(line, {});
      continue;
    }
    if (!value) {
      if (i + 1 == arguments.size()) return refused(std::string(found->name) + " needs a value");
      // The next argument is taken whatever it looks like, and the index moves past it so that it
      // is not read again as a name or option.
      value = arguments[++i];
    }
    // "--title=" lands here: a joined value that is empty is still a value, so the next argument
    // is not taken in its place. Setters of options with a value therefore never see empty text.
    if (value->empty()) return refused(std::string(found->name) + " needs a value that is not empty");
    const std::string reason = found->set(line, *value);
    if (!reason.empty()) return refused(reason);
  }

  // Left until the options are done, so a bad option is reported before an empty name.
  for (const std::string& name : names)
    if (name.empty()) return refused("an empty file name");
  if (line.command == ReportCommand::chart) {
    if (names.size() != 2) return refused("chart takes an INPUT and an OUTPUT");
    line.chart.input = names[0];
    line.chart.output = names[1];
    // The ending may be in any case, so "run.PNG" is accepted.
    if (!ends_with_in_any_case(line.chart.output, ".png") &&
        !ends_with_in_any_case(line.chart.output, ".svg"))
      return refused("the chart's OUTPUT must end in .png or .svg");
  } else {
    if (names.empty()) return refused("class takes at least one PATH: a folder or a recording");
    line.class_report.paths = std::move(names);
  }
  return line;
}

}  // namespace vonar
