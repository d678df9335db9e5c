// Turbine power and excitation adjustment keys.
//
// Running alone, the turbine set-point is the generator's frequency and the
// excitation its voltage; paralleled, the grid holds both and the same keys
// set active power and reactive current through the electrical model. The
// power keys turn the turbine knob's pointer here; the excitation knob's
// pointer is turned by the generator response, which reads step_factor and
// the exc_adjusted hand-over set here.
#include "commands/commands.h"

#include "panel/generator_response.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/electrical_model.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/platform.h"  // dispatch points

namespace vonar {

namespace {

constexpr Point kKnob = knobs::turbine;

enum class Direction { raise, lower };

constexpr float kFastPowerFactor = 10.0f;
constexpr float kSlowExcitationFactor = 1.0f;
constexpr float kFastExcitationFactor = 100.0f;

// One key press turns the turbine knob's pointer by 0.01 rad times the step
// factor (the set-point and excitation steps are in commands.h).
constexpr float kPointerStep = 0.01f;
// A generator running alone trips at 60 Hz; the set-point stops at 0.
constexpr float kOverspeedFrequency = 60.0f;
constexpr float kLowestSetpoint = 0.0f;

// Whether the turbine pointer turns on this press: below 60 Hz on a raise,
// above 0 Hz on a lowering; at those limits it stands still.
bool pointer_may_turn(Direction direction) {
  return direction == Direction::raise ? plant.speed_setpoint < kOverspeedFrequency
                                       : plant.speed_setpoint > kLowestSetpoint;
}

void adjust_power(Direction direction, float step_factor) {
  const bool raise = direction == Direction::raise;

  // The turbine keys act only on a running generator.
  dispatch_key_events();
  if (plant.generator_on == 0) return;
  // One step of 0.01 Hz (slow) or 1 Hz (fast).
  dispatch_key_events();
  plant.step_factor = step_factor;
  dispatch_key_events();
  if (raise)
    plant.speed_setpoint = plant.speed_setpoint + kSetpointStep * plant.step_factor;
  else
    plant.speed_setpoint = plant.speed_setpoint - kSetpointStep * plant.step_factor;
  // Over-frequency trips a generator running alone; the set-point never
  // goes below 0.
  dispatch_key_events();
  if (raise) {
    if (plant.speed_setpoint >= kOverspeedFrequency && plant.coupling_closed == 0) {
      announce_trip(TripCause::over_frequency, plant.speed_setpoint, kOverspeedFrequency);
      dispatch_key_events();
      restart_simulation();
    }
  } else if (plant.speed_setpoint <= kLowestSetpoint) {
    dispatch_key_events();
    plant.speed_setpoint = kLowestSetpoint;
  }
  // The generator set answers and its indicators follow.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) {
    dispatch_key_events();
    if (raise)
      generator_response_raised();
    else
      generator_response_lowered();
  }
  dispatch_key_events();
  if (plant.in_vector_screen == 0) {
    dispatch_key_events();
    show_generator_indicators();
  }
  // Erase the turbine pointer's rest position.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) erase_knob_rest_pointer(kKnob);
  // Turn the pointer by 0.01 rad times the step factor.
  dispatch_key_events();
  if (pointer_may_turn(direction) && plant.in_vector_screen == 0)
    erase_knob_pointer(kKnob, plant.power_dial_angle);
  dispatch_key_events();
  if (pointer_may_turn(direction) && plant.in_vector_screen == 0) {
    dispatch_key_events();
    if (raise)
      plant.power_dial_angle = plant.power_dial_angle + kPointerStep * plant.step_factor;
    else
      plant.power_dial_angle = plant.power_dial_angle - kPointerStep * plant.step_factor;
    draw_knob_pointer(kKnob, plant.power_dial_angle);
  }
  // At the limit the pointer stands still.
  dispatch_key_events();
  if (!pointer_may_turn(direction) && plant.in_vector_screen == 0)
    draw_knob_pointer(kKnob, plant.power_dial_angle);
  // On the grid: the model and the lower meters, wattmeter first.
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    run_electrical_model();
  }
  dispatch_key_events();
  if (plant.coupling_closed == 1 && plant.in_vector_screen == 0) {
    dispatch_key_events();
    update_power_meter();
    dispatch_key_events();
    update_current_meter();
    dispatch_key_events();
    update_power_factor_meter();
  }
}

void adjust_excitation(Direction direction, float step_factor) {
  const bool raise = direction == Direction::raise;

  // The step size and the hand-over to the generator response.
  dispatch_key_events();
  plant.step_factor = step_factor;
  dispatch_key_events();
  plant.exc_adjusted = 1;
  // One step of 0.000015 (slow) or 0.0015 (fast), within (0, 0.15].
  dispatch_key_events();
  if (raise)
    plant.excitation = plant.excitation + kExcitationStep * plant.step_factor;
  else
    plant.excitation = plant.excitation - kExcitationStep * plant.step_factor;
  dispatch_key_events();
  if (raise) {
    if (plant.excitation > kHighestExcitation) {
      dispatch_key_events();
      plant.excitation = kHighestExcitation;
    }
  } else if (plant.excitation <= 0.0f) {
    dispatch_key_events();
    plant.excitation = kLowestExcitation;
  }
  // The generator set answers (nothing while it is out).
  dispatch_key_events();
  if (raise)
    generator_response_raised();
  else
    generator_response_lowered();
  // On the grid: the model, the ammeter and the power-factor meter.
  dispatch_key_events();
  update_after_excitation_change();
}

}  // namespace

void more_power_slowly() { adjust_power(Direction::raise, kSlowPowerFactor); }
void more_power_fast() { adjust_power(Direction::raise, kFastPowerFactor); }
void less_power_slowly() { adjust_power(Direction::lower, kSlowPowerFactor); }
void less_power_fast() { adjust_power(Direction::lower, kFastPowerFactor); }

void more_excitation_slowly() { adjust_excitation(Direction::raise, kSlowExcitationFactor); }
void more_excitation_fast() { adjust_excitation(Direction::raise, kFastExcitationFactor); }
void less_excitation_slowly() { adjust_excitation(Direction::lower, kSlowExcitationFactor); }
void less_excitation_fast() { adjust_excitation(Direction::lower, kFastExcitationFactor); }

void update_after_excitation_change() {
  // The model, on the grid only; it may trip the machine.
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    run_electrical_model();
  }
  // Ammeter and power-factor meter; the wattmeter does not change.
  dispatch_key_events();
  if (plant.coupling_closed == 1 && plant.in_vector_screen == 0) {
    dispatch_key_events();
    update_current_meter();
  }
  dispatch_key_events();
  if (plant.coupling_closed == 1 && plant.in_vector_screen == 0) {
    dispatch_key_events();
    update_power_factor_meter();
  }
}

}  // namespace vonar
