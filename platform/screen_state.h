// The in-memory picture every backend shows: 640 x 480 colour indices, the
// 16-entry palette and the text cursor. Drawing code writes it; backends
// read it when they present a frame; tests and vonar-headless inspect it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vonar {

struct Rgb6 {
  std::uint8_t red, green, blue;  // 0..63 each
  bool operator==(const Rgb6&) const = default;
};

struct ScreenState {
  std::array<std::uint8_t, kScreenWidth * kScreenHeight> pixels{};
  std::array<Rgb6, kPaletteSize> palette{};
  int cursor_row = 1;     // 1..30
  int cursor_column = 1;  // 1..80
  // Set after a character went into column 80: the next character starts
  // the next row, but the cursor itself stays in the row it wrote.
  bool cursor_past_last_column = false;
  int text_colour = 15;
  // Counts every change of pixels or palette, so a backend can tell cheaply
  // whether there is anything new to show.
  std::uint64_t generation = 0;

  std::uint8_t at(int x, int y) const { return pixels[y * kScreenWidth + x]; }
};

// How a 6-bit palette component shows on an 8-bit display: round(c * 255 / 63),
// so 0 stays black and 63 is full intensity.
constexpr std::uint8_t eight_bit_component(std::uint8_t six_bit) {
  return static_cast<std::uint8_t>((six_bit * 255 + 31) / 63);
}

// The one screen of the program.
ScreenState& screen_state();

// The standard 16-colour VGA palette that set_screen_mode loads.
extern const std::array<Rgb6, kPaletteSize> kDefaultPalette;

// 8 x 16 glyph of a code-page-437 character: 16 rows, bit 7 = leftmost pixel.
const std::uint8_t* glyph(unsigned char code);

}  // namespace vonar
