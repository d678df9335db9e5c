// Needles and readouts of the ammeter, wattmeter and power-factor meter.
//
// Each update prints its value, erases the needle at rest and at its last
// angle in the white of the dial, stores and draws the new needle, and then
// redraws the pivot disc and the face's marks that the white lines may have
// cut: the full-scale label, the zero mark and the scale arc.
#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// Full scale of the ammeter is 150 A and of the wattmeter 100 kW over a
// quarter turn: the angle is the value times pi over twice the full scale.
constexpr float kAmmeterHalfTurnAmperes = 300.0f;
constexpr float kWattmeterHalfTurnKilowatts = 200.0f;

// The white erasing lines: at rest, then at the stored angle.
void erase_needle_at_rest_and_at(const MeterFace& face, float stored_angle) {
  erase_rest_needle(face);
  erase_needle(face, stored_angle);
}

}  // namespace

void update_current_meter() {
  constexpr const MeterFace& face = faces::ammeter;
  // Readout; erase the needle.
  dispatch_key_events();
  show_face_reading(face, plant.stator_current, "###.#");
  dispatch_key_events();
  erase_needle_at_rest_and_at(face, plant.current_needle_angle);
  // The new angle, full scale 150 A.
  dispatch_key_events();
  plant.current_needle_angle = plant.stator_current * plant.PI / kAmmeterHalfTurnAmperes;
  dispatch_key_events();
  if (plant.current_needle_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.current_needle_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  draw_needle(face, plant.current_needle_angle);
  // Pivot disc, the label 150, scale arc, zero mark.
  dispatch_key_events();
  draw_pivot_disc(face);
  draw_digit_zero(kAmmeterLabelZero);
  draw_digit_five_bowl(kAmmeterLabelFive);
  draw_scale_arc(face);
  draw_digit_five_upright_and_bar(kAmmeterLabelFive);
  draw_stroke(kAmmeterLabelOne, kInk);
  draw_zero_mark(face);
}

void update_power_meter() {
  constexpr const MeterFace& face = faces::wattmeter;
  // Readout; erase the needle.
  dispatch_key_events();
  show_face_reading(face, plant.active_power, "###.#");
  dispatch_key_events();
  erase_needle_at_rest_and_at(face, plant.power_needle_angle);
  // The new angle, full scale 100 kW; reverse power leaves the needle on
  // zero.
  dispatch_key_events();
  plant.power_needle_angle = plant.active_power * plant.PI / kWattmeterHalfTurnKilowatts;
  dispatch_key_events();
  if (plant.power_needle_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.power_needle_angle = plant.PI / 2.0f;
  }
  dispatch_key_events();
  if (plant.power_needle_angle < 0.0f) {
    dispatch_key_events();
    plant.power_needle_angle = 0.0f;
  }
  dispatch_key_events();
  draw_needle(face, plant.power_needle_angle);
  // Pivot disc, the label 100, zero mark, scale arc.
  dispatch_key_events();
  draw_pivot_disc(face);
  for (const Point& zero : kWattmeterLabelZeros) draw_digit_zero(zero);
  draw_stroke(kWattmeterLabelOne, kInk);
  draw_zero_mark(face);
  draw_scale_arc(face);
}

void update_power_factor_meter() {
  constexpr const MeterFace& face = faces::power_factor_meter;
  // Pivot disc, top mark, scale arc.
  dispatch_key_events();
  draw_pivot_disc(face);
  draw_pf_top_mark();
  draw_pf_scale_arc();
  // Readout; erase the needle upright and at its stored angle.
  dispatch_key_events();
  show_face_reading(face, plant.power_factor, "#.###");
  dispatch_key_events();
  erase_pf_upright_needle();
  erase_pf_needle(plant.pf_needle_angle);
  // Upright at cos phi = 1, to the IND side while over-excited and to the
  // CAP side while under-excited, the stops at cos phi = 0.5 either side.
  dispatch_key_events();
  plant.pf_needle_angle = (1.0f - plant.power_factor) * plant.PI / 2.0f;
  dispatch_key_events();
  if (plant.sin_phi < 0.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = -plant.pf_needle_angle;
  }
  dispatch_key_events();
  if (plant.pf_needle_angle > plant.PI / 4.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = plant.PI / 4.0f;
  }
  dispatch_key_events();
  if (plant.pf_needle_angle < -plant.PI / 4.0f) {
    dispatch_key_events();
    plant.pf_needle_angle = -plant.PI / 4.0f;
  }
  dispatch_key_events();
  draw_pf_needle(plant.pf_needle_angle);
  // Legend, top mark, scale arc, pivot disc.
  dispatch_key_events();
  draw_pf_legend();
  draw_pf_top_mark();
  draw_pf_scale_arc();
  draw_pivot_disc(face);
}

}  // namespace vonar
