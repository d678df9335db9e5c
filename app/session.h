// Sessions for instructors in the window: a lesson played first, unseen
// and at full speed (--start); a recording replayed at its real pace or
// faster (--replay, --speed), then the keyboard handed over or the program
// ended (--then-live); and the student's keys recorded as a vonar-headless
// key script (--record).
//
// The point of a recording is that vonar-headless replays it exactly. So
// while a session runs, the window's presses do not reach the keyboard
// services at once: each is turned into the token that names it and
// delivered at the next idle point, one token an idle point, exactly as
// vonar-headless delivers a script (a press no key name fits is written
// whole, as key:SCAN,SHIFT,CHAR).
// The clock is the count of idle points, as in vonar-headless, so that
// what the program times (the hold after each glass of the closing
// animation) lasts the same number of idle points in both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/recording.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"

namespace vonar {

// The token that types `press` on a US PC keyboard ("n", "S", "F4", "Up",
// "Hash"), or for a press no key name fits (with Ctrl or Alt, keypad keys,
// keys the US keyboard lacks) key:SCAN,SHIFT,CHAR, which plays it exactly.
// Function, cursor and named keys ignore Shift.
std::string token_for_press(const KeyPress& press);

// Writes a session's tokens as a key script, with idle:N for the idle
// points between them, flushed at every token and at least once a second,
// after a header that says what the recording is (app/recording.h).
class SessionRecorder {
 public:
  // Creates `path`, which must not exist yet (a recording never replaces a
  // file, least of all the script it plays), and writes the header; false
  // with a one-line reason in `error` when it cannot.
  bool open(const std::string& path, RecordingHeader header, std::string& error);
  // Writes to a stream the caller owns (for tests and the browser's file).
  void open_stream(std::FILE* out, RecordingHeader header);
  // Goes on with a recording already begun in `out` (its header and tokens
  // written there before, by an earlier run of the page): nothing is
  // written until the next token or idle point.
  void continue_stream(std::FILE* out);
  ~SessionRecorder();

  void token(const std::string& text);
  void idle_point();
  // Writes the idle points counted so far when a second has passed.
  void flush_if_due();
  // Writes the idle points counted so far now (a page about to be left).
  void flush_now();
  // Idle points that have passed though the program has not reached them
  // yet (a browser page asleep on a screen that waits for a key): at least
  // `points` of the coming idle points count as written from now on, and
  // are not counted again when they come.
  void count_ahead(std::uint64_t points);
  // After a lesson's tokens: the marker of the student's own part.
  void student_part_begins();
  // Writes what is left and a closing comment, and closes the file.
  void finish(const std::string& closing_comment);
  bool is_open() const { return out_ != nullptr; }
  // Empty while every write has reached the file; otherwise the reason the
  // first failed write gave (a full disk, say). Later writes are dropped.
  const std::string& failure() const { return failure_; }

 private:
  void write(const std::string& text);
  void write_idle();
  void end_line();
  // Flushes and notes the first error the stream reports.
  void flush();
  void note_failure(int error_number);

  std::FILE* out_ = nullptr;
  bool owned_ = false;
  std::uint64_t idle_points_ = 0;
  std::uint64_t counted_ahead_ = 0;  // coming idle points already counted
  int tokens_on_line_ = 0;
  std::int64_t last_flush_ms_ = 0;
  std::string failure_;
};

class SessionBackend final : public Backend {
 public:
  using PressSink = std::function<void(const KeyPress&)>;
  // `window` shows the screen and reads the keyboard; `route_presses`
  // makes it hand its presses to the sink given instead of delivering them.
  SessionBackend(Backend& window, const std::function<void(PressSink)>& route_presses);
  ~SessionBackend() override;

  // A script played before the keyboard: unseen at full speed (a lesson)
  // or shown at `speed` times its real pace (a replay). At its end the
  // keyboard takes over (after a lesson the recording marks where the
  // student's part begins), or for a replay without then_live the run ends
  // as a script's end does (ScriptFinished).
  void play_first(std::FILE* script, const std::string& name, bool shown, float speed,
                  bool then_live);
  // A recording played first, unseen, to go on where it stopped: its tokens
  // are already in the recording being continued, so they are not written
  // again, and no marker follows them.
  void continue_from(std::FILE* recording, const std::string& name);
  // Records the session (a lesson's keys included) to `recorder`.
  void record_to(SessionRecorder* recorder) { recorder_ = recorder; }
  // Called when a lesson has been played and the keyboard takes over.
  void on_student_part(std::function<void()> listener) { student_part_ = std::move(listener); }

  void idle(float seconds, bool until_input) override;
  void poll() override;
  void handler_starting(int key_number) override;
  void handler_finished(int key_number) override;
  float clock_seconds() override;
  void beep() override;

  std::uint64_t beeps() const { return beeps_; }
  std::uint64_t idle_points() const { return ticks_; }
  // The keys' player: it hears the handlers start and return, and counts
  // the session's time as a replay of its recording counts it.
  HeadlessBackend& player() { return keys_; }
  // What the session's idle points take in the window, in microseconds,
  // counted as HeadlessBackend::window_microseconds counts a replay's.
  std::uint64_t window_microseconds() const { return window_microseconds_; }
  bool live() const { return mode_ == Mode::live; }

 private:
  enum class Mode { unseen, shown, live };
  struct Pending {
    std::string token;
  };

  std::optional<ScriptStep> next_script_step();
  void take_press(const KeyPress& press);
  void live_idle(float seconds, bool until_input);
  void go_live();

  Backend& window_;
  Mode mode_ = Mode::live;
  float speed_ = 1.0f;
  bool then_live_ = true;
  bool continuing_ = false;  // the first script is the recording itself
  std::unique_ptr<ScriptReader> reader_;
  // Plays the first script, and afterwards turns live tokens into the
  // presses vonar-headless would make of them, with its lock states.
  HeadlessBackend keys_;
  SessionRecorder* recorder_ = nullptr;
  std::function<void()> student_part_;
  LessonTokens recorded_tokens_;
  std::deque<Pending> pending_;
  // The lock states once every pending token has been delivered.
  bool caps_after_pending_ = false;
  bool num_after_pending_ = false;
  std::uint64_t ticks_ = 0;
  std::uint64_t window_microseconds_ = 0;
  std::uint64_t beeps_ = 0;
};

// The closing comments of a session's recording: the state the program
// ended in, as vonar-headless --state reports it (so a replay can be
// checked against it), and the POSIX cksum of the picture it showed last.
// `ended`: the program ended by itself ("K", an end screen).
std::string end_state_comment(std::uint64_t beeps, bool ended);

// A lesson read whole (from a file or a pipe alike) and checked: its text,
// played from memory, and its entry for the recording's header. Empty, or a
// one-line reason.
struct Lesson {
  std::string text;
  RecordingLesson entry;
};
std::string load_lesson(std::FILE* file, const std::string& path, const std::string& name,
                        Lesson& lesson);

}  // namespace vonar
