// What changed on the screen since a backend last showed it, and turning
// colour indices into display colours for part of the screen. Shared by
// the window and the browser backends, so that both find the same changed
// areas and show the same colours; kept free of any display library so
// that it can be tested and measured on its own.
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

inline constexpr PixelRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

using ScreenPixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;
using ScreenPalette = std::array<Rgb6, kPaletteSize>;

// The two areas to show again: `drawn` holds every pixel whose index
// differs from what was shown, `recoloured` every pixel whose index has a
// palette entry that differs from the one shown. Either may be empty.
struct FrameChanges {
  PixelRect drawn;
  PixelRect recoloured;
  bool empty() const { return drawn.empty() && recoloured.empty(); }
};
FrameChanges frame_changes(const ScreenPixels& shown_pixels, const ScreenPalette& shown_palette,
                           const ScreenState& now);

// What a backend last showed, and the changes since then. A backend that
// shows nothing yet, or whose display lost its picture, shows everything.
class ShownFrame {
 public:
  // The areas to show again: the whole screen after forget().
  FrameChanges changes(const ScreenState& now) const;
  // True when `now` may differ from what was shown (cheap: no pixel is read).
  bool may_differ(const ScreenState& now) const;
  // `now` is what the display shows from here on.
  void shown(const ScreenState& now);
  // The display lost what it showed (a new window, a new surface).
  void forget() { valid_ = false; }
  bool valid() const { return valid_; }

 private:
  ScreenPixels pixels_{};
  ScreenPalette palette_{};
  std::uint64_t generation_ = 0;
  bool valid_ = false;
};

// How the four bytes of a display pixel lie in memory.
enum class PixelLayout {
  kBgra,  // blue, green, red, alpha: SDL's ARGB8888 and XRGB8888 on this processor
  kRgba,  // red, green, blue, alpha: a browser canvas's ImageData
};

// The 32-bit pixel (as stored in memory on this little-endian processor)
// of a palette entry: 6-bit component c shows as round(c * 255 / 63), alpha
// is opaque.
std::uint32_t pixel_of(const Rgb6& colour, PixelLayout layout);

// Writes the pixels of `area` in `layout` through the current palette into
// `target`, whose first row is the area's top row and first pixel its left
// column, rows `pitch` bytes apart.
void convert_pixels(const ScreenState& screen, const PixelRect& area, PixelLayout layout,
                    void* target, int pitch);

// The window's names for the B, G, R, A layout.
inline void convert_to_argb(const ScreenState& screen, const PixelRect& area, void* target,
                            int pitch) {
  convert_pixels(screen, area, PixelLayout::kBgra, target, pitch);
}

}  // namespace vonar
