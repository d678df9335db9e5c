// Grid and generator switching: N, F9, G and F8.
// Placeholder: filled in by its own issue.
#include "commands/commands.h"

namespace vonar {

void grid_in() {}
void grid_out() {}
void generator_in() {}
void generator_out() {}

}  // namespace vonar
