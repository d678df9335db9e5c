// The paralleled machine's operating point and on-grid trips.
//
// The generator sits on an infinite bus of 400 V line voltage (phase voltage
// 400 / sqrt(3)) behind its synchronous reactance. The turbine set-point acts
// as the no-load frequency of a governor with a droop of 20 kW per Hz; the
// EMF fixes the in-phase part of the phase EMF and hence the reactive
// current. Everything in single precision, the operations in the order
// below.
#include "plant/electrical_model.h"

#include <cmath>

#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// The governor: 20 kW for every hertz of set-point, no load at 50 Hz.
constexpr float kDroopKilowattsPerHertz = 20.0f;
constexpr float kNoLoadKilowatts = 1000.0f;  // 50 Hz times the droop
// The on-grid protection: reverse power below -4 kW, turbine overload above
// 96 kW, loss of stability beyond a load angle of 80 degrees, over-current
// above 145 A.
constexpr float kReversePowerKilowatts = -4.0f;
constexpr float kOverloadKilowatts = 96.0f;
constexpr float kLoadAngleLimitDegrees = 80.0f;
constexpr float kOverCurrentAmperes = 145.0f;
constexpr float kDegreesPerHalfTurn = 180.0f;
constexpr float kWattsPerKilowatt = 1000.0f;
// A current that vanishes stands in as 1 mA, found below 0.1 mA; the
// load angle's denominator is kept at 0.0001 or more.
constexpr float kVanishingCurrent = 0.0001f;
constexpr float kStandInCurrent = 0.001f;
constexpr float kLeastDenominator = 0.0001f;

// Reverse power, overload, loss of stability and over-current all end the
// same way: the machine trips and the new run starts with the grid in.
[[noreturn]] void trip_with_grid_back_in() {
  dispatch_key_events();
  plant.auto_grid_in = 1;
  dispatch_key_events();
  restart_simulation();
}

}  // namespace

void run_electrical_model() {
  // Governor droop: 50 Hz is no load, every hertz above it 20 kW.
  dispatch_key_events();
  plant.active_power = kDroopKilowattsPerHertz * plant.speed_setpoint - kNoLoadKilowatts;
  // Reverse power: the generator would drive as a motor.
  dispatch_key_events();
  if (plant.active_power < kReversePowerKilowatts) {
    announce_trip(TripCause::reverse_power, plant.active_power, kReversePowerKilowatts);
    trip_with_grid_back_in();
  }
  // Turbine overload.
  dispatch_key_events();
  if (plant.active_power > kOverloadKilowatts) {
    announce_trip(TripCause::overload, plant.active_power, kOverloadKilowatts);
    trip_with_grid_back_in();
  }
  // Active current.
  dispatch_key_events();
  const float active_current =
      plant.active_power / (std::sqrt(3.0f) * kGridVoltage) * kWattsPerKilowatt;
  // Square of the in-phase part of the phase EMF; never negative. Squares
  // are products: the library's powf may miss the rounded square by a unit
  // in the last place, where an optimising build folds it into a product,
  // so that debug and release builds would disagree.
  dispatch_key_events();
  const float active_drop = active_current * plant.sync_reactance;
  float in_phase_squared = plant.gen_emf * plant.gen_emf / 3.0f - active_drop * active_drop;
  dispatch_key_events();
  if (in_phase_squared < 0.0f) {
    dispatch_key_events();
    in_phase_squared = 0.0f;
  }
  // Reactive current: positive lagging (over-excited).
  dispatch_key_events();
  const float reactive_current =
      (std::sqrt(in_phase_squared) - kGridVoltage / std::sqrt(3.0f)) / plant.sync_reactance;
  // Stator current.
  dispatch_key_events();
  plant.stator_current =
      std::sqrt(active_current * active_current + reactive_current * reactive_current);
  // A vanishing current stands in as 1 mA, so the ratios stay defined.
  dispatch_key_events();
  if (plant.stator_current < kVanishingCurrent) {
    dispatch_key_events();
    plant.stator_current = kStandInCurrent;
  }
  // Sin and cos of the phase angle.
  dispatch_key_events();
  plant.sin_phi = reactive_current / plant.stator_current;
  dispatch_key_events();
  plant.power_factor = active_current / plant.stator_current;
  // Denominator of the load-angle tangent, kept above zero.
  dispatch_key_events();
  float denominator =
      kGridVoltage / std::sqrt(3.0f) + plant.stator_current * plant.sync_reactance * plant.sin_phi;
  dispatch_key_events();
  if (denominator <= kLeastDenominator) {
    dispatch_key_events();
    denominator = kLeastDenominator;
  }
  // Load angle.
  dispatch_key_events();
  const float tan_load_angle =
      plant.stator_current * plant.sync_reactance * plant.power_factor / denominator;
  dispatch_key_events();
  plant.load_angle = std::atan(tan_load_angle);
  // Loss of stability beyond 80 degrees.
  dispatch_key_events();
  if (plant.load_angle > kLoadAngleLimitDegrees * plant.PI / kDegreesPerHalfTurn) {
    announce_trip(TripCause::load_angle, plant.load_angle * kDegreesPerHalfTurn / plant.PI,
                  kLoadAngleLimitDegrees);
    trip_with_grid_back_in();
  }
  // Over-current.
  dispatch_key_events();
  if (plant.stator_current > kOverCurrentAmperes) {
    announce_trip(TripCause::over_current, plant.stator_current, kOverCurrentAmperes);
    trip_with_grid_back_in();
  }
}

float closing_switching_current(const PlantState& state) {
  return (state.gen_emf + kGridVoltage) / (state.PI * state.sync_reactance) *
         state.synchroscope_angle * 2.0f;
}

}  // namespace vonar
