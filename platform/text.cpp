// Text on the 80 x 30 grid of 8 x 16 cells: opaque characters, the cursor
// with its fitting rule, and numbers written through a picture.
#include <algorithm>
#include <charconv>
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

namespace {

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

// The rounding through the shortest decimal, digit by digit: the general
// case, and the proof of the quick one below.
std::string format_through_shortest(float value, const Picture& picture) {
  const std::string shortest = shortest_plain_decimal(value);
  std::string_view decimal(shortest);
  if (!decimal.empty() && decimal.front() == '-') decimal.remove_prefix(1);
  const std::size_t dot = decimal.find('.');
  std::string integer(decimal.substr(0, dot));
  std::string fraction =
      dot == std::string_view::npos ? std::string() : std::string(decimal.substr(dot + 1));

  // Round to the picture's decimals, halves away from zero.
  const std::size_t after = static_cast<std::size_t>(picture.after);
  const bool round_up = fraction.size() > after && fraction[after] >= '5';
  fraction.resize(after, '0');
  if (round_up && increment_digits(fraction) && increment_digits(integer)) integer.insert(0, "1");
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  return fit_to_picture(value < 0.0f, integer, fraction, picture);
}

// Powers of ten that are exact in double precision.
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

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
  // 123.45 and not as 123.449997. Rounding that decimal to the picture's
  // decimals gives what rounding the float itself gives, unless a halfway
  // point between two results reads back as this float too: every decimal
  // that reads back (the shortest among them) then lies on the same side
  // of it. That is decided here exactly, without writing out the shortest
  // decimal. Below 2^24 and with up to 8 decimals the scaled value, its
  // fraction and the float's spacing are all exact in double precision.
  const float magnitude = std::fabs(value);
  if (magnitude < 16777216.0f && picture.after < static_cast<int>(std::size(kPowersOfTen))) {
    const double scale = kPowersOfTen[picture.after];
    const double scaled = static_cast<double>(magnitude) * scale;
    const double whole = std::floor(scaled);
    const double spacing =
        static_cast<double>(std::nextafter(magnitude, INFINITY) - magnitude) * scale;
    if (std::fabs(scaled - whole - 0.5) > 0.5 * spacing) {
      const auto units = static_cast<std::uint64_t>(scaled - whole > 0.5 ? whole + 1.0 : whole);
      const auto divisor = static_cast<std::uint64_t>(scale);
      char integer[24], fraction[16];
      char* integer_end = integer;
      if (const std::uint64_t integer_part = units / divisor; integer_part != 0)
        integer_end = std::to_chars(integer, integer + sizeof integer, integer_part).ptr;
      std::uint64_t rest = units % divisor;
      for (int i = picture.after - 1; i >= 0; --i, rest /= 10)
        fraction[i] = static_cast<char>('0' + rest % 10);
      return fit_to_picture(value < 0.0f, std::string_view(integer, integer_end - integer),
                            std::string_view(fraction, static_cast<std::size_t>(picture.after)),
                            picture);
    }
  }
  return format_through_shortest(value, picture);
}

void print_number(float value, std::string_view picture, bool newline) {
  dispatch_key_events();
  write_text(format_number(value, picture), newline);
}

}  // namespace vonar
