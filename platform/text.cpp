// Text on the 80 x 30 grid of 8 x 16 cells: opaque characters, the cursor
// with its fitting rule, and numbers written through a picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar {
namespace {

// Column 1 of the next row; the text never scrolls, so below row 30 it
// stays on row 30.
void next_row() {
  ScreenState& s = screen_state();
  if (s.cursor_row < kTextRows) ++s.cursor_row;
  s.cursor_column = 1;
  s.cursor_past_last_column = false;
}

// The glyph's pixels in the text colour, every other pixel of the cell 0.
void paint_cell(int row, int column, unsigned char code) {
  ScreenState& s = screen_state();
  const std::uint8_t* bits = glyph(code);
  const std::uint8_t ink = static_cast<std::uint8_t>(s.text_colour);
  std::uint8_t* line = s.pixels.data() + (row - 1) * kCellHeight * kScreenWidth + (column - 1) * kCellWidth;
  for (int y = 0; y < kCellHeight; ++y, line += kScreenWidth) {
    const unsigned pattern = bits[y];
    for (int x = 0; x < kCellWidth; ++x) line[x] = (pattern & (0x80u >> x)) ? ink : 0;
  }
}

void write_text(std::string_view text, bool newline) {
  ScreenState& s = screen_state();
  const int columns_left = s.cursor_past_last_column ? 0 : kTextColumns - s.cursor_column + 1;
  if (static_cast<int>(text.size()) > columns_left && s.cursor_column != 1) next_row();
  for (char ch : text) {
    if (s.cursor_past_last_column) next_row();
    paint_cell(s.cursor_row, s.cursor_column, static_cast<unsigned char>(ch));
    if (s.cursor_column == kTextColumns)
      s.cursor_past_last_column = true;
    else
      ++s.cursor_column;
  }
  if (newline) next_row();
  ++s.generation;
}

// Adds one unit in the last place of a string of decimal digits; true if it
// carried out of the first digit.
bool increment_digits(std::string& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return false;
    }
    *it = '0';
  }
  return true;
}

// The shortest decimal that reads back as `value` (finite), in plain
// notation: 400 as "400", 0.001 as "0.001". The digits are those of the
// fewest significant digits that give the same float again; from 2^24 on
// every float is a whole number and is written out exactly.
std::string shortest_plain_decimal(float value) {
  char buffer[64];
  if (std::fabs(value) >= 16777216.0f) {
    std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
    return buffer;
  }
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, static_cast<double>(value));
    if (std::strtof(buffer, nullptr) == value) break;
  }
  std::string_view text(buffer);  // [-]d[.ddd]e<sign>dd
  const bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t exponent_mark = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, exponent_mark)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(text.data() + exponent_mark + 1);
  const int before_point = exponent + 1;
  const int count = static_cast<int>(digits.size());
  std::string plain;
  if (before_point <= 0) {
    plain = "0." + std::string(static_cast<std::size_t>(-before_point), '0') + digits;
  } else if (before_point >= count) {
    plain = digits + std::string(static_cast<std::size_t>(before_point - count), '0');
  } else {
    plain = digits.substr(0, static_cast<std::size_t>(before_point)) + "." +
            digits.substr(static_cast<std::size_t>(before_point));
  }
  return negative ? "-" + plain : plain;
}

}  // namespace

void set_text_colour(int colour) {
  dispatch_key_events();
  screen_state().text_colour = colour & 0x0F;
}

void set_cursor(int row, int column) {
  dispatch_key_events();
  ScreenState& s = screen_state();
  s.cursor_row = std::clamp(row, 1, kTextRows);
  s.cursor_column = std::clamp(column, 1, kTextColumns);
  s.cursor_past_last_column = false;
}

void print_text(std::string_view text, bool newline) {
  dispatch_key_events();
  write_text(text, newline);
}

std::string format_number(float value, std::string_view picture) {
  const std::size_t point = picture.find('.');
  const bool has_point = point != std::string_view::npos;
  const int before = static_cast<int>(has_point ? point : picture.size());
  const int after = has_point ? static_cast<int>(picture.size() - point - 1) : 0;

  if (std::isnan(value)) return "%nan";
  if (std::isinf(value)) return value < 0.0f ? "%-inf" : "%inf";

  // The shortest decimal that reads back as this float, so that 123.45f
  // counts as 123.45 and not as 123.449997.
  const std::string shortest = shortest_plain_decimal(value);
  std::string_view decimal(shortest);

  bool negative = false;
  if (!decimal.empty() && decimal.front() == '-') {
    negative = true;
    decimal.remove_prefix(1);
  }
  const std::size_t dot = decimal.find('.');
  std::string integer(decimal.substr(0, dot));
  std::string fraction = dot == std::string_view::npos ? std::string() : std::string(decimal.substr(dot + 1));

  // Round to the picture's decimals, halves away from zero.
  const bool round_up = static_cast<int>(fraction.size()) > after && fraction[after] >= '5';
  fraction.resize(static_cast<std::size_t>(after), '0');
  if (round_up && increment_digits(fraction) && increment_digits(integer)) integer.insert(0, "1");

  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.empty() && fraction.find_first_not_of('0') == std::string::npos) negative = false;

  const std::string sign = negative ? "-" : "";
  const std::string tail = has_point ? "." + fraction : std::string();
  if (static_cast<int>(sign.size() + integer.size()) > before)
    return "%" + sign + (integer.empty() ? "0" : integer) + tail;

  std::string head = sign + integer;
  if (integer.empty() && static_cast<int>(head.size()) < before) head += "0";
  return std::string(static_cast<std::size_t>(before) - head.size(), ' ') + head + tail;
}

void print_number(float value, std::string_view picture, bool newline) {
  dispatch_key_events();
  write_text(format_number(value, picture), newline);
}

}  // namespace vonar
