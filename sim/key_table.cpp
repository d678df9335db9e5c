// The key event table. The letter keys sit either side of P (power) and E
// (excitation): the key next to the letter is the slow one, the outer one
// the fast one.
#include "sim/key_table.h"

#include "commands/commands.h"
#include "screens/screens.h"

namespace vonar {

const std::array<KeyEvent, 18> kKeyEventTable{{
    {1, "F1", 0, 59, show_end_screen},
    {4, "F4", 0, 62, show_vector_screen},
    {5, "F5", 0, 63, hide_help_overlay},
    {6, "F6", 0, 64, show_help_overlay},
    {8, "F8", 0, 66, generator_out},
    {9, "F9", 0, 67, grid_out},
    {10, "F10", 0, 68, parallel_switch_out},
    {15, "R", 0, 19, more_excitation_slowly},
    {16, "W", 0, 17, less_excitation_slowly},
    {17, "]", 0, 27, more_power_fast},
    {18, "N", 0, 49, grid_in},
    {19, "G", 0, 34, generator_in},
    {20, "[", 0, 26, more_power_slowly},
    {21, "O", 0, 24, less_power_slowly},
    {22, "Shift+S", 1, 31, parallel_switch_in},
    {23, "T", 0, 20, more_excitation_fast},
    {24, "Q", 0, 16, less_excitation_fast},
    {25, "I", 0, 23, less_power_fast},
}};

KeyHandler key_handler(int key_number) {
  for (const KeyEvent& key : kKeyEventTable)
    if (key.key_number == key_number) return key.handler;
  return nullptr;
}

}  // namespace vonar
