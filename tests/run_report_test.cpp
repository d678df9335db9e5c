// The report and the trace of a watched run: every closing attempt with
// the conditions it met, every trip with the value that tripped it, the
// summary figures, and that watching changes nothing of the run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "plant/plant_events.h"
#include "platform/headless/key_script.h"
#include "tools/run_watch.h"

namespace vonar::testing {
namespace {

// Idle points a script of presses and idles takes (no held keys, no shots).
long idle_points_of(const std::string& script) {
  long total = 0;
  for (const ScriptStep& step : parse_tokens(split_script(script))) total += step.count;
  return total;
}

struct WatchedRun {
  HeadlessRun run;
  std::unique_ptr<RunWatcher> watcher;
  std::string trace;
};

std::string read_all_of(std::FILE* file) {
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

WatchedRun watch(const std::string& script, bool with_trace = false) {
  WatchedRun watched;
  watched.watcher = std::make_unique<RunWatcher>(headless_run_seconds);
  std::FILE* trace = with_trace ? std::tmpfile() : nullptr;
  watched.watcher->trace_to(trace);
  set_plant_listener(watched.watcher.get());
  watched.run = run_headless(split_script(script));
  set_plant_listener(nullptr);
  const double end_time = static_cast<double>(watched.run.idle_points) / 100.0;
  watched.watcher->finish(RunEnd{end_time, watched.run.passes, watched.run.restarts,
                                 watched.run.beeps, watched.run.ended});
  if (trace != nullptr) {
    std::rewind(trace);
    watched.trace = read_all_of(trace);
    std::fclose(trace);
  }
  return watched;
}

// The plant when the last key of `script` + " " + key arrives: the run of
// the script alone ends at exactly that idle point.
PlantState state_before_key(const std::string& script) { return run_headless(split_script(script)).plant; }

const std::string kSynchronised = "Space Space n g ]*50 t*36 [ [ idle:1150";
const std::string kParalleled = kSynchronised + " S idle:2";

// ---- Closing attempts --------------------------------------------------------

struct ClosingCase {
  const char* name;
  std::string before;  // the run up to the Shift+S
  ClosingOutcome outcome;
};

class ClosingReportTable : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(ClosingReportTable, CarriesTheConditionsTheSwitchSaw) {
  const ClosingCase& c = GetParam();
  const WatchedRun watched = watch(c.before + " S idle:2");
  const PlantState s = state_before_key(c.before);

  ASSERT_EQ(watched.watcher->closings().size(), 1u);
  const ReportedClosing& closing = watched.watcher->closings()[0];
  const ClosingAttempt& a = closing.attempt;
  EXPECT_EQ(a.outcome, c.outcome);
  EXPECT_NEAR(closing.time, static_cast<double>(idle_points_of(c.before) + 1) / 100.0, 1e-9);
  EXPECT_EQ(a.slip, s.speed_setpoint - s.grid_frequency);
  EXPECT_EQ(a.voltage_difference, s.gen_emf - s.grid_voltage);
  EXPECT_EQ(a.lamp_level, s.lamp_level);
  EXPECT_EQ(a.synchroscope_angle, s.synchroscope_angle);
  const float current =
      (s.gen_emf + 400.0f) / (s.PI * s.sync_reactance) * s.synchroscope_angle * 2.0f;
  EXPECT_EQ(a.switching_current, current);

  const RunSummary summary = watched.watcher->summary();
  switch (c.outcome) {
    case ClosingOutcome::refused: {
      const bool outside = s.speed_setpoint < 48.0f || s.speed_setpoint > 52.0f ||
                           s.gen_emf < 380.0f || s.gen_emf > 420.0f;
      EXPECT_TRUE(outside);
      EXPECT_EQ(watched.run.beeps, 1u);
      EXPECT_TRUE(watched.watcher->trips().empty());
      EXPECT_FALSE(summary.first_closing_time.has_value());
      break;
    }
    case ClosingOutcome::tripped: {
      EXPECT_GT(current, 145.0f);
      ASSERT_EQ(watched.watcher->trips().size(), 1u);
      const ReportedTrip& trip = watched.watcher->trips()[0];
      EXPECT_EQ(trip.trip.cause, TripCause::switching_current);
      EXPECT_EQ(trip.trip.value, current);
      EXPECT_EQ(trip.time, closing.time);
      EXPECT_EQ(watched.run.restarts, 1u);
      EXPECT_EQ(summary.closing_trips, 1);
      break;
    }
    case ClosingOutcome::closed:
      EXPECT_LE(current, 145.0f);
      EXPECT_EQ(watched.run.plant.coupling_closed, 1.0f);
      ASSERT_TRUE(summary.first_closing_time.has_value());
      EXPECT_EQ(*summary.first_closing_time, closing.time);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClosingReportTable,
    ::testing::Values(
        ClosingCase{"RefusedBelow48Hz", "Space Space n g", ClosingOutcome::refused},
        ClosingCase{"RefusedAbove52Hz", "Space Space n g ]*53 t*36", ClosingOutcome::refused},
        ClosingCase{"RefusedBelow380V", "Space Space n g ]*50", ClosingOutcome::refused},
        ClosingCase{"RefusedAbove420V", "Space Space n g ]*50 t*40", ClosingOutcome::refused},
        ClosingCase{"TrippedBrightLamps", "Space Space n g ]*50 t*36 idle:2",
                    ClosingOutcome::tripped},
        ClosingCase{"ClosedDarkLamps", kSynchronised, ClosingOutcome::closed}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(ClosingReport, TheClosedSwitchTestedAgainIsNoAttempt) {
  // Shift+S once more, and the way back from the vector diagram, test the
  // closed switch again.
  const WatchedRun watched = watch(kParalleled + " S idle:2 F4 c idle:4");
  EXPECT_EQ(watched.watcher->closings().size(), 1u);
  EXPECT_TRUE(watched.watcher->trips().empty());
}

TEST(ClosingReport, NothingWhileGeneratorOrGridIsOut) {
  const WatchedRun watched = watch("Space Space g ]*50 t*36 S idle:2 F8 n S idle:2");
  EXPECT_TRUE(watched.watcher->closings().empty());
}

// ---- Trips -------------------------------------------------------------------

struct TripCase {
  const char* name;
  std::string script;
  TripCause cause;
  float limit;
  // The quantity that crossed the limit, from the plant as it stood.
  float (*quantity)(const PlantState&);
  bool above;  // the limit is a maximum (else a minimum)
};

class TripReport : public ::testing::TestWithParam<TripCase> {};

TEST_P(TripReport, NamesTheCauseAndTheValueThatTripped) {
  const TripCase& c = GetParam();
  const WatchedRun watched = watch(c.script);
  ASSERT_EQ(watched.watcher->trips().size(), 1u);
  const ReportedTrip& trip = watched.watcher->trips()[0];
  EXPECT_EQ(trip.trip.cause, c.cause);
  EXPECT_EQ(trip.trip.limit, c.limit);
  EXPECT_EQ(trip.trip.value, c.quantity(trip.plant));
  if (c.above) {
    EXPECT_GT(trip.trip.value, c.limit - (c.cause == TripCause::over_frequency ? 1e-3f : 0.0f));
  } else {
    EXPECT_LT(trip.trip.value, c.limit);
  }
  EXPECT_EQ(watched.run.restarts, 1u);
  EXPECT_EQ(watched.watcher->summary().trips, 1);
  // The quantities a restart leaves alone read the same in the final state.
  if (c.cause == TripCause::over_current) {
    EXPECT_EQ(trip.trip.value, watched.run.plant.stator_current);
  }
  if (c.cause == TripCause::load_angle) {
    EXPECT_EQ(trip.trip.value, watched.run.plant.load_angle * 180.0f / watched.run.plant.PI);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, TripReport,
    ::testing::Values(
        TripCase{"OverVoltage", "Space Space g ]*50 t*80 idle:2", TripCause::over_voltage,
                 700.0f, [](const PlantState& p) { return p.gen_emf; }, true},
        TripCase{"OverFrequency", "Space Space g ]*61 idle:2", TripCause::over_frequency, 60.0f,
                 [](const PlantState& p) { return p.speed_setpoint; }, true},
        TripCase{"OverCurrent", kParalleled + " t*60 idle:4", TripCause::over_current, 145.0f,
                 [](const PlantState& p) { return p.stator_current; }, true},
        TripCase{"Overload", kParalleled + " t*30 ]*5 idle:4", TripCause::overload, 96.0f,
                 [](const PlantState& p) { return p.active_power; }, true},
        TripCase{"ReversePower", kParalleled + " i*3 idle:4", TripCause::reverse_power, -4.0f,
                 [](const PlantState& p) { return p.active_power; }, false},
        TripCase{"LoadAngle", kParalleled + " ]*2 q*40 idle:4", TripCause::load_angle, 80.0f,
                 [](const PlantState& p) { return p.load_angle * 180.0f / p.PI; }, true},
        TripCase{"SwitchingCurrent", "Space Space n g ]*50 t*36 idle:2 S idle:4",
                 TripCause::switching_current, 145.0f,
                 [](const PlantState& p) {
                   return (p.gen_emf + 400.0f) / (p.PI * p.sync_reactance) *
                          p.synchroscope_angle * 2.0f;
                 }, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Summary -----------------------------------------------------------------

TEST(RunSummary, FirstClosingAndLongestTimeOnTheGrid) {
  // Refused first; closed, 1 s on the grid, opened; closed again at once,
  // 3 s on the grid, then reverse power trips it.
  const std::string first_closing = "Space Space n g S ]*50 t*36 [ [ idle:1149";
  const std::string opened = first_closing + " S idle:100 F10";
  const std::string second_closing = opened + " S";
  const std::string script = second_closing + " idle:300 i*3 idle:4";
  const WatchedRun watched = watch(script);
  const auto& closings = watched.watcher->closings();
  ASSERT_EQ(closings.size(), 3u);
  EXPECT_EQ(closings[0].attempt.outcome, ClosingOutcome::refused);
  EXPECT_EQ(closings[1].attempt.outcome, ClosingOutcome::closed);
  EXPECT_EQ(closings[2].attempt.outcome, ClosingOutcome::closed);
  ASSERT_EQ(watched.watcher->trips().size(), 1u);
  const double opened_at = static_cast<double>(idle_points_of(opened)) / 100.0;
  const double tripped_at = watched.watcher->trips()[0].time;

  const RunSummary s = watched.watcher->summary();
  EXPECT_EQ(s.closings, 3);
  EXPECT_EQ(s.closed, 2);
  EXPECT_EQ(s.refused, 1);
  ASSERT_TRUE(s.first_closing_time.has_value());
  EXPECT_EQ(*s.first_closing_time, closings[1].time);
  EXPECT_NEAR(s.longest_on_grid, tripped_at - closings[2].time, 1e-9);
  EXPECT_GT(s.longest_on_grid, opened_at - closings[1].time);
}

TEST(RunSummary, StillOnTheGridAtTheEndCountsToTheEnd) {
  const WatchedRun watched = watch(kParalleled + " idle:500");
  const RunSummary s = watched.watcher->summary();
  ASSERT_TRUE(s.first_closing_time.has_value());
  EXPECT_NEAR(s.longest_on_grid, s.duration - *s.first_closing_time, 1e-9);
  EXPECT_GT(s.longest_on_grid, 5.0);
}

TEST(RunReport, JsonListsEveryEventAndTheSummary) {
  const WatchedRun watched = watch("Space Space n g ]*50 t*36 idle:2 S idle:4 g S idle:2");
  const std::string json = watched.watcher->report_json();
  EXPECT_NE(json.find("\"outcome\": \"tripped\""), std::string::npos);
  EXPECT_NE(json.find("\"outcome\": \"refused\""), std::string::npos);
  EXPECT_NE(json.find("\"cause\": \"switching_current\""), std::string::npos);
  EXPECT_NE(json.find("\"first_closing_time\": null"), std::string::npos);
  EXPECT_NE(json.find("\"restarts\": 1"), std::string::npos);
}

// ---- Watching changes nothing --------------------------------------------------

TEST(RunWatch, AWatchedRunIsTheSameRun) {
  const std::string script = kParalleled + " ]*2 [*48 t*8 r*38 F4 ] i q r c ]*30 idle:20";
  const HeadlessRun plain = run_headless(split_script(script));
  const WatchedRun watched = watch(script, true);
  EXPECT_EQ(state_json(plain), state_json(watched.run));
  EXPECT_TRUE(plain.screen.pixels == watched.run.screen.pixels);
}

TEST(RunTrace, OneRowPerPassWithTheEventsSinceTheRowBefore) {
  const WatchedRun watched = watch(kParalleled + " F10 idle:4", true);
  std::istringstream lines(watched.trace);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, RunWatcher::trace_header());
  const auto columns = [](const std::string& row) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(row);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!row.empty() && row.back() == ',') fields.emplace_back();
    return fields;
  };
  const std::size_t column_count = columns(line).size();
  std::uint64_t rows = 0;
  double last_time = -1;
  std::vector<std::string> events;
  while (std::getline(lines, line)) {
    const auto fields = columns(line);
    ASSERT_EQ(fields.size(), column_count) << line;
    const double time = std::stod(fields[0]);
    EXPECT_GE(time, last_time);
    last_time = time;
    if (!fields.back().empty()) events.push_back(fields.back());
    ++rows;
  }
  EXPECT_EQ(rows, watched.run.passes);
  EXPECT_EQ(events, (std::vector<std::string>{"closing:closed", "opened"}));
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

TEST(HeadlessToolReport, WritesTheTraceAndTheReportOfAScript) {
  const std::string dir = ::testing::TempDir();
  const std::string trace = dir + "/student_trace.csv", report = dir + "/student_report.json",
                    state = dir + "/student_state.json";
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " --script " +
                              VONAR_SOURCE_DIR + "/examples/student_run.txt --trace " + trace +
                              " --report " + report + " --state " + state;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string json = read_text(report);
  EXPECT_NE(json.find("\"outcome\": \"refused\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"outcome\": \"tripped\""), std::string::npos);
  EXPECT_NE(json.find("\"outcome\": \"closed\""), std::string::npos);
  EXPECT_NE(json.find("\"cause\": \"load_angle\""), std::string::npos);
  // The summary's counts are the state's.
  const std::string state_text = read_text(state);
  const auto passes_at = state_text.find("\"passes\": ");
  ASSERT_NE(passes_at, std::string::npos);
  const std::string passes =
      state_text.substr(passes_at, state_text.find_first_of(",}", passes_at) - passes_at);
  EXPECT_NE(json.find(passes), std::string::npos) << passes;
  const std::string csv = read_text(trace);
  const long rows = std::count(csv.begin(), csv.end(), '\n') - 1;
  EXPECT_EQ("\"passes\": " + std::to_string(rows), passes);
}

TEST(HeadlessToolReport, TwoOutputsInOneFileAreRefused) {
  const std::string file = ::testing::TempDir() + "/same_output";
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " --trace " + file +
                              " --report " + file + " Space 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_text(file), "");
}

}  // namespace
}  // namespace vonar::testing
