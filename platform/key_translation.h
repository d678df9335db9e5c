// Turning a window system's or browser's key-down and text events into key
// presses: a key-down gives the scan code and shift state, the text that
// comes with it gives the character in the user's own layout, and keys that
// type no text get the character a PC keyboard gives them (or none).
// Nothing here depends on a window library, so every backend shares it.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace vonar {

// The code-page-437 character of a Unicode code point, or -1 when code page
// 437 has none (control characters included).
int cp437_from_code_point(char32_t code_point);

// Splits UTF-8 text into code points; a malformed sequence gives U+FFFD.
// Calls `each` for every code point in order.
void for_each_code_point(std::string_view utf8, const std::function<void(char32_t)>& each);

// One key going down, as the backend has read it.
struct KeyDown {
  int scan_code = 0;    // PC scan code set 1; 0 for a key the PC does not have
  int shift_state = 0;  // kShiftRight ... kExtendedKey bits at the moment of the press
  // The letter the key types in the user's layout ('a'..'z'), or 0: with
  // Ctrl held a letter gives its control character 1..26.
  char letter = 0;
  // False while a modifier that turns text off is held (Ctrl, left Alt):
  // such a press takes no character from a text event.
  bool takes_text = true;
};

// The character a key-down gets when no text event brings one: Enter 13,
// Esc 27, Tab 9, Backspace 8, Ctrl + letter 1..26; otherwise -1 (function
// keys, cursor keys, Alt + key).
int fallback_character(const KeyDown& key);

// Pairs key-downs with the text events that follow them within one batch of
// events and hands each finished press to `deliver`.
class KeyAssembler {
 public:
  using Deliver = std::function<void(const KeyPress&)>;
  explicit KeyAssembler(Deliver deliver) : deliver_(std::move(deliver)) {}

  void key_down(const KeyDown& key);
  // A text event; shift_state is the keyboard's state at that moment (used
  // for text that no key-down is waiting for, e.g. from a compose key).
  void text(std::string_view utf8, int shift_state);
  // The batch of pumped events is over: a key-down still waiting for its
  // text gets its fallback character.
  void end_batch();

 private:
  void finish_pending(int character);

  Deliver deliver_;
  std::optional<KeyDown> pending_;
};

}  // namespace vonar
