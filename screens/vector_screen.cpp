// The vector diagram screen: while the generator runs in parallel with the
// grid, F4 replaces the panel with the machine's phasor diagram (grid phase
// voltage U, stator current I, the drop I.Xd across the synchronous
// reactance and the EMF E) and a legend of the values. The eight adjustment
// keys still work, read here as characters; "c" rebuilds the whole panel.
#include "screens/screens.h"

#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/electrical_model.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

// Every key of the key table but F5, in the order they are switched off.
constexpr std::array<int, 17> kKeysOffOrder{15, 16, 1, 18, 19, 20, 21, 4, 6,
                                            22, 23, 24, 25, 8,  9,  10, 17};

// The characters of this screen; position 9 leaves it.
constexpr std::string_view kKeyString = "qwrtio[]c";
constexpr int kLeaveIndex = 9;
// The panel handler behind positions 1 to 8.
constexpr std::array<KeyHandler, 8> kKeyActions{
    less_excitation_fast, less_excitation_slowly, more_excitation_slowly, more_excitation_fast,
    less_power_fast,      less_power_slowly,      more_power_slowly,      more_power_fast};

// Diagram geometry: the origin of all phasors, U drawn as a fixed 230
// pixels straight up, 1 pixel per volt and 2.76 pixels per ampere.
constexpr Point kOrigin{280, 460};
constexpr Point kTipOfU{280, 230};
constexpr float kPixelsPerAmpere = 2.76f;

constexpr int kColourOfI = 10;
constexpr int kColourOfIXd = 11;
constexpr int kColourOfU = 12;
constexpr int kColourOfE = 13;
constexpr int kColourOfPower = 7;

// Position of a key in the key string, 1-based; 0 if it is not there.
int position_in_key_string(const std::string& key) {
  const std::size_t at = kKeyString.find(key);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void draw_background() {
  // 2. Fifteen concentric circles about a small marked centre.
  for (float r = 40; r <= 600; r += 40) {
    draw_circle(16, 460, 2, 7);
    draw_circle(16, 460, r, 8);
  }
  // 3. Horizontal grid lines at y = 460, 380, ..., 60.
  for (float v = 0; v <= 100; v += 20) draw_line(0, 460 - 4 * v, 639, 460 - 4 * v, 7);
  // 4. The axis of U.
  draw_line(kOrigin.x, kOrigin.y, 280, 20, 7);
}

void draw_phasors() {
  const float current = plant.stator_current;
  const float cos_phi = plant.power_factor;
  const float sin_phi = plant.sin_phi;
  const float reactance = plant.sync_reactance;
  // The tip of E: from the tip of U the drop I.Xd, at right angles to I.
  const Point tip{280 - current * cos_phi * reactance, 230 - current * sin_phi * reactance};
  draw_line(kOrigin.x, kOrigin.y, kTipOfU.x, kTipOfU.y, kColourOfU);
  draw_line(kOrigin.x, kOrigin.y, 280 + kPixelsPerAmpere * current * sin_phi,
            460 - kPixelsPerAmpere * current * cos_phi, kColourOfI);
  draw_line(kTipOfU.x, kTipOfU.y, tip.x, tip.y, kColourOfIXd);
  draw_line(kOrigin.x, kOrigin.y, tip.x, tip.y, kColourOfE);
}

// One legend row: its key line in the row's colour, then label, value and
// unit from column 64.
void legend_row(int row, int colour, std::string_view label, float value,
                std::string_view picture, std::string_view unit, bool newline) {
  const float y = static_cast<float>(16 * row - 8);
  draw_line(480, y, 500, y, colour);
  set_text_colour(colour);
  set_cursor(row, 64);
  print_text(label, kStayOnRow);
  print_number(value, picture, kStayOnRow);
  print_text(unit, newline);
}

void draw_legend() {
  // 9. The legend's black panel with its frame.
  fill_box(475, 10, 639, 130, 0);
  draw_box(475, 10, 639, 130, 7);
  // 10. One row per quantity.
  dispatch_key_events();
  legend_row(2, kColourOfI, "I    = ", plant.stator_current, "###.#", " A", kStayOnRow);
  dispatch_key_events();
  legend_row(3, kColourOfIXd, "IXd  = ", plant.stator_current * plant.sync_reactance, "###.#",
             " V", kStayOnRow);
  dispatch_key_events();
  legend_row(4, kColourOfU, "Ufnet= ", plant.grid_voltage / std::sqrt(3.0f), "###.#", " V",
             kStayOnRow);
  dispatch_key_events();
  legend_row(5, kColourOfE, "Ep   = ", plant.gen_emf / std::sqrt(3.0f), "###.#", " V", kNewline);
  dispatch_key_events();
  legend_row(6, kColourOfPower, "P    = ", plant.active_power, "###.#", " kW", kStayOnRow);
  set_text_colour(15);
  set_cursor(7, 64);
  print_text("cos phi = ", kStayOnRow);
  print_number(plant.power_factor, "#.###", kStayOnRow);
  set_cursor(8, 64);
  print_text("lasthoek= ", kStayOnRow);
  print_number(plant.load_angle * 180 / plant.PI, "##.#", kStayOnRow);
  print_text("\xF8", kNewline);  // the degree sign
}

// The panel as the start-up draws it, rebuilt around the closed coupling
// switch, with the switching-current test of closing made once more.
void rebuild_panel() {
  // 1, 2. Background, double frame, title and section labels, exactly as
  // the start of the simulation draws them.
  clear_screen();
  dispatch_key_events();
  draw_panel_background();
  // 3. The parallel switch's label; the symbol follows in step 16.
  dispatch_key_events();
  draw_parallel_switch_label();
  // 4. Logo and footer.
  set_text_colour(15);
  dispatch_key_events();
  draw_logo();
  dispatch_key_events();
  draw_footer();
  // 5.
  dispatch_key_events();
  plant.coupling_closed = 1;
  dispatch_key_events();
  plant.in_vector_screen = 0;
  // 6. The faces at rest, without the rest needles of the three lower meters.
  dispatch_key_events();
  draw_generator_voltmeter_face();
  dispatch_key_events();
  draw_grid_voltmeter_face();
  dispatch_key_events();
  draw_frequency_meter_face();
  dispatch_key_events();
  draw_wattmeter_face();
  draw_line(faces::wattmeter.zero_mark.x, faces::wattmeter.zero_mark.y, faces::wattmeter.pivot.x,
            faces::wattmeter.pivot.y, 15);
  dispatch_key_events();
  draw_ammeter_face();
  draw_line(faces::ammeter.zero_mark.x, faces::ammeter.zero_mark.y, faces::ammeter.pivot.x,
            faces::ammeter.pivot.y, 15);
  dispatch_key_events();
  draw_power_factor_meter_face();
  draw_line(faces::power_factor_meter.pivot.x, faces::power_factor_meter.pivot.y - kScaleRadius,
            faces::power_factor_meter.pivot.x, faces::power_factor_meter.pivot.y, 15);
  dispatch_key_events();
  draw_synchroscope_face();
  // 7. Grid and generator switched in once more: their indicators redrawn.
  dispatch_key_events();
  grid_in();
  dispatch_key_events();
  generator_in();
  // 8.
  dispatch_key_events();
  plant.coupling_closed = 1;
  // 9.
  dispatch_key_events();
  draw_sync_lamps();
  dispatch_key_events();
  draw_excitation_knob();
  dispatch_key_events();
  draw_turbine_knob();
  // 10.
  dispatch_key_events();
  run_electrical_model();
  // 11. One slow power step down and up again: the full panel update of
  // the power side.
  dispatch_key_events();
  plant.step_factor = 0.1f;
  dispatch_key_events();
  plant.speed_setpoint = plant.speed_setpoint - 0.1f * plant.step_factor;
  dispatch_key_events();
  more_power_slowly();
  // 12. The same for the excitation side.
  dispatch_key_events();
  plant.step_factor = 1;
  dispatch_key_events();
  plant.exc_adjusted = 1;
  dispatch_key_events();
  plant.excitation = plant.excitation - 0.000015f * plant.step_factor;
  dispatch_key_events();
  more_excitation_slowly();
  // 13. The lower meters, with the wattmeter's scale arc once more.
  dispatch_key_events();
  update_current_meter();
  dispatch_key_events();
  update_power_meter();
  draw_circle(faces::wattmeter.pivot.x, faces::wattmeter.pivot.y, kScaleRadius, 0, kScaleArcStart,
              kScaleArcEnd);
  dispatch_key_events();
  update_power_factor_meter();
  // 14. Lamps dark and the synchroscope at rest, the switch being closed.
  dispatch_key_events();
  update_sync_lamps();
  dispatch_key_events();
  draw_synchroscope_needle();
  // 15. The switching-current test once more; a trip restarts from here.
  dispatch_key_events();
  parallel_switch_in();
  // 16. Frame of the generator voltage, the synchroscope's scale and zero
  // mark, and the parallel switch closed.
  const MeterFace& scope = faces::synchroscope;
  draw_box(faces::generator_voltmeter.readout_frame.x1, faces::generator_voltmeter.readout_frame.y1,
           faces::generator_voltmeter.readout_frame.x2, faces::generator_voltmeter.readout_frame.y2,
           15);
  draw_circle(scope.pivot.x, scope.pivot.y, kScaleRadius, 0, kScaleArcStart, kScaleArcEnd);
  draw_circle(scope.zero_mark.x, scope.zero_mark.y, scope.zero_mark_radius, 0);
  dispatch_key_events();
  draw_switch_closed_from_nothing(switches::parallel);
  // 17. The grid's frequency in the generator's field, in the colour 12
  // that the meter updates leave selected.
  set_cursor(frequency_meter::generator_readout.row, frequency_meter::generator_readout.column);
  print_number(plant.grid_frequency, "##.#", kNewline);
  draw_box(frequency_meter::generator_readout_frame.x1, frequency_meter::generator_readout_frame.y1,
           frequency_meter::generator_readout_frame.x2, frequency_meter::generator_readout_frame.y2,
           15);
  // 18. Back to the main loop, which switches the keys on again.
}

}  // namespace

void show_vector_screen() {
  // 1. Only while the generator runs in parallel with the grid.
  dispatch_key_events();
  if (plant.coupling_closed == 0) return;
  // 2.
  dispatch_key_events();
  plant.auto_grid_in = 0;
  // 3. Every key but F5 off: their presses now reach the character queue.
  for (int key_number : kKeysOffOrder) key_events_off(key_number);
  // 4.
  dispatch_key_events();
  draw_vector_diagram();
  // 5. Read keys until "c".
  for (;;) {
    // 5.1 A "c" typed during the drawing leaves; anything else then is lost.
    dispatch_key_events();
    if (read_key() == "c") break;
    // 5.2, 5.3
    dispatch_key_events();
    plant.in_vector_screen = 1;
    dispatch_key_events();
    const std::string key_str = wait_key();
    // 5.4 The comparison is exact: capitals are not in the string.
    dispatch_key_events();
    const int key_index = position_in_key_string(key_str);
    // 5.5
    dispatch_key_events();
    if (key_index == kLeaveIndex) break;
    // 5.6 The panel's adjustment handler, which skips most of its panel
    // drawing while in_vector_screen is 1.
    dispatch_key_events();
    if (key_index >= 1 && key_index <= 8) {
      dispatch_key_events();
      kKeyActions[key_index - 1]();
    }
    // 5.7
    dispatch_key_events();
    draw_vector_diagram();
  }
  // 6.
  dispatch_key_events();
  rebuild_panel();
}

void draw_vector_diagram() {
  // 1.
  clear_screen();
  // 2 to 4. Background circles, grid lines and the axis.
  dispatch_key_events();
  draw_background();
  // 5. The title in row 1 from column 16.
  set_text_colour(15);
  print_text("               Vectorbeeld generator parallel aan het net", kNewline);
  // 6.
  dispatch_key_events();
  draw_logo();
  // 7. The operating point; a trip restarts the simulation.
  dispatch_key_events();
  run_electrical_model();
  // 8. The four phasors to scale.
  dispatch_key_events();
  draw_phasors();
  // 9, 10.
  dispatch_key_events();
  draw_legend();
}

}  // namespace vonar
