// Finding the changed parts of the screen and converting indices to colours.
#include "platform/sdl/frame_changes.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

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

std::uint32_t argb_of(const Rgb6& colour) {
  auto widen = [](std::uint8_t c) { return static_cast<std::uint32_t>(eight_bit_component(c)); };
  return 0xFF000000u | (widen(colour.red) << 16) | (widen(colour.green) << 8) | widen(colour.blue);
}

#if defined(__x86_64__)
// Sixteen pixels a step with byte shuffles: each colour channel is a
// 16-entry byte table looked up by the indices, then the channels are
// interleaved into B, G, R, A (ARGB8888 in memory). Returns how many pixels
// of the row it converted (a multiple of 16).
__attribute__((target("ssse3"))) int convert_row_ssse3(const std::uint8_t* source, int width,
                                                       std::uint8_t* row,
                                                       const std::array<Rgb6, kPaletteSize>& palette) {
  alignas(16) std::uint8_t red[kPaletteSize], green[kPaletteSize], blue[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) {
    const std::uint32_t argb = argb_of(palette[i]);
    red[i] = static_cast<std::uint8_t>(argb >> 16);
    green[i] = static_cast<std::uint8_t>(argb >> 8);
    blue[i] = static_cast<std::uint8_t>(argb);
  }
  const __m128i red_table = _mm_load_si128(reinterpret_cast<const __m128i*>(red));
  const __m128i green_table = _mm_load_si128(reinterpret_cast<const __m128i*>(green));
  const __m128i blue_table = _mm_load_si128(reinterpret_cast<const __m128i*>(blue));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)), low_nibble);
    const __m128i b = _mm_shuffle_epi8(blue_table, index);
    const __m128i g = _mm_shuffle_epi8(green_table, index);
    const __m128i r = _mm_shuffle_epi8(red_table, index);
    const __m128i bg_low = _mm_unpacklo_epi8(b, g), bg_high = _mm_unpackhi_epi8(b, g);
    const __m128i ra_low = _mm_unpacklo_epi8(r, opaque), ra_high = _mm_unpackhi_epi8(r, opaque);
    auto* out = reinterpret_cast<__m128i*>(row + x * 4);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(bg_low, ra_low));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bg_low, ra_low));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bg_high, ra_high));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bg_high, ra_high));
  }
  return x;
}

bool processor_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void convert_to_argb(const ScreenState& screen, const PixelRect& area, void* target, int pitch) {
  std::array<std::uint32_t, kPaletteSize> colours;
  for (int i = 0; i < kPaletteSize; ++i) colours[i] = argb_of(screen.palette[i]);
  // Two pixels a step: a table of every pair of colours, 256 entries, read
  // with the two indices side by side, halves the loads and stores.
  std::array<std::uint64_t, kPaletteSize * kPaletteSize> pairs;
  for (int first = 0; first < kPaletteSize; ++first) {
    for (int second = 0; second < kPaletteSize; ++second) {
      std::uint32_t pair[2] = {colours[first], colours[second]};
      std::memcpy(&pairs[first * kPaletteSize + second], pair, sizeof(std::uint64_t));
    }
  }
#if defined(__x86_64__)
  const bool shuffles = processor_has_ssse3();
#endif
  for (int y = 0; y < area.h; ++y) {
    auto* row = static_cast<std::uint8_t*>(target) + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint8_t* source =
        &screen.pixels[static_cast<std::size_t>(area.y + y) * kScreenWidth + area.x];
    int x = 0;
#if defined(__x86_64__)
    if (shuffles) x = convert_row_ssse3(source, area.w, row, screen.palette);
#endif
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
