// Every closing judged as a sync-check relay judges it: a table of closings
// made at known slip, voltage difference and phase angle, each criterion
// just inside and just outside its window, the generator slow and fast, a
// refusal and a closing trip, checked against an independent calculation
// from the plant state just before Shift+S; the criteria files; the log's
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "app/assessment.h"
#include "app/headless_run.h"
#include "app/run_watch.h"
#include "app/student_log.h"
#include "case_names.h"
#include "platform/headless/key_script.h"

namespace vonar::testing {
namespace {

// The phase of the generator's voltage against the grid's, in degrees,
// computed here in double precision from the plant state: the lamps are
// dark when their sine, sin(4 pi d t), is 1.
double phase_of(const PlantState& s) {
  const double d = static_cast<double>(s.speed_setpoint) - static_cast<double>(s.grid_frequency);
  double deg = (4.0 * M_PI * d * static_cast<double>(s.lamp_time) - M_PI / 2.0) * 180.0 / M_PI;
  deg = std::fmod(deg, 360.0);
  if (deg > 180.0) deg -= 360.0;
  if (deg <= -180.0) deg += 360.0;
  return deg;
}

struct ClosingCase {
  const char* name;
  const char* before;    // the keys up to the Shift+S
  const char* criteria;  // the set's name
  Verdict verdict;
  bool slip_met, voltage_met, phase_met;
};

class JudgedClosing : public ::testing::TestWithParam<ClosingCase> {};

TEST_P(JudgedClosing, IsJudgedByTheSetsWindowsFromThePlantAtShiftS) {
  const ClosingCase& c = GetParam();
  const PlantState s = run_headless(split_script(c.before)).plant;
  std::string error;
  WatchOptions options;
  options.criteria = *criteria_named_or_read(c.criteria, error);
  const std::string script = std::string(c.before) + " S idle:4";
  const WatchedReplay replay = replay_watched(steps_from(parse_tokens(split_script(script))),
                                              nullptr, options);
  ASSERT_TRUE(replay.summary.best_closing.has_value()) << replay.report_json;
  const Assessment& a = replay.summary.best_closing->assessment;
  EXPECT_EQ(a.verdict, c.verdict) << verdict_name(a.verdict) << "\n" << replay.report_json;
  EXPECT_EQ(a.within_practice, c.verdict == Verdict::within_practice);
  EXPECT_EQ(a.criteria, c.criteria);
  EXPECT_EQ(a.slip.met(), c.slip_met);
  EXPECT_EQ(a.voltage_difference.met(), c.voltage_met);
  EXPECT_EQ(a.phase_angle.met(), c.phase_met);
  // The same numbers as from the state just before the key.
  EXPECT_NEAR(a.slip_hz, static_cast<double>(s.speed_setpoint) - 50.0, 1e-5);
  EXPECT_NEAR(a.voltage_difference_pct, (static_cast<double>(s.gen_emf) - 400.0) / 4.0, 1e-4);
  EXPECT_NEAR(a.phase_angle_deg, phase_of(s), 0.01);
  EXPECT_NEAR(a.advance_deg, a.slip_hz * options.criteria.breaker_closing_time_s * 360.0f, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Closings, JudgedClosing,
    ::testing::Values(
        // 50.02 Hz, 405.7 V (+1.4 %), at the dark moment.
        ClosingCase{"good", "Space Space n g ]*50 t*36 [ [ idle:1150", "c50",
                    Verdict::within_practice, true, true, true},
        // The phase 9.95 and 10.38 degrees before the dark moment.
        ClosingCase{"phase_just_inside", "Space Space n g ]*50 t*36 [ [ idle:1020", "c50",
                    Verdict::within_practice, true, true, true},
        ClosingCase{"phase_just_outside", "Space Space n g ]*50 t*36 [ [ idle:1015", "c50",
                    Verdict::simulator_only, true, true, false},
        // 0.06 and 0.07 Hz fast against 0.067 Hz.
        ClosingCase{"slip_just_inside", "Space Space n g ]*50 t*36 [*6 idle:310", "c50",
                    Verdict::within_practice, true, true, true},
        ClosingCase{"slip_just_outside", "Space Space n g ]*50 t*36 [*7 idle:251", "c50",
                    Verdict::simulator_only, false, true, true},
        // The generator 0.04 % above the grid, and 0.01 % below it, where
        // the set wants 0 to 5 %.
        ClosingCase{"voltage_just_inside_low", "Space Space n g ]*50 t*35 r*49 [ [ idle:1080",
                    "c50", Verdict::within_practice, true, true, true},
        ClosingCase{"voltage_just_outside_low", "Space Space n g ]*50 t*35 r*47 [ [ idle:1090",
                    "c50", Verdict::simulator_only, true, false, true},
        // 4.995 % above: inside; just above 5 % the simulator refuses (420 V).
        ClosingCase{"voltage_just_inside_high", "Space Space n g ]*50 t*37 r*25 [ [ idle:1110",
                    "c50", Verdict::within_practice, true, true, true},
        // The generator 0.02 Hz slow: within 0.067 Hz either way, but a
        // relay that wants the generator fast refuses it.
        ClosingCase{"generator_slow", "Space Space n g ]*50 t*36 o*2 idle:3630", "c50",
                    Verdict::within_practice, true, true, true},
        ClosingCase{"generator_slow_relay", "Space Space n g ]*50 t*36 o*2 idle:3630", "relay",
                    Verdict::simulator_only, false, true, true},
        ClosingCase{"generator_fast_relay", "Space Space n g ]*50 t*36 [*6 idle:310", "relay",
                    Verdict::within_practice, true, true, true},
        // 0.2 Hz fast, 4 degrees before the dark moment: too fast for a
        // synchronous generator's relay, within the small-unit set's 0.3 Hz.
        ClosingCase{"slip_0_2_hz_c50", "Space Space n g ]*50 t*36 [*20 idle:510", "c50",
                    Verdict::simulator_only, false, true, true},
        ClosingCase{"slip_0_2_hz_1547", "Space Space n g ]*50 t*36 [*20 idle:510", "1547",
                    Verdict::within_practice, true, true, true},
        // 47 Hz gives 381 V with this excitation: 4.7 % below the grid.
        ClosingCase{"refused_below_48_hz", "Space Space n g ]*47 t*36", "c50", Verdict::refused,
                    false, false, false},
        // At exactly 50 Hz the lamps stand at half brightness: the surge trips.
        ClosingCase{"closing_trip", "Space Space n g ]*50 t*36 idle:2", "c50", Verdict::tripped,
                    true, true, false}),
    CaseName{});

// ---- Criteria sets -----------------------------------------------------------

TEST(CriteriaSets, TheBuiltInSetsAndTheirSources) {
  std::string error;
  for (const char* name : {"c50", "1547", "relay"}) {
    const auto set = criteria_named_or_read(name, error);
    ASSERT_TRUE(set.has_value()) << name;
    EXPECT_FALSE(set->source.empty());
  }
  EXPECT_EQ(default_criteria().name, "c50");
  EXPECT_FLOAT_EQ(default_criteria().slip_hz.highest, 0.067f);
  EXPECT_FLOAT_EQ(default_criteria().voltage_difference_pct.lowest, 0.0f);
  EXPECT_FALSE(criteria_named_or_read("no_such_set_or_file", error).has_value());
  EXPECT_NE(error.find("c50, 1547, relay"), std::string::npos) << error;
}

struct CriteriaText {
  const char* name;
  const char* text;
  const char* error;  // "" when the text is a set
};

class CriteriaFile : public ::testing::TestWithParam<CriteriaText> {};

TEST_P(CriteriaFile, IsReadOrRefusedWithItsLine) {
  std::string error;
  const auto set = read_criteria_text(GetParam().text, error);
  if (*GetParam().error == '\0') {
    ASSERT_TRUE(set.has_value()) << error;
    EXPECT_EQ(set->name, "our lab");
    EXPECT_FLOAT_EQ(set->slip_hz.lowest, -0.1f);
    EXPECT_FLOAT_EQ(set->phase_angle_deg.highest, 15.0f);
  } else {
    EXPECT_FALSE(set.has_value());
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CriteriaFile,
    ::testing::Values(
        CriteriaText{"whole", "# our lab's relay\nname = our lab\nslip_hz = -0.1 0.1\n"
                              "voltage_difference_pct = 0 5  # generator above\n"
                              "phase_angle_deg = -15 15\nbreaker_closing_time_s = 0.1\n",
                     ""},
        CriteriaText{"missing_window", "name = x\nslip_hz = -0.1 0.1\n", "needs name"},
        CriteriaText{"reversed_window", "name = x\nslip_hz = 0.1 -0.1\n", "line 2"},
        CriteriaText{"one_number", "name = x\nphase_angle_deg = 10\n", "line 2"},
        CriteriaText{"unknown_key", "name = x\nslip = 1 2\n", "unknown key"},
        CriteriaText{"no_equals", "name x\n", "line 1"},
        CriteriaText{"not_a_number", "name = x\nslip_hz = a b\n", "line 2"},
        CriteriaText{"infinite", "name = x\nslip_hz = -inf inf\n", "line 2"},
        CriteriaText{"breaker_time", "name = x\nbreaker_closing_time_s = 99\n", "line 2"}),
    CaseName{});

// ---- The log ---------------------------------------------------------------------

TEST(StudentLog, LinesSayWhyInDutch) {
  ClosingAttempt refused;
  refused.outcome = ClosingOutcome::refused;
  refused.failed = ClosingCheck::frequency_below;
  refused.gen_frequency = 47.2f;
  EXPECT_EQ(log_line(refused, ClosingOutcome::refused, {}),
            "Inschakelen geweigerd: frequentie 47,2 Hz, buiten 48\u201352 Hz");
  // Just above the window still reads as above it.
  refused.failed = ClosingCheck::frequency_above;
  refused.gen_frequency = 52.01f;
  EXPECT_EQ(log_line(refused, ClosingOutcome::refused, {}),
            "Inschakelen geweigerd: frequentie 52,01 Hz, buiten 48\u201352 Hz");

  Assessment good;
  good.slip_hz = 0.05f;
  good.voltage_difference_pct = 1.2f;
  good.phase_angle_deg = 4.0f;
  good.within_practice = true;
  EXPECT_EQ(log_line(ClosingAttempt{}, ClosingOutcome::closed, good),
            "Ingeschakeld bij 0,05 Hz slip, 1,2 % spanningsverschil, hoek 4\u00B0: goed");

  ClosingAttempt rough;
  rough.gen_frequency = 50.42f;
  rough.grid_frequency = 50.0f;
  rough.gen_voltage = 404.8f;
  rough.grid_voltage = 400.0f;
  const Assessment judged = assess_closing(rough, ClosingOutcome::closed, 0.0f, default_criteria());
  const std::string line = log_line(rough, ClosingOutcome::closed, judged);
  EXPECT_NE(line.find("slip 0,42 Hz, toegestaan 0,067 Hz"), std::string::npos) << line;

  EXPECT_EQ(log_line(Trip{TripCause::over_current, 146.2f, 145.0f}),
            "Uitgeschakeld: overstroom 146,2 A (grens 145 A)");
  EXPECT_EQ(log_line(Trip{TripCause::reverse_power, -19.6f, -4.0f}),
            "Uitgeschakeld: terugvermogen -19,6 kW (grens -4 kW)");
  EXPECT_EQ(timed_log_line(12.44, "x"), "[12,4 s] x");
  EXPECT_EQ(dutch_number(-0.04f, 1), "0,0");
}

// The report's log holds a line for every event, in order, the lesson's
// part included.
TEST(StudentLog, TheReportHoldsALineForEveryEvent) {
  const WatchedReplay replay = replay_watched(
      steps_from(parse_tokens(split_script(
          "Space Space S n g S ]*50 t*36 idle:2 S g ]*50 t*36 [ [ idle:1150 S idle:2 F10 idle:2"))),
      nullptr, WatchOptions{});
  ASSERT_EQ(replay.log.size(), 5u);
  EXPECT_EQ(replay.log[0].text.rfind("Shift+S doet niets", 0), 0u) << replay.log[0].text;
  EXPECT_EQ(replay.log[1].text.rfind("Inschakelen geweigerd: frequentie 0,0", 0), 0u)
      << replay.log[1].text;
  EXPECT_EQ(replay.log[2].text.rfind("Inschakelen mislukt: inschakelstroom", 0), 0u);
  EXPECT_EQ(replay.log[3].text.rfind("Ingeschakeld bij 0,02 Hz slip", 0), 0u);
  EXPECT_EQ(replay.log[4].text, "Parallelschakelaar geopend");
  for (std::size_t i = 1; i < replay.log.size(); ++i)
    EXPECT_GE(replay.log[i].time, replay.log[i - 1].time);
}

}  // namespace
}  // namespace vonar::testing
