// Needles and readouts of the ammeter, wattmeter and power-factor meter.
// Placeholder: filled in by its own issue.
#include "panel/panel.h"

namespace vonar {

void update_current_meter() {}
void update_power_meter() {}
void update_power_factor_meter() {}

}  // namespace vonar
