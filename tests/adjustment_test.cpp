// The turbine power and excitation keys: their steps, limits and clamps,
// the over-frequency and over-voltage trips, the turbine knob's pointer,
// and what they do on the grid and in the vector diagram screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "commands/commands.h"
#include "panel/panel.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class Adjustment : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
    plant.generator_on = 1;
  }
};

TEST_F(Adjustment, SixtyFastRaisesTripAtSixtyHertz) {
  for (int press = 1; press <= 59; ++press)
    ASSERT_FALSE(catch_restart([] { more_power_fast(); })) << press;
  EXPECT_EQ(plant.speed_setpoint, 59.0f);  // whole steps add up exactly
  EXPECT_NEAR(plant.power_dial_angle, 5.9f, 1e-4f);
  EXPECT_EQ(plant.step_factor, 10.0f);
  EXPECT_TRUE(catch_restart([] { more_power_fast(); }));
  EXPECT_EQ(headless().beeps(), 0);
  EXPECT_EQ(plant.auto_grid_in, 0.0f);
}

TEST_F(Adjustment, SlowRaiseJustBelowSixtyTrips) {
  plant.speed_setpoint = 59.995f;
  EXPECT_TRUE(catch_restart([] { more_power_slowly(); }));
  EXPECT_EQ(headless().beeps(), 0);
}

// On the grid 60 Hz is no limit of its own: the model's power limit trips
// instead, and brings the grid back in.
TEST_F(Adjustment, OnTheGridTheModelTripsInsteadOfSixtyHertz) {
  paralleled_at_50hz_400v();
  plant.speed_setpoint = 59;
  EXPECT_TRUE(catch_restart([] { more_power_fast(); }));
  EXPECT_EQ(plant.speed_setpoint, 60.0f);
  EXPECT_NEAR(plant.active_power, 200.0f, 1e-3f);
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
}

// The lowering keys hold the set-point at 0; the pointer then stays put.
struct FloorCase {
  const char* name;
  void (*handler)();
  float setpoint;
  float expected_setpoint;
  float expected_angle;  // from a pointer at 1 rad
};

void PrintTo(const FloorCase& c, std::ostream* os) { *os << c.name; }

class PowerFloor : public Adjustment, public ::testing::WithParamInterface<FloorCase> {};

TEST_P(PowerFloor, SetPointAndPointer) {
  const FloorCase& c = GetParam();
  plant.speed_setpoint = c.setpoint;
  plant.power_dial_angle = 1.0f;
  c.handler();
  EXPECT_NEAR(plant.speed_setpoint, c.expected_setpoint, 1e-5f);
  EXPECT_NEAR(plant.power_dial_angle, c.expected_angle, 1e-6f);
  EXPECT_EQ(px_at(pointer_end(places::turbine_knob, plant.power_dial_angle)), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerFloor,
    ::testing::Values(FloorCase{"slow_step", less_power_slowly, 0.5f, 0.49f, 0.999f},
                      FloorCase{"slow_to_zero", less_power_slowly, 0.005f, 0, 1.0f},
                      FloorCase{"fast_step", less_power_fast, 1.5f, 0.5f, 0.9f},
                      FloorCase{"fast_below_one", less_power_fast, 0.7f, 0, 1.0f},
                      FloorCase{"fast_at_zero", less_power_fast, 0, 0, 1.0f}),
    CaseName{});

// The excitation stays within (0, 0.15]: above 0.15 it is held at 0.15,
// at or below 0 it goes back to the start value 0.0001.
struct ExcitationCase {
  const char* name;
  void (*handler)();
  int presses;
  float start;
  float expected;
};

void PrintTo(const ExcitationCase& c, std::ostream* os) { *os << c.name; }

class ExcitationLimits : public Adjustment,
                         public ::testing::WithParamInterface<ExcitationCase> {};

TEST_P(ExcitationLimits, ClampedAfterTheStep) {
  const ExcitationCase& c = GetParam();
  plant.generator_on = 0;  // the limits hold whether or not it runs
  plant.excitation = c.start;
  for (int i = 0; i < c.presses; ++i) c.handler();
  EXPECT_NEAR(plant.excitation, c.expected, 1e-9f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcitationLimits,
    ::testing::Values(
        ExcitationCase{"T_over_the_top", more_excitation_fast, 1, 0.1495f, 0.15f},
        ExcitationCase{"T_to_just_below", more_excitation_fast, 1, 0.148f, 0.1495f},
        ExcitationCase{"R_at_the_top", more_excitation_slowly, 1, 0.15f, 0.15f},
        ExcitationCase{"W_six_times", less_excitation_slowly, 6, 0.0001f, 0.00001f},
        ExcitationCase{"W_seven_times", less_excitation_slowly, 7, 0.0001f, 0.0001f},
        ExcitationCase{"Q_below_zero", less_excitation_fast, 1, 0.001f, 0.0001f},
        ExcitationCase{"Q_to_just_above_zero", less_excitation_fast, 1, 0.0016f, 0.0001f}),
    CaseName{});

TEST_F(Adjustment, FastRaiseOverSevenHundredVoltsBeepsAndTrips) {
  plant.speed_setpoint = 50;
  plant.excitation = 0.0919f;  // + 0.0015 = 0.0934: 700.5 V
  EXPECT_TRUE(catch_restart([] { more_excitation_fast(); }));
  EXPECT_EQ(headless().beeps(), 1);
  EXPECT_EQ(plant.auto_grid_in, 0.0f);
}

// Opening the switch at a high excitation gives more than 700 V without a
// trip; lowering keys leave it untripped; the next raise trips.
TEST_F(Adjustment, OverVoltageAfterOpeningTripsOnTheNextRaise) {
  paralleled_at_50hz_400v();
  plant.speed_setpoint = 52;
  plant.excitation = 0.1f;
  EXPECT_FALSE(catch_restart([] { parallel_switch_out(); }));
  EXPECT_NEAR(plant.gen_emf, 780.0f, 0.01f);
  EXPECT_FALSE(catch_restart([] { less_excitation_slowly(); }));
  EXPECT_FALSE(catch_restart([] { less_power_slowly(); }));
  EXPECT_GT(plant.gen_emf, 700.0f);
  EXPECT_EQ(headless().beeps(), 0);
  EXPECT_TRUE(catch_restart([] { more_excitation_slowly(); }));
  EXPECT_EQ(headless().beeps(), 1);
}

TEST_F(Adjustment, PowerKeysIgnoreAnIdleGenerator) {
  plant.generator_on = 0;
  plant.speed_setpoint = 30;
  const PlantState before = plant;
  const std::vector<std::uint8_t> screen_before = whole_screen();
  for (auto handler : {more_power_slowly, more_power_fast, less_power_slowly, less_power_fast})
    handler();
  EXPECT_EQ(plant.speed_setpoint, before.speed_setpoint);
  EXPECT_EQ(plant.step_factor, before.step_factor);
  EXPECT_EQ(plant.power_dial_angle, before.power_dial_angle);
  EXPECT_TRUE(whole_screen() == screen_before);
}

// The excitation keys change the excitation with the generator out but draw
// nothing; the pending hand-over turns the excitation pointer at the next
// response with the generator in, by that key's step.
TEST_F(Adjustment, ExcitationKeyWhileOutIsHandedToTheNextResponse) {
  plant.generator_on = 0;
  const std::vector<std::uint8_t> screen_before = whole_screen();
  more_excitation_slowly();
  EXPECT_NEAR(plant.excitation, 0.000115f, 1e-9f);
  EXPECT_EQ(plant.exc_adjusted, 1.0f);
  EXPECT_TRUE(whole_screen() == screen_before);

  plant.generator_on = 1;
  plant.speed_setpoint = 20;
  less_power_slowly();
  EXPECT_NEAR(plant.exc_dial_angle, -0.0001f, 1e-9f);
  EXPECT_EQ(plant.exc_adjusted, 0.0f);
}

// On the grid each power key recomputes the operating point and all three
// lower meters; an excitation key leaves the wattmeter's readout alone.
TEST_F(Adjustment, OnTheGridPowerKeysMoveAllThreeMeters) {
  paralleled_at_50hz_400v();
  more_power_fast();
  EXPECT_NEAR(plant.active_power, 20.0f, 1e-3f);
  EXPECT_EQ(readout_text(28, 39, 5), " 20.0");
  EXPECT_EQ(readout_text(28, 20, 5), " 29.2");
  EXPECT_EQ(readout_text(28, 59, 5), "0.988");
  more_power_fast();
  EXPECT_NEAR(plant.active_power, 40.0f, 1e-3f);
  EXPECT_EQ(readout_text(28, 39, 5), " 40.0");
}

TEST_F(Adjustment, OnTheGridExcitationKeysSkipTheWattmeter) {
  paralleled_at_50hz_400v();
  plant.speed_setpoint = 51;
  more_excitation_fast();
  EXPECT_NEAR(plant.active_power, 20.0f, 1e-3f);
  EXPECT_EQ(readout_text(28, 39, 5), "     ");  // never printed
  EXPECT_NE(readout_text(28, 20, 5), "     ");
  EXPECT_NE(readout_text(28, 59, 5), "     ");
}

TEST_F(Adjustment, OnTheGridExcitationTripsTheModel) {
  paralleled_at_50hz_400v();
  plant.speed_setpoint = 52.5f;  // 50 kW: the load angle passes 80 degrees below 304.6 V
  plant.excitation = 0.0415f;    // 311 V, about 75 degrees
  EXPECT_FALSE(catch_restart([] { less_excitation_slowly(); }));
  EXPECT_EQ(plant.auto_grid_in, 0.0f);
  EXPECT_TRUE(catch_restart([] { less_excitation_fast(); }));  // 300 V
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
}

// In the vector diagram the power keys change the set-point and the model,
// and neither the panel nor the turbine pointer.
TEST_F(Adjustment, VectorScreenPowerKeyDrawsNothing) {
  paralleled_at_50hz_400v();
  plant.in_vector_screen = 1;
  plant.power_dial_angle = 0.2f;
  const std::vector<std::uint8_t> screen_before = whole_screen();
  more_power_slowly();
  EXPECT_NEAR(plant.speed_setpoint, 50.01f, 1e-5f);
  EXPECT_NEAR(plant.active_power, 0.2f, 1e-3f);
  EXPECT_EQ(plant.power_dial_angle, 0.2f);
  EXPECT_TRUE(whole_screen() == screen_before);
}

TEST_F(Adjustment, VectorScreenExcitationKeyRunsModelAndResponse) {
  paralleled_at_50hz_400v();
  plant.in_vector_screen = 1;
  plant.speed_setpoint = 51;
  more_excitation_fast();
  EXPECT_NEAR(plant.gen_emf, 50.0f * (400.0f / 7500.0f + 0.0015f) * 150.0f, 0.01f);
  EXPECT_NEAR(plant.active_power, 20.0f, 1e-3f);
  EXPECT_NEAR(plant.exc_dial_angle, 0.1f, 1e-6f);
  EXPECT_EQ(readout_text(28, 20, 5), "     ");  // no meter updated
}

}  // namespace
}  // namespace vonar::testing
