// Closing the parallel switch: its precondition, the frequency and voltage
// windows at their edges, the switching-current trip, the panel after
// closing; and opening it again.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "commands/commands.h"
#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class ParallelSwitch : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
    synchronised_at_50hz_400v();
    plant.synchroscope_angle = 0;  // lamps dark
  }

  static bool same_plant(const PlantState& a, const PlantState& b) {
    for (const PlantField& field : kPlantFields)
      if (!(a.*field.member == b.*field.member)) return false;
    return true;
  }
};

// The windows are inclusive. At 48 Hz the switch closes but the machine
// then draws 40 kW from the grid, and the model trips on reverse power.
enum class Closing { beep, closes, model_trip };

struct WindowCase {
  float setpoint, emf;
  Closing outcome;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.setpoint << " Hz, " << c.emf << " V"; }

class ClosingWindows : public ParallelSwitch, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(ClosingWindows, BeepOutsideCloseInside) {
  const WindowCase& c = GetParam();
  plant.speed_setpoint = c.setpoint;
  plant.gen_emf = c.emf;
  const bool tripped = catch_restart([] { parallel_switch_in(); });
  EXPECT_EQ(headless().beeps(), c.outcome == Closing::beep ? 1 : 0);
  EXPECT_EQ(tripped, c.outcome == Closing::model_trip);
  EXPECT_EQ(plant.auto_grid_in, c.outcome == Closing::model_trip ? 1.0f : 0.0f);
  EXPECT_EQ(plant.coupling_closed, c.outcome == Closing::beep ? 0.0f : 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ClosingWindows,
    ::testing::Values(WindowCase{47.99f, 400, Closing::beep},
                      WindowCase{48, 400, Closing::model_trip},
                      WindowCase{49.8f, 400, Closing::closes},  // exactly -4 kW
                      WindowCase{52, 400, Closing::closes},
                      WindowCase{52.01f, 400, Closing::beep},
                      WindowCase{50, 379.9f, Closing::beep},
                      WindowCase{50, 380, Closing::closes},
                      WindowCase{50, 420, Closing::closes},
                      WindowCase{50, 420.5f, Closing::beep}),
    [](const auto& test) { return name_part(test.param.setpoint) + "Hz_" + name_part(test.param.emf) + "V"; });

// The surge estimated from the synchroscope's angle: with the set-point
// exactly on the grid's 50 Hz the lamps stand still at level 400/18 and the
// needle at about 0.698 rad; at 400 V that is about 148.1 A and trips, at
// 380 V about 144.4 A and closes. The limit lies near 0.683 rad at 400 V,
// 0.701 rad at 380 V and 0.667 rad at 420 V.
struct SurgeCase {
  float emf, angle;
  bool trips;
};

void PrintTo(const SurgeCase& c, std::ostream* os) { *os << c.emf << " V, " << c.angle << " rad"; }

class SwitchingCurrent : public ParallelSwitch, public ::testing::WithParamInterface<SurgeCase> {};

TEST_P(SwitchingCurrent, TripsAbove145Amperes) {
  const SurgeCase& c = GetParam();
  plant.gen_emf = c.emf;
  plant.synchroscope_angle = c.angle;
  const bool tripped = catch_restart([] { parallel_switch_in(); });
  EXPECT_EQ(tripped, c.trips);
  EXPECT_EQ(plant.auto_grid_in, c.trips ? 1.0f : 0.0f);
  EXPECT_EQ(plant.coupling_closed, c.trips ? 0.0f : 1.0f);
  EXPECT_EQ(headless().beeps(), 0);
}

constexpr float kFrozenLampAngle = (400.0f / 18.0f) * 3.1415927f / 100.0f;

INSTANTIATE_TEST_SUITE_P(
    Limits, SwitchingCurrent,
    ::testing::Values(SurgeCase{400, kFrozenLampAngle, true},
                      SurgeCase{380, kFrozenLampAngle, false},
                      SurgeCase{400, 0.6830f, false}, SurgeCase{400, 0.6835f, true},
                      SurgeCase{380, 0.7005f, false}, SurgeCase{380, 0.7015f, true},
                      SurgeCase{420, 0.6665f, false}, SurgeCase{420, 0.6675f, true}),
    [](const auto& test) { return name_part(test.param.emf) + "V_" + name_part(test.param.angle) + "rad"; });

TEST_F(ParallelSwitch, GridOutDoesNothingAtAll) {
  for (float grid_on : {0.0f, 1.0f}) {
    plant.grid_on = grid_on;
    plant.generator_on = 1 - grid_on;
    plant.speed_setpoint = 60;  // outside a window: not even a beep
    const PlantState before = plant;
    const std::vector<std::uint8_t> screen_before = whole_screen();
    parallel_switch_in();
    EXPECT_TRUE(same_plant(plant, before));
    EXPECT_TRUE(whole_screen() == screen_before);
    EXPECT_EQ(headless().beeps(), 0);
  }
}

TEST_F(ParallelSwitch, ClosedShowsTheGridOnTheGeneratorSide) {
  plant.gen_voltmeter_angle = 1.28f;
  parallel_switch_in();
  EXPECT_EQ(plant.coupling_closed, 1.0f);
  EXPECT_EQ(plant.grid_on, 1.0f);
  EXPECT_EQ(plant.grid_frequency, 50.0f);
  EXPECT_EQ(plant.grid_voltage, 400.0f);
  EXPECT_FLOAT_EQ(plant.grid_voltmeter_angle, 72.0f * plant.PI / 180.0f);
  EXPECT_EQ(plant.gen_voltmeter_angle, 1.28f);  // kept for opening again
  EXPECT_EQ(readout_text(11, 17, 8), "   400.0");
  EXPECT_EQ(readout_text(7, 30, 4), "50.0");
  EXPECT_EQ(px(174, 67), 0);    // the needle's tip at 72 degrees
  EXPECT_EQ(px(313, 98), 8);    // generator reed at 50 Hz
  EXPECT_EQ(px(324, 98), 8);    // grid reed at 50 Hz
  EXPECT_EQ(px(313, 91), 15);   // the rest of the generator column cleared
  // The model's operating point at 50 Hz and 400 V, under the lower meters.
  EXPECT_EQ(plant.stator_current, 0.001f);
  EXPECT_EQ(readout_text(28, 20, 5), "  0.0");
  EXPECT_EQ(readout_text(28, 39, 5), "  0.0");
  EXPECT_EQ(readout_text(28, 59, 5), "0.000");
}

// Closed already: no window is looked at, only the surge with the angle the
// synchroscope had when it closed and the present EMF.
TEST_F(ParallelSwitch, SecondPressSkipsTheWindowsButNotTheSurge) {
  plant.synchroscope_angle = 0.3f;
  parallel_switch_in();
  plant.speed_setpoint = 53;  // outside the window, 60 kW on the grid
  EXPECT_FALSE(catch_restart([] { parallel_switch_in(); }));
  EXPECT_EQ(headless().beeps(), 0);
  EXPECT_NEAR(plant.active_power, 60.0f, 1e-3f);

  plant.gen_emf = 700;  // (700 + 400) / (pi x 2.4) x 0.3 x 2 = 87.5 A: still closes
  EXPECT_FALSE(catch_restart([] { parallel_switch_in(); }));
  plant.synchroscope_angle = 0.6f;  // 175 A
  EXPECT_TRUE(catch_restart([] { parallel_switch_in(); }));
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
}

TEST_F(ParallelSwitch, OpeningRecomputesTheGeneratorVoltage) {
  parallel_switch_in();
  plant.speed_setpoint = 52;
  plant.excitation = 0.06f;
  plant.stator_current = 50;
  plant.active_power = 40;
  plant.power_factor = 0.9f;
  parallel_switch_out();
  EXPECT_EQ(plant.coupling_closed, 0.0f);
  EXPECT_NEAR(plant.gen_emf, 468.0f, 0.01f);
  EXPECT_NEAR(plant.gen_voltmeter_angle, 0.0032f * 468.0f, 1e-4f);
  // The model's outputs keep their values.
  EXPECT_EQ(plant.stator_current, 50.0f);
  EXPECT_EQ(plant.active_power, 40.0f);
  EXPECT_EQ(plant.power_factor, 0.9f);
  EXPECT_EQ(readout_text(28, 20, 5), "     ");
  EXPECT_EQ(readout_text(28, 39, 5), "     ");
  EXPECT_EQ(readout_text(28, 60, 4), "    ");
  EXPECT_EQ(px(128, 432), 15);  // the readout frames
  EXPECT_EQ(px(280, 432), 15);
  EXPECT_EQ(px(440, 432), 15);
}

TEST_F(ParallelSwitch, OpeningAboveFullScaleHoldsTheNeedle) {
  parallel_switch_in();
  plant.excitation = 0.1f;  // 750 V at 50 Hz
  EXPECT_FALSE(catch_restart([] { parallel_switch_out(); }));
  EXPECT_NEAR(plant.gen_emf, 750.0f, 0.01f);
  EXPECT_FLOAT_EQ(plant.gen_voltmeter_angle, plant.PI / 2.0f);
  EXPECT_EQ(px(194, 64), 0);  // the needle straight up
  EXPECT_EQ(px(194, 100), 0);
}

TEST_F(ParallelSwitch, OpeningWithTheGeneratorOutDrawsTheNeedleAtRest) {
  plant.generator_on = 0;
  plant.speed_setpoint = 0;
  plant.gen_voltmeter_angle = 0;
  parallel_switch_out();
  EXPECT_EQ(plant.gen_emf, 0.0f);
  EXPECT_EQ(plant.gen_voltmeter_angle, 0.0f);
  EXPECT_EQ(px(150, 130), 0);  // on the rest needle
}

// ---- The rest needles when F10 opens the switch ---------------------------------

// The pixels of a rest needle that nothing else covers: from the zero mark's
// centre to the edge of the pivot disc, along the pivot's row.
std::vector<int> rest_needle_pixels(const MeterFace& face) {
  std::vector<int> colours;
  const int y = static_cast<int>(face.pivot.y);
  for (int x = static_cast<int>(face.zero_mark.x);
       x < static_cast<int>(face.pivot.x - kPivotRadius); ++x)
    colours.push_back(px(x, y));
  return colours;
}

bool rest_needle_drawn(const MeterFace& face) {
  const std::vector<int> colours = rest_needle_pixels(face);
  return std::all_of(colours.begin(), colours.end(), [](int c) { return c == 0; });
}

bool rest_needle_wiped(const MeterFace& face) {
  const std::vector<int> colours = rest_needle_pixels(face);
  return std::all_of(colours.begin(), colours.end(), [](int c) { return c == 15; });
}

// F10 with both switches in wipes the synchroscope's rest needle (the lamp
// update draws the live one from there); with either switch out the rest
// needle stays on zero, whole. With the generator out the generator
// voltmeter's needle is drawn at rest, whole. The synchroscope closed at
// 0.5 rad, so that the needle the lamp update erases next is not the rest
// needle.
struct OpeningCase {
  const char* name;
  float generator_on, grid_on;
  bool paralleled;  // closed before F10
  bool synchroscope_at_rest;  // else its rest needle wiped
};

class OpeningRestNeedles : public ParallelSwitch,
                           public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(OpeningRestNeedles, AsTheSwitchesStand) {
  const OpeningCase& c = GetParam();
  if (c.paralleled) {
    plant.synchroscope_angle = 0.5f;  // about 106 A: it closes
    parallel_switch_in();
    ASSERT_EQ(plant.coupling_closed, 1.0f);
    draw_synchroscope_needle();  // at rest while paralleled
    ASSERT_TRUE(rest_needle_drawn(faces::synchroscope));
  }
  plant.generator_on = c.generator_on;
  plant.grid_on = c.grid_on;
  if (c.generator_on == 0) {
    plant.speed_setpoint = 0;
    plant.gen_emf = 0;
    plant.gen_voltmeter_angle = 0;
  }
  parallel_switch_out();
  EXPECT_EQ(plant.coupling_closed, 0.0f);
  EXPECT_TRUE(c.synchroscope_at_rest ? rest_needle_drawn(faces::synchroscope)
                                     : rest_needle_wiped(faces::synchroscope))
      << ::testing::PrintToString(rest_needle_pixels(faces::synchroscope));
  if (c.generator_on == 0) {
    EXPECT_TRUE(rest_needle_drawn(faces::generator_voltmeter))
        << ::testing::PrintToString(rest_needle_pixels(faces::generator_voltmeter));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, OpeningRestNeedles,
    ::testing::Values(OpeningCase{"paralleled", 1, 1, true, false},
                      OpeningCase{"both_in_open", 1, 1, false, false},
                      OpeningCase{"grid_out", 1, 0, false, true},
                      OpeningCase{"generator_out", 0, 1, false, true},
                      OpeningCase{"both_out", 0, 0, false, true}),
    CaseName{});

}  // namespace
}  // namespace vonar::testing
