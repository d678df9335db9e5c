// The help overlay on the panel: F6 writes a short key summary into ten
// free places of the panel, next to the elements the keys work on; F5
// paints those places with the panel colour again. Neither touches the
// plant state or anything else on the panel.
#include "screens/screens.h"

#include <array>
#include <string_view>

#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "platform/platform.h"

namespace vonar {

namespace {

constexpr int kHelpTextColour = kLightMagenta;
constexpr int kPanelColour = kLightGrey;

struct HelpText {
  int row, column;
  std::string_view text;
};

constexpr std::array<HelpText, 10> kHelpTexts{{
    {2, 2, "F1 = einde"},
    {2, 56, "F6 = help, F5 = help weg"},
    {13, 2, "G = generator in"},
    {14, 2, "F8 = uit"},
    {13, 70, "N = net in"},
    {14, 70, "F9 = uit"},
    {19, 30, "Shift S = schakelaar in, F10 = uit"},
    {20, 30, "F4 = vectoren, C = terug"},
    {23, 2, "Q-- W- R+ T++"},
    {28, 2, "I-- O- [+ ]++"},
}};

// Each box holds the cells of its text and otherwise lies on bare panel.
// The box of the Shift S line also takes the top four pixel rows of the
// line below it; the next box covers the rest of that line.
constexpr std::array<Box, 10> kHelpBoxes{{
    {4, 14, 100, 34},
    {426, 14, 634, 34},
    {4, 188, 230, 208},
    {4, 208, 100, 240},
    {530, 188, 634, 208},
    {530, 208, 634, 228},
    {230, 288, 504, 308},
    {230, 308, 434, 320},
    {4, 352, 112, 367},
    {4, 432, 112, 447},
}};

}  // namespace

void show_help_overlay() {
  set_text_colour(kHelpTextColour);
  for (const HelpText& help : kHelpTexts) {
    set_cursor(help.row, help.column);
    print_text(help.text, kNewline);
  }
}

void hide_help_overlay() {
  for (const Box& box : kHelpBoxes) fill_box(box.x1, box.y1, box.x2, box.y2, kPanelColour);
}

}  // namespace vonar
