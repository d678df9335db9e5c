// The report and the trace of a watched run: every press of Shift+S with
// what became of it, every trip with where it came from and the quantities
// of the step that tripped, the lesson's part kept apart from the
// student's, the student's real times, the summary figures, and that
// watching changes nothing of the run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "app/recording.h"
#include "app/run_watch.h"
#include "plant/plant_events.h"
#include "plant/restart.h"
#include "platform/headless/key_script.h"
#include "test_folder.h"

namespace vonar::testing {
namespace {

std::string read_all_of(std::FILE* file) {
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

struct Watched {
  WatchedReplay replay;
  std::string trace;
  const RunSummary& summary() const { return replay.summary; }
  const std::string& json() const { return replay.report_json; }
};

// Replays a key script (a recording's comments and all) with the trace and
// the report, as vonar-headless --trace --report does.
Watched watch(const std::string& script) {
  Watched watched;
  std::FILE* text = fmemopen(const_cast<char*>(script.data()), script.size(), "rb");
  std::FILE* trace = std::tmpfile();
  ScriptReader reader(text, "script");
  RecordingReader recording;
  WatchOptions options;
  options.trace = trace;
  watched.replay = replay_watched(recording_steps(reader, recording), &recording, options);
  std::rewind(trace);
  watched.trace = read_all_of(trace);
  std::fclose(trace);
  std::fclose(text);
  return watched;
}

// The plant when the last key of `script` + " " + key arrives: the run of
// the script alone ends at exactly that idle point.
PlantState state_before_key(const std::string& script) { return run_headless(split_script(script)).plant; }

// What a value of the report's JSON says, as text: the first "name": value
// after `from` (a plain reader for the flat values the tests look at).
std::string json_value(const std::string& json, const std::string& name,
                       std::size_t from = 0) {
  const std::string key = "\"" + name + "\": ";
  const auto at = json.find(key, from);
  if (at == std::string::npos) return "(none)";
  const auto start = at + key.size();
  if (json[start] == '"') return json.substr(start, json.find('"', start + 1) - start + 1);
  return json.substr(start, json.find_first_of(",}\n", start) - start);
}

// The title and the explanation screen each wait for their key in polls of
// 20 ms; on the panel every idle point is half a pass, 10 ms.
double seconds_of(const std::string& panel_script) {
  long points = 0;
  for (const ScriptStep& step : parse_tokens(split_script(panel_script))) points += step.count;
  return 2 * 0.02 + static_cast<double>(points - 2) * 0.01;
}

const std::string kSynchronised = "Space Space n g ]*50 t*36 [ [ idle:1150";
const std::string kParalleled = kSynchronised + " S idle:2";

// A recording that started from a lesson: the header, the lesson's tokens,
// the marker, the student's tokens, the end comment.
std::string recording_from_lesson(const std::string& lesson, const std::string& student) {
  RecordingHeader header{"2.5.0", "2026-12-25 12:00:00 UTC", "Bert", lesson_of("lesson_x", split_script(lesson))};
  return recording_header_lines(header) + lesson + "\n#" + std::string(kStudentPartComment) +
         "\n" + student + "\n#" + std::string(kEndStatePrefix) + "{}\n";
}

// ---- Closing attempts --------------------------------------------------------

struct ClosingCase {
  const char* name;
  std::string before;  // the run up to the Shift+S
  ClosingOutcome outcome;
  ClosingCheck failed;
};

class ClosingReportTable : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingReportTable, SaysWhatBecameOfTheAttemptAndWhatItChecked) {
  const ClosingCase& c = GetParam();
  const Watched watched = watch(c.before + " S idle:2");
  const PlantState s = state_before_key(c.before);

  const std::string json = watched.json();
  const auto entry = json.find("\"closings\": [\n    {");
  ASSERT_NE(entry, std::string::npos) << json;
  EXPECT_EQ(json_value(json, "outcome", entry),
            "\"" + std::string(closing_outcome_name(c.outcome)) + "\"");
  EXPECT_EQ(json_value(json, "time_s", entry), [&] {
    char t[32];
    std::snprintf(t, sizeof t, "%.2f", seconds_of(c.before + " S"));
    return std::string(t);
  }());
  const std::string entry_text = json.substr(entry, json.find('}', entry) - entry);
  switch (c.outcome) {
    case ClosingOutcome::ignored:
      EXPECT_EQ(json_value(entry_text, "ignored_because"),
                "\"" + std::string(closing_check_name(c.failed)) + "\"");
      // Nothing was tested: no quantity is reported.
      EXPECT_EQ(entry_text.find("_hz"), std::string::npos) << entry_text;
      EXPECT_EQ(watched.summary().ignored, 1);
      EXPECT_EQ(watched.summary().closings, 0);
      break;
    case ClosingOutcome::refused: {
      EXPECT_EQ(json_value(entry_text, "refused_because"),
                "\"" + std::string(closing_check_name(c.failed)) + "\"");
      EXPECT_EQ(std::stof(json_value(entry_text, "gen_frequency_hz")), s.speed_setpoint);
      // The voltage only where it was tested, and no switching current.
      const bool voltage = c.failed == ClosingCheck::voltage_below ||
                           c.failed == ClosingCheck::voltage_above;
      EXPECT_EQ(entry_text.find("gen_voltage_v") != std::string::npos, voltage) << entry_text;
      EXPECT_EQ(entry_text.find("switching_current"), std::string::npos) << entry_text;
      EXPECT_EQ(watched.replay.run.beeps, 1u);
      EXPECT_EQ(watched.summary().refused, 1);
      break;
    }
    case ClosingOutcome::tripped:
    case ClosingOutcome::closed: {
      EXPECT_EQ(std::stof(json_value(entry_text, "slip_hz")), s.speed_setpoint - s.grid_frequency);
      EXPECT_EQ(std::stof(json_value(entry_text, "voltage_difference_v")),
                s.gen_emf - s.grid_voltage);
      EXPECT_EQ(std::stof(json_value(entry_text, "lamp_level")), s.lamp_level);
      EXPECT_NEAR(std::stof(json_value(entry_text, "synchroscope_angle_deg")),
                  s.synchroscope_angle * 180.0f / s.PI, 1e-4f);
      const float current =
          (s.gen_emf + 400.0f) / (s.PI * s.sync_reactance) * s.synchroscope_angle * 2.0f;
      EXPECT_EQ(std::stof(json_value(entry_text, "switching_current_a")), current);
      if (c.outcome == ClosingOutcome::tripped) {
        EXPECT_EQ(json_value(entry_text, "trip_cause"), "\"switching_current\"");
        EXPECT_EQ(watched.summary().closing_trips, 1);
      } else {
        EXPECT_EQ(watched.summary().closed, 1);
        EXPECT_EQ(watched.replay.run.plant.coupling_closed, 1.0f);
      }
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClosingReportTable,
    ::testing::Values(
        ClosingCase{"IgnoredBothOut", "Space Space", ClosingOutcome::ignored,
                    ClosingCheck::both_out},
        ClosingCase{"IgnoredGeneratorOut", "Space Space n", ClosingOutcome::ignored,
                    ClosingCheck::generator_out},
        ClosingCase{"IgnoredGridOut", "Space Space g ]*50 t*36", ClosingOutcome::ignored,
                    ClosingCheck::grid_out},
        ClosingCase{"RefusedBelow48Hz", "Space Space n g", ClosingOutcome::refused,
                    ClosingCheck::frequency_below},
        ClosingCase{"RefusedAbove52Hz", "Space Space n g ]*53 t*36", ClosingOutcome::refused,
                    ClosingCheck::frequency_above},
        ClosingCase{"RefusedBelow380V", "Space Space n g ]*50", ClosingOutcome::refused,
                    ClosingCheck::voltage_below},
        ClosingCase{"RefusedAbove420V", "Space Space n g ]*50 t*40", ClosingOutcome::refused,
                    ClosingCheck::voltage_above},
        ClosingCase{"TrippedBrightLamps", "Space Space n g ]*50 t*36 idle:2",
                    ClosingOutcome::tripped, ClosingCheck::none},
        ClosingCase{"ClosedDarkLamps", kSynchronised, ClosingOutcome::closed,
                    ClosingCheck::none}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ClosingReport, TheClosedSwitchTestedAgainIsNoAttempt) {
  // Shift+S once more, and the way back from the vector diagram, test the
  // closed switch again.
  const Watched watched = watch(kParalleled + " S idle:2 F4 c idle:4");
  EXPECT_EQ(watched.summary().closings, 1);
  EXPECT_EQ(watched.summary().trips, 0);
}

// A closing whose machine trips before the student's next key is a closing
// trip: here the set-point below 49.8 Hz makes the model trip on reverse
// power right after the switch closed.
TEST(ClosingReport, AClosingThatTripsAtOnceIsAClosingTrip) {
  const Watched watched = watch("Space Space n g ]*48 [*50 t*35 idle:3 idle:28 S idle:50");
  const RunSummary& s = watched.summary();
  EXPECT_EQ(s.closed, 0);
  EXPECT_EQ(s.closing_trips, 1);
  EXPECT_FALSE(s.first_closing_time.has_value());
  EXPECT_EQ(s.longest_on_grid, 0.0);
  const std::string& json = watched.json();
  EXPECT_EQ(json_value(json, "outcome"), "\"tripped\"") << json;
  EXPECT_EQ(json_value(json, "trip_cause"), "\"reverse_power\"");
  const auto trip = json.find("\"trips\": [");
  EXPECT_EQ(json_value(json, "cause", trip), "\"reverse_power\"");
  EXPECT_EQ(json_value(json, "kind", trip), "\"closing\"");
}

// ---- Trips -------------------------------------------------------------------

struct TripCase {
  const char* name;
  std::string script;
  TripCause cause;
  const char* unit;
  float limit;
  const char* origin;      // the origin's kind
  const char* origin_key;  // its key, or ""
  // Fields the tripping step computed, and fields it did not.
  std::vector<std::string> reported;
  std::vector<std::string> left_out;
};

class TripReport : public ::testing::TestWithParam<TripCase> {};

TEST_P(TripReport, SaysTheCauseWhereItCameFromAndTheStepsQuantities) {
  const TripCase& c = GetParam();
  const Watched watched = watch(c.script);
  ASSERT_EQ(watched.summary().trips, 1) << watched.json();
  const std::string& json = watched.json();
  const auto at = json.find("\"trips\": [");
  const std::string entry = json.substr(at, json.find("\n", json.find('{', at)) - at);
  EXPECT_EQ(json_value(entry, "cause"), "\"" + std::string(trip_cause_name(c.cause)) + "\"");
  EXPECT_EQ(std::stof(json_value(entry, std::string("limit_") + c.unit)), c.limit) << entry;
  const float value = std::stof(json_value(entry, std::string("value_") + c.unit));
  EXPECT_TRUE(c.limit < 0 ? value < c.limit : value > c.limit - 1e-3f) << value;
  EXPECT_EQ(json_value(entry, "kind"), "\"" + std::string(c.origin) + "\"") << entry;
  if (*c.origin_key != '\0') {
    EXPECT_EQ(json_value(entry, "key"), "\"" + std::string(c.origin_key) + "\"");
  }
  for (const std::string& name : c.reported)
    EXPECT_NE(entry.find("\"" + name + "\""), std::string::npos) << name << " in " << entry;
  for (const std::string& name : c.left_out)
    EXPECT_EQ(entry.find("\"" + name + "\""), std::string::npos) << name << " in " << entry;
  // One unit a quantity: nothing in radians, nothing without its unit.
  EXPECT_EQ(entry.find("\"load_angle\": "), std::string::npos);
  EXPECT_EQ(entry.find("\"value\": "), std::string::npos);
  EXPECT_EQ(watched.replay.run.restarts, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, TripReport,
    ::testing::Values(
        TripCase{"OverVoltage", "Space Space g ]*50 t*80 idle:2", TripCause::over_voltage, "v",
                 700.0f, "key", "T", {"gen_emf_v", "excitation"}, {"active_power_kw"}},
        TripCase{"OverFrequency", "Space Space g ]*61 idle:2", TripCause::over_frequency, "hz",
                 60.0f, "key", "]", {"speed_setpoint_hz"}, {"gen_emf_v"}},
        TripCase{"OverCurrent", kParalleled + " t*60 idle:4", TripCause::over_current, "a",
                 145.0f, "key", "T", {"stator_current_a", "load_angle_deg", "power_factor"}, {}},
        // The overload is found before the current and the load angle are
        // computed anew: they are not reported.
        TripCase{"Overload", kParalleled + " t*30 ]*5 idle:4", TripCause::overload, "kw", 96.0f,
                 "key", "]", {"active_power_kw"}, {"stator_current_a", "load_angle_deg"}},
        TripCase{"ReversePower", kParalleled + " i*3 idle:4", TripCause::reverse_power, "kw",
                 -4.0f, "key", "I", {"active_power_kw"}, {"stator_current_a"}},
        TripCase{"LoadAngle", kParalleled + " ]*2 q*40 idle:4", TripCause::load_angle, "deg",
                 80.0f, "key", "Q", {"load_angle_deg", "stator_current_a"}, {}},
        TripCase{"SwitchingCurrent", "Space Space n g ]*50 t*36 idle:2 S idle:4",
                 TripCause::switching_current, "a", 145.0f, "closing", "",
                 {"switching_current_a", "synchroscope_angle_deg"}, {"active_power_kw"}},
        // On the vector diagram the keys are read as characters.
        TripCase{"OverloadOnTheVectorDiagram", kParalleled + " t*30 F4 ]*5 c idle:4",
                 TripCause::overload, "kw", 96.0f, "vector_screen_key", "]",
                 {"active_power_kw"}, {}},
        // Leaving the vector diagram tests the closed switch again with the
        // excitation raised there: the surge trips the machine.
        TripCase{"SwitchingCurrentOnTheVectorDiagramsRebuild",
                 "Space Space n g ]*50 t*36 [*5 idle:2 S idle:2 F4 t*30 c idle:4",
                 TripCause::switching_current, "a", 145.0f, "vector_screen_rebuild", "",
                 {"switching_current_a"}, {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- The lesson's part -------------------------------------------------------

// Bert started from a lesson that parallels the machine and then pressed
// only I three times: the lesson's closing is the lesson's, the reverse-power
// trip his.
TEST(LessonPart, TheLessonsWorkIsNotCreditedToTheStudent) {
  std::ifstream in(std::string(VONAR_SOURCE_DIR) + "/examples/lesson_on_grid_50kw.txt");
  std::stringstream text;
  text << in.rdbuf();
  const Watched watched = watch(recording_from_lesson(text.str(), "i idle:5 i idle:5 i idle:20"));
  const RunSummary& s = watched.summary();
  EXPECT_EQ(s.closed, 0);
  EXPECT_EQ(s.closings, 0);
  EXPECT_FALSE(s.first_closing_time.has_value());
  EXPECT_EQ(s.trips, 1);
  EXPECT_EQ(s.trips_by_cause[static_cast<std::size_t>(TripCause::reverse_power)], 1);
  EXPECT_FALSE(s.reached_goal);
  // The student's time is his part only; the lesson's part is apart.
  EXPECT_NEAR(s.duration, 0.33, 0.011);
  const std::string& json = watched.json();
  EXPECT_EQ(json_value(json, "student"), "\"Bert\"");
  EXPECT_EQ(json_value(json, "checksum_ok"), "true") << json;
  const auto lesson = json.find("\"lesson\": {\"duration_s\"");
  ASSERT_NE(lesson, std::string::npos) << json;
  EXPECT_EQ(json_value(json, "outcome", lesson), "\"closed\"");
  // The trace says which rows are the lesson's.
  EXPECT_NE(watched.trace.find(",0\n"), std::string::npos);
  EXPECT_NE(watched.trace.find("student_part"), std::string::npos);
}

TEST(LessonPart, AnAlteredLessonIsFound) {
  std::string recording = recording_from_lesson("Space Space n g ]*50", "t*36 idle:4");
  recording.replace(recording.find("]*50"), 4, "]*49");
  const Watched watched = watch(recording);
  EXPECT_EQ(json_value(watched.json(), "checksum_ok"), "false") << watched.json();
}

TEST(LessonPart, ReachingTheGoalTakesTheStudentsOwnClosing) {
  // The student closes and loads the machine himself.
  const Watched own = watch(recording_from_lesson("Space Space n g", "]*50 t*36 [ [ idle:1150 S idle:2 t*6 ]*2 idle:4"));
  EXPECT_TRUE(own.summary().reached_goal) << own.json();
  // Loaded, then tripped: the goal was reached before.
  const Watched then_tripped = watch(kParalleled + " t*6 ]*2 idle:4 ]*4 idle:4");
  EXPECT_TRUE(then_tripped.summary().reached_goal);
  // Paralleled but not loaded.
  EXPECT_FALSE(watch(kParalleled + " idle:4").summary().reached_goal);
}

// ---- Times -------------------------------------------------------------------

// Each idle point counts what it lasts in the window on its screen: 20 ms
// a poll on the title and explanation screens, 10 ms half a pass on the
// panel, 50 ms a poll on the vector diagram.
TEST(ReportTimes, EachScreenCountsItsOwnPace) {
  struct Span {
    std::string script;
    double seconds;
  } spans[] = {
      {"idle:100", 100 * 0.02},
      {"Space idle:100", 0.02 + 100 * 0.02},
      {"Space Space idle:100", 0.04 + 100 * 0.01},
      {kParalleled + " F4 idle:100", seconds_of(kParalleled + " F4") + 100 * 0.05},
  };
  for (const Span& span : spans) {
    const Watched watched = watch(span.script);
    EXPECT_NEAR(watched.summary().duration, span.seconds, 0.011) << span.script;
  }
}

// ---- Summary -----------------------------------------------------------------

TEST(RunSummary, FirstClosingAndLongestTimeOnTheGrid) {
  // Refused first; closed, 1 s on the grid, opened; closed again at once,
  // 3 s on the grid, then the first I trips it on reverse power.
  const std::string first_closing = "Space Space n g S ]*50 t*36 [ [ idle:1149";
  const std::string opened = first_closing + " S idle:100 F10";
  const std::string second_closing = opened + " S";
  const Watched watched = watch(second_closing + " idle:300 i*3 idle:4");
  const RunSummary& s = watched.summary();
  EXPECT_EQ(s.closings, 3);
  EXPECT_EQ(s.closed, 2);
  EXPECT_EQ(s.refused, 1);
  ASSERT_TRUE(s.first_closing_time.has_value());
  EXPECT_NEAR(*s.first_closing_time, seconds_of(first_closing + " S"), 1e-9);
  EXPECT_NEAR(s.longest_on_grid, 3.01, 1e-9);
}

TEST(RunSummary, StillOnTheGridAtTheEndCountsToTheEnd) {
  const Watched watched = watch(kParalleled + " idle:500");
  const RunSummary& s = watched.summary();
  ASSERT_TRUE(s.first_closing_time.has_value());
  EXPECT_NEAR(s.longest_on_grid, s.duration - *s.first_closing_time, 1e-9);
  EXPECT_GT(s.longest_on_grid, 5.0);
}

TEST(RunReport, NamesItsFormatAndEveryUnit) {
  const Watched watched = watch(kParalleled + " i*3 idle:4");
  std::string json = watched.json();
  EXPECT_EQ(json_value(json, "format"), "2");
  // Trips by cause are counts named by their causes.
  const auto by_cause = json.find("\"trips_by_cause\"");
  json.erase(by_cause, json.find('}', by_cause) - by_cause);
  for (const char* name : {"duration_s", "first_closing_s", "longest_on_grid_s", "time_s",
                           "slip_hz", "switching_current_a", "value_kw", "limit_kw"})
    EXPECT_NE(json.find(std::string("\"") + name + "\""), std::string::npos) << name;
  for (const char* name : {"\"duration\": ", "\"slip\": ", "\"load_angle\": ", "\"value\": "})
    EXPECT_EQ(json.find(name), std::string::npos) << name;
}

// ---- Watching changes nothing --------------------------------------------------

TEST(RunWatch, AWatchedRunIsTheSameRun) {
  const std::string script = kParalleled + " ]*2 [*48 t*8 r*38 F4 ] i q r c ]*30 idle:20";
  const HeadlessRun plain = run_headless(split_script(script));
  const Watched watched = watch(script);
  EXPECT_EQ(state_json(plain), state_json(watched.replay.run));
  EXPECT_TRUE(plain.screen.pixels == watched.replay.run.screen.pixels);
}

// ---- Trace -------------------------------------------------------------------

std::vector<std::string> columns(const std::string& row) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(row);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!row.empty() && row.back() == ',') fields.emplace_back();
  return fields;
}

TEST(RunTrace, ARowAtTheEndOfEveryPassAndOfEveryVectorDiagram) {
  const Watched watched = watch(kParalleled + " F4 ] ] c F10 idle:4");
  std::istringstream lines(watched.trace);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, RunWatcher::trace_header());
  const std::vector<std::string> names = columns(line);
  const auto column = [&names](const char* name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  std::uint64_t rows = 0, vector_rows = 0;
  double last_time = -1;
  std::vector<std::string> events;
  std::vector<std::string> last;
  float highest_power_on_the_vector_diagram = 0;
  while (std::getline(lines, line)) {
    const auto fields = columns(line);
    ASSERT_EQ(fields.size(), names.size()) << line;
    const double time = std::stod(fields[0]);
    EXPECT_GE(time, last_time);
    last_time = time;
    if (!fields[column("events")].empty()) events.push_back(fields[column("events")]);
    if (fields[column("vector_screen")] == "1") {
      ++vector_rows;
      highest_power_on_the_vector_diagram = std::max(
          highest_power_on_the_vector_diagram, std::stof(fields[column("active_power")]));
    }
    last = fields;
    ++rows;
  }
  // A row per pass and per drawing of the diagram (on entry and after each
  // key), and the last row with the end state.
  EXPECT_EQ(vector_rows, 3u);
  EXPECT_EQ(rows, watched.replay.run.passes + vector_rows + 1 - 1);
  EXPECT_NEAR(highest_power_on_the_vector_diagram, 40.4f, 1e-3f);
  EXPECT_EQ(events, (std::vector<std::string>{"closing:closed", "opened"}));
  // The last row is the end state, as --state gives it.
  const PlantState& end = watched.replay.run.plant;
  EXPECT_NEAR(std::stof(last[column("lamp_level")]), end.lamp_level, 1e-4f);
  EXPECT_NEAR(std::stod(last[0]), watched.summary().duration, 1e-9);
}

// The report's summary as written, figure by figure, for a run in which the
// counts differ from each other: three refused closings (three beeps), one
// closing that trips on its surge, two that close (the second right after
// F10) and end in a reverse-power trip, an over-voltage trip (one more
// beep), and the end screen left with a key. Every trip restarts, so the
// trips and the restarts are the one pair that agree.
TEST(RunReport, SummaryFiguresAsWritten) {
  const std::string refused = "Space Space n g S idle:2 S idle:2 S idle:2";
  const std::string surge = refused + " ]*50 t*36 idle:2 S idle:4";
  const std::string first_closing = surge + " g ]*50 t*36 [ [ idle:1150 S";
  const std::string second_closing = first_closing + " idle:100 F10 S";
  const std::string script =
      second_closing + " idle:300 i*3 idle:4 g ]*50 t*80 idle:4 F1 idle:10 Space idle:300";
  const Watched watched = watch(script);
  EXPECT_EQ(watched.replay.run.restarts, 3u);
  EXPECT_EQ(watched.replay.run.beeps, 4u);
  EXPECT_TRUE(watched.replay.run.ended);

  const nlohmann::json report = nlohmann::json::parse(watched.json());
  const nlohmann::json& trips = report.at("trips");
  ASSERT_EQ(trips.size(), 3u);
  ASSERT_EQ(trips[1].at("cause"), "reverse_power");
  const double second_closed_at = report.at("closings")[5].at("time_s");
  const double reverse_power_trip_at = trips[1].at("time_s");
  struct Figure {
    const char* name;
    nlohmann::json value;
    double tolerance;  // numbers: how far off the written one may be
  };
  const Figure figures[] = {
      {"duration_s", static_cast<double>(watched.replay.run.window_microseconds) / 1e6, 0.0051},
      {"student_part_start_s", 0.0, 0.0051},
      {"passes", watched.replay.run.passes, 0},
      {"restarts", 3, 0},
      {"beeps", 4, 0},
      {"ended", true, 0},
      {"closings", 6, 0},
      {"closed", 2, 0},
      {"refused", 3, 0},
      {"closing_trips", 1, 0},
      {"ignored", 0, 0},
      {"trips", 3, 0},
      {"trips_by_cause",
       {{"over_voltage", 1}, {"over_frequency", 0}, {"over_current", 0}, {"overload", 0},
        {"reverse_power", 1}, {"load_angle", 0}, {"switching_current", 1}},
       0},
      {"first_closing_s", seconds_of(first_closing), 0.0051},
      {"longest_on_grid_s", reverse_power_trip_at - second_closed_at, 0.0051},
      {"reached_goal", false, 0},
  };
  const nlohmann::json& summary = report.at("summary");
  // The best closing's verdict is its own table's; the figures here are counts and times.
  EXPECT_EQ(summary.size(), std::size(figures) + 1) << summary.dump();
  EXPECT_TRUE(summary.contains("best_closing"));
  for (const Figure& figure : figures) {
    SCOPED_TRACE(figure.name);
    ASSERT_TRUE(summary.contains(figure.name)) << summary.dump();
    const nlohmann::json& written = summary.at(figure.name);
    if (figure.value.is_number() && figure.tolerance > 0) {
      ASSERT_TRUE(written.is_number()) << written;
      EXPECT_NEAR(written.get<double>(), figure.value.get<double>(), figure.tolerance);
    } else {
      EXPECT_EQ(written, figure.value);
    }
  }
}

// ---- The trace's columns -----------------------------------------------------

// What the end of a main-loop pass showed: the run's clock, the plant, the
// restarts so far and the events since the pass before.
struct PassSeen {
  double time;
  PlantState plant;
  std::uint64_t restarts;
  std::string events;
};

// Hands every announcement on to the watcher, keeping what each pass saw.
class PassKeeper final : public PlantListener {
 public:
  PassKeeper(RunWatcher& watcher, const HeadlessBackend& headless)
      : watcher_(watcher), headless_(headless) {}
  void closing_attempted(const ClosingAttempt& attempt) override {
    note("closing:" + std::string(closing_outcome_name(attempt.outcome)));
    watcher_.closing_attempted(attempt);
  }
  void closing_handled() override { watcher_.closing_handled(); }
  void parallel_switch_opened() override {
    note("opened");
    watcher_.parallel_switch_opened();
  }
  void tripped(const Trip& trip) override {
    note("trip:" + std::string(trip_cause_name(trip.cause)));
    watcher_.tripped(trip);
  }
  void main_loop_pass() override {
    passes.push_back(PassSeen{static_cast<double>(headless_.window_microseconds()) / 1e6, plant,
                              run_counters().restarts, events_});
    events_.clear();
    watcher_.main_loop_pass();
  }
  std::vector<PassSeen> passes;

 private:
  void note(const std::string& event) { events_ += (events_.empty() ? "" : " ") + event; }
  RunWatcher& watcher_;
  const HeadlessBackend& headless_;
  std::string events_;
};

// The trace's columns in their order, each with what its field holds in the
// row of a pass: a number (nothing: the field is empty) or, for the events,
// a text.
struct TraceColumn {
  const char* name;
  std::optional<double> (*number)(const PassSeen&);
  double tolerance = 0;  // relative, or absolute where the column says so
  bool absolute = false;
  std::string (*text)(const PassSeen&) = nullptr;
};

std::optional<double> flag(float value) { return value == 1 ? 1.0 : 0.0; }
bool closed(const PassSeen& p) { return p.plant.coupling_closed == 1; }

// Six significant digits.
constexpr double kSixDigits = 5.1e-6;

const TraceColumn kTraceColumns[] = {
    {"time", [](const PassSeen& p) -> std::optional<double> { return p.time; }, 0.0051, true},
    {"speed_setpoint", [](const PassSeen& p) -> std::optional<double> { return p.plant.speed_setpoint; },
     kSixDigits},
    {"excitation", [](const PassSeen& p) -> std::optional<double> { return p.plant.excitation; },
     kSixDigits},
    {"gen_emf", [](const PassSeen& p) -> std::optional<double> { return p.plant.gen_emf; }, kSixDigits},
    // Paralleled, the generator's terminals are at the grid's voltage and
    // frequency; alone, at its EMF and its set-point.
    {"gen_voltage",
     [](const PassSeen& p) -> std::optional<double> {
       return closed(p) ? p.plant.grid_voltage : p.plant.gen_emf;
     },
     kSixDigits},
    {"gen_frequency",
     [](const PassSeen& p) -> std::optional<double> {
       return closed(p) ? p.plant.grid_frequency : p.plant.speed_setpoint;
     },
     kSixDigits},
    // The grid's columns are empty while it is out.
    {"grid_voltage",
     [](const PassSeen& p) -> std::optional<double> {
       if (p.plant.grid_on != 1) return std::nullopt;
       return p.plant.grid_voltage;
     },
     kSixDigits},
    {"grid_frequency",
     [](const PassSeen& p) -> std::optional<double> {
       if (p.plant.grid_on != 1) return std::nullopt;
       return p.plant.grid_frequency;
     },
     kSixDigits},
    {"generator_on", [](const PassSeen& p) { return flag(p.plant.generator_on); }},
    {"grid_on", [](const PassSeen& p) { return flag(p.plant.grid_on); }},
    {"coupling_closed", [](const PassSeen& p) { return flag(p.plant.coupling_closed); }},
    {"lamp_level", [](const PassSeen& p) -> std::optional<double> { return p.plant.lamp_level; },
     kSixDigits},
    {"synchroscope_angle",
     [](const PassSeen& p) -> std::optional<double> { return p.plant.synchroscope_angle; }, kSixDigits},
    {"active_power", [](const PassSeen& p) -> std::optional<double> { return p.plant.active_power; },
     kSixDigits},
    {"stator_current",
     [](const PassSeen& p) -> std::optional<double> { return p.plant.stator_current; }, kSixDigits},
    {"power_factor", [](const PassSeen& p) -> std::optional<double> { return p.plant.power_factor; },
     kSixDigits},
    {"load_angle_deg",
     [](const PassSeen& p) -> std::optional<double> {
       return static_cast<double>(p.plant.load_angle) * 180.0 / 3.14159265358979;
     },
     kSixDigits},
    {"restarts",
     [](const PassSeen& p) -> std::optional<double> { return static_cast<double>(p.restarts); }},
    {"events", nullptr, 0, false, [](const PassSeen& p) { return p.events; }},
    // The reactive current only on the grid.
    {"reactive_current_a",
     [](const PassSeen& p) -> std::optional<double> {
       return closed(p) ? static_cast<double>(p.plant.stator_current * p.plant.sin_phi) : 0.0;
     },
     kSixDigits},
    {"vector_screen", [](const PassSeen&) -> std::optional<double> { return 0.0; }},
    {"student_part", [](const PassSeen&) -> std::optional<double> { return 1.0; }},
};

// Every field of every row against the plant at the end of its pass, for a
// run that has the grid out and in, the generator alone, beating lamps,
// paralleled and loaded (EMF and set-point off the grid's values, a load
// angle), opened, and restarted after an over-frequency trip.
TEST(RunTrace, EveryColumnHoldsItsQuantity) {
  const std::string script =
      "Space Space g ]*20 t*10 idle:3 n ]*30 t*26 idle:20 [ [ idle:1150 S idle:2 ]*3 t*4 idle:3 "
      "F10 idle:3 ]*20 idle:3";
  HeadlessBackend headless(parse_tokens(split_script(script)));
  RunWatcher watcher([&headless] { return static_cast<double>(headless.window_microseconds()) / 1e6; });
  headless.set_handler_observer([&watcher](int key, bool starting) { watcher.key_handler(key, starting); });
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  watcher.trace_to(out);
  PassKeeper keeper(watcher, headless);
  set_plant_listener(&keeper);
  const HeadlessRun run = run_headless_on(headless);
  set_plant_listener(nullptr);
  watcher.finish(RunEnd{static_cast<double>(run.window_microseconds) / 1e6, run.passes,
                        run.restarts, run.beeps, run.ended});
  std::rewind(out);
  const std::string trace = read_all_of(out);
  std::fclose(out);

  // The run shows every column its own value somewhere.
  const auto some_pass = [&keeper](const std::function<bool(const PlantState&)>& seen) {
    return std::any_of(keeper.passes.begin(), keeper.passes.end(),
                       [&seen](const PassSeen& p) { return seen(p.plant); });
  };
  ASSERT_TRUE(some_pass([](const PlantState& s) { return s.grid_on == 0 && s.generator_on == 1; }));
  ASSERT_TRUE(some_pass([](const PlantState& s) {
    return s.grid_on == 1 && s.coupling_closed == 0 && s.lamp_level != 0 &&
           s.synchroscope_angle != 0 && s.speed_setpoint != s.grid_frequency;
  }));
  ASSERT_TRUE(some_pass([](const PlantState& s) {
    return s.coupling_closed == 1 && s.gen_emf != s.grid_voltage &&
           s.speed_setpoint != s.grid_frequency && s.load_angle > 0 && s.power_factor < 1 &&
           s.sin_phi != 0;
  }));
  ASSERT_GT(run.restarts, 0u);

  std::istringstream lines(trace);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  for (const TraceColumn& column : kTraceColumns) names.emplace_back(column.name);
  ASSERT_EQ(columns(line), names) << line;
  std::size_t row = 0;
  // One row a pass, and the last row with the end state.
  while (std::getline(lines, line) && row < keeper.passes.size()) {
    const PassSeen& pass = keeper.passes[row++];
    const std::vector<std::string> fields = columns(line);
    ASSERT_EQ(fields.size(), names.size()) << line;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const TraceColumn& column = kTraceColumns[i];
      SCOPED_TRACE("row " + std::to_string(row) + ", column " + column.name + ": " + line);
      if (column.text != nullptr) {
        EXPECT_EQ(fields[i], column.text(pass));
        continue;
      }
      const std::optional<double> want = column.number(pass);
      if (!want) {
        EXPECT_EQ(fields[i], "");
        continue;
      }
      ASSERT_FALSE(fields[i].empty());
      const double got = std::stod(fields[i]);
      const double allowed = column.absolute ? column.tolerance : column.tolerance * std::fabs(*want);
      ASSERT_NEAR(got, *want, allowed);
    }
  }
  EXPECT_EQ(row, keeper.passes.size());
  EXPECT_FALSE(std::getline(lines, line)) << "more than one row after the passes: " << line;
}

}  // namespace
}  // namespace vonar::testing

namespace vonar::testing {
namespace {

// ---- The tool's --trace and --report ---------------------------------------------

std::string read_text(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  const std::string text = read_all_of(file);
  std::fclose(file);
  return text;
}

// The tool run in a folder of the test's own.
class ToolFolder : public ::testing::Test {
 protected:
  int run(const std::string& arguments) {
    const std::string command = "cd '" + dir_ + "' && " + VONAR_HEADLESS_TOOL + " " + arguments +
                                " 2>'" + dir_ + "/stderr'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const TestFolder folder_;
  const std::string dir_ = folder_.path().string();
};

using HeadlessToolReport = ToolFolder;

TEST_F(HeadlessToolReport, WritesTheTraceAndTheReportOfAScript) {
  ASSERT_EQ(run(std::string("--script ") + VONAR_SOURCE_DIR +
                "/examples/student_run.txt --trace trace.csv --report report.json --state "
                "state.json"),
            0);
  const std::string json = read_text(dir_ + "/report.json");
  EXPECT_NE(json.find("\"outcome\": \"refused\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"outcome\": \"tripped\""), std::string::npos);
  EXPECT_NE(json.find("\"outcome\": \"closed\""), std::string::npos);
  EXPECT_NE(json.find("\"cause\": \"load_angle\""), std::string::npos);
  // The summary's counts are the state's.
  const std::string state = read_text(dir_ + "/state.json");
  EXPECT_EQ(json_value(json, "passes"), json_value(state, "passes"));
}

TEST_F(HeadlessToolReport, ARecordingWritesNoFileItNames) {
  // A student's recording asks to write over the teacher's grades.
  { std::ofstream(dir_ + "/grades.csv") << "anna,10\n"; }
  { std::ofstream(dir_ + "/anna.txt") << "Space Space n shot:grades.csv idle:4\n"; }
  EXPECT_EQ(run("--script anna.txt --report report.json"), 2);
  EXPECT_EQ(read_text(dir_ + "/grades.csv"), "anna,10\n");
  EXPECT_EQ(read_text(dir_ + "/report.json"), "");
  EXPECT_NE(read_text(dir_ + "/stderr").find("--allow-shots"), std::string::npos);
  // The teacher may allow it.
  EXPECT_EQ(run("--script anna.txt --report report.json --allow-shots"), 0);
  EXPECT_NE(read_text(dir_ + "/grades.csv"), "anna,10\n");
}

TEST_F(HeadlessToolReport, NoOutputMayBeTheScript) {
  { std::ofstream(dir_ + "/anna.txt") << "Space Space n idle:4\n"; }
  std::system(("ln -s anna.txt '" + dir_ + "/link.txt'").c_str());
  for (const char* option : {"--report", "--png", "--state", "--trace"}) {
    for (const char* name : {"anna.txt", "./anna.txt", "link.txt"}) {
      EXPECT_EQ(run(std::string("--script anna.txt ") + option + " " + name), 2) << option << " " << name;
      EXPECT_EQ(read_text(dir_ + "/anna.txt"), "Space Space n idle:4\n") << option << " " << name;
    }
  }
  EXPECT_EQ(run("--script anna.txt shot:anna.txt"), 2);
  EXPECT_EQ(read_text(dir_ + "/anna.txt"), "Space Space n idle:4\n");
}

TEST_F(HeadlessToolReport, AScriptLongerThanTheLimitIsRefusedInBoundedTime) {
  // 16 bytes asking for 100 million idle points: about 280 hours.
  { std::ofstream(dir_ + "/long.txt") << "idle:100000000\n"; }
  EXPECT_EQ(run("--script long.txt --report report.json --trace trace.csv"), 2);
  EXPECT_EQ(read_text(dir_ + "/report.json"), "");
  EXPECT_EQ(read_text(dir_ + "/trace.csv"), "");
  EXPECT_NE(read_text(dir_ + "/stderr").find("longer than 14400 s"), std::string::npos)
      << read_text(dir_ + "/stderr");
  EXPECT_EQ(run("--script long.txt --max-time 60 --state state.json"), 2);
  EXPECT_EQ(run("Space Space idle:100 --max-time 60 --state state.json"), 0);
  EXPECT_EQ(run("--max-time 0 Space"), 2);
}

// A write past the file-size limit is a failed write, reported, with no
// temporary file left behind (the tool is not killed by SIGXFSZ).
TEST_F(HeadlessToolReport, TheFileSizeLimitIsAFailedWrite) {
  const std::string command = "cd '" + dir_ + "' && ulimit -f 4 && " + VONAR_HEADLESS_TOOL +
                              " --png out.png --trace trace.csv Space Space n g idle:2000 2>'" +
                              dir_ + "/stderr'";
  const int status = std::system(("sh -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string messages = read_text(dir_ + "/stderr");
  EXPECT_NE(messages.find("\"trace.csv\": File too large"), std::string::npos) << messages;
  EXPECT_NE(messages.find("\"out.png\": File too large"), std::string::npos) << messages;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    files += entry.path().filename() == "stderr" ? 0 : 1;
  EXPECT_EQ(files, 0u) << "a partial or temporary file was left";
}

TEST_F(HeadlessToolReport, TwoOutputsInOneFileAreRefused) {
  EXPECT_EQ(run("--trace same --report same Space"), 2);
  EXPECT_EQ(read_text(dir_ + "/same"), "");
}

}  // namespace
}  // namespace vonar::testing
