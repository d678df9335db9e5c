// Program start, the start and restart of the simulation, and the main loop.
// A restart abandons whatever runs (handlers, their callers, the main-loop
// pass) by unwinding to the loop around start_simulation in main_program.
#pragma once

#include "plant/restart.h"

namespace vonar {

class Backend;

// Main-loop pace: 50 passes per second. Each pass with grid and generator
// in advances the lamp time base by 0.01, so at this rate the lamps beat at
// the real slip frequency between generator and grid.
constexpr float kMainLoopPassesPerSecond = 50.0f;

// The program's entry: display mode, title and explanation screens, then
// the simulation; returns when the program has ended.
void main_program();
// Initialises the plant state, defines the keys, draws the panel and runs
// the main loop.
void start_simulation();
// The plant-state part of the start: the start values, field by field
// (each a dispatch point). The fields it does not name keep their values.
void initialise_plant_state();
// The endless loop of the control panel; returns when "K" is read.
void main_loop();

// Runs the whole program on `backend` as a new process would: the keyboard
// cleared, the plant state and the run counters zeroed. The backend is
// installed for the run and removed however the run ends; what the backend
// throws (the end of a key script, say) is passed on to the caller.
void run_program_on(Backend& backend);

}  // namespace vonar
