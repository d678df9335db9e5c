// Switching the grid (N, F9) and the generator (G, F8) in and out.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "commands/commands.h"
#include "panel/panel.h"
#include "panel_places.h"
#include "app/headless_run.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class Switching : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
  }

  // The state of a row of the switching table, reached the way the
  // operator would (the coupling switch closed directly: its own handler
  // wants a running, synchronised generator).
  static void bring_to(bool generator, bool grid, bool coupled) {
    if (grid) grid_in();
    if (generator) generator_in();
    if (coupled) plant.coupling_closed = 1;
  }

  static bool grid_voltmeter_in() { return px(486, 67) == 0 && px(470, 130) == 15; }
  static bool grid_voltmeter_at_rest() { return px(486, 67) == 15 && px(470, 130) == 0; }
};

// ---- The switching table ----------------------------------------------------

enum class Key { N, F9, G, F8 };

struct TableRow {
  bool generator, grid, coupled;
};

void PrintTo(const TableRow& r, std::ostream* os) {
  *os << "generator " << (r.generator ? "in" : "out") << ", grid " << (r.grid ? "in" : "out")
      << (r.coupled ? ", coupled" : "");
}

class SwitchingTable : public Switching,
                       public ::testing::WithParamInterface<std::tuple<TableRow, Key>> {};

TEST_P(SwitchingTable, SwitchStatesAfterTheKey) {
  const auto [row, key] = GetParam();
  bring_to(row.generator, row.grid, row.coupled);
  bool generator = row.generator, grid = row.grid;
  const bool refused = row.coupled && (key == Key::F8 || key == Key::F9);
  const PlantState before = plant;
  const std::vector<std::uint8_t> picture = whole_screen();
  switch (key) {
    case Key::N:
      grid_in();
      grid = true;
      break;
    case Key::F9:
      grid_out();
      if (!refused) grid = false;
      break;
    case Key::G:
      generator_in();
      generator = true;
      break;
    case Key::F8:
      generator_out();
      if (!refused) generator = false;
      break;
  }
  EXPECT_EQ(plant.generator_on, generator ? 1.0f : 0.0f);
  EXPECT_EQ(plant.grid_on, grid ? 1.0f : 0.0f);
  EXPECT_EQ(plant.coupling_closed, row.coupled ? 1.0f : 0.0f);
  EXPECT_EQ(plant.grid_frequency, grid ? 50.0f : 0.0f);
  EXPECT_EQ(headless().beeps(), 0);
  if (refused) {
    // Nothing changed, nothing drawn.
    for (const PlantField& f : kPlantFields)
      EXPECT_EQ(plant.*f.member, before.*f.member) << f.name;
    EXPECT_EQ(whole_screen(), picture);
    return;
  }
  // The panel shows the switch states.
  EXPECT_EQ(px(80, 120), generator ? 10 : 8);
  EXPECT_EQ(px(40, 160), generator ? 8 : 12);
  EXPECT_EQ(px(600, 120), grid ? 10 : 8);
  EXPECT_EQ(px(560, 160), grid ? 8 : 12);
  EXPECT_TRUE(grid ? grid_voltmeter_in() : grid_voltmeter_at_rest());
  if (key == Key::F8 || key == Key::F9) {
    EXPECT_EQ(palette(14), (Rgb6{13, 13, 13})) << "the lamps go dark";
  }
}

// "grid_in_F9": the row's switch states, then the key.
std::string table_case_name(const ::testing::TestParamInfo<std::tuple<TableRow, Key>>& test) {
  const TableRow& row = std::get<0>(test.param);
  const char* const keys[] = {"N", "F9", "G", "F8"};
  const std::string state = row.coupled                ? "paralleled"
                            : row.generator && row.grid ? "both_in"
                            : row.generator             ? "generator_in"
                            : row.grid                  ? "grid_in"
                                                        : "both_out";
  return state + "_" + keys[static_cast<int>(std::get<1>(test.param))];
}

INSTANTIATE_TEST_SUITE_P(
    AllRowsAllKeys, SwitchingTable,
    ::testing::Combine(::testing::Values(TableRow{false, false, false}, TableRow{true, false, false},
                                         TableRow{false, true, false}, TableRow{true, true, false},
                                         TableRow{true, true, true}),
                       ::testing::Values(Key::N, Key::F9, Key::G, Key::F8)),
    table_case_name);

// ---- grid_in ------------------------------------------------------------------

TEST_F(Switching, GridInShows400VoltsAnd50Hertz) {
  grid_in();
  EXPECT_EQ(plant.grid_voltage, 400.0f);
  EXPECT_EQ(plant.grid_frequency, 50.0f);
  EXPECT_FLOAT_EQ(plant.grid_voltmeter_angle, 1.2566372f);
  EXPECT_TRUE(grid_voltmeter_in());
  EXPECT_EQ(px(438, 130), 0);  // zero mark drawn again over the erased rest needle
  EXPECT_EQ(px(508, 132), 8);  // hub
  EXPECT_EQ(text_in(11, 56, 8, 12, {places::grid_voltmeter.readout_frame}), "   400.0");
  EXPECT_TRUE(outline_is(places::grid_voltmeter.readout_frame, 15));
  EXPECT_EQ(text_in(7, 48, 4, 12, {places::grid_frequency_frame}), "50.0");
  EXPECT_TRUE(outline_is(places::grid_frequency_frame, 15));
  for (int y = 96; y <= 101; ++y)
    for (int x : {321, 327}) EXPECT_EQ(px(x, y), y >= 97 && y <= 100 ? 8 : 15) << x << "," << y;
}

TEST_F(Switching, GridInTwiceLeavesThePictureAsItWas) {
  grid_in();
  const std::vector<std::uint8_t> once = whole_screen();
  grid_in();
  EXPECT_EQ(whole_screen(), once);
}

// Switching in the second of the two wipes the synchroscope's rest needle
// (the next lamp update draws the live one); the first leaves it.
struct SecondSwitchCase {
  const char* name;
  void (*first)();
  void (*second)();
};

void PrintTo(const SecondSwitchCase& c, std::ostream* os) { *os << c.name; }

class SecondSwitchIn : public Switching, public ::testing::WithParamInterface<SecondSwitchCase> {};

TEST_P(SecondSwitchIn, WipesTheSynchroscopesRestNeedle) {
  GetParam().first();
  EXPECT_EQ(px(470, 267), 0);
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
  GetParam().second();
  for (int x = 440; x <= 500; ++x) ASSERT_EQ(px(x, 267), 15) << "x = " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, SecondSwitchIn,
    ::testing::Values(SecondSwitchCase{"grid_then_generator", grid_in, generator_in},
                      SecondSwitchCase{"generator_then_grid", generator_in, grid_in}),
    [](const ::testing::TestParamInfo<SecondSwitchCase>& p) { return std::string(p.param.name); });

// ---- grid_out -----------------------------------------------------------------

TEST_F(Switching, GridOutBlanksTheGridSide) {
  bring_to(true, true, false);
  update_sync_lamps();
  grid_out();
  EXPECT_EQ(text_in(7, 48, 4, 12, {places::grid_frequency_frame}), "    ");
  EXPECT_EQ(text_in(11, 56, 9, 12, {places::grid_voltmeter.readout_frame}), "         ");
  EXPECT_TRUE(grid_voltmeter_at_rest());
  EXPECT_EQ(px(560, 160), 12);
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x;
  // The grid's reed column is back at rest: the lit reed gone, its outline
  // there.
  EXPECT_EQ(px(321, 98), 15);
  EXPECT_EQ(px(322, 98), 8);
}

// ---- generator_out ------------------------------------------------------------

TEST_F(Switching, GeneratorOutResetsTheSetPointsButKeepsTheExcitation) {
  bring_to(true, true, false);
  plant.excitation = 0.05f;
  plant.speed_setpoint = 50;
  plant.gen_emf = 375;
  plant.exc_dial_angle = 1.0f;
  plant.power_dial_angle = 0.5f;
  // The pointers where the adjustment keys left them.
  for (const auto& [centre, angle] : {std::pair{places::excitation_knob, 1.0f}, {places::turbine_knob, 0.5f}}) {
    const Spot tip = pointer_end(centre, angle);
    draw_line(centre.x, centre.y, tip.x, tip.y, 7);
  }
  show_generator_indicators();
  EXPECT_EQ(px(310, 98), 8);
  generator_out();
  EXPECT_EQ(plant.excitation, 0.05f);
  EXPECT_EQ(plant.speed_setpoint, 0.0f);
  EXPECT_EQ(plant.gen_emf, 0.0f);
  EXPECT_EQ(plant.exc_dial_angle, 0.0f);
  EXPECT_EQ(plant.power_dial_angle, 0.0f);
  for (const auto& [centre, angle] : {std::pair{places::excitation_knob, 1.0f}, {places::turbine_knob, 0.5f}}) {
    EXPECT_EQ(px_at(pointer_end(centre, angle)), 8);
    EXPECT_EQ(px(round_px(centre.x) - 12, round_px(centre.y)), 7);
  }
  // The generator's reed goes with the redrawn face; the grid, still in,
  // keeps its readout and its lit reed.
  EXPECT_EQ(px(310, 98), 15);
  EXPECT_EQ(px(321, 98), 8);
  EXPECT_EQ(text_in(7, 48, 4, 12, {places::grid_frequency_frame}), "50.0");
  EXPECT_EQ(text_in(7, 30, 4, 12, {places::generator_frequency_frame}), "    ");
  EXPECT_EQ(text_in(11, 17, 9, 12, {places::generator_voltmeter.readout_frame}), "         ");
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x;
}

// ---- Dispatch points ------------------------------------------------------------

// Every assignment is a step of its own: watching every dispatch point, each
// intermediate state of the plant is seen once.
TEST_F(Switching, GeneratorOutAssignsFieldByFieldBetweenDispatchPoints) {
  bring_to(true, false, false);
  plant.speed_setpoint = 50;
  plant.gen_emf = 375;
  plant.exc_dial_angle = 1.0f;
  plant.power_dial_angle = 0.5f;
  using Snapshot = std::vector<float>;
  auto snapshot = [] {
    return Snapshot{plant.generator_on, plant.power_dial_angle, plant.exc_dial_angle,
                    plant.gen_emf, plant.speed_setpoint};
  };
  std::vector<Snapshot> seen{snapshot()};
  watch_dispatch_points(
      headless(),
      [&] {
        if (snapshot() != seen.back()) seen.push_back(snapshot());
      },
      [] { generator_out(); });
  const std::vector<Snapshot> expected{
      {1, 0.5f, 1, 375, 50}, {0, 0.5f, 1, 375, 50}, {0, 0, 1, 375, 50},
      {0, 0, 0, 375, 50},    {0, 0, 0, 0, 50},      {0, 0, 0, 0, 0}};
  EXPECT_EQ(seen, expected);
}

// A key pressed while grid_in draws runs its handler in the middle of it:
// here F8 is pressed once grid_in has switched the grid in, and its
// handler finds the grid voltage not yet set.
TEST_F(Switching, AKeyPressedDuringGridInRunsBetweenItsSteps) {
  bring_to(true, false, false);
  static float voltage_seen_by_f8 = -1;
  voltage_seen_by_f8 = -1;
  set_key_handler(8, [] {
    voltage_seen_by_f8 = plant.grid_voltage;
    generator_out();
  });
  key_events_on(8);
  bool pressed = false;
  watch_dispatch_points(
      headless(),
      [&] {
        if (!pressed && plant.grid_on == 1) {
          pressed = true;
          headless().press("F8");
        }
      },
      [] { grid_in(); });
  EXPECT_TRUE(pressed);
  EXPECT_EQ(voltage_seen_by_f8, 0.0f);
  EXPECT_EQ(plant.generator_on, 0.0f);
  EXPECT_EQ(plant.grid_voltage, 400.0f);
  EXPECT_TRUE(grid_voltmeter_in());
}

// ---- Whole runs ---------------------------------------------------------------

TEST(SwitchingRun, GeneratorOutByF8LeavesTheLampsDark) {
  const HeadlessRun run = run_headless({"Space", "Space", "n", "g", "F8"});
  EXPECT_EQ(run.plant.grid_on, 1.0f);
  EXPECT_EQ(run.plant.generator_on, 0.0f);
  EXPECT_EQ(run.screen.palette[14], (Rgb6{13, 13, 13}));
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(run.screen.at(x, 267), 0) << "x = " << x;
  EXPECT_EQ(run.screen.at(80, 120), 8);
}

TEST(SwitchingRun, GridOutByF9LeavesTheLampsDark) {
  const HeadlessRun run = run_headless({"Space", "Space", "n", "g", "idle:20", "F9"});
  EXPECT_EQ(run.plant.grid_on, 0.0f);
  EXPECT_EQ(run.plant.generator_on, 1.0f);
  EXPECT_EQ(run.screen.palette[14], (Rgb6{13, 13, 13}));
  for (int x = 439; x <= 500; ++x) ASSERT_EQ(run.screen.at(x, 267), 0) << "x = " << x;
  EXPECT_EQ(run.screen.at(600, 120), 8);
}

}  // namespace
}  // namespace vonar::testing
