// Needles and readouts of the ammeter, wattmeter and power-factor meter.
//
// Each update prints its value, erases the needle at rest and at its last
// angle in the white of the dial, stores and draws the new needle, and then
// redraws the pivot disc and the face's marks that the white lines may have
// cut: the full-scale label, the zero mark and the scale arc.
#include <cmath>
#include <span>

#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

constexpr const char* kNineSpaces = "         ";

struct Stroke {
  float x1, y1, x2, y2;
};

// The "1" and the top of the "5" of the ammeter's label 150, in the order
// they are redrawn.
constexpr Stroke kAmmeterLabelLines[] = {
    {192, 334, 192, 332}, {192, 332, 194, 332}, {188, 338, 188, 334}};
constexpr Point kAmmeterLabelZero{200, 336};
constexpr Point kAmmeterLabelFiveBowl{193, 336};

// The wattmeter's label 100: two zeros and a "1".
constexpr Point kWattmeterLabelZeros[] = {{346, 336}, {352, 336}};
constexpr Stroke kWattmeterLabelOne{340, 338, 340, 334};

// The digits' small circles and the bowl of a 5 have radius 2; the bowl is
// an arc from 4 rad round through 3 o'clock to 1.5 rad.
constexpr float kDigitRadius = 2.0f;
constexpr float kFiveBowlStart = 4.0f;
constexpr float kFiveBowlEnd = 1.5f;

// The power-factor meter: its needle stands upright at cos phi = 1 and
// leans by p, its tip at (476 + 62 sin p, 406 - 68 cos p); the rest needle
// runs from (476, 338) to the pivot, the top mark from y 336 to 340, and the
// scale arc is the sector from 0.82 to 2.32 rad.
constexpr float kPfTipReachX = 62.0f;
constexpr float kPfTipCentreDy = 4.0f;
constexpr float kPfTipReachY = 68.0f;
constexpr float kPfArcStart = 0.82f;
constexpr float kPfArcEnd = 2.32f;
constexpr Stroke kPfTopMark{476, 336, 476, 340};
constexpr Stroke kPfRestNeedle{476, 338, 476, 402};

// The legend "cos phi" below the pivot, stroke for stroke as on the face.
constexpr Stroke kPfLegendC[] = {{464, 410, 464, 416}, {464, 410, 467, 410}, {464, 416, 467, 416}};
constexpr Point kPfLegendO{472, 413};
constexpr float kPfLegendRadius = 3.0f;
constexpr Point kPfLegendPhiCircle{486, 412};
constexpr Stroke kPfLegendPhiBar{486, 409, 486, 417};
constexpr Stroke kPfLegendS[] = {{477, 410, 480, 410}, {477, 413, 480, 413}, {477, 410, 477, 413},
                                 {480, 416, 480, 413}, {480, 416, 477, 416}};

void line(const Stroke& s, int colour) { draw_line(s.x1, s.y1, s.x2, s.y2, colour); }

void lines(std::span<const Stroke> strokes, int colour) {
  for (const Stroke& s : strokes) line(s, colour);
}

// 1. The readout: the field cleared with spaces, the value with its picture
// in light red three columns further right, the white frame.
void readout(const MeterFace& face, float value, const char* picture) {
  set_cursor(face.readout.row, face.readout.column);
  print_text(kNineSpaces, kNewline);
  set_cursor(face.readout.row, face.value_column);
  set_text_colour(12);
  print_number(value, picture, kNewline);
  const Box& f = face.readout_frame;
  draw_box(f.x1, f.y1, f.x2, f.y2, 15);
}

// A quarter-circle meter's needle from its tip to the pivot.
void needle(const MeterFace& face, float angle, int colour) {
  const Point tip = needle_tip(face.pivot, angle);
  draw_line(tip.x, tip.y, face.pivot.x, face.pivot.y, colour);
}

// 2. The white erasing lines: at rest, then at the stored angle.
void erase_needle(const MeterFace& face, float stored_angle) {
  draw_line(face.zero_mark.x, face.zero_mark.y, face.pivot.x, face.pivot.y, 15);
  needle(face, stored_angle, 15);
}

void pivot_disc(const MeterFace& face) {
  draw_circle(face.pivot.x, face.pivot.y, kPivotRadius, 8);
  flood_fill(face.pivot.x, face.pivot.y, 8, 8);
}

void scale_arc(const MeterFace& face) {
  draw_circle(face.pivot.x, face.pivot.y, kScaleRadius, 0, kScaleArcStart, kScaleArcEnd);
}

void zero_mark(const MeterFace& face) {
  draw_circle(face.zero_mark.x, face.zero_mark.y, face.zero_mark_radius, 0);
}

void power_factor_needle(float angle, int colour) {
  const Point& pivot = faces::power_factor_meter.pivot;
  const float tip_x = pivot.x + kPfTipReachX * std::sin(angle);
  const float tip_y = pivot.y + kPfTipCentreDy - kPfTipReachY * std::cos(angle);
  draw_line(tip_x, tip_y, pivot.x, pivot.y, colour);
}

void power_factor_scale_arc() {
  const Point& pivot = faces::power_factor_meter.pivot;
  draw_circle(pivot.x, pivot.y, kScaleRadius, 0, kPfArcStart, kPfArcEnd);
}

void power_factor_legend() {
  lines(kPfLegendC, 0);
  draw_circle(kPfLegendO.x, kPfLegendO.y, kPfLegendRadius, 0);
  draw_circle(kPfLegendPhiCircle.x, kPfLegendPhiCircle.y, kPfLegendRadius, 0);
  line(kPfLegendPhiBar, 0);
  lines(kPfLegendS, 0);
}

}  // namespace

void update_current_meter() {
  constexpr const MeterFace& face = faces::ammeter;
  // 1, 2. Readout; erase the needle.
  dispatch_key_events();
  readout(face, plant.stator_current, "###.#");
  dispatch_key_events();
  erase_needle(face, plant.current_needle_angle);
  // 3. Full scale 150 A.
  dispatch_key_events();
  plant.current_needle_angle = plant.stator_current * plant.PI / 300.0f;
  dispatch_key_events();
  if (plant.current_needle_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.current_needle_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  needle(face, plant.current_needle_angle, 0);
  // 4. Pivot disc, the label 150, scale arc, zero mark.
  dispatch_key_events();
  pivot_disc(face);
  draw_circle(kAmmeterLabelZero.x, kAmmeterLabelZero.y, kDigitRadius, 0);
  draw_circle(kAmmeterLabelFiveBowl.x, kAmmeterLabelFiveBowl.y, kDigitRadius, 0, kFiveBowlStart,
              kFiveBowlEnd);
  scale_arc(face);
  lines(kAmmeterLabelLines, 0);
  zero_mark(face);
}

void update_power_meter() {
  constexpr const MeterFace& face = faces::wattmeter;
  // 1, 2. Readout; erase the needle.
  dispatch_key_events();
  readout(face, plant.active_power, "###.#");
  dispatch_key_events();
  erase_needle(face, plant.power_needle_angle);
  // 3. Full scale 100 kW; reverse power leaves the needle on zero.
  dispatch_key_events();
  plant.power_needle_angle = plant.active_power * plant.PI / 200.0f;
  dispatch_key_events();
  if (plant.power_needle_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.power_needle_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  if (plant.power_needle_angle < 0.0f) {
    dispatch_key_events();
    plant.power_needle_angle = 0.0f;
  }
  dispatch_key_events();
  needle(face, plant.power_needle_angle, 0);
  // 4. Pivot disc, the label 100, zero mark, scale arc.
  dispatch_key_events();
  pivot_disc(face);
  for (const Point& zero : kWattmeterLabelZeros) draw_circle(zero.x, zero.y, kDigitRadius, 0);
  line(kWattmeterLabelOne, 0);
  zero_mark(face);
  scale_arc(face);
}

void update_power_factor_meter() {
  constexpr const MeterFace& face = faces::power_factor_meter;
  // 1. Pivot disc, top mark, scale arc.
  dispatch_key_events();
  pivot_disc(face);
  line(kPfTopMark, 0);
  power_factor_scale_arc();
  // 2, 3. Readout; erase the needle upright and at its stored angle.
  dispatch_key_events();
  readout(face, plant.power_factor, "#.###");
  dispatch_key_events();
  line(kPfRestNeedle, 15);
  power_factor_needle(plant.pf_needle_angle, 15);
  // 4. Upright at cos phi = 1, to the IND side while over-excited and to the
  // CAP side while under-excited, the stops at cos phi = 0.5 either side.
  dispatch_key_events();
  plant.pf_needle_angle = (1.0f - plant.power_factor) * plant.PI / 2.0f;
  dispatch_key_events();
  if (plant.sin_phi < 0.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = -plant.pf_needle_angle;
  }
  dispatch_key_events();
  if (plant.pf_needle_angle > plant.PI / 4.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = plant.PI / 4.0f;
  }
  dispatch_key_events();
  if (plant.pf_needle_angle < -plant.PI / 4.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = -plant.PI / 4.0f;
  }
  dispatch_key_events();
  power_factor_needle(plant.pf_needle_angle, 0);
  // 5. Legend, top mark, scale arc, pivot disc.
  dispatch_key_events();
  power_factor_legend();
  line(kPfTopMark, 0);
  power_factor_scale_arc();
  pivot_disc(face);
}

}  // namespace vonar
