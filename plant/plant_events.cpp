// The one listener of plant events and the values a closing attempt carries.
#include "plant/plant_events.h"

#include "plant/electrical_model.h"
#include "plant/plant_state.h"

namespace vonar {

namespace detail {

PlantListener* plant_listener = nullptr;

void announce_closing_attempt_slow(ClosingOutcome outcome, ClosingCheck failed) {
  // A switch already closed is tested again (Shift+S once more, the way
  // back from the vector diagram): that is no attempt to close it; a trip
  // it ends in is announced as a trip.
  if (plant.coupling_closed == 1) return;
  ClosingAttempt attempt;
  attempt.outcome = outcome;
  attempt.failed = failed;
  attempt.voltage_checked =
      failed != ClosingCheck::frequency_below && failed != ClosingCheck::frequency_above &&
      outcome != ClosingOutcome::ignored;
  attempt.gen_frequency = plant.speed_setpoint;
  attempt.grid_frequency = plant.grid_frequency;
  attempt.gen_voltage = plant.gen_emf;
  attempt.grid_voltage = plant.grid_voltage;
  attempt.lamp_level = plant.lamp_level;
  attempt.lamp_time = plant.lamp_time;
  attempt.synchroscope_angle = plant.synchroscope_angle;
  attempt.switching_current = closing_switching_current(plant);
  plant_listener->closing_attempted(attempt);
}

}  // namespace detail

void set_plant_listener(PlantListener* listener) { detail::plant_listener = listener; }

std::string_view closing_outcome_name(ClosingOutcome outcome) {
  switch (outcome) {
    case ClosingOutcome::closed: return "closed";
    case ClosingOutcome::refused: return "refused";
    case ClosingOutcome::tripped: return "tripped";
    case ClosingOutcome::ignored: return "ignored";
  }
  return "unknown";
}

std::string_view closing_check_name(ClosingCheck check) {
  switch (check) {
    case ClosingCheck::none: return "none";
    case ClosingCheck::generator_out: return "generator_out";
    case ClosingCheck::grid_out: return "grid_out";
    case ClosingCheck::both_out: return "both_out";
    case ClosingCheck::frequency_below: return "frequency_below_48_hz";
    case ClosingCheck::frequency_above: return "frequency_above_52_hz";
    case ClosingCheck::voltage_below: return "voltage_below_380_v";
    case ClosingCheck::voltage_above: return "voltage_above_420_v";
  }
  return "unknown";
}

std::string_view trip_cause_name(TripCause cause) {
  switch (cause) {
    case TripCause::over_voltage: return "over_voltage";
    case TripCause::over_frequency: return "over_frequency";
    case TripCause::over_current: return "over_current";
    case TripCause::overload: return "overload";
    case TripCause::reverse_power: return "reverse_power";
    case TripCause::load_angle: return "load_angle";
    case TripCause::switching_current: return "switching_current";
  }
  return "unknown";
}

}  // namespace vonar
