// Browser key-down events into PC key presses (see browser_keys.h).
#include "platform/web/browser_keys.h"

#include <array>

#include "platform/key_translation.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// Turns a browser's key-down event into the scan code, shift state and character of a PC key
// press, and decides which combinations stay with the browser. The physical key name is looked up
// in a fixed table for the scan code, while the typed text supplies the letter and the character,
// so the two can differ under a non-US layout. Modifier and lock names are turned away before the
// lookup. The full-screen and browser-keeps tests read only the event and are not consulted by the
// translation, so a caller has to apply them itself. Nothing here holds state between events.
struct PcKeyName {
  std::string_view code;
  // Not unique: Numpad7 and Home both carry 71, told apart by cursor_block, while Enter and
  // NumpadEnter share 28 with nothing to separate them.
  int scan_code;
  bool cursor_block;  // separate cursor / editing block (not the keypad)
};

// Every physical key of a PC keyboard, by the browser's name, with its scan
// code (set 1).
constexpr std::array kPcKeys = {
    PcKeyName{"Escape", 1, false},         PcKeyName{"Digit1", 2, false},
    PcKeyName{"Digit2", 3, false},         PcKeyName{"Digit3", 4, false},
    PcKeyName{"Digit4", 5, false},         PcKeyName{"Digit5", 6, false},
    PcKeyName{"Digit6", 7, false},         PcKeyName{"Digit7", 8, false},
    PcKeyName{"Digit8", 9, false},         PcKeyName{"Digit9", 10, false},
    PcKeyName{"Digit0", 11, false},        PcKeyName{"Minus", 12, false},
    PcKeyName{"Equal", 13, false},         PcKeyName{"Backspace", 14, false},
    PcKeyName{"Tab", 15, false},           PcKeyName{"KeyQ", 16, false},
    PcKeyName{"KeyW", 17, false},          PcKeyName{"KeyE", 18, false},
    PcKeyName{"KeyR", 19, false},          PcKeyName{"KeyT", 20, false},
    PcKeyName{"KeyY", 21, false},          PcKeyName{"KeyU", 22, false},
    PcKeyName{"KeyI", 23, false},          PcKeyName{"KeyO", 24, false},
    PcKeyName{"KeyP", 25, false},          PcKeyName{"BracketLeft", 26, false},
    PcKeyName{"BracketRight", 27, false},  PcKeyName{"Enter", 28, false},
    PcKeyName{"KeyA", 30, false},          PcKeyName{"KeyS", 31, false},
    PcKeyName{"KeyD", 32, false},          PcKeyName{"KeyF", 33, false},
    PcKeyName{"KeyG", 34, false},          PcKeyName{"KeyH", 35, false},
    PcKeyName{"KeyJ", 36, false},          PcKeyName{"KeyK", 37, false},
    PcKeyName{"KeyL", 38, false},          PcKeyName{"Semicolon", 39, false},
    PcKeyName{"Quote", 40, false},         PcKeyName{"Backquote", 41, false},
    PcKeyName{"Backslash", 43, false},     PcKeyName{"KeyZ", 44, false},
    PcKeyName{"KeyX", 45, false},          PcKeyName{"KeyC", 46, false},
    PcKeyName{"KeyV", 47, false},          PcKeyName{"KeyB", 48, false},
    PcKeyName{"KeyN", 49, false},          PcKeyName{"KeyM", 50, false},
    PcKeyName{"Comma", 51, false},         PcKeyName{"Period", 52, false},
    PcKeyName{"Slash", 53, false},         PcKeyName{"NumpadMultiply", 55, false},
    PcKeyName{"Space", 57, false},         PcKeyName{"F1", 59, false},
    PcKeyName{"F2", 60, false},            PcKeyName{"F3", 61, false},
    PcKeyName{"F4", 62, false},            PcKeyName{"F5", 63, false},
    PcKeyName{"F6", 64, false},            PcKeyName{"F7", 65, false},
    PcKeyName{"F8", 66, false},            PcKeyName{"F9", 67, false},
    PcKeyName{"F10", 68, false},           PcKeyName{"Numpad7", 71, false},
    PcKeyName{"Numpad8", 72, false},       PcKeyName{"Numpad9", 73, false},
    PcKeyName{"NumpadSubtract", 74, false}, PcKeyName{"Numpad4", 75, false},
    PcKeyName{"Numpad5", 76, false},       PcKeyName{"Numpad6", 77, false},
    PcKeyName{"NumpadAdd", 78, false},     PcKeyName{"Numpad1", 79, false},
    PcKeyName{"Numpad2", 80, false},       PcKeyName{"Numpad3", 81, false},
    PcKeyName{"Numpad0", 82, false},       PcKeyName{"NumpadDecimal", 83, false},
    PcKeyName{"NumpadEnter", 28, false},   PcKeyName{"NumpadDivide", 53, false},
    PcKeyName{"IntlBackslash", 86, false}, PcKeyName{"F11", 87, false},
    PcKeyName{"F12", 88, false},           PcKeyName{"Home", 71, true},
    PcKeyName{"ArrowUp", 72, true},        PcKeyName{"PageUp", 73, true},
    PcKeyName{"ArrowLeft", 75, true},      PcKeyName{"ArrowRight", 77, true},
    PcKeyName{"End", 79, true},            PcKeyName{"ArrowDown", 80, true},
    PcKeyName{"PageDown", 81, true},       PcKeyName{"Insert", 82, true},
    PcKeyName{"Delete", 83, true},
};

// Modifier and lock keys change the keyboard's state; pressed alone they
// put nothing into the queue, as on a PC.
constexpr std::array<std::string_view, 14> kModifierAndLockKeys = {
    "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",   "AltRight",
    "MetaLeft",  "MetaRight",  "OSLeft",      "OSRight",      "CapsLock", "NumLock",
    "ScrollLock", "Fn"};

// Linear search by exact, case-sensitive name. The pointer leads into the constant table, so it
// stays valid after the call; an unlisted name gives null, which the caller must check.
const PcKeyName* pc_key(std::string_view code) {
  for (const PcKeyName& key : kPcKeys) {
    if (key.code == code) return &key;
  }
  return nullptr;
}

bool is_modifier_or_lock(std::string_view code) {
  for (std::string_view name : kModifierAndLockKeys) {
    if (name == code) return true;
  }
  return false;
}

// The one code point `key` consists of, or nothing for a named key such as
// "Enter", "F4", "Home" or "Dead".
std::optional<char32_t> single_code_point(std::string_view key) {
  // The count decides, not the string's length in bytes, since one accented letter takes several
  // bytes in UTF-8. "s" counts 1 and is returned; "F4" counts 2 and an empty string 0, so both
  // give nothing.
  int count = 0;
  char32_t only = 0;
  for_each_code_point(key, [&](char32_t code_point) {
    ++count;
    only = code_point;
  });
  if (count != 1) return std::nullopt;
  return only;
}

// Ctrl and Alt make a key type no character, unless the two together are
// the AltGr key of the user's layout choosing one.
bool types_text(const BrowserKey& key) { return key.alt_graph || (!key.ctrl && !key.alt); }

}  // namespace

std::optional<KeyPress> press_from_browser_key(const BrowserKey& key) {
  if (is_modifier_or_lock(key.code)) return std::nullopt;
  const PcKeyName* pc = pc_key(key.code);
  KeyDown down;
  // 0 marks a key missing from the table. It can still become a press if a character is found for
  // it below.
  down.scan_code = pc != nullptr ? pc->scan_code : 0;
  // The event tells only that some Shift is down, so either one is reported as the left. The
  // extended flag is what keeps ArrowUp (72) distinct from Numpad8 (72).
  down.shift_state = (key.shift ? kShiftLeft : 0) | (key.ctrl ? kCtrl : 0) |
                     (key.alt ? kAlt : 0) | (key.num_lock ? kNumLock : 0) |
                     (key.caps_lock ? kCapsLock : 0) |
                     (pc != nullptr && pc->cursor_block ? kExtendedKey : 0);
  down.takes_text = types_text(key);
  const std::optional<char32_t> typed = single_code_point(key.key);
  // The letter follows the user's layout, not the key's position, and is kept in lower case: "S"
  // gives 83 - 65 + 97 = 115, 's'. It is set even when Ctrl or Alt stops the key from typing, so
  // that fallback_character receives it.
  if (typed && *typed < 0x80) {
    const char ascii = static_cast<char>(*typed);
    if (ascii >= 'a' && ascii <= 'z') down.letter = ascii;
    if (ascii >= 'A' && ascii <= 'Z') down.letter = static_cast<char>(ascii - 'A' + 'a');
  }
  // Named keys and Ctrl or Alt combinations go to the fallback, which is handed the whole of
  // `down`; its fields must therefore be filled in before this point.
  const int character = down.takes_text && typed ? cp437_from_code_point(*typed)
                                                 : fallback_character(down);
  // A key the PC does not have, typing nothing that code page 437 has.
  if (down.scan_code == 0 && character < 0) return std::nullopt;
  // The character can be negative here when the scan code is known, so a listed key is reported
  // even without a character.
  return KeyPress{down.scan_code, down.shift_state, character};
}

// Shift is not tested, so Shift+Alt+Enter toggles too. AltGr is excluded because it may arrive
// with the Alt flag set.
bool is_full_screen_toggle(const BrowserKey& key) {
  return key.alt && !key.ctrl && !key.meta && !key.alt_graph &&
         (key.code == "Enter" || key.code == "NumpadEnter");
}

// The order matters: Alt+Enter must be tested first, or the Alt rule below would leave it to the
// browser. The system key wins even over AltGr, whereas Ctrl+Alt reported as AltGr passes to the
// program, so characters typed that way still arrive.
bool browser_keeps(const BrowserKey& key) {
  if (is_full_screen_toggle(key)) return false;
  if (key.meta) return true;
  if ((key.ctrl || key.alt) && !key.alt_graph) return true;
  return key.code == "F11" || key.code == "F12";
}

}  // namespace vonar
