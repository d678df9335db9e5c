// The generator set's answer to a raised or lowered value: voltage, the
// generator voltmeter's needle and readout, the excitation knob's pointer,
// and the over-voltage trip.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panel/generator_response.h"
#include "panel/panel.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

constexpr float kHalfPi = 3.1415927f / 2.0f;

class GeneratorResponse : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
    plant.generator_on = 1;
  }

  static void respond(bool raised) {
    if (raised)
      generator_response_raised();
    else
      generator_response_lowered();
  }

  static int needle_tip_px(float angle) {
    return px_at(needle_end(places::generator_voltmeter.pivot, angle));
  }

  static int pointer_tip_px(float angle) { return px_at(pointer_end(places::excitation_knob, angle)); }

};

// The needle and readout for every combination of the variant, the
// coupling switch and where the needle stood before.
struct VoltmeterCase {
  const char* name;
  bool raised;
  float coupling_closed;
  float old_angle;
  float setpoint, excitation;
  float emf;     // expected gen_emf
  float angle;   // expected gen_voltmeter_angle
  bool drawn;    // a needle shows at the new angle
  const char* readout;
};

void PrintTo(const VoltmeterCase& c, std::ostream* os) { *os << c.name; }

class VoltmeterResponse : public GeneratorResponse,
                          public ::testing::WithParamInterface<VoltmeterCase> {};

TEST_P(VoltmeterResponse, NeedleAndReadout) {
  const VoltmeterCase& c = GetParam();
  plant.coupling_closed = c.coupling_closed;
  plant.grid_on = c.coupling_closed;
  plant.gen_voltmeter_angle = c.old_angle;
  plant.speed_setpoint = c.setpoint;
  plant.excitation = c.excitation;

  respond(c.raised);

  EXPECT_NEAR(plant.gen_emf, c.emf, 0.01f);
  EXPECT_NEAR(plant.gen_voltmeter_angle, c.angle, 1e-4f);
  EXPECT_EQ(needle_tip_px(plant.gen_voltmeter_angle), c.drawn ? 0 : 15);
  EXPECT_EQ(readout_text(11, 17, 9), std::string(c.readout) + " ");
  EXPECT_EQ(px(128, 160), 15);  // the readout's frame
  EXPECT_EQ(px(200, 176), 15);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VoltmeterResponse,
    ::testing::Values(
        // 50 x 0.0534 x 150 = 400.5 V, 0.0032 rad per volt.
        VoltmeterCase{"raised_400v", true, 0, 0, 50, 0.0534f, 400.5f, 1.2816f, true, "   400.5"},
        // 495 V would be beyond pi/2: held at full deflection.
        VoltmeterCase{"raised_495v_clamped", true, 0, 0, 50, 0.066f, 495, kHalfPi, true,
                      "   495.0"},
        // From 500 V on the needle stands at full deflection outright.
        VoltmeterCase{"raised_600v", true, 0, 0, 50, 0.08f, 600, kHalfPi, true, "   600.0"},
        // Once at full deflection a raise leaves it there, even at 450 V.
        VoltmeterCase{"raised_from_full", true, 0, kHalfPi, 50, 0.06f, 450, kHalfPi, true,
                      "   450.0"},
        // Only a lowering at 500 V or less brings it back.
        VoltmeterCase{"lowered_from_full", false, 0, kHalfPi, 50, 0.06f, 450, 1.44f, true,
                      "   450.0"},
        VoltmeterCase{"lowered_above_500", false, 0, kHalfPi, 50, 0.08f, 600, kHalfPi, true,
                      "   600.0"},
        // A lowering does not lift a needle at rest: it stays on zero as the
        // face drew it.
        VoltmeterCase{"lowered_from_rest", false, 0, 0, 50, 0.05f, 375, 0, true, "   375.0"},
        // Paralleled: the grid's 50 Hz, the needle left alone, the grid's 400 V shown.
        VoltmeterCase{"raised_on_grid", true, 1, 1.0f, 52, 0.06f, 450, 1.0f, false, "   400.0"},
        // Lowered on the grid the angle follows without being drawn.
        VoltmeterCase{"lowered_on_grid", false, 1, 1.0f, 52, 0.05f, 375, 1.2f, false,
                      "   400.0"}),
    CaseName{});

TEST_F(GeneratorResponse, ReadoutIsLightRed) {
  plant.speed_setpoint = 50;
  plant.excitation = 0.0534f;
  generator_response_raised();
  int light_red = 0;
  for (int y = 160; y < 176; ++y)
    for (int x = 128; x < 200; ++x) light_red += px(x, y) == 12;
  EXPECT_GT(light_red, 20);
}

// Above 700 V a raise trips with one beep, without touching auto_grid_in;
// the lowered variant never trips.
TEST_F(GeneratorResponse, OverVoltageTripsOnlyOnARaise) {
  plant.speed_setpoint = 50;
  plant.excitation = 0.0934f;  // 700.5 V
  EXPECT_FALSE(catch_restart([] { generator_response_lowered(); }));
  EXPECT_EQ(headless().beeps(), 0);
  EXPECT_NEAR(plant.gen_emf, 700.5f, 0.01f);

  EXPECT_TRUE(catch_restart([] { generator_response_raised(); }));
  EXPECT_EQ(headless().beeps(), 1);
  EXPECT_EQ(plant.auto_grid_in, 0.0f);
  EXPECT_EQ(run_counters().restarts, 1u);
}

TEST_F(GeneratorResponse, OverVoltageOnTheGridDoesNotTrip) {
  plant.coupling_closed = 1;
  plant.grid_on = 1;
  plant.speed_setpoint = 50;
  plant.excitation = 0.1f;  // 750 V, but the grid holds the terminal voltage
  EXPECT_FALSE(catch_restart([] { generator_response_raised(); }));
  EXPECT_EQ(headless().beeps(), 0);
  EXPECT_NEAR(plant.gen_emf, 750.0f, 0.01f);
}

// The excitation knob's pointer is turned by 0.001 x step_factor per
// excitation key and stands still at the limits.
struct PointerCase {
  const char* name;
  bool raised;
  float excitation;
  float old_angle;
  float angle;         // expected exc_dial_angle
  bool drawn;          // the pointer drawn (light grey) at that angle
};

void PrintTo(const PointerCase& c, std::ostream* os) { *os << c.name; }

class ExcitationPointer : public GeneratorResponse,
                          public ::testing::WithParamInterface<PointerCase> {};

TEST_P(ExcitationPointer, TurnsOrHolds) {
  const PointerCase& c = GetParam();
  plant.speed_setpoint = 10;  // a low voltage whatever the excitation
  plant.excitation = c.excitation;
  plant.exc_dial_angle = c.old_angle;
  plant.exc_adjusted = 1;
  plant.step_factor = 100;

  respond(c.raised);

  EXPECT_NEAR(plant.exc_dial_angle, c.angle, 1e-6f);
  EXPECT_EQ(pointer_tip_px(plant.exc_dial_angle), c.drawn ? 7 : 8);
  EXPECT_EQ(plant.exc_adjusted, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExcitationPointer,
    ::testing::Values(PointerCase{"raised", true, 0.05f, 0.5f, 0.6f, true},
                      PointerCase{"raised_at_limit", true, 0.15f, 0.5f, 0.5f, true},
                      PointerCase{"lowered", false, 0.05f, 0.5f, 0.4f, true},
                      PointerCase{"lowered_at_start_value", false, 0.0001f, 0.5f, 0.5f, true},
                      // Below 0.0001 the pointer is held where it stands.
                      PointerCase{"lowered_below_start_value", false, 0.00001f, 0.5f, 0.5f,
                                  true}),
    CaseName{});

TEST_F(GeneratorResponse, PointerErasedFromItsOldAngle) {
  plant.speed_setpoint = 10;
  plant.excitation = 0.05f;
  plant.exc_dial_angle = 1.0f;
  plant.exc_adjusted = 1;
  plant.step_factor = 100;
  const Spot old_tip = pointer_end(places::excitation_knob, 1.0f);
  draw_line(56, 334, old_tip.x, old_tip.y, 7);
  generator_response_raised();
  EXPECT_EQ(px(round_px(old_tip.x), round_px(old_tip.y)), 8);
  EXPECT_EQ(px(44, 334), 8);  // the rest position too
  EXPECT_EQ(pointer_tip_px(1.1f), 7);
}

TEST_F(GeneratorResponse, PointerUntouchedWithoutAnExcitationKey) {
  plant.speed_setpoint = 10;
  plant.excitation = 0.05f;
  plant.exc_dial_angle = 0.3f;
  plant.step_factor = 100;
  generator_response_raised();
  EXPECT_EQ(plant.exc_dial_angle, 0.3f);
  EXPECT_EQ(px(44, 334), 7);  // the pointer at rest, as the panel drew it
}

// With the generator out nothing is computed or drawn and the excitation
// key's hand-over stays pending.
TEST_F(GeneratorResponse, GeneratorOutChangesNothing) {
  for (bool raised : {true, false}) {
    plant.generator_on = 0;
    plant.speed_setpoint = 50;
    plant.excitation = 0.1f;  // 750 V were it in: no trip either
    plant.exc_adjusted = 1;
    plant.step_factor = 100;
    const PlantState before = plant;
    const std::vector<std::uint8_t> screen_before = whole_screen();
    EXPECT_FALSE(catch_restart([&] { respond(raised); }));
    EXPECT_EQ(plant.gen_emf, before.gen_emf);
    EXPECT_EQ(plant.exc_adjusted, 1.0f);
    EXPECT_EQ(plant.exc_dial_angle, before.exc_dial_angle);
    EXPECT_EQ(plant.gen_voltmeter_angle, before.gen_voltmeter_angle);
    EXPECT_TRUE(whole_screen() == screen_before);
    EXPECT_EQ(headless().beeps(), 0);
  }
}

// While the vector diagram is shown the readout's frame and "   400.0" are
// left out; the state changes as on the panel.
TEST_F(GeneratorResponse, VectorScreenSkipsFrameAndGridVoltage) {
  plant.in_vector_screen = 1;
  plant.coupling_closed = 1;
  plant.grid_on = 1;
  plant.excitation = 0.06f;
  plant.exc_adjusted = 1;
  plant.step_factor = 1;
  generator_response_raised();
  EXPECT_NEAR(plant.gen_emf, 450.0f, 0.01f);
  EXPECT_NEAR(plant.exc_dial_angle, 0.001f, 1e-7f);
  EXPECT_EQ(plant.exc_adjusted, 0.0f);
  EXPECT_EQ(readout_text(11, 17, 9), "         ");
  // The cleared cells' top row, where the frame would run.
  EXPECT_EQ(px(128, 160), 0);
  EXPECT_EQ(px(199, 160), 0);
}

}  // namespace
}  // namespace vonar::testing
