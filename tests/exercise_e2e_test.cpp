// The whole exercise through the headless program: switching in, bringing
// frequency and voltage to the grid's, closing the parallel switch at a dark
// moment of the lamps, loading the machine to 50 kW at a power factor of 1,
// and opening the switch again; and the two example scripts.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"
#include "screen_reader.h"

namespace vonar::testing {
namespace {

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each stage goes on from the one before.
const std::vector<std::string> kSwitchedIn = {"Space", "Space", "n", "g"};
const std::vector<std::string> kSynchronised =
    kSwitchedIn + std::vector<std::string>{"]*50", "t*36", "[", "[", "idle:1150"};
const std::vector<std::string> kParalleled = kSynchronised + std::vector<std::string>{"S", "idle:2"};
const std::vector<std::string> kLoaded =
    kParalleled + std::vector<std::string>{"]*2", "[*48", "t*8", "r*38", "idle:2"};
const std::vector<std::string> kOpened = kLoaded + std::vector<std::string>{"F10", "idle:2"};

std::string text(const HeadlessRun& run, int row, int column, int n) {
  return readout_text(run.screen, row, column, n);
}

TEST(Exercise, SwitchedIn) {
  const HeadlessRun run = run_headless(kSwitchedIn);
  EXPECT_EQ(run.plant.grid_on, 1.0f);
  EXPECT_EQ(run.plant.generator_on, 1.0f);
  EXPECT_EQ(run.plant.coupling_closed, 0.0f);
  EXPECT_EQ(text(run, 11, 17, 8), "     0.0");  // the generator's voltage
}

TEST(Exercise, SynchronisedAtADarkMoment) {
  const HeadlessRun run = run_headless(kSynchronised);
  const PlantState& p = run.plant;
  EXPECT_NEAR(p.speed_setpoint, 50.02f, 1e-4f);
  EXPECT_NEAR(p.gen_emf, 405.9f, 0.05f);
  EXPECT_LT(std::fabs(p.lamp_level), 1.0f);   // lamps out
  EXPECT_LT(p.synchroscope_angle, 0.01f);     // needle on zero
  EXPECT_LE(run.screen.palette[14].red, 13);  // lamp colour dark
  EXPECT_EQ(text(run, 11, 17, 8), "   405.9");
  EXPECT_EQ(text(run, 7, 30, 4), "50.0");
  EXPECT_EQ(run.restarts, 0u);
}

TEST(Exercise, ParalleledShowsTheGridAndTheOperatingPoint) {
  const HeadlessRun run = run_headless(kParalleled);
  const PlantState& p = run.plant;
  EXPECT_EQ(p.coupling_closed, 1.0f);
  EXPECT_EQ(run.restarts, 0u);
  EXPECT_EQ(run.beeps, 0);
  EXPECT_NEAR(p.active_power, 0.4f, 1e-3f);
  EXPECT_EQ(text(run, 11, 17, 8), "   400.0");
  EXPECT_EQ(text(run, 28, 39, 5), "  0.4");
  EXPECT_EQ(text(run, 28, 20, 5), "  1.5");
  // Lamps dark and held so while closed.
  EXPECT_EQ(run.screen.palette[14], (Rgb6{13, 13, 13}));
  EXPECT_EQ(run.screen.at(174, 67), 0);  // generator voltmeter's needle at 72 degrees
}

TEST(Exercise, LoadedToFiftyKilowattsAtUnityPowerFactor) {
  const HeadlessRun run = run_headless(kLoaded);
  const PlantState& p = run.plant;
  EXPECT_EQ(p.coupling_closed, 1.0f);
  EXPECT_EQ(run.restarts, 0u);
  EXPECT_NEAR(p.active_power, 50.0f, 0.01f);
  EXPECT_NEAR(p.power_factor, 1.0f, 1e-4f);
  EXPECT_NEAR(p.stator_current, 72.17f, 0.01f);
  EXPECT_NEAR(p.gen_emf, 500.0f, 0.05f);
  EXPECT_EQ(text(run, 28, 20, 5), " 72.2");
  EXPECT_EQ(text(run, 28, 39, 5), " 50.0");
  EXPECT_EQ(text(run, 28, 59, 5), "1.000");
  // Wattmeter at 45 degrees, the power-factor needle upright.
  EXPECT_NEAR(p.power_needle_angle, 0.7854f, 1e-3f);
  EXPECT_NEAR(p.pf_needle_angle, 0.0f, 1e-3f);
  EXPECT_EQ(run.screen.at(476, 360), 0);
  EXPECT_EQ(run.screen.at(470, 360), 15);
}

TEST(Exercise, OpenedRunsAloneAgain) {
  const HeadlessRun run = run_headless(kOpened);
  const PlantState& p = run.plant;
  EXPECT_EQ(p.coupling_closed, 0.0f);
  EXPECT_EQ(p.grid_on, 1.0f);
  EXPECT_EQ(p.generator_on, 1.0f);
  EXPECT_EQ(run.restarts, 0u);
  // 52.5 Hz on its own at the excitation of the grid's 500 V: 525 V, above
  // full scale but below the trip.
  EXPECT_NEAR(p.gen_emf, 525.0f, 0.05f);
  EXPECT_FLOAT_EQ(p.gen_voltmeter_angle, p.PI / 2.0f);
  EXPECT_EQ(text(run, 11, 17, 8), "   525.0");
  EXPECT_EQ(text(run, 7, 30, 4), "52.5");
  // The lower meters at rest with empty readouts; the model's last values kept.
  EXPECT_EQ(text(run, 28, 17, 9), "         ");
  EXPECT_EQ(text(run, 28, 36, 9), "         ");
  EXPECT_EQ(text(run, 28, 56, 9), "         ");
  EXPECT_NEAR(p.stator_current, 72.17f, 0.01f);
  EXPECT_NEAR(p.active_power, 50.0f, 0.01f);
}

std::vector<std::string> example(const std::string& name) {
  std::ifstream in(std::string(VONAR_SOURCE_DIR) + "/examples/" + name);
  std::stringstream script;
  script << in.rdbuf();
  return split_script(script.str());
}

TEST(ExampleScripts, SynchroniseEndsParalleledAndLoaded) {
  const HeadlessRun run = run_headless(example("synchronise.txt"));
  EXPECT_EQ(run.plant.coupling_closed, 1.0f);
  EXPECT_NEAR(run.plant.active_power, 50.0f, 0.5f);
  EXPECT_NEAR(run.plant.power_factor, 1.0f, 1e-3f);
  EXPECT_EQ(run.restarts, 0u);
  EXPECT_EQ(run.beeps, 0);
}

TEST(ExampleScripts, CloseTooEarlyTripsWithTheGridBackIn) {
  const HeadlessRun run = run_headless(example("close_too_early.txt"));
  EXPECT_EQ(run.restarts, 1u);
  EXPECT_EQ(run.beeps, 0);
  EXPECT_EQ(run.plant.auto_grid_in, 1.0f);
  EXPECT_EQ(run.plant.grid_on, 1.0f);
  EXPECT_EQ(run.plant.generator_on, 0.0f);
  EXPECT_EQ(run.plant.coupling_closed, 0.0f);
  EXPECT_EQ(text(run, 11, 56, 8), "   400.0");  // the grid voltmeter's readout
}

}  // namespace
}  // namespace vonar::testing
