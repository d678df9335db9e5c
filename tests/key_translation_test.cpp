// Key translation shared by the window and browser backends: characters
// in code page 437, fallback characters of keys that type no text, and the
// pairing of key-downs with the text that follows them.
#include "platform/key_translation.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace vonar {
namespace {

struct CodePointCase {
  char32_t code_point;
  int expected;
};

class Cp437Mapping : public ::testing::TestWithParam<CodePointCase> {};

TEST_P(Cp437Mapping, MapsOrRefuses) {
  EXPECT_EQ(cp437_from_code_point(GetParam().code_point), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    KeyTranslation, Cp437Mapping,
    ::testing::Values(CodePointCase{U' ', 32}, CodePointCase{U'K', 75}, CodePointCase{U'~', 126},
                      CodePointCase{U'!', 33},
                      // Control characters and DEL are no characters here.
                      CodePointCase{0x07, -1}, CodePointCase{0x0D, -1}, CodePointCase{0x7F, -1},
                      CodePointCase{0x9F, -1},
                      // Both ends of the upper half and the characters the texts use.
                      CodePointCase{0x00C7, 128}, CodePointCase{0x00A0, 255},
                      CodePointCase{0x00B0, 248}, CodePointCase{0x2588, 219},
                      CodePointCase{0x2580, 223}, CodePointCase{0x00E9, 130},
                      CodePointCase{0x00DF, 225}, CodePointCase{0x00B5, 230},
                      // Latin-1 and other characters code page 437 lacks.
                      CodePointCase{0x00A4, -1}, CodePointCase{0x20AC, -1},
                      CodePointCase{0x1F600, -1}, CodePointCase{0xFFFD, -1}),
    [](const auto& test) {
      char name[16];
      std::snprintf(name, sizeof name, "U%04X", static_cast<unsigned>(test.param.code_point));
      return std::string(name);
    });

TEST(KeyTranslation, Utf8DecodingHandlesEveryLengthAndBadBytes) {
  std::vector<char32_t> seen;
  for_each_code_point("a\xC3\xA9\xE2\x96\x88\xF0\x9F\x98\x80", [&](char32_t c) { seen.push_back(c); });
  EXPECT_EQ(seen, (std::vector<char32_t>{U'a', 0x00E9, 0x2588, 0x1F600}));

  // A cut-off sequence and a stray continuation byte each give one
  // replacement, and decoding picks up again at the next good character.
  seen.clear();
  for_each_code_point("\xC3" "b\x80" "c\xE2\x96", [&](char32_t c) { seen.push_back(c); });
  EXPECT_EQ(seen, (std::vector<char32_t>{0xFFFD, U'b', 0xFFFD, U'c', 0xFFFD, 0xFFFD}));
}

struct FallbackCase {
  const char* name;
  KeyDown key;
  int expected;
};

class FallbackCharacter : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(FallbackCharacter, IsWhatAPcKeyboardGives) {
  EXPECT_EQ(fallback_character(GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    KeyTranslation, FallbackCharacter,
    ::testing::Values(
        FallbackCase{"Enter", KeyDown{28, 0, 0, true}, 13},
        FallbackCase{"ShiftEnter", KeyDown{28, kShiftLeft, 0, true}, 13},
        FallbackCase{"Escape", KeyDown{1, 0, 0, true}, 27},
        FallbackCase{"Tab", KeyDown{15, 0, 0, true}, 9},
        FallbackCase{"Backspace", KeyDown{14, 0, 0, true}, 8},
        FallbackCase{"CtrlA", KeyDown{30, kCtrl, 'a', false}, 1},
        FallbackCase{"CtrlZ", KeyDown{44, kCtrl, 'z', false}, 26},
        // The layout's letter decides, not the key's position.
        FallbackCase{"CtrlQOnAzertyA", KeyDown{16, kCtrl, 'a', false}, 1},
        FallbackCase{"CtrlDigit", KeyDown{2, kCtrl, 0, false}, -1},
        FallbackCase{"AltLetter", KeyDown{37, kAlt, 'k', false}, -1},
        FallbackCase{"CtrlAltLetter", KeyDown{37, kCtrl | kAlt, 'k', false}, -1},
        FallbackCase{"F1", KeyDown{59, 0, 0, true}, -1},
        FallbackCase{"CursorUp", KeyDown{72, kExtendedKey, 0, true}, -1},
        FallbackCase{"LetterWithoutText", KeyDown{37, 0, 'k', true}, -1}),
    [](const ::testing::TestParamInfo<FallbackCase>& case_info) { return std::string(case_info.param.name); });

class Assembler : public ::testing::Test {
 protected:
  std::vector<KeyPress> presses;
  KeyAssembler keys{[this](const KeyPress& press) { presses.push_back(press); }};

  void expect_presses(const std::vector<KeyPress>& expected) {
    ASSERT_EQ(presses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(presses[i].scan_code, expected[i].scan_code) << "press " << i;
      EXPECT_EQ(presses[i].shift_state, expected[i].shift_state) << "press " << i;
      EXPECT_EQ(presses[i].character, expected[i].character) << "press " << i;
    }
  }
};

TEST_F(Assembler, TextGivesTheKeyItsCharacterInTheUsersLayout) {
  keys.key_down(KeyDown{37, kShiftLeft, 'k', true});
  EXPECT_TRUE(presses.empty());  // waits for its text
  keys.text("K", kShiftLeft);
  // Shift+1 typing "!" where the layout has it; Caps Lock typing upper case.
  keys.key_down(KeyDown{2, kShiftRight, 0, true});
  keys.text("!", kShiftRight);
  keys.key_down(KeyDown{30, kCapsLock, 'a', true});
  keys.text("A", kCapsLock);
  keys.end_batch();
  expect_presses({{37, kShiftLeft, 'K'}, {2, kShiftRight, '!'}, {30, kCapsLock, 'A'}});
}

TEST_F(Assembler, KeyWithoutTextIsFinishedByTheNextKeyOrTheEndOfTheBatch) {
  keys.key_down(KeyDown{28, 0, 0, true});  // Enter: no text follows
  keys.key_down(KeyDown{59, 0, 0, true});  // F1
  EXPECT_EQ(presses.size(), 1u);
  keys.end_batch();
  keys.end_batch();  // nothing is left to finish
  expect_presses({{28, 0, 13}, {59, 0, -1}});
}

TEST_F(Assembler, AutomaticRepeatsEachTakeTheirOwnText) {
  for (int i = 0; i < 3; ++i) {
    keys.key_down(KeyDown{17, 0, 'w', true});
    keys.text("w", 0);
  }
  keys.end_batch();
  expect_presses({{17, 0, 'w'}, {17, 0, 'w'}, {17, 0, 'w'}});
}

TEST_F(Assembler, CtrlAndLeftAltTurnTheTextOff) {
  keys.key_down(KeyDown{46, kCtrl, 'c', false});
  keys.text("c", kCtrl);
  keys.key_down(KeyDown{45, kAlt, 'x', false});
  keys.text("x", kAlt);
  keys.end_batch();
  expect_presses({{46, kCtrl, 3}, {45, kAlt, -1}});
}

TEST_F(Assembler, TextOutsideCodePage437LeavesTheKeyWithoutCharacter) {
  keys.key_down(KeyDown{18, kAlt, 'e', true});  // AltGr+E typing the euro sign
  keys.text("\xE2\x82\xAC", kAlt);
  keys.key_down(KeyDown{41, 0, 0, true});
  keys.text("\xC2\xB0", 0);  // a layout typing the degree sign
  keys.end_batch();
  expect_presses({{18, kAlt, -1}, {41, 0, 248}});
}

TEST_F(Assembler, TextWithoutItsOwnKeyComesWithoutScanCode) {
  // A composed character: its text follows a key-down already finished,
  // and a second character in one text event has no key-down at all.
  keys.key_down(KeyDown{18, 0, 'e', true});
  keys.text("\xC3\xA9\xC3\xA8", 0);
  keys.end_batch();
  keys.text("\xC3\xBC", kShiftLeft);
  keys.text("\xE2\x82\xAC", 0);  // nothing to deliver
  expect_presses({{18, 0, 130}, {0, 0, 138}, {0, kShiftLeft, 129}});
}

TEST_F(Assembler, KeyUnknownToThePcDeliversOnlyText) {
  keys.key_down(KeyDown{0, 0, 0, true});
  keys.end_batch();
  EXPECT_TRUE(presses.empty());
  keys.key_down(KeyDown{0, 0, 0, true});
  keys.text("\xC2\xA3", 0);
  expect_presses({{0, 0, 156}});
}

}  // namespace
}  // namespace vonar
