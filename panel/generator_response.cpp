// The generator set's response to an adjustment.
//
// The set has no dynamics: after every adjustment its voltage is simply
// frequency x excitation x emf_constant (with the grid's 50 Hz while
// paralleled). The generator voltmeter's needle is erased, moved and drawn,
// its readout printed, the marks the erasing cut through redrawn, and after
// an excitation key the excitation knob's pointer turned by one step. Only a
// raise can trip the machine on over-voltage.
#include "panel/generator_response.h"

#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/platform.h"

namespace vonar {

namespace {

constexpr const MeterFace& kVoltmeter = faces::generator_voltmeter;
constexpr Point kKnob = knobs::excitation;

// Running alone the generator trips above 700 V. Paralleled it runs at the
// grid's 50 Hz and shows the grid's voltage.
constexpr float kOverVoltage = 700.0f;
// A lowering erases and draws the needle only above this angle.
constexpr float kSmallestDrawnAngle = 0.00001f;
// The knob pointer's turn per step factor.
constexpr float kPointerStep = 0.001f;
// The readout's value picture "######.#" is 8 cells wide.
constexpr int kReadingCells = 8;

enum class Direction { raised, lowered };

void respond(Direction direction) {
  const bool raised = direction == Direction::raised;

  // Nothing answers while the generator is out.
  dispatch_key_events();
  if (plant.generator_on == 0) return;

  // Erase the needle at rest.
  if (raised) {
    dispatch_key_events();
    if (plant.coupling_closed == 0) erase_rest_needle(kVoltmeter);
  }

  // Clear the readout.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) clear_readout(kVoltmeter);

  // Erase the needle at its last angle.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle >= kSmallestDrawnAngle && plant.coupling_closed == 0))
    erase_needle(kVoltmeter, plant.gen_voltmeter_angle);

  // Erase the excitation knob's pointer at rest and at its angle.
  dispatch_key_events();
  if (plant.exc_adjusted == 1) erase_knob_rest_pointer(kKnob);
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation <= kHighestExcitation : plant.excitation >= kLowestExcitation))
    erase_knob_pointer(kKnob, plant.exc_dial_angle);

  // The scale arc where an erased needle crossed it.
  draw_scale_arc(kVoltmeter);

  // The voltage; on the grid the frequency is the grid's.
  dispatch_key_events();
  plant.gen_emf = plant.speed_setpoint * plant.excitation * plant.emf_constant;
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    plant.gen_emf = kGridFrequency * plant.excitation * plant.emf_constant;
  }

  // Over-voltage while running alone: one beep and the machine trips.
  if (raised) {
    dispatch_key_events();
    if (plant.coupling_closed == 0 && plant.gen_emf > kOverVoltage) {
      announce_trip(TripCause::over_voltage, plant.gen_emf, kOverVoltage);
      beep();
      dispatch_key_events();
      restart_simulation();
    }
  }

  // The new needle angle, 0.0032 rad per volt.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle < plant.PI / 2.0f && plant.gen_emf <= kFullScaleVoltage &&
                plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle > 0.0f && plant.gen_emf <= kFullScaleVoltage)) {
    dispatch_key_events();
    plant.gen_voltmeter_angle = plant.volt_scale * plant.gen_emf;
  }
  // A lowering between about 491 and 500 V would store an angle past full
  // scale, which the next raise would not erase: full deflection at most,
  // as the raise's own last clamp does.
  if (!raised && plant.gen_voltmeter_angle > plant.PI / 2.0f)
    plant.gen_voltmeter_angle = plant.PI / 2.0f;

  // Full deflection at most.
  if (raised) {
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
  }

  // Draw the needle.
  dispatch_key_events();
  if (raised ? (plant.gen_voltmeter_angle <= plant.PI / 2.0f && plant.coupling_closed == 0)
             : (plant.gen_voltmeter_angle >= kSmallestDrawnAngle && plant.coupling_closed == 0))
    draw_needle(kVoltmeter, plant.gen_voltmeter_angle);
  // A lowering to (nearly) 0 V erased the needle and draws none: the needle
  // then stands at rest on the zero mark.
  else if (!raised && plant.coupling_closed == 0)
    draw_rest_needle(kVoltmeter);

  // Clear the readout again.
  clear_field(kVoltmeter.readout);
  dispatch_key_events();
  if (plant.in_vector_screen == 0) draw_readout_frame(kVoltmeter.readout_frame);

  // Running alone the readout shows the generator's own voltage.
  dispatch_key_events();
  if (plant.coupling_closed == 0) {
    blank_reading(kVoltmeter.readout, kVoltmeter.readout.column, kReadingCells);
  }
  dispatch_key_events();
  if (plant.coupling_closed == 0)
    print_reading_in_current_colour(kVoltmeter.readout, kVoltmeter.readout.column, plant.gen_emf,
                                    "######.#");

  // Paralleled it shows the grid's voltage.
  dispatch_key_events();
  if (plant.grid_on == 1 && plant.coupling_closed == 1 && plant.in_vector_screen == 0)
    print_reading_text(kVoltmeter.readout, kVoltmeter.readout.column, kGridVoltageReading);

  // Readout frame.
  dispatch_key_events();
  if (plant.in_vector_screen == 0) draw_readout_frame(kVoltmeter.readout_frame);

  // What the erasing may have cut: the "500", the zero mark, the pivot.
  dispatch_key_events();
  draw_voltmeter_label_500(kVoltmeter);
  draw_zero_mark(kVoltmeter);
  draw_pivot_disc(kVoltmeter);

  // Turn the excitation knob's pointer one step, or hold it at the
  // limit. Each in one step: another key's handler (F10 with the
  // hand-over pending, F8) may have drawn the pointer where it stood since
  // it was erased above; turning it erases it there first.
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation < kHighestExcitation : plant.excitation > kLowestExcitation)) {
    dispatch_key_events();
    NoDispatch one_step;
    const float before = plant.exc_dial_angle;
    if (raised)
      plant.exc_dial_angle = before + kPointerStep * plant.step_factor;
    else
      plant.exc_dial_angle = before - kPointerStep * plant.step_factor;
    erase_knob_pointer(kKnob, before);
    draw_knob_pointer(kKnob, plant.exc_dial_angle);
  }
  dispatch_key_events();
  if (plant.exc_adjusted == 1 &&
      (raised ? plant.excitation >= kHighestExcitation : plant.excitation <= kLowestExcitation)) {
    NoDispatch one_step;
    draw_knob_pointer(kKnob, plant.exc_dial_angle);
  }

  // The excitation key's hand-over is consumed.
  dispatch_key_events();
  plant.exc_adjusted = 0;
}

}  // namespace

void generator_response_raised() { respond(Direction::raised); }

void generator_response_lowered() { respond(Direction::lowered); }

}  // namespace vonar
