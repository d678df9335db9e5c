// The panel's background, double frame, title, section labels, logo and
// footer, and the order in which the instruments are drawn on it.
#include "panel/colours.h"
#include "panel/panel.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// A label: light-grey text on its black band, framed by a brown box.
struct Label {
  int row, column;
  const char* text;
  Box frame;
  bool newline;
};

constexpr Label kTitle{2, 30, "PARALLEL SCHAKELPANEEL", kPanelTitleFrame, kNewline};
constexpr Label kSectionLabels[] = {
    {6, 4, "GENERATOR", {23, 80, 96, 96}, kNewline},
    {6, 69, "   NET   ", {544, 80, 616, 96}, kNewline},
    {19, 2, "BEKRACHTIGING", {8, 288, 112, 304}, kStayOnRow},
    {24, 2, "   TURBINE   ", {8, 368, 112, 384}, kStayOnRow},
};

void label(const Label& l) {
  set_cursor(l.row, l.column);
  set_text_colour(kPanelGrey);
  print_text(l.text, l.newline);
  draw_box(l.frame.x1, l.frame.y1, l.frame.x2, l.frame.y2, kLabelBrown);
}

}  // namespace

void draw_panel_background() {
  // The light-grey panel over the whole screen.
  fill_box(0, 0, kScreenWidth, kScreenHeight, kPanelGrey);
  // The double dark-grey frame.
  draw_box(0, 0, kScreenWidth - 1, kScreenHeight - 1, kBandGrey);
  draw_box(2, 2, 636, 476, kBandGrey);
  // The title.
  label(kTitle);
  // The section labels: generator, grid, excitation, turbine.
  for (const Label& l : kSectionLabels) label(l);
}

void draw_panel() {
  // Background, frames, title and section labels.
  draw_panel_background();
  // Logo and footer.
  set_text_colour(kTitleWhite);
  dispatch_key_events();
  draw_logo();
  dispatch_key_events();
  draw_footer();
  // The instruments, in this order.
  dispatch_key_events();
  draw_generator_voltmeter_face();
  dispatch_key_events();
  draw_grid_voltmeter_face();
  dispatch_key_events();
  draw_frequency_meter_face();
  dispatch_key_events();
  draw_wattmeter_face();
  dispatch_key_events();
  draw_ammeter_face();
  dispatch_key_events();
  draw_power_factor_meter_face();
  dispatch_key_events();
  draw_synchroscope_face();
  dispatch_key_events();
  draw_parallel_switch();
  dispatch_key_events();
  draw_sync_lamps();
  dispatch_key_events();
  draw_excitation_knob();
  dispatch_key_events();
  draw_turbine_knob();
}

void draw_logo() {
  // The initials, two rows in the corner cells; no newline, so the
  // cursor never leaves row 30.
  set_cursor(29, 78);
  print_text("K V", kStayOnRow);
  set_cursor(30, 78);
  print_text("& T", kStayOnRow);
  // The brown box (its right edge lies off screen) and the red box.
  draw_box(614, 448, 640, 478, kLabelBrown);
  draw_box(615, 449, 639, 477, kLogoRed);
  // The red box divided in four.
  draw_line(627, 449, 627, 475, kLogoRed);
  draw_line(616, 463, 638, 463, kLogoRed);
  // Three black dashes break the right half of the horizontal line.
  for (int i = 0; i <= 6; i += 3) {
    const float x = 630.0f + static_cast<float>(i);
    draw_line(x, 463, x + 1, 463, kBlack);
  }
}

void draw_footer() {
  // The department's name on a 36-cell band.
  set_text_colour(kPanelGrey);
  set_cursor(30, 23);
  print_text("TOSKAMERA                           ", kStayOnRow);
  // Its brown box.
  draw_box(175, 464, 464, 478, kLabelBrown);
  // The bottom edge of the outer frame, which the black cells covered.
  draw_line(2, 479, 639, 479, kBandGrey);
}

}  // namespace vonar
