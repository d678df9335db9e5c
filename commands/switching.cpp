// Grid and generator switching: N, F9, G and F8.
//
// The grid is a fixed source: in, it stands at 50 Hz and 400 V, shown by the
// grid voltmeter, the grid's reed and readout and its closed switch. The
// generator's switch only connects what the turbine and excitation make.
// Neither can be switched out while the coupling switch is closed.
#include "commands/commands.h"

#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"  // dispatch points

namespace vonar {

namespace {

constexpr const MeterFace& kGridVoltmeter = faces::grid_voltmeter;
constexpr const MeterFace& kSynchroscope = faces::synchroscope;

}  // namespace

void grid_in() {
  // The grid at 50 Hz, switched in.
  dispatch_key_events();
  plant.grid_frequency = kGridFrequency;
  dispatch_key_events();
  plant.grid_on = 1;

  // Erase the rest needle of the grid voltmeter.
  const MeterFace& v = kGridVoltmeter;
  erase_rest_needle(v);
  // Clear the voltage readout.
  clear_readout(v);
  // Scale arc.
  draw_scale_arc(v);

  // The needle's angle for 400 V; the grid's voltage.
  dispatch_key_events();
  plant.grid_voltmeter_angle = kGridVoltmeterDegrees * plant.PI / 180.0f;
  dispatch_key_events();
  plant.grid_voltage = kGridVoltage;

  // The needle.
  draw_needle(v, plant.grid_voltmeter_angle);

  // The readout cleared once more.
  clear_readout(v);

  // The voltage, "   400.0".
  select_readout_red();
  print_reading_in_current_colour(v.readout, v.value_column, plant.grid_voltage, "######.#");
  draw_readout_frame(v.readout_frame);

  // The full-scale "500", which the needle may have crossed.
  dispatch_key_events();
  draw_voltmeter_label_500(v);

  // Zero mark.
  draw_zero_mark(v);
  // Hub, filled from just left of the pivot.
  draw_pivot_disc_filled_from_left(v);

  // The grid's reed at 50 Hz.
  light_reed(reed_columns::grid, kGridFrequency);

  // The grid switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::grid);

  // The grid's frequency.
  select_readout_red();
  print_reading_in_current_colour(frequency_meter::grid_readout,
                                  frequency_meter::grid_readout.column, plant.grid_frequency,
                                  "##.#");
  draw_readout_frame(frequency_meter::grid_readout_frame);

  // With the generator in, the synchroscope's rest needle is wiped; the
  // next lamp update draws the live one.
  dispatch_key_events();
  if (plant.generator_on == 1) erase_rest_needle(kSynchroscope);
}

void grid_out() {
  // Refused while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) return;

  // The grid out.
  dispatch_key_events();
  plant.grid_on = 0;
  dispatch_key_events();
  plant.grid_frequency = 0;

  // Clear the grid's frequency readout.
  select_readout_red();
  clear_field(frequency_meter::grid_readout);
  draw_readout_frame(frequency_meter::grid_readout_frame);

  // The grid's reed column back at rest (the generator's stays).
  clear_reed_column(reed_columns::grid);
  draw_reed_outlines(reed_columns::grid);

  // Wipe the synchroscope's rest needle.
  erase_rest_needle(kSynchroscope);

  // The grid voltmeter at rest with its switch open.
  dispatch_key_events();
  draw_grid_voltmeter_face();

  // Lamps dark, synchroscope at rest.
  dispatch_key_events();
  update_sync_lamps();
}

void generator_in() {
  // The generator in.
  dispatch_key_events();
  plant.generator_on = 1;

  // With the grid in, the synchroscope's rest needle is wiped.
  dispatch_key_events();
  if (plant.grid_on == 1) erase_rest_needle(kSynchroscope);

  // Closed switch, readouts and reed.
  dispatch_key_events();
  show_generator_indicators();
}

void generator_out() {
  // Refused while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) return;

  // The generator out.
  dispatch_key_events();
  plant.generator_on = 0;

  // The generator voltmeter at rest with its switch open.
  dispatch_key_events();
  draw_generator_voltmeter_face();

  // Erase both knobs' pointers where they stand.
  erase_knob_pointer(knobs::excitation, plant.exc_dial_angle);
  erase_knob_pointer(knobs::turbine, plant.power_dial_angle);

  // Pointers, voltage and set-point back to zero.
  dispatch_key_events();
  plant.power_dial_angle = 0;
  dispatch_key_events();
  plant.exc_dial_angle = 0;
  dispatch_key_events();
  plant.gen_emf = 0;
  dispatch_key_events();
  plant.gen_voltmeter_angle = 0;  // the face shows the needle at rest
  dispatch_key_events();
  plant.speed_setpoint = 0;
  dispatch_key_events();
  plant.generator_on = 0;

  // Wipe the synchroscope's rest needle.
  erase_rest_needle(kSynchroscope);

  // Frequency meter and knobs at rest; lamps dark, synchroscope at rest.
  // The face keeps the grid's readout while the grid is in, and its reed
  // stays lit at the grid's 50 Hz.
  dispatch_key_events();
  draw_frequency_meter_face();
  if (plant.grid_on == 1) light_reed(reed_columns::grid, kGridFrequency);
  dispatch_key_events();
  draw_excitation_knob();
  dispatch_key_events();
  draw_turbine_knob();
  dispatch_key_events();
  update_sync_lamps();
}

}  // namespace vonar
