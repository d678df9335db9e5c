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
}  // namespace frequency_meter

// A rotary switch: knob K, red lamp at K - (40, 0), green lamp at K - (0, 40).
struct SwitchSymbol {
  Point knob, red_lamp, green_lamp;
};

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
}  // namespace knobs

// The six synchronising lamps: lower row first, left to right.
constexpr std::array<Point, 6> kSyncLamps{
    {{120, 260}, {160, 260}, {200, 260}, {120, 220}, {160, 220}, {200, 220}}};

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
