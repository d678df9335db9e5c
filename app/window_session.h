// The window's instructor options (--record, --replay, --speed,
// --then-live, --start) and the run of such a session.
#pragma once

#include <string>
#include <string_view>

namespace vonar {

class SdlBackend;

struct SessionOptions {
  std::string record_file;
  std::string replay_file;
  std::string start_file;
  float speed = 1.0f;
  bool speed_given = false;
  bool then_live = false;

  // Each returns an empty string when the value is accepted, otherwise a
  // one-line reason (for the command line's option table).
  std::string set_record(std::string_view file);
  std::string set_replay(std::string_view file);
  std::string set_start(std::string_view file);
  std::string set_speed(std::string_view text);
  std::string set_then_live();
  // After the whole command line: options that do not go together, and
  // scripts that cannot be read or hold a malformed token.
  std::string check() const;
  bool wanted() const { return !record_file.empty() || !replay_file.empty() || !start_file.empty(); }
};

// Runs the program in the opened window as the options say; returns the
// exit status: 0; 1 when the recording could not be written; 2 when the
// script to play could not be opened or held a malformed token once it ran.
int run_session(SdlBackend& window, const SessionOptions& options, std::string_view version);

}  // namespace vonar
