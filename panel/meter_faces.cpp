// The seven meter faces at rest and the switch symbol's drawings.
// Placeholder: filled in by its own issue.
#include "panel/panel.h"

namespace vonar {

void draw_generator_voltmeter_face() {}
void draw_grid_voltmeter_face() {}
void draw_frequency_meter_face() {}
void draw_wattmeter_face() {}
void draw_ammeter_face() {}
void draw_power_factor_meter_face() {}
void draw_synchroscope_face() {}
void draw_switch_open(const SwitchSymbol&) {}
void draw_switch_closed_over_open(const SwitchSymbol&) {}
void draw_switch_closed_from_nothing(const SwitchSymbol&) {}
void draw_voltmeter_label_500(const MeterFace&) {}


}  // namespace vonar
