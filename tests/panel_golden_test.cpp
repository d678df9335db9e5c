// The whole control panel against pictures checked by eye: at rest, and
// with grid and generator switched in. The pictures are indexed PNGs under
// tests/golden/; VONAR_UPDATE_GOLDEN=1 writes them anew from the program
// (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "app/screen_png.h"
#include "platform/screen_state.h"
#include "screen_reader.h"

namespace vonar::testing {
namespace {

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
  const auto picture = read_indexed_png(path);
  ASSERT_TRUE(picture) << path;
  const IndexedPicture& golden = *picture;
  ASSERT_EQ(golden.width, kScreenWidth) << path;
  ASSERT_EQ(golden.height, kScreenHeight) << path;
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
