// The meter faces at rest and the switch symbol's drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class MeterFaces : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    fill_box(0, 0, 640, 480, 7);  // the panel colour, as under every face
  }
};

struct FaceCase {
  const char* name;
  std::function<void()> draw;
  FacePlace face;  // where the drawing must land
};

void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.name; }

class QuarterCircleFaces : public MeterFaces, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(QuarterCircleFaces, FrameBandAndDial) {
  const FaceCase& c = GetParam();
  c.draw();
  const int x = round_px(c.face.frame_corner.x), y = round_px(c.face.frame_corner.y);
  EXPECT_TRUE(outline_is({x, y, x + 100, y + 100}, 0));
  EXPECT_TRUE(outline_is({x + 1, y + 1, x + 99, y + 99}, 7));
  EXPECT_TRUE(outline_is({x + 2, y + 2, x + 98, y + 98}, 8));
  EXPECT_TRUE(outline_is({x + 3, y + 3, x + 97, y + 97}, 8));
  EXPECT_EQ(px(x + 50, y + 95), 15);
  EXPECT_EQ(px(x + 95, y + 50), 15);
}

// The rest needle starts at the zero mark's centre, runs to the pivot and
// meets the scale arc's left end; the needle of length 66 at angle 0 lies
// exactly on it.
TEST_P(QuarterCircleFaces, RestNeedleEndsOnTheZeroMarkAndTheArc) {
  const FaceCase& c = GetParam();
  c.draw();
  const FacePlace& f = c.face;
  const int zx = round_px(f.zero_mark.x), py = round_px(f.pivot.y), pxl = round_px(f.pivot.x);
  const int r = f.zero_mark_radius;
  const Point tip = needle_tip({f.pivot.x, f.pivot.y}, 0.0f);
  EXPECT_EQ(tip.x, f.zero_mark.x);
  EXPECT_EQ(tip.y, f.zero_mark.y);
  for (int x = zx; x <= pxl; ++x) ASSERT_EQ(px(x, py), 0) << "x = " << x;
  // Inside the zero mark left of the centre the dial stays white; the
  // mark's own ring is black, and beyond it white again.
  for (int x = zx - r + 1; x < zx; ++x) EXPECT_EQ(px(x, py), 15) << "x = " << x;
  EXPECT_EQ(px(zx - r, py), 0);
  EXPECT_EQ(px(zx - r - 1, py), 15);
  EXPECT_EQ(px(zx, py - r), 0);
  // The arc's ends: on the rest needle at (px - 62, py) and at the top.
  EXPECT_EQ(px(pxl - 62, py - 1), 0);
  EXPECT_EQ(px(pxl - 62, py - 6), 0);
  EXPECT_EQ(px(pxl - 63, py - 6), 15);
  EXPECT_EQ(px(pxl, py - 62), 0);
  EXPECT_EQ(px(pxl + 1, py - 62), 15);
  // Half-way the arc passes 62 pixels from the pivot at 45 degrees.
  const float d = 62.0f * std::cos(0.7853982f);
  EXPECT_EQ(px(round_px(f.pivot.x - d), round_px(f.pivot.y - d)), 0);
  // The pivot disc, the right half unmarked by the needle.
  EXPECT_EQ(px(pxl + 2, py + 2), 8);
  EXPECT_EQ(px(pxl + 3, py), 8);
}

class ReadoutFields : public MeterFaces, public ::testing::WithParamInterface<FaceCase> {};

TEST_P(ReadoutFields, ClearedInTheirWhiteFrame) {
  const FaceCase& c = GetParam();
  const FacePlace& f = c.face;
  set_text_colour(12);
  set_cursor(f.readout_row, f.readout_column);
  print_text("123456789", kStayOnRow);
  c.draw();
  EXPECT_EQ(text_in(f.readout_row, f.readout_column, 9, 12, {f.readout_frame}), "         ");
  EXPECT_TRUE(outline_is(f.readout_frame, 15));
}

const FaceCase kFaceWithReadout[] = {
    {"generator_voltmeter", draw_generator_voltmeter_face, places::generator_voltmeter},
    {"grid_voltmeter", draw_grid_voltmeter_face, places::grid_voltmeter},
    {"ammeter", draw_ammeter_face, places::ammeter},
    {"wattmeter", draw_wattmeter_face, places::wattmeter},
    {"power_factor_meter", draw_power_factor_meter_face, places::power_factor_meter},
};
const FaceCase kSynchroscopeFace{"synchroscope", draw_synchroscope_face, places::synchroscope};

std::string face_name(const ::testing::TestParamInfo<FaceCase>& p) { return p.param.name; }

INSTANTIATE_TEST_SUITE_P(All, QuarterCircleFaces,
                         ::testing::Values(kFaceWithReadout[0], kFaceWithReadout[1],
                                           kFaceWithReadout[2], kFaceWithReadout[3],
                                           kSynchroscopeFace),
                         face_name);
INSTANTIATE_TEST_SUITE_P(All, ReadoutFields, ::testing::ValuesIn(kFaceWithReadout), face_name);

TEST_F(MeterFaces, SynchroscopeHasALargerZeroMarkAndNoReadout) {
  draw_synchroscope_face();
  EXPECT_EQ(px(436, 267), 0);
  EXPECT_EQ(px(439, 264), 0);
  EXPECT_EQ(px(435, 267), 15);
  // Below its frame the panel is untouched: no readout field.
  for (int y = 288; y < 330; ++y)
    for (int x = 425; x <= 525; ++x) ASSERT_EQ(px(x, y), 7) << x << "," << y;
  // The letter V.
  EXPECT_EQ(px(439, 197), 0);
  EXPECT_EQ(px(445, 209), 0);
  EXPECT_EQ(px(451, 197), 0);
}

TEST_F(MeterFaces, PowerFactorMeterRestsUprightWithoutZeroMark) {
  draw_power_factor_meter_face();
  // The needle from the pivot up to the top of the arc at y 340, and the
  // mark above it to y 336.
  for (int y = 336; y <= 402; ++y) ASSERT_EQ(px(476, y), 0) << "y = " << y;
  EXPECT_EQ(px(476, 335), 15);
  EXPECT_EQ(px(475, 370), 15);
  EXPECT_EQ(px(477, 370), 15);
  // The arc is the sector 0.82 to 2.32 rad, symmetric about the vertical.
  for (float a : {0.9f, 1.2f, 1.94f, 2.24f}) {
    const int x = round_px(476.0f + 62.0f * std::cos(a)), y = round_px(402.0f - 62.0f * std::sin(a));
    int black = 0;  // within a pixel of the ideal circle
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) black += px(x + dx, y + dy) == 0;
    EXPECT_GT(black, 0) << "angle " << a;
  }
  // Below the sector's ends the dial is empty.
  EXPECT_EQ(px(434, 370), 15);
  EXPECT_EQ(px(518, 370), 15);
  // No zero mark where the quarter-circle meters have one.
  EXPECT_EQ(px(440, 402), 15);
  EXPECT_EQ(px(478, 404), 8);  // pivot disc
  EXPECT_TRUE(outline_is(places::power_factor_meter.readout_frame, 15));
}

// The "500" that the voltmeter's needle handlers redraw is stroke for
// stroke the one on the face, also on the grid voltmeter 312 pixels right.
struct LabelCase {
  const char* name;
  std::function<void()> draw_face, redraw_label;
  FacePlace face;
};

class Label500 : public MeterFaces, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(Label500, RedrawMatchesTheFace) {
  const LabelCase& c = GetParam();
  const int x0 = round_px(c.face.frame_corner.x) + 68, y0 = round_px(c.face.frame_corner.y) + 8;
  const int x1 = x0 + 24, y1 = y0 + 9;  // above the scale arc
  c.draw_face();
  const std::vector<std::uint8_t> on_face = region(x0, y0, x1, y1);
  int ink = 0;
  for (std::uint8_t p : on_face) ink += p == 0;
  EXPECT_GT(ink, 10);
  fill_box(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
           static_cast<float>(y1), 15);
  c.redraw_label();
  EXPECT_EQ(region(x0, y0, x1, y1), on_face);
}

INSTANTIATE_TEST_SUITE_P(
    Voltmeters, Label500,
    ::testing::Values(LabelCase{"generator", draw_generator_voltmeter_face,
                                [] { draw_voltmeter_label_500(faces::generator_voltmeter); },
                                places::generator_voltmeter},
                      LabelCase{"grid", draw_grid_voltmeter_face,
                                [] { draw_voltmeter_label_500(faces::grid_voltmeter); },
                                places::grid_voltmeter}),
    [](const ::testing::TestParamInfo<LabelCase>& p) { return std::string(p.param.name); });

TEST_F(MeterFaces, GridVoltmeterIsTheGeneratorVoltmeterShifted) {
  draw_generator_voltmeter_face();
  draw_grid_voltmeter_face();
  // Faces and switch symbols alike, 520 pixels apart for the switches and
  // 312 for the voltmeters: compare the voltmeters.
  EXPECT_EQ(region(114, 50, 214, 176), region(426, 50, 526, 176));
}

// ---- Frequency meter --------------------------------------------------------

class FrequencyMeterFace : public MeterFaces, public ::testing::WithParamInterface<float> {
 protected:
  void SetUp() override {
    MeterFaces::SetUp();
    // Both readouts printed and both reeds lit at 50 Hz, as with generator
    // and grid in.
    set_text_colour(12);
    set_cursor(7, 30);
    print_number(50, "##.#", kNewline);
    set_cursor(7, 48);
    print_number(50, "##.#", kNewline);
    fill_box(310, 97, 316, 100, 8);
    fill_box(321, 97, 327, 100, 8);
  }
};

TEST_P(FrequencyMeterFace, WipesBothReedsAndKeepsTheGridReadoutOnlyWhileGridIsIn) {
  plant.grid_on = GetParam();
  const std::vector<std::uint8_t> grid_field_before = region(376, 96, 408, 112);
  draw_frequency_meter_face();
  for (int x : {310, 311, 316, 321, 326, 327}) EXPECT_EQ(px(x, 98), 15) << "x = " << x;
  EXPECT_EQ(text_in(7, 30, 4, 12, {places::generator_frequency_frame}), "    ");
  EXPECT_TRUE(outline_is(places::generator_frequency_frame, 15));
  if (plant.grid_on == 1) {
    EXPECT_EQ(region(376, 96, 408, 112), grid_field_before);
  } else {
    EXPECT_EQ(text_in(7, 48, 4, 12, {places::grid_frequency_frame}), "    ");
    EXPECT_TRUE(outline_is(places::grid_frequency_frame, 15));
  }
}

INSTANTIATE_TEST_SUITE_P(GridOutAndIn, FrequencyMeterFace, ::testing::Values(0.0f, 1.0f),
    [](const auto& test) { return std::string(test.param == 1.0f ? "grid_in" : "grid_out"); });

TEST_F(MeterFaces, FrequencyMeterReedLaddersAndTicks) {
  draw_frequency_meter_face();
  // 26 outlines touching each other from y 60 to 137 in both columns.
  for (int y = 60; y <= 137; ++y) {
    ASSERT_EQ(px(312, y), 8) << "y = " << y;
    ASSERT_EQ(px(315, y), 8) << "y = " << y;
    ASSERT_EQ(px(322, y), 8) << "y = " << y;
    ASSERT_EQ(px(325, y), 8) << "y = " << y;
  }
  EXPECT_EQ(px(312, 59), 15);
  EXPECT_EQ(px(312, 138), 15);
  EXPECT_EQ(px(313, 61), 15);  // inside an outline
  for (int y : {60, 98, 136})
    for (int x = 332; x <= 335; ++x) EXPECT_EQ(px(x, y), 0) << x << "," << y;
}

// ---- Switch symbol ------------------------------------------------------------

struct SwitchCase {
  const char* name;
  SwitchSymbol symbol;         // the symbol the code draws
  places::SwitchPlace place;   // where it must land
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class SwitchSymbols : public MeterFaces, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  // The symbol's whole area: the knob and both lamps with their rims.
  static std::vector<std::uint8_t> symbol_area(const places::SwitchPlace& s) {
    return region(round_px(s.red_lamp.x) - 11, round_px(s.green_lamp.y) - 11,
                  round_px(s.knob.x) + 21, round_px(s.knob.y) + 21);
  }
  static int at(Spot p, float dx = 0, float dy = 0) { return px_at(p, dx, dy); }
};

TEST_P(SwitchSymbols, OpenHorizontalBarRedLit) {
  const places::SwitchPlace& s = GetParam().place;
  draw_switch_open(GetParam().symbol);
  EXPECT_EQ(at(s.knob), 7);          // the bar lies across the centre
  EXPECT_EQ(at(s.knob, 14, 6), 7);   // its corners
  EXPECT_EQ(at(s.knob, -14, -4), 7);
  EXPECT_EQ(at(s.knob, 0, -10), 8);  // above the bar the dark knob
  EXPECT_EQ(at(s.knob, 0, 10), 8);
  EXPECT_EQ(at(s.knob, 17, 0), 8);
  EXPECT_EQ(at(s.knob, 19, 0), 7);   // the light ring
  EXPECT_EQ(at(s.knob, 20, 0), 8);   // the rim
  EXPECT_EQ(at(s.knob, 21, 0), 7);   // the panel
  EXPECT_EQ(at(s.red_lamp), 12);
  EXPECT_EQ(at(s.red_lamp, 8, 0), 12);
  EXPECT_EQ(at(s.red_lamp, 9, 0), 8);
  EXPECT_EQ(at(s.red_lamp, 10, 0), 15);
  EXPECT_EQ(at(s.green_lamp), 8);
  EXPECT_EQ(at(s.green_lamp, 0, 8), 10);
  EXPECT_EQ(at(s.green_lamp, 0, 9), 8);
  EXPECT_EQ(at(s.green_lamp, 0, -10), 15);
}

TEST_P(SwitchSymbols, ClosedVerticalBarGreenLit) {
  const places::SwitchPlace& s = GetParam().place;
  draw_switch_open(GetParam().symbol);
  draw_switch_closed_over_open(GetParam().symbol);
  EXPECT_EQ(at(s.knob), 7);
  EXPECT_EQ(at(s.knob, 0, -14), 7);  // the bar stands upright
  EXPECT_EQ(at(s.knob, 6, 14), 7);
  EXPECT_EQ(at(s.knob, -4, 14), 7);
  EXPECT_EQ(at(s.knob, 10, 0), 8);   // where the horizontal bar was
  EXPECT_EQ(at(s.knob, -10, 2), 8);
  EXPECT_EQ(at(s.knob, 19, 0), 7);   // the ring stays
  EXPECT_EQ(at(s.red_lamp), 8);
  EXPECT_EQ(at(s.red_lamp, 8, 0), 12);
  EXPECT_EQ(at(s.red_lamp, 9, 0), 8);
  EXPECT_EQ(at(s.red_lamp, 10, 0), 15);
  EXPECT_EQ(at(s.green_lamp), 10);
  EXPECT_EQ(at(s.green_lamp, 0, 8), 10);
  EXPECT_EQ(at(s.green_lamp, 0, 9), 8);
}

// The two ways to a closed symbol give one picture; closing twice changes
// nothing; the open drawing over a closed symbol opens it again.
TEST_P(SwitchSymbols, DrawingsAgree) {
  const places::SwitchPlace& s = GetParam().place;
  draw_switch_open(GetParam().symbol);
  const std::vector<std::uint8_t> open = symbol_area(s);
  draw_switch_closed_over_open(GetParam().symbol);
  const std::vector<std::uint8_t> closed = symbol_area(s);
  EXPECT_NE(closed, open);
  draw_switch_closed_over_open(GetParam().symbol);
  EXPECT_EQ(symbol_area(s), closed) << "closed over closed";
  // Opened again it shows the open picture, except for the few pixels
  // between the red lamp's rings at 8 and 9 that the darkening fill reached:
  // they stay dark grey.
  draw_switch_open(GetParam().symbol);
  const std::vector<std::uint8_t> reopened = symbol_area(s);
  const int x1 = round_px(s.red_lamp.x) - 11, y1 = round_px(s.green_lamp.y) - 11;
  const int width = round_px(s.knob.x) + 21 - x1 + 1;
  int differing = 0;
  for (std::size_t i = 0; i < reopened.size(); ++i) {
    if (reopened[i] == open[i]) continue;
    ++differing;
    const float dx = static_cast<float>(x1 + static_cast<int>(i) % width) - s.red_lamp.x;
    const float dy = static_cast<float>(y1 + static_cast<int>(i) / width) - s.red_lamp.y;
    const float r = std::sqrt(dx * dx + dy * dy);
    EXPECT_GT(r, 8.0f);
    EXPECT_LT(r, 9.0f);
    EXPECT_EQ(reopened[i], 8);
  }
  EXPECT_LE(differing, 8);
  fill_box(0, 0, 640, 480, 7);
  draw_switch_closed_from_nothing(GetParam().symbol);
  EXPECT_EQ(symbol_area(s), closed) << "closed from nothing";
}

INSTANTIATE_TEST_SUITE_P(
    All, SwitchSymbols,
    ::testing::Values(SwitchCase{"generator", switches::generator, places::generator_switch},
                      SwitchCase{"grid", switches::grid, places::grid_switch},
                      SwitchCase{"parallel", switches::parallel, places::parallel_switch}),
    [](const ::testing::TestParamInfo<SwitchCase>& p) { return std::string(p.param.name); });

TEST_F(MeterFaces, VoltmeterFaceOpensItsSwitch) {
  draw_switch_closed_from_nothing(switches::generator);
  draw_generator_voltmeter_face();
  EXPECT_EQ(px(40, 160), 12);
  EXPECT_EQ(px(80, 120), 8);
  EXPECT_EQ(px(90, 160), 7);
}

}  // namespace
}  // namespace vonar::testing
