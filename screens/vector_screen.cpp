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
#include "commands/key_numbers.h"
#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/electrical_model.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// Every key of the key table but F5, in the order they are switched off.
constexpr std::array<int, 17> kKeysOffOrder{kKeyR, kKeyW, kKeyF1, kKeyN, kKeyG, kKeyLeftBracket,
                                            kKeyO, kKeyF4, kKeyF6, kKeyShiftS, kKeyT, kKeyQ, kKeyI,
                                            kKeyF8, kKeyF9, kKeyF10, kKeyRightBracket};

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
constexpr float kDegreesPerHalfTurn = 180;

// The panel's rebuild takes one slow step down on each side (the keys'
// own steps, commands.h) before the slow raise that redraws it.

constexpr int kColourOfI = kLightGreen;
constexpr int kColourOfIXd = kLightCyan;
constexpr int kColourOfU = kLightRed;
constexpr int kColourOfE = kLightMagenta;
constexpr int kColourOfPower = kLightGrey;
constexpr int kColourOfValues = kWhite;
constexpr int kBackgroundCircleColour = kDarkGrey;
constexpr int kGridLineColour = kLightGrey;
constexpr int kLegendPanelColour = kBlack;
constexpr int kLegendFrameColour = kLightGrey;

// The background: 15 circles 40 pixels apart about a small marked centre at
// (16, 460), and grid lines 80 pixels apart from the origin's row upwards.
constexpr Point kCirclesCentre{16, 460};
constexpr float kCentreMarkRadius = 2;
constexpr float kCircleSpacing = 40;
constexpr float kLargestCircle = 600;
constexpr float kTopOfAxis = 20;
// The legend's rows from row 2, each with its key line from x 480 to 500
// and its text from column 64, on a black panel from (475, 10) to (639, 130).
constexpr int kLegendColumn = 64;
constexpr float kKeyLineLeft = 480, kKeyLineRight = 500;
constexpr Box kLegendPanel{475, 10, 639, 130};

// Position of a key in the key string, 1-based; 0 if it is not there.
int position_in_key_string(const std::string& key) {
  const std::size_t at = kKeyString.find(key);
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

void draw_background() {
  // Fifteen concentric circles about a small marked centre.
  for (float r = kCircleSpacing; r <= kLargestCircle; r += kCircleSpacing) {
    draw_circle(kCirclesCentre.x, kCirclesCentre.y, kCentreMarkRadius, kGridLineColour);
    draw_circle(kCirclesCentre.x, kCirclesCentre.y, r, kBackgroundCircleColour);
  }
  // Horizontal grid lines at y = 460, 380, ..., 60: 4 pixels per unit of v.
  for (float v = 0; v <= 100; v += 20)
    draw_line(0, kOrigin.y - 4 * v, kScreenWidth - 1, kOrigin.y - 4 * v, kGridLineColour);
  // The axis of U.
  draw_line(kOrigin.x, kOrigin.y, kOrigin.x, kTopOfAxis, kGridLineColour);
}

void draw_phasors() {
  const float current = plant.stator_current;
  const float cos_phi = plant.power_factor;
  const float sin_phi = plant.sin_phi;
  const float reactance = plant.sync_reactance;
  // The tip of E: from the tip of U the drop I.Xd, at right angles to I.
  const Point tip{kTipOfU.x - current * cos_phi * reactance,
                  kTipOfU.y - current * sin_phi * reactance};
  draw_line(kOrigin.x, kOrigin.y, kTipOfU.x, kTipOfU.y, kColourOfU);
  draw_line(kOrigin.x, kOrigin.y, kOrigin.x + kPixelsPerAmpere * current * sin_phi,
            kOrigin.y - kPixelsPerAmpere * current * cos_phi, kColourOfI);
  draw_line(kTipOfU.x, kTipOfU.y, tip.x, tip.y, kColourOfIXd);
  draw_line(kOrigin.x, kOrigin.y, tip.x, tip.y, kColourOfE);
}

// One legend row: its key line in the row's colour, then label, value and
// unit from column 64.
void legend_row(int row, int colour, std::string_view label, float value,
                std::string_view picture, std::string_view unit, bool newline) {
  // The key line through the middle of the row's cells.
  const float y = static_cast<float>(kCellHeight * row - kCellHeight / 2);
  draw_line(kKeyLineLeft, y, kKeyLineRight, y, colour);
  set_text_colour(colour);
  set_cursor(row, kLegendColumn);
  print_text(label, kStayOnRow);
  print_number(value, picture, kStayOnRow);
  print_text(unit, newline);
}

void draw_legend() {
  // The legend's black panel with its frame.
  const Box& p = kLegendPanel;
  fill_box(p.x1, p.y1, p.x2, p.y2, kLegendPanelColour);
  draw_box(p.x1, p.y1, p.x2, p.y2, kLegendFrameColour);
  // One row per quantity.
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
  set_text_colour(kColourOfValues);
  set_cursor(7, kLegendColumn);
  print_text("cos phi = ", kStayOnRow);
  print_number(plant.power_factor, "#.###", kStayOnRow);
  set_cursor(8, kLegendColumn);
  print_text("lasthoek= ", kStayOnRow);
  print_number(plant.load_angle * kDegreesPerHalfTurn / plant.PI, "##.#", kStayOnRow);
  print_text("\xF8", kNewline);  // the degree sign
}

// The panel as the start-up draws it, rebuilt around the closed coupling
// switch, with the switching-current test of closing made once more.
void rebuild_panel() {
  // Background, double frame, title and section labels, exactly as
  // the start of the simulation draws them.
  clear_screen();
  dispatch_key_events();
  draw_panel_background();
  // The parallel switch's label; its symbol is drawn closed at the end.
  dispatch_key_events();
  draw_parallel_switch_label();
  // Logo and footer.
  set_text_colour(kTitleWhite);
  dispatch_key_events();
  draw_logo();
  dispatch_key_events();
  draw_footer();
  // The coupling switch closed, the panel shown again.
  dispatch_key_events();
  plant.coupling_closed = 1;
  dispatch_key_events();
  plant.in_vector_screen = 0;
  // The faces at rest, without the rest needles of the three lower meters.
  dispatch_key_events();
  draw_generator_voltmeter_face();
  dispatch_key_events();
  draw_grid_voltmeter_face();
  dispatch_key_events();
  draw_frequency_meter_face();
  dispatch_key_events();
  draw_wattmeter_face();
  erase_rest_needle(faces::wattmeter);
  dispatch_key_events();
  draw_ammeter_face();
  erase_rest_needle(faces::ammeter);
  dispatch_key_events();
  draw_power_factor_meter_face();
  erase_pf_upright_needle_on_face();
  dispatch_key_events();
  draw_synchroscope_face();
  // Grid and generator switched in once more: their indicators redrawn.
  dispatch_key_events();
  grid_in();
  dispatch_key_events();
  generator_in();
  // The coupling switch closed again after the switching of grid and
  // generator.
  dispatch_key_events();
  plant.coupling_closed = 1;
  // Lamps and knobs at rest.
  dispatch_key_events();
  draw_sync_lamps();
  dispatch_key_events();
  draw_excitation_knob();
  dispatch_key_events();
  draw_turbine_knob();
  // The operating point; a trip restarts the simulation.
  dispatch_key_events();
  run_electrical_model();
  // One slow power step down and up again: the full panel update of
  // the power side.
  dispatch_key_events();
  plant.step_factor = kSlowPowerFactor;
  dispatch_key_events();
  plant.speed_setpoint = plant.speed_setpoint - kSetpointStep * plant.step_factor;
  dispatch_key_events();
  more_power_slowly();
  // The same for the excitation side.
  dispatch_key_events();
  plant.step_factor = 1;
  dispatch_key_events();
  plant.exc_adjusted = 1;
  dispatch_key_events();
  plant.excitation = plant.excitation - kExcitationStep * plant.step_factor;
  dispatch_key_events();
  more_excitation_slowly();
  // The lower meters, with the wattmeter's scale arc once more.
  dispatch_key_events();
  update_current_meter();
  dispatch_key_events();
  update_power_meter();
  draw_scale_arc(faces::wattmeter);
  dispatch_key_events();
  update_power_factor_meter();
  // Lamps dark and the synchroscope at rest, the switch being closed.
  dispatch_key_events();
  update_sync_lamps();
  dispatch_key_events();
  draw_synchroscope_needle();
  // The switching-current test once more; a trip restarts from here.
  dispatch_key_events();
  parallel_switch_in();
  // Frame of the generator voltage, the synchroscope's scale and zero
  // mark, and the parallel switch closed.
  draw_readout_frame(faces::generator_voltmeter.readout_frame);
  draw_scale_arc(faces::synchroscope);
  draw_zero_mark(faces::synchroscope);
  dispatch_key_events();
  draw_switch_closed_from_nothing(switches::parallel);
  // The grid's frequency in the generator's field, in the colour 12
  // that the meter updates leave selected.
  set_cursor(frequency_meter::generator_readout.row, frequency_meter::generator_readout.column);
  print_number(plant.grid_frequency, "##.#", kNewline);
  draw_readout_frame(frequency_meter::generator_readout_frame);
  // Back to the main loop, which switches the keys on again.
}

}  // namespace

void show_vector_screen() {
  // Only while the generator runs in parallel with the grid.
  dispatch_key_events();
  if (plant.coupling_closed == 0) return;
  // A trip from here on starts again with the grid out.
  dispatch_key_events();
  plant.auto_grid_in = 0;
  // Every key but F5 off: their presses now reach the character queue.
  for (int key_number : kKeysOffOrder) key_events_off(key_number);
  // The diagram for the present operating point.
  dispatch_key_events();
  draw_vector_diagram();
  announce_vector_screen_drawn();
  // Read keys until "c".
  for (;;) {
    // A "c" typed during the drawing leaves; anything else then is lost.
    dispatch_key_events();
    if (read_key() == "c") break;
    // The adjustment keys now skip their panel drawing; wait for a key.
    dispatch_key_events();
    plant.in_vector_screen = 1;
    dispatch_key_events();
    const std::string key_str = wait_key();
    // The comparison is exact: capitals are not in the string.
    dispatch_key_events();
    const int key_index = position_in_key_string(key_str);
    // "c" leaves.
    dispatch_key_events();
    if (key_index == kLeaveIndex) break;
    // The panel's adjustment handler, which skips most of its panel
    // drawing while in_vector_screen is 1.
    dispatch_key_events();
    if (key_index >= 1 && key_index <= 8) {
      dispatch_key_events();
      announce_vector_screen_key(kKeyString[static_cast<std::size_t>(key_index - 1)]);
      kKeyActions[key_index - 1]();
    }
    // The diagram again after every key.
    dispatch_key_events();
    draw_vector_diagram();
    announce_vector_screen_drawn();
  }
  // Back on the panel, rebuilt whole.
  dispatch_key_events();
  announce_vector_screen_left();
  rebuild_panel();
}

void draw_vector_diagram() {
  // A black screen.
  clear_screen();
  // Background circles, grid lines and the axis.
  dispatch_key_events();
  draw_background();
  // The title in row 1 from column 16.
  set_text_colour(kTitleWhite);
  print_text("               Vectorbeeld generator parallel aan het net", kNewline);
  // The logo in its corner.
  dispatch_key_events();
  draw_logo();
  // The operating point; a trip restarts the simulation.
  dispatch_key_events();
  run_electrical_model();
  // The four phasors to scale.
  dispatch_key_events();
  draw_phasors();
  // The legend of the values.
  dispatch_key_events();
  draw_legend();
}

}  // namespace vonar
