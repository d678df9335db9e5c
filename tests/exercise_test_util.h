// Helpers for the exercise's tests: readouts read back past the frames and
// needles drawn over them, and the whole screen for before/after checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar::testing {

// The characters in n cells from (row, column) of a readout printed in
// colour ink: only pixels of that colour count as the glyph's, so a white
// frame across the cells does not disturb the reading. '?' for a cell that
// shows no character.
inline std::string readout_text(const ScreenState& screen, int row, int column, int n,
                                int ink = 12) {
  std::string text;
  for (int c = column; c < column + n; ++c) {
    std::uint8_t bits[kCellHeight];
    const int x0 = (c - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y) {
      bits[y] = 0;
      for (int x = 0; x < kCellWidth; ++x)
        if (screen.at(x0 + x, y0 + y) == ink) bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
    char found = '?';
    for (int code = 32; code < 127 && found == '?'; ++code) {
      const std::uint8_t* g = glyph(static_cast<unsigned char>(code));
      bool same = true;
      for (int y = 0; y < kCellHeight && same; ++y) same = g[y] == bits[y];
      if (same) found = static_cast<char>(code);
    }
    text.push_back(found);
  }
  return text;
}

inline std::string readout_text(int row, int column, int n, int ink = 12) {
  return readout_text(screen_state(), row, column, n, ink);
}

inline std::vector<std::uint8_t> all_pixels() {
  const ScreenState& s = screen_state();
  return {s.pixels.begin(), s.pixels.end()};
}

}  // namespace vonar::testing
