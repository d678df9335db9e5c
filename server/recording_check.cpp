// Checks of recordings as they arrive, and cutting one at an idle point.
#include "server/recording_check.h"

#include <cctype>

#include "platform/headless/key_script.h"

namespace vonar {

// Measures key scripts in idle points, checks an arriving chunk and cuts a recording at a given
// point. Both check_chunk() and recording_until() split the text with TokenSplitter and count each
// token here, so the total a chunk is stored with and the place of a cut agree. A press or an idle
// counts as often as it repeats, a held key or lock token once, and shots and comments not at all.
std::uint64_t token_idle_points(std::string_view token) {
  const ScriptStep step = parse_token(token);
  switch (step.kind) {
    case ScriptStep::Kind::press:
    case ScriptStep::Kind::idle:
      return static_cast<std::uint64_t>(step.count);
    case ScriptStep::Kind::held:
    case ScriptStep::Kind::caps_lock:
    case ScriptStep::Kind::num_lock:
      return 1;
    case ScriptStep::Kind::shot:
    case ScriptStep::Kind::comment:
      return 0;
  }
  return 0;
}

// Accepts "# end", "# end of lesson" and "# end: done", but not "# ending".
bool is_closing_comment(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line == "# end" || line.starts_with("# end ") || line.starts_with("# end:");
}

// ok is set only at the very end; on an early return, error says why and the other fields may be
// partly filled.
ChunkCheck check_chunk(std::string_view data) {
  ChunkCheck check;
  if (data.empty()) {
    check.error = "an empty chunk";
    return check;
  }
  if (data.find('\0') != std::string_view::npos) {
    check.error = "not a key script: the chunk holds a NUL byte";
    return check;
  }
  // A chunk ending in "idle:1" could be the first half of "idle:15", so the last byte has to be
  // white space.
  if (!std::isspace(static_cast<unsigned char>(data.back()))) {
    check.error = "the chunk does not end between two tokens (its last byte is not white space)";
    return check;
  }
  // Closing comments are looked for line by line; the tokens through the
  // project's own script parser.
  std::size_t line_start = 0;
  while (line_start < data.size()) {
    std::size_t line_end = data.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = data.size();
    if (is_closing_comment(data.substr(line_start, line_end - line_start))) check.ends_session = true;
    line_start = line_end + 1;
  }
  try {
    TokenSplitter splitter;
    std::string token;
    std::string_view rest = data;
    while (splitter.next(rest, token)) {
      const ScriptStep step = parse_token(token);
      if (step.kind == ScriptStep::Kind::shot) {
        check.error = "a shot: token in a recording (a replay writes no file): " + quote_token(token);
        return check;
      }
      check.idle_points += token_idle_points(token);
    }
    // A comment without its line break at the very end is still a comment.
    if (splitter.finish(token)) {
      check.error = "the chunk ends inside a token";
      return check;
    }
  } catch (const ScriptError& error) {
    check.error = std::string("not a key script: ") + error.what();
    return check;
  }
  check.ok = true;
  return check;
}

// Writes one token a line and drops shots. Parse errors are not caught here.
std::string recording_until(std::string_view recording, std::uint64_t until) {
  std::string out;
  std::uint64_t reached = 0;
  TokenSplitter splitter;
  std::string token;
  auto take = [&](const std::string& text) {
    // Stops at the first token after the point is reached, even one that counts nothing.
    if (reached >= until) return false;
    const ScriptStep step = parse_token(text);
    if (step.kind == ScriptStep::Kind::shot) return true;
    std::uint64_t points = token_idle_points(text);
    std::string kept = text;
    // Only a repeated token can overshoot: with until 120, "idle:50" and "idle:100" become
    // "idle:50" and "idle:70". As reached is below until, at least one point is left, and a press
    // that is cut had a count of two or more.
    if (reached + points > until && (step.kind == ScriptStep::Kind::idle ||
                                     step.kind == ScriptStep::Kind::press)) {
      const std::uint64_t left = until - reached;
      if (step.kind == ScriptStep::Kind::idle) {
        kept = "idle:" + std::to_string(left);
      } else {
        kept = text.substr(0, text.rfind('*')) + "*" + std::to_string(left);
      }
      points = left;
    }
    out += kept;
    out += '\n';
    reached += points;
    return true;
  };
  while (splitter.next(recording, token))
    if (!take(token)) return out;
  if (splitter.finish(token)) take(token);
  return out;
}

}  // namespace vonar
