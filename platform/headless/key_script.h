// Key scripts of the headless backend: the tokens of vonar-headless (one
// physical key press each, as a US PC keyboard types it, or any press a
// window can deliver given as its scan code, shift byte and character) and
// the steps the backend plays back, one per idle point.
//
// A script is read as a stream: ScriptReader cuts it into tokens a block at
// a time and parses each as it comes, so a script of any length is played
// in memory that does not grow with it. Each form of token is one row of the
// table in key_script.cpp (its prefix and its parser) and one Kind here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vonar {

// A key as a token names it; the shift and lock state is added when pressed.
struct ScriptKey {
  int scan_code = 0;
  bool shifted = false;     // Shift held down
  bool extended = false;    // from the separate cursor block
  int plain_character = -1; // character without Shift (-1: none)
  int shifted_character = -1;
  bool letter = false;      // Caps Lock swaps its case
  // A press given whole (key:SCAN,SHIFT,CHAR): delivered exactly as written,
  // with this shift byte and plain_character, whatever the lock states.
  bool exact = false;
  int shift_state = 0;
};

struct ScriptStep {
  // A comment is a step only for readers that keep comments (what a
  // recording says of itself is written in comment lines); like a shot it
  // takes no idle point.
  enum class Kind { press, held, idle, caps_lock, num_lock, shot, comment };
  Kind kind = Kind::idle;
  ScriptKey key;
  long count = 1;  // presses (press, held) or idle points (idle)
  std::string file;  // shot
  std::string text;  // comment: the line after its "#", without the line break
};

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The most presses or idle points one token may ask for.
inline constexpr long kMaxTokenCount = 100'000'000;
// The longest token: "shot:" and the longest path a system takes, with room.
inline constexpr std::size_t kMaxTokenBytes = 4200;
// A script longer than this is refused: it stops a stream that never ends
// (a device, a pipe fed forever) with a message.
inline constexpr std::uint64_t kMaxScriptBytes = std::uint64_t{4} << 30;

// A short, printable form of a token for a message: at most a few dozen
// characters, control and non-ASCII bytes as \xNN, in double quotes, with
// its length when it had to be cut.
std::string quote_token(std::string_view token, std::size_t shown = 40);

// Throws ScriptError for a malformed token.
ScriptStep parse_token(std::string_view token);
std::vector<ScriptStep> parse_tokens(const std::vector<std::string>& tokens);
// Whitespace-separated tokens; "#" starts a comment to the end of the line.
// Throws ScriptError for a token longer than kMaxTokenBytes.
std::vector<std::string> split_script(std::string_view text);

// Cuts text into tokens as it arrives, in pieces of any size.
class TokenSplitter {
 public:
  // Comments come out as tokens of their own too: "#" and the line's text
  // after it, without the line break.
  void keep_comments() { keep_comments_ = true; }
  // Takes text from the front of `text` until a token is complete: then
  // returns true with it in `token`. Returns false when `text` is used up
  // with no token completed (a token may continue in the next piece).
  bool next(std::string_view& text, std::string& token);
  // At the end of the text: the last token, if one was under way.
  bool finish(std::string& token);

 private:
  std::string current_;
  bool in_comment_ = false;
  bool keep_comments_ = false;
};

// Where the backend takes its steps from: the next step, or nothing when
// the script is used up. May throw ScriptError.
using ScriptSource = std::function<std::optional<ScriptStep>()>;

// Steps from a list made beforehand.
ScriptSource steps_from(std::vector<ScriptStep> steps);

// Reads a script file (or any stream) a block at a time and parses its
// tokens as they come. A read error, a token longer than kMaxTokenBytes or
// a script longer than the byte limit throws ScriptError naming `name`.
// The file stays open and owned by the caller.
class ScriptReader {
 public:
  ScriptReader(std::FILE* file, std::string name, std::uint64_t max_bytes = kMaxScriptBytes);
  // From now on comment lines are steps too (Kind::comment), in their place
  // among the tokens.
  void keep_comments() { splitter_.keep_comments(); }
  // The next token's text (a comment's starts with "#"); false at the end
  // of the script.
  bool next_token(std::string& token);
  // The next token parsed; nothing at the end of the script.
  std::optional<ScriptStep> next_step();
  // The text of the token next_step returned last.
  const std::string& last_token() const { return token_; }

 private:
  bool fill();

  std::FILE* file_;
  std::string name_;
  std::uint64_t max_bytes_;
  std::uint64_t bytes_read_ = 0;
  std::vector<char> block_;
  std::string_view unread_;
  bool at_end_ = false;
  TokenSplitter splitter_;
  std::string token_;
};

}  // namespace vonar
