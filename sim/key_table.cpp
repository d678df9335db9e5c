// The key event table. The letter keys sit either side of P (power) and E
// (excitation): the key next to the letter is the slow one, the outer one
// the fast one.
#include "sim/key_table.h"

#include "commands/commands.h"
#include "screens/screens.h"

namespace vonar {

// Shift byte 1 is the right Shift key (either Shift counts); the scan codes
// are the PC keyboard's.
const std::array<KeyEvent, 18> kKeyEventTable{{
    {kKeyF1, "F1", 0, 59, show_end_screen},
    {kKeyF4, "F4", 0, 62, show_vector_screen},
    {kKeyF5, "F5", 0, 63, hide_help_overlay},
    {kKeyF6, "F6", 0, 64, show_help_overlay},
    {kKeyF8, "F8", 0, 66, generator_out},
    {kKeyF9, "F9", 0, 67, grid_out},
    {kKeyF10, "F10", 0, 68, parallel_switch_out},
    {kKeyR, "R", 0, 19, more_excitation_slowly},
    {kKeyW, "W", 0, 17, less_excitation_slowly},
    {kKeyRightBracket, "]", 0, 27, more_power_fast},
    {kKeyN, "N", 0, 49, grid_in},
    {kKeyG, "G", 0, 34, generator_in},
    {kKeyLeftBracket, "[", 0, 26, more_power_slowly},
    {kKeyO, "O", 0, 24, less_power_slowly},
    {kKeyShiftS, "Shift+S", kShiftRight, 31, parallel_switch_in},
    {kKeyT, "T", 0, 20, more_excitation_fast},
    {kKeyQ, "Q", 0, 16, less_excitation_fast},
    {kKeyI, "I", 0, 23, less_power_fast},
}};

namespace {

// The handlers by key number, looked up once: the main loop asks for all
// 18 on every pass.
constexpr int kKeyNumbers = kLastUserKey + 1;
const std::array<KeyHandler, kKeyNumbers>& handlers_by_key_number() {
  static const std::array<KeyHandler, kKeyNumbers> table = [] {
    std::array<KeyHandler, kKeyNumbers> t{};
    for (const KeyEvent& key : kKeyEventTable) t[static_cast<std::size_t>(key.key_number)] = key.handler;
    return t;
  }();
  return table;
}

}  // namespace

KeyHandler key_handler(int key_number) {
  if (key_number < 0 || key_number >= kKeyNumbers) return nullptr;
  return handlers_by_key_number()[static_cast<std::size_t>(key_number)];
}

}  // namespace vonar
