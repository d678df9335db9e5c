// The window's instructor options (--record, --student, --replay, --speed,
// --then-live, --start) and the run of a session in the window: with or
// without them, the window's presses reach the program one an idle point,
// as vonar-headless plays a script, so that a recording replays exactly and
// a burst of keys is handled the same whether it is recorded or not.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/assessment.h"
#include "app/recording.h"

namespace vonar {

class SdlBackend;

struct SessionOptions {
  std::string record_file;
  std::string student;
  std::string replay_file;
  std::string start_file;
  float speed = 1.0f;
  bool speed_given = false;
  bool then_live = false;
  bool log = false;  // the student's log on standard output
  std::string criteria_name;

  // Each returns an empty string when the value is accepted, otherwise a
  // one-line reason (for the command line's option table).
  std::string set_record(std::string_view file);
  std::string set_student(std::string_view name);
  std::string set_replay(std::string_view file);
  std::string set_start(std::string_view file);
  std::string set_speed(std::string_view text);
  std::string set_then_live();
  std::string set_log();
  std::string set_criteria(std::string_view name_or_file);

  // After the whole command line: options that do not go together, a
  // recording that would replace a file, and the script to play opened
  // once (a pipe is read only once): a regular file or a lesson checked
  // whole, a lesson read into memory. Empty, or a one-line reason.
  std::string prepare();

  // Set by prepare(): the script to play first, and the lesson's entry for
  // the recording's header.
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> script;
  std::string lesson_text;
  std::optional<RecordingLesson> lesson;
  CriteriaSet criteria = default_criteria();
};

// Runs the program in the opened window as the options say; returns the
// exit status: 0; 1 when the recording could not be written; 2 when the
// script played held a malformed token once it ran (a pipe is checked as it
// is played).
int run_session(SdlBackend& window, SessionOptions& options, std::string_view version);

}  // namespace vonar
