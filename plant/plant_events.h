// What happens to the plant, announced for the tools that watch a run (the
// trace and the report of vonar-headless): every attempt to close the
// parallel switch with its outcome, its opening, every protection trip with
// the value that tripped it, and every pass of the main loop.
//
// Nobody listens unless a tool installs a listener; an announcement then
// costs one test of a pointer. A listener only looks: it must not change
// the plant state, draw, wait, beep or take keys, so that a watched run is
// the same run as an unwatched one.
#pragma once

#include <string_view>

namespace vonar {

struct PlantState;

enum class ClosingOutcome {
  closed,   // the switch closed (the model may still trip right after)
  refused,  // frequency or voltage outside the window: one beep
  tripped,  // the switching current was too large: the machine trips
};

enum class TripCause {
  over_voltage,       // generator running alone above 700 V
  over_frequency,     // generator running alone at 60 Hz or more
  over_current,       // stator current above 145 A on the grid
  overload,           // turbine power above 96 kW on the grid
  reverse_power,      // power below -4 kW: the machine would drive as a motor
  load_angle,         // load angle beyond 80 degrees: loss of stability
  switching_current,  // closing surge above 145 A
};

// The conditions at the moment the open switch was tried, read from the
// plant. Testing a switch that is already closed is not an attempt.
struct ClosingAttempt {
  ClosingOutcome outcome = ClosingOutcome::refused;
  float slip = 0;                // Hz: turbine set-point minus grid frequency
  float voltage_difference = 0;  // V: generator EMF minus grid voltage
  float lamp_level = 0;
  float synchroscope_angle = 0;  // rad
  float switching_current = 0;   // A: the surge the switch estimates
};

struct Trip {
  TripCause cause = TripCause::over_voltage;
  float value = 0;  // the quantity that crossed its limit, in the limit's unit
  float limit = 0;  // V, Hz, A, kW or degrees
};

class PlantListener {
 public:
  virtual ~PlantListener() = default;
  virtual void closing_attempted(const ClosingAttempt& attempt) { (void)attempt; }
  virtual void parallel_switch_opened() {}
  virtual void tripped(const Trip& trip) { (void)trip; }
  // The main loop reached the start of a pass (where it reads "K").
  virtual void main_loop_pass() {}
};

namespace detail {
extern PlantListener* plant_listener;
void announce_closing_attempt_slow(ClosingOutcome outcome);
}  // namespace detail

// Installs the one listener (nullptr: nobody listens).
void set_plant_listener(PlantListener* listener);

inline void announce_closing_attempt(ClosingOutcome outcome) {
  if (detail::plant_listener != nullptr) detail::announce_closing_attempt_slow(outcome);
}
inline void announce_parallel_switch_opened() {
  if (detail::plant_listener != nullptr) detail::plant_listener->parallel_switch_opened();
}
inline void announce_trip(TripCause cause, float value, float limit) {
  if (detail::plant_listener != nullptr) detail::plant_listener->tripped(Trip{cause, value, limit});
}
inline void announce_main_loop_pass() {
  if (detail::plant_listener != nullptr) detail::plant_listener->main_loop_pass();
}

// Short stable names for reports: "closed", "refused", "tripped";
// "over_voltage", "over_frequency", ...
std::string_view closing_outcome_name(ClosingOutcome outcome);
std::string_view trip_cause_name(TripCause cause);

}  // namespace vonar
