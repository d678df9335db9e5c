// Program start, the start of the simulation (also after every protection
// trip) and the main loop of the control panel.
#include "sim/simulation.h"

#include "commands/commands.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "screens/screens.h"
#include "sim/key_table.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

RunCounters counters;

// Each pass pauses twice, half a pass each: once before the read of the
// hidden "!" and once before the read of the hidden "K", so a hidden key
// typed at any moment has an even chance of reaching either read.
constexpr float kHalfPassSeconds = 0.5f / kMainLoopPassesPerSecond;

// The order in which the main loop switches the keys on and registers them.
constexpr int kKeysOnOrder[] = {15, 16, 1, 18, 19, 20, 21, 4, 6, 5, 22, 23, 24, 25, 8, 9, 10, 17};
constexpr int kHandlerOrder[] = {15, 16, 1, 4, 18, 19, 20, 21, 22, 23, 24, 17, 25, 8, 9, 10, 6, 5};

// The user keys in the order the start of the simulation defines them.
constexpr int kDefinitionOrder[] = {15, 16, 18, 19, 20, 17, 25, 21, 22, 23, 24};

void define_user_keys() {
  for (int key_number : kDefinitionOrder) {
    for (const KeyEvent& key : kKeyEventTable) {
      if (key.key_number == key_number) define_key(key.key_number, key.shift_byte, key.scan_code);
    }
  }
}

}  // namespace

RunCounters& run_counters() { return counters; }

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

void start_simulation() {
  clear_screen();
  set_palette(14, 65536 * 13 + 256 * 63 + 63);
  initialise_plant_state();
  define_user_keys();
  dispatch_key_events();
  draw_panel();
  dispatch_key_events();
  main_loop();
  end_program();
}

void initialise_plant_state() {
  // The fields in this order; auto_grid_in, grid_frequency, grid_voltage,
  // stator_current, sin_phi, load_angle, lamp_time and lamp_level keep
  // their values across a restart.
  dispatch_key_events(); plant.lamp_brightness = 0;
  dispatch_key_events(); plant.synchroscope_angle = 0;
  dispatch_key_events(); plant.current_needle_angle = 0;
  dispatch_key_events(); plant.gen_voltmeter_angle = 0;
  dispatch_key_events(); plant.generator_on = 0;
  dispatch_key_events(); plant.power_dial_angle = 0;
  dispatch_key_events(); plant.grid_on = 0;
  dispatch_key_events(); plant.power_needle_angle = 0;
  dispatch_key_events(); plant.step_factor = 1;
  dispatch_key_events(); plant.PI = 3.1415927f;
  dispatch_key_events(); plant.grid_voltmeter_angle = 0;
  dispatch_key_events(); plant.gen_emf = 0;
  dispatch_key_events(); plant.speed_setpoint = 0;
  dispatch_key_events(); plant.coupling_closed = 0;
  dispatch_key_events(); plant.volt_scale = 0.0032f;
  dispatch_key_events(); plant.sync_reactance = 2.4f;
  dispatch_key_events(); plant.in_vector_screen = 0;
  dispatch_key_events(); plant.pf_needle_angle = 0;
  dispatch_key_events(); plant.active_power = 0;
  dispatch_key_events(); plant.power_factor = 1;
  dispatch_key_events(); plant.exc_adjusted = 0;
  dispatch_key_events(); plant.exc_dial_angle = 0;
  dispatch_key_events(); plant.excitation = 0.0001f;
  dispatch_key_events(); plant.emf_constant = 150;
}

void restart_simulation() {
  ++counters.restarts;
  throw RestartSimulation{};
}

void main_loop() {
  dispatch_key_events();
  if (plant.auto_grid_in == 1) {
    dispatch_key_events();
    grid_in();
  }
  for (;;) {
    dispatch_key_events();
    ++counters.passes;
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
  }
}

}  // namespace vonar
