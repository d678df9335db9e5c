// The parts every instrument is made of, and what happens to them after the
// panel is drawn: needles drawn, erased and put at rest, pivot discs, scale
// arcs and zero marks, readouts cleared, printed and framed, knob pointers,
// and the reeds of the frequency meter. Faces, updates, key handlers and the
// generator response all move their instruments through these, so each
// stroke is written once, with its coordinates from instrument_geometry.h.
// Every drawing and text call is a dispatch point, so each part keeps
// the order of its calls; the callers keep their own dispatch points too.
#pragma once

#include <span>
#include <string_view>

#include "panel/instrument_geometry.h"

namespace vonar {

// ---- Strokes and digits ------------------------------------------------------

void draw_stroke(const Stroke& stroke, int colour);
void draw_strokes(std::span<const Stroke> strokes, int colour);
void draw_ring(const Circle& circle, int colour);
// A hand-drawn 0: a small circle about its centre.
void draw_digit_zero(Point centre);
// The bowl of a hand-drawn 5 about its anchor.
void draw_digit_five_bowl(Point anchor);
// The upright and top bar of a hand-drawn 5.
void draw_digit_five_upright_and_bar(Point anchor);
// A whole hand-drawn 5: bowl, upright, top bar.
void draw_digit_five(Point anchor);

// ---- Needles of the quarter-circle faces -----------------------------------

// The needle at a deflection angle, drawn from its tip to the pivot.
void draw_needle(const MeterFace& face, float angle);
void erase_needle(const MeterFace& face, float angle);
// The needle drawn the other way, from the pivot to its tip, as the
// synchroscope's live needle is.
void draw_needle_from_pivot(const MeterFace& face, float angle);
// The needle at rest on the zero mark, from the mark to the pivot.
void draw_rest_needle(const MeterFace& face);
void erase_rest_needle(const MeterFace& face);

void draw_pivot_disc(const MeterFace& face);
// The pivot disc filled from the pixel just left of the pivot (where a
// needle through the pivot could stop a fill from the pivot itself).
void draw_pivot_disc_filled_from_left(const MeterFace& face);
void draw_scale_arc(const MeterFace& face);
void draw_zero_mark(const MeterFace& face);

// ---- The power-factor meter ---------------------------------------------------

void draw_pf_needle(float angle);
void erase_pf_needle(float angle);
// The upright needle as an update erases it (from y 338 to the pivot).
void erase_pf_upright_needle();
// The upright needle as the face draws it, erased (from y 340).
void erase_pf_upright_needle_on_face();
void draw_pf_top_mark();
void draw_pf_scale_arc();
void draw_pf_legend();

// ---- Readouts -------------------------------------------------------------

// Spaces over a text field, its whole width from its first column.
void clear_field(const TextField& field);
// Spaces over count cells from a column of a field's row.
void clear_cells(const TextField& field, int column, int count);
void draw_readout_frame(const Box& frame);
// The readout's field cleared and its frame drawn.
void clear_readout(const MeterFace& face);
// Each of these is a run of dispatch points (every drawing and text call is
// one), so their order of calls is part of what they do.
//
// A value printed in readout red in its picture at a column of a field's
// row: cursor, then colour, then the number.
void print_reading(const TextField& field, int column, float value, std::string_view picture);
// The value printed in readout red where the face prints its values.
void print_face_reading(const MeterFace& face, float value, std::string_view picture);
// A face's readout refreshed: the field cleared with spaces, the value in
// its picture in readout red, the white frame.
void show_face_reading(const MeterFace& face, float value, std::string_view picture);
// The generator voltmeter's reading while the machine is on the grid.
inline constexpr const char* kGridVoltageReading = "   400.0";
// A value printed in its picture in whatever text colour is selected (after
// select_readout_red, the colour comes before the cursor).
void print_reading_in_current_colour(const TextField& field, int column, float value,
                                     std::string_view picture);
// A reading given as text, printed in readout red.
void print_reading_text(const TextField& field, int column, std::string_view text);
// Spaces over count cells from a column of a field's row, in readout red.
void blank_reading(const TextField& field, int column, int count);
// Selects readout red for the text that follows.
void select_readout_red();

// ---- Knob pointers ----------------------------------------------------------

void draw_knob_pointer(Point knob, float angle);
void erase_knob_pointer(Point knob, float angle);
// The pointer erased where it stands at rest, pointing left.
void erase_knob_rest_pointer(Point knob);

// ---- Reeds ------------------------------------------------------------------

// Every reed of a column wiped in the dial's white.
void clear_reed_column(const ReedColumn& column);
// The reed lit for a frequency, where 48 to 52 Hz lies on the scale.
void light_reed(const ReedColumn& column, float frequency);
// The 26 reed outlines of a column.
void draw_reed_outlines(const ReedColumn& column);
// The outlines of both columns at rest, row by row, grid reed first.
void draw_reed_outlines_of_both_columns();
// A column as it stands at a frequency: cleared, its reed lit (from 48 to
// Hz), the outlines again.
void show_reeds_at(const ReedColumn& column, float frequency);

}  // namespace vonar
