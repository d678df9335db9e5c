// Parsing of vonar-headless key tokens into playback steps.
#include "platform/headless/key_script.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

namespace vonar {

namespace {

// Turns script text into playback steps in two stages. TokenSplitter cuts the text at white space
// and carries an unfinished token over from one piece of text to the next; parse_token() then
// picks the parser for the token's form, with a key press as the fallback. ScriptReader drives
// both stages from a file block by block, while split_script(), parse_tokens() and steps_from() do
// the same work on text and lists already in memory. Malformed input ends in a ScriptError that
// quotes the token where there is one to show.
struct NamedKey {
  std::string_view name;
  int scan_code;
  int character;
  bool extended;
};

// Names match exactly, case included. A character of -1 means the key produces none, and Shift
// makes no difference to the character of a key in this table.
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

// Space has the same character in both columns, so it counts as unshifted.
constexpr PrintableKey kPrintableKeys[] = {
    {2, '1', '!'},  {3, '2', '@'},  {4, '3', '#'},  {5, '4', '$'},   {6, '5', '%'},
    {7, '6', '^'},  {8, '7', '&'},  {9, '8', '*'},  {10, '9', '('},  {11, '0', ')'},
    {12, '-', '_'}, {13, '=', '+'}, {26, '[', '{'}, {27, ']', '}'},  {39, ';', ':'},
    {40, '\'', '"'}, {41, '`', '~'}, {43, '\\', '|'}, {51, ',', '<'}, {52, '.', '>'},
    {53, '/', '?'}, {57, ' ', ' '},
};

constexpr std::string_view kLetterRows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
// Runs parallel to kLetterRows: scan codes rise by one along a row, so s, at column 1 of the
// second row, is 30 + 1 = 31.
constexpr int kLetterRowFirstScan[] = {16, 30, 44};

// Finds the key that types c and whether it needs Shift: Q gives scan code 16 with Shift, and !
// gives scan code 2 with Shift and the plain character 1. On false, key is left untouched.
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
      // Going through unsigned char keeps the stored value from being negative, so it cannot be
      // mistaken for the -1 that means no character.
      key.plain_character = static_cast<unsigned char>(k.plain);
      key.shifted_character = static_cast<unsigned char>(k.shifted);
      return true;
    }
  }
  return false;
}

bool key_from_name(std::string_view name, ScriptKey& key) {
  // One-character names are settled here and never reach the table of named keys.
  if (name.size() == 1) return printable_key(name[0], key);
  // Shift+3: "#" alone would start a comment.
  if (name == "Hash") return printable_key('#', key);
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

// Accepts the whole text or nothing: an empty text, trailing characters as in 3x, a plus sign and
// a number too large for long all throw, as does a value outside minimum to kMaxTokenCount.
long parse_count(std::string_view text, std::string_view token, long minimum) {
  long value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value < minimum || value > kMaxTokenCount)
    throw ScriptError("bad count in token " + quote_token(token));
  return value;
}

ScriptKey parse_key(std::string_view name, std::string_view token) {
  ScriptKey key;
  if (!key_from_name(name, key)) throw ScriptError("unknown key in token " + quote_token(token));
  return key;
}

// The count keeps its default, which parse_press() relies on for a key without *N.
ScriptStep step_of(ScriptStep::Kind kind) {
  ScriptStep step;
  step.kind = kind;
  return step;
}

// The parsers of the token forms, each given the whole token.
ScriptStep parse_caps(std::string_view) { return step_of(ScriptStep::Kind::caps_lock); }
ScriptStep parse_num(std::string_view) { return step_of(ScriptStep::Kind::num_lock); }

ScriptStep parse_shot(std::string_view token) {
  ScriptStep step = step_of(ScriptStep::Kind::shot);
  // Skips the five characters of the prefix; the offsets in these parsers must agree with the
  // texts in kTokenForms.
  step.file = std::string(token.substr(5));
  if (step.file.empty()) throw ScriptError("shot: needs a file name");
  return step;
}

ScriptStep parse_idle(std::string_view token) {
  ScriptStep step = step_of(ScriptStep::Kind::idle);
  // Zero is allowed here, unlike for presses: playback treats idle:0 as a step that takes no idle
  // point.
  step.count = parse_count(token.substr(5), token, 0);
  return step;
}

ScriptStep parse_held(std::string_view token) {
  const std::string_view rest = token.substr(5);
  // The last colon separates the count, so the colon key itself can be held: held:::5 is the key :
  // with a count of 5.
  const auto colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0)
    throw ScriptError("bad held token " + quote_token(token));
  ScriptStep step = step_of(ScriptStep::Kind::held);
  step.key = parse_key(rest.substr(0, colon), token);
  step.count = parse_count(rest.substr(colon + 1), token, 1);
  return step;
}

// One field of key:SCAN,SHIFT,CHAR: decimal digits within [minimum, maximum].
int parse_press_field(std::string_view text, int minimum, int maximum, std::string_view token) {
  int value = 0;
  // from_chars alone would also take other negative numbers and longer runs of digits; this admits
  // one to three characters starting with a digit, or exactly -1. The range then decides whether
  // -1 is valid for the field.
  const bool digits = !text.empty() && text.size() <= 3 &&
                      (std::isdigit(static_cast<unsigned char>(text[0])) || text == "-1");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (!digits || error != std::errc() || end != text.data() + text.size() || value < minimum ||
      value > maximum)
    throw ScriptError("bad key token " + quote_token(token) + " (key:SCAN,SHIFT,CHAR)");
  return value;
}

// key:SCAN,SHIFT,CHAR: one press exactly as a window delivers it. SCAN is
// the PC scan code (0 for a key the PC lacks), SHIFT the shift byte with its
// Shift, Ctrl, Alt, lock and cursor-block bits, CHAR the code-page-437
// character or -1 for none; all decimal.
ScriptStep parse_exact_press(std::string_view token) {
  const std::string_view rest = token.substr(4);
  const auto first = rest.find(',');
  const auto second = first == std::string_view::npos ? first : rest.find(',', first + 1);
  // Exactly two commas are required. For example, key:30,0,97 gives scan code 30, shift byte 0 and
  // character 97.
  if (second == std::string_view::npos || rest.find(',', second + 1) != std::string_view::npos)
    throw ScriptError("bad key token " + quote_token(token) + " (key:SCAN,SHIFT,CHAR)");
  ScriptStep step = step_of(ScriptStep::Kind::press);
  // Makes playback use these values as they are, without adding the script's own lock states.
  step.key.exact = true;
  step.key.scan_code = parse_press_field(rest.substr(0, first), 0, 255, token);
  step.key.shift_state =
      parse_press_field(rest.substr(first + 1, second - first - 1), 0, 255, token);
  step.key.plain_character = parse_press_field(rest.substr(second + 1), -1, 255, token);
  step.key.shifted_character = step.key.plain_character;
  return step;
}

// A key, or X*N for N presses of it ("*" alone and "**2" are the key "*").
ScriptStep parse_press(std::string_view token) {
  ScriptStep step = step_of(ScriptStep::Kind::press);
  const auto star = token.rfind('*');
  // A star splits the token only with text on both sides. In **2 the last star is at 1, giving the
  // key * twice; in * it is at 0, so the whole token is the key. Both *5 and a* fall through and
  // fail as unknown keys.
  if (star != std::string_view::npos && star > 0 && star + 1 < token.size()) {
    step.key = parse_key(token.substr(0, star), token);
    step.count = parse_count(token.substr(star + 1), token, 1);
    return step;
  }
  step.key = parse_key(token, token);
  return step;
}

// The forms of token, tried in order: the first whose text matches parses
// the token. A form is the whole token ("Caps") or a prefix followed by at
// least `min_rest` more characters ("idle:" and a count). A new form is a
// row here, its parser above and its Kind in ScriptStep.
struct TokenForm {
  std::string_view text;
  bool prefix;
  std::size_t min_rest;
  ScriptStep (*parse)(std::string_view token);
};

// A bare held: misses its min_rest of 1 and is parsed as a key, which fails. The other prefixes
// match even with nothing after them, so their own parsers report the error.
constexpr TokenForm kTokenForms[] = {
    {"Caps", false, 0, parse_caps},
    {"Num", false, 0, parse_num},
    {"shot:", true, 0, parse_shot},
    {"idle:", true, 0, parse_idle},
    {"held:", true, 1, parse_held},
    {"key:", true, 0, parse_exact_press},
};

}  // namespace

// Makes any bytes printable for a message: quotes and backslashes get a backslash, and bytes
// outside printable ASCII become hex, a tab showing as \x09. Only the first `shown` bytes appear,
// followed by the full length if some were cut.
std::string quote_token(std::string_view token, std::size_t shown) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < token.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(token[i]);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      quoted += hex;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  quoted += '"';
  if (token.size() > shown)
    quoted += "... (" + std::to_string(token.size()) + " bytes)";
  return quoted;
}

ScriptStep parse_token(std::string_view token) {
  for (const TokenForm& form : kTokenForms) {
    const bool matches = form.prefix
                             ? token.starts_with(form.text) &&
                                   token.size() >= form.text.size() + form.min_rest
                             : token == form.text;
    if (matches) return form.parse(token);
  }
  // A token with a misspelt prefix also ends up here and is reported as an unknown key.
  return parse_press(token);
}

std::vector<ScriptStep> parse_tokens(const std::vector<std::string>& tokens) {
  std::vector<ScriptStep> steps;
  steps.reserve(tokens.size());
  for (const std::string& token : tokens) steps.push_back(parse_token(token));
  return steps;
}

// Takes one token off the front of text and returns true, with text moved past the delimiter.
// False means text is used up; a token begun in it stays in current_ and goes on with the next
// call, so ab followed by another piece starting with c and a space gives abc.
bool TokenSplitter::next(std::string_view& text, std::string& token) {
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (in_comment_) {
      if (c == '\n') {
        in_comment_ = false;
        if (keep_comments_) {
          // The swap hands over the finished text and brings in the caller's old string, which
          // must be cleared before the next token starts.
          token.swap(current_);
          current_.clear();
          text.remove_prefix(i + 1);
          return true;
        }
        continue;
      }
      if (keep_comments_) {
        if (current_.size() >= kMaxTokenBytes)
          throw ScriptError("a comment longer than " + std::to_string(kMaxTokenBytes) + " bytes");
        current_.push_back(c);
      }
      continue;
    }
    // Only a # at the start of a token opens a comment; inside a token it is an ordinary
    // character.
    if (c == '#' && current_.empty()) {
      in_comment_ = true;
      // The kept # marks the text as a comment for next_step(). No ordinary token can begin with
      // one.
      if (keep_comments_) current_.push_back('#');
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      if (current_.empty()) continue;
      token.swap(current_);
      current_.clear();
      text.remove_prefix(i + 1);
      return true;
    }
    // Checked before adding, so a token of exactly kMaxTokenBytes passes. This bounds memory when
    // the input has no white space.
    if (current_.size() >= kMaxTokenBytes)
      throw ScriptError("a token longer than " + std::to_string(kMaxTokenBytes) +
                        " bytes: " + quote_token(current_));
    current_.push_back(c);
  }
  text.remove_prefix(i);
  return false;
}

// Call once the text has ended: a last token with no white space after it, or a kept comment with
// no newline, is still waiting in current_. A further call returns false.
bool TokenSplitter::finish(std::string& token) {
  in_comment_ = false;
  if (current_.empty()) return false;
  token.swap(current_);
  current_.clear();
  return true;
}

std::vector<std::string> split_script(std::string_view text) {
  std::vector<std::string> tokens;
  TokenSplitter splitter;
  std::string token;
  while (splitter.next(text, token)) tokens.push_back(token);
  if (splitter.finish(token)) tokens.push_back(token);
  return tokens;
}

// The returned source owns the steps and its position. Steps are moved out as they are handed
// over, so it runs through the list once and then keeps returning nullopt.
ScriptSource steps_from(std::vector<ScriptStep> steps) {
  return [steps = std::move(steps), next = std::size_t{0}]() mutable -> std::optional<ScriptStep> {
    if (next >= steps.size()) return std::nullopt;
    return std::move(steps[next++]);
  };
}

namespace {
constexpr std::size_t kReadBlockBytes = 64 * 1024;
}  // namespace

ScriptReader::ScriptReader(std::FILE* file, std::string name, std::uint64_t max_bytes)
    : file_(file), name_(std::move(name)), max_bytes_(max_bytes), block_(kReadBlockBytes) {}

// Call only when unread_ is used up, because the read overwrites the block that unread_ points
// into.
bool ScriptReader::fill() {
  if (at_end_) return false;
  const std::size_t got = std::fread(block_.data(), 1, block_.size(), file_);
  // Zero bytes means either an error or the end, and ferror tells them apart. A short but
  // non-empty read is used as it is.
  if (got == 0) {
    if (std::ferror(file_))
      throw ScriptError("cannot read script " + quote_token(name_) + ": " +
                        std::strerror(errno));
    at_end_ = true;
    return false;
  }
  bytes_read_ += got;
  // Tested before the block is handed on, so no token from the block that crosses the limit is
  // parsed, though steps from earlier blocks may already have been returned. A file of exactly
  // max_bytes_ passes.
  if (bytes_read_ > max_bytes_)
    throw ScriptError("script " + quote_token(name_) + " is longer than " +
                      std::to_string(max_bytes_) + " bytes");
  unread_ = std::string_view(block_.data(), got);
  return true;
}

// Alternates between splitting and reading, so a token may straddle blocks. After the end, further
// calls keep returning false.
bool ScriptReader::next_token(std::string& token) {
  for (;;) {
    if (splitter_.next(unread_, token)) return true;
    if (!fill()) return splitter_.finish(token);
  }
}

std::optional<ScriptStep> ScriptReader::next_step() {
  if (!next_token(token_)) return std::nullopt;
  if (token_.starts_with('#')) {
    ScriptStep comment;
    comment.kind = ScriptStep::Kind::comment;
    // Only the # is dropped; a space after it stays in the text.
    comment.text = token_.substr(1);
    return comment;
  }
  return parse_token(token_);
}

}  // namespace vonar
