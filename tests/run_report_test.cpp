// The report and the trace of a watched run: every closing attempt with
// the conditions it met, every trip with the value that tripped it, the
// summary figures, and that watching changes nothing of the run.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "plant/plant_events.h"
#include "plant/restart.h"
#include "platform/headless/key_script.h"
#include "tools/run_watch.h"
#include "test_folder.h"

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

// The fields of a trace row; a row ending in a comma ends in an empty field.
std::vector<std::string> csv_fields(const std::string& row) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(row);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!row.empty() && row.back() == ',') fields.emplace_back();
  return fields;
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
  const WatchedRun watched = watch(script);
  ASSERT_EQ(watched.watcher->closings().size(), 6u);
  ASSERT_EQ(watched.watcher->trips().size(), 3u);
  const double second_closed_at = static_cast<double>(idle_points_of(second_closing)) / 100.0;
  const double reverse_power_trip_at = watched.watcher->trips()[1].time;
  ASSERT_EQ(watched.watcher->trips()[1].trip.cause, TripCause::reverse_power);

  struct Figure {
    const char* name;
    nlohmann::json value;
    double tolerance;  // numbers: how far off the written one may be
  };
  const Figure figures[] = {
      {"duration", static_cast<double>(watched.run.idle_points) / 100.0, 0.0051},
      {"passes", watched.run.passes, 0},
      {"restarts", 3, 0},
      {"beeps", 4, 0},
      {"ended", true, 0},
      {"closings", 6, 0},
      {"closed", 2, 0},
      {"refused", 3, 0},
      {"closing_trips", 1, 0},
      {"trips", 3, 0},
      {"first_closing_time", static_cast<double>(idle_points_of(first_closing)) / 100.0, 0.0051},
      {"longest_on_grid", reverse_power_trip_at - second_closed_at, 0.0051},
  };
  EXPECT_EQ(watched.run.restarts, 3u);
  EXPECT_EQ(watched.run.beeps, 4u);
  EXPECT_TRUE(watched.run.ended);

  const nlohmann::json summary = nlohmann::json::parse(watched.watcher->report_json()).at("summary");
  EXPECT_EQ(summary.size(), std::size(figures)) << summary.dump();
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
  const std::size_t column_count = csv_fields(line).size();
  std::uint64_t rows = 0;
  double last_time = -1;
  std::vector<std::string> events;
  while (std::getline(lines, line)) {
    const auto fields = csv_fields(line);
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


// ---- The trace's columns -----------------------------------------------------

// What a main-loop pass began with: the run's clock, the plant, the restarts
// so far and the events since the pass before.
struct PassSeen {
  double time;
  PlantState plant;
  std::uint64_t restarts;
  std::string events;
};

// Hands every announcement on to the watcher, keeping what each pass saw.
class PassKeeper final : public PlantListener {
 public:
  explicit PassKeeper(RunWatcher& watcher) : watcher_(watcher) {}
  void closing_attempted(const ClosingAttempt& attempt) override {
    note("closing:" + std::string(closing_outcome_name(attempt.outcome)));
    watcher_.closing_attempted(attempt);
  }
  void parallel_switch_opened() override {
    note("opened");
    watcher_.parallel_switch_opened();
  }
  void tripped(const Trip& trip) override {
    note("trip:" + std::string(trip_cause_name(trip.cause)));
    watcher_.tripped(trip);
  }
  void main_loop_pass() override {
    passes.push_back(PassSeen{headless_run_seconds(), plant, run_counters().restarts, events_});
    events_.clear();
    watcher_.main_loop_pass();
  }
  std::vector<PassSeen> passes;

 private:
  void note(const std::string& event) { events_ += (events_.empty() ? "" : " ") + event; }
  RunWatcher& watcher_;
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
};

// Every field of every row against the plant as its pass began, for a run
// that has the grid out and in, the generator alone, beating lamps,
// paralleled and loaded (EMF and set-point off the grid's values, a load
// angle), opened, and restarted after an over-frequency trip.
TEST(RunTrace, EveryColumnHoldsItsQuantity) {
  const std::string script =
      "Space Space g ]*20 t*10 idle:3 n ]*30 t*26 idle:20 [ [ idle:1150 S idle:2 ]*3 t*4 idle:3 "
      "F10 idle:3 ]*20 idle:3";
  RunWatcher watcher(headless_run_seconds);
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  watcher.trace_to(out);
  PassKeeper keeper(watcher);
  set_plant_listener(&keeper);
  const HeadlessRun run = run_headless(split_script(script));
  set_plant_listener(nullptr);
  watcher.finish(RunEnd{static_cast<double>(run.idle_points) / 100.0, run.passes, run.restarts,
                        run.beeps, run.ended});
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
           s.speed_setpoint != s.grid_frequency && s.load_angle > 0 && s.power_factor < 1;
  }));
  ASSERT_GT(run.restarts, 0u);

  std::istringstream lines(trace);
  std::string line;
  std::getline(lines, line);
  std::vector<std::string> names;
  for (const TraceColumn& column : kTraceColumns) names.emplace_back(column.name);
  ASSERT_EQ(csv_fields(line), names) << line;
  std::size_t row = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(row, keeper.passes.size()) << "a row more than passes: " << line;
    const PassSeen& pass = keeper.passes[row++];
    const std::vector<std::string> fields = csv_fields(line);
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
  const TestFolder folder;
  const std::string trace = folder / "student_trace.csv", report = folder / "student_report.json",
                    state = folder / "student_state.json";
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " --script " +
                              VONAR_SOURCE_DIR + "/examples/student_run.txt --trace " + trace +
                              " --report " + report + " --state " + state;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const nlohmann::json json = nlohmann::json::parse(read_text(report));
  std::vector<std::string> outcomes;
  for (const nlohmann::json& closing : json.at("closings")) outcomes.push_back(closing.at("outcome"));
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "refused"), outcomes.end());
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "tripped"), outcomes.end());
  EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "closed"), outcomes.end());
  std::vector<std::string> causes;
  for (const nlohmann::json& trip : json.at("trips")) causes.push_back(trip.at("cause"));
  EXPECT_NE(std::find(causes.begin(), causes.end(), "load_angle"), causes.end());
  // The summary's count of passes is the state's and the trace's rows.
  const nlohmann::json state_json = nlohmann::json::parse(read_text(state));
  const std::uint64_t passes = state_json.at("passes");
  EXPECT_EQ(json.at("summary").at("passes"), passes);
  const std::string csv = read_text(trace);
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n') - 1), passes);
}

TEST(HeadlessToolReport, TwoOutputsInOneFileAreRefused) {
  const TestFolder folder;
  const std::string file = folder / "same_output";
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " --trace " + file +
                              " --report " + file + " Space 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read_text(file), "");
}

}  // namespace
}  // namespace vonar::testing
