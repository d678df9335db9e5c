// The parallel (coupling) switch: Shift+S closes it, F10 opens it.
//
// Closing needs generator and grid in, 48 to 52 Hz and 380 to 420 V (both
// windows inclusive, refused with a beep), and a switching current below
// 145 A, estimated from the synchroscope's last angle; a larger surge trips
// the machine. Once closed the generator side shows the grid's 50 Hz and
// 400 V and the model drives the lower meters. Opening has no condition: the
// generator runs alone again and the lower meters go back to rest.
#include "commands/commands.h"

#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/electrical_model.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/platform.h"  // dispatch points and the beep

namespace vonar {

namespace {

constexpr const MeterFace& kVoltmeter = faces::generator_voltmeter;
constexpr const MeterFace& kSynchroscope = faces::synchroscope;

// The windows in which closing is allowed, limits included.
constexpr float kLowestClosingFrequency = 48.0f;
constexpr float kHighestClosingFrequency = 52.0f;
constexpr float kLowestClosingVoltage = 380.0f;
constexpr float kHighestClosingVoltage = 420.0f;
// The largest switching current the machine survives.
constexpr float kTripSwitchingCurrent = 145.0f;

// Spaces over a lower readout's number, and its frame again.
void blank_lower_readout(const MeterFace& face, int column, int cells) {
  select_readout_red();
  clear_cells(face.readout, column, cells);
  draw_readout_frame(face.readout_frame);
}

}  // namespace

void parallel_switch_in() {
  // Generator and grid must both be in; otherwise nothing at all.
  dispatch_key_events();
  if (plant.generator_on == 0 || plant.grid_on == 0) {
    announce_closing_attempt(ClosingOutcome::ignored,
                             plant.generator_on == 0 && plant.grid_on == 0 ? ClosingCheck::both_out
                             : plant.generator_on == 0 ? ClosingCheck::generator_out
                                                       : ClosingCheck::grid_out);
    return;
  }

  // Frequency 48 to 52 Hz and voltage 380 to 420 V, limits included;
  // outside, one beep. Closed already, the windows are not looked at.
  dispatch_key_events();
  if (plant.speed_setpoint > kHighestClosingFrequency && plant.coupling_closed == 0) {
    announce_closing_attempt(ClosingOutcome::refused, ClosingCheck::frequency_above);
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.coupling_closed == 0 && plant.speed_setpoint < kLowestClosingFrequency) {
    announce_closing_attempt(ClosingOutcome::refused, ClosingCheck::frequency_below);
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.gen_emf < kLowestClosingVoltage && plant.coupling_closed == 0) {
    announce_closing_attempt(ClosingOutcome::refused, ClosingCheck::voltage_below);
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.gen_emf > kHighestClosingVoltage && plant.coupling_closed == 0) {
    announce_closing_attempt(ClosingOutcome::refused, ClosingCheck::voltage_above);
    beep();
    return;
  }

  // The switching current that the voltage across the lamps would drive
  // through both machines' reactance; above 145 A the machine trips.
  dispatch_key_events();
  if (closing_switching_current(plant) > kTripSwitchingCurrent) {
    announce_closing_attempt(ClosingOutcome::tripped);
    announce_trip(TripCause::switching_current, closing_switching_current(plant),
                  kTripSwitchingCurrent);
    dispatch_key_events();
    plant.auto_grid_in = 1;
    dispatch_key_events();
    restart_simulation();
  }

  // Closed, and drawn closed.
  dispatch_key_events();
  announce_closing_attempt(ClosingOutcome::closed);
  plant.coupling_closed = 1;
  dispatch_key_events();
  draw_switch_closed_from_nothing(switches::parallel);

  // The lower readouts from the last model computation.
  dispatch_key_events();
  show_generator_indicators();

  // The grid is in at 50 Hz.
  dispatch_key_events();
  plant.grid_frequency = kGridFrequency;
  dispatch_key_events();
  plant.grid_on = 1;

  // The generator voltmeter wiped: needle, rest needle, readout; the
  // scale arc again.
  erase_needle(kVoltmeter, plant.gen_voltmeter_angle);
  erase_rest_needle(kVoltmeter);
  clear_readout(kVoltmeter);
  draw_scale_arc(kVoltmeter);

  // It shows the grid's 400 V at 72 degrees; gen_voltmeter_angle
  // keeps its value.
  dispatch_key_events();
  plant.grid_voltmeter_angle = kGridVoltmeterDegrees * plant.PI / 180.0f;
  dispatch_key_events();
  plant.grid_voltage = kGridVoltage;
  draw_needle(kVoltmeter, plant.grid_voltmeter_angle);

  // Readout "   400.0".
  clear_readout(kVoltmeter);
  select_readout_red();
  print_reading_in_current_colour(kVoltmeter.readout, kVoltmeter.readout.column,
                                  plant.grid_voltage, "######.#");
  dispatch_key_events();
  if (plant.in_vector_screen == 0) draw_readout_frame(kVoltmeter.readout_frame);

  // The "500", the zero mark and the hub.
  dispatch_key_events();
  draw_voltmeter_label_500(kVoltmeter);
  draw_zero_mark(kVoltmeter);
  draw_pivot_disc_filled_from_left(kVoltmeter);

  // The grid's reed at 50 Hz.
  light_reed(reed_columns::grid, plant.grid_frequency);

  // The grid switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::grid);

  // The generator's reed and frequency readout at the grid's 50 Hz.
  show_reeds_at(reed_columns::generator, plant.grid_frequency);
  select_readout_red();
  print_reading_in_current_colour(frequency_meter::generator_readout,
                                  frequency_meter::generator_readout.column, plant.grid_frequency,
                                  "##.#");
  draw_readout_frame(frequency_meter::generator_readout_frame);

  // The synchroscope's zero mark.
  draw_zero_mark(kSynchroscope);

  // The operating point on the grid (it may trip) and the lower
  // meters.
  dispatch_key_events();
  run_electrical_model();
  dispatch_key_events();
  update_current_meter();
  dispatch_key_events();
  update_power_meter();
  dispatch_key_events();
  update_power_factor_meter();
  announce_closing_handled();
}

void parallel_switch_out() {
  // Open; with both switches in, the synchroscope's rest needle wiped (the
  // lamp update draws the live one; with either switch out it stays on
  // zero); the parallel switch drawn open.
  dispatch_key_events();
  if (plant.coupling_closed == 1) announce_parallel_switch_opened();
  plant.coupling_closed = 0;
  if (plant.grid_on == 1 && plant.generator_on == 1) erase_rest_needle(kSynchroscope);
  dispatch_key_events();
  draw_parallel_switch();

  // The lower readouts emptied.
  // The power factor's four spaces start behind its leading digit.
  blank_lower_readout(faces::ammeter, faces::ammeter.value_column, 5);
  blank_lower_readout(faces::wattmeter, faces::wattmeter.value_column, 5);
  blank_lower_readout(faces::power_factor_meter, faces::power_factor_meter.value_column + 1, 4);

  // Erase the generator voltmeter's needle where closing drew it (72
  // degrees).
  erase_needle(kVoltmeter, 2.0f * plant.PI / 5.0f);

  // After an excitation key whose generator response has not yet turned
  // the excitation knob's pointer (the key's hand-over still pending), the
  // pointer at rest and at its angle erased and drawn again where it
  // stands. One step, so that a response running before or after it, in
  // any key's handler, finds one pointer and turns it.
  dispatch_key_events();
  if (plant.exc_adjusted == 1) {
    NoDispatch one_step;
    erase_knob_rest_pointer(knobs::excitation);
    if (plant.excitation <= kHighestExcitation)
      erase_knob_pointer(knobs::excitation, plant.exc_dial_angle);
    draw_knob_pointer(knobs::excitation, plant.exc_dial_angle);
  }

  // Scale arc and hub.
  draw_scale_arc(kVoltmeter);
  draw_pivot_disc(kVoltmeter);

  // Running alone again: the voltage from the set-point. No trip
  // here, even above 700 V; the next raise trips.
  dispatch_key_events();
  plant.gen_emf = plant.speed_setpoint * plant.excitation * plant.emf_constant;
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    plant.gen_emf = kGridFrequency * plant.excitation * plant.emf_constant;
  }

  // The needle at 0.0032 rad per volt, full deflection at most.
  dispatch_key_events();
  if (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.gen_emf <= kFullScaleVoltage) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.volt_scale * plant.gen_emf;
  }
  dispatch_key_events();
  if (plant.gen_emf >= kFullScaleVoltage && plant.coupling_closed == 0) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  if (plant.gen_voltmeter_angle >= plant.PI / 2.0f) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  if (plant.gen_voltmeter_angle <= plant.PI / 2.0f)
    draw_needle(kVoltmeter, plant.gen_voltmeter_angle);

  // The generator's readouts and reed; the lower meters at rest.
  dispatch_key_events();
  show_generator_indicators();
  dispatch_key_events();
  draw_wattmeter_face();
  dispatch_key_events();
  draw_ammeter_face();
  dispatch_key_events();
  draw_power_factor_meter_face();
}

}  // namespace vonar
