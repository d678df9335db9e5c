// Reading the screen back in tests: pixels and regions, outlines, the
// characters in text cells (read from the pixels against the font), and the
// indexed PNG pictures vonar-headless writes. Every test reads through here.
#pragma once

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar::testing {

// The pixel a drawing routine lights for a coordinate: rounded to nearest,
// halves to even, as the primitives round.
inline int round_px(float v) { return static_cast<int>(std::nearbyint(v)); }

// ---- Pixels -------------------------------------------------------------------

// The colour indices of a rectangle, edges included, row by row.
inline int px(int x, int y) { return screen_state().at(x, y); }

inline std::vector<std::uint8_t> region(int x1, int y1, int x2, int y2) {
  std::vector<std::uint8_t> pixels;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) pixels.push_back(screen_state().at(x, y));
  return pixels;
}

inline std::vector<std::uint8_t> whole_screen() {
  const ScreenState& s = screen_state();
  return {s.pixels.begin(), s.pixels.end()};
}

// A rectangle's one-pixel outline on the screen, corners included; a line
// is an outline of zero width or height. Corners may come in either order.
struct Outline {
  int x1, y1, x2, y2;
};

inline bool on_outline(const Outline& b, int x, int y) {
  const int x1 = std::min(b.x1, b.x2), x2 = std::max(b.x1, b.x2);
  const int y1 = std::min(b.y1, b.y2), y2 = std::max(b.y1, b.y2);
  if (x < x1 || x > x2 || y < y1 || y > y2) return false;
  return x == x1 || x == x2 || y == y1 || y == y2;
}

// Every pixel of the outline has colour c.
inline bool outline_is(const Outline& b, int c) {
  const int x1 = std::min(b.x1, b.x2), x2 = std::max(b.x1, b.x2);
  const int y1 = std::min(b.y1, b.y2), y2 = std::max(b.y1, b.y2);
  for (int x = x1; x <= x2; ++x)
    if (screen_state().at(x, y1) != c || screen_state().at(x, y2) != c) return false;
  for (int y = y1; y <= y2; ++y)
    if (screen_state().at(x1, y) != c || screen_state().at(x2, y) != c) return false;
  return true;
}

// Pixels that something drawn after a text covers (frame outlines, lines).
using Overdrawn = std::vector<Outline>;

inline bool overdrawn(const Overdrawn& outlines, int x, int y) {
  for (const Outline& b : outlines)
    if (on_outline(b, x, y)) return true;
  return false;
}

// ---- Text cells ---------------------------------------------------------------

constexpr int kAnyColour = -1;

// How the pixels of a cell are read as a character: which colour the
// glyph's dots have, what the pixels off the glyph may be, and which pixels
// a later drawing covers (those are not looked at).
struct Ink {
  int colour = kAnyColour;  // kAnyColour: every colour but black is a dot
  // true: off the glyph the cell is black; false: any colour but the ink's
  // (a readout read past the frame and needles drawn across it).
  bool on_black = true;
  Overdrawn past = {};
};

// Whether the 8 x 16 pixels from (x0, y0) show character c.
inline bool glyph_shows(const ScreenState& screen, int x0, int y0, unsigned char c, const Ink& ink) {
  const std::uint8_t* g = glyph(c);
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      if (overdrawn(ink.past, x0 + x, y0 + y)) continue;
      const int p = screen.at(x0 + x, y0 + y);
      const bool is_ink = ink.colour == kAnyColour ? p != 0 : p == ink.colour;
      const bool dot = (g[y] & (0x80 >> x)) != 0;
      if (dot ? !is_ink : (ink.on_black ? p != 0 : is_ink)) return false;
    }
  return true;
}

// Whether the text cell at (row, column) shows character c.
inline bool cell_shows(const ScreenState& screen, int row, int column, unsigned char c, const Ink& ink) {
  return glyph_shows(screen, (column - 1) * kCellWidth, (row - 1) * kCellHeight, c, ink);
}

// The character in the cell at (row, column): printable characters first,
// then the rest of the code page; '?' for a cell that shows none.
inline char read_cell(const ScreenState& screen, int row, int column, const Ink& ink) {
  for (int code = 32; code < 127; ++code)
    if (cell_shows(screen, row, column, static_cast<unsigned char>(code), ink)) return static_cast<char>(code);
  for (int code = 0; code < 256; ++code)
    if (cell_shows(screen, row, column, static_cast<unsigned char>(code), ink)) return static_cast<char>(code);
  return '?';
}

inline std::string read_text(const ScreenState& screen, int row, int column, int n, const Ink& ink) {
  std::string text;
  for (int c = column; c < column + n; ++c) text.push_back(read_cell(screen, row, c, ink));
  return text;
}

// Text of any colour printed opaque on black.
inline std::string text_at(int row, int column, int n) { return read_text(screen_state(), row, column, n, {}); }
inline char char_at(int row, int column) { return read_cell(screen_state(), row, column, {}); }

// Text in colour fg on black, read past the outlines drawn over it later.
inline std::string text_in(int row, int column, int n, int fg, const Overdrawn& past = {}) {
  return read_text(screen_state(), row, column, n, {fg, true, past});
}

// A readout in colour ink: only pixels of that colour count as the glyph's,
// so a frame or needle across the cells does not disturb the reading.
inline std::string readout_text(const ScreenState& screen, int row, int column, int n, int ink = 12) {
  return read_text(screen, row, column, n, {ink, false, {}});
}
inline std::string readout_text(int row, int column, int n, int ink = 12) {
  return readout_text(screen_state(), row, column, n, ink);
}

// ---- Pictures -----------------------------------------------------------------

// An 8-bit palette PNG: colour indices row by row and the palette.
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<png_color> palette;
};

// Reads an 8-bit palette PNG; nothing if the file is missing or not one.
inline std::optional<IndexedPicture> read_indexed_png(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return std::nullopt;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_init_io(png, file.get());
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  std::optional<IndexedPicture> picture;
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    picture.emplace();
    picture->width = static_cast<int>(png_get_image_width(png, info));
    picture->height = static_cast<int>(png_get_image_height(png, info));
    png_bytepp rows = png_get_rows(png, info);
    for (int y = 0; y < picture->height; ++y)
      picture->pixels.insert(picture->pixels.end(), rows[y], rows[y] + picture->width);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    picture->palette.assign(colours, colours + count);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return picture;
}

}  // namespace vonar::testing
