// Where the instruments stand on the control panel, written down here in
// screen pixels on their own: the tests check the drawings against these
// numbers and not against the table the panel code draws from, so a wrong
// row in that table shows up as a failing test.
#pragma once

#include <array>
#include <cmath>

#include "screen_reader.h"

namespace vonar::testing {

struct Spot {
  float x, y;
};

inline int px_at(Spot p, float dx = 0, float dy = 0) {
  return px(round_px(p.x + dx), round_px(p.y + dy));
}

struct FacePlace {
  Spot frame_corner;       // top-left of the 100 x 100 frame
  Spot pivot;
  Spot zero_mark;          // centre of the zero mark
  int zero_mark_radius;    // 0: none
  int readout_row, readout_column;  // first cell of the readout field
  Outline readout_frame;   // white; all zero: no readout
};

namespace places {

inline constexpr FacePlace generator_voltmeter{{114, 50}, {194, 130}, {128, 130}, 2, 11, 17, {128, 160, 200, 176}};
inline constexpr FacePlace grid_voltmeter{{426, 50}, {506, 130}, {440, 130}, 2, 11, 56, {440, 160, 512, 176}};
inline constexpr FacePlace ammeter{{114, 322}, {194, 402}, {128, 402}, 2, 28, 17, {128, 432, 200, 448}};
inline constexpr FacePlace wattmeter{{266, 322}, {346, 402}, {280, 402}, 2, 28, 36, {280, 432, 352, 448}};
inline constexpr FacePlace synchroscope{{425, 187}, {505, 267}, {439, 267}, 3, 0, 0, {0, 0, 0, 0}};
inline constexpr FacePlace power_factor_meter{{426, 322}, {476, 402}, {0, 0}, 0, 28, 56, {440, 432, 512, 448}};

// The frequency meter's two readout frames.
inline constexpr Outline generator_frequency_frame{231, 96, 264, 112};
inline constexpr Outline grid_frequency_frame{376, 96, 408, 112};

// A rotary switch: the knob and its two lamps.
struct SwitchPlace {
  Spot knob, red_lamp, green_lamp;
};
inline constexpr SwitchPlace generator_switch{{80, 160}, {40, 160}, {80, 120}};
inline constexpr SwitchPlace grid_switch{{600, 160}, {560, 160}, {600, 120}};
inline constexpr SwitchPlace parallel_switch{{330, 260}, {290, 260}, {330, 220}};

inline constexpr Spot excitation_knob{56, 334};
inline constexpr Spot turbine_knob{56, 414};

// The six synchronising lamps: lower row first, left to right.
inline constexpr std::array<Spot, 6> sync_lamps{
    {{120, 260}, {160, 260}, {200, 260}, {120, 220}, {160, 220}, {200, 220}}};

}  // namespace places

// Tip of a meter needle (66 pixels) and of a knob's pointer (12 pixels) at
// an angle: 0 points left, pi/2 up.
inline Spot needle_end(Spot pivot, float angle) {
  return {pivot.x - 66.0f * std::cos(angle), pivot.y - 66.0f * std::sin(angle)};
}
inline Spot pointer_end(Spot centre, float angle) {
  return {centre.x - 12.0f * std::cos(angle), centre.y - 12.0f * std::sin(angle)};
}

}  // namespace vonar::testing
