// The parts of the screen the window shows again after a change: pixels
// drawn since the last frame, and pixels recoloured by a palette entry.
#include "platform/frame_changes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/case_names.h"

namespace vonar {
namespace {

class FrameChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    now.pixels.fill(7);
    now.palette = kDefaultPalette;
    shown_pixels = now.pixels;
    shown_palette = now.palette;
  }
  void set(int x, int y, int index) {
    now.pixels[y * kScreenWidth + x] = static_cast<std::uint8_t>(index);
  }
  FrameChanges changes() const { return frame_changes(shown_pixels, shown_palette, now); }

  ScreenState now;
  ScreenPixels shown_pixels;
  ScreenPalette shown_palette;
};

TEST_F(FrameChangesTest, NothingChangedShowsNothingAgain) {
  EXPECT_TRUE(changes().drawn.empty());
  EXPECT_TRUE(changes().recoloured.empty());
}

TEST_F(FrameChangesTest, DrawnAreaBoundsEveryChangedPixelAndNoMore) {
  set(0, 479, 3);    // bottom left corner
  set(639, 200, 3);  // right edge
  set(300, 10, 3);
  EXPECT_EQ(changes().drawn, (PixelRect{0, 10, 640, 470}));
  EXPECT_TRUE(changes().recoloured.empty());
}

TEST_F(FrameChangesTest, OverwritingAPixelWithItsOwnIndexIsNoChange) {
  set(100, 100, 7);
  EXPECT_TRUE(changes().drawn.empty());
}

// Lamps in index 14 at two places; a new entry 14 asks for both again,
// whatever else happens to be drawn.
TEST_F(FrameChangesTest, PaletteChangeRecoloursWhereItsIndexStands) {
  set(112, 252, 14);
  set(208, 212, 14);
  shown_pixels = now.pixels;
  now.palette[14] = Rgb6{20, 20, 13};
  set(505, 267, 0);  // the synchroscope needle moved as well
  EXPECT_EQ(changes().recoloured, (PixelRect{112, 212, 97, 41}));
  EXPECT_EQ(changes().drawn, (PixelRect{505, 267, 1, 1}));
}

TEST_F(FrameChangesTest, PaletteChangeOfAnIndexNotOnTheScreenRecoloursNothing) {
  now.palette[4] = Rgb6{55, 40, 2};
  EXPECT_TRUE(changes().recoloured.empty());
}

// One palette entry shown in one colour and now in another, with pixels of
// its index at two places on a screen of index 7: the area to recolour is
// theirs, found from the two palettes and from what a backend showed last.
// Entry 0, the background of every text, is an entry like the others.
struct PaletteChange {
  const char* name;
  int index;
  Rgb6 shown, now;
};

void PrintTo(const PaletteChange& c, std::ostream* out) { *out << c.name; }

class PaletteChanges : public ::testing::TestWithParam<PaletteChange> {};

TEST_P(PaletteChanges, RecolourWhereTheEntrysIndexStands) {
  const PaletteChange& c = GetParam();
  ScreenState screen;
  screen.pixels.fill(7);
  screen.pixels[5 * kScreenWidth + 3] = static_cast<std::uint8_t>(c.index);
  screen.pixels[400 * kScreenWidth + 600] = static_cast<std::uint8_t>(c.index);
  screen.palette = kDefaultPalette;
  screen.palette[c.index] = c.shown;
  const ScreenPixels shown_pixels = screen.pixels;
  const ScreenPalette shown_palette = screen.palette;
  ShownFrame shown;
  shown.shown(screen);
  screen.palette[c.index] = c.now;
  const PixelRect both{3, 5, 598, 396};
  EXPECT_EQ(frame_changes(shown_pixels, shown_palette, screen).recoloured, both);
  EXPECT_TRUE(shown.may_differ(screen));
  EXPECT_EQ(shown.changes(screen).recoloured, both);
  EXPECT_TRUE(shown.changes(screen).drawn.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PaletteChanges,
    ::testing::Values(PaletteChange{"entry_0_only", 0, Rgb6{0, 0, 0}, Rgb6{10, 20, 30}},
                      PaletteChange{"entry_0_back_to_black", 0, Rgb6{10, 20, 30}, Rgb6{0, 0, 0}},
                      PaletteChange{"entry_0_one_component", 0, Rgb6{0, 0, 0}, Rgb6{0, 0, 1}},
                      PaletteChange{"lamps_entry_14", 14, Rgb6{63, 63, 13}, Rgb6{20, 20, 13}},
                      PaletteChange{"last_entry_15", 15, Rgb6{63, 63, 63}, Rgb6{0, 0, 0}}),
    testing::CaseName{});

TEST(ConvertToArgb, WritesOnlyTheAreaThroughThePaletteAtThePitchGiven) {
  ScreenState screen;
  screen.palette = kDefaultPalette;
  screen.pixels.fill(0);
  screen.pixels[11 * kScreenWidth + 21] = 15;  // white
  screen.pixels[12 * kScreenWidth + 20] = 6;   // brown
  constexpr int kPitchPixels = 5;              // wider than the area
  std::vector<std::uint32_t> target(2 * kPitchPixels, 0x12345678u);
  convert_to_argb(screen, PixelRect{20, 11, 3, 2}, target.data(), kPitchPixels * 4);
  const std::uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu, brown = 0xFFAA5500u;
  EXPECT_EQ(target, (std::vector<std::uint32_t>{black, white, black, 0x12345678u, 0x12345678u,
                                                brown, black, black, 0x12345678u, 0x12345678u}));
}

// Both layouts: every pixel is its palette entry's colour with its bytes in
// the layout's order, pairs and an odd last pixel alike.
class ConvertPixelsTest : public ::testing::TestWithParam<PixelLayout> {};

TEST_P(ConvertPixelsTest, EveryIndexThroughTheWholeWidthMatchesItsPaletteColour) {
  const PixelLayout layout = GetParam();
  ScreenState screen;
  screen.palette = kDefaultPalette;
  screen.palette[14] = Rgb6{35, 35, 13};
  screen.palette[4] = Rgb6{55, 40, 2};
  for (std::size_t i = 0; i < screen.pixels.size(); ++i)
    screen.pixels[i] = static_cast<std::uint8_t>((i * 7 + i / 640) % 16);
  // Whole rows and an area of an odd width.
  for (const PixelRect area : {PixelRect{0, 0, kScreenWidth, 3}, PixelRect{5, 100, 37, 2}}) {
    std::vector<std::uint8_t> target(static_cast<std::size_t>(area.w * area.h * 4));
    convert_pixels(screen, area, layout, target.data(), area.w * 4);
    for (int y = 0; y < area.h; ++y)
      for (int x = 0; x < area.w; ++x) {
        const Rgb6& c = screen.palette[screen.at(area.x + x, area.y + y)];
        const std::uint8_t r = eight_bit_component(c.red), g = eight_bit_component(c.green),
                           b = eight_bit_component(c.blue);
        const std::vector<std::uint8_t> expected =
            layout == PixelLayout::kBgra ? std::vector<std::uint8_t>{b, g, r, 0xFF}
                                         : std::vector<std::uint8_t>{r, g, b, 0xFF};
        const auto at = target.begin() + (y * area.w + x) * 4;
        ASSERT_EQ(std::vector<std::uint8_t>(at, at + 4), expected) << x << ", " << y;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ConvertPixelsTest,
                         ::testing::Values(PixelLayout::kBgra, PixelLayout::kRgba),
                         [](const ::testing::TestParamInfo<PixelLayout>& param_info) {
                           return param_info.param == PixelLayout::kBgra ? "Bgra" : "Rgba";
                         });

// What a backend showed: everything at first and after it was forgotten,
// nothing when nothing changed, the changed area otherwise.
TEST(ShownFrame, EverythingFirstThenOnlyTheChanges) {
  ScreenState screen;
  screen.palette = kDefaultPalette;
  ShownFrame shown;
  EXPECT_EQ(shown.changes(screen).drawn, kWholeScreen);
  shown.shown(screen);
  EXPECT_TRUE(shown.changes(screen).empty());
  EXPECT_FALSE(shown.may_differ(screen));
  screen.pixels[3 * kScreenWidth + 9] = 5;
  ++screen.generation;
  EXPECT_EQ(shown.changes(screen).drawn, (PixelRect{9, 3, 1, 1}));
  shown.shown(screen);
  screen.palette[5] = Rgb6{1, 2, 3};
  EXPECT_EQ(shown.changes(screen).recoloured, (PixelRect{9, 3, 1, 1}));
  shown.shown(screen);
  shown.forget();
  EXPECT_EQ(shown.changes(screen).drawn, kWholeScreen);
}

}  // namespace
}  // namespace vonar
