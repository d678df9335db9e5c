// The seven meter faces at rest and the switch symbol's drawings.
//
// A face is drawn whole: frame, dark-grey band, white dial, pivot disc, the
// hand-drawn unit letters and full-scale number, zero mark, the needle at
// rest, the scale arc and the cleared readout field in its white frame. The
// letters and digits are strokes of one pixel, kept below as tables in the
// order they are drawn.
#include <span>

#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// The face's parts relative to the frame's top-left corner.
constexpr float kFrameSize = kMeterFrameSize;
constexpr float kBandInset = 2;
constexpr float kDialInset = 4;

// Switch symbols: knob radius 20 with its light-grey ring at 19; the bar
// X 10 pixels about the knob's centre, one pixel off towards the lower
// right.
constexpr float kKnobRadius = kSwitchKnobRadius;
constexpr float kKnobRingRadius = 19;
constexpr float kBarHalfLength = 14;
constexpr float kBarNearHalfWidth = 4;
constexpr float kBarFarHalfWidth = 6;

// ---- Unit letters and full-scale numbers ----------------------------------

// V of the generator voltmeter; the grid voltmeter's stands 312 further right.
constexpr Stroke kGeneratorVoltmeterV[] = {{128, 60, 134, 72}, {134, 72, 140, 60}};
constexpr Stroke kGridVoltmeterV[] = {{440, 60, 446, 72}, {446, 72, 452, 60}};
constexpr Stroke kSynchroscopeV[] = {{439, 197, 445, 209}, {445, 209, 451, 197}};

// The "500" of a voltmeter, relative to its frame corner: the two zeros,
// the 5's anchor.
constexpr Point kLabel500Zeros[] = {{80, 14}, {86, 14}};
constexpr Point kLabel500Five{73, 14};

constexpr Stroke kAmmeterA[] = {{134, 332, 140, 344}, {134, 332, 128, 344}, {136, 338, 132, 338}};

// "KW": W first, then K.
constexpr Stroke kWattmeterKW[] = {
    {284, 332, 288, 344}, {288, 344, 292, 332}, {292, 332, 296, 344}, {296, 344, 300, 332},
    {278, 344, 278, 332}, {278, 338, 282, 332}, {278, 338, 282, 344}};

// ---- Power-factor meter ---------------------------------------------------

constexpr Stroke kCap[] = {
    // C
    {440, 332, 440, 338}, {440, 332, 443, 332}, {440, 338, 443, 338},
    // A
    {445, 338, 448, 332}, {448, 332, 451, 338}, {447, 335, 449, 335},
    // P
    {456, 332, 456, 335}, {453, 332, 456, 332}, {453, 335, 456, 335}, {453, 332, 453, 338}};
constexpr Stroke kInd[] = {
    // I
    {496, 332, 496, 338},
    // N
    {499, 332, 499, 338}, {503, 332, 503, 338}, {499, 332, 503, 338},
    // D
    {509, 332, 509, 338}, {505, 338, 509, 338}, {505, 332, 509, 332}, {506, 332, 506, 338}};

// ---- Frequency meter ------------------------------------------------------

// "Hz" in large letters.
constexpr Stroke kHz[] = {{280, 60, 280, 79}, {291, 60, 291, 79}, {280, 70, 291, 70},
                          {294, 70, 302, 70}, {294, 79, 302, 70}, {294, 79, 302, 79}};
// "50" at mid height.
constexpr Point kFiftyZero{350, 98};
constexpr Point kFiftyFive{343, 98};
// "52" at the top: the 5's bowl, the 2 cut out of two boxes, then the 5's
// upright and bar.
constexpr Point kFiftyTwoFive{343, 64};
constexpr Box kTwoUpperBox{348, 60, 351, 63};
constexpr Box kTwoLowerBox{348, 64, 351, 66};
constexpr Box kTwoCuts[] = {{349, 65, 351, 65}, {348, 61, 350, 63}};
// "48" at the bottom: the 4 cut out of two boxes around the 8's circles.
constexpr Box kFourUpperBox{342, 130, 345, 134};
constexpr Point kEightCircles[] = {{350, 134}, {350, 130}};
constexpr Box kFourLowerBox{342, 134, 345, 136};
constexpr Box kFourCuts[] = {{342, 135, 344, 136}, {343, 130, 344, 133}};

// ---- Face parts -----------------------------------------------------------

void frame_band_dial(Point corner) {
  const float x = corner.x, y = corner.y;
  draw_box(x, y, x + kFrameSize, y + kFrameSize, kInk);
  fill_box(x + kBandInset, y + kBandInset, x + kFrameSize - kBandInset,
           y + kFrameSize - kBandInset, kBandGrey);
  fill_box(x + kDialInset, y + kDialInset, x + kFrameSize - kDialInset,
           y + kFrameSize - kDialInset, kDialWhite);
}

// Zero mark, the needle at rest on it, and the scale arc of every
// quarter-circle face.
void zero_mark_rest_needle_and_arc(const MeterFace& face) {
  draw_zero_mark(face);
  draw_rest_needle(face);
  draw_scale_arc(face);
}

// A quarter-circle face with a scale number; the letters and the number are
// drawn by `marks`.
template <typename Marks>
void standard_face(const MeterFace& face, Marks marks) {
  frame_band_dial(face.frame_corner);
  draw_pivot_disc(face);
  marks();
  zero_mark_rest_needle_and_arc(face);
  clear_readout(face);
}

Point on_face(const MeterFace& face, Point offset) {
  return {face.frame_corner.x + offset.x, face.frame_corner.y + offset.y};
}

// The "500" as a face draws it: the zeros, then the 5.
void voltmeter_scale_number(const MeterFace& face) {
  for (const Point& zero : kLabel500Zeros) draw_digit_zero(on_face(face, zero));
  draw_digit_five(on_face(face, kLabel500Five));
}

// The lamps of a switch symbol.
void lamp_lit_red(Point r) {
  draw_circle(r.x, r.y, kLampRingRadius, kLampRingGrey);
  draw_circle(r.x, r.y, kLampRadius, kLampRed);
  draw_circle(r.x, r.y, kLampRimRadius, kLampRimWhite);
  flood_fill(r.x, r.y, kLampRed, kLampRed);
}

void lamp_dark_green(Point g) {
  draw_circle(g.x, g.y, kLampRingRadius, kLampRingGrey);
  flood_fill(g.x, g.y, kLampRingGrey, kLampRingGrey);
  draw_circle(g.x, g.y, kLampRadius, kLampGreen);
  draw_circle(g.x, g.y, kLampRimRadius, kLampRimWhite);
}

void knob_disc(Point k) {
  draw_circle(k.x, k.y, kKnobRadius, kKnobGrey);
  flood_fill(k.x, k.y, kKnobGrey, kKnobGrey);
  draw_circle(k.x, k.y, kKnobRingRadius, kPointerGrey);
}

void horizontal_bar(Point k) {
  fill_box(k.x - kBarHalfLength, k.y - kBarNearHalfWidth, k.x + kBarHalfLength,
           k.y + kBarFarHalfWidth, kPointerGrey);
}
void vertical_bar(Point k) {
  fill_box(k.x - kBarNearHalfWidth, k.y - kBarHalfLength, k.x + kBarFarHalfWidth,
           k.y + kBarHalfLength, kPointerGrey);
}

}  // namespace

// ---- Switch symbol ----------------------------------------------------------

void draw_switch_open(const SwitchSymbol& symbol) {
  // Knob with the bar lying horizontal, the red lamp lit, the green lamp
  // dark.
  knob_disc(symbol.knob);
  horizontal_bar(symbol.knob);
  lamp_lit_red(symbol.red_lamp);
  lamp_dark_green(symbol.green_lamp);
}

void draw_switch_closed_over_open(const SwitchSymbol& symbol) {
  const Point r = symbol.red_lamp, g = symbol.green_lamp, k = symbol.knob;
  // The red disc goes dark up to its dark-grey ring, the green disc lights
  // up to its green ring, and the red ring is drawn again.
  flood_fill(r.x, r.y, kLampRingGrey, kLampRingGrey);
  flood_fill(g.x, g.y, kLampGreen, kLampGreen);
  draw_circle(r.x, r.y, kLampRadius, kLampRed);
  // The horizontal bar disappears into the knob (the ring at 19 stays) and
  // the bar stands vertical.
  flood_fill(k.x, k.y, kKnobGrey, kKnobGrey);
  vertical_bar(k);
}

void draw_switch_closed_from_nothing(const SwitchSymbol& symbol) {
  const Point r = symbol.red_lamp, g = symbol.green_lamp, k = symbol.knob;
  // Knob with the bar standing vertical.
  knob_disc(k);
  vertical_bar(k);
  // Red lamp dark with its red ring.
  draw_circle(r.x, r.y, kLampRingRadius, kLampRingGrey);
  draw_circle(r.x, r.y, kLampRimRadius, kLampRimWhite);
  flood_fill(r.x, r.y, kLampRingGrey, kLampRingGrey);
  draw_circle(r.x, r.y, kLampRadius, kLampRed);
  // Green lamp lit.
  draw_circle(g.x, g.y, kLampRingRadius, kLampRingGrey);
  flood_fill(g.x, g.y, kLampRingGrey, kLampRingGrey);
  draw_circle(g.x, g.y, kLampRadius, kLampGreen);
  draw_circle(g.x, g.y, kLampRimRadius, kLampRimWhite);
  flood_fill(g.x, g.y, kLampGreen, kLampGreen);
}

void draw_voltmeter_label_500(const MeterFace& face) {
  // The 5's upright and bar, the two zeros, the 5's bowl, and the upright
  // and bar once more.
  const Point five = on_face(face, kLabel500Five);
  draw_digit_five_upright_and_bar(five);
  for (const Point& zero : kLabel500Zeros) draw_digit_zero(on_face(face, zero));
  draw_digit_five_bowl(five);
  draw_digit_five_upright_and_bar(five);
}

// ---- Faces --------------------------------------------------------------------

void draw_generator_voltmeter_face() {
  dispatch_key_events();
  draw_switch_open(switches::generator);
  const MeterFace& face = faces::generator_voltmeter;
  standard_face(face, [&] {
    draw_strokes(kGeneratorVoltmeterV, kInk);
    voltmeter_scale_number(face);
  });
}

void draw_grid_voltmeter_face() {
  dispatch_key_events();
  draw_switch_open(switches::grid);
  const MeterFace& face = faces::grid_voltmeter;
  standard_face(face, [&] {
    draw_strokes(kGridVoltmeterV, kInk);
    voltmeter_scale_number(face);
  });
}

void draw_ammeter_face() {
  standard_face(faces::ammeter, [] {
    draw_strokes(kAmmeterA, kInk);
    draw_digit_zero(kAmmeterLabelZero);
    draw_digit_five(kAmmeterLabelFive);
    draw_stroke(kAmmeterLabelOne, kInk);
  });
}

void draw_wattmeter_face() {
  standard_face(faces::wattmeter, [] {
    draw_strokes(kWattmeterKW, kInk);
    for (const Point& zero : kWattmeterLabelZeros) draw_digit_zero(zero);
    draw_stroke(kWattmeterLabelOne, kInk);
  });
}

void draw_synchroscope_face() {
  const MeterFace& face = faces::synchroscope;
  // Frame, band, dial; the letter V before the pivot disc; zero mark, rest
  // needle, scale arc. No scale number, no readout field.
  frame_band_dial(face.frame_corner);
  draw_strokes(kSynchroscopeV, kInk);
  draw_pivot_disc(face);
  zero_mark_rest_needle_and_arc(face);
}

void draw_power_factor_meter_face() {
  const MeterFace& face = faces::power_factor_meter;
  // Frame, band, dial; pivot disc.
  frame_band_dial(face.frame_corner);
  draw_pivot_disc(face);
  // CAP to the left, IND to the right.
  draw_strokes(kCap, kInk);
  draw_strokes(kInd, kInk);
  // The needle upright at cos phi = 1 and the mark above it.
  draw_stroke(power_factor::upright_needle_on_face, kInk);
  draw_pf_top_mark();
  // The scale: a sector symmetric about the vertical.
  draw_pf_scale_arc();
  // Readout field, then the legend cos phi.
  clear_readout(face);
  draw_pf_legend();
}

void draw_frequency_meter_face() { draw_frequency_meter_face_for(plant); }

void draw_frequency_meter_face_for(const PlantState& state) {
  using namespace frequency_meter;
  // Frame, band and dial.
  frame_band_dial(frame_corner);
  // The generator's readout field, always.
  clear_field(generator_readout);
  draw_readout_frame(generator_readout_frame);
  // The grid's readout field only while the grid is out: a grid that is in
  // keeps its printed frequency.
  dispatch_key_events();
  if (state.grid_on == 0) {
    clear_field(grid_readout);
    draw_readout_frame(grid_readout_frame);
  }
  // The reeds at rest, grid column then generator column, row by row.
  draw_reed_outlines_of_both_columns();
  // Hz.
  draw_strokes(kHz, kInk);
  // "50".
  draw_digit_zero(kFiftyZero);
  draw_digit_five(kFiftyFive);
  // "52": the 5's bowl, the 2 cut out of two boxes, then the 5's upright and
  // bar.
  draw_digit_five_bowl(kFiftyTwoFive);
  draw_box(kTwoUpperBox.x1, kTwoUpperBox.y1, kTwoUpperBox.x2, kTwoUpperBox.y2, kInk);
  draw_box(kTwoLowerBox.x1, kTwoLowerBox.y1, kTwoLowerBox.x2, kTwoLowerBox.y2, kInk);
  for (const Box& cut : kTwoCuts) fill_box(cut.x1, cut.y1, cut.x2, cut.y2, kDialWhite);
  draw_digit_five_upright_and_bar(kFiftyTwoFive);
  // "48": the 4 cut out of two boxes around the 8's circles.
  draw_box(kFourUpperBox.x1, kFourUpperBox.y1, kFourUpperBox.x2, kFourUpperBox.y2, kInk);
  for (const Point& c : kEightCircles) draw_digit_zero(c);
  draw_box(kFourLowerBox.x1, kFourLowerBox.y1, kFourLowerBox.x2, kFourLowerBox.y2, kInk);
  for (const Box& cut : kFourCuts) fill_box(cut.x1, cut.y1, cut.x2, cut.y2, kDialWhite);
  // Ticks at y 60, 98 and 136.
  for (int i = 0; i <= last_tick_offset; i += tick_spacing) {
    const float y = reed_ladder_top + static_cast<float>(i);
    draw_line(tick_left, y, tick_right, y, kInk);
  }
}

}  // namespace vonar
