// The generator's side of the panel: closed switch, readouts, reeds, the parallel switch and the knobs.
// Placeholder: filled in by its own issue.
#include "panel/panel.h"

namespace vonar {

void show_generator_indicators() {}
void draw_generator_reeds() {}
void draw_parallel_switch() {}
void draw_excitation_knob() {}
void draw_turbine_knob() {}

}  // namespace vonar
