// Where a UTF-8 character ends; suffixes in any case.
#include "tools/report_text.h"

#include <cctype>
#include <cstdint>

namespace vonar {

std::size_t utf8_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong two-byte forms, so starting at C2 spares length 2 a check
  // below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // Must precede the loop, whose byte(i) reads are not bounds-checked.
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  // The lead byte alone lets some bad values through: E0 80 80 decodes to 0, ED A0 80 to the
  // surrogate D800, F4 90 80 80 to 110000.
  if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

bool ends_with_in_any_case(std::string_view name, std::string_view suffix) {
  // Also keeps the subtraction below from wrapping; a bare ".svg" is refused.
  if (name.size() <= suffix.size()) return false;
  const std::string_view end = name.substr(name.size() - suffix.size());
  // Only the name's bytes are lowered, so a capital in the suffix would never match.
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(end[i])) != suffix[i]) return false;
  return true;
}

}  // namespace vonar
