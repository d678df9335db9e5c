// Key-down and text events into key presses (see key_translation.h).
#include "platform/key_translation.h"

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace vonar {

namespace {

// Code page 437, characters 128 to 255, as Unicode code points.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 136
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 152
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 168
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 232
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 248
};

constexpr int kScanEscape = 1;
constexpr int kScanBackspace = 14;
constexpr int kScanTab = 15;
constexpr int kScanEnter = 28;

}  // namespace

// Printable ASCII maps to itself and the rest is found by a linear search of kUpperHalf, where
// index plus 128 is the character: U+00E9 sits at index 2 and gives 130.
int cp437_from_code_point(char32_t code_point) {
  if (code_point >= 0x20 && code_point <= 0x7E) return static_cast<int>(code_point);
  // The smallest entry in the table is 0xA0 and its entries are 16 bits wide, so nothing outside
  // this range can match; DEL (0x7F) ends here too.
  if (code_point < 0xA0 || code_point > 0xFFFF) return -1;
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<int>(128 + i);
  }
  return -1;
}

void for_each_code_point(std::string_view utf8, const std::function<void(char32_t)>& each) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    int length = 0;
    char32_t code_point = 0;
    if (lead < 0x80) {
      length = 1;
      code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code_point = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code_point = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code_point = lead & 0x07u;
    }
    // A length of 0 marks a byte that cannot start a sequence. The length is checked against the
    // end of the text before the loop reads on, so a sequence cut short is never read past the
    // end.
    bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
        // 0xE9.
        code_point = (code_point << 6) | (next & 0x3Fu);
      }
    }
    if (!valid) {
      each(kReplacement);
      // Only one byte is skipped, so a good character after a broken lead survives: C3 41 gives
      // U+FFFD, then 'A'.
      ++i;  // resynchronise on the next byte
      continue;
    }
    each(code_point);
    i += static_cast<std::size_t>(length);
  }
}

int fallback_character(const KeyDown& key) {
  // Alt is tested first, so it wins over Ctrl + letter and over the four keys below.
  if ((key.shift_state & kAlt) != 0) return -1;
  if ((key.shift_state & kCtrl) != 0 && key.letter >= 'a' && key.letter <= 'z')
    return key.letter - 'a' + 1;
  switch (key.scan_code) {
    case kScanEnter:
      return 13;
    case kScanEscape:
      return 27;
    case kScanTab:
      return 9;
    case kScanBackspace:
      return 8;
    default:
      return -1;
  }
}

void KeyAssembler::key_down(const KeyDown& key) {
  // At most one key-down waits at a time. Settling the earlier one first keeps presses in the
  // order they were made.
  if (pending_) finish_pending(fallback_character(*pending_));
  pending_ = key;
}

void KeyAssembler::text(std::string_view utf8, int shift_state) {
  for_each_code_point(utf8, [&](char32_t code_point) {
    const int character = cp437_from_code_point(code_point);
    // Only the first code point finds the key waiting, since finish_pending clears it; later ones
    // in the same text go out with scan code 0. Empty text leaves the key waiting.
    if (pending_) {
      // The text that belongs to the key just pressed: its character in
      // the user's layout, unless a modifier turns text off for it.
      finish_pending(pending_->takes_text ? character : fallback_character(*pending_));
      return;
    }
    // Text without a key-down of its own (e.g. composed): no scan code.
    if (character >= 0) deliver_(KeyPress{0, shift_state, character});
  });
}

void KeyAssembler::end_batch() {
  if (pending_) finish_pending(fallback_character(*pending_));
}

void KeyAssembler::finish_pending(int character) {
  // Copied because the reset destroys the original. Clearing before delivery means a callback that
  // re-enters the assembler finds no key waiting.
  const KeyDown key = *pending_;
  pending_.reset();
  // A key the PC does not have, typing nothing that code page 437 has.
  if (key.scan_code == 0 && character < 0) return;
  // The shift state is the one from the key-down, not the one passed with the text. A character of
  // -1 still goes out when there is a scan code.
  deliver_(KeyPress{key.scan_code, key.shift_state, character});
}

}  // namespace vonar
