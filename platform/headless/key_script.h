// Key scripts of the headless backend: the tokens of vonar-headless (one
// physical key press each, as a US PC keyboard types it) and the steps the
// backend plays back, one per idle point.
#pragma once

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
};

struct ScriptStep {
  enum class Kind { press, held, idle, caps_lock, num_lock, shot };
  Kind kind = Kind::idle;
  ScriptKey key;
  long count = 1;  // presses (press, held) or idle points (idle)
  std::string file;  // shot
};

struct ScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws ScriptError for a malformed token.
ScriptStep parse_token(std::string_view token);
std::vector<ScriptStep> parse_tokens(const std::vector<std::string>& tokens);
// Whitespace-separated tokens; "#" starts a comment to the end of the line.
std::vector<std::string> split_script(std::string_view text);

}  // namespace vonar
