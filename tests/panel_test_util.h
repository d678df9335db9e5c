// Helpers for the control panel's tests: reading texts that frames have been
// drawn over, comparing screen regions, and watching every dispatch point.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "panel/instrument_geometry.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar::testing {

inline int round_px(float v) { return static_cast<int>(std::nearbyint(v)); }

inline bool on_outline(const Box& b, int x, int y) {
  const int x1 = round_px(std::fmin(b.x1, b.x2)), x2 = round_px(std::fmax(b.x1, b.x2));
  const int y1 = round_px(std::fmin(b.y1, b.y2)), y2 = round_px(std::fmax(b.y1, b.y2));
  if (x < x1 || x > x2 || y < y1 || y > y2) return false;
  return x == x1 || x == x2 || y == y1 || y == y2;
}

// Pixels that something drawn after a text covers (frame outlines; a line
// is a box of zero width or height).
using Overdrawn = std::vector<Box>;

inline bool overdrawn(const Overdrawn& boxes, int x, int y) {
  for (const Box& b : boxes)
    if (on_outline(b, x, y)) return true;
  return false;
}

// Whether the cell at (row, column) shows character c in colour fg on black,
// looking only at pixels that no later outline covers.
inline bool cell_shows(int row, int column, unsigned char c, int fg, const Overdrawn& boxes) {
  const std::uint8_t* g = glyph(c);
  const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      if (overdrawn(boxes, x0 + x, y0 + y)) continue;
      const bool ink = (g[y] & (0x80 >> x)) != 0;
      if (screen_state().at(x0 + x, y0 + y) != (ink ? fg : 0)) return false;
    }
  return true;
}

// The text in n cells from (row, column), printed in colour fg, read past
// the given outlines; '?' for a cell that shows no character in fg.
inline std::string text_in(int row, int column, int n, int fg, const Overdrawn& boxes = {}) {
  std::string text;
  for (int col = column; col < column + n; ++col) {
    char found = '?';
    for (int code = 32; code < 127; ++code)
      if (cell_shows(row, col, static_cast<unsigned char>(code), fg, boxes)) {
        found = static_cast<char>(code);
        break;
      }
    text.push_back(found);
  }
  return text;
}

// The colour indices of a rectangle, edges included, row by row.
inline std::vector<std::uint8_t> region(int x1, int y1, int x2, int y2) {
  std::vector<std::uint8_t> pixels;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) pixels.push_back(screen_state().at(x, y));
  return pixels;
}

inline std::vector<std::uint8_t> whole_screen() { return region(0, 0, kScreenWidth - 1, kScreenHeight - 1); }

// Every pixel of the outline of b has colour c.
inline bool outline_is(const Box& b, int c) {
  const int x1 = round_px(b.x1), x2 = round_px(b.x2), y1 = round_px(b.y1), y2 = round_px(b.y2);
  for (int x = x1; x <= x2; ++x)
    if (screen_state().at(x, y1) != c || screen_state().at(x, y2) != c) return false;
  for (int y = y1; y <= y2; ++y)
    if (screen_state().at(x1, y) != c || screen_state().at(x2, y) != c) return false;
  return true;
}

// A headless backend that calls `observer` at every dispatch point of the
// code under test (dispatch points poll the backend, and every poll asks
// for the next one to poll again).
class WatchingBackend : public HeadlessBackend {
 public:
  explicit WatchingBackend(std::function<void()> observer) : observer_(std::move(observer)) {}
  void poll() override {
    HeadlessBackend::poll();
    if (observer_) observer_();
    request_dispatch_poll();
  }

 private:
  std::function<void()> observer_;
};

// Runs code with a watching backend in place of the test's own (whose
// screen state is the same global one), then puts the test's back.
inline void watch_dispatch_points(HeadlessBackend& own, const std::function<void()>& observer,
                                  const std::function<void()>& code) {
  WatchingBackend watching(observer);
  install_backend(&watching);
  code();
  install_backend(&own);
}

}  // namespace vonar::testing
