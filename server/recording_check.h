// The rules a recording must keep before the class server stores it: whole
// key-script tokens only, none that writes a file, and no more idle points
// than a session may last. Also cuts a recording at an idle point, for the
// teacher's replay of a moment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vonar {

struct ChunkCheck {
  bool ok = false;
  std::string error;            // one line, when not ok
  std::uint64_t idle_points = 0;  // what the chunk's tokens take to play
  bool ends_session = false;    // the recording's closing comment came
};

// Checks one chunk of a recording on its own. A chunk holds whole tokens
// (it ends in white space, a token is never cut), every token parses,
// none is a shot: (a replay writes no file), and no byte is NUL.
ChunkCheck check_chunk(std::string_view data);

// The idle points one script token takes when played: a press or idle:N
// takes N, Caps, Num, held: and key: one, a shot none. Throws ScriptError
// for a malformed token.
std::uint64_t token_idle_points(std::string_view token);

// The recording played up to idle point `until`: its tokens until they
// reach it, an idle:N or X*N that crosses it shortened to end there.
// Comments are left out.
std::string recording_until(std::string_view recording, std::uint64_t until);

// True for the line the recorder writes when the program has ended.
bool is_closing_comment(std::string_view line);

}  // namespace vonar
