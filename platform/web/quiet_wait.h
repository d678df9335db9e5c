// The time a browser page has waited for a key, counted out in idle points.
// A screen that waits for a key (the title, the explanation, the vector
// diagram) asks for one short idle point after another; the page instead
// sleeps until a key comes or a second has passed, and the idle points that
// time holds then pass at once, one after another, each as long as it asks
// to be. A press that came during the sleep is handed over at the idle
// point its moment falls in, as if every point had been waited for in turn:
// the program sees the same points and presses, and a recording holds the
// same idle counts, only the page wakes once instead of fifty times.
#pragma once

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
  // Slept time is left to count out: presses wait for their point.
  bool holding() const { return slept_ms_ > 0.0; }
  // A press was handed over or the program paused: what is left of the
  // slept time was the part of a point that the press cut short.
  void reset() { slept_ms_ = 0.0; }

 private:
  double slept_ms_ = 0.0;
};

}  // namespace vonar
