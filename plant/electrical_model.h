// The paralleled machine on the grid: active power, stator current, power
// factor and load angle from the set-point and the EMF, with the on-grid
// protection trips.
#pragma once

namespace vonar {

struct PlantState;

// Performed only while the coupling switch is closed; may restart the
// simulation (grid brought back in) and then does not return.
void run_electrical_model();

// The switching current that closing the parallel switch would drive: the
// voltage across the lamps (EMF plus grid voltage, of which the
// synchroscope's angle over pi/2 is the share that stands across them) over
// both machines' reactance. The parallel switch trips above 145 A on it, and
// the closing reports give the same value.
float closing_switching_current(const PlantState& state);

}  // namespace vonar
