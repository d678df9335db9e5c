// The parts every instrument is made of: see meter_parts.h.
#include "panel/meter_parts.h"

#include <cmath>
#include <string>

#include "panel/colours.h"
#include "platform/platform.h"

namespace vonar {

// ---- Strokes and digits ------------------------------------------------------

void draw_stroke(const Stroke& s, int colour) { draw_line(s.x1, s.y1, s.x2, s.y2, colour); }

// The strokes go down in table order, so a glyph appears in the sequence its table lists. An empty
// span draws nothing.
void draw_strokes(std::span<const Stroke> strokes, int colour) {
  for (const Stroke& s : strokes) draw_stroke(s, colour);
}

void draw_ring(const Circle& c, int colour) { draw_circle(c.x, c.y, c.radius, colour); }

void draw_digit_zero(Point centre) { draw_circle(centre.x, centre.y, kDigitRadius, kInk); }

// The anchor is the centre of the bowl's arc, not a corner of the digit. The upright and bar hang
// off the same point, so all parts of a 5 must be given the same anchor.
void draw_digit_five_bowl(Point anchor) {
  draw_circle(anchor.x, anchor.y, kDigitRadius, kInk, kFiveBowlStart, kFiveBowlEnd);
}

// With the anchor at 343, 98 the upright runs at x 342 from y 96 up to 94, and the bar from x 342
// to 344 at y 94.
void draw_digit_five_upright_and_bar(Point anchor) {
  draw_line(anchor.x - 1, anchor.y - 2, anchor.x - 1, anchor.y - 4, kInk);
  draw_line(anchor.x - 1, anchor.y - 4, anchor.x + 1, anchor.y - 4, kInk);
}

void draw_digit_five(Point anchor) {
  draw_digit_five_bowl(anchor);
  draw_digit_five_upright_and_bar(anchor);
}

// ---- Needles of the quarter-circle faces -----------------------------------

namespace {

// Drawing and erasing both come through here, so for equal angles they pass the same end points in
// the same order and cover the same pixels.
void needle_to_pivot(const MeterFace& face, float angle, int colour) {
  const Point tip = needle_tip(face.pivot, angle);
  draw_line(tip.x, tip.y, face.pivot.x, face.pivot.y, colour);
}

// This line starts at the centre of the zero mark instead of a tip computed from an angle, so a
// needle at rest has to be erased with erase_rest_needle.
void rest_needle(const MeterFace& face, int colour) {
  draw_line(face.zero_mark.x, face.zero_mark.y, face.pivot.x, face.pivot.y, colour);
}

// The angle counts from the vertical: at 0 the sine is 0 and the tip stands straight above or
// below the pivot's x. Separate reaches for x and y let the tip follow an ellipse.
void pf_needle(float angle, int colour) {
  const Point& pivot = faces::power_factor_meter.pivot;
  const float tip_x = pivot.x + power_factor::tip_reach_x * std::sin(angle);
  const float tip_y =
      pivot.y + power_factor::tip_centre_dy - power_factor::tip_reach_y * std::cos(angle);
  draw_line(tip_x, tip_y, pivot.x, pivot.y, colour);
}

void knob_pointer(Point knob, float angle, int colour) {
  const Point tip = pointer_tip(knob, angle);
  draw_line(knob.x, knob.y, tip.x, tip.y, colour);
}

}  // namespace

void draw_needle(const MeterFace& face, float angle) { needle_to_pivot(face, angle, kInk); }

// Pass the angle the needle was drawn at, not the new one. The white line runs right to the pivot,
// so it also cuts through the pivot disc and through any marks in its path.
void erase_needle(const MeterFace& face, float angle) {
  needle_to_pivot(face, angle, kDialWhite);
}

// Same end points as draw_needle, but starting at the pivot.
void draw_needle_from_pivot(const MeterFace& face, float angle) {
  const Point tip = needle_tip(face.pivot, angle);
  draw_line(face.pivot.x, face.pivot.y, tip.x, tip.y, kInk);
}

void draw_rest_needle(const MeterFace& face) { rest_needle(face, kInk); }

void erase_rest_needle(const MeterFace& face) { rest_needle(face, kDialWhite); }

// The ring comes first because it is the border that stops the fill. With a gap in it, the fill
// would run out over the dial.
void draw_pivot_disc(const MeterFace& face) {
  draw_circle(face.pivot.x, face.pivot.y, kPivotRadius, kPivotGrey);
  flood_fill(face.pivot.x, face.pivot.y, kPivotGrey, kPivotGrey);
}

// Only the fill's starting pixel differs from draw_pivot_disc. That matters when something is
// already drawn inside the ring, since the fill spreads from where it starts.
void draw_pivot_disc_filled_from_left(const MeterFace& face) {
  draw_circle(face.pivot.x, face.pivot.y, kPivotRadius, kPivotGrey);
  flood_fill(face.pivot.x - 1, face.pivot.y, kPivotGrey, kPivotGrey);
}

void draw_scale_arc(const MeterFace& face) {
  draw_circle(face.pivot.x, face.pivot.y, kScaleRadius, kInk, kScaleArcStart, kScaleArcEnd);
}

void draw_zero_mark(const MeterFace& face) {
  draw_circle(face.zero_mark.x, face.zero_mark.y, face.zero_mark_radius, kInk);
}

// ---- The power-factor meter ---------------------------------------------------

void draw_pf_needle(float angle) { pf_needle(angle, kInk); }

void erase_pf_needle(float angle) { pf_needle(angle, kDialWhite); }

void erase_pf_upright_needle() { draw_stroke(power_factor::upright_needle_erased, kDialWhite); }

// Whitens exactly the stroke that the face drawing puts down, whereas erase_pf_upright_needle uses
// a stroke of its own.
void erase_pf_upright_needle_on_face() {
  draw_stroke(power_factor::upright_needle_on_face, kDialWhite);
}

void draw_pf_top_mark() { draw_stroke(power_factor::top_mark, kInk); }

void draw_pf_scale_arc() {
  const Point& pivot = faces::power_factor_meter.pivot;
  draw_circle(pivot.x, pivot.y, kScaleRadius, kInk, power_factor::arc_start,
              power_factor::arc_end);
}

void draw_pf_legend() {
  draw_strokes(power_factor::legend_c, kInk);
  draw_ring(power_factor::legend_o, kInk);
  draw_ring(power_factor::legend_phi_bowl, kInk);
  draw_stroke(power_factor::legend_phi_bar, kInk);
  draw_strokes(power_factor::legend_s, kInk);
}

// ---- Readouts -------------------------------------------------------------

void clear_field(const TextField& field) { clear_cells(field, field.column, field.cells); }

// The count must not be negative: the cast would turn it into an enormous length. The text colour
// is left as it was, unlike in blank_reading.
void clear_cells(const TextField& field, int column, int count) {
  set_cursor(field.row, column);
  print_text(std::string(static_cast<std::size_t>(count), ' '), kNewline);
}

void draw_readout_frame(const Box& f) { draw_box(f.x1, f.y1, f.x2, f.y2, kReadoutFrameWhite); }

// The frame follows the blanks, so any part of it that the cleared cells overlap is restored.
void clear_readout(const MeterFace& face) {
  clear_field(face.readout);
  draw_readout_frame(face.readout_frame);
}

// Red stays selected afterwards, because the text colour is shared by everything that prints.
void print_reading(const TextField& field, int column, float value, std::string_view picture) {
  set_cursor(field.row, column);
  set_text_colour(kReadoutRed);
  print_number(value, picture, kNewline);
}

void print_face_reading(const MeterFace& face, float value, std::string_view picture) {
  print_reading(face.readout, face.value_column, value, picture);
}

// Clearing first removes digits of the old reading that the new one would not cover, and the frame
// goes last to repair what the text touched.
void show_face_reading(const MeterFace& face, float value, std::string_view picture) {
  clear_field(face.readout);
  print_face_reading(face, value, picture);
  draw_readout_frame(face.readout_frame);
}

// The colour is whatever the last print or select_readout_red left, so anything that runs in
// between and changes it also changes this reading.
void print_reading_in_current_colour(const TextField& field, int column, float value,
                                     std::string_view picture) {
  set_cursor(field.row, column);
  print_number(value, picture, kNewline);
}

void print_reading_text(const TextField& field, int column, std::string_view text) {
  set_cursor(field.row, column);
  set_text_colour(kReadoutRed);
  print_text(text, kNewline);
}

void blank_reading(const TextField& field, int column, int count) {
  set_cursor(field.row, column);
  set_text_colour(kReadoutRed);
  print_text(std::string(static_cast<std::size_t>(count), ' '), kNewline);
}

void select_readout_red() { set_text_colour(kReadoutRed); }

// ---- Knob pointers ----------------------------------------------------------

void draw_knob_pointer(Point knob, float angle) { knob_pointer(knob, angle, kPointerGrey); }

// Uses the knob's own grey, so the pointer vanishes into the disc. The angle must be the one it
// was drawn at.
void erase_knob_pointer(Point knob, float angle) { knob_pointer(knob, angle, kKnobGrey); }

// The rest pointer lies horizontally to the left of the knob's centre, and its end is worked out
// directly, without pointer_tip.
void erase_knob_rest_pointer(Point knob) {
  draw_line(knob.x, knob.y, knob.x - knobs::pointer_length, knob.y, kKnobGrey);
}

// ---- Reeds ------------------------------------------------------------------

void clear_reed_column(const ReedColumn& column) {
  using namespace frequency_meter;
  // The last offset is included, so the bottom reed is cleared too.
  for (int i = 0; i <= reed_ladder_last_offset; i += reed_spacing) {
    const float top = column_clear_top + static_cast<float>(i);
    fill_box(column.reed_left, top, column.reed_right, top + column_clear_height, kDialWhite);
  }
}

void light_reed(const ReedColumn& column, float frequency) {
  using namespace frequency_meter;
  // Both limits still light a reed. Outside them nothing is drawn, and after show_reeds_at the
  // column is left with its outlines alone.
  if (frequency < lowest_frequency || frequency > highest_frequency) return;
  // The top row where the formula places it, rounded as the screen rounds
  // (halves to even), and the reed 4 rows high from there: rounding both
  // ends on their own made the reed 3 rows high at 49 Hz and 5 at 51 Hz.
  const float top = std::nearbyint(lit_reed_top_at_48_hz -
                                   (reed_pixels_per_hz * frequency - lit_reed_offset));
  // Halves go to the even row: 78.5 becomes 78 and 79.5 becomes 80. The lower edge is then a fixed
  // distance from a whole row.
  fill_box(column.reed_left, top, column.reed_right, top + lit_reed_height, kReedGrey);
}

void draw_reed_outlines(const ReedColumn& column) {
  using namespace frequency_meter;
  for (int i = 0; i <= reed_ladder_last_offset; i += reed_spacing) {
    const float top = reed_ladder_top + static_cast<float>(i);
    draw_box(column.outline_left, top, column.outline_right, top + reed_outline_height,
             kReedGrey);
  }
}

// Works row by row across both columns, grid first, where two calls of draw_reed_outlines would
// finish one column before starting the other.
void draw_reed_outlines_of_both_columns() {
  using namespace frequency_meter;
  const ReedColumn& grid = reed_columns::grid;
  const ReedColumn& generator = reed_columns::generator;
  for (int i = 0; i <= reed_ladder_last_offset; i += reed_spacing) {
    const float top = reed_ladder_top + static_cast<float>(i);
    draw_box(grid.outline_left, top, grid.outline_right, top + reed_outline_height, kReedGrey);
    draw_box(generator.outline_left, top, generator.outline_right, top + reed_outline_height,
             kReedGrey);
  }
}

// The outlines come last because the white clearing and the grey reed may both paint over them.
// Clearing has to precede lighting, or it would wipe the new reed.
void show_reeds_at(const ReedColumn& column, float frequency) {
  clear_reed_column(column);
  light_reed(column, frequency);
  draw_reed_outlines(column);
}

}  // namespace vonar
