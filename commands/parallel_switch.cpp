// The parallel (coupling) switch: Shift+S closes it, F10 opens it.
// Placeholder: filled in by its own issue.
#include "commands/commands.h"

namespace vonar {

void parallel_switch_in() {}
void parallel_switch_out() {}

}  // namespace vonar
