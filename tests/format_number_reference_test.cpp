// format_number against the way it first wrote numbers, over millions of
// values: take the shortest decimal that reads back as the float (found by
// printing with more and more digits), round that to the picture's decimals
// halves away from zero, then fit it into the picture. The quick path must
// give the same characters for every value, with one change: a negative
// value that rounds to zero keeps its minus sign ("-0.0", "-.000").
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vonar {
namespace {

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
  std::string_view text(buffer);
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

// The first implementation, unchanged but for the choice of what a
// negative value that rounds to zero shows.
std::string reference_format(float value, std::string_view picture, bool sign_of_rounded_zero) {
  const std::size_t point = picture.find('.');
  const bool has_point = point != std::string_view::npos;
  const int before = static_cast<int>(has_point ? point : picture.size());
  const int after = has_point ? static_cast<int>(picture.size() - point - 1) : 0;
  if (std::isnan(value)) return "%nan";
  if (std::isinf(value)) return value < 0.0f ? "%-inf" : "%inf";
  const std::string shortest = shortest_plain_decimal(value);
  std::string_view decimal(shortest);
  bool negative = false;
  if (!decimal.empty() && decimal.front() == '-') {
    negative = true;
    decimal.remove_prefix(1);
  }
  const std::size_t dot = decimal.find('.');
  std::string integer(decimal.substr(0, dot));
  std::string fraction =
      dot == std::string_view::npos ? std::string() : std::string(decimal.substr(dot + 1));
  const bool round_up = static_cast<int>(fraction.size()) > after && fraction[after] >= '5';
  fraction.resize(static_cast<std::size_t>(after), '0');
  if (round_up && increment_digits(fraction) && increment_digits(integer)) integer.insert(0, "1");
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  if (integer.empty() && fraction.find_first_not_of('0') == std::string::npos)
    negative = sign_of_rounded_zero && value < 0.0f;
  const std::string sign = negative ? "-" : "";
  const std::string tail = has_point ? "." + fraction : std::string();
  if (static_cast<int>(sign.size() + integer.size()) > before)
    return "%" + sign + (integer.empty() ? "0" : integer) + tail;
  std::string head = sign + integer;
  if (integer.empty() && static_cast<int>(head.size()) < before) head += "0";
  return std::string(static_cast<std::size_t>(before) - head.size(), ' ') + head + tail;
}

// The system's four pictures, and others of every shape.
constexpr const char* kPictures[] = {"######.#", "###.#", "##.#", "#.###", "#",       "###",
                                     ".#",       ".###",  "#.",   "##.######", "#.########"};

// Values of one kind, made from a seed.
struct Sweep {
  const char* name;
  std::vector<float> (*make)();
};

void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

// Random bit patterns: every magnitude, subnormals, both signs.
std::vector<float> any_float() {
  std::mt19937 random(1);
  std::vector<float> values;
  while (values.size() < 40000) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(v)) values.push_back(v);
  }
  return values;
}

// What the panel shows: -1000 to 1000 V, A and kW, 0 to 100 Hz, the power
// factor, in fine steps and at random.
std::vector<float> panel_range() {
  std::mt19937 random(2);
  std::vector<float> values;
  for (int i = -200000; i <= 200000; i += 7) values.push_back(static_cast<float>(i) * 0.005f);
  for (int i = 0; i < 30000; ++i)
    values.push_back(std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random));
  return values;
}

// Halfway points between two results of every number of decimals the
// pictures have (x.5, x.05, x.005, ...), and the floats two steps around
// each: where the quick path hands over to the digit by digit rounding.
std::vector<float> halfway_points() {
  std::mt19937 random(3);
  std::vector<float> values;
  for (int decimals = 0; decimals <= 8; ++decimals) {
    const double unit = std::pow(10.0, -decimals);
    for (int i = 0; i < 1200; ++i) {
      const double k = i < 600 ? i : std::uniform_int_distribution<int>(0, 20000000)(random);
      float v = static_cast<float>((k + 0.5) * unit);
      for (int step = 0; step < 2; ++step) v = std::nextafter(v, 0.0f);
      for (int step = 0; step < 5; ++step, v = std::nextafter(v, INFINITY)) {
        values.push_back(v);
        values.push_back(-v);
      }
    }
  }
  return values;
}

// Powers of two and their neighbours, where the spacing of floats halves
// below the value, and whole numbers up to and past 2^24.
std::vector<float> powers_and_whole_numbers() {
  std::vector<float> values;
  for (int e = -149; e <= 127; ++e) {
    float v = std::ldexp(1.0f, e);
    for (int step = 0; step < 3; ++step) v = std::nextafter(v, 0.0f);
    for (int step = 0; step < 7; ++step, v = std::nextafter(v, INFINITY)) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (float v = 16777100.0f; v <= 16777400.0f; v = std::nextafter(v, INFINITY)) values.push_back(v);
  for (int i = 0; i < 20000; ++i) values.push_back(static_cast<float>(i * 997));
  return values;
}

class FormatNumberAgainstReference : public ::testing::TestWithParam<Sweep> {};

TEST_P(FormatNumberAgainstReference, SameCharactersForEveryValueAndPicture) {
  int signed_zeros = 0;
  for (const float value : GetParam().make()) {
    for (const char* picture : kPictures) {
      const std::string expected = reference_format(value, picture, true);
      ASSERT_EQ(format_number(value, picture), expected)
          << picture << " of " << std::bit_cast<std::uint32_t>(value) << " (" << value << ")";
      if (value >= 0.0f) continue;
      const std::string before_the_sign_rule = reference_format(value, picture, false);
      if (before_the_sign_rule != expected) {
        // The one change: a minus sign where a negative value rounds to zero.
        ASSERT_EQ(before_the_sign_rule.find('-'), std::string::npos) << before_the_sign_rule;
        ASSERT_NE(expected.find('-'), std::string::npos) << expected;
        ASSERT_EQ(expected.find_first_of("123456789"), std::string::npos) << expected;
        ++signed_zeros;
      }
    }
  }
  RecordProperty("negative_values_rounded_to_zero", signed_zeros);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatNumberAgainstReference,
                         ::testing::Values(Sweep{"any_float", any_float},
                                           Sweep{"panel_range", panel_range},
                                           Sweep{"halfway_points", halfway_points},
                                           Sweep{"powers_and_whole_numbers", powers_and_whole_numbers}),
                         [](const ::testing::TestParamInfo<Sweep>& case_info) {
                           return std::string(case_info.param.name);
                         });

}  // namespace
}  // namespace vonar
