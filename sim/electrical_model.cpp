// The paralleled machine's operating point and on-grid trips.
// Placeholder: filled in by its own issue.
#include "sim/electrical_model.h"

namespace vonar {

void run_electrical_model() {}

}  // namespace vonar
