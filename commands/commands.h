// The operator's key handlers: grid and generator switching, the parallel
// switch, and turbine power and excitation adjustment.
#pragma once

namespace vonar {

// Grid and generator switching (N, F9, G, F8).
void grid_in();
void grid_out();
void generator_in();
void generator_out();

// The parallel (coupling) switch (Shift+S, F10).
void parallel_switch_in();
void parallel_switch_out();

// One key press moves the turbine set-point by 0.1 Hz times the step factor
// (0.1 for the slow keys) and the excitation by 0.000015 times the step
// factor (1 for the slow keys).
constexpr float kSlowPowerFactor = 0.1f;
constexpr float kSetpointStep = 0.1f;
constexpr float kExcitationStep = 0.000015f;

// Turbine power: [ ] raise, O I lower (slow, fast).
void more_power_slowly();
void more_power_fast();
void less_power_slowly();
void less_power_fast();

// Excitation: R T raise, W Q lower (slow, fast).
void more_excitation_slowly();
void more_excitation_fast();
void less_excitation_slowly();
void less_excitation_fast();
// The model and the lower meters after an excitation key.
void update_after_excitation_change();

}  // namespace vonar
