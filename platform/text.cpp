// Text on the 80 x 30 grid of 8 x 16 cells: opaque characters, the cursor
// with its fitting rule, and numbers written through a picture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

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

// The shortest decimal that reads back as `magnitude` (finite, not
// negative): its significant digits, and how many of them stand before the
// point (0 or fewer: the point stands that many zeros before them). 123.45f
// is "12345" with 3, not 123.449997; 0.001f is "1" with -2. The digits are
// those of the fewest significant digits that give the same float again;
// from 2^24 on every float is a whole number and is written out exactly.
void shortest_decimal(float magnitude, std::string& digits, int& before_point) {
  char buffer[64];
  if (magnitude >= 16777216.0f) {
    const int length = std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(magnitude));
    digits.assign(buffer, static_cast<std::size_t>(length));
    before_point = length;
    return;
  }
  for (int precision = 0; precision < 9; ++precision) {
    std::snprintf(buffer, sizeof buffer, "%.*e", precision, static_cast<double>(magnitude));
    if (std::strtof(buffer, nullptr) == magnitude) break;
  }
  const char* exponent_mark = std::strchr(buffer, 'e');  // d[.ddd]e<sign>dd
  digits.clear();
  for (const char* c = buffer; c != exponent_mark; ++c) {
    if (*c != '.') digits += *c;
  }
  before_point = std::atoi(exponent_mark + 1) + 1;
}

struct Picture {
  int before, after;  // positions before and after the point
  bool has_point;
};

// Puts the sign, integer digits (without leading zeros; empty for 0) and
// fraction digits into the picture: right-aligned, a "0" before the point
// when the integer part is 0 and a position is free, and "%" with all
// digits when the integer part and sign do not fit.
std::string fit_to_picture(bool negative, std::string_view integer, std::string_view fraction,
                           const Picture& picture) {
  const int sign = negative ? 1 : 0;
  const int digits = static_cast<int>(integer.size());
  const int tail = picture.has_point ? 1 + picture.after : 0;
  const bool overflow = sign + digits > picture.before;
  const bool leading_zero = digits == 0 && (overflow || sign < picture.before);
  const int head = sign + digits + (leading_zero ? 1 : 0);
  const int padding = overflow ? 0 : picture.before - head;
  std::string out(static_cast<std::size_t>((overflow ? 1 : 0) + padding + head + tail), ' ');
  char* at = out.data() + padding;
  if (overflow) *at++ = '%';
  if (negative) *at++ = '-';
  if (leading_zero) *at++ = '0';
  at = std::copy(integer.begin(), integer.end(), at);
  if (picture.has_point) {
    *at++ = '.';
    std::copy(fraction.begin(), fraction.end(), at);
  }
  return out;
}

}  // namespace

std::string format_number(float value, std::string_view picture_text) {
  const std::size_t point = picture_text.find('.');
  Picture picture;
  picture.has_point = point != std::string_view::npos;
  picture.before = static_cast<int>(picture.has_point ? point : picture_text.size());
  picture.after = picture.has_point ? static_cast<int>(picture_text.size() - point - 1) : 0;

  if (std::isnan(value)) return "%nan";
  if (std::isinf(value)) return value < 0.0f ? "%-inf" : "%inf";

  // The value counts as its shortest decimal, so that 123.45f counts as
  // 123.45 and shows as 123.5 with one decimal. That decimal is rounded to
  // the picture's decimals, halves away from zero, digit by digit.
  std::string digits;
  int before_point = 0;
  shortest_decimal(std::fabs(value), digits, before_point);
  const int kept = before_point + picture.after;  // digits up to the picture's last decimal
  if (kept < static_cast<int>(digits.size())) {
    const bool round_up = kept >= 0 && digits[static_cast<std::size_t>(kept)] >= '5';
    digits.resize(static_cast<std::size_t>(std::max(kept, 0)));
    if (round_up && increment_digits(digits)) {
      digits.insert(0, "1");
      ++before_point;
    }
  }
  // Digit i of the decimal, counted from its first digit (the point stands
  // before digit before_point); 0 outside the digits.
  auto digit_at = [&](int i) {
    const bool inside = i >= 0 && i < static_cast<int>(digits.size());
    return inside ? digits[static_cast<std::size_t>(i)] : '0';
  };
  std::string integer, fraction;
  for (int i = 0; i < before_point; ++i) integer += digit_at(i);
  for (int i = 0; i < picture.after; ++i) fraction += digit_at(before_point + i);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  return fit_to_picture(value < 0.0f, integer, fraction, picture);
}

void print_number(float value, std::string_view picture, bool newline) {
  dispatch_key_events();
  write_text(format_number(value, picture), newline);
}

}  // namespace vonar
