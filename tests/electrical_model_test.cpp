// The paralleled machine's operating point for set-points and EMFs across
// the whole range, the clamps that keep the arithmetic defined, and the four
// on-grid trips.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "plant/electrical_model.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

enum class Outcome { normal, trip };

struct ModelCase {
  float setpoint, emf;
  float power, current, power_factor, sin_phi, load_angle_degrees;
  Outcome outcome;
  bool outputs_before_trip;  // whether current and angles were computed
};

void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << c.setpoint << " Hz, " << c.emf << " V";
}

class ElectricalModel : public HeadlessTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ElectricalModel, OperatingPointAndTrip) {
  const ModelCase& c = GetParam();
  start_plant();
  plant.coupling_closed = 1;
  plant.grid_on = 1;
  plant.generator_on = 1;
  plant.speed_setpoint = c.setpoint;
  plant.gen_emf = c.emf;

  const bool tripped = catch_restart([] { run_electrical_model(); });

  EXPECT_EQ(tripped, c.outcome == Outcome::trip);
  EXPECT_EQ(plant.auto_grid_in, c.outcome == Outcome::trip ? 1.0f : 0.0f);
  EXPECT_EQ(run_counters().restarts, c.outcome == Outcome::trip ? 1u : 0u);
  EXPECT_NEAR(plant.active_power, c.power, 1e-3f);
  if (!c.outputs_before_trip) return;
  EXPECT_NEAR(plant.stator_current, c.current, 0.01f);
  EXPECT_NEAR(plant.power_factor, c.power_factor, 1e-4f);
  EXPECT_NEAR(plant.sin_phi, c.sin_phi, 1e-4f);
  EXPECT_NEAR(plant.load_angle * 180.0f / plant.PI, c.load_angle_degrees, 0.01f);
}

// Values worked out from the machine's phasor diagram (Xd = 2.4 ohm, phase
// voltage 400 / sqrt(3)); the last three trip on loss of stability or
// reverse power, with the EMF too small to carry the load angle clamps to
// 90 degrees.
INSTANTIATE_TEST_SUITE_P(
    Table, ElectricalModel,
    ::testing::Values(
        ModelCase{50, 400, 0, 0.001f, 0, 0, 0, Outcome::normal, true},
        ModelCase{51, 400, 20, 29.21f, 0.9884f, -0.1518f, 17.46f, Outcome::normal, true},
        ModelCase{51, 700, 20, 75.42f, 0.3828f, 0.9238f, 9.87f, Outcome::normal, true},
        ModelCase{52.5f, 400, 50, 79.18f, 0.9114f, -0.4114f, 48.59f, Outcome::normal, true},
        ModelCase{52.5f, 500, 50, 72.17f, 1, 0, 36.87f, Outcome::normal, true},
        ModelCase{49.9f, 400, -2, 2.887f, -0.9999f, -0.0150f, -1.72f, Outcome::normal, true},
        ModelCase{49.7f, 400, -6, 0, 0, 0, 0, Outcome::trip, false},
        ModelCase{52.5f, 280, 50, 120.28f, 0.6f, -0.8f, 90, Outcome::trip, true},
        ModelCase{54.75f, 500, 95, 167.52f, 0.8186f, -0.5744f, 90, Outcome::trip, true},
        ModelCase{54.75f, 700, 95, 137.13f, 0.9999f, 0.0111f, 54.52f, Outcome::normal, true}),
    [](const auto& test) { return name_part(test.param.setpoint) + "Hz_" + name_part(test.param.emf) + "V"; });

// At 50 Hz and exactly 400 V no current flows: the stand-in 1 mA gives a
// power factor of 0, not 1, and the load angle is exactly 0.
TEST_F(ElectricalModel, NoLoadGivesTheStandInCurrentExactly) {
  start_plant();
  plant.speed_setpoint = 50;
  plant.gen_emf = 400;
  run_electrical_model();
  EXPECT_EQ(plant.stator_current, 0.001f);
  EXPECT_EQ(plant.power_factor, 0.0f);
  EXPECT_EQ(plant.sin_phi, 0.0f);
  EXPECT_EQ(plant.load_angle, 0.0f);
}

// The limits at their edges: -4 and 96 kW themselves are allowed; 145 A is
// allowed, anything above trips. Each trip happens before the later steps
// run, so the fields they would write keep what they had.
struct LimitCase {
  float setpoint, emf;
  bool trips;
  std::optional<float> untouched_current;  // stator_current left as it was
};

class ModelLimits : public HeadlessTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ModelLimits, TripsOnlyBeyondTheLimit) {
  const LimitCase& c = GetParam();
  start_plant();
  plant.speed_setpoint = c.setpoint;
  plant.gen_emf = c.emf;
  plant.stator_current = -1;  // a value the model never produces
  const bool tripped = catch_restart([] { run_electrical_model(); });
  EXPECT_EQ(tripped, c.trips);
  EXPECT_EQ(plant.auto_grid_in, c.trips ? 1.0f : 0.0f);
  if (c.untouched_current) {
    EXPECT_EQ(plant.stator_current, *c.untouched_current);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, ModelLimits,
    ::testing::Values(LimitCase{49.8f, 400, false, std::nullopt},  // exactly -4 kW in single precision
                      LimitCase{49.79f, 400, true, -1.0f},          // below -4 kW: step 2
                      LimitCase{54.8f, 700, false, std::nullopt},   // 96 kW at a strong EMF
                      LimitCase{54.81f, 700, true, -1.0f},          // above 96 kW: step 3
                      LimitCase{50, 1000, false, std::nullopt},     // about 144.3 A, reactive only
                      LimitCase{50, 1005, true, std::nullopt}),
    [](const auto& test) { return name_part(test.param.setpoint) + "Hz_" + name_part(test.param.emf) + "V"; });    // about 145.5 A: step 16

// A trip sets auto_grid_in even after a run of the model that did not trip,
// and the flag stays set for later runs.
TEST_F(ElectricalModel, TripFlagSurvivesLaterNormalRuns) {
  start_plant();
  plant.speed_setpoint = 60;
  plant.gen_emf = 400;
  EXPECT_TRUE(catch_restart([] { run_electrical_model(); }));
  start_plant();
  plant.speed_setpoint = 51;
  plant.gen_emf = 400;
  EXPECT_FALSE(catch_restart([] { run_electrical_model(); }));
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
}

}  // namespace
}  // namespace vonar::testing
