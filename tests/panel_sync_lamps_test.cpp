// The synchronising lamps (palette entry 14) and the synchroscope's needle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "app/headless_run.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

constexpr float kPi = 3.1415927f;

class SyncLamps : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
  }

  // How many pixels of the 3 x 3 square around the point of a needle at
  // this angle and distance from the pivot are black.
  static int black_near_needle(float angle, float length) {
    const Spot& p = places::synchroscope.pivot;
    const int x = round_px(p.x - length * std::cos(angle));
    const int y = round_px(p.y - length * std::sin(angle));
    int black = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) black += px(x + dx, y + dy) == 0;
    return black;
  }
};

// The level from the beat formula, the whole-numbered brightness and the
// lamp colour. The cases put the sine at 0, +1 or -1: with d = 0.5 Hz the
// argument 4 pi d t is pi/2 at t = 0.25 and 3 pi/2 at t = 0.75; with
// d = 0.1 Hz it is pi/2 at t = 1.25. The time base is set 0.01 short, since
// the update advances it first.
struct LampCase {
  const char* name;
  float grid_on, generator_on, coupling_closed;
  float gen_emf, speed_setpoint, time_before, level_before;
  double level;  // expected lamp_level (within 1e-3)
  int brightness;
};

void PrintTo(const LampCase& c, std::ostream* os) { *os << c.name; }

class LampFormula : public SyncLamps, public ::testing::WithParamInterface<LampCase> {};

TEST_P(LampFormula, LevelBrightnessAndPalette) {
  const LampCase& c = GetParam();
  plant.grid_on = c.grid_on;
  plant.grid_frequency = c.grid_on == 1 ? 50.0f : 0.0f;
  plant.generator_on = c.generator_on;
  plant.coupling_closed = c.coupling_closed;
  plant.gen_emf = c.gen_emf;
  plant.speed_setpoint = c.speed_setpoint;
  plant.lamp_time = c.time_before;
  plant.lamp_level = c.level_before;
  update_sync_lamps();
  EXPECT_NEAR(plant.lamp_level, c.level, 1e-3);
  EXPECT_EQ(plant.lamp_brightness, static_cast<float>(c.brightness));
  const auto component = static_cast<std::uint8_t>(13 + c.brightness);
  EXPECT_EQ(palette(14), (Rgb6{component, component, 13}));
  // The lamps themselves are never drawn again: they keep index 14.
  for (const Spot& lamp : places::sync_lamps) EXPECT_EQ(px_at(lamp), 14);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LampFormula,
    ::testing::Values(
        // Generator voltage 0: 400 / 18 = 22.2, the lamps at (35, 35, 13).
        LampCase{"no_generator_voltage", 1, 1, 0, 0, 0, 0, 0, 400.0 / 18, 22},
        // In step: the sine is 0 whatever the voltage.
        LampCase{"in_step", 1, 1, 0, 400, 50, 0.24f, 0, 400.0 / 18, 22},
        LampCase{"sine_plus_one", 1, 1, 0, 400, 50.5f, 0.24f, 0, (400 - 1600 / 4.5) / 18, 2},
        LampCase{"sine_minus_one", 1, 1, 0, 400, 50.5f, 0.74f, 0, (400 + 1600 / 4.5) / 18, 41},
        // Just above 50 and well above: held at 50, red and green 63.
        LampCase{"level_50_point_5", 1, 1, 0, 572.6f, 50.5f, 0.74f, 0, (400 + 2290.4 / 4.5) / 18, 50},
        LampCase{"level_51_8", 1, 1, 0, 600, 50.5f, 0.74f, 0, (400 + 2400 / 4.5) / 18, 50},
        // Negative levels round down: -0.49 gives -1, -7.4 gives -8.
        LampCase{"level_minus_0_49", 1, 1, 0, 460, 50.5f, 0.24f, 0, (400 - 1840 / 4.5) / 18, -1},
        LampCase{"level_minus_7_4", 1, 1, 0, 600, 50.5f, 0.24f, 0, (400 - 2400 / 4.5) / 18, -8},
        // Below -13 (an over-excited generator near the trip): held at -13,
        // red and green 0.
        LampCase{"level_minus_15", 1, 1, 0, 690, 50.1f, 1.24f, 0, (400 - 2760 / 4.1) / 18, -13},
        // Paralleled: the level is still computed, the lamps are dark.
        LampCase{"coupling_closed", 1, 1, 1, 0, 50, 0, 0, 400.0 / 18, 0},
        // Either switch out: the level keeps its value, the lamps are dark.
        LampCase{"grid_out", 0, 1, 0, 400, 50.5f, 0.24f, 30, 30, 0},
        LampCase{"generator_out", 1, 0, 0, 400, 50.5f, 0.24f, -30, -30, 0},
        LampCase{"both_out", 0, 0, 0, 400, 50.5f, 0.24f, 12.5f, 12.5f, 0}),
    [](const ::testing::TestParamInfo<LampCase>& p) { return std::string(p.param.name); });

TEST_F(SyncLamps, TimeBaseWrapsOnThe5001stUpdate) {
  plant.lamp_time = 0;
  for (int i = 0; i < 5000; ++i) update_sync_lamps();
  EXPECT_LT(plant.lamp_time, 50.0f);
  EXPECT_GT(plant.lamp_time, 49.9f);
  update_sync_lamps();
  EXPECT_EQ(plant.lamp_time, 0.0f);
  update_sync_lamps();
  EXPECT_EQ(plant.lamp_time, 0.01f);
}

// The needle deflects by the level's magnitude: levels of opposite sign
// give the same angle and the same picture.
TEST_F(SyncLamps, NegativeLevelDeflectsByItsMagnitude) {
  plant.grid_on = 1;
  plant.generator_on = 1;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (float level : {7.5f, -7.5f}) {
    draw_synchroscope_face();
    plant.synchroscope_angle = 0;
    plant.lamp_level = level;
    draw_synchroscope_needle();
    EXPECT_FLOAT_EQ(plant.synchroscope_angle, 7.5f * kPi / 100.0f) << "level " << level;
    EXPECT_GT(black_near_needle(plant.synchroscope_angle, 50), 0);
    EXPECT_EQ(px(470, 267), 15);  // the rest needle erased
    pictures.push_back(region(425, 187, 525, 287));
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

struct AngleCase {
  float level;
  float angle;
};

class NeedleAngle : public SyncLamps, public ::testing::WithParamInterface<AngleCase> {};

TEST_P(NeedleAngle, FullScaleAtLevel50) {
  plant.grid_on = 1;
  plant.generator_on = 1;
  plant.lamp_level = GetParam().level;
  draw_synchroscope_needle();
  EXPECT_FLOAT_EQ(plant.synchroscope_angle, GetParam().angle);
  EXPECT_GT(black_near_needle(plant.synchroscope_angle, 40), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, NeedleAngle,
                         ::testing::Values(AngleCase{0, 0}, AngleCase{400.0f / 18.0f, 0.69813174f},
                                           AngleCase{50, kPi / 2}, AngleCase{80, kPi / 2},
                                           AngleCase{-80, kPi / 2}),
    [](const auto& test) { return "level_" + name_part(test.param.level); });

// With a switch out the needle lies on zero, whatever the level, and the
// needle drawn before is wiped.
TEST_F(SyncLamps, NeedleAtRestWithASwitchOut) {
  plant.grid_on = 1;
  plant.generator_on = 1;
  plant.lamp_level = 30;
  draw_synchroscope_needle();
  const float shown = plant.synchroscope_angle;
  EXPECT_GT(black_near_needle(shown, 40), 0);
  plant.generator_on = 0;
  update_sync_lamps();
  EXPECT_EQ(black_near_needle(shown, 40), 0);
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x;
  // The angle still follows the level, though nothing is drawn there.
  EXPECT_FLOAT_EQ(plant.synchroscope_angle, 30.0f * kPi / 100.0f);
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
}

// Paralleled: the needle rests on zero, only the pivot disc is restored and
// the angle the switch-current test reads stays as it was.
TEST_F(SyncLamps, CoupledNeedleRestsAndKeepsItsAngle) {
  plant.grid_on = 1;
  plant.generator_on = 1;
  plant.lamp_level = 30;
  draw_synchroscope_needle();
  const float shown = plant.synchroscope_angle;
  plant.coupling_closed = 1;
  plant.lamp_level = 10;
  draw_synchroscope_needle();
  EXPECT_EQ(plant.synchroscope_angle, shown);
  EXPECT_EQ(black_near_needle(shown, 40), 0);
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x;
  EXPECT_EQ(px(507, 269), 8);
}

// The whole run: grid and generator switched in from the keyboard, 100
// main-loop passes of lamp updates with the generator voltage still 0.
TEST(SyncLampsRun, GridAndGeneratorInWithoutVoltage) {
  const HeadlessRun run = run_headless({"Space", "Space", "n", "g", "idle:200"});
  EXPECT_EQ(run.plant.grid_on, 1.0f);
  EXPECT_EQ(run.plant.generator_on, 1.0f);
  EXPECT_NEAR(run.plant.lamp_level, 400.0f / 18.0f, 1e-5);
  EXPECT_EQ(run.screen.palette[14], (Rgb6{35, 35, 13}));
  EXPECT_NEAR(run.plant.synchroscope_angle, 0.698f, 1e-3);
}

}  // namespace
}  // namespace vonar::testing
