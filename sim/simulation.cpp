// Program start, the start of the simulation (also after every protection
// trip) and the main loop of the control panel.
#include "sim/simulation.h"

#include "commands/commands.h"
#include "panel/colours.h"
#include "panel/panel.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "sim/key_table.h"

namespace vonar {

namespace {

// Each pass pauses twice, half a pass each: once before the read of the
// hidden "!" and once before the read of the hidden "K", so a hidden key
// typed at any moment has an even chance of reaching either read.
constexpr float kHalfPassSeconds = 0.5f / kMainLoopPassesPerSecond;

// The order in which the main loop switches the keys on and registers them.
constexpr int kKeysOnOrder[] = {kKeyR, kKeyW, kKeyF1, kKeyN, kKeyG, kKeyLeftBracket, kKeyO, kKeyF4,
                                kKeyF6, kKeyF5, kKeyShiftS, kKeyT, kKeyQ, kKeyI, kKeyF8, kKeyF9,
                                kKeyF10, kKeyRightBracket};
constexpr int kHandlerOrder[] = {kKeyR, kKeyW, kKeyF1, kKeyF4, kKeyN, kKeyG, kKeyLeftBracket,
                                 kKeyO, kKeyShiftS, kKeyT, kKeyQ, kKeyRightBracket, kKeyI, kKeyF8,
                                 kKeyF9, kKeyF10, kKeyF6, kKeyF5};

// The user keys in the order the start of the simulation defines them.
constexpr int kDefinitionOrder[] = {kKeyR, kKeyW, kKeyN, kKeyG, kKeyLeftBracket, kKeyRightBracket,
                                    kKeyI, kKeyO, kKeyShiftS, kKeyT, kKeyQ};

void define_user_keys() {
  for (int key_number : kDefinitionOrder) {
    for (const KeyEvent& key : kKeyEventTable) {
      if (key.key_number == key_number) define_key(key.key_number, key.shift_byte, key.scan_code);
    }
  }
}

// The start values of a run. The fields this table does not name
// (auto_grid_in, grid_frequency, grid_voltage, stator_current, sin_phi,
// load_angle, lamp_time and lamp_level) keep their values across a restart.
struct StartValue {
  float PlantState::*field;
  float value;
};

constexpr StartValue kStartValues[] = {
    {&PlantState::lamp_brightness, 0},
    {&PlantState::synchroscope_angle, 0},
    {&PlantState::current_needle_angle, 0},
    {&PlantState::gen_voltmeter_angle, 0},
    {&PlantState::generator_on, 0},
    {&PlantState::power_dial_angle, 0},
    {&PlantState::grid_on, 0},
    {&PlantState::power_needle_angle, 0},
    {&PlantState::step_factor, 1},
    {&PlantState::PI, 3.1415927f},
    {&PlantState::grid_voltmeter_angle, 0},
    {&PlantState::gen_emf, 0},
    {&PlantState::speed_setpoint, 0},
    {&PlantState::coupling_closed, 0},
    {&PlantState::volt_scale, 0.0032f},     // rad per volt: a quarter turn at 491 V
    {&PlantState::sync_reactance, 2.4f},    // ohm
    {&PlantState::in_vector_screen, 0},
    {&PlantState::pf_needle_angle, 0},
    {&PlantState::active_power, 0},
    {&PlantState::power_factor, 1},
    {&PlantState::exc_adjusted, 0},
    {&PlantState::exc_dial_angle, 0},
    {&PlantState::excitation, 0.0001f},     // the least excitation there is
    {&PlantState::emf_constant, 150},       // volts per hertz per unit of excitation
};

}  // namespace

void main_program() {
  try {
    set_screen_mode();
    dispatch_key_events();
    plant = PlantState{};
    clear_screen();
    show_title_screen();
    dispatch_key_events();
    show_explanation_screen();
    // A protection trip unwinds to here and the simulation starts afresh:
    // nothing of the abandoned run is left on the stack.
    for (;;) {
      try {
        dispatch_key_events();
        start_simulation();
        break;
      } catch (const RestartSimulation&) {
      }
    }
    end_program();
  } catch (const ProgramEnded&) {
  }
}

void run_program_on(Backend& backend) {
  install_backend(&backend);
  struct Uninstall {
    ~Uninstall() { install_backend(nullptr); }
  } uninstall;
  reset_keyboard();
  plant = PlantState{};
  run_counters() = RunCounters{};
  main_program();
}

void start_simulation() {
  clear_screen();
  // The synchronising lamps' entry starts bright: red and green 63, blue 13.
  set_palette(kSyncLampEntry, 65536 * 13 + 256 * 63 + 63);
  initialise_plant_state();
  define_user_keys();
  dispatch_key_events();
  draw_panel();
  dispatch_key_events();
  main_loop();
  end_program();
}

void initialise_plant_state() {
  // The fields in this order, each after its own dispatch point.
  for (const StartValue& start : kStartValues) {
    dispatch_key_events();
    plant.*start.field = start.value;
  }
}

void main_loop() {
  dispatch_key_events();
  if (plant.auto_grid_in == 1) {
    dispatch_key_events();
    grid_in();
  }
  for (;;) {
    dispatch_key_events();
    ++run_counters().passes;
    if (read_key() == "K") break;
    for (int key_number : kKeysOnOrder) key_events_on(key_number);
    for (int key_number : kHandlerOrder) set_key_handler(key_number, key_handler(key_number));
    dispatch_key_events();
    if (plant.grid_on == 1 && plant.generator_on == 1) {
      dispatch_key_events();
      update_sync_lamps();
    }
    pause_for(kHalfPassSeconds);
    dispatch_key_events();
    if (read_key() == "!") {
      dispatch_key_events();
      show_closing_animation();
    }
    pause_for(kHalfPassSeconds);
    announce_main_loop_pass();
  }
}

}  // namespace vonar
