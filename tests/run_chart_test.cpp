// The chart's inputs: a trace read back and checked field by field, texts
// made safe for PLplot, and the command line of vonar-report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "case_names.h"
#include "tools/report_options.h"
#include "tools/run_chart.h"
#include "app/run_watch.h"
#include "tools/trace_csv.h"

namespace {

using vonar::Trace;
using vonar::TraceError;

// Puts the text through a real temporary file, since read_trace takes a FILE*. The rewind is
// needed because reading would otherwise start at the end of what was just written. The unique_ptr
// closes the file also when read_trace throws, as it does in the refusal tests.
Trace read_text(const std::string& text) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), std::fclose);
  std::fwrite(text.data(), 1, text.size(), file.get());
  std::rewind(file.get());
  return vonar::read_trace(file.get(), "t.csv");
}

// Taken from the watcher that writes the traces, while the rows below are spelled out by position:
// a column added or moved there means changing these rows and the indexes given to with_field.
const std::string kHeader = std::string(vonar::RunWatcher::trace_header()) + "\n";
// A row of the current trace: the grid in, the generator at 50.02 Hz.
const std::string kRow = "1.00,50.02,0.0541,405.9,405.9,50.02,400,50,1,1,0,0.5,0.01,0,0,1,0,0,,0,0,1\n";

TEST(ReadTrace, TakesColumnsByNameAndEventsApart) {
  const Trace t = read_text(kHeader + kRow +
                            "1.02,50.02,0.0541,405.9,400,50,,,1,0,1,0,0,12.5,20,0.9,5,0,"
                            "closing:closed trip:load_angle closing:refused:voltage_below_380_v,-3,1,1\n");
  // ASSERT, not EXPECT: the checks below index row 1 and must not run if it was not read.
  ASSERT_EQ(t.rows(), 2u);
  EXPECT_FLOAT_EQ(t.gen_frequency[0], 50.02f);
  EXPECT_TRUE(std::isnan(t.grid_voltage[1]));  // the grid out: empty
  EXPECT_FLOAT_EQ(t.reactive_current[1], -3.0f);
  EXPECT_EQ(t.vector_screen[1], 1);
  ASSERT_EQ(t.events.size(), 3u);
  // The events share one field, parted by spaces. The detail is the last part only:
  // trip:load_angle gives load_angle, and closing:refused:voltage_below_380_v gives the reason
  // without the word refused.
  EXPECT_EQ(t.events[1].kind, vonar::TraceEventKind::trip);
  EXPECT_EQ(t.events[1].detail, "load_angle");
  EXPECT_EQ(t.events[2].detail, "voltage_below_380_v");
  // An event carries no time in its text, so it takes that of its row.
  EXPECT_DOUBLE_EQ(t.events[2].time, 1.02);
}

TEST(ReadTrace, ReadsAnOlderTraceWithoutTheNewColumns) {
  const std::string header =
      "time,speed_setpoint,excitation,gen_emf,gen_voltage,gen_frequency,grid_voltage,"
      "grid_frequency,generator_on,grid_on,coupling_closed,lamp_level,synchroscope_angle,"
      "active_power,stator_current,power_factor,load_angle_deg,restarts,events\n";
  const Trace t = read_text(header + "0.02,0,0.0001,0,0,0,,,0,0,0,0,0,0,0,1,0,0,\n");
  EXPECT_FALSE(t.has_reactive_current || t.has_vector_screen || t.has_student_part);
  // With no student_part column the row counts as the student's own.
  EXPECT_EQ(t.student_part[0], 1);
}

struct BadTrace {
  const char* name;
  std::string text;
  // A fragment that the error message must contain; the rest of the wording is free to change.
  const char* said;
};

class ReadTraceRefuses : public ::testing::TestWithParam<BadTrace> {};

TEST_P(ReadTraceRefuses, NamingTheLine) {
  try {
    read_text(GetParam().text);
    FAIL() << "read";
  } catch (const TraceError& error) {
    // Only a TraceError is caught, so an exception of another type also fails the test.
    EXPECT_NE(std::string(error.what()).find(GetParam().said), std::string::npos) << error.what();
  }
}

std::string with_field(std::size_t index, const std::string& value) {
  std::string row = kRow;
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = row.find(',', start) + 1;
  const std::size_t end = row.find_first_of(",\n", start);
  return kHeader + kRow + row.replace(start, end - start, value);
}

// Index 5 is gen_frequency, which may not be empty, unlike the grid's two columns after it; 8 is
// generator_on and 18 the events. The time 0.5 is backwards only against the 1.00 of the row
// before. The negative time stands in the first row instead, with substr(4) keeping kRow from its
// first comma on, so that it is refused for its sign and not for its order.
INSTANTIATE_TEST_SUITE_P(
    Traces, ReadTraceRefuses,
    ::testing::Values(
        BadTrace{"empty", "", "is empty"},
        BadTrace{"no_trace", "student,file\n", "not a trace"},
        BadTrace{"header_only", kHeader, "holds no rows"},
        BadTrace{"missing_column", "time,speed_setpoint,excitation\n1,2,3\n", "no column"},
        BadTrace{"short_row", kHeader + "1,2,3\n", "line 2: 3 fields"},
        BadTrace{"shell_in_a_number", with_field(1, "$(touch X)"), "line 3: a field that is not"},
        BadTrace{"newline_command", with_field(3, "1e5 system \"touch X\""), "not a number"},
        BadTrace{"plus_sign", with_field(5, "+50"), "not a number"},
        BadTrace{"infinite", with_field(4, "inf"), "not a number"},
        BadTrace{"empty_where_not_allowed", with_field(5, ""), "not a number"},
        BadTrace{"switch_not_0_or_1", with_field(8, "2"), "neither 0 nor 1"},
        BadTrace{"event_with_shell", with_field(18, "`touch X`"), "an event the trace does not write"},
        BadTrace{"event_unknown", with_field(18, "closing:exploded"), "an event"},
        BadTrace{"event_plotting_escape", with_field(18, "trip:#[0x41]"), "an event"},
        BadTrace{"time_backwards", with_field(0, "0.5"), "runs backwards"},
        BadTrace{"negative_time", kHeader + "-1" + kRow.substr(4), "not a number of seconds"}),
    vonar::testing::CaseName{});

TEST(PlotText, EscapesPlplotsEscapeAndDropsControls) {
  // PLplot reads # as the start of an escape and ## as a plain #, so doubling them makes the text
  // appear as typed.
  EXPECT_EQ(vonar::plot_text("#u up #[0x263a] ##"), "##u up ##[0x263a] ####");
  // Newline, carriage return and tab turn into one space apiece, hence the two spaces before b.
  EXPECT_EQ(vonar::plot_text("a\nset output 'x'\r\tb"), "a set output 'x'  b");
  // The two bytes of a valid UTF-8 letter stay together; the stray byte FF goes without a space in
  // its place.
  EXPECT_EQ(vonar::plot_text("J\xC3\xBCrgen \xFF!"), "J\xC3\xBCrgen !");
  // The ellipsis comes on top of the limit: three letters stay and it follows them.
  EXPECT_EQ(vonar::plot_text("abcdef", 3), "abc…");
}

// ---- The command line ----------------------------------------------------------

struct Line {
  const char* name;
  // The views point into string literals, which outlive the tests.
  std::vector<std::string_view> arguments;
  vonar::ReportCommand command;
  const char* said;  // part of the reason, for a refusal
};

class ReportCommandLine : public ::testing::TestWithParam<Line> {};

TEST_P(ReportCommandLine, ParsesOrRefuses) {
  // The vonar:: is needed: unqualified, the name would mean the test fixture.
  const vonar::ReportCommandLine line = vonar::parse_report_command_line(GetParam().arguments);
  EXPECT_EQ(line.command, GetParam().command) << line.reason;
  EXPECT_NE(line.reason.find(GetParam().said), std::string::npos) << line.reason;
}

using C = vonar::ReportCommand;
// The cases with -- show that it ends the options: after it --help and -delete are paths, before
// it -delete is an unknown option. A short option takes its value joined or apart, and the
// picture's ending is accepted in capitals too.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReportCommandLine,
    ::testing::Values(
        Line{"nothing", {}, C::refused, "subcommand"},
        Line{"unknown_subcommand", {"plot"}, C::refused, "unknown subcommand"},
        Line{"help", {"class", "--help"}, C::help, ""},
        Line{"version", {"--version"}, C::version, ""},
        Line{"help_after_dashes_is_a_name", {"class", "--", "--help"}, C::class_report, ""},
        Line{"class", {"class", "-j", "4", "-o", "out.csv", "dir"}, C::class_report, ""},
        Line{"class_joined", {"class", "-j4", "--output=out.csv", "dir"}, C::class_report, ""},
        Line{"class_needs_a_path", {"class", "-j", "4"}, C::refused, "at least one PATH"},
        Line{"dash_name_refused", {"class", "-delete"}, C::refused, "unknown option"},
        Line{"dash_name_after_dashes", {"class", "--", "-delete", "out.csv"}, C::class_report, ""},
        Line{"jobs_zero", {"class", "-j", "0", "d"}, C::refused, "--jobs"},
        Line{"jobs_not_a_number", {"class", "-j", "$(touch X)", "d"}, C::refused, "--jobs"},
        Line{"twice", {"class", "-o", "a", "-o", "b", "d"}, C::refused, "twice"},
        Line{"empty_value", {"class", "--output=", "d"}, C::refused, "not empty"},
        Line{"missing_value", {"class", "d", "-o"}, C::refused, "needs a value"},
        Line{"flag_with_value", {"class", "--combine=yes", "d"}, C::refused, "takes no value"},
        Line{"option_of_the_other", {"class", "--title", "x", "d"}, C::refused, "not an option of class"},
        Line{"time_limit", {"class", "--time-limit", "0", "d"}, C::refused, "--time-limit"},
        Line{"criteria", {"class", "--criteria", "relay", "d"}, C::class_report, ""},
        Line{"criteria_unknown", {"chart", "--criteria", "no-such-set", "a", "b.png"}, C::refused, ""},
        Line{"chart", {"chart", "--title", "T", "--size", "800x600", "a.csv", "b.PNG"}, C::chart, ""},
        Line{"chart_svg", {"chart", "a.txt", "b.svg"}, C::chart, ""},
        Line{"chart_other_picture", {"chart", "a.txt", "b.pdf"}, C::refused, ".png or .svg"},
        Line{"chart_three_names", {"chart", "a", "b.png", "c"}, C::refused, "an INPUT and an OUTPUT"},
        Line{"chart_size", {"chart", "--size", "9x9", "a", "b.png"}, C::refused, "--size"}),
    vonar::testing::CaseName{});

TEST(ReportCommandLine, FillsTheOptions) {
  const std::vector<std::string_view> arguments = {"class", "-j2", "--time-limit", "1.5",
                                                   "--max-duration=60", "--", "-a", "b"};
  const vonar::ReportCommandLine line = vonar::parse_report_command_line(arguments);
  ASSERT_EQ(line.command, C::class_report);
  EXPECT_EQ(line.class_report.jobs, 2);
  EXPECT_EQ(line.class_report.paths, (std::vector<std::string>{"-a", "b"}));
  EXPECT_DOUBLE_EQ(line.class_report.limits.wall_seconds, 1.5);
  // The CPU limit is in whole seconds: 1.5 becomes 2, since cutting it to 1 would put it below the
  // wall-clock limit.
  EXPECT_EQ(line.class_report.limits.cpu_seconds, 2u);
  EXPECT_DOUBLE_EQ(line.class_report.limits.max_student_seconds, 60);
}

}  // namespace
