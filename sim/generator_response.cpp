// The generator set's response to an adjustment.
// Placeholder: filled in by its own issue.
#include "sim/generator_response.h"

namespace vonar {

void generator_response_raised() {}
void generator_response_lowered() {}

}  // namespace vonar
