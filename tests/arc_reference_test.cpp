// Arcs pixel for pixel against the plain rule they are drawn by: every
// outline pixel whose angle lies between the start and end angle, half a
// pixel's angle added at either end. The drawing code finds where an arc
// begins and ends along the outline without taking every pixel's angle;
// over many arcs, the panel's among them, it must reach the same pixels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/outline.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "tests/test_support.h"

namespace vonar {
namespace {

using Pixels = decltype(ScreenState::pixels);

struct Arc {
  float cx, cy, radius, start, end, aspect;  // aspect 0: a round arc
};

std::string describe(const Arc& a) {
  std::ostringstream out;
  out.precision(9);
  out << "centre (" << a.cx << ", " << a.cy << ") radius " << a.radius << " from " << a.start
      << " to " << a.end << " aspect " << a.aspect;
  return out.str();
}

// The arc by the angle of every outline pixel, on a black screen.
Pixels reference_arc(const Arc& a, std::uint8_t colour) {
  constexpr float kTwoPi = 6.28318531f;
  auto normalised = [&](float angle) {
    if (angle >= 0.0f && angle <= kTwoPi) return angle;
    float wrapped = std::fmod(angle, kTwoPi);
    if (wrapped < 0.0f) wrapped += kTwoPi;
    return wrapped;
  };
  const int r = std::max(0, static_cast<int>(std::nearbyint(a.radius)));
  int rx = r, ry = r;
  if (a.aspect > 0.0f && a.aspect <= 1.0f)
    ry = std::max(0, static_cast<int>(std::nearbyint(static_cast<float>(r) * a.aspect)));
  if (a.aspect > 1.0f)
    rx = std::max(0, static_cast<int>(std::nearbyint(static_cast<float>(r) / a.aspect)));
  const int cx = static_cast<int>(std::nearbyint(a.cx)), cy = static_cast<int>(std::nearbyint(a.cy));
  const int larger = std::max(rx, ry);
  const float start = normalised(a.start), end = normalised(a.end);
  const float tolerance = larger == 0 ? 0.0f : 0.5f / static_cast<float>(larger);
  auto contains = [&](float angle) {
    if (larger == 0) return true;
    if (start <= end) return angle >= start - tolerance && angle <= end + tolerance;
    return angle >= start - tolerance || angle <= end + tolerance;
  };
  Pixels pixels{};
  std::vector<outline::Offset> quadrant;
  outline::quadrant(rx, ry, quadrant);
  for (const outline::Offset& q : quadrant) {
    const outline::Offset mirrored[4] = {{q.dx, q.dy}, {-q.dx, q.dy}, {-q.dx, -q.dy}, {q.dx, -q.dy}};
    for (const outline::Offset& p : mirrored) {
      const int x = cx + p.dx, y = cy + p.dy;
      if (x < 0 || x >= kScreenWidth || y < 0 || y >= kScreenHeight) continue;
      if (contains(outline::screen_angle(p.dx, p.dy))) pixels[y * kScreenWidth + x] = colour;
    }
  }
  return pixels;
}

void draw(const Arc& a, int colour) {
  if (a.aspect > 0.0f)
    draw_circle(a.cx, a.cy, a.radius, colour, a.start, a.end, Aspect{a.aspect});
  else
    draw_circle(a.cx, a.cy, a.radius, colour, a.start, a.end);
}

// Arcs of one kind, made from a seed.
struct ArcSet {
  const char* name;
  unsigned seed;
  int count;
  std::vector<Arc> (*make)(std::mt19937& random, int count);
};

void PrintTo(const ArcSet& set, std::ostream* out) { *out << set.name; }

float uniform(std::mt19937& random, float lo, float hi) {
  return std::uniform_real_distribution<float>(lo, hi)(random);
}
int uniform_int(std::mt19937& random, int lo, int hi) {
  return std::uniform_int_distribution<int>(lo, hi)(random);
}

// The system's own arcs at every radius they could be given and at centres
// all over the screen (some partly off it): the quarter scale, the
// power-factor scale and the bowl of a hand-drawn 5.
std::vector<Arc> panel_arcs(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  const float angles[][2] = {{1.57f, 3.14f}, {0.82f, 2.32f}, {4.0f, 1.5f}};
  for (int i = 0; i < count; ++i) {
    const auto& pair = angles[i % 3];
    const float radius = i < 9 ? (i % 3 == 2 ? 2.0f : 62.0f) : static_cast<float>(uniform_int(random, 0, 120));
    arcs.push_back({static_cast<float>(uniform_int(random, -40, 680)),
                    static_cast<float>(uniform_int(random, -40, 520)), radius, pair[0], pair[1], 0.0f});
  }
  return arcs;
}

// Angles anywhere in [0, 2 pi], round radii up to 300.
std::vector<Arc> round_arcs(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  for (int i = 0; i < count; ++i)
    arcs.push_back({uniform(random, 100, 540), uniform(random, 80, 400), uniform(random, 0, 300),
                    uniform(random, 0, 6.2831853f), uniform(random, 0, 6.2831853f), 0.0f});
  return arcs;
}

// Angles on and next to the axes and to each other, where the pixels at
// the ends of an arc are decided.
std::vector<Arc> angles_at_the_axes(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  const float axes[] = {0.0f, 1.5707964f, 3.1415927f, 4.712389f, 6.2831855f};
  for (int i = 0; i < count; ++i) {
    auto near_axis = [&] {
      const float axis = axes[uniform_int(random, 0, 4)];
      const float tiny = std::ldexp(uniform(random, -1, 1), -uniform_int(random, 3, 24));
      return axis + tiny;
    };
    const float start = near_axis();
    const float end = uniform_int(random, 0, 3) == 0 ? start : near_axis();
    arcs.push_back({320, 240, static_cast<float>(uniform_int(random, 1, 230)), start, end, 0.0f});
  }
  return arcs;
}

// Negative angles and angles of several turns.
std::vector<Arc> angles_out_of_range(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  for (int i = 0; i < count; ++i)
    arcs.push_back({320, 240, uniform(random, 0, 200), uniform(random, -40, 40),
                    uniform(random, -40, 40), 0.0f});
  return arcs;
}

// Ellipses, flattened (aspect below 1) and tall (above 1), down to strokes.
std::vector<Arc> elliptic_arcs(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  const float aspects[] = {0.6f, 0.01f, 0.3f, 0.97f, 1.0f, 1.7f, 4.0f, 300.0f};
  for (int i = 0; i < count; ++i)
    arcs.push_back({uniform(random, 0, 640), uniform(random, 0, 480), uniform(random, 0, 250),
                    uniform(random, 0, 6.2831853f), uniform(random, 0, 6.2831853f),
                    aspects[i % std::size(aspects)]});
  return arcs;
}

// Small radii, where the half-pixel allowance is wide, and large ones,
// centred off the screen so that only a stretch of the arc shows.
std::vector<Arc> small_and_large_radii(std::mt19937& random, int count) {
  std::vector<Arc> arcs;
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0) {
      arcs.push_back({320, 240, static_cast<float>(i % 12), uniform(random, 0, 6.3f),
                      uniform(random, 0, 6.3f), 0.0f});
    } else {
      const float radius = uniform(random, 300, 90000);
      arcs.push_back({320 - radius * 0.7f, 240 + radius * 0.7f, radius, uniform(random, 0, 1.0f),
                      uniform(random, 0, 1.2f), 0.0f});
    }
  }
  return arcs;
}

class ArcAgainstReference : public testing::HeadlessTest,
                            public ::testing::WithParamInterface<ArcSet> {};

TEST_P(ArcAgainstReference, DrawsThePixelsWhoseAngleLiesOnTheArc) {
  const ArcSet& set = GetParam();
  std::mt19937 random(set.seed);
  for (const Arc& a : set.make(random, set.count)) {
    clear_screen();
    draw(a, 9);
    ASSERT_TRUE(screen_state().pixels == reference_arc(a, 9)) << describe(a);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcAgainstReference,
    ::testing::Values(ArcSet{"panel", 1, 600, panel_arcs}, ArcSet{"round", 2, 2000, round_arcs},
                      ArcSet{"axes", 3, 1500, angles_at_the_axes},
                      ArcSet{"out_of_range", 4, 600, angles_out_of_range},
                      ArcSet{"elliptic", 5, 1200, elliptic_arcs},
                      ArcSet{"radii", 6, 200, small_and_large_radii}),
    [](const ::testing::TestParamInfo<ArcSet>& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace vonar
