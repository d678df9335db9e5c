// Start-up values, the main loop's two reads of the character queue, and
// the headless run's reports.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "platform/headless/key_script.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

// Runs scripted key sequences through the headless program and checks the plant state, counters,
// palette and stack depth it reports. Most tests hand a token list to run_headless and inspect the
// returned HeadlessRun; the restart-fields test instead calls initialise_plant_state directly on
// the global plant. Scripts for whole runs open with two Space tokens to get through start-up, so
// main-loop tokens count from the third. The last tests cover the state report's JSON text and the
// script parser, which the runs depend on for their tokens.
TEST(StartUp, FieldsAfterTheFirstStart) {
  const HeadlessRun run = run_headless({"Space", "Space"});
  EXPECT_FALSE(run.ended);
  EXPECT_EQ(run.passes, 1u);
  EXPECT_EQ(run.restarts, 0u);
  const PlantState& p = run.plant;
  EXPECT_EQ(p.excitation, 0.0001f);
  EXPECT_EQ(p.power_factor, 1.0f);
  EXPECT_EQ(p.emf_constant, 150.0f);
  EXPECT_EQ(p.PI, 3.1415927f);
  EXPECT_EQ(p.volt_scale, 0.0032f);
  EXPECT_EQ(p.sync_reactance, 2.4f);
  EXPECT_EQ(p.step_factor, 1.0f);
  for (float PlantState::*flag : {&PlantState::generator_on, &PlantState::grid_on,
                                  &PlantState::coupling_closed, &PlantState::auto_grid_in,
                                  &PlantState::in_vector_screen, &PlantState::exc_adjusted})
    EXPECT_EQ(p.*flag, 0.0f);
}

class StartSimulationFields : public HeadlessTest {};

TEST_F(StartSimulationFields, RestartKeepsTheFieldsItDoesNotName) {
  // Each field gets a value different from its start-up one, so a reset and a kept value can't be
  // confused. The first eight must survive the call; the last four must go back, power_factor to 1
  // and the others to 0.
  plant.auto_grid_in = 1;
  plant.grid_frequency = 50;
  plant.grid_voltage = 400;
  plant.stator_current = 12.5f;
  plant.sin_phi = -0.25f;
  plant.load_angle = 0.5f;
  plant.lamp_time = 3.21f;
  plant.lamp_level = 7.5f;
  plant.active_power = 40;
  plant.power_factor = 0.8f;
  plant.coupling_closed = 1;
  plant.speed_setpoint = 52;
  initialise_plant_state();
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
  EXPECT_EQ(plant.grid_frequency, 50.0f);
  EXPECT_EQ(plant.grid_voltage, 400.0f);
  EXPECT_EQ(plant.stator_current, 12.5f);
  EXPECT_EQ(plant.sin_phi, -0.25f);
  EXPECT_EQ(plant.load_angle, 0.5f);
  EXPECT_EQ(plant.lamp_time, 3.21f);
  EXPECT_EQ(plant.lamp_level, 7.5f);
  EXPECT_EQ(plant.active_power, 0.0f);
  EXPECT_EQ(plant.power_factor, 1.0f);
  EXPECT_EQ(plant.coupling_closed, 0.0f);
  EXPECT_EQ(plant.speed_setpoint, 0.0f);
}

// Two tokens make one main-loop pass: the first arrives at the pause before
// the read of "!", the second at the pause before the read of "K".
struct HiddenKeyCase {
  std::vector<std::string> tokens;
  bool ended;
  // With n single-step tokens after start-up this is n / 2 + 1, rounded down: the run also reaches
  // the pause after its last token. So idle:7 gives 3 + 1 = 4, and one token still gives 1.
  std::uint64_t passes;
};

class HiddenKeys : public ::testing::TestWithParam<HiddenKeyCase> {};

TEST_P(HiddenKeys, MainLoopReadsKAndBangAtTheirOwnSteps) {
  // These two are used up before the main loop, so the case's first token lands on the pause
  // before the "!" read.
  std::vector<std::string> tokens = {"Space", "Space"};
  tokens.insert(tokens.end(), GetParam().tokens.begin(), GetParam().tokens.end());
  const HeadlessRun run = run_headless(tokens);
  EXPECT_EQ(run.ended, GetParam().ended);
  EXPECT_EQ(run.passes, GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, HiddenKeys,
    ::testing::Values(
        HiddenKeyCase{{"K"}, false, 1},              // read by the "!" step: dropped
        HiddenKeyCase{{"idle:1", "K"}, true, 2},     // read by the "K" step: ends
        HiddenKeyCase{{"K", "K"}, true, 2},          // either way one of them ends it
        HiddenKeyCase{{"k", "k"}, false, 2},         // lower case is dropped
        HiddenKeyCase{{"Caps", "k"}, true, 2},       // Caps Lock turns k into K
        HiddenKeyCase{{"idle:1", "!"}, false, 2},    // "!" at the "K" read is dropped
        HiddenKeyCase{{"idle:7"}, false, 4}),
    [](const auto& test) {
      // googletest accepts only letters, digits and underscores in these names and needs them
      // unique, hence token_name for keys such as "!".
      std::string name;
      for (const std::string& token : test.param.tokens) name += (name.empty() ? "" : "_") + token_name(token);
      return name;
    });

TEST(HiddenKeys, BangAtTheFirstHalfPauseStartsTheClosingAnimation) {
  const HeadlessRun bang = run_headless({"Space", "Space", "!", "idle:20"});
  EXPECT_EQ(bang.screen.palette[4], (Rgb6{55, 40, 2}));
  // The idle step shifts "!" to the "K" read, which drops it, so palette entry 4 keeps its other
  // colour. After start-up there are 1 + 1 + 20 = 22 tokens, giving 22 / 2 + 1 = 12 passes.
  const HeadlessRun dropped = run_headless({"Space", "Space", "idle:1", "!", "idle:20"});
  EXPECT_EQ(dropped.screen.palette[4], (Rgb6{42, 0, 0}));
  EXPECT_EQ(dropped.passes, 12u);
}

// The over-frequency trip: ] sixty times from 0 Hz with the generator in.
std::vector<std::string> over_frequency_trips(int trips) {
  std::vector<std::string> tokens = {"Space", "Space"};
  for (int i = 0; i < trips; ++i) {
    // A trip restarts the plant with the generator out and the set point at 0, so every round has
    // to switch it in again.
    tokens.push_back("g");
    tokens.push_back("]*60");
  }
  tokens.push_back("idle:2");
  return tokens;
}

TEST(Restart, AnyNumberOfTripsLeavesTheStackWhereOneTripDoes) {
  const HeadlessRun one = run_headless(over_frequency_trips(1));
  const HeadlessRun many = run_headless(over_frequency_trips(300));
  EXPECT_EQ(one.restarts, 1u);
  EXPECT_EQ(many.restarts, 300u);
  EXPECT_EQ(many.plant.generator_on, 0.0f);
  EXPECT_EQ(many.plant.speed_setpoint, 0.0f);
  // Without this, two depths of 0 would satisfy the comparison below.
  EXPECT_GT(one.stack_depth, 0u);
  EXPECT_EQ(many.stack_depth, one.stack_depth);
}

TEST(HeadlessRun, StateReportHasEveryFieldAndTheCounters) {
  const HeadlessRun run = run_headless({"Space", "Space", "idle:3"});
  const std::string json = state_json(run);
  // Walking kPlantFields means a field added to that table is checked here too. The quotes and
  // colon in the search text stop one name matching inside a longer one.
  for (const PlantField& field : kPlantFields)
    EXPECT_NE(json.find("\"" + std::string(field.name) + "\": "), std::string::npos) << field.name;
  // 0.0001f has no exact binary form; nine significant digits show the stored value and are enough
  // to read the same float back.
  EXPECT_NE(json.find("\"excitation\": 9.99999975e-05"), std::string::npos) << json;
  EXPECT_NE(json.find("\"PI\": 3.14159274"), std::string::npos);
  EXPECT_NE(json.find("\"passes\": 2"), std::string::npos);  // idle points 1..4
  EXPECT_NE(json.find("\"ended\": false"), std::string::npos);
  EXPECT_NE(json.find("\"palette\": [[0, 0, 0], [0, 0, 42]"), std::string::npos);
}

TEST(KeyScript, MalformedTokensAreRejected) {
  // A repeat or hold count of zero is an error, although idle:0 is accepted below.
  for (const char* token : {"F11x", "held:n", "held:n:0", "n*0", "idle:x", "shot:", "Ctrl", "\xe9"})
    EXPECT_THROW(parse_token(token), ScriptError) << token;
  // The star is a key as well as the repeat mark, so both "*" and "**2" must parse.
  for (const char* token : {"n", "N", "!", "[", "F10", "Space", "n*3", "held:]:5", "idle:0",
                            "shot:x.png", "Caps", "Num", "Up", "*", "**2"})
    EXPECT_NO_THROW(parse_token(token)) << token;
  // Splitting leaves "]*3" as one token; repeats are not expanded at this stage.
  EXPECT_EQ(split_script("n g # a comment\n  ]*3\n#\nS"),
            (std::vector<std::string>{"n", "g", "]*3", "S"}));
}

}  // namespace
}  // namespace vonar::testing
