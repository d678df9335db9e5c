// The plant state: the one record of the simulation. Switch positions,
// the operator's set-points, the computed electrical quantities, the angles
// at which needles and knob pointers were last drawn, the lamp values, the
// flags and the shared constants. Every field is a single-precision float;
// flags hold exactly 0 or 1. All zero at program start.
#pragma once

#include <array>
#include <string_view>

namespace vonar {

struct PlantState {
  // Switches and set-points.
  float generator_on = 0;
  float grid_on = 0;
  float coupling_closed = 0;
  float speed_setpoint = 0;  // Hz
  float excitation = 0;
  float step_factor = 0;
  float exc_adjusted = 0;
  float in_vector_screen = 0;
  float auto_grid_in = 0;
  // Generator and grid quantities.
  float gen_emf = 0;         // V
  float grid_frequency = 0;  // Hz
  float grid_voltage = 0;    // V
  float active_power = 0;    // kW
  float power_factor = 0;
  float stator_current = 0;  // A
  float sin_phi = 0;
  float load_angle = 0;  // rad
  // Drawn positions (rad) and lamp values.
  float gen_voltmeter_angle = 0;
  float grid_voltmeter_angle = 0;
  float exc_dial_angle = 0;
  float power_dial_angle = 0;
  float current_needle_angle = 0;
  float power_needle_angle = 0;
  float pf_needle_angle = 0;
  float synchroscope_angle = 0;
  float lamp_brightness = 0;
  float lamp_time = 0;
  float lamp_level = 0;
  // Constants held in the record.
  float PI = 0;  // NOLINT(readability-identifier-naming): the record's name
  float volt_scale = 0;
  float sync_reactance = 0;
  float emf_constant = 0;
};

// The grid is a fixed source: 50 Hz and 400 V line voltage.
constexpr float kGridFrequency = 50.0f;
constexpr float kGridVoltage = 400.0f;
// The excitation stays within (0, 0.15]: at the top it stops at 0.15, below
// zero it comes back to 0.0001, the least there is.
constexpr float kHighestExcitation = 0.15f;
constexpr float kLowestExcitation = 0.0001f;
// The generator voltmeter's scale ends at 500 V.
constexpr float kFullScaleVoltage = 500.0f;

// The plant state of this run.
extern PlantState plant;

struct PlantField {
  std::string_view name;
  float PlantState::*member;
};

// Every field with its name, in declaration order (for reports and checks).
extern const std::array<PlantField, 32> kPlantFields;

}  // namespace vonar
