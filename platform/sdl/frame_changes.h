// What changed on the screen since the window last showed it, and turning
// colour indices into window colours for part of the screen. Kept apart
// from SDL so that it can be tested and measured on its own.
#pragma once

#include <array>
#include <cstdint>

#include "platform/screen_state.h"

namespace vonar {

// A rectangle of screen pixels; empty when w or h is 0.
struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  bool operator==(const PixelRect&) const = default;
};

using ScreenPixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;
using ScreenPalette = std::array<Rgb6, kPaletteSize>;

// The two areas to show again: `drawn` holds every pixel whose index
// differs from what was shown, `recoloured` every pixel whose index has a
// palette entry that differs from the one shown. Either may be empty.
struct FrameChanges {
  PixelRect drawn;
  PixelRect recoloured;
};
FrameChanges frame_changes(const ScreenPixels& shown_pixels, const ScreenPalette& shown_palette,
                           const ScreenState& now);

// 0xAARRGGBB of a palette entry: 6-bit component c shows as round(c * 255 / 63).
std::uint32_t argb_of(const Rgb6& colour);

// Writes the pixels of `area` as ARGB8888 through the current palette into
// `target`, whose first row is the area's top row and first pixel its left
// column, rows `pitch` bytes apart.
void convert_to_argb(const ScreenState& screen, const PixelRect& area, void* target, int pitch);

}  // namespace vonar
