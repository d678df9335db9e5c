// The whole control panel against pictures checked by eye: at rest, and
// with grid and generator switched in. The pictures are indexed PNGs under
// tests/golden/; VONAR_UPDATE_GOLDEN=1 writes them anew from the program
// (look at them before committing).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/headless_run.h"
#include "platform/screen_state.h"

namespace vonar::testing {
namespace {

struct Picture {
  std::vector<std::uint8_t> pixels;  // colour indices, row by row
  std::vector<png_color> palette;
};

// Reads an 8-bit palette PNG of the screen's size; false if it is not one.
bool read_indexed_png(const std::string& path, Picture& picture) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  const bool fits = png_get_image_width(png, info) == kScreenWidth &&
                    png_get_image_height(png, info) == kScreenHeight &&
                    png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
                    png_get_bit_depth(png, info) == 8;
  if (fits) {
    png_bytepp rows = png_get_rows(png, info);
    picture.pixels.clear();
    for (int y = 0; y < kScreenHeight; ++y)
      picture.pixels.insert(picture.pixels.end(), rows[y], rows[y] + kScreenWidth);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    picture.palette.assign(colours, colours + count);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return fits;
}

struct GoldenCase {
  const char* name;
  std::vector<std::string> script;
};

void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class PanelGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(PanelGolden, MatchesThePictureCheckedByEye) {
  const GoldenCase& c = GetParam();
  const std::string path = std::string(VONAR_SOURCE_DIR) + "/tests/golden/" + c.name + ".png";
  const HeadlessRun run = run_headless(c.script);
  if (const char* update = std::getenv("VONAR_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    ASSERT_TRUE(write_screen_png(path, run.screen));
    GTEST_SKIP() << "wrote " << path;
  }
  Picture golden;
  ASSERT_TRUE(read_indexed_png(path, golden)) << path;
  int differing = 0, first_x = -1, first_y = -1;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i)
    if (golden.pixels[i] != run.screen.pixels[i]) {
      if (differing++ == 0) {
        first_x = i % kScreenWidth;
        first_y = i / kScreenWidth;
      }
    }
  EXPECT_EQ(differing, 0) << "first at (" << first_x << ", " << first_y << ")";
  ASSERT_EQ(golden.palette.size(), static_cast<std::size_t>(kPaletteSize));
  // The PNG holds each 6-bit component c as round(c * 255 / 63).
  auto to_8bit = [](int v) { return (v * 255 + 31) / 63; };
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb6& p = run.screen.palette[i];
    EXPECT_EQ(golden.palette[i].red, to_8bit(p.red)) << "entry " << i;
    EXPECT_EQ(golden.palette[i].green, to_8bit(p.green)) << "entry " << i;
    EXPECT_EQ(golden.palette[i].blue, to_8bit(p.blue)) << "entry " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelGolden,
    ::testing::Values(GoldenCase{"panel_at_rest", {"Space", "Space"}},
                      GoldenCase{"panel_grid_and_generator_in", {"Space", "Space", "n", "g"}}),
    [](const ::testing::TestParamInfo<GoldenCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vonar::testing
