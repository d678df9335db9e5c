// The two screens before the simulation: the title screen with the VONAR
// banner, logo and credits, and the explanation screen with the keys, the
// conditions for parallel switching and the protection limits. Each waits
// for one key, which it consumes whole.
#include "screens/screens.h"

#include <array>
#include <string_view>

#include "panel/colours.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// Code-page-437 characters of the banner and the degree sign.
#define VONAR_FULL "\xDB"   // full block
#define VONAR_UPPER "\xDF"  // upper half block
#define VONAR_DEGREE "\xF8"

constexpr int kBannerColour = kCyan;

// Between two looks at the character queue the program idles this long,
// so that waiting for a key does not keep a processor busy.
constexpr float kWaitPollSeconds = 0.02f;

// VONAR in block letters, three cells per letter with one blank between,
// from column 30 (29 leading spaces). Rows 7 and 8 use full and upper half
// blocks, row 9 only upper half blocks: the letters' bottom strokes. The
// diagonal of the N and the leg of the R are slanted strokes drawn
// afterwards.
constexpr std::array<std::string_view, 3> kBanner{{
    "                             "
    VONAR_FULL " " VONAR_FULL " "                   // V
    VONAR_FULL VONAR_UPPER VONAR_FULL " "           // O
    VONAR_FULL " " VONAR_FULL " "                   // N
    VONAR_FULL VONAR_UPPER VONAR_FULL " "           // A
    VONAR_FULL VONAR_UPPER VONAR_FULL,              // R
    "                             "
    VONAR_FULL " " VONAR_FULL " "                   // V
    VONAR_FULL " " VONAR_FULL " "                   // O
    VONAR_FULL " " VONAR_FULL " "                   // N
    VONAR_FULL VONAR_UPPER VONAR_FULL " "           // A
    VONAR_FULL VONAR_UPPER VONAR_UPPER,             // R
    "                             "
    " " VONAR_UPPER "  "                            // V
    VONAR_UPPER VONAR_UPPER VONAR_UPPER " "         // O
    VONAR_UPPER " " VONAR_UPPER " "                 // N
    VONAR_UPPER " " VONAR_UPPER " "                 // A
    VONAR_UPPER " " VONAR_UPPER,                    // R
}};

// The R's leg: two parallel lines 16 pixels high and 8 apart, from inside
// the upper half block in the middle of the R on row 8 (cell x 368..375,
// upper half y 112..119) down to its foot on row 9, joined at the bottom and
// filled from a point between them.
struct LegOfR {
  float top_y = 116, bottom_y = 132;
  float left_top_x = 367, right_top_x = 375;  // the lines run 8 to the right
  float slant = 8;
  float fill_x = 374, fill_y = 124;
};
constexpr LegOfR kLegOfR{};

void draw_leg_of_r() {
  const LegOfR& leg = kLegOfR;
  draw_line(leg.left_top_x, leg.top_y, leg.left_top_x + leg.slant, leg.bottom_y, kBannerColour);
  draw_line(leg.right_top_x, leg.top_y, leg.right_top_x + leg.slant, leg.bottom_y, kBannerColour);
  draw_line(leg.left_top_x + leg.slant, leg.bottom_y, leg.right_top_x + leg.slant, leg.bottom_y,
            kBannerColour);
  flood_fill(leg.fill_x, leg.fill_y, kBannerColour, kBannerColour);
}

// The N's diagonal: a band 8 pixels wide from the top of its left stem
// (column 38, x 296..303, from y 96) down to the foot of its right stem
// (column 40, x 312..319, to y 134, the last row of its upper half block),
// crossing the blank middle cell. Both ends lie inside the stems' blocks, so
// the two slanted sides and the stems close the band, and a fill from its
// middle colours it.
struct DiagonalOfN {
  float top_y = 96, bottom_y = 134;
  float left_top_x = 296, right_top_x = 303;
  float slant = 16;
  float fill_x = 307, fill_y = 116;
};
constexpr DiagonalOfN kDiagonalOfN{};

void draw_diagonal_of_n() {
  const DiagonalOfN& d = kDiagonalOfN;
  draw_line(d.left_top_x, d.top_y, d.left_top_x + d.slant, d.bottom_y, kBannerColour);
  draw_line(d.right_top_x, d.top_y, d.right_top_x + d.slant, d.bottom_y, kBannerColour);
  flood_fill(d.fill_x, d.fill_y, kBannerColour, kBannerColour);
}

// Rows 4 to 21: one per row, the last without a new line.
constexpr std::array<std::string_view, 18> kKeyLines{{
    "  N.................................net in",
    "  F9................................net uit",
    "  G.................................generator in",
    "  F8................................generator uit",
    "  rechts van P (van Power)      [...meer vermogen langzaam",
    "                                ]...meer vermogen snel",
    "  links van P                   O...minder vermogen langzaam",
    "                                I...minder vermogen snel",
    "  rechts van E (van Excitation) R...meer bekrachtiging langzaam",
    "                                T...meer bekrachtiging snel",
    "  links van E                   W...minder bekrachtiging langzaam",
    "                                Q...minder bekrachtiging snel",
    "  Shift S...........................Parallel schakelen",
    "  voorwaarden: generator in, net in, 48< f < 52 Hz, 380 < U < 420 V",
    "  F4................................Vectoren aan",
    "  C.................................Vectoren uit",
    "  F10...............................Parallelschakelaar uit",
    "  F1................................Einde",
}};

// Rows 23 to 29: the protection limits, the last without a new line.
constexpr std::array<std::string_view, 7> kLimitLines{{
    "Wanneer deze grenzen worden overschreden valt de generator en eventueel",
    "de koppelschakelaar uit",
    "- maximale lijnspanning generator        700 V",
    "- maximale frequentie generator          60 Hz",
    "- maximale statorstroom                  145 A",
    "- maximale turbine vermogen              96 kW",
    "- maximale lasthoek                      80 " VONAR_DEGREE,
}};

#undef VONAR_FULL
#undef VONAR_UPPER
#undef VONAR_DEGREE

// Waits for any key and consumes it; a key typed while the screen was being
// drawn ends the wait at once. A key without a character comes out of
// read_key whole (code 0 and its scan code), so it ends only this wait.
void wait_for_any_key() {
  dispatch_key_events();
  while (read_key().empty()) wait_for_input(kWaitPollSeconds);
}

}  // namespace

void show_title_screen() {
  // An empty text on row 3 leaves the cursor at row 4, column 1.
  set_cursor(3, 13);
  set_text_colour(kBannerColour);
  print_text("", kNewline);
  // The subject, framed below.
  print_text("                      P A R A L L E L S C H A K E L E N", kNewline);
  // Rows 5 and 6 stay empty.
  print_text("", kNewline);
  print_text("", kNewline);
  // The banner, rows 7 to 9.
  for (std::string_view row : kBanner) print_text(row, kNewline);
  // The version on row 10.
  set_text_colour(kWhite);
  print_text("                                  versie 2.5", kNewline);
  // The diagonal of the N, the leg of the R, the frame of the subject and
  // the large cross.
  dispatch_key_events();
  draw_diagonal_of_n();
  draw_leg_of_r();
  draw_box(120, 40, 500, 70, kCyan);
  draw_line(120, 70, 510, 440, kDarkGrey);
  draw_line(500, 70, 110, 440, kDarkGrey);
  // The logo; its cells cut gaps into the cross.
  set_cursor(15, 29);
  set_text_colour(kWhite);
  print_text("       K V & T", kNewline);
  set_cursor(16, 29);
  set_text_colour(kLightMagenta);
  print_text("S  O  F  T  W  A  R  E", kNewline);
  // Down from row 17 to row 29.
  for (int row = 17; row <= 28; ++row) print_text("", kNewline);
  // The credits; row 30 without a new line, so nothing scrolls.
  set_text_colour(kLightRed);
  print_text("               V E L D R A M I K", kNewline);
  set_text_colour(kLightRed);
  print_text("               ORVANTE  TOSKAMERA", kStayOnRow);
  // Their frame.
  draw_box(110, 425, 510, 470, kLightRed);
  // Until any key.
  dispatch_key_events();
  wait_for_any_key();
}

void show_explanation_screen() {
  // A black screen in white text.
  clear_screen();
  set_text_colour(kWhite);
  // Heading and the warning about the lock keys.
  set_cursor(1, 26);
  set_text_colour(kLightGreen);
  print_text("TOELICHTING OP HET PROGRAMMA", kNewline);
  set_cursor(2, 1);
  set_text_colour(kLightRed);
  print_text("Caps Lock en Num Lock moeten uit staan !", kNewline);
  // Row 3 stays empty.
  set_text_colour(kWhite);
  print_text("", kNewline);
  // The keys, rows 4 to 21; the cursor stays behind "Einde" on row 21.
  for (std::size_t i = 0; i < kKeyLines.size(); ++i)
    print_text(kKeyLines[i], i + 1 < kKeyLines.size() ? kNewline : kStayOnRow);
  // Too long for the rest of row 21, so it starts on row 22.
  set_text_colour(kLightMagenta);
  print_text("  F6 = Helpscherm                F5 = Helpscherm weg", kStayOnRow);
  // The rest of row 22 left empty.
  print_text("", kNewline);
  // The limits, rows 23 to 29; row 29 without a new line.
  set_text_colour(kWhite);
  for (std::size_t i = 0; i < kLimitLines.size(); ++i)
    print_text(kLimitLines[i], i + 1 < kLimitLines.size() ? kNewline : kStayOnRow);
  // Until any key.
  dispatch_key_events();
  wait_for_any_key();
}

}  // namespace vonar
