// The control panel: background and static elements, the meter faces, the
// generator-side indicators, the grid-side meters, the synchronising lamps
// and the synchroscope.
#pragma once

#include <cstdint>

#include "panel/instrument_geometry.h"

namespace vonar {

struct PlantState;

// Layout and static elements.
void draw_panel();
// The panel's background, double frame, title and section labels: the
// first part of draw_panel, also drawn when the vector screen rebuilds it.
void draw_panel_background();
void draw_logo();
void draw_footer();

// Meter faces at rest.
void draw_generator_voltmeter_face();
void draw_grid_voltmeter_face();
void draw_frequency_meter_face();
// The same for the switch states of `state` (the plant's own, or another's
// for a check that draws the panel afresh), read at the step that needs them.
void draw_frequency_meter_face_for(const PlantState& state);
void draw_wattmeter_face();
void draw_ammeter_face();
void draw_power_factor_meter_face();
void draw_synchroscope_face();

// The switch symbol's drawings at a symbol's coordinates.
void draw_switch_open(const SwitchSymbol& symbol);
void draw_switch_closed_over_open(const SwitchSymbol& symbol);
void draw_switch_closed_from_nothing(const SwitchSymbol& symbol);
// The hand-drawn "500" at the full-scale end of a voltmeter, redrawn over
// whatever a needle cut (generator or grid voltmeter face).
void draw_voltmeter_label_500(const MeterFace& face);

// Generator-side indicators.
void show_generator_indicators();
void draw_generator_reeds();
void draw_parallel_switch();
// The parallel switch's label, with the panel title's frame drawn again.
void draw_parallel_switch_label();
void draw_excitation_knob();
void draw_turbine_knob();

// Grid-side meters (ammeter, wattmeter, power-factor meter).
void update_current_meter();
void update_power_meter();
void update_power_factor_meter();

// Synchronising lamps and synchroscope.
void draw_sync_lamps();
// The six lamp discs in the lamps' palette entry, without their colour.
void draw_sync_lamp_discs();
// The lamps' packed palette colour at a brightness level.
std::int32_t sync_lamp_colour(float level);
void update_sync_lamps();
void draw_synchroscope_needle();

}  // namespace vonar
