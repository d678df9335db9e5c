// The seven meter faces at rest and the switch symbol's drawings.
//
// A face is drawn whole: frame, dark-grey band, white dial, pivot disc, the
// hand-drawn unit letters and full-scale number, zero mark, the needle at
// rest, the scale arc and the cleared readout field in its white frame. The
// letters and digits are strokes of one pixel, kept below as tables in the
// order they are drawn.
#include <span>

#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

constexpr const char* kNineSpaces = "         ";
constexpr const char* kFourSpaces = "    ";

struct Stroke {
  float x1, y1, x2, y2;
};

struct Circle {
  float x, y, radius;
};

// The bowl of a hand-drawn 5 and the small circle of a 0 have radius 2; the
// bowl runs from 4 rad counter-clockwise through 3 o'clock to 1.5 rad.
constexpr float kDigitRadius = 2.0f;
constexpr float kFiveBowlStart = 4.0f;
constexpr float kFiveBowlEnd = 1.5f;

// The face's parts relative to the frame's top-left corner.
constexpr float kFrameSize = 100;
constexpr float kBandInset = 2;
constexpr float kDialInset = 4;

// Switch symbols: knob radius 20 with its light-grey ring at 19; lamps with
// the lamp disc at 8, a dark-grey ring at 9 and a white rim at 10.
constexpr float kKnobRadius = 20;
constexpr float kKnobRingRadius = 19;
constexpr float kLampRadius = 8;
constexpr float kLampRingRadius = 9;
constexpr float kLampRimRadius = 10;

void line(const Stroke& s, int colour) { draw_line(s.x1, s.y1, s.x2, s.y2, colour); }

void lines(std::span<const Stroke> strokes, int colour) {
  for (const Stroke& s : strokes) line(s, colour);
}

void circle(const Circle& c, int colour) { draw_circle(c.x, c.y, c.radius, colour); }

void frame_box(const Box& b) { draw_box(b.x1, b.y1, b.x2, b.y2, 15); }

// A hand-drawn 5 about its anchor (a, b): the bowl, then the short upright
// and the top bar.
void digit_five(Point anchor) {
  draw_circle(anchor.x, anchor.y, kDigitRadius, 0, kFiveBowlStart, kFiveBowlEnd);
  draw_line(anchor.x - 1, anchor.y - 2, anchor.x - 1, anchor.y - 4, 0);
  draw_line(anchor.x - 1, anchor.y - 4, anchor.x + 1, anchor.y - 4, 0);
}

void digit_zero(Point centre) { draw_circle(centre.x, centre.y, kDigitRadius, 0); }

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
constexpr Point kAmmeterLabelZero{200, 336};
constexpr Point kAmmeterLabelFive{193, 336};
constexpr Stroke kAmmeterLabelOne{188, 338, 188, 334};

// "KW": W first, then K.
constexpr Stroke kWattmeterKW[] = {
    {284, 332, 288, 344}, {288, 344, 292, 332}, {292, 332, 296, 344}, {296, 344, 300, 332},
    {278, 344, 278, 332}, {278, 338, 282, 332}, {278, 338, 282, 344}};
constexpr Point kWattmeterLabelZeros[] = {{346, 336}, {352, 336}};
constexpr Stroke kWattmeterLabelOne{340, 338, 340, 334};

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
constexpr Stroke kPfRestNeedle{476, 340, 476, 402};
constexpr Stroke kPfTopMark{476, 336, 476, 340};
constexpr float kPfArcStart = 0.82f;
constexpr float kPfArcEnd = 2.32f;
// The legend "cos phi" below the pivot.
constexpr Stroke kLegendC[] = {{464, 410, 464, 416}, {464, 410, 467, 410}, {464, 416, 467, 416}};
constexpr Circle kLegendO{472, 413, 3};
constexpr Circle kLegendPhiBowl{486, 412, 3};
constexpr Stroke kLegendPhiBar{486, 409, 486, 417};
constexpr Stroke kLegendS[] = {{477, 410, 480, 410}, {477, 413, 480, 413}, {477, 410, 477, 413},
                               {480, 416, 480, 413}, {480, 416, 477, 416}};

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
// Ticks at 52, 50 and 48 Hz between the reeds and the numbers.
constexpr float kTickLeft = 332, kTickRight = 335;

// ---- Face parts -----------------------------------------------------------

void frame_band_dial(Point corner) {
  const float x = corner.x, y = corner.y;
  draw_box(x, y, x + kFrameSize, y + kFrameSize, 0);
  fill_box(x + kBandInset, y + kBandInset, x + kFrameSize - kBandInset,
           y + kFrameSize - kBandInset, 8);
  fill_box(x + kDialInset, y + kDialInset, x + kFrameSize - kDialInset,
           y + kFrameSize - kDialInset, 15);
}

void pivot_disc(Point pivot) {
  draw_circle(pivot.x, pivot.y, kPivotRadius, 8);
  flood_fill(pivot.x, pivot.y, 8, 8);
}

void blank_field(const TextField& field, const char* spaces) {
  set_cursor(field.row, field.column);
  print_text(spaces, kNewline);
}

// Zero mark, needle at rest on it, scale arc: steps 4 to 6 of every
// quarter-circle face.
void zero_mark_rest_needle_and_arc(const MeterFace& face) {
  draw_circle(face.zero_mark.x, face.zero_mark.y, face.zero_mark_radius, 0);
  draw_line(face.zero_mark.x, face.zero_mark.y, face.pivot.x, face.pivot.y, 0);
  draw_circle(face.pivot.x, face.pivot.y, kScaleRadius, 0, kScaleArcStart, kScaleArcEnd);
}

void readout_field(const MeterFace& face) {
  blank_field(face.readout, kNineSpaces);
  frame_box(face.readout_frame);
}

// A quarter-circle face with a scale number; the letters and the number are
// drawn by `marks`.
template <typename Marks>
void standard_face(const MeterFace& face, Marks marks) {
  frame_band_dial(face.frame_corner);
  pivot_disc(face.pivot);
  marks();
  zero_mark_rest_needle_and_arc(face);
  readout_field(face);
}

// The "500" as a face draws it: the zeros, then the 5.
void voltmeter_scale_number(const MeterFace& face) {
  const Point c = face.frame_corner;
  for (const Point& zero : kLabel500Zeros) digit_zero({c.x + zero.x, c.y + zero.y});
  digit_five({c.x + kLabel500Five.x, c.y + kLabel500Five.y});
}

// The 5's upright and top bar of the "500", which a needle at full scale cuts.
void label_500_upright_and_bar(const MeterFace& face) {
  const float a = face.frame_corner.x + kLabel500Five.x;
  const float b = face.frame_corner.y + kLabel500Five.y;
  draw_line(a - 1, b - 2, a - 1, b - 4, 0);
  draw_line(a - 1, b - 4, a + 1, b - 4, 0);
}

// The lamps of a switch symbol.
void lamp_lit_red(Point r) {
  draw_circle(r.x, r.y, kLampRingRadius, 8);
  draw_circle(r.x, r.y, kLampRadius, 12);
  draw_circle(r.x, r.y, kLampRimRadius, 15);
  flood_fill(r.x, r.y, 12, 12);
}

void lamp_dark_green(Point g) {
  draw_circle(g.x, g.y, kLampRingRadius, 8);
  flood_fill(g.x, g.y, 8, 8);
  draw_circle(g.x, g.y, kLampRadius, 10);
  draw_circle(g.x, g.y, kLampRimRadius, 15);
}

void knob_disc(Point k) {
  draw_circle(k.x, k.y, kKnobRadius, 8);
  flood_fill(k.x, k.y, 8, 8);
  draw_circle(k.x, k.y, kKnobRingRadius, 7);
}

void horizontal_bar(Point k) { fill_box(k.x - 14, k.y - 4, k.x + 14, k.y + 6, 7); }
void vertical_bar(Point k) { fill_box(k.x - 4, k.y - 14, k.x + 6, k.y + 14, 7); }

}  // namespace

// ---- Switch symbol ----------------------------------------------------------

void draw_switch_open(const SwitchSymbol& symbol) {
  // 1. Knob with the bar lying horizontal.
  knob_disc(symbol.knob);
  horizontal_bar(symbol.knob);
  // 2. Red lamp lit.
  lamp_lit_red(symbol.red_lamp);
  // 3. Green lamp dark.
  lamp_dark_green(symbol.green_lamp);
}

void draw_switch_closed_over_open(const SwitchSymbol& symbol) {
  const Point r = symbol.red_lamp, g = symbol.green_lamp, k = symbol.knob;
  // 1. The red disc goes dark up to its dark-grey ring.
  flood_fill(r.x, r.y, 8, 8);
  // 2. The green disc lights up to its green ring.
  flood_fill(g.x, g.y, 10, 10);
  // 3. The red ring again.
  draw_circle(r.x, r.y, kLampRadius, 12);
  // 4. The horizontal bar disappears into the knob; the ring at 19 stays.
  flood_fill(k.x, k.y, 8, 8);
  // 5. The vertical bar.
  vertical_bar(k);
}

void draw_switch_closed_from_nothing(const SwitchSymbol& symbol) {
  const Point r = symbol.red_lamp, g = symbol.green_lamp, k = symbol.knob;
  // Knob with the bar standing vertical.
  knob_disc(k);
  vertical_bar(k);
  // Red lamp dark with its red ring.
  draw_circle(r.x, r.y, kLampRingRadius, 8);
  draw_circle(r.x, r.y, kLampRimRadius, 15);
  flood_fill(r.x, r.y, 8, 8);
  draw_circle(r.x, r.y, kLampRadius, 12);
  // Green lamp lit.
  draw_circle(g.x, g.y, kLampRingRadius, 8);
  flood_fill(g.x, g.y, 8, 8);
  draw_circle(g.x, g.y, kLampRadius, 10);
  draw_circle(g.x, g.y, kLampRimRadius, 15);
  flood_fill(g.x, g.y, 10, 10);
}

void draw_voltmeter_label_500(const MeterFace& face) {
  // The 5's upright and bar, the two zeros, the 5's bowl, and the upright
  // and bar once more.
  label_500_upright_and_bar(face);
  const Point c = face.frame_corner;
  for (const Point& zero : kLabel500Zeros) digit_zero({c.x + zero.x, c.y + zero.y});
  draw_circle(c.x + kLabel500Five.x, c.y + kLabel500Five.y, kDigitRadius, 0, kFiveBowlStart,
              kFiveBowlEnd);
  label_500_upright_and_bar(face);
}

// ---- Faces --------------------------------------------------------------------

void draw_generator_voltmeter_face() {
  dispatch_key_events();
  draw_switch_open(switches::generator);
  const MeterFace& face = faces::generator_voltmeter;
  standard_face(face, [&] {
    lines(kGeneratorVoltmeterV, 0);
    voltmeter_scale_number(face);
  });
}

void draw_grid_voltmeter_face() {
  dispatch_key_events();
  draw_switch_open(switches::grid);
  const MeterFace& face = faces::grid_voltmeter;
  standard_face(face, [&] {
    lines(kGridVoltmeterV, 0);
    voltmeter_scale_number(face);
  });
}

void draw_ammeter_face() {
  standard_face(faces::ammeter, [] {
    lines(kAmmeterA, 0);
    digit_zero(kAmmeterLabelZero);
    digit_five(kAmmeterLabelFive);
    line(kAmmeterLabelOne, 0);
  });
}

void draw_wattmeter_face() {
  standard_face(faces::wattmeter, [] {
    lines(kWattmeterKW, 0);
    for (const Point& zero : kWattmeterLabelZeros) digit_zero(zero);
    line(kWattmeterLabelOne, 0);
  });
}

void draw_synchroscope_face() {
  const MeterFace& face = faces::synchroscope;
  // Frame, band, dial; the letter V before the pivot disc; zero mark, rest
  // needle, scale arc. No scale number, no readout field.
  frame_band_dial(face.frame_corner);
  lines(kSynchroscopeV, 0);
  pivot_disc(face.pivot);
  zero_mark_rest_needle_and_arc(face);
}

void draw_power_factor_meter_face() {
  const MeterFace& face = faces::power_factor_meter;
  // 1, 2. Frame, band, dial; pivot disc.
  frame_band_dial(face.frame_corner);
  pivot_disc(face.pivot);
  // 3, 4. CAP to the left, IND to the right.
  lines(kCap, 0);
  lines(kInd, 0);
  // 5. The needle upright at cos phi = 1 and the mark above it.
  line(kPfRestNeedle, 0);
  line(kPfTopMark, 0);
  // 6. The scale: a sector symmetric about the vertical.
  draw_circle(face.pivot.x, face.pivot.y, kScaleRadius, 0, kPfArcStart, kPfArcEnd);
  // 7. Readout field.
  readout_field(face);
  // 8. The legend cos phi.
  lines(kLegendC, 0);
  circle(kLegendO, 0);
  circle(kLegendPhiBowl, 0);
  line(kLegendPhiBar, 0);
  lines(kLegendS, 0);
}

void draw_frequency_meter_face() {
  using namespace frequency_meter;
  // 1. Frame, band and dial.
  frame_band_dial(frame_corner);
  // 2. The generator's readout field, always.
  blank_field(generator_readout, kFourSpaces);
  frame_box(generator_readout_frame);
  // 3. The grid's readout field only while the grid is out: a grid that is
  // in keeps its printed frequency.
  dispatch_key_events();
  if (plant.grid_on == 0) {
    blank_field(grid_readout, kFourSpaces);
    frame_box(grid_readout_frame);
  }
  // 4. The reeds at rest, grid column then generator column, row by row.
  for (int i = 0; i <= 76; i += 3) {
    const float top = reed_ladder_top + static_cast<float>(i);
    draw_box(grid_reed_outline_left, top, grid_reed_outline_right, top + 2, 8);
    draw_box(generator_reed_outline_left, top, generator_reed_outline_right, top + 2, 8);
  }
  // 5. Hz.
  lines(kHz, 0);
  // 6. 50.
  digit_zero(kFiftyZero);
  digit_five(kFiftyFive);
  // 7. 52.
  draw_circle(kFiftyTwoFive.x, kFiftyTwoFive.y, kDigitRadius, 0, kFiveBowlStart, kFiveBowlEnd);
  draw_box(kTwoUpperBox.x1, kTwoUpperBox.y1, kTwoUpperBox.x2, kTwoUpperBox.y2, 0);
  draw_box(kTwoLowerBox.x1, kTwoLowerBox.y1, kTwoLowerBox.x2, kTwoLowerBox.y2, 0);
  for (const Box& cut : kTwoCuts) fill_box(cut.x1, cut.y1, cut.x2, cut.y2, 15);
  draw_line(kFiftyTwoFive.x - 1, kFiftyTwoFive.y - 2, kFiftyTwoFive.x - 1, kFiftyTwoFive.y - 4, 0);
  draw_line(kFiftyTwoFive.x - 1, kFiftyTwoFive.y - 4, kFiftyTwoFive.x + 1, kFiftyTwoFive.y - 4, 0);
  // 8. 48.
  draw_box(kFourUpperBox.x1, kFourUpperBox.y1, kFourUpperBox.x2, kFourUpperBox.y2, 0);
  for (const Point& c : kEightCircles) digit_zero(c);
  draw_box(kFourLowerBox.x1, kFourLowerBox.y1, kFourLowerBox.x2, kFourLowerBox.y2, 0);
  for (const Box& cut : kFourCuts) fill_box(cut.x1, cut.y1, cut.x2, cut.y2, 15);
  // 9. Ticks at y 60, 98 and 136.
  for (int i = 0; i <= 80; i += 38) {
    const float y = reed_ladder_top + static_cast<float>(i);
    draw_line(kTickLeft, y, kTickRight, y, 0);
  }
}

}  // namespace vonar
