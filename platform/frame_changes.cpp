// Finding the changed parts of the screen and converting indices to colours.
#include "platform/frame_changes.h"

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

namespace {

#if defined(__x86_64__)
// Sixteen pixels a step with byte shuffles: each byte of the pixel is a
// 16-entry table looked up by the indices, then the bytes are interleaved
// in memory order. Returns how many pixels of the row it converted (a
// multiple of 16).
__attribute__((target("ssse3"))) int convert_row_ssse3(
    const std::uint8_t* source, int width, std::uint8_t* row,
    const std::array<std::uint32_t, kPaletteSize>& colours) {
  alignas(16) std::uint8_t byte0[kPaletteSize], byte1[kPaletteSize], byte2[kPaletteSize];
  for (int i = 0; i < kPaletteSize; ++i) {
    byte0[i] = static_cast<std::uint8_t>(colours[i]);
    byte1[i] = static_cast<std::uint8_t>(colours[i] >> 8);
    byte2[i] = static_cast<std::uint8_t>(colours[i] >> 16);
  }
  const __m128i table0 = _mm_load_si128(reinterpret_cast<const __m128i*>(byte0));
  const __m128i table1 = _mm_load_si128(reinterpret_cast<const __m128i*>(byte1));
  const __m128i table2 = _mm_load_si128(reinterpret_cast<const __m128i*>(byte2));
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i opaque = _mm_set1_epi8(static_cast<char>(0xFF));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i index =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + x)), low_nibble);
    const __m128i b0 = _mm_shuffle_epi8(table0, index);
    const __m128i b1 = _mm_shuffle_epi8(table1, index);
    const __m128i b2 = _mm_shuffle_epi8(table2, index);
    const __m128i low01 = _mm_unpacklo_epi8(b0, b1), high01 = _mm_unpackhi_epi8(b0, b1);
    const __m128i low23 = _mm_unpacklo_epi8(b2, opaque), high23 = _mm_unpackhi_epi8(b2, opaque);
    auto* out = reinterpret_cast<__m128i*>(row + x * 4);
    _mm_storeu_si128(out + 0, _mm_unpacklo_epi16(low01, low23));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low01, low23));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high01, high23));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high01, high23));
  }
  return x;
}

bool processor_has_ssse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

}  // namespace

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
#if defined(__x86_64__)
  const bool shuffles = processor_has_ssse3();
#endif
  for (int y = 0; y < area.h; ++y) {
    auto* row = static_cast<std::uint8_t*>(target) + static_cast<std::ptrdiff_t>(y) * pitch;
    const std::uint8_t* source =
        &screen.pixels[static_cast<std::size_t>(area.y + y) * kScreenWidth + area.x];
    int x = 0;
#if defined(__x86_64__)
    if (shuffles) x = convert_row_ssse3(source, area.w, row, colours);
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
