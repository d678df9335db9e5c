// The one listener of plant events and the values a closing attempt carries.
#include "plant/plant_events.h"

#include "plant/electrical_model.h"
#include "plant/plant_state.h"

namespace vonar {

namespace detail {

PlantListener* plant_listener = nullptr;

void announce_closing_attempt_slow(ClosingOutcome outcome) {
  // A switch already closed is tested again (Shift+S once more, the way
  // back from the vector diagram): that is no attempt to close it, though
  // a trip it ends in is still announced as one.
  if (plant.coupling_closed == 1) return;
  ClosingAttempt attempt;
  attempt.outcome = outcome;
  attempt.slip = plant.speed_setpoint - plant.grid_frequency;
  attempt.voltage_difference = plant.gen_emf - plant.grid_voltage;
  attempt.lamp_level = plant.lamp_level;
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
