// The generator set's response to an adjustment.
//
// The set has no dynamics: after every adjustment its voltage is simply
// frequency x excitation x emf_constant (with the grid's 50 Hz while
// paralleled). The generator voltmeter's needle is erased, moved and drawn,
// its readout printed, the marks the erasing cut through redrawn, and after
// an excitation key the excitation knob's pointer turned by one step. Only a
// raise can trip the machine on over-voltage.
#include "sim/generator_response.h"

#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"
#include "sim/simulation.h"

namespace vonar {

namespace {

constexpr const MeterFace& kVoltmeter = faces::generator_voltmeter;
constexpr Point kKnob = knobs::excitation;
constexpr const char* kNineSpaces = "         ";
constexpr const char* kEightSpaces = "        ";

enum class Direction { raised, lowered };

void voltmeter_needle(float angle, int colour) {
  const Point tip = needle_tip(kVoltmeter.pivot, angle);
  draw_line(tip.x, tip.y, kVoltmeter.pivot.x, kVoltmeter.pivot.y, colour);
}

void excitation_pointer(float angle, int colour) {
  const Point tip = pointer_tip(kKnob, angle);
  draw_line(kKnob.x, kKnob.y, tip.x, tip.y, colour);
}

void readout_frame() {
  const Box& f = kVoltmeter.readout_frame;
  draw_box(f.x1, f.y1, f.x2, f.y2, 15);
}

void to_readout() { set_cursor(kVoltmeter.readout.row, kVoltmeter.readout.column); }

void respond(Direction direction) {
  const bool raised = direction == Direction::raised;

  // 1. Nothing answers while the generator is out.
  dispatch_key_events();
  if (plant.generator_on == 0) return;

  // 2. Erase the needle at rest.
  if (raised) {
    dispatch_key_events();
    if (plant.coupling_closed == 0)
      draw_line(kVoltmeter.zero_mark.x, kVoltmeter.zero_mark.y, kVoltmeter.pivot.x,
                kVoltmeter.pivot.y, 15);
  }

  // 3. Clear the readout.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) {
    to_readout();
    print_text(kNineSpaces, kNewline);
    readout_frame();
  }

  // 4. Erase the needle at its last angle.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle >= 0.00001f && plant.coupling_closed == 0))
    voltmeter_needle(plant.gen_voltmeter_angle, 15);

  // 5, 6. Erase the excitation knob's pointer at rest and at its angle.
  dispatch_key_events();
  if (plant.exc_adjusted == 1) draw_line(kKnob.x, kKnob.y, kKnob.x - knobs::pointer_length, kKnob.y, 8);
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation <= 0.15f : plant.excitation >= 0.0001f))
    excitation_pointer(plant.exc_dial_angle, 8);

  // 7. The scale arc where an erased needle crossed it.
  draw_circle(kVoltmeter.pivot.x, kVoltmeter.pivot.y, kScaleRadius, 0, kScaleArcStart,
              kScaleArcEnd);

  // 8, 9. The voltage; on the grid the frequency is the grid's.
  dispatch_key_events();
  plant.gen_emf = plant.speed_setpoint * plant.excitation * plant.emf_constant;
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    plant.gen_emf = 50.0f * plant.excitation * plant.emf_constant;
  }

  // 10. Over-voltage while running alone: one beep and the machine trips.
  if (raised) {
    dispatch_key_events();
    if (plant.coupling_closed == 0 && plant.gen_emf > 700.0f) {
      beep();
      dispatch_key_events();
      restart_simulation();
    }
  }

  // 11. The new needle angle, 0.0032 rad per volt.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle < plant.PI / 2.0f && plant.gen_emf <= 500.0f &&
                plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle > 0.0f && plant.gen_emf <= 500.0f)) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.volt_scale * plant.gen_emf;
  }

  // 12, 13. Full deflection at most.
  if (raised) {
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
  }

  // 14. Draw the needle.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle >= 0.00001f && plant.coupling_closed == 0))
    voltmeter_needle(plant.gen_voltmeter_angle, 0);

  // 15, 16. Clear the readout again.
  to_readout();
  print_text(kNineSpaces, kNewline);
  dispatch_key_events();
  if (plant.in_vector_screen == 0) readout_frame();

  // 17, 18. Running alone the readout shows the generator's own voltage.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    to_readout();
    set_text_colour(12);
    print_text(kEightSpaces, kNewline);
  }
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    to_readout();
    print_number(plant.gen_emf, "######.#", kNewline);
  }

  // 19. Paralleled it shows the grid's voltage.
  dispatch_key_events();
  if (plant.grid_on == 1 && plant.coupling_closed == 1 && plant.in_vector_screen == 0) {
    to_readout();
    set_text_colour(12);
    print_text("   400.0", kNewline);
  }

  // 20. Readout frame.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) readout_frame();

  // 21. What the erasing may have cut: the "500", the zero mark, the pivot.
  dispatch_key_events();
  draw_voltmeter_label_500(kVoltmeter);
  draw_circle(kVoltmeter.zero_mark.x, kVoltmeter.zero_mark.y, kVoltmeter.zero_mark_radius, 0);
  draw_circle(kVoltmeter.pivot.x, kVoltmeter.pivot.y, kPivotRadius, 8);
  flood_fill(kVoltmeter.pivot.x, kVoltmeter.pivot.y, 8, 8);

  // 22, 23. Turn the excitation knob's pointer one step, or hold it at the
  // limit.
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation < 0.15f : plant.excitation > 0.0001f)) {
    dispatch_key_events();
    if (raised)
      plant.exc_dial_angle = plant.exc_dial_angle + 0.001f * plant.step_factor;
    else
      plant.exc_dial_angle = plant.exc_dial_angle - 0.001f * plant.step_factor;
    excitation_pointer(plant.exc_dial_angle, 7);
  }
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation >= 0.15f : plant.excitation == 0.0001f))
    excitation_pointer(plant.exc_dial_angle, 7);

  // 24. The excitation key's hand-over is consumed.
  dispatch_key_events();
  plant.exc_adjusted = 0;
}

}  // namespace

void generator_response_raised() { respond(Direction::raised); }

void generator_response_lowered() { respond(Direction::lowered); }

}  // namespace vonar
