// The browser page's long sleep on a screen that waits for a key hands a
// press over at the same idle point as a page that waited each point in
// turn, so recordings keep their idle counts; the slept time is counted out
// in points of whatever length each asks for.
#include "platform/web/quiet_wait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vonar::testing {
namespace {

constexpr double kLongestSleepMs = 1000.0;  // as the browser backend sleeps

// The idle point (counted from 1) at which a press made `press_ms` into a
// wait is handed over, when the program waits with points of `point_ms`
// and the page sleeps as WebBackend::wait_for_key does: until the press or
// for at most a second, then counting out the points slept.
long handed_over_at(double press_ms, double point_ms) {
  QuietWait quiet;
  double now = 0.0;
  bool press_arrived = false;
  for (long point = 1; point < 1'000'000; ++point) {
    if (quiet.covers(point_ms)) continue;
    if (press_arrived) return point;
    for (;;) {
      const double wake = std::min(now + kLongestSleepMs, press_ms);
      press_arrived = wake == press_ms;
      quiet.slept(wake - now);
      now = wake;
      if (quiet.covers(point_ms)) break;
      if (press_arrived) return point;
    }
  }
  return -1;
}

struct PressCase {
  const char* name;
  double press_ms;
  double point_ms;
};

class QuietWaitPress : public ::testing::TestWithParam<PressCase> {};

// Waiting each point in turn, a press during point k (from (k-1) x point
// to k x point) is handed over at point k.
TEST_P(QuietWaitPress, ComesAtThePointItsMomentFallsIn) {
  const PressCase& c = GetParam();
  const long expected = static_cast<long>(std::floor(c.press_ms / c.point_ms)) + 1;
  EXPECT_EQ(handed_over_at(c.press_ms, c.point_ms), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, QuietWaitPress,
    ::testing::Values(PressCase{"WithinTheFirstPoint", 5.0, 20.0},
                      PressCase{"JustAfterTheFirstPoint", 20.5, 20.0},
                      PressCase{"HalfASecondIn", 530.0, 20.0},
                      PressCase{"JustBeforeTheSleepEnds", 999.0, 20.0},
                      PressCase{"JustAfterTheSleepEnds", 1000.5, 20.0},
                      PressCase{"AfterTwoSleeps", 2500.0, 20.0},
                      PressCase{"AfterAMinute", 61'234.0, 20.0},
                      PressCase{"VectorDiagramPoints", 777.0, 50.0},
                      PressCase{"PointsLongerThanASleep", 3100.0, 1500.0}),
    [](const auto& test) { return std::string(test.param.name); });

// A page left while it sleeps has the points slept so far written: as many
// as have passed, the one under way first, never more than the wake will
// count out.
TEST(QuietWait, TellsThePointsSleptSoFar) {
  QuietWait quiet;
  EXPECT_EQ(quiet.points_slept(500.0), 0u);  // awake: the program counts its own
  quiet.slept(15.0);                          // what a press cut short before
  quiet.fall_asleep(100.0, 20.0);
  EXPECT_EQ(quiet.points_slept(100.0), 0u);
  EXPECT_EQ(quiet.points_slept(105.0), 1u);   // 15 + 5 ms: the point under way has passed
  EXPECT_EQ(quiet.points_slept(600.0), 25u);  // 515 ms
  quiet.wake_up(600.0);
  EXPECT_EQ(quiet.points_slept(700.0), 0u);
  long covered = 0;
  while (quiet.covers(20.0)) ++covered;
  EXPECT_EQ(covered, 25);
}

// While slept time is left the presses wait; points of different lengths
// take what they ask for, and a press or a pause drops the rest.
TEST(QuietWait, CountsOutTheSleptTime) {
  QuietWait quiet;
  EXPECT_FALSE(quiet.covers(20.0));
  EXPECT_FALSE(quiet.holding());
  quiet.slept(110.0);
  EXPECT_TRUE(quiet.holding());
  EXPECT_TRUE(quiet.covers(50.0));
  EXPECT_TRUE(quiet.covers(20.0));
  EXPECT_TRUE(quiet.covers(20.0));
  EXPECT_FALSE(quiet.covers(50.0));  // 20 ms left: not a whole point of 50
  EXPECT_TRUE(quiet.holding());
  EXPECT_TRUE(quiet.covers(20.0));
  EXPECT_FALSE(quiet.holding());
  // A point of no length is never taken from the slept time.
  quiet.slept(40.0);
  EXPECT_FALSE(quiet.covers(0.0));
  quiet.reset();
  EXPECT_FALSE(quiet.holding());
  EXPECT_FALSE(quiet.covers(20.0));
}

}  // namespace
}  // namespace vonar::testing
