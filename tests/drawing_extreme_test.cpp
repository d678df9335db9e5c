// Lines, boxes, circles, ellipses, arcs and fills with extreme arguments:
// coordinates and radii up to the largest float, far outside the screen
// yet crossing it, and values that are not finite. Each must draw the
// pixels its geometry puts on the screen, or none, without undefined
// behaviour (this test runs in the sanitizer build too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "platform/screen_state.h"
#include "tests/test_support.h"

namespace vonar {
namespace {

using Pixels = decltype(ScreenState::pixels);
constexpr int kInk = 9;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

struct Extreme {
  const char* name;
  std::function<void()> draw;
  // Draws what should show, with ordinary arguments (or pixel by pixel).
  std::function<void(Pixels&)> expect;
};

void PrintTo(const Extreme& e, std::ostream* out) { *out << e.name; }

void set(Pixels& p, int x, int y) {
  if (x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight) p[y * kScreenWidth + x] = kInk;
}

// The pixels of a drawing made with ordinary arguments on a fresh screen.
std::function<void(Pixels&)> same_as(std::function<void()> ordinary) {
  return [ordinary](Pixels& p) {
    const Pixels saved = screen_state().pixels;
    clear_screen();
    ordinary();
    p = screen_state().pixels;
    screen_state().pixels = saved;
  };
}

void nothing(Pixels&) {}

void whole_row(Pixels& p, int y) {
  for (int x = 0; x < kScreenWidth; ++x) set(p, x, y);
}

// 2^23 and 2^90: multiples of them stay exact as floats.
const float k23 = std::ldexp(1.0f, 23), k90 = std::ldexp(1.0f, 90);

const Extreme kCases[] = {
    // Lines with one or both ends far away keep their direction: the
    // pixels on the screen are those of the same line drawn short.
    {"line_one_end_far", [] { draw_line(0, 0, 7e6f, 3e6f, kInk); },
     same_as([] { draw_line(0, 0, 700, 300, kInk); })},
    {"line_both_ends_far",
     [] { draw_line(320 - 7 * k23, 240 - 3 * k23, 320 + 7 * k23, 240 + 3 * k23, kInk); },
     same_as([] { draw_line(-380, -60, 1020, 540, kInk); })},
    {"line_ends_at_2_to_the_92",
     [] { draw_line(-7 * k90, -3 * k90, 7 * k90, 3 * k90, kInk); },
     same_as([] { draw_line(0, 0, 700, 300, kInk); })},
    {"steep_line_ends_at_2_to_the_92",
     [] { draw_line(3 * k90, 7 * k90, -3 * k90, -7 * k90, kInk); },
     same_as([] { draw_line(0, 0, 300, 700, kInk); })},
    {"diagonal_from_1e30", [] { draw_line(-1e30f, -1e30f, 1e30f, 1e30f, kInk); },
     [](Pixels& p) {
       for (int i = 0; i < kScreenHeight; ++i) set(p, i, i);
     }},
    {"row_across_the_largest_floats", [] { draw_line(-kMax, 100, kMax, 100, kInk); },
     [](Pixels& p) { whole_row(p, 100); }},
    {"column_across_the_largest_floats", [] { draw_line(200, kMax, 200, -kMax, kInk); },
     [](Pixels& p) {
       for (int y = 0; y < kScreenHeight; ++y) set(p, 200, y);
     }},
    {"far_line_missing_the_screen", [] { draw_line(-1e30f, 1e20f, 1e30f, 1e20f + 1e10f, kInk); },
     nothing},
    // Circles and ellipses too large to walk, crossing the screen.
    {"ellipse_radius_55000_touching_the_top",
     [] { draw_circle(320, 240 + 33000, 55000, kInk, Aspect{0.6f}); },
     [](Pixels& p) {
       // Rows 240 and 241: y = 33240 - 33000 * sqrt(1 - (dx / 55000)^2).
       for (int x = 0; x < kScreenWidth; ++x) {
         const double dx = x - 320;
         const double y = 33240.0 - 33000.0 * std::sqrt(1.0 - dx * dx / (55000.0 * 55000.0));
         set(p, x, static_cast<int>(std::nearbyint(y)));
       }
     }},
    {"circle_radius_5e6_along_a_row", [] { draw_circle(320, 240 + 5e6f, 5e6f, kInk); },
     [](Pixels& p) { whole_row(p, 240); }},
    {"circle_radius_2_to_the_30_along_a_row",
     [] { draw_circle(320, 256 + std::ldexp(1.0f, 30), std::ldexp(1.0f, 30), kInk); },
     [](Pixels& p) { whole_row(p, 256); }},
    {"circle_radius_2_to_the_60_along_the_left_column",
     [] { draw_circle(-std::ldexp(1.0f, 60), 240, std::ldexp(1.0f, 60), kInk); },
     [](Pixels& p) {
       for (int y = 0; y < kScreenHeight; ++y) set(p, 0, y);
     }},
    // Through the top left corner at a slope of 3/4: (-3a, 4a) with radius 5a.
    // The outline bends down by about x^2 / 5a, so a pixel centre half-way
    // between two rows goes to the lower one.
    {"circle_radius_5_2_to_the_40_at_a_slant",
     [] {
       const float a = std::ldexp(1.0f, 40);
       draw_circle(-3 * a, 4 * a, 5 * a, kInk);
     },
     [](Pixels& p) {
       for (int x = 0; x < kScreenWidth; ++x) set(p, x, static_cast<int>(std::floor(0.75 * x + 0.5)));
     }},
    {"circle_radius_5_2_to_the_100_at_a_slant",
     [] {
       const float a = std::ldexp(1.0f, 100);
       draw_circle(-3 * a, 4 * a, 5 * a, kInk);
     },
     [](Pixels& p) {
       for (int x = 0; x < kScreenWidth; ++x) set(p, x, static_cast<int>(std::floor(0.75 * x + 0.5)));
     }},
    {"circle_radius_1e30_along_the_top_row", [] { draw_circle(320, 1e30f, 1e30f, kInk); },
     [](Pixels& p) { whole_row(p, 0); }},
    {"arc_of_radius_5e6_over_the_screen",
     [] { draw_circle(320, 240 + 5e6f, 5e6f, kInk, 1.5f, 1.6f); },
     [](Pixels& p) { whole_row(p, 240); }},
    {"arc_of_radius_5e6_beside_the_screen",
     [] { draw_circle(320, 240 + 5e6f, 5e6f, kInk, 1.6f, 1.5f); }, nothing},
    {"circle_enclosing_the_screen", [] { draw_circle(320, 240, 1e20f, kInk); }, nothing},
    {"ellipse_enclosing_the_screen", [] { draw_circle(320, 240, kMax, kInk, Aspect{0.6f}); },
     nothing},
    {"small_circle_far_away", [] { draw_circle(1e30f, -1e30f, 5, kInk); }, nothing},
    {"huge_circle_far_away", [] { draw_circle(3e38f, 3e38f, 1e38f, kInk); }, nothing},
    // Radii and aspects at their limits.
    {"negative_radius_is_a_pixel", [] { draw_circle(320, 240, -5e30f, kInk); },
     [](Pixels& p) { set(p, 320, 240); }},
    {"aspect_1e30_is_a_vertical_stroke", [] { draw_circle(320, 240, 100, kInk, Aspect{1e30f}); },
     [](Pixels& p) {
       for (int y = 140; y <= 340; ++y) set(p, 320, y);
     }},
    {"far_flattened_ellipse_is_a_row",
     [] { draw_circle(320, 240, 1e30f, kInk, Aspect{1e-31f}); },
     [](Pixels& p) { whole_row(p, 240); }},
    // Boxes and fills.
    {"box_across_the_largest_floats", [] { draw_box(-kMax, 100, kMax, 200, kInk); },
     [](Pixels& p) {
       whole_row(p, 100);
       whole_row(p, 200);
     }},
    {"filled_box_over_everything", [] { fill_box(-kMax, -kMax, kMax, kMax, kInk); },
     [](Pixels& p) { p.fill(kInk); }},
    {"fill_started_far_away", [] { flood_fill(1e30f, -1e30f, kInk, kInk); }, nothing},
    // Arguments that are not finite draw nothing.
    {"not_finite_draws_nothing",
     [] {
       draw_line(kNaN, 0, 100, 100, kInk);
       draw_line(0, 0, kInf, 100, kInk);
       draw_circle(320, 240, kNaN, kInk);
       draw_circle(kInf, 240, 10, kInk);
       draw_circle(320, -kInf, 10, kInk, 0.0f, 1.0f);
       draw_circle(320, 240, kInf, kInk, Aspect{0.6f});
       draw_box(kNaN, kNaN, kNaN, kNaN, kInk);
       fill_box(kNaN, 0, kNaN, 0, kInk);
       flood_fill(kNaN, kInf, kInk, kInk);
     },
     nothing},
    {"not_finite_angles_and_aspect", [] {
       draw_circle(320, 240, 50, kInk, kNaN, kInf);
       draw_circle(320, 240, 50, kInk, 0.0f, 1.0f, Aspect{kNaN});
     },
     [](Pixels& p) {
       // NaN angles take in no pixel. A NaN aspect counts as 0: a stroke
       // across the centre, of which the arc from 0 to 1 takes the right half.
       for (int x = 320; x <= 320 + 50; ++x) set(p, x, 240);
     }},
};

class ExtremeArguments : public testing::HeadlessTest,
                         public ::testing::WithParamInterface<Extreme> {};

TEST_P(ExtremeArguments, DrawTheirGeometryOrNothing) {
  const Extreme& e = GetParam();
  Pixels expected{};
  e.expect(expected);
  clear_screen();
  e.draw();
  const Pixels& drawn = screen_state().pixels;
  int differences = 0, first_x = -1, first_y = -1;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    if (drawn[i] == expected[i]) continue;
    if (differences++ == 0) first_x = i % kScreenWidth, first_y = i / kScreenWidth;
  }
  EXPECT_EQ(differences, 0) << "first at (" << first_x << ", " << first_y << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, ExtremeArguments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Extreme>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace vonar
