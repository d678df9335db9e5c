// Where the instruments stand on the control panel: frames, pivots, zero
// marks, readout fields and their frames, the switch symbols, the knobs and
// the lamps. Every routine that draws an instrument reads it from here.
#pragma once

#include <array>
#include <cmath>

namespace vonar {

struct Point {
  float x, y;
};

struct Box {
  float x1, y1, x2, y2;
};

// A field of text cells in which a value is printed.
struct TextField {
  int row, column, cells;
};

struct MeterFace {
  Point frame_corner;      // top-left corner of the 100 x 100 frame
  Point pivot;             // the needle turns about this point
  Point zero_mark;         // small circle at the left end of the scale
  float zero_mark_radius;  // 0 where the face has none
  TextField readout;       // cleared with spaces from its first column
  int value_column;        // where the value itself is printed
  Box readout_frame;       // white box around the field
};

// A meter's frame is a square of 100 pixels.
constexpr float kMeterFrameSize = 100;

// Needles are 66 pixels long; the scale arc has radius 62.
constexpr float kNeedleLength = 66.0f;
constexpr float kScaleRadius = 62.0f;
constexpr float kScaleArcStart = 1.57f;
constexpr float kScaleArcEnd = 3.14f;
constexpr float kPivotRadius = 4.0f;

namespace faces {

constexpr MeterFace generator_voltmeter{
    {114, 50}, {194, 130}, {128, 130}, 2, {11, 17, 9}, 17, {128, 160, 200, 176}};
constexpr MeterFace grid_voltmeter{
    {426, 50}, {506, 130}, {440, 130}, 2, {11, 56, 9}, 56, {440, 160, 512, 176}};
constexpr MeterFace ammeter{
    {114, 322}, {194, 402}, {128, 402}, 2, {28, 17, 9}, 20, {128, 432, 200, 448}};
constexpr MeterFace wattmeter{
    {266, 322}, {346, 402}, {280, 402}, 2, {28, 36, 9}, 39, {280, 432, 352, 448}};
constexpr MeterFace synchroscope{
    {425, 187}, {505, 267}, {439, 267}, 3, {0, 0, 0}, 0, {0, 0, 0, 0}};
constexpr MeterFace power_factor_meter{
    {426, 322}, {476, 402}, {0, 0}, 0, {28, 56, 9}, 59, {440, 432, 512, 448}};

}  // namespace faces

// The frequency meter: frame, the two readout fields and the reed columns.
namespace frequency_meter {
constexpr Point frame_corner{270, 50};
constexpr TextField generator_readout{7, 30, 4};
constexpr Box generator_readout_frame{231, 96, 264, 112};
constexpr TextField grid_readout{7, 48, 4};
constexpr Box grid_readout_frame{376, 96, 408, 112};
constexpr float generator_reed_left = 310, generator_reed_right = 316;
constexpr float grid_reed_left = 321, grid_reed_right = 327;
// The reeds at rest: outlines 4 x 3 pixels, stacked every 3 pixels from
// y 60 (52 Hz) down; a lit reed is a filled box 4 pixels high whose top row
// lies at reed_top_offset - reed_pixels_per_hz * f.
constexpr float generator_reed_outline_left = 312, generator_reed_outline_right = 315;
constexpr float grid_reed_outline_left = 322, grid_reed_outline_right = 325;
constexpr float reed_ladder_top = 60;
constexpr float reed_top_offset = 1022, reed_pixels_per_hz = 18.5f;
// Reeds, one every 3 pixels: the last one's offset from the first.
constexpr int reed_ladder_last_offset = 75;
constexpr int reed_spacing = 3;
constexpr float reed_outline_height = 2;
// A column is cleared reed by reed in the dial's white: 6 pixels high
// every 3, from one row above the first outline.
constexpr float column_clear_top = 59;
constexpr float column_clear_height = 5;
// The lit reed for frequency f: its top row at
// lit_reed_top_at_48_hz - (reed_pixels_per_hz * f - lit_reed_offset), shown
// only from 48 to 52 Hz.
constexpr float lit_reed_top_at_48_hz = 134;
constexpr float lit_reed_height = 3;
constexpr float lit_reed_offset = 888;
constexpr float lowest_frequency = 48;
constexpr float highest_frequency = 52;
// The ticks at 52, 50 and 48 Hz, 38 pixels apart, between reeds and numbers.
constexpr float tick_left = 332, tick_right = 335;
constexpr int tick_spacing = 38;
constexpr int last_tick_offset = 80;
}  // namespace frequency_meter

// One column of reeds: the lit reed's box edges and the outlines' edges.
struct ReedColumn {
  float reed_left, reed_right;
  float outline_left, outline_right;
};

namespace reed_columns {
constexpr ReedColumn generator{frequency_meter::generator_reed_left,
                               frequency_meter::generator_reed_right,
                               frequency_meter::generator_reed_outline_left,
                               frequency_meter::generator_reed_outline_right};
constexpr ReedColumn grid{frequency_meter::grid_reed_left, frequency_meter::grid_reed_right,
                          frequency_meter::grid_reed_outline_left,
                          frequency_meter::grid_reed_outline_right};
}  // namespace reed_columns

// A rotary switch: knob K, red lamp at K - (40, 0), green lamp at K - (0, 40).
struct SwitchSymbol {
  Point knob, red_lamp, green_lamp;
};

// The switch's knob, a disc of radius 20.
constexpr float kSwitchKnobRadius = 20;

constexpr SwitchSymbol make_switch_symbol(Point knob) {
  return {knob, {knob.x - 40, knob.y}, {knob.x, knob.y - 40}};
}

namespace switches {
constexpr SwitchSymbol generator = make_switch_symbol({80, 160});
constexpr SwitchSymbol grid = make_switch_symbol({600, 160});
constexpr SwitchSymbol parallel = make_switch_symbol({330, 260});
}  // namespace switches

// The adjustment knobs; a pointer is 12 pixels long, angle 0 points left.
namespace knobs {
constexpr Point excitation{56, 334};
constexpr Point turbine{56, 414};
constexpr float pointer_length = 12.0f;
// Dark-grey rim at 16, light-grey ring at 15, dark-grey disc at 14; the
// minus sign from 18 to 26 left of the centre, the plus sign 22 right of it
// with its upright 4 up and down.
constexpr float rim_radius = 16;
constexpr float ring_radius = 15;
constexpr float disc_radius = 14;
constexpr float sign_inner = 18;
constexpr float sign_outer = 26;
constexpr float plus_centre = 22;
constexpr float plus_half_height = 4;
}  // namespace knobs

// A lamp, on a switch symbol or among the synchronising lamps: the disc at
// radius 8, a dark-grey ring at 9 and a white rim at 10.
constexpr float kLampRadius = 8;
constexpr float kLampRingRadius = 9;
constexpr float kLampRimRadius = 10;

// The six synchronising lamps: lower row first, left to right.
constexpr std::array<Point, 6> kSyncLamps{
    {{120, 260}, {160, 260}, {200, 260}, {120, 220}, {160, 220}, {200, 220}}};

// ---- Marks a needle can cut, redrawn by the updates -------------------------

struct Stroke {
  float x1, y1, x2, y2;
};

struct Circle {
  float x, y, radius;
};

// The bowl of a hand-drawn 5 and the small circle of a 0 have radius 2; the
// bowl runs from 4 rad counter-clockwise through 3 o'clock to 1.5 rad. The
// 5's upright runs from 2 to 4 pixels above its anchor, one pixel left of
// it, and its top bar 2 pixels wide from there.
constexpr float kDigitRadius = 2.0f;
constexpr float kFiveBowlStart = 4.0f;
constexpr float kFiveBowlEnd = 1.5f;

// The ammeter's full-scale "150": the 0, the 5's anchor and the 1.
constexpr Point kAmmeterLabelZero{200, 336};
constexpr Point kAmmeterLabelFive{193, 336};
constexpr Stroke kAmmeterLabelOne{188, 338, 188, 334};

// The wattmeter's full-scale "100": the two zeros and the 1.
constexpr Point kWattmeterLabelZeros[] = {{346, 336}, {352, 336}};
constexpr Stroke kWattmeterLabelOne{340, 338, 340, 334};

// The power-factor meter: its needle stands upright at cos phi = 1 and
// leans by p, its tip at (476 + 62 sin p, 406 - 68 cos p). The face draws
// the upright needle from y 340 (under the top mark from 336 to 340); an
// update erases it from y 338. The scale is the sector from 0.82 to 2.32 rad.
namespace power_factor {
constexpr float tip_reach_x = 62.0f;
constexpr float tip_centre_dy = 4.0f;
constexpr float tip_reach_y = 68.0f;
constexpr float arc_start = 0.82f;
constexpr float arc_end = 2.32f;
constexpr Stroke top_mark{476, 336, 476, 340};
constexpr Stroke upright_needle_on_face{476, 340, 476, 402};
constexpr Stroke upright_needle_erased{476, 338, 476, 402};
// The legend "cos phi" below the pivot.
constexpr Stroke legend_c[] = {{464, 410, 464, 416}, {464, 410, 467, 410}, {464, 416, 467, 416}};
constexpr Circle legend_o{472, 413, 3};
constexpr Circle legend_phi_bowl{486, 412, 3};
constexpr Stroke legend_phi_bar{486, 409, 486, 417};
constexpr Stroke legend_s[] = {{477, 410, 480, 410}, {477, 413, 480, 413}, {477, 410, 477, 413},
                               {480, 416, 480, 413}, {480, 416, 477, 416}};
}  // namespace power_factor

// The parallel switch's label and the panel title's frame, which the label
// redraws.
constexpr TextField kParallelSwitchLabel{13, 32, 19};
constexpr Box kPanelTitleFrame{232, 16, 407, 32};
constexpr Box kParallelSwitchLabelFrame{248, 192, 400, 208};

// The grid voltmeter's needle at 400 V on the 0 to 500 V scale over a
// quarter turn: 72 degrees.
constexpr float kGridVoltmeterDegrees = 72.0f;

// ---- What each instrument covers ---------------------------------------------

// A rectangle of whole pixels, both corners included.
struct PixelArea {
  int x1, y1, x2, y2;
  constexpr PixelArea joined(const PixelArea& o) const {
    return {x1 < o.x1 ? x1 : o.x1, y1 < o.y1 ? y1 : o.y1, x2 > o.x2 ? x2 : o.x2,
            y2 > o.y2 ? y2 : o.y2};
  }
  constexpr bool contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

constexpr PixelArea area_of(const Box& b) {
  return {static_cast<int>(b.x1), static_cast<int>(b.y1), static_cast<int>(b.x2),
          static_cast<int>(b.y2)};
}
constexpr PixelArea area_around(Point centre, float radius) {
  return area_of(Box{centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius});
}

// A meter: its frame, and its readout field's frame where it has one.
constexpr PixelArea area_of(const MeterFace& face) {
  const PixelArea frame = area_of(Box{face.frame_corner.x, face.frame_corner.y,
                                      face.frame_corner.x + kMeterFrameSize,
                                      face.frame_corner.y + kMeterFrameSize});
  if (face.readout.cells == 0) return frame;
  return frame.joined(area_of(face.readout_frame));
}

// The frequency meter: its frame and both readout fields' frames.
constexpr PixelArea frequency_meter_area() {
  using namespace frequency_meter;
  return area_of(Box{frame_corner.x, frame_corner.y, frame_corner.x + kMeterFrameSize,
                     frame_corner.y + kMeterFrameSize})
      .joined(area_of(generator_readout_frame))
      .joined(area_of(grid_readout_frame));
}

// A rotary switch: its knob and both lamps with their white rims.
constexpr PixelArea area_of(const SwitchSymbol& symbol) {
  return area_around(symbol.knob, kSwitchKnobRadius)
      .joined(area_around(symbol.red_lamp, kLampRimRadius))
      .joined(area_around(symbol.green_lamp, kLampRimRadius));
}

// An adjustment knob: its rim and the minus and plus signs beside it.
constexpr PixelArea knob_area(Point centre) {
  return area_around(centre, knobs::rim_radius)
      .joined(area_of(Box{centre.x - knobs::sign_outer, centre.y - knobs::plus_half_height,
                          centre.x + knobs::sign_outer, centre.y + knobs::plus_half_height}));
}

// The six synchronising lamps with their rims.
constexpr PixelArea sync_lamps_area() {
  PixelArea area = area_around(kSyncLamps[0], kLampRimRadius);
  for (const Point& lamp : kSyncLamps) area = area.joined(area_around(lamp, kLampRimRadius));
  return area;
}

// Tip of a needle at deflection angle a: angle 0 points left, pi/2 up.
inline Point needle_tip(Point pivot, float angle) {
  return {pivot.x - kNeedleLength * std::cos(angle),
          pivot.y - kNeedleLength * std::sin(angle)};
}

// Tip of a knob's pointer at angle b.
inline Point pointer_tip(Point centre, float angle) {
  return {centre.x - knobs::pointer_length * std::cos(angle),
          centre.y - knobs::pointer_length * std::sin(angle)};
}

}  // namespace vonar
