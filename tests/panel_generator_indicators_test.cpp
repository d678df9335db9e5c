// The generator's side of the panel: closed switch and readouts, the reed
// column, the parallel switch and the two knobs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class GeneratorIndicators : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
  }
};

// ---- Reeds ------------------------------------------------------------------

struct ReedCase {
  float frequency;
  int top;  // top row of the lit reed; -1 for none
};

void PrintTo(const ReedCase& c, std::ostream* os) { *os << c.frequency << " Hz"; }

class GeneratorReeds : public GeneratorIndicators, public ::testing::WithParamInterface<ReedCase> {};

TEST_P(GeneratorReeds, LitReedFollowsTheSetpoint) {
  const ReedCase& c = GetParam();
  // The grid's reed lit at 50 Hz and a stale generator reed somewhere else.
  fill_box(321, 97, 327, 100, 8);
  fill_box(310, 120, 316, 123, 8);
  const std::vector<std::uint8_t> grid_column = region(321, 55, 340, 140);
  plant.speed_setpoint = c.frequency;
  draw_generator_reeds();
  for (int y = 55; y <= 140; ++y) {
    const bool lit = c.top >= 0 && y >= c.top && y <= c.top + 3;
    // The reed's left and right columns lie outside the outlines.
    EXPECT_EQ(px(310, y), lit ? 8 : 15) << "y = " << y;
    EXPECT_EQ(px(316, y), lit ? 8 : 15) << "y = " << y;
  }
  // The outlines are whole again, the grid column untouched.
  for (int y = 60; y <= 137; ++y) ASSERT_EQ(px(312, y), 8) << "y = " << y;
  EXPECT_EQ(region(321, 55, 340, 140), grid_column);
}

INSTANTIATE_TEST_SUITE_P(Frequencies, GeneratorReeds,
                         ::testing::Values(ReedCase{48.0f, 134}, ReedCase{50.0f, 97},
                                           ReedCase{52.0f, 60}, ReedCase{49.5f, 106},
                                           ReedCase{47.9f, -1}, ReedCase{52.1f, -1},
                                           ReedCase{0.0f, -1}),
    [](const auto& test) { return name_part(test.param.frequency) + "Hz"; });

// ---- show_generator_indicators ------------------------------------------------

TEST_F(GeneratorIndicators, GeneratorOutDrawsNothing) {
  plant.gen_emf = 123;
  plant.speed_setpoint = 50;
  const std::vector<std::uint8_t> before = whole_screen();
  show_generator_indicators();
  EXPECT_EQ(whole_screen(), before);
}

TEST_F(GeneratorIndicators, RunningAloneShowsVoltageFrequencyAndReed) {
  plant.generator_on = 1;
  plant.gen_emf = 375.5f;
  plant.speed_setpoint = 50;
  const std::vector<std::uint8_t> lower = region(114, 322, 526, 450);
  show_generator_indicators();
  EXPECT_EQ(px(80, 120), 10);  // switch closed
  EXPECT_EQ(px(40, 160), 8);
  EXPECT_EQ(text_in(11, 17, 8, 12, {places::generator_voltmeter.readout_frame}), "   375.5");
  EXPECT_TRUE(outline_is(places::generator_voltmeter.readout_frame, 15));
  EXPECT_EQ(text_in(7, 30, 4, 12, {places::generator_frequency_frame}), "50.0");
  EXPECT_EQ(px(310, 98), 8);
  EXPECT_EQ(region(114, 322, 526, 450), lower);  // the lower meters untouched
  EXPECT_EQ(screen_state().text_colour, 12);
}

TEST_F(GeneratorIndicators, ParalleledShowsTheLowerReadoutsOnly) {
  plant.generator_on = 1;
  plant.coupling_closed = 1;
  plant.gen_emf = 375.5f;
  plant.speed_setpoint = 49;
  plant.stator_current = 42.3f;
  plant.active_power = -3.5f;
  plant.power_factor = 0.875f;
  show_generator_indicators();
  EXPECT_EQ(px(80, 120), 10);
  // The voltage is not printed, but its frame is drawn.
  EXPECT_EQ(text_in(11, 17, 9, 12, {places::generator_voltmeter.readout_frame}), "         ");
  EXPECT_TRUE(outline_is(places::generator_voltmeter.readout_frame, 15));
  EXPECT_EQ(text_in(7, 30, 4, 12, {places::generator_frequency_frame}), "    ");
  EXPECT_EQ(px(310, 116), 15);  // no reed
  EXPECT_EQ(text_in(28, 20, 5, 12, {places::ammeter.readout_frame}), " 42.3");
  EXPECT_EQ(text_in(28, 39, 5, 12, {places::wattmeter.readout_frame}), " -3.5");
  EXPECT_EQ(text_in(28, 59, 5, 12, {places::power_factor_meter.readout_frame}), "0.875");
  for (const FacePlace* f : {&places::ammeter, &places::wattmeter, &places::power_factor_meter})
    EXPECT_TRUE(outline_is(f->readout_frame, 15));
}

// ---- Parallel switch ----------------------------------------------------------

TEST_F(GeneratorIndicators, ParallelSwitchOpensTheCouplingAndRedrawsTheTitleBox) {
  plant.coupling_closed = 1;
  draw_switch_closed_from_nothing(switches::parallel);
  draw_box(232, 16, 407, 32, 9);
  draw_parallel_switch();
  EXPECT_EQ(plant.coupling_closed, 0.0f);
  EXPECT_EQ(px(290, 260), 12);
  EXPECT_EQ(px(330, 220), 8);
  EXPECT_EQ(px(340, 260), 7);  // the bar lies horizontal
  EXPECT_TRUE(outline_is({232, 16, 407, 32}, 6));
  EXPECT_TRUE(outline_is({248, 192, 400, 208}, 6));
  EXPECT_EQ(text_in(13, 32, 19, 7, {{248, 192, 400, 208}}), "PARALLEL SCHAKELAAR");
  EXPECT_EQ(screen_state().text_colour, 7);
}

// ---- Knobs --------------------------------------------------------------------

struct KnobCase {
  const char* name;
  void (*draw)();
  Spot centre;
};

void PrintTo(const KnobCase& c, std::ostream* os) { *os << c.name; }

class Knobs : public GeneratorIndicators, public ::testing::WithParamInterface<KnobCase> {};

TEST_P(Knobs, RestPointerAndSigns) {
  const KnobCase& c = GetParam();
  const int cx = round_px(c.centre.x), cy = round_px(c.centre.y);
  // A pointer turned up, as the adjustment keys leave it: the knob drawn
  // again covers it.
  draw_line(c.centre.x, c.centre.y, c.centre.x, c.centre.y - 12, 7);
  c.draw();
  for (int x = cx - 12; x <= cx; ++x) EXPECT_EQ(px(x, cy), 7) << "x = " << x;
  EXPECT_EQ(px(cx - 13, cy), 8);
  EXPECT_EQ(px(cx, cy - 8), 8);
  EXPECT_EQ(px(cx + 8, cy), 8);
  EXPECT_EQ(px(cx + 15, cy), 7);  // ring
  EXPECT_EQ(px(cx, cy + 15), 7);
  EXPECT_EQ(px(cx + 16, cy), 8);  // rim
  EXPECT_EQ(px(cx, cy - 16), 8);
  EXPECT_EQ(px(cx + 17, cy), 7);  // panel
  // Minus sign on the left, plus sign on the right.
  for (int x = cx - 26; x <= cx - 18; ++x) EXPECT_EQ(px(x, cy), 8) << "x = " << x;
  EXPECT_EQ(px(cx - 27, cy), 7);
  for (int x = cx + 18; x <= cx + 26; ++x) EXPECT_EQ(px(x, cy), 8) << "x = " << x;
  for (int y = cy - 4; y <= cy + 4; ++y) EXPECT_EQ(px(cx + 22, y), 8) << "y = " << y;
  EXPECT_EQ(px(cx + 22, cy - 5), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Both, Knobs,
    ::testing::Values(KnobCase{"excitation", draw_excitation_knob, places::excitation_knob},
                      KnobCase{"turbine", draw_turbine_knob, places::turbine_knob}),
    [](const ::testing::TestParamInfo<KnobCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vonar::testing
