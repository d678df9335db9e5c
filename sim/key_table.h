// The key event table: the 18 keys of the control panel with their key
// numbers, shift bytes, scan codes and handlers.
#pragma once

#include <array>

#include "commands/key_numbers.h"
#include "platform/platform.h"

namespace vonar {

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
