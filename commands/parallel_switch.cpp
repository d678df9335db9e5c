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
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/electrical_model.h"
#include "sim/plant_state.h"
#include "sim/simulation.h"

namespace vonar {

namespace {

constexpr const MeterFace& kVoltmeter = faces::generator_voltmeter;
constexpr const MeterFace& kSynchroscope = faces::synchroscope;
constexpr const char* kNineSpaces = "         ";

void voltmeter_needle(float angle, int colour) {
  const Point tip = needle_tip(kVoltmeter.pivot, angle);
  draw_line(tip.x, tip.y, kVoltmeter.pivot.x, kVoltmeter.pivot.y, colour);
}

void voltmeter_rest_needle(int colour) {
  draw_line(kVoltmeter.zero_mark.x, kVoltmeter.zero_mark.y, kVoltmeter.pivot.x,
            kVoltmeter.pivot.y, colour);
}

void voltmeter_scale_arc() {
  draw_circle(kVoltmeter.pivot.x, kVoltmeter.pivot.y, kScaleRadius, 0, kScaleArcStart,
              kScaleArcEnd);
}

void frame(const Box& b) { draw_box(b.x1, b.y1, b.x2, b.y2, 15); }

void clear_voltage_readout() {
  set_cursor(kVoltmeter.readout.row, kVoltmeter.readout.column);
  print_text(kNineSpaces, kNewline);
  frame(kVoltmeter.readout_frame);
}

// The synchroscope's needle at rest, from the zero mark to the pivot.
void synchroscope_rest_needle(int colour) {
  draw_line(kSynchroscope.zero_mark.x, kSynchroscope.zero_mark.y, kSynchroscope.pivot.x,
            kSynchroscope.pivot.y, colour);
}

// The generator's reed column as it stands at exactly 50 Hz: the column
// cleared, the reed at y 97 to 100 lit, the 26 reed outlines redrawn.
void generator_reeds_at_50_hz() {
  using namespace frequency_meter;
  for (int i = 0; i <= 76; i += 3)
    fill_box(generator_reed_left, static_cast<float>(59 + i), generator_reed_right,
             static_cast<float>(64 + i), 15);
  fill_box(generator_reed_left, 97, generator_reed_right, 100, 8);
  // The outlines stand two pixels in from the reeds' left edge, one from the right.
  for (int i = 0; i <= 76; i += 3)
    draw_box(generator_reed_left + 2, static_cast<float>(60 + i), generator_reed_right - 1,
             static_cast<float>(62 + i), 8);
}

// Spaces over a lower readout's number, and its frame again.
void blank_lower_readout(const MeterFace& face, int column, const char* spaces) {
  set_text_colour(12);
  set_cursor(face.readout.row, column);
  print_text(spaces, kNewline);
  frame(face.readout_frame);
}

}  // namespace

void parallel_switch_in() {
  // 1. Generator and grid must both be in; otherwise nothing at all.
  dispatch_key_events();
  if (plant.generator_on == 0 || plant.grid_on == 0) return;

  // 2-5. Frequency 48 to 52 Hz and voltage 380 to 420 V, limits included;
  // outside, one beep. Closed already, the windows are not looked at.
  dispatch_key_events();
  if (plant.speed_setpoint > 52.0f && plant.coupling_closed == 0) {
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.coupling_closed == 0 && plant.speed_setpoint < 48.0f) {
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.gen_emf < 380.0f && plant.coupling_closed == 0) {
    beep();
    return;
  }
  dispatch_key_events();
  if (plant.gen_emf > 420.0f && plant.coupling_closed == 0) {
    beep();
    return;
  }

  // 6. The switching current that the voltage across the lamps would drive
  // through both machines' reactance; above 145 A the machine trips.
  dispatch_key_events();
  if ((plant.gen_emf + 400.0f) / (plant.PI * plant.sync_reactance) * plant.synchroscope_angle *
          2.0f >
      145.0f) {
    dispatch_key_events();
    plant.auto_grid_in = 1;
    dispatch_key_events();
    restart_simulation();
  }

  // 7, 8. Closed, and drawn closed.
  dispatch_key_events();
  plant.coupling_closed = 1;
  dispatch_key_events();
  draw_switch_closed_from_nothing(switches::parallel);

  // 9. The lower readouts from the last model computation.
  dispatch_key_events();
  show_generator_indicators();

  // 10. The grid is in at 50 Hz.
  dispatch_key_events();
  plant.grid_frequency = 50.0f;
  dispatch_key_events();
  plant.grid_on = 1;

  // 11-14. The generator voltmeter wiped: needle, rest needle, readout; the
  // scale arc again.
  voltmeter_needle(plant.gen_voltmeter_angle, 15);
  voltmeter_rest_needle(15);
  clear_voltage_readout();
  voltmeter_scale_arc();

  // 15, 16. It shows the grid's 400 V at 72 degrees; gen_voltmeter_angle
  // keeps its value.
  dispatch_key_events();
  plant.grid_voltmeter_angle = 72.0f * plant.PI / 180.0f;
  dispatch_key_events();
  plant.grid_voltage = 400.0f;
  voltmeter_needle(plant.grid_voltmeter_angle, 0);

  // 17-19. Readout "   400.0".
  clear_voltage_readout();
  set_text_colour(12);
  set_cursor(kVoltmeter.readout.row, kVoltmeter.readout.column);
  print_number(plant.grid_voltage, "######.#", kNewline);
  dispatch_key_events();
  if (plant.in_vector_screen == 0) frame(kVoltmeter.readout_frame);

  // 20-22. The "500", the zero mark and the hub.
  dispatch_key_events();
  draw_voltmeter_label_500(kVoltmeter);
  draw_circle(kVoltmeter.zero_mark.x, kVoltmeter.zero_mark.y, kVoltmeter.zero_mark_radius, 0);
  draw_circle(kVoltmeter.pivot.x, kVoltmeter.pivot.y, kPivotRadius, 8);
  flood_fill(kVoltmeter.pivot.x - 1, kVoltmeter.pivot.y, 8, 8);

  // 23. The grid's reed at 50 Hz.
  fill_box(frequency_meter::grid_reed_left, 97, frequency_meter::grid_reed_right, 100, 8);

  // 24. The grid switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::grid);

  // 25, 26. The generator's reed and frequency readout at the grid's 50 Hz.
  generator_reeds_at_50_hz();
  set_text_colour(12);
  set_cursor(frequency_meter::generator_readout.row, frequency_meter::generator_readout.column);
  print_number(plant.grid_frequency, "##.#", kNewline);
  frame(frequency_meter::generator_readout_frame);

  // 27. The synchroscope's zero mark.
  draw_circle(kSynchroscope.zero_mark.x, kSynchroscope.zero_mark.y,
              kSynchroscope.zero_mark_radius, 0);

  // 28, 29. The operating point on the grid (it may trip) and the lower
  // meters.
  dispatch_key_events();
  run_electrical_model();
  dispatch_key_events();
  update_current_meter();
  dispatch_key_events();
  update_power_meter();
  dispatch_key_events();
  update_power_factor_meter();
}

void parallel_switch_out() {
  // 1-3. Open; the synchroscope's rest needle wiped (the lamp update draws
  // the live one); the parallel switch drawn open.
  dispatch_key_events();
  plant.coupling_closed = 0;
  synchroscope_rest_needle(15);
  dispatch_key_events();
  draw_parallel_switch();

  // 4-6. The lower readouts emptied.
  // The power factor's four spaces start behind its leading digit.
  blank_lower_readout(faces::ammeter, faces::ammeter.value_column, "     ");
  blank_lower_readout(faces::wattmeter, faces::wattmeter.value_column, "     ");
  blank_lower_readout(faces::power_factor_meter, faces::power_factor_meter.value_column + 1,
                      "    ");

  // 7. Erase the generator voltmeter's needle where closing drew it (72
  // degrees).
  voltmeter_needle(2.0f * plant.PI / 5.0f, 15);

  // 8, 9. After an excitation key, the excitation knob's pointer at rest and
  // at its angle; the next generator response draws it again.
  dispatch_key_events();
  if (plant.exc_adjusted == 1)
    draw_line(knobs::excitation.x, knobs::excitation.y,
              knobs::excitation.x - knobs::pointer_length, knobs::excitation.y, 8);
  dispatch_key_events();
  if (plant.exc_adjusted == 1 && plant.excitation <= 0.15f) {
    const Point tip = pointer_tip(knobs::excitation, plant.exc_dial_angle);
    draw_line(knobs::excitation.x, knobs::excitation.y, tip.x, tip.y, 8);
  }

  // 10. Scale arc and hub.
  voltmeter_scale_arc();
  draw_circle(kVoltmeter.pivot.x, kVoltmeter.pivot.y, kPivotRadius, 8);
  flood_fill(kVoltmeter.pivot.x, kVoltmeter.pivot.y, 8, 8);

  // 11, 12. Running alone again: the voltage from the set-point. No trip
  // here, even above 700 V; the next raise trips.
  dispatch_key_events();
  plant.gen_emf = plant.speed_setpoint * plant.excitation * plant.emf_constant;
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    plant.gen_emf = 50.0f * plant.excitation * plant.emf_constant;
  }

  // 13-16. The needle at 0.0032 rad per volt, full deflection at most.
  dispatch_key_events();
  if (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.gen_emf <= 500.0f) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.volt_scale * plant.gen_emf;
  }
  dispatch_key_events();
  if (plant.gen_emf >= 500.0f && plant.coupling_closed == 0) {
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
    voltmeter_needle(plant.gen_voltmeter_angle, 0);

  // 17, 18. The generator's readouts and reed; the lower meters at rest.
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
