// The browser's key-down events as PC key presses, and which keys the page
// leaves to the browser.
#include "platform/web/browser_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/platform.h"

namespace vonar {
namespace {

// Three functions are checked here: press_from_browser_key turns a key-down event into a PC key
// press, browser_keeps says which events the page leaves alone, and is_full_screen_toggle
// recognises Alt+Enter. Events are built by key_of and given modifiers by with, so a case reads as
// a key plus its flags. The press cases go through one parameterised test that compares scan code,
// shift state and character, while the two yes-or-no functions have plain tests of their own.
// Nothing is shared between cases, so their order does not matter.
struct BrowserKeyCase {
  const char* name;
  BrowserKey key;
  std::optional<KeyPress> press;  // nothing: the press is dropped
};

// Sets the two texts and leaves the modifier flags at BrowserKey's defaults. The cases count on
// those being off: "Letter" expects a shift state of 0.
BrowserKey key_of(const char* code, const char* key) {
  BrowserKey k;
  k.code = code;
  k.key = key;
  return k;
}

// The key is taken by value and returned, so calls nest: with(with(k, &BrowserKey::ctrl),
// &BrowserKey::alt) has both flags set and the inner key is not altered.
BrowserKey with(BrowserKey k, bool BrowserKey::*flag) {
  k.*flag = true;
  return k;
}

class BrowserKeyPress : public ::testing::TestWithParam<BrowserKeyCase> {};

TEST_P(BrowserKeyPress, IsWhatThePcKeyboardGives) {
  const std::optional<KeyPress> press = press_from_browser_key(GetParam().key);
  const std::optional<KeyPress>& expected = GetParam().press;
  // This must be an ASSERT: it leaves the test when only one side has a press, so the lines below
  // never read an empty optional.
  ASSERT_EQ(press.has_value(), expected.has_value());
  if (!press) return;
  EXPECT_EQ(press->scan_code, expected->scan_code);
  EXPECT_EQ(press->shift_state, expected->shift_state);
  // A character of -1 is a press that types nothing, as F4 gives; it is not the same as
  // std::nullopt, where there is no press at all.
  EXPECT_EQ(press->character, expected->character);
}

// The scan code follows the event's code, the character its key text and modifiers. Ctrl+G gives
// 7, as G is the seventh letter, and Alt+G gives -1. The UTF-8 bytes C3 A9 (e acute) become 130,
// its place in code page 437; the euro sign has no place there and gives -1. Numpad7 and Home
// share scan code 71, so kExtendedKey alone tells the cursor block's key from the keypad's.
INSTANTIATE_TEST_SUITE_P(
    BrowserKeys, BrowserKeyPress,
    ::testing::Values(
        BrowserKeyCase{"Letter", key_of("KeyG", "g"), KeyPress{34, 0, 'g'}},
        BrowserKeyCase{"ShiftS", with(key_of("KeyS", "S"), &BrowserKey::shift),
                       KeyPress{31, kShiftLeft, 'S'}},
        // Caps Lock comes from the modifier state; the browser already
        // gives the upper-case letter.
        BrowserKeyCase{"CapsLockG", with(key_of("KeyG", "G"), &BrowserKey::caps_lock),
                       KeyPress{34, kCapsLock, 'G'}},
        BrowserKeyCase{"CapsLockK", with(key_of("KeyK", "K"), &BrowserKey::caps_lock),
                       KeyPress{37, kCapsLock, 'K'}},
        BrowserKeyCase{"Bracket", key_of("BracketRight", "]"), KeyPress{27, 0, ']'}},
        // The layout's character, from the key's position's scan code.
        BrowserKeyCase{"AzertyA", key_of("KeyQ", "a"), KeyPress{16, 0, 'a'}},
        BrowserKeyCase{"ShiftDigitOne", with(key_of("Digit1", "!"), &BrowserKey::shift),
                       KeyPress{2, kShiftLeft, '!'}},
        BrowserKeyCase{"Space", key_of("Space", " "), KeyPress{57, 0, ' '}},
        BrowserKeyCase{"F4", key_of("F4", "F4"), KeyPress{62, 0, -1}},
        BrowserKeyCase{"F10", key_of("F10", "F10"), KeyPress{68, 0, -1}},
        BrowserKeyCase{"Enter", key_of("Enter", "Enter"), KeyPress{28, 0, 13}},
        BrowserKeyCase{"Escape", key_of("Escape", "Escape"), KeyPress{1, 0, 27}},
        BrowserKeyCase{"CtrlG", with(key_of("KeyG", "g"), &BrowserKey::ctrl),
                       KeyPress{34, kCtrl, 7}},
        BrowserKeyCase{"AltG", with(key_of("KeyG", "g"), &BrowserKey::alt),
                       KeyPress{34, kAlt, -1}},
        // AltGr (Ctrl and Alt on some systems) chooses a character.
        BrowserKeyCase{"AltGraphE",
                       with(with(with(key_of("KeyE", "\xC3\xA9"), &BrowserKey::ctrl),
                                 &BrowserKey::alt),
                            &BrowserKey::alt_graph),
                       KeyPress{18, kCtrl | kAlt, 130}},
        BrowserKeyCase{"KeypadWithNumLock", with(key_of("Numpad7", "7"), &BrowserKey::num_lock),
                       KeyPress{71, kNumLock, '7'}},
        BrowserKeyCase{"KeypadWithoutNumLock", key_of("Numpad7", "Home"), KeyPress{71, 0, -1}},
        BrowserKeyCase{"CursorBlockHome", key_of("Home", "Home"), KeyPress{71, kExtendedKey, -1}},
        BrowserKeyCase{"Euro", key_of("KeyE", "\xE2\x82\xAC"), KeyPress{18, 0, -1}},
        BrowserKeyCase{"DeadKey", key_of("BracketLeft", "Dead"), KeyPress{26, 0, -1}},
        // Modifiers and locks alone, and keys the PC lacks that type
        // nothing code page 437 has, give no press.
        BrowserKeyCase{"ShiftAlone", with(key_of("ShiftLeft", "Shift"), &BrowserKey::shift),
                       std::nullopt},
        BrowserKeyCase{"CapsLockAlone", key_of("CapsLock", "CapsLock"), std::nullopt},
        BrowserKeyCase{"NumLockAlone", key_of("NumLock", "NumLock"), std::nullopt},
        BrowserKeyCase{"MediaKey", key_of("AudioVolumeUp", "AudioVolumeUp"), std::nullopt},
        BrowserKeyCase{"UnknownKeyWithCharacter", key_of("IntlRo", "\\"), KeyPress{0, 0, '\\'}},
        BrowserKeyCase{"Empty", key_of("", ""), std::nullopt}),
    [](const ::testing::TestParamInfo<BrowserKeyCase>& case_info) { return std::string(case_info.param.name); });

TEST(BrowserKeys, TheBrowserKeepsItsShortcutsAndThePageTakesTheProgramsKeys) {
  struct Case {
    BrowserKey key;
    bool kept;
  };
  // Modifiers decide as much as the key does. Ctrl+R stays with the browser, yet Ctrl+Alt+E with
  // alt_graph set goes to the page, because there the two flags only say that a character was
  // chosen. Alt+Left is kept but Alt+Enter is not, so Alt alone does not settle it.
  const Case cases[] = {
      {key_of("KeyG", "g"), false},
      {with(key_of("KeyS", "S"), &BrowserKey::shift), false},
      {key_of("F5", "F5"), false},  // hides the help overlay, not a reload
      {key_of("F1", "F1"), false},
      {key_of("Tab", "Tab"), false},
      {key_of("F11", "F11"), true},
      {key_of("F12", "F12"), true},
      {with(key_of("KeyR", "r"), &BrowserKey::ctrl), true},
      {with(key_of("KeyW", "w"), &BrowserKey::meta), true},
      {with(key_of("ArrowLeft", "ArrowLeft"), &BrowserKey::alt), true},
      {with(with(with(key_of("KeyE", "\xC3\xA9"), &BrowserKey::ctrl), &BrowserKey::alt),
            &BrowserKey::alt_graph),
       false},
      {with(key_of("Enter", "Enter"), &BrowserKey::alt), false},  // full-screen: the page's
  };
  for (const Case& c : cases) {
    // The rows have no names, so code and key are printed to tell which one failed; EXPECT lets
    // the remaining rows run.
    EXPECT_EQ(browser_keeps(c.key), c.kept) << c.key.code << " " << c.key.key;
  }
}

TEST(BrowserKeys, AltEnterTogglesFullScreenOnly) {
  EXPECT_TRUE(is_full_screen_toggle(with(key_of("Enter", "Enter"), &BrowserKey::alt)));
  EXPECT_TRUE(is_full_screen_toggle(with(key_of("NumpadEnter", "Enter"), &BrowserKey::alt)));
  EXPECT_FALSE(is_full_screen_toggle(key_of("Enter", "Enter")));
  // Alt has to be there without Ctrl: the same event that toggles with Alt alone no longer does so
  // once Ctrl is added.
  EXPECT_FALSE(is_full_screen_toggle(
      with(with(key_of("Enter", "Enter"), &BrowserKey::alt), &BrowserKey::ctrl)));
}

}  // namespace
}  // namespace vonar
