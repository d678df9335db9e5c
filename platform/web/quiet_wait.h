// The time a browser page has waited for a key, counted out in idle points.
// A screen that waits for a key (the title, the explanation, the vector
// diagram) asks for one short idle point after another; the page instead
// sleeps until a key comes or a second has passed, and the idle points that
// time holds then pass at once, one after another, each as long as it asks
// to be. A press that came during the sleep is handed over at the idle
// point its moment falls in, as if every point had been waited for in turn:
// the program sees the same points and presses, and a recording holds the
// same idle counts, only the page wakes once instead of fifty times.
// While it sleeps, the points already slept through can be told (for a
// recording written before the page is left).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vonar {

class QuietWait {
 public:
  // An idle point of `ms` that waits for input: true when time already
  // slept covers it, which is then used up. While any slept time is left,
  // presses stay held for the point their moment falls in.
  bool covers(double ms) {
    if (ms <= 0.0 || slept_ms_ < ms) return false;
    slept_ms_ -= ms;
    return true;
  }
  // The page slept `ms` for the idle point under way.
  void slept(double ms) {
    if (ms > 0.0) slept_ms_ += ms;
  }
  // The page goes to sleep at `now_ms` in an idle point of `point_ms`, and
  // wakes at `now_ms`.
  void fall_asleep(double now_ms, double point_ms) {
    asleep_since_ms_ = now_ms;
    point_ms_ = point_ms;
    asleep_ = true;
  }
  void wake_up(double now_ms) {
    if (!asleep_) return;
    asleep_ = false;
    slept(now_ms - asleep_since_ms_);
  }
  // While asleep: the idle points (the one under way first) that would
  // pass without a key if it woke at `now_ms`.
  std::uint64_t points_slept(double now_ms) const {
    if (!asleep_ || point_ms_ <= 0.0) return 0;
    const double slept_ms = slept_ms_ + std::max(0.0, now_ms - asleep_since_ms_);
    return static_cast<std::uint64_t>(std::floor(slept_ms / point_ms_));
  }
  // Slept time is left to count out: presses wait for their point.
  bool holding() const { return slept_ms_ > 0.0; }
  // A press was handed over or the program paused: what is left of the
  // slept time was the part of a point that the press cut short.
  void reset() { slept_ms_ = 0.0; }

 private:
  double slept_ms_ = 0.0;
  bool asleep_ = false;
  double asleep_since_ms_ = 0.0;
  double point_ms_ = 0.0;
};

}  // namespace vonar
