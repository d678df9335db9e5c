// Grid and generator switching: N, F9, G and F8.
//
// The grid is a fixed source: in, it stands at 50 Hz and 400 V, shown by the
// grid voltmeter, the grid's reed and readout and its closed switch. The
// generator's switch only connects what the turbine and excitation make.
// Neither can be switched out while the coupling switch is closed.
#include "commands/commands.h"

#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

constexpr const MeterFace& kGridVoltmeter = faces::grid_voltmeter;
constexpr const MeterFace& kSynchroscope = faces::synchroscope;
constexpr const char* kNineSpaces = "         ";
constexpr const char* kFourSpaces = "    ";

constexpr float kGridFrequency = 50.0f;
constexpr float kGridVoltage = 400.0f;
// 400 V on the 0 to 500 V scale over a quarter turn.
constexpr float kGridVoltmeterDegrees = 72.0f;

void frame_box(const Box& b) { draw_box(b.x1, b.y1, b.x2, b.y2, 15); }

void clear_grid_voltage_readout() {
  set_cursor(kGridVoltmeter.readout.row, kGridVoltmeter.readout.column);
  print_text(kNineSpaces, kNewline);
  frame_box(kGridVoltmeter.readout_frame);
}

// The synchroscope's needle at rest, wiped in the dial's white.
void wipe_synchroscope_rest_needle() {
  draw_line(kSynchroscope.zero_mark.x, kSynchroscope.zero_mark.y, kSynchroscope.pivot.x,
            kSynchroscope.pivot.y, 15);
}

// A knob's pointer erased in the knob's dark grey.
void erase_pointer(Point centre, float angle) {
  const Point tip = pointer_tip(centre, angle);
  draw_line(centre.x, centre.y, tip.x, tip.y, 8);
}

}  // namespace

void grid_in() {
  // 1. The grid at 50 Hz, switched in.
  dispatch_key_events();
  plant.grid_frequency = kGridFrequency;
  dispatch_key_events();
  plant.grid_on = 1;

  // 2. Erase the rest needle of the grid voltmeter.
  const MeterFace& v = kGridVoltmeter;
  draw_line(v.zero_mark.x, v.zero_mark.y, v.pivot.x, v.pivot.y, 15);
  // 3. Clear the voltage readout.
  clear_grid_voltage_readout();
  // 4. Scale arc.
  draw_circle(v.pivot.x, v.pivot.y, kScaleRadius, 0, kScaleArcStart, kScaleArcEnd);

  // 5. The needle's angle for 400 V; the grid's voltage.
  dispatch_key_events();
  plant.grid_voltmeter_angle = kGridVoltmeterDegrees * plant.PI / 180.0f;
  dispatch_key_events();
  plant.grid_voltage = kGridVoltage;

  // 6. The needle.
  const Point tip = needle_tip(v.pivot, plant.grid_voltmeter_angle);
  draw_line(tip.x, tip.y, v.pivot.x, v.pivot.y, 0);

  // 7. The readout cleared once more.
  clear_grid_voltage_readout();

  // 8. The voltage, "   400.0".
  set_text_colour(12);
  set_cursor(v.readout.row, v.value_column);
  print_number(plant.grid_voltage, "######.#", kNewline);
  frame_box(v.readout_frame);

  // 9. The full-scale "500", which the needle may have crossed.
  dispatch_key_events();
  draw_voltmeter_label_500(v);

  // 10. Zero mark.
  draw_circle(v.zero_mark.x, v.zero_mark.y, v.zero_mark_radius, 0);
  // 11. Hub, filled from just left of the pivot.
  draw_circle(v.pivot.x, v.pivot.y, kPivotRadius, 8);
  flood_fill(v.pivot.x - 1, v.pivot.y, 8, 8);

  // 12. The grid's reed at 50 Hz.
  {
    using namespace frequency_meter;
    const float top = reed_top_offset - reed_pixels_per_hz * kGridFrequency;
    fill_box(grid_reed_left, top, grid_reed_right, top + 3, 8);
  }

  // 13. The grid switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::grid);

  // 14. The grid's frequency.
  set_text_colour(12);
  set_cursor(frequency_meter::grid_readout.row, frequency_meter::grid_readout.column);
  print_number(plant.grid_frequency, "##.#", kNewline);
  frame_box(frequency_meter::grid_readout_frame);

  // 15. With the generator in, the synchroscope's rest needle is wiped; the
  // next lamp update draws the live one.
  dispatch_key_events();
  if (plant.generator_on == 1) wipe_synchroscope_rest_needle();
}

void grid_out() {
  // 1. Refused while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) return;

  // 2. The grid out.
  dispatch_key_events();
  plant.grid_on = 0;
  dispatch_key_events();
  plant.grid_frequency = 0;

  // 3. Clear the grid's frequency readout.
  set_text_colour(12);
  set_cursor(frequency_meter::grid_readout.row, frequency_meter::grid_readout.column);
  print_text(kFourSpaces, kNewline);
  frame_box(frequency_meter::grid_readout_frame);

  // 4. Wipe the synchroscope's rest needle.
  wipe_synchroscope_rest_needle();

  // 5. The grid voltmeter at rest with its switch open.
  dispatch_key_events();
  draw_grid_voltmeter_face();

  // 6. Lamps dark, synchroscope at rest.
  dispatch_key_events();
  update_sync_lamps();
}

void generator_in() {
  // 1. The generator in.
  dispatch_key_events();
  plant.generator_on = 1;

  // 2. With the grid in, the synchroscope's rest needle is wiped.
  dispatch_key_events();
  if (plant.grid_on == 1) wipe_synchroscope_rest_needle();

  // 3. Closed switch, readouts and reed.
  dispatch_key_events();
  show_generator_indicators();
}

void generator_out() {
  // 1. Refused while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) return;

  // 2. The generator out.
  dispatch_key_events();
  plant.generator_on = 0;

  // 3. The generator voltmeter at rest with its switch open.
  dispatch_key_events();
  draw_generator_voltmeter_face();

  // 4, 5. Erase both knobs' pointers where they stand.
  erase_pointer(knobs::excitation, plant.exc_dial_angle);
  erase_pointer(knobs::turbine, plant.power_dial_angle);

  // 6. Pointers, voltage and set-point back to zero.
  dispatch_key_events();
  plant.power_dial_angle = 0;
  dispatch_key_events();
  plant.exc_dial_angle = 0;
  dispatch_key_events();
  plant.gen_emf = 0;
  dispatch_key_events();
  plant.speed_setpoint = 0;
  dispatch_key_events();
  plant.generator_on = 0;

  // 7. Wipe the synchroscope's rest needle.
  wipe_synchroscope_rest_needle();

  // 8. Frequency meter and knobs at rest; lamps dark, synchroscope at rest.
  dispatch_key_events();
  draw_frequency_meter_face();
  dispatch_key_events();
  draw_excitation_knob();
  dispatch_key_events();
  draw_turbine_knob();
  dispatch_key_events();
  update_sync_lamps();
}

}  // namespace vonar
