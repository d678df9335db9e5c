// The key event table: the 18 keys of the control panel with their key
// numbers, shift bytes, scan codes and handlers.
#pragma once

#include <array>

#include "platform/platform.h"

namespace vonar {

// The key numbers: F1 to F10 are the function keys' own numbers, the user
// keys 15 to 25 are defined by the simulation with a shift byte and a scan
// code.
constexpr int kKeyF1 = 1;    // end screen
constexpr int kKeyF4 = 4;    // vector diagram
constexpr int kKeyF5 = 5;    // help overlay off
constexpr int kKeyF6 = 6;    // help overlay on
constexpr int kKeyF8 = 8;    // generator out
constexpr int kKeyF9 = 9;    // grid out
constexpr int kKeyF10 = 10;  // parallel switch out
constexpr int kKeyR = 15;    // more excitation, slowly
constexpr int kKeyW = 16;    // less excitation, slowly
constexpr int kKeyRightBracket = 17;  // more power, fast
constexpr int kKeyN = 18;             // grid in
constexpr int kKeyG = 19;             // generator in
constexpr int kKeyLeftBracket = 20;   // more power, slowly
constexpr int kKeyO = 21;             // less power, slowly
constexpr int kKeyShiftS = 22;        // parallel switch in
constexpr int kKeyT = 23;             // more excitation, fast
constexpr int kKeyQ = 24;             // less excitation, fast
constexpr int kKeyI = 25;             // less power, fast

struct KeyEvent {
  int key_number;
  const char* key;  // as the operator reads it
  int shift_byte;   // user keys only; function keys match any shift state
  int scan_code;
  KeyHandler handler;
};

extern const std::array<KeyEvent, 18> kKeyEventTable;

// The handler of a key number of the table (nullptr if it has none).
KeyHandler key_handler(int key_number);

}  // namespace vonar
