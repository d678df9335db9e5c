// The generator's side of the panel: the closed generator switch, its
// readouts and lit reed, the parallel switch with its label, and the two
// adjustment knobs at rest.
#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

void value_readout(const MeterFace& face, float value, const char* picture) {
  print_face_reading(face, value, picture);
  draw_readout_frame(face.readout_frame);
}

void knob(Point c) {
  using namespace knobs;
  // Rim, ring and disc.
  draw_circle(c.x, c.y, rim_radius, kKnobGrey);
  draw_circle(c.x, c.y, ring_radius, kPointerGrey);
  draw_circle(c.x, c.y, disc_radius, kKnobGrey);
  flood_fill(c.x, c.y, kKnobGrey, kKnobGrey);
  // The pointer at rest.
  draw_knob_pointer(c, 0.0f);
  // Minus sign.
  draw_line(c.x - sign_inner, c.y, c.x - sign_outer, c.y, kKnobSignGrey);
  // Plus sign.
  draw_line(c.x + sign_outer, c.y, c.x + sign_inner, c.y, kKnobSignGrey);
  draw_line(c.x + plus_centre, c.y - plus_half_height, c.x + plus_centre, c.y + plus_half_height,
            kKnobSignGrey);
}

}  // namespace

void show_generator_indicators() {
  // Nothing at all while the generator is out.
  dispatch_key_events();
  if (plant.generator_on == 0) return;
  // The generator switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::generator);
  // Voltage while running alone; its frame always.
  const MeterFace& voltmeter = faces::generator_voltmeter;
  dispatch_key_events();
  if (plant.coupling_closed == 0) print_face_reading(voltmeter, plant.gen_emf, "######.#");
  draw_readout_frame(voltmeter.readout_frame);
  // Frequency while running alone.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    print_reading(frequency_meter::generator_readout, frequency_meter::generator_readout.column,
                  plant.speed_setpoint, "##.#");
    draw_readout_frame(frequency_meter::generator_readout_frame);
  }
  // Current, power and power factor while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) value_readout(faces::ammeter, plant.stator_current, "###.#");
  dispatch_key_events();
  if (plant.coupling_closed == 1) value_readout(faces::wattmeter, plant.active_power, "###.#");
  dispatch_key_events();
  if (plant.coupling_closed == 1)
    value_readout(faces::power_factor_meter, plant.power_factor, "#.###");
  // The reed of the generator's frequency while running alone.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    dispatch_key_events();
    draw_generator_reeds();
  }
}

void draw_generator_reeds() {
  // Clear the generator's column (the grid's column is not touched).
  clear_reed_column(reed_columns::generator);
  // The lit reed, following the frequency continuously.
  dispatch_key_events();
  light_reed(reed_columns::generator, plant.speed_setpoint);
  // The reed outlines again.
  draw_reed_outlines(reed_columns::generator);
}

void draw_parallel_switch() {
  // The coupling switch is open.
  dispatch_key_events();
  plant.coupling_closed = 0;
  // Its symbol drawn open.
  dispatch_key_events();
  draw_switch_open(switches::parallel);
  // The label.
  dispatch_key_events();
  draw_parallel_switch_label();
}

void draw_parallel_switch_label() {
  set_cursor(kParallelSwitchLabel.row, kParallelSwitchLabel.column);
  set_text_colour(kPanelGrey);
  print_text("PARALLEL SCHAKELAAR", kNewline);
  // The panel title's frame again, then the label's.
  const Box& title = kPanelTitleFrame;
  const Box& label = kParallelSwitchLabelFrame;
  draw_box(title.x1, title.y1, title.x2, title.y2, kLabelBrown);
  draw_box(label.x1, label.y1, label.x2, label.y2, kLabelBrown);
}

void draw_excitation_knob() { knob(knobs::excitation); }

void draw_turbine_knob() { knob(knobs::turbine); }

}  // namespace vonar
