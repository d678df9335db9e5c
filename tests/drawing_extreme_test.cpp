// Lines, boxes, circles, ellipses, arcs and fills with extreme arguments:
// coordinates and radii out to the largest float, far outside the screen
// yet crossing it, and values that are not finite. A figure within the
// drawing's reach (2^20 pixels; an ellipse's radius up to 16384) draws
// the pixels its geometry puts on the screen, one beyond it draws nothing;
// neither writes anything outside the screen, nor has undefined behaviour
// (this test runs in the sanitizer build too).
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
// The reach, and the first whole number beyond it.
constexpr float kReach = 1 << 20;
constexpr float kBeyond = kReach + 1.0f;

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

void whole_column(Pixels& p, int x) {
  for (int y = 0; y < kScreenHeight; ++y) set(p, x, y);
}

// 2^90: multiples of it stay exact as floats.
const float k90 = std::ldexp(1.0f, 90);

const Extreme kCases[] = {
    // Lines within the reach keep their direction: the pixels on the
    // screen are those of the same line drawn short.
    {"line_one_end_far", [] { draw_line(0, 0, 7e5f, 3e5f, kInk); },
     same_as([] { draw_line(0, 0, 700, 300, kInk); })},
    {"line_both_ends_far",
     [] { draw_line(320 - 7e4f, 240 - 3e4f, 320 + 7e4f, 240 + 3e4f, kInk); },
     same_as([] { draw_line(-380, -60, 1020, 540, kInk); })},
    {"diagonal_between_the_reach_corners",
     [] { draw_line(-kReach, -kReach, kReach, kReach, kInk); },
     [](Pixels& p) {
       for (int i = 0; i < kScreenHeight; ++i) set(p, i, i);
     }},
    {"row_across_the_reach", [] { draw_line(kReach, 100, -kReach, 100, kInk); },
     [](Pixels& p) { whole_row(p, 100); }},
    {"column_across_the_reach", [] { draw_line(200, kReach, 200, -kReach, kInk); },
     [](Pixels& p) { whole_column(p, 200); }},
    // Half a pixel past the reach rounds back to it (halves to even).
    {"row_rounded_back_into_the_reach", [] { draw_line(-kReach - 0.5f, 100, 1000, 100, kInk); },
     [](Pixels& p) { whole_row(p, 100); }},
    // One pixel beyond it, at either end or in either direction, and the
    // line is not drawn, however much of it would cross the screen.
    {"row_one_pixel_beyond_the_reach", [] { draw_line(-kBeyond, 100, 1000, 100, kInk); }, nothing},
    {"column_one_pixel_beyond_the_reach", [] { draw_line(200, 0, 200, kBeyond, kInk); }, nothing},
    {"lines_far_beyond_the_reach",
     [] {
       draw_line(-7 * k90, -3 * k90, 7 * k90, 3 * k90, kInk);
       draw_line(-1e30f, -1e30f, 1e30f, 1e30f, kInk);
       draw_line(-kMax, 100, kMax, 100, kInk);
       draw_line(200, kMax, 200, -kMax, kInk);
     },
     nothing},
    // Circles up to the reach, walked whole, crossing the screen.
    {"circle_at_the_reach_along_a_row", [] { draw_circle(320, kReach, kReach - 240, kInk); },
     [](Pixels& p) { whole_row(p, 240); }},
    {"circle_at_the_reach_along_the_left_column",
     [] { draw_circle(-kReach, 240, kReach, kInk); }, [](Pixels& p) { whole_column(p, 0); }},
    {"arc_at_the_reach_over_the_screen",
     [] { draw_circle(320, kReach, kReach - 240, kInk, 1.5f, 1.6f); },
     [](Pixels& p) { whole_row(p, 240); }},
    {"arc_at_the_reach_beside_the_screen",
     [] { draw_circle(320, kReach, kReach - 240, kInk, 1.6f, 1.5f); }, nothing},
    {"circle_enclosing_the_screen", [] { draw_circle(320, 240, 1e6f, kInk); }, nothing},
    {"circles_beyond_the_reach",
     [] {
       draw_circle(320, 240 + kBeyond, kBeyond, kInk);
       draw_circle(320, 240 + 5e6f, 5e6f, kInk, 1.5f, 1.6f);
       draw_circle(320, 1e30f, 1e30f, kInk);
       draw_circle(320, 240, 1e20f, kInk);
       draw_circle(1e30f, -1e30f, 5, kInk);
       draw_circle(3e38f, 3e38f, 1e38f, kInk);
     },
     nothing},
    // Ellipses up to a radius of 16384: flattened to a row, a stroke
    // across the screen; one pixel more and nothing.
    {"flattened_ellipse_at_its_largest_is_a_row",
     [] { draw_circle(320, 240, 16384, kInk, Aspect{1e-31f}); },
     [](Pixels& p) { whole_row(p, 240); }},
    {"ellipses_beyond_their_largest",
     [] {
       draw_circle(320, 240, 16385, kInk, Aspect{1e-31f});
       draw_circle(320, 240 + 9831, 16385, kInk, Aspect{0.6f});
       draw_circle(320, 240, 1e30f, kInk, Aspect{1e-31f});
       draw_circle(320, 240, kMax, kInk, Aspect{0.6f});
     },
     nothing},
    // Radii and aspects at their limits.
    {"negative_radius_is_a_pixel", [] { draw_circle(320, 240, -5e30f, kInk); },
     [](Pixels& p) { set(p, 320, 240); }},
    {"aspect_1e30_is_a_vertical_stroke", [] { draw_circle(320, 240, 100, kInk, Aspect{1e30f}); },
     [](Pixels& p) {
       for (int y = 140; y <= 340; ++y) set(p, 320, y);
     }},
    // Boxes and fills: far corners are held at the reach, which keeps
    // what shows of an axis-parallel box.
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
  const ScreenState before = screen_state();
  e.draw();
  // Nothing beside the pixels: a write past either end of them would
  // land here (or, in the sanitizer build, be reported).
  const ScreenState& after = screen_state();
  EXPECT_EQ(after.palette, before.palette);
  EXPECT_EQ(after.cursor_row, before.cursor_row);
  EXPECT_EQ(after.cursor_column, before.cursor_column);
  EXPECT_EQ(after.cursor_past_last_column, before.cursor_past_last_column);
  EXPECT_EQ(after.text_colour, before.text_colour);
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
