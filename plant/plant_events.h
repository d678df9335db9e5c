// What happens to the plant, announced for the tools that watch a run (the
// trace and the report of vonar-headless, the browser's report): every
// press of Shift+S with what became of it, the parallel switch opening,
// every protection trip with the value that tripped it, the vector
// diagram's keys, and the end of every main-loop pass.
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
  ignored,  // the generator or the grid (or both) out: nothing happens
};

// The test a closing failed, or none.
enum class ClosingCheck {
  none,
  generator_out,
  grid_out,
  both_out,
  frequency_below,  // below 48 Hz
  frequency_above,  // above 52 Hz
  voltage_below,    // below 380 V
  voltage_above,    // above 420 V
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

// A press of Shift+S with the switch open, and the plant as the tests read
// it. Testing a switch that is already closed (Shift+S once more, the way
// back from the vector diagram) is not an attempt to close it.
struct ClosingAttempt {
  ClosingOutcome outcome = ClosingOutcome::refused;
  ClosingCheck failed = ClosingCheck::none;
  bool voltage_checked = false;  // the frequency window was passed
  float gen_frequency = 0;       // Hz: the turbine set-point
  float grid_frequency = 0;      // Hz
  float gen_voltage = 0;         // V: the generator's EMF
  float grid_voltage = 0;        // V
  float lamp_level = 0;
  float lamp_time = 0;           // the lamps' time base at their last update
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
  // Shift+S's handler has done all its steps (the switch closed, the model
  // ran and the lower meters show it); not after a trip.
  virtual void closing_handled() {}
  virtual void parallel_switch_opened() {}
  virtual void tripped(const Trip& trip) { (void)trip; }
  // The main loop finished a pass (after its second pause).
  virtual void main_loop_pass() {}
  // The vector diagram was drawn (on entering it and after each of its
  // keys), a key was taken there ('q', 't', ...), or "c" leaves it and the
  // panel is rebuilt.
  virtual void vector_screen_drawn() {}
  virtual void vector_screen_key(char key) { (void)key; }
  virtual void vector_screen_left() {}
};

namespace detail {
extern PlantListener* plant_listener;
void announce_closing_attempt_slow(ClosingOutcome outcome, ClosingCheck failed);
}  // namespace detail

// Installs the one listener (nullptr: nobody listens).
void set_plant_listener(PlantListener* listener);

inline void announce_closing_attempt(ClosingOutcome outcome,
                                     ClosingCheck failed = ClosingCheck::none) {
  if (detail::plant_listener != nullptr) detail::announce_closing_attempt_slow(outcome, failed);
}
inline void announce_closing_handled() {
  if (detail::plant_listener != nullptr) detail::plant_listener->closing_handled();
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
inline void announce_vector_screen_drawn() {
  if (detail::plant_listener != nullptr) detail::plant_listener->vector_screen_drawn();
}
inline void announce_vector_screen_key(char key) {
  if (detail::plant_listener != nullptr) detail::plant_listener->vector_screen_key(key);
}
inline void announce_vector_screen_left() {
  if (detail::plant_listener != nullptr) detail::plant_listener->vector_screen_left();
}

// Short stable names for reports: "closed", "refused", "tripped",
// "ignored"; "frequency_below_48_hz", ...; "over_voltage", ...
std::string_view closing_outcome_name(ClosingOutcome outcome);
std::string_view closing_check_name(ClosingCheck check);
std::string_view trip_cause_name(TripCause cause);

}  // namespace vonar
