// Flood fills on cluttered screens, pixel for pixel against a plain
// one-pixel-at-a-time fill: the span fill's shortcuts (runs remembered from
// the row they were found in, the parent run not looked at again) must
// never change which pixels it reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_state.h"
#include "tests/test_support.h"

namespace vonar {
namespace {

using namespace vonar::testing;  // the screen reader

using Pixels = decltype(ScreenState::pixels);

// 4-connected fill of every pixel reachable from (x, y) without passing the
// border colour, with a done mark per pixel.
Pixels reference_fill(Pixels pixels, int x, int y, std::uint8_t fill, std::uint8_t border) {
  if (pixels[y * kScreenWidth + x] == border) return pixels;
  std::vector<bool> done(pixels.size(), false);
  std::vector<int> todo{y * kScreenWidth + x};
  done[todo.back()] = true;
  while (!todo.empty()) {
    const int i = todo.back();
    todo.pop_back();
    pixels[i] = fill;
    const int px = i % kScreenWidth, py = i / kScreenWidth;
    const int neighbours[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
    for (const auto& n : neighbours) {
      if (n[0] < 0 || n[0] >= kScreenWidth || n[1] < 0 || n[1] >= kScreenHeight) continue;
      const int j = n[1] * kScreenWidth + n[0];
      if (done[j] || pixels[j] == border) continue;
      done[j] = true;
      todo.push_back(j);
    }
  }
  return pixels;
}

struct Clutter {
  unsigned seed;
  int figures;      // lines and circles in the border colour
  int speckle_pct;  // share of single border pixels scattered about
};

class FloodFillReference : public testing::HeadlessTest,
                           public ::testing::WithParamInterface<Clutter> {};

// Random lines, circles and arcs in the border colour over a background of
// other colours, with scattered border pixels that make many short runs,
// dead ends and enclosed pockets.
void clutter(const Clutter& c, int border) {
  std::mt19937 random(c.seed);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Pixels& pixels = screen_state().pixels;
  for (auto& p : pixels) {
    p = static_cast<std::uint8_t>(uniform(0, 99) < c.speckle_pct ? border : uniform(0, 3));
  }
  for (int i = 0; i < c.figures; ++i) {
    const int kind = uniform(0, 2);
    const float x = static_cast<float>(uniform(-20, 660)),
                y = static_cast<float>(uniform(-20, 500));
    if (kind == 0) {
      draw_line(x, y, static_cast<float>(uniform(-20, 660)), static_cast<float>(uniform(-20, 500)),
                border);
    } else if (kind == 1) {
      draw_circle(x, y, static_cast<float>(uniform(1, 150)), border);
    } else {
      draw_circle(x, y, static_cast<float>(uniform(1, 150)), border,
                  0.5f * static_cast<float>(uniform(0, 12)),
                  0.5f * static_cast<float>(uniform(0, 12)), Aspect{0.6f});
    }
  }
}

TEST_P(FloodFillReference, ReachesExactlyThePixelsAPlainFillReaches) {
  const Clutter& c = GetParam();
  constexpr int kColour = 9;
  clutter(c, kColour);
  std::mt19937 random(c.seed + 1);
  for (int start = 0; start < 6; ++start) {
    const int x = std::uniform_int_distribution<int>(0, kScreenWidth - 1)(random);
    const int y = std::uniform_int_distribution<int>(0, kScreenHeight - 1)(random);
    const Pixels expected = reference_fill(screen_state().pixels, x, y, kColour, kColour);
    flood_fill(static_cast<float>(x), static_cast<float>(y), kColour, kColour);
    ASSERT_TRUE(screen_state().pixels == expected) << "fill from (" << x << ", " << y << ")";
  }
}

TEST_P(FloodFillReference, FillInAnotherColourThanTheBorderReachesTheSamePixels) {
  const Clutter& c = GetParam();
  clutter(c, 9);
  const Pixels expected = reference_fill(screen_state().pixels, 320, 240, 5, 9);
  flood_fill(320, 240, 5, 9);
  EXPECT_TRUE(screen_state().pixels == expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, FloodFillReference,
                         ::testing::Values(Clutter{1, 0, 0},    // an empty screen
                                           Clutter{2, 40, 0},   // figures only
                                           Clutter{3, 10, 30},  // many short runs
                                           Clutter{4, 200, 5},  // a maze of figures
                                           Clutter{5, 0, 55},   // mostly border
                                           Clutter{6, 80, 15}),
    [](const auto& test) {
      return "seed" + std::to_string(test.param.seed) + "_figures" + std::to_string(test.param.figures) +
             "_speckle" + std::to_string(test.param.speckle_pct);
    });

}  // namespace
}  // namespace vonar
