// Parsing of vonar-headless key tokens into playback steps.
#include "platform/headless/key_script.h"

#include <cctype>
#include <charconv>
#include <string>

namespace vonar {

namespace {

constexpr long kMaxCount = 100'000'000;

struct NamedKey {
  std::string_view name;
  int scan_code;
  int character;
  bool extended;
};

constexpr NamedKey kNamedKeys[] = {
    {"F1", 59, -1, false},  {"F2", 60, -1, false},   {"F3", 61, -1, false},
    {"F4", 62, -1, false},  {"F5", 63, -1, false},   {"F6", 64, -1, false},
    {"F7", 65, -1, false},  {"F8", 66, -1, false},   {"F9", 67, -1, false},
    {"F10", 68, -1, false}, {"F11", 87, -1, false},  {"F12", 88, -1, false},
    {"Enter", 28, 13, false}, {"Space", 57, ' ', false}, {"Esc", 1, 27, false},
    {"Tab", 15, 9, false},  {"Backspace", 14, 8, false},
    {"Up", 72, -1, true},   {"Down", 80, -1, true},  {"Left", 75, -1, true},
    {"Right", 77, -1, true},
};

// The US PC keyboard: scan code, unshifted and shifted character.
struct PrintableKey {
  int scan_code;
  char plain, shifted;
};

constexpr PrintableKey kPrintableKeys[] = {
    {2, '1', '!'},  {3, '2', '@'},  {4, '3', '#'},  {5, '4', '$'},   {6, '5', '%'},
    {7, '6', '^'},  {8, '7', '&'},  {9, '8', '*'},  {10, '9', '('},  {11, '0', ')'},
    {12, '-', '_'}, {13, '=', '+'}, {26, '[', '{'}, {27, ']', '}'},  {39, ';', ':'},
    {40, '\'', '"'}, {41, '`', '~'}, {43, '\\', '|'}, {51, ',', '<'}, {52, '.', '>'},
    {53, '/', '?'}, {57, ' ', ' '},
};

constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
constexpr int kLetterRowFirstScan[] = {16, 30, 44};

bool printable_key(char c, ScriptKey& key) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int row = 0; row < 3; ++row) {
    const auto column = kLetterRows[row].find(lower);
    if (std::isalpha(static_cast<unsigned char>(c)) && column != std::string_view::npos) {
      key.scan_code = kLetterRowFirstScan[row] + static_cast<int>(column);
      key.letter = true;
      key.shifted = std::isupper(static_cast<unsigned char>(c)) != 0;
      key.plain_character = lower;
      key.shifted_character = std::toupper(static_cast<unsigned char>(lower));
      return true;
    }
  }
  for (const PrintableKey& k : kPrintableKeys) {
    if (k.plain == c || k.shifted == c) {
      key.scan_code = k.scan_code;
      key.shifted = k.plain != c;
      key.plain_character = static_cast<unsigned char>(k.plain);
      key.shifted_character = static_cast<unsigned char>(k.shifted);
      return true;
    }
  }
  return false;
}

bool key_from_name(std::string_view name, ScriptKey& key) {
  if (name.size() == 1) return printable_key(name[0], key);
  for (const NamedKey& k : kNamedKeys) {
    if (k.name == name) {
      key.scan_code = k.scan_code;
      key.extended = k.extended;
      key.plain_character = k.character;
      key.shifted_character = k.character;
      return true;
    }
  }
  return false;
}

long parse_count(std::string_view text, std::string_view token, long minimum) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value < minimum || value > kMaxCount)
    throw ScriptError("bad count in token \"" + std::string(token) + "\"");
  return value;
}

ScriptKey parse_key(std::string_view name, std::string_view token) {
  ScriptKey key;
  if (!key_from_name(name, key))
    throw ScriptError("unknown key in token \"" + std::string(token) + "\"");
  return key;
}

}  // namespace

ScriptStep parse_token(std::string_view token) {
  ScriptStep step;
  if (token == "Caps") {
    step.kind = ScriptStep::Kind::caps_lock;
    return step;
  }
  if (token == "Num") {
    step.kind = ScriptStep::Kind::num_lock;
    return step;
  }
  if (token.starts_with("shot:")) {
    step.kind = ScriptStep::Kind::shot;
    step.file = std::string(token.substr(5));
    if (step.file.empty()) throw ScriptError("shot: needs a file name");
    return step;
  }
  if (token.starts_with("idle:")) {
    step.kind = ScriptStep::Kind::idle;
    step.count = parse_count(token.substr(5), token, 0);
    return step;
  }
  if (token.starts_with("held:") && token.size() > 5) {
    const std::string_view rest = token.substr(5);
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
      throw ScriptError("bad held token \"" + std::string(token) + "\"");
    step.kind = ScriptStep::Kind::held;
    step.key = parse_key(rest.substr(0, colon), token);
    step.count = parse_count(rest.substr(colon + 1), token, 1);
    return step;
  }
  step.kind = ScriptStep::Kind::press;
  const auto star = token.rfind('*');
  if (star != std::string_view::npos && star > 0 && star + 1 < token.size()) {
    step.key = parse_key(token.substr(0, star), token);
    step.count = parse_count(token.substr(star + 1), token, 1);
    return step;
  }
  step.key = parse_key(token, token);
  return step;
}

std::vector<ScriptStep> parse_tokens(const std::vector<std::string>& tokens) {
  std::vector<ScriptStep> steps;
  steps.reserve(tokens.size());
  for (const std::string& token : tokens) steps.push_back(parse_token(token));
  return steps;
}

std::vector<std::string> split_script(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  bool in_comment = false;
  for (char c : text) {
    if (in_comment) {
      if (c == '\n') in_comment = false;
      continue;
    }
    if (c == '#' && current.empty()) {
      in_comment = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

}  // namespace vonar
