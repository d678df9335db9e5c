// A browser's key-down event as a PC key press. The browser names the
// physical key (`code`, e.g. "KeyS", "F4", "Numpad7") and what it types in
// the user's layout (`key`, e.g. "S", "F4", "Home"); Caps Lock, Num Lock
// and AltGr come from the event's modifier state. Nothing here needs a
// browser, so it is built and tested with the rest of the program.
#pragma once

#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace vonar {

struct BrowserKey {
  std::string_view code;  // KeyboardEvent.code
  std::string_view key;   // KeyboardEvent.key
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool alt_graph = false;  // getModifierState("AltGraph")
  bool caps_lock = false;  // getModifierState("CapsLock")
  bool num_lock = false;   // getModifierState("NumLock")
};

// The press a key-down gives, or nothing for a modifier or lock key pressed
// alone and for a key the PC does not have that types no character.
std::optional<KeyPress> press_from_browser_key(const BrowserKey& key);

// Alt+Enter: the page goes full-screen or back, the program sees nothing.
bool is_full_screen_toggle(const BrowserKey& key);

// Keys left to the browser (their default action is not prevented): the
// program uses no combination with Ctrl, Alt or the system key, nor F11
// and F12, so the browser's own shortcuts keep working.
bool browser_keeps(const BrowserKey& key);

}  // namespace vonar
