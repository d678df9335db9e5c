// The screen itself: the one in-memory picture, the display mode, clearing,
// the palette and the font's glyphs.
#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar {

extern const std::uint8_t kFontCp437[256 * 16];

const std::array<Rgb6, kPaletteSize> kDefaultPalette = {{
    {0, 0, 0},     // 0 black
    {0, 0, 42},    // 1 blue
    {0, 42, 0},    // 2 green
    {0, 42, 42},   // 3 cyan
    {42, 0, 0},    // 4 red
    {42, 0, 42},   // 5 magenta
    {42, 21, 0},   // 6 brown
    {42, 42, 42},  // 7 light grey
    {21, 21, 21},  // 8 dark grey
    {21, 21, 63},  // 9 light blue
    {21, 63, 21},  // 10 light green
    {21, 63, 63},  // 11 light cyan
    {63, 21, 21},  // 12 light red
    {63, 21, 63},  // 13 light magenta
    {63, 63, 21},  // 14 yellow
    {63, 63, 63},  // 15 white
}};

ScreenState& screen_state() {
  static ScreenState screen;
  return screen;
}

const std::uint8_t* glyph(unsigned char code) { return &kFontCp437[code * 16]; }

namespace {

void blank_screen_and_home_cursor() {
  ScreenState& s = screen_state();
  s.pixels.fill(0);
  s.cursor_row = 1;
  s.cursor_column = 1;
  s.cursor_past_last_column = false;
  ++s.generation;
}

// One 6-bit component out of the packed colour; anything that spilled over
// from a neighbouring field or went negative is held to 0..63.
std::uint8_t component(std::int64_t value) {
  return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 63));
}

}  // namespace

void set_screen_mode() {
  dispatch_key_events();
  ScreenState& s = screen_state();
  s.palette = kDefaultPalette;
  blank_screen_and_home_cursor();
}

void clear_screen() {
  dispatch_key_events();
  blank_screen_and_home_cursor();
}

void set_palette(int index, std::int32_t packed) {
  dispatch_key_events();
  if (index < 0 || index >= kPaletteSize) return;
  // packed = 65536 * blue + 256 * green + red; decoded so that a component
  // that was negative or above 63 becomes 0 or 63 instead of borrowing from
  // or carrying into its neighbour.
  const std::int64_t value = packed;
  std::int64_t red = value % 256;
  std::int64_t rest = value / 256;
  if (red > 127) {  // a red that came in negative borrowed one from green
    red -= 256;
    rest += 1;
  } else if (red < -128) {
    red += 256;
    rest -= 1;
  }
  std::int64_t green = rest % 256;
  std::int64_t blue = rest / 256;
  if (green > 127) {
    green -= 256;
    blue += 1;
  } else if (green < -128) {
    green += 256;
    blue -= 1;
  }
  ScreenState& s = screen_state();
  s.palette[index] = Rgb6{component(red), component(green), component(blue)};
  ++s.generation;
}

}  // namespace vonar
