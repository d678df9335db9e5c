// The vector diagram screen: opening only while paralleled, the keys read
// as characters (exact comparison), the phasors to scale for one operating
// point, F5 still live, and the panel rebuilt on "c" with its
// switching-current test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "platform/headless/key_script.h"
#include "screens/screens.h"
#include "sim/key_table.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

// The machine on the grid at 52.5 Hz set-point (50 kW) with a line EMF of
// 550 V: slightly over-excited.
constexpr float kSetpoint = 52.5f;
constexpr float kEmf = 550.0f;

class VectorScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    paralleled_at_50hz_400v();
    plant.speed_setpoint = kSetpoint;
    plant.excitation = kEmf / 7500.0f;
    plant.gen_emf = kEmf;
  }

  // All keys of the key table on with their handlers, as the main loop
  // leaves them.
  static void keys_as_on_the_panel() {
    for (const KeyEvent& key : kKeyEventTable) {
      if (key.key_number >= kFirstUserKey) define_key(key.key_number, key.shift_byte, key.scan_code);
      key_events_on(key.key_number);
      set_key_handler(key.key_number, key.handler);
    }
  }

  // Runs the screen with a script of keys typed while it waits. Returns
  // true if it returned (left with "c"), false if the script ran out while
  // it was waiting for a key.
  static bool run_screen(HeadlessBackend& scripted) {
    install_backend(&scripted);
    try {
      show_vector_screen();
    } catch (const ScriptFinished&) {
      return false;
    }
    return true;
  }

};

TEST_F(VectorScreen, F4WithTheCouplingSwitchOpenDoesNothing) {
  draw_panel();  // opens the coupling switch
  keys_as_on_the_panel();
  plant.auto_grid_in = 1;
  const auto before = whole_screen();
  HeadlessBackend scripted(parse_tokens({"x"}));
  EXPECT_TRUE(run_screen(scripted));
  EXPECT_EQ(whole_screen(), before);
  EXPECT_EQ(plant.auto_grid_in, 1.0f);
  EXPECT_EQ(scripted.idle_points(), 0u);
  // The panel's keys are still trapped.
  scripted.press("F8");
  EXPECT_EQ(queued_characters(), 0);
}

TEST_F(VectorScreen, OpeningSwitchesEveryKeyButF5OffAndClearsAutoGridIn) {
  keys_as_on_the_panel();
  plant.auto_grid_in = 1;
  HeadlessBackend scripted;  // no keys: the screen stops waiting at once
  EXPECT_FALSE(run_screen(scripted));
  EXPECT_EQ(plant.auto_grid_in, 0.0f);
  EXPECT_EQ(plant.in_vector_screen, 1.0f);
  for (const char* token : {"F1", "F4", "F6", "F8", "F9", "F10"}) {
    scripted.press(token);
    EXPECT_EQ(queued_characters(), 2) << token;  // code 0 and the scan code
    read_key();
  }
  for (const char* token : {"r", "w", "]", "n", "g", "[", "o", "S", "t", "q", "i"}) {
    scripted.press(token);
    EXPECT_EQ(queued_characters(), 1) << token;
    read_key();
  }
  scripted.press("F5");
  EXPECT_EQ(queued_characters(), 0);
}

TEST_F(VectorScreen, F5PaintsItsBoxesOverTheDiagram) {
  keys_as_on_the_panel();
  HeadlessBackend scripted;
  EXPECT_FALSE(run_screen(scripted));
  ASSERT_EQ(text_at(1, 16, 11), "Vectorbeeld");
  scripted.press("F5");
  dispatch_key_events();
  // The box over "F1 = einde" and the one over the Shift S line, on black
  // and over the title and the grid lines.
  for (int y = 14; y <= 34; ++y)
    for (int x = 4; x <= 100; ++x) ASSERT_EQ(px(x, y), 7) << x << "," << y;
  for (int y = 288; y <= 308; ++y)
    for (int x = 230; x <= 504; ++x) ASSERT_EQ(px(x, y), 7) << x << "," << y;
  // Outside the boxes the diagram stays.
  EXPECT_EQ(text_at(1, 16, 11), "Vectorbeeld");
  EXPECT_EQ(px(280, 400), 12);
}

// ---- The key string ---------------------------------------------------------

struct KeyCase {
  const char* token;
  float PlantState::*field;  // the field the key changes (nullptr: none)
  float change;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.token; }

class VectorScreenKeys : public VectorScreen, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(VectorScreenKeys, LowerCaseAdjustsEverythingElseOnlyRedraws) {
  const KeyCase& c = GetParam();
  // The plant as the screen leaves it when no key at all is typed.
  const PlantState start = plant;
  HeadlessBackend untouched;
  ASSERT_FALSE(run_screen(untouched));
  const PlantState reference = plant;
  plant = start;

  HeadlessBackend scripted(parse_tokens({c.token}));
  EXPECT_FALSE(run_screen(scripted));  // back on the diagram, waiting
  EXPECT_EQ(plant.in_vector_screen, 1.0f);
  EXPECT_EQ(text_at(1, 16, 11), "Vectorbeeld");
  if (c.field == nullptr) {
    for (const PlantField& field : kPlantFields)
      EXPECT_EQ(plant.*field.member, reference.*field.member) << field.name;
    return;
  }
  EXPECT_NEAR(plant.*c.field - start.*c.field, c.change, std::fabs(c.change) * 1e-3f);
  // The other set-point stays.
  float PlantState::*other =
      c.field == &PlantState::excitation ? &PlantState::speed_setpoint : &PlantState::excitation;
  EXPECT_EQ(plant.*other, reference.*other);
  EXPECT_EQ(plant.coupling_closed, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(
    KeyString, VectorScreenKeys,
    ::testing::Values(KeyCase{"q", &PlantState::excitation, -0.0015f},
                      KeyCase{"w", &PlantState::excitation, -0.000015f},
                      KeyCase{"r", &PlantState::excitation, 0.000015f},
                      KeyCase{"t", &PlantState::excitation, 0.0015f},
                      KeyCase{"i", &PlantState::speed_setpoint, -1.0f},
                      KeyCase{"o", &PlantState::speed_setpoint, -0.01f},
                      KeyCase{"[", &PlantState::speed_setpoint, 0.01f},
                      KeyCase{"]", &PlantState::speed_setpoint, 1.0f},
                      // Capitals are not in the string; neither are the two
                      // characters of a function key, nor other characters.
                      KeyCase{"Q", nullptr, 0}, KeyCase{"T", nullptr, 0},
                      KeyCase{"C", nullptr, 0}, KeyCase{"F2", nullptr, 0},
                      KeyCase{"x", nullptr, 0}),
    [](const auto& test) { return token_name(test.param.token); });

TEST_F(VectorScreen, TheLegendFollowsAnAdjustment) {
  HeadlessBackend scripted(parse_tokens({"]"}));
  EXPECT_FALSE(run_screen(scripted));
  EXPECT_EQ(text_at(6, 64, 15), "P    =  70.0 kW");
}

// ---- Leaving ----------------------------------------------------------------

struct LeaveCase {
  std::vector<std::string> typed_while_drawing;
  std::vector<std::string> script;
  std::uint64_t idle_points;
};

class Leaving : public VectorScreen, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(Leaving, CRebuildsThePanelAsSoonAsTheDrawingIsDone) {
  const LeaveCase& c = GetParam();
  HeadlessBackend scripted(parse_tokens(c.script));
  install_backend(&scripted);
  for (const std::string& token : c.typed_while_drawing) scripted.press(token);
  EXPECT_TRUE(run_screen(scripted));
  EXPECT_EQ(scripted.idle_points(), c.idle_points);
  EXPECT_EQ(plant.in_vector_screen, 0.0f);
  EXPECT_EQ(plant.coupling_closed, 1.0f);
  // The panel again, with the machine's state as it was.
  EXPECT_EQ(px(1, 1), 7);
  EXPECT_EQ(text_in(2, 30, 22, 7, {{232, 16, 407, 32}}), "PARALLEL SCHAKELPANEEL");
  EXPECT_EQ(text_in(13, 32, 19, 7, {{248, 192, 400, 208}}), "PARALLEL SCHAKELAAR");
  // The generator's frequency field shows the grid's 50 Hz.
  EXPECT_EQ(text_in(7, 30, 4, 12, {{231, 96, 264, 112}}), "50.0");
  // The parallel switch closed: its green lamp lit.
  EXPECT_EQ(px(330, 220), 10);
  EXPECT_NEAR(plant.speed_setpoint, kSetpoint, 1e-5f);
  EXPECT_NEAR(plant.excitation, kEmf / 7500.0f, 1e-8f);
  EXPECT_EQ(queued_characters(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Leaving,
    ::testing::Values(
        // "c" typed during the drawing: no wait at all.
        LeaveCase{{"c"}, {}, 0},
        // Another key typed during the drawing is lost; then "c" leaves.
        LeaveCase{{"x"}, {"c"}, 1},
        // An adjustment, a capital, then "c".
        LeaveCase{{}, {"o", "C", "[", "c"}, 4}),
    [](const auto& test) {
      auto joined = [](const std::vector<std::string>& tokens, const char* none) {
        std::string name;
        for (const std::string& token : tokens) name += (name.empty() ? "" : "_") + token_name(token);
        return name.empty() ? std::string(none) : name;
      };
      return "typed_" + joined(test.param.typed_while_drawing, "nothing") + "_then_" +
             joined(test.param.script, "nothing");
    });

struct RetestCase {
  float synchroscope_angle, emf;
  bool trips;
};

class LeavingRetest : public VectorScreen, public ::testing::WithParamInterface<RetestCase> {};

TEST_P(LeavingRetest, TheSwitchingCurrentIsTestedOnceMore) {
  const RetestCase& c = GetParam();
  plant.synchroscope_angle = c.synchroscope_angle;
  plant.excitation = c.emf / 7500.0f;
  plant.gen_emf = c.emf;
  HeadlessBackend scripted(parse_tokens({"c"}));
  bool returned = false;
  const bool restarted = catch_restart([&] { returned = run_screen(scripted); });
  EXPECT_EQ(restarted, c.trips);
  EXPECT_EQ(returned, !c.trips);
  EXPECT_EQ(plant.auto_grid_in, c.trips ? 1.0f : 0.0f);
}

// I = (E + 400) / (pi * 2.4) * angle * 2 against 145 A.
INSTANTIATE_TEST_SUITE_P(Currents, LeavingRetest,
                         ::testing::Values(RetestCase{0.55f, 400, false},  // 116.7 A
                                           RetestCase{0.55f, 700, true},   // 160.5 A
                                           RetestCase{0.0f, 700, false}),
    [](const auto& test) { return name_part(test.param.synchroscope_angle) + "rad_" + name_part(test.param.emf) + "V"; });

// ---- The diagram --------------------------------------------------------------

// Nearest pixel of a point.
int at(double x, double y) {
  return screen_state().at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

TEST_F(VectorScreen, PhasorsEndWhereTheOperatingPointPutsThem) {
  draw_vector_diagram();
  // The operating point worked out independently: 50 kW on 400 V, a phase
  // EMF of 550 / sqrt 3 behind 2.4 ohm.
  const double xd = 2.4, u = 400 / std::sqrt(3.0), e = kEmf / std::sqrt(3.0);
  const double active = 50000 / (std::sqrt(3.0) * 400);
  const double reactive = (std::sqrt(e * e - active * xd * active * xd) - u) / xd;
  const double current = std::hypot(active, reactive);
  const double sin_phi = reactive / current, cos_phi = active / current;
  ASSERT_GT(sin_phi, 0.1);  // over-excited: the current right of U
  // U: 230 pixels straight up.
  EXPECT_EQ(at(280, 231), 12);
  EXPECT_EQ(at(280, 400), 12);
  EXPECT_EQ(at(280, 229), 7);  // the axis above U's tip
  // I: 2.76 pixels per ampere.
  const double ix = 280 + 2.76 * current * sin_phi, iy = 460 - 2.76 * current * cos_phi;
  EXPECT_EQ(at(ix, iy), 10);
  EXPECT_GT(ix, 300);
  // E ends where I.Xd, drawn at right angles to I from U's tip, ends.
  const double tx = 280 - current * cos_phi * xd, ty = 230 - current * sin_phi * xd;
  EXPECT_EQ(at(tx, ty), 13);
  // 1 pixel per volt, but U stands for its 230.9 V with a fixed 230 pixels.
  EXPECT_NEAR(std::hypot(tx - 280, ty - 460), e, 1.0);
  // Half-way along I.Xd.
  const double hx = (280 + tx) / 2, hy = (230 + ty) / 2;
  EXPECT_TRUE(at(hx, hy) == 11 || at(hx, hy - 1) == 11 || at(hx, hy + 1) == 11);
  // Half-way along E.
  const double mx = (280 + tx) / 2, my = (460 + ty) / 2;
  EXPECT_TRUE(at(mx, my) == 13 || at(mx, my - 1) == 13 || at(mx, my + 1) == 13);
}

struct LegendCase {
  int row;
  std::string text;
  int colour;
};

class Legend : public VectorScreen, public ::testing::WithParamInterface<LegendCase> {};

TEST_P(Legend, RowShowsItsValueInItsPhasorsColour) {
  const LegendCase& c = GetParam();
  draw_vector_diagram();
  EXPECT_EQ(text_at(c.row, 64, static_cast<int>(c.text.size())), c.text);
  // The key line left of the text.
  if (c.row <= 6) {
    EXPECT_EQ(px(490, 16 * c.row - 8), c.colour);
  }
  int lit = 0;
  for (int y = 16 * (c.row - 1); y < 16 * c.row; ++y)
    for (int x = 504; x < 504 + 8 * static_cast<int>(c.text.size()); ++x)
      if (px(x, y) != 0) {
        ASSERT_EQ(px(x, y), c.colour);
        ++lit;
      }
  EXPECT_GT(lit, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, Legend,
                         ::testing::Values(LegendCase{2, "I    =  73.6 A", 10},
                                           LegendCase{3, "IXd  = 176.7 V", 11},
                                           LegendCase{4, "Ufnet= 230.9 V", 12},
                                           LegendCase{5, "Ep   = 317.5 V", 13},
                                           LegendCase{6, "P    =  50.0 kW", 7},
                                           LegendCase{7, "cos phi = 0.980", 15},
                                           LegendCase{8, "lasthoek= 33.1\xF8", 15}),
    [](const auto& test) { return "row" + std::to_string(test.param.row); });

TEST_F(VectorScreen, AtUnityPowerFactorCurrentOnTheAxisAndIXdHorizontal) {
  // At 50 kW a line EMF of 500 V needs no reactive current.
  plant.excitation = 500.0f / 7500.0f;
  plant.gen_emf = 500;
  draw_vector_diagram();
  ASSERT_NEAR(plant.sin_phi, 0.0f, 1e-3f);
  ASSERT_NEAR(plant.power_factor, 1.0f, 1e-6f);
  // I (72.2 A, 199 pixels) lies over the lower part of U.
  EXPECT_EQ(px(280, 300), 10);
  EXPECT_EQ(px(280, 240), 12);
  // I.Xd (173 V) runs from U's tip straight to the left.
  for (int x = 110; x < 278; x += 12) {
    EXPECT_EQ(px(x, 230), 11) << x;
    EXPECT_NE(px(x, 229), 11) << x;
    EXPECT_NE(px(x, 231), 11) << x;
  }
  EXPECT_NE(px(290, 230), 11);
}

}  // namespace
}  // namespace vonar::testing
