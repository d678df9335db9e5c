// Turbine power and excitation adjustment keys.
// Placeholder: filled in by its own issue.
#include "commands/commands.h"

namespace vonar {

void more_power_slowly() {}
void more_power_fast() {}
void less_power_slowly() {}
void less_power_fast() {}
void more_excitation_slowly() {}
void more_excitation_fast() {}
void less_excitation_slowly() {}
void less_excitation_fast() {}
void update_after_excitation_change() {}

}  // namespace vonar
