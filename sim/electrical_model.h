// The paralleled machine on the grid: active power, stator current, power
// factor and load angle from the set-point and the EMF, with the on-grid
// protection trips.
#pragma once

namespace vonar {

// Performed only while the coupling switch is closed; may restart the
// simulation (grid brought back in) and then does not return.
void run_electrical_model();

}  // namespace vonar
