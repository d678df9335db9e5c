// The screen, palette and drawing operations, checked on the pixels they
// leave in the in-memory screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/screen_state.h"
#include "tests/test_support.h"

namespace vonar {
namespace {

using namespace vonar::testing;  // the screen reader

// The tests draw through the platform's operations and read the result back from the in-memory
// screen, as single pixels, palette entries, counts of a colour over the whole screen or snapshots
// of the pixels. Expected pictures are worked out from geometry or taken from a reference outline
// drawn just before, so no stored images are involved. Many counts assume that a test begins on a
// screen of colour 0 and that its drawing colour occurs nowhere else. The parameterised families
// derive from this fixture and run one body over a table of cases. The last family looks at
// bookkeeping instead of pixels: the dispatch countdown and the screen's generation.
class Drawing : public testing::HeadlessTest {};

// Counting over the whole screen also catches stray pixels outside the area a test inspects. Each
// comparison adds 0 or 1 to the total.
int count_colour(int colour) {
  int n = 0;
  for (std::uint8_t p : screen_state().pixels) n += p == colour;
  return n;
}

// ---- Display mode, clearing, palette --------------------------------------

TEST_F(Drawing, ScreenModeClearsAndLoadsTheVgaPalette) {
  fill_box(0, 0, 639, 479, 9);
  // A packed colour is 65536 * blue + 256 * green + red, each from 0 to 63. This one is (63, 63,
  // 13), which differs from the default entry 14 in blue alone, so the mode change has something
  // to restore.
  set_palette(14, 65536 * 13 + 256 * 63 + 63);
  set_cursor(12, 40);
  set_screen_mode();
  EXPECT_EQ(count_colour(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(screen_state().palette, kDefaultPalette);
  EXPECT_EQ(screen_state().cursor_row, 1);
  EXPECT_EQ(screen_state().cursor_column, 1);
  // Comparing the screen's palette with kDefaultPalette says nothing about the table's own
  // contents, so two entries are pinned by value here.
  EXPECT_EQ(kDefaultPalette[6], (Rgb6{42, 21, 0}));
  EXPECT_EQ(kDefaultPalette[14], (Rgb6{63, 63, 21}));
}

TEST_F(Drawing, ClearScreenKeepsPaletteAndTextColour) {
  set_palette(4, 65536 * 2 + 256 * 40 + 55);
  set_text_colour(12);
  // The box, the moved cursor and the changed palette entry and text colour all differ from their
  // starting values, so the checks can tell what clearing resets from what it leaves alone.
  fill_box(10, 10, 20, 20, 4);
  set_cursor(5, 5);
  print_text("x", kStayOnRow);
  clear_screen();
  EXPECT_EQ(count_colour(0), kScreenWidth * kScreenHeight);
  EXPECT_EQ(palette(4), (Rgb6{55, 40, 2}));
  EXPECT_EQ(screen_state().text_colour, 12);
  EXPECT_EQ(screen_state().cursor_row, 1);
  EXPECT_EQ(screen_state().cursor_column, 1);
  EXPECT_FALSE(screen_state().cursor_past_last_column);
}

TEST_F(Drawing, PaletteEntryRecoloursWithoutTouchingPixels) {
  fill_box(100, 100, 140, 120, 14);
  const auto before = screen_state().pixels;
  const auto generation = screen_state().generation;
  set_palette(14, 65536 * 13 + 256 * 13 + 13);
  EXPECT_EQ(screen_state().pixels, before);  // the screen stores indices
  EXPECT_EQ(px(120, 110), 14);
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
  EXPECT_GT(screen_state().generation, generation);  // but shows something new
}

struct PaletteCase {
  const char* name;
  // Signed, because a sum with negative components can itself fall below zero, as in the case with
  // -5.
  std::int32_t packed;
  Rgb6 expected;
};

class PaletteDecoding : public Drawing, public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteDecoding, ComponentsStayWithinSixBits) {
  set_palette(14, GetParam().packed);
  EXPECT_EQ(palette(14), GetParam().expected);
}

// The lamp colour is 65536 * 13 + 256 * (13 + L) + (13 + L); a deep negative
// L borrows across the fields and must still come out as 0, not wrap.
constexpr std::int32_t lamp(int level) { return 65536 * 13 + 256 * (13 + level) + (13 + level); }

// Taking plain bytes would fail for lamp(-40): the sum is 845029, whose bytes from the top are 12,
// 228 and 229, because the negative green and red borrowed from blue. The expected result is blue
// back at 13 with red and green held at 0. Values that are too large are held at 63, as red 100
// and blue 200 show.
INSTANTIATE_TEST_SUITE_P(
    Cases, PaletteDecoding,
    ::testing::Values(PaletteCase{"lamps_dark", lamp(0), {13, 13, 13}},
                      PaletteCase{"lamps_brightest", lamp(50), {63, 63, 13}},
                      PaletteCase{"lamps_below_zero_level", lamp(-1), {12, 12, 13}},
                      PaletteCase{"lamps_far_below", lamp(-40), {0, 0, 13}},
                      PaletteCase{"animation_red", 65536 * 2 + 256 * 40 + 55, {55, 40, 2}},
                      PaletteCase{"red_over_63", 65536 * 5 + 256 * 6 + 100, {63, 6, 5}},
                      PaletteCase{"blue_over_63", 65536 * 200, {0, 0, 63}},
                      PaletteCase{"all_negative", -5, {0, 0, 0}}),
    [](const auto& test) { return std::string(test.param.name); });

// 16 and -1 are the nearest indices on either side of the table. The whole palette is compared, so
// a write that landed on another entry would show too.
TEST_F(Drawing, PaletteIndexOutsideTheTableIsIgnored) {
  set_palette(16, 0);
  set_palette(-1, 0);
  EXPECT_EQ(screen_state().palette, kDefaultPalette);
}

// ---- Rounding of coordinates ----------------------------------------------

struct RoundingCase {
  float coordinate;
  int pixel;
};

class CoordinateRounding : public Drawing, public ::testing::WithParamInterface<RoundingCase> {};

TEST_P(CoordinateRounding, HalvesGoToTheEvenNeighbour) {
  const float v = GetParam().coordinate;
  // One pixel in x at row 10, one in y at column 10.
  fill_box(v, 10.0f, v, 10.0f, 3);
  // A line whose ends coincide and a box of zero size both draw exactly one pixel. The two marks
  // are read along row 10 and column 10 for positions 0 to 7 only, so they cannot be mistaken for
  // each other.
  draw_line(10.0f, v, 10.0f, v, 5);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(px(i, 10), i == GetParam().pixel ? 3 : 0) << "x " << i;
    EXPECT_EQ(px(10, i), i == GetParam().pixel ? 5 : 0) << "y " << i;
  }
}

// The halves separate this rule from its neighbours: rounding halves up would send 0.5 to 1 and
// 2.5 to 3, and truncation would send 1.5 to 1 and 3.5 to 3. The cases at 4.49 and 4.51 check that
// values off the half go to the nearest pixel.
INSTANTIATE_TEST_SUITE_P(Cases, CoordinateRounding,
                         ::testing::Values(RoundingCase{0.5f, 0}, RoundingCase{1.5f, 2},
                                           RoundingCase{2.5f, 2}, RoundingCase{3.5f, 4},
                                           RoundingCase{-0.5f, 0}, RoundingCase{4.49f, 4},
                                           RoundingCase{4.51f, 5}, RoundingCase{6.0f, 6}),
    [](const auto& test) { return "at_" + name_part(test.param.coordinate); });

// ---- Boxes and lines ------------------------------------------------------

TEST_F(Drawing, FilledBoxOfTheWholeScreenAndBeyond) {
  // The last pixel is (639, 479), so 640 and 480 lie one past the edge. The box must be clipped
  // there, not rejected.
  fill_box(0, 0, 640, 480, 7);
  EXPECT_EQ(count_colour(7), kScreenWidth * kScreenHeight);
  fill_box(-1000, 2000, 5000, -3, 2);
  EXPECT_EQ(count_colour(2), kScreenWidth * kScreenHeight);
  // Clamping both corners to the nearest column would paint column 639 on rows 10 to 20 and take
  // 11 pixels away from colour 2, so the unchanged count rules that out.
  fill_box(700, 10, 800, 20, 4);  // entirely off the screen
  EXPECT_EQ(count_colour(2), kScreenWidth * kScreenHeight);
}

TEST_F(Drawing, BoxesTakeTheirCornersInAnyOrder) {
  using Op = void (*)(float, float, float, float, int);
  for (Op op : {Op{&fill_box}, Op{&draw_box}}) {
    // The screen is blanked before each of the two drawings, so the second cannot pass merely
    // because the first picture is still there.
    fill_box(0, 0, 639, 479, 0);
    op(30, 20, 10, 40, 6);
    const auto one = screen_state().pixels;
    fill_box(0, 0, 639, 479, 0);
    op(10, 40, 30, 20, 6);
    EXPECT_EQ(screen_state().pixels, one);
  }
}

TEST_F(Drawing, BoxOutlineIsOnePixelWithItsCorners) {
  draw_box(10, 20, 30, 40, 6);
  // The scan reaches five pixels beyond the box on each side, so an outline that is too large or
  // too thick fails as well as one with gaps.
  for (int y = 15; y <= 45; ++y)
    for (int x = 5; x <= 35; ++x) {
      const bool inside = x >= 10 && x <= 30 && y >= 20 && y <= 40;
      const bool edge = inside && (x == 10 || x == 30 || y == 20 || y == 40);
      EXPECT_EQ(px(x, y), edge ? 6 : 0) << x << "," << y;
    }
  fill_box(10, 20, 30, 40, 6);
  // Both corners belong to the box: columns 10 to 30 and rows 20 to 40 are 21 each. The outline
  // drawn earlier has the same colour and lies inside this area, so it adds nothing to the count.
  EXPECT_EQ(count_colour(6), 21 * 21);
}

struct LineCase {
  int x1, y1, x2, y2;
};

class Lines : public Drawing, public ::testing::WithParamInterface<LineCase> {};

TEST_P(Lines, BothEndsAndAnUnbrokenPath) {
  const LineCase c = GetParam();
  draw_line(static_cast<float>(c.x1), static_cast<float>(c.y1), static_cast<float>(c.x2),
            static_cast<float>(c.y2), 9);
  EXPECT_EQ(px(c.x1, c.y1), 9);
  EXPECT_EQ(px(c.x2, c.y2), 9);
  // As many pixels as the longer extent plus one, each within the line's
  // bounding box and within half a pixel (plus rounding) of the true line.
  const int steps = std::max(std::abs(c.x2 - c.x1), std::abs(c.y2 - c.y1));
  // From (300, 240) to (366, 260) the longer extent is 66, so 67 pixels are expected, one per
  // column. A line that thickened at its steps would exceed this count.
  EXPECT_EQ(count_colour(9), steps + 1);
  const float dx = static_cast<float>(c.x2 - c.x1), dy = static_cast<float>(c.y2 - c.y1);
  const float length = std::sqrt(dx * dx + dy * dy);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      if (px(x, y) != 9) continue;
      EXPECT_GE(x, std::min(c.x1, c.x2));
      EXPECT_LE(x, std::max(c.x1, c.x2));
      // The cross product of the line's direction with the offset from its first end, divided by
      // the length, is the perpendicular distance. For the single-point case the numerator is 0
      // and the divisor becomes 1, which avoids 0 / 0.
      const float distance = std::fabs(dy * static_cast<float>(x - c.x1) - dx * static_cast<float>(y - c.y1)) /
                             (length > 0.0f ? length : 1.0f);
      EXPECT_LE(distance, 0.75f) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Lines,
                         ::testing::Values(LineCase{5, 5, 5, 5}, LineCase{10, 10, 100, 10},
                                           LineCase{50, 200, 50, 20}, LineCase{300, 240, 234, 240 - 66},
                                           LineCase{300, 240, 366, 260}, LineCase{20, 20, 60, 60},
                                           LineCase{639, 0, 0, 479}),
    [](const auto& test) {
      const LineCase& l = test.param;
      return "from_" + std::to_string(l.x1) + "_" + std::to_string(l.y1) + "_to_" + std::to_string(l.x2) + "_" +
             std::to_string(l.y2);
    });

TEST_F(Drawing, LinePartlyOffTheScreenDrawsItsVisiblePart) {
  draw_line(-100, 10, 100, 10, 9);
  // Only columns 0 to 100 are visible, which makes 101 pixels.
  EXPECT_EQ(count_colour(9), 101);
  EXPECT_EQ(px(0, 10), 9);
  EXPECT_EQ(px(100, 10), 9);
  // The line passes through rows that exist on the screen, but its x never exceeds -10. Clipping
  // has to look at both axes to drop it.
  draw_line(-5000, -5000, -10, 300, 8);  // never on the screen
  EXPECT_EQ(count_colour(8), 0);
}

// ---- Circles, ellipses and flood fills ------------------------------------

struct CircleCase {
  const char* name;
  float radius;
  float aspect;  // 0: a round circle without an aspect
};

class Circles : public Drawing, public ::testing::WithParamInterface<CircleCase> {
 protected:
  // The centre of the screen leaves room for the largest cases: radius 200 spans rows 40 to 440,
  // and the ellipse of radius 230 spans columns 90 to 550. No outline here is clipped, so the
  // symmetry checks hold.
  static constexpr int kCx = 320, kCy = 240;
  void draw(int colour) {
    const CircleCase c = GetParam();
    if (c.aspect == 0.0f)
      draw_circle(kCx, kCy, c.radius, colour);
    else
      draw_circle(kCx, kCy, c.radius, colour, Aspect{c.aspect});
  }
  // The radius is rounded first, halves to even, so 5.5 becomes 6. The aspect then shortens one
  // axis and leaves the other at the full radius: below 1 the vertical one (17 with 0.6 gives 10),
  // above 1 the horizontal one (90 with 1.8 gives 50).
  void radii(int& rx, int& ry) const {
    const CircleCase c = GetParam();
    const int r = static_cast<int>(std::nearbyint(c.radius));
    rx = ry = r;
    if (c.aspect != 0.0f && c.aspect < 1.0f) ry = static_cast<int>(std::nearbyint(static_cast<float>(r) * c.aspect));
    if (c.aspect > 1.0f) rx = static_cast<int>(std::nearbyint(static_cast<float>(r) / c.aspect));
  }
};

TEST_P(Circles, OutlineReachesItsRadiiAndStaysNearTheCurve) {
  draw(4);
  int rx = 0, ry = 0;
  radii(rx, ry);
  EXPECT_EQ(px(kCx + rx, kCy), 4);
  EXPECT_EQ(px(kCx - rx, kCy), 4);
  EXPECT_EQ(px(kCx, kCy + ry), 4);
  EXPECT_EQ(px(kCx, kCy - ry), 4);
  // The scan goes two pixels past the radii, so an outline that is slightly too large is seen and
  // fails the limits below.
  for (int y = kCy - ry - 2; y <= kCy + ry + 2; ++y)
    for (int x = kCx - rx - 2; x <= kCx + rx + 2; ++x) {
      if (px(x, y) != 4) continue;
      EXPECT_LE(std::abs(x - kCx), rx);
      EXPECT_LE(std::abs(y - kCy), ry);
      // Mirror symmetric about both axes.
      EXPECT_EQ(px(2 * kCx - x, y), 4);
      EXPECT_EQ(px(x, 2 * kCy - y), 4);
      // The distance from the centre is constant only on a round circle, so ellipses are held to
      // their extents and their symmetry alone.
      if (rx == ry && rx > 0) {
        const float d = std::hypot(static_cast<float>(x - kCx), static_cast<float>(y - kCy));
        EXPECT_LE(std::fabs(d - static_cast<float>(rx)), 0.75f) << x << "," << y;
      }
    }
}

TEST_P(Circles, FillFromTheCentreFillsExactlyTheInterior) {
  // A background of another colour, so that a leak would show.
  fill_box(0, 0, 639, 479, 7);
  draw(4);
  const auto outline = screen_state().pixels;
  // The third argument is the fill colour and the fourth the border colour that stops it. With
  // both equal to the outline's colour, outline and interior become one solid shape that can be
  // compared row by row.
  flood_fill(kCx, kCy, 4, 4);
  int rx = 0, ry = 0;
  radii(rx, ry);
  // Reference: on every row, the interior is what lies between the row's
  // leftmost and rightmost outline pixels.
  for (int y = 0; y < kScreenHeight; ++y) {
    // These starting values describe an empty span. A row without outline pixels keeps them, so no
    // pixel in it may have the fill colour.
    int left = kScreenWidth, right = -1;
    for (int x = 0; x < kScreenWidth; ++x)
      if (outline[y * kScreenWidth + x] == 4) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool expected = x >= left && x <= right;
      // The first wrong pixel ends the test, since a leak could otherwise report a failure for
      // nearly every pixel on the screen.
      ASSERT_EQ(px(x, y) == 4, expected) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Circles,
                         ::testing::Values(CircleCase{"r1", 1, 0}, CircleCase{"r2", 2, 0},
                                           CircleCase{"r3", 3, 0}, CircleCase{"r5_5", 5.5f, 0},
                                           CircleCase{"r10", 10, 0}, CircleCase{"r37", 37, 0},
                                           CircleCase{"r62", 62, 0}, CircleCase{"r200", 200, 0},
                                           CircleCase{"ellipse_r5", 5, 0.6f},
                                           CircleCase{"ellipse_r17", 17, 0.6f},
                                           CircleCase{"ellipse_r80", 80, 0.6f},
                                           CircleCase{"ellipse_r230", 230, 0.6f},
                                           CircleCase{"tall_ellipse", 90, 1.8f}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Drawing, CircleOfRadiusZeroIsOnePixelAndNegativeRadiusCountsAsZero) {
  draw_circle(100, 100, 0, 5);
  draw_circle(200, 100, -7, 5);
  EXPECT_EQ(count_colour(5), 2);
  EXPECT_EQ(px(100, 100), 5);
  EXPECT_EQ(px(200, 100), 5);
}

TEST_F(Drawing, CircleReachingBeyondTheScreenIsClipped) {
  draw_circle(5, 5, 50, 3);
  // The outline is cut off at the left and top, so the screen's edges must close the region. (30,
  // 30) is about 35 from the centre and gets filled, while (60, 60) is about 78 away and must stay
  // 0.
  flood_fill(5, 5, 3, 3);
  EXPECT_EQ(px(0, 0), 3);
  EXPECT_EQ(px(30, 30), 3);
  EXPECT_EQ(px(60, 60), 0);
}

TEST_F(Drawing, FillDoesNotSlipThroughTheDiagonalStepsOfALine) {
  // A steep line with a diagonal step on every row, closed by the screen's
  // corner: the fill of the triangle above it must stay there.
  draw_line(0, 100, 100, 0, 2);
  // Neighbouring pixels of the line, such as (50, 50) and (51, 49), touch only at their corners. A
  // fill that also moved diagonally would pass between them, so it may spread only sideways, up
  // and down.
  flood_fill(10, 10, 2, 2);
  for (int y = 0; y <= 101; ++y)
    for (int x = 0; x <= 101; ++x) EXPECT_EQ(px(x, y) == 2, x + y <= 100) << x << "," << y;
  // The triangle has rows of 101, 100, and so on down to 1 pixels, 5151 in all. Counting the whole
  // screen also covers what lies beyond the scanned window.
  EXPECT_EQ(count_colour(2), 101 * 102 / 2);
}

TEST_F(Drawing, FillStartedOnItsBorderColourChangesNothing) {
  draw_circle(300, 200, 40, 6);
  fill_box(0, 0, 50, 50, 3);
  const auto before = screen_state().pixels;
  flood_fill(340, 200, 6, 6);  // on the outline itself
  EXPECT_EQ(screen_state().pixels, before);
  // Here the fill colour differs from the border colour, which shows that it is the border colour
  // under the starting point that stops the fill.
  flood_fill(20, 20, 1, 3);  // inside a box of the border colour
  EXPECT_EQ(screen_state().pixels, before);
  flood_fill(-1, 20, 6, 6);  // off the screen
  flood_fill(20, 480, 6, 6);
  EXPECT_EQ(screen_state().pixels, before);
}

TEST_F(Drawing, FillInAnotherColourThanTheBorderStopsAndOverwritesTheInside) {
  draw_box(100, 100, 200, 150, 4);
  // Inside: other colours, including the fill colour itself.
  fill_box(120, 110, 130, 140, 2);
  // The diagonal ends one pixel short of the frame at both ends, so the frame stays whole. It
  // divides the interior, and the fill must cross it and repaint it, because only colour 4 is a
  // border.
  draw_line(101, 101, 199, 149, 9);
  flood_fill(150, 120, 2, 4);
  for (int y = 95; y <= 155; ++y)
    for (int x = 95; x <= 205; ++x) {
      const bool inside = x > 100 && x < 200 && y > 100 && y < 150;
      const bool frame = (x == 100 || x == 200) ? (y >= 100 && y <= 150) : (y == 100 || y == 150) && x >= 100 && x <= 200;
      EXPECT_EQ(px(x, y), inside ? 2 : frame ? 4 : 0) << x << "," << y;
    }
}

TEST_F(Drawing, FillOfTheEmptyScreenReachesEveryPixel) {
  flood_fill(320, 240, 11, 11);
  EXPECT_EQ(count_colour(11), kScreenWidth * kScreenHeight);
  // The screen now holds colour 11 throughout, so this also shows that a fill can start on a
  // colour other than 0 and that the screen's edges end it when no border colour is found.
  flood_fill(0, 0, 5, 3);  // a different border colour, nothing of it present
  EXPECT_EQ(count_colour(5), kScreenWidth * kScreenHeight);
}

// ---- Arcs -----------------------------------------------------------------

TEST_F(Drawing, QuarterScaleArcEndsExactlyOnItsRadii) {
  // The meters' scale: radius 62 from 1.57 to 3.14 around the pivot.
  constexpr int cx = 300, cy = 300;
  draw_circle(cx, cy, 62, 0, 1.57f, 3.14f);
  draw_circle(cx, cy, 62, 8);
  // With the outline as reference, the arc is the whole upper left quarter
  // of the circle, both axis pixels included, nothing else.
  fill_box(0, 0, 639, 479, 0);
  draw_circle(cx, cy, 62, 8);
  const auto circle = screen_state().pixels;
  fill_box(0, 0, 639, 479, 0);
  // Angles run anticlockwise from 3 o'clock. 3.14 stops about 0.0016 rad before 9 o'clock, which
  // is 0.1 pixel at radius 62, and 1.57 begins just right of straight up. The end pixels must
  // still land on the axes, with nothing drawn to the right of the centre.
  draw_circle(cx, cy, 62, 8, 1.57f, 3.14f);
  EXPECT_EQ(px(cx - 62, cy), 8);
  EXPECT_EQ(px(cx, cy - 62), 8);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x) {
      const bool on_circle = circle[y * kScreenWidth + x] == 8;
      EXPECT_EQ(px(x, y) == 8, on_circle && x <= cx && y <= cy) << x << "," << y;
    }
}

TEST_F(Drawing, ArcWithStartAboveEndRunsThroughThreeOClock) {
  constexpr int cx = 200, cy = 200, r = 40;
  draw_circle(cx, cy, r, 5, 4.0f, 1.5f);
  EXPECT_EQ(px(cx + r, cy), 5);  // 3 o'clock
  EXPECT_EQ(px(cx, cy + r), 5);  // 6 o'clock (4.71 rad)
  EXPECT_NE(px(cx - r, cy), 5);  // 9 o'clock
  // The end at 1.5 rad is about 0.07 rad short of straight up, nearly 3 pixels at radius 40, so
  // the top pixel is clearly outside the arc.
  EXPECT_NE(px(cx, cy - r), 5);  // 12 o'clock (1.57 rad, past the end)
  // Every pixel drawn lies at an angle in [4, 2 pi) or [0, 1.5], give or
  // take half a pixel.
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      if (px(x, y) != 5) continue;
      // Rows grow downwards while angles grow anticlockwise, hence cy - y. atan2 gives negative
      // angles for the lower half, and adding a full turn brings them into the range of the arc's
      // own limits.
      float a = std::atan2(static_cast<float>(cy - y), static_cast<float>(x - cx));
      if (a < 0.0f) a += 6.2831853f;
      EXPECT_TRUE(a >= 4.0f - 0.5f / r || a <= 1.5f + 0.5f / r) << x << "," << y << " at " << a;
    }
}

TEST_F(Drawing, ArcCentredOnStraightUpIsSymmetric) {
  // The power-factor scale, 0.82 to 2.32: about 43 degrees either side of up.
  constexpr int cx = 400, cy = 300, r = 62;
  draw_circle(cx, cy, r, 5, 0.82f, 2.32f);
  EXPECT_EQ(px(cx, cy - r), 5);
  int left = 0, right = 0;
  for (int y = cy - r; y <= cy; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      if (px(x, y) != 5) continue;
      if (x < cx) ++left;
      if (x > cx) ++right;
    }
  // The arc reaches 0.75 rad to each side, and 62 * sin(0.75) is about 42 columns. This close to
  // the top an outline has about one pixel per column, so more than 40 means that no side is cut
  // short.
  EXPECT_GT(left, 40);
  EXPECT_LE(std::abs(left - right), 2);
  // The left and right counts cover only the upper half of the circle's square, so a remainder of
  // 1 also proves that nothing was drawn below the centre or outside that square.
  EXPECT_EQ(count_colour(5) - left - right, 1);  // the top pixel
}

TEST_F(Drawing, EllipseArcKeepsToItsAngles) {
  constexpr int cx = 320, cy = 240;
  // The aspect leaves the horizontal radius at 100 and makes the vertical one 60, and the arc must
  // still end on both axes.
  draw_circle(cx, cy, 100, 3, 1.57f, 3.14f, Aspect{0.6f});
  EXPECT_EQ(px(cx - 100, cy), 3);
  EXPECT_EQ(px(cx, cy - 60), 3);
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      if (px(x, y) == 3) {
        EXPECT_TRUE(x <= cx && y <= cy) << x << "," << y;
      }
}

// ---- Every operation: one dispatch point and a new generation -------------

struct Operation {
  const char* name;
  std::function<void()> run;
  bool changes_screen;
};

class OperationEntry : public Drawing, public ::testing::WithParamInterface<Operation> {};

TEST_P(OperationEntry, DispatchesOnceAndCountsItsChange) {
  // The countdown starts far above zero, so a single step down can be read exactly. An operation
  // that called another public operation to do its work would take more than one step.
  detail::dispatch_countdown = 1000000;
  const auto generation = screen_state().generation;
  GetParam().run();
  EXPECT_EQ(detail::dispatch_countdown, 1000000 - 1);
  // The generation may stay put only when nothing visible changes. Setting the text colour or the
  // cursor affects later printing alone, whereas a palette change counts although the stored
  // pixels remain the same.
  EXPECT_EQ(screen_state().generation > generation, GetParam().changes_screen);
}

// The 200-character text is longer than one row, so it shows that even a print that runs over
// several rows takes a single dispatch step.
INSTANTIATE_TEST_SUITE_P(
    All, OperationEntry,
    ::testing::Values(Operation{"set_screen_mode", [] { set_screen_mode(); }, true},
                      Operation{"clear_screen", [] { clear_screen(); }, true},
                      Operation{"set_palette", [] { set_palette(3, 0); }, true},
                      Operation{"draw_line", [] { draw_line(0, 0, 600, 400, 3); }, true},
                      Operation{"draw_box", [] { draw_box(0, 0, 600, 400, 3); }, true},
                      Operation{"fill_box", [] { fill_box(0, 0, 640, 480, 3); }, true},
                      Operation{"circle", [] { draw_circle(300, 200, 100, 3); }, true},
                      Operation{"arc", [] { draw_circle(300, 200, 100, 3, 4.0f, 1.5f); }, true},
                      Operation{"ellipse", [] { draw_circle(300, 200, 100, 3, Aspect{0.6f}); }, true},
                      Operation{"ellipse_arc", [] { draw_circle(300, 200, 100, 3, 1.0f, 2.0f, Aspect{0.6f}); },
                                true},
                      Operation{"flood_fill", [] { flood_fill(5, 5, 3, 3); }, true},
                      Operation{"set_text_colour", [] { set_text_colour(3); }, false},
                      Operation{"set_cursor", [] { set_cursor(4, 4); }, false},
                      Operation{"print_text", [] { print_text(std::string(200, 'x'), kNewline); }, true},
                      Operation{"print_number", [] { print_number(12.5f, "##.#", kStayOnRow); }, true}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vonar
