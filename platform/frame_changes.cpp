// Finding the changed parts of the screen and converting indices to colours.
#include "platform/frame_changes.h"

#include <algorithm>
#include <cstring>

namespace vonar {

namespace {

// Grows the bounds [left, right] x [top, bottom] to take in row y's columns
// first..last.
struct Bounds {
  int left = kScreenWidth, right = -1, top = kScreenHeight, bottom = -1;
  void add(int y, int first, int last) {
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  PixelRect rect() const {
    if (right < 0) return {};
    return {left, top, right - left + 1, bottom - top + 1};
  }
};

}  // namespace

FrameChanges frame_changes(const ScreenPixels& shown_pixels, const ScreenPalette& shown_palette,
                           const ScreenState& now) {
  FrameChanges changes;

  // Drawn: rows compared whole first, then from either end.
  Bounds drawn;
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* a = shown_pixels.data() + y * kScreenWidth;
    const std::uint8_t* b = now.pixels.data() + y * kScreenWidth;
    if (std::memcmp(a, b, kScreenWidth) == 0) continue;
    int first = 0;
    while (a[first] == b[first]) ++first;
    int last = kScreenWidth - 1;
    while (a[last] == b[last]) --last;
    drawn.add(y, first, last);
  }
  changes.drawn = drawn.rect();

  // Recoloured: where the indices of changed palette entries stand.
  Bounds recoloured;
  for (int index = 0; index < kPaletteSize; ++index) {
    if (now.palette[index] == shown_palette[index]) continue;
    const auto colour = static_cast<std::uint8_t>(index);
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::uint8_t* row = now.pixels.data() + y * kScreenWidth;
      const void* hit = std::memchr(row, colour, kScreenWidth);
      if (hit == nullptr) continue;
      const int first = static_cast<int>(static_cast<const std::uint8_t*>(hit) - row);
      int last = kScreenWidth - 1;
      while (row[last] != colour) --last;
      recoloured.add(y, first, last);
    }
  }
  changes.recoloured = recoloured.rect();
  return changes;
}

FrameChanges ShownFrame::changes(const ScreenState& now) const {
  if (!valid_) return {kWholeScreen, {}};
  if (!may_differ(now)) return {};
  return frame_changes(pixels_, palette_, now);
}

bool ShownFrame::may_differ(const ScreenState& now) const {
  return !valid_ || now.generation != generation_ || now.palette != palette_;
}

void ShownFrame::shown(const ScreenState& now) {
  pixels_ = now.pixels;
  palette_ = now.palette;
  generation_ = now.generation;
  valid_ = true;
}

std::uint32_t pixel_of(const Rgb6& colour, PixelLayout layout) {
  auto widen = [](std::uint8_t c) { return static_cast<std::uint32_t>(eight_bit_component(c)); };
  // The word's lowest byte comes first in memory.
  const std::uint32_t first = layout == PixelLayout::kBgra ? widen(colour.blue) : widen(colour.red);
  const std::uint32_t third = layout == PixelLayout::kBgra ? widen(colour.red) : widen(colour.blue);
  return 0xFF000000u | (third << 16) | (widen(colour.green) << 8) | first;
}

void convert_pixels(const ScreenState& screen, const PixelRect& area, PixelLayout layout,
                    void* target, int pitch) {
  std::array<std::uint32_t, kPaletteSize> colours;
  for (int i = 0; i < kPaletteSize; ++i) colours[i] = pixel_of(screen.palette[i], layout);
  // Two pixels a step: a table of every pair of colours, 256 entries, read
  // with the two indices side by side, halves the loads and stores.
  std::array<std::uint64_t, kPaletteSize * kPaletteSize> pairs;
  for (int first = 0; first < kPaletteSize; ++first) {
    for (int second = 0; second < kPaletteSize; ++second) {
      std::uint32_t pair[2] = {colours[first], colours[second]};
      std::memcpy(&pairs[first * kPaletteSize + second], pair, sizeof(std::uint64_t));
    }
  }
  for (int y = 0; y < area.h; ++y) {
    auto* row = static_cast<std::uint8_t*>(target) + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint8_t* source =
        &screen.pixels[static_cast<std::size_t>(area.y + y) * kScreenWidth + area.x];
    int x = 0;
    for (; x + 2 <= area.w; x += 2) {
      const std::uint64_t two = pairs[(source[x] & 0x0F) * kPaletteSize + (source[x + 1] & 0x0F)];
      std::memcpy(row + x * 4, &two, sizeof two);
    }
    if (x < area.w) {
      const std::uint32_t one = colours[source[x] & 0x0F];
      std::memcpy(row + x * 4, &one, sizeof one);
    }
  }
}

}  // namespace vonar
