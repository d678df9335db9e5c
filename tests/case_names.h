// Short, stable names for the cases of parameterised tests: CTest lists
// every case under its name, so a name says what the case is, stays the same
// from build to build and never shows object bytes or addresses.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

namespace vonar::testing {

// For cases that carry their own name in a member `name`.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return std::string(info.param.name);
  }
};

// A number as part of a case name: "47_99", "minus0_5", "1eminus05"
// (names hold letters, digits and underscores only).
inline std::string name_part(double value) {
  std::ostringstream text;
  text.precision(7);  // every digit a float has
  text << value;
  std::string part;
  for (char c : text.str()) {
    if (c == '.')
      part += '_';
    else if (c == '-')
      part += "minus";
    else if (c != '+')
      part += c;
  }
  return part;
}

// Any text as part of a case name: letters and digits kept, every run of
// other characters one underscore.
inline std::string name_part(const std::string& text) {
  std::string part;
  for (unsigned char c : text) {
    if (std::isalnum(c))
      part += static_cast<char>(c);
    else if (part.empty() || part.back() != '_')
      part += '_';
  }
  return part;
}

// A key-script token as part of a case name: "F2", "idle_1", "close_bracket".
inline std::string token_name(const std::string& token) {
  if (token == "[") return "open_bracket";
  if (token == "]") return "close_bracket";
  if (token == "!") return "bang";
  return name_part(token);
}

}  // namespace vonar::testing
