// Every press of Shift+S judged as a sync-check relay judges a closing:
// the phase angle between the generator's and the grid's voltage, the slip
// and the voltage difference at that moment, each against the window of a
// set of criteria from practice, far narrower than the simulator's own
// windows (48 to 52 Hz, 380 to 420 V).
//
// The phase angle comes from the plant model itself: the lamps beat with
// sin(4 pi d t) (d the slip in Hz, t the lamp time base), dark when the
// sine is 1. The phase of the generator's voltage against the grid's is
// therefore 4 pi d t - pi/2, wrapped into -180 to 180 degrees: 0 at the
// dark moment, growing while the generator runs fast.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plant/plant_events.h"

namespace vonar {

struct PlantState;

// One criterion's window, both ends included.
struct CriterionWindow {
  float lowest = 0;
  float highest = 0;
};

// A set of criteria, with where its figures come from.
struct CriteriaSet {
  std::string name;
  std::string source;
  CriterionWindow slip_hz;                 // generator minus grid
  CriterionWindow voltage_difference_pct;  // generator minus grid, in % of the grid's
  CriterionWindow phase_angle_deg;         // generator against grid
  float breaker_closing_time_s = 0.083f;   // for the advance a real breaker needs
};

// The built-in sets: "c50" (the default), "1547" and "relay".
const std::vector<CriteriaSet>& builtin_criteria();
const CriteriaSet& default_criteria();

// A set by its built-in name, or read from a small file (see
// read_criteria_text). Empty with a one-line reason in `error` when it
// cannot be had.
std::optional<CriteriaSet> criteria_named_or_read(const std::string& name_or_file,
                                                  std::string& error);

// A teacher's set, one "key = value" a line ("#" starts a comment):
//   name = our lab
//   slip_hz = -0.1 0.1
//   voltage_difference_pct = 0 5
//   phase_angle_deg = -10 10
//   breaker_closing_time_s = 0.083     (optional)
//   source = what the figures come from (optional)
// Every window is "lowest highest", lowest not above highest.
std::optional<CriteriaSet> read_criteria_text(std::string_view text, std::string& error);

// The phase angle of the generator's voltage against the grid's, in
// degrees (-180 to 180], from the lamps' time base and the slip.
float phase_angle_degrees(float lamp_time, float slip_hz);

enum class Verdict {
  within_practice,  // closed, and every criterion of the set met
  simulator_only,   // closed inside the simulator's windows, outside practice
  tripped,          // the closing tripped the machine
  refused,          // outside the simulator's windows: a beep
  ignored,          // the generator or the grid out
};
std::string_view verdict_name(Verdict verdict);

struct CriterionCheck {
  float value = 0;
  float lowest = 0;
  float highest = 0;
  // The bound nearer the value, and how far inside it the value lies
  // (negative: outside by that much).
  float limit = 0;
  float margin = 0;
  bool met() const { return margin >= 0.0f; }
};

struct Assessment {
  std::string criteria;  // the set's name
  Verdict verdict = Verdict::refused;
  bool within_practice = false;
  float phase_angle_deg = 0;
  float slip_hz = 0;
  float voltage_difference_pct = 0;
  float advance_deg = 0;  // how far ahead a real breaker must be told to close
  CriterionCheck slip, voltage_difference, phase_angle;
  // The criteria met, of three.
  int criteria_met() const;
};

// Judges one attempt by the plant as it stood at Shift+S (`lamp_time` the
// lamps' time base then) and the outcome it had.
Assessment assess_closing(const ClosingAttempt& attempt, ClosingOutcome outcome, float lamp_time,
                          const CriteriaSet& criteria);

// The better of two closings for the summary: within practice first, then
// inside the simulator's windows, a closing trip, a refusal; among equals
// the one whose worst criterion lies farthest inside its window.
bool better_closing(const Assessment& a, const Assessment& b);

}  // namespace vonar
