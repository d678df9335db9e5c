// The generator's side of the panel: the closed generator switch, its
// readouts and lit reed, the parallel switch with its label, and the two
// adjustment knobs at rest.
#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

// The generator's reed for frequency f: a box 7 x 4 from the row
// 134 - (18.5 f - 888), shown only from 48 to 52 Hz.
constexpr float kReedBottomTop = 134;  // top row of the reed at 48 Hz
constexpr float kReedHeight = 3;
constexpr float kReedOffset = 888;
constexpr float kLowestFrequency = 48;
constexpr float kHighestFrequency = 52;
// The column cleared reed by reed: 6 pixels high every 3, from y 59.
constexpr float kColumnClearTop = 59;
constexpr float kColumnClearHeight = 5;

// A knob: dark-grey rim at 16, light-grey ring at 15, dark-grey disc; the
// pointer at rest points left; minus and plus signs on either side.
constexpr float kKnobRimRadius = 16;
constexpr float kKnobRingRadius = 15;
constexpr float kKnobDiscRadius = 14;

void frame_box(const Box& b) { draw_box(b.x1, b.y1, b.x2, b.y2, 15); }

void print_value(int row, int column, float value, const char* picture) {
  set_cursor(row, column);
  set_text_colour(12);
  print_number(value, picture, kNewline);
}

void value_readout(const MeterFace& face, float value, const char* picture) {
  print_value(face.readout.row, face.value_column, value, picture);
  frame_box(face.readout_frame);
}

void knob(Point c) {
  // 1. Rim, ring and disc.
  draw_circle(c.x, c.y, kKnobRimRadius, 8);
  draw_circle(c.x, c.y, kKnobRingRadius, 7);
  draw_circle(c.x, c.y, kKnobDiscRadius, 8);
  flood_fill(c.x, c.y, 8, 8);
  // 2. The pointer at rest.
  const Point tip = pointer_tip(c, 0.0f);
  draw_line(c.x, c.y, tip.x, tip.y, 7);
  // 3. Minus sign.
  draw_line(c.x - 18, c.y, c.x - 26, c.y, 8);
  // 4. Plus sign.
  draw_line(c.x + 26, c.y, c.x + 18, c.y, 8);
  draw_line(c.x + 22, c.y - 4, c.x + 22, c.y + 4, 8);
}

}  // namespace

void show_generator_indicators() {
  // 1. Nothing at all while the generator is out.
  dispatch_key_events();
  if (plant.generator_on == 0) return;
  // 2. The generator switch closed.
  dispatch_key_events();
  draw_switch_closed_over_open(switches::generator);
  // 3, 4. Voltage while running alone; its frame always.
  const MeterFace& voltmeter = faces::generator_voltmeter;
  dispatch_key_events();
  if (plant.coupling_closed == 0)
    print_value(voltmeter.readout.row, voltmeter.value_column, plant.gen_emf, "######.#");
  frame_box(voltmeter.readout_frame);
  // 5. Frequency while running alone.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    print_value(frequency_meter::generator_readout.row, frequency_meter::generator_readout.column,
                plant.speed_setpoint, "##.#");
    frame_box(frequency_meter::generator_readout_frame);
  }
  // 6 to 8. Current, power and power factor while paralleled.
  dispatch_key_events();
  if (plant.coupling_closed == 1) value_readout(faces::ammeter, plant.stator_current, "###.#");
  dispatch_key_events();
  if (plant.coupling_closed == 1) value_readout(faces::wattmeter, plant.active_power, "###.#");
  dispatch_key_events();
  if (plant.coupling_closed == 1)
    value_readout(faces::power_factor_meter, plant.power_factor, "#.###");
  // 9. The reed of the generator's frequency while running alone.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    dispatch_key_events();
    draw_generator_reeds();
  }
}

void draw_generator_reeds() {
  using namespace frequency_meter;
  // 1. Clear the generator's column (the grid's column is not touched).
  for (int i = 0; i <= 76; i += 3) {
    const float top = kColumnClearTop + static_cast<float>(i);
    fill_box(generator_reed_left, top, generator_reed_right, top + kColumnClearHeight, 15);
  }
  // 2. The lit reed, following the frequency continuously.
  dispatch_key_events();
  if (plant.speed_setpoint >= kLowestFrequency && plant.speed_setpoint <= kHighestFrequency) {
    const float top = kReedBottomTop - (reed_pixels_per_hz * plant.speed_setpoint - kReedOffset);
    const float bottom =
        kReedBottomTop + kReedHeight - (reed_pixels_per_hz * plant.speed_setpoint - kReedOffset);
    fill_box(generator_reed_left, top, generator_reed_right, bottom, 8);
  }
  // 3. The reed outlines again.
  for (int i = 0; i <= 76; i += 3) {
    const float top = reed_ladder_top + static_cast<float>(i);
    draw_box(generator_reed_outline_left, top, generator_reed_outline_right, top + 2, 8);
  }
}

void draw_parallel_switch() {
  // 1. The coupling switch is open.
  dispatch_key_events();
  plant.coupling_closed = 0;
  // 2. Its symbol drawn open.
  dispatch_key_events();
  draw_switch_open(switches::parallel);
  // 3 to 5. The label.
  dispatch_key_events();
  draw_parallel_switch_label();
}

void draw_parallel_switch_label() {
  set_cursor(13, 32);
  set_text_colour(7);
  print_text("PARALLEL SCHAKELAAR", kNewline);
  // The panel title's frame again, then the label's.
  draw_box(232, 16, 407, 32, 6);
  draw_box(248, 192, 400, 208, 6);
}

void draw_excitation_knob() { knob(knobs::excitation); }

void draw_turbine_knob() { knob(knobs::turbine); }

}  // namespace vonar
