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

  // After a lesson's tokens: the marker of the student's own part.
  void student_part_begins();
  // Writes what is left and a closing comment, and closes the file.
  void finish(const std::string& closing_comment);
  // Empties the recording back to its header, for a session played again
  // from its start (a replay sought backwards).
  void start_again();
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
  int tokens_on_line_ = 0;
  std::int64_t last_flush_ms_ = 0;
  long header_bytes_ = 0;
  std::string failure_;
};

// What steers a replay shown in the window (the debrief's keys): while it is
// shown, the keyboard's presses go to `press`, never to the program, and
// each idle point of the replay is paced by `idle_point` instead of lasting
// its time at the replay's speed. `idle_point` returns whether the idle
// point is shown (false: played at full speed, unseen, as when seeking);
// it may wait (paused) and may throw to have the replay played again from
// its start. `at_end` is asked when the recording is used up, before the
// replay ends or hands over.
struct ReplaySteering {
  std::function<void(const KeyPress&)> press;
  std::function<bool(float seconds)> idle_point;
  std::function<void()> at_end;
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
  // Steers the shown replay (see ReplaySteering).
  void steer_replay(ReplaySteering steering) { steering_ = std::move(steering); }
  // Plays the replay again from the start of `script` (rewound by the
  // caller) for a program run afresh; a recording begins again after its
  // header.
  void restart_replay(std::FILE* script);
  // Hands the keyboard over at the next idle point (a replay with
  // then_live): the rest of the script is not played, and the recording
  // holds only what was.
  void hand_over_now() { hand_over_ = true; }
  bool hands_over() const { return then_live_; }
  // The run has ended (by itself, or its window closed): the recording
  // gets what was played of the script's step under way.
  void run_ended() { record_fetched_token(false); }
  // Writes a line for every token a shown replay plays: its number, the
  // idle points played before it and the time on the monotonic clock (for
  // the tests that time the window).
  void report_steps_to(std::FILE* out) { step_report_ = out; }
  // The clock, in seconds, that a wait for input is measured with (the
  // monotonic clock; tests give a window's own).
  void set_clock(std::function<double()> seconds_now) { clock_ = std::move(seconds_now); }
  // How long a wait for a key sleeps at most while recording before it
  // writes the idle points that passed: a second, as every screen writes
  // them; a browser page, which has them written when it is left
  // (count_waited_polls), sleeps longer.
  void set_longest_recorded_wait(float seconds) { longest_recorded_wait_ = seconds; }
  // While a screen waits for a key: the idle points that have passed are
  // counted now, as the wait would count them when it ends (a page about to
  // be left writes them into the recording).
  void count_waited_polls();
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
  // The last token fetched goes into the recording once it has been played
  // whole, or as far as it was played when the keyboard takes over.
  void record_fetched_token(bool whole);
  // Waits out a shown replay's idle point; false while it is passed unseen.
  bool show_idle_point(float seconds);
  void take_press(const KeyPress& press);
  void live_idle(float seconds, bool until_input);
  // A wait for input in the window until a press comes, counting the idle
  // points of `seconds` that pass meanwhile.
  void wait_for_press(float seconds);
  double wait_clock() const;
  void go_live();

  Backend& window_;
  Mode mode_ = Mode::live;
  float speed_ = 1.0f;
  bool then_live_ = true;
  bool continuing_ = false;  // the first script is the recording itself
  std::unique_ptr<ScriptReader> reader_;
  std::string script_name_;
  ReplaySteering steering_;
  bool shown_now_ = true;  // the idle point under way is shown in the window
  bool hand_over_ = false;
  bool in_player_idle_ = false;
  std::FILE* step_report_ = nullptr;
  std::function<double()> clock_;
  // The wait for a key under way: when it began, its idle points' length
  // in seconds and in microseconds, and how many of them are counted.
  struct Waiting {
    double start = 0;
    double seconds = 0;
    std::uint64_t lasting = 0;
    std::uint64_t counted = 0;
  };
  std::optional<Waiting> waiting_;
  float longest_recorded_wait_ = 1.0f;
  std::uint64_t steps_played_ = 0;
  // The token fetched last, not yet in the recording: its text, the idle
  // points it lasts (an X*N or idle:N lasts N) and the idle points played
  // before it.
  std::optional<std::string> fetched_token_;
  long fetched_lasting_ = 0;
  std::uint64_t fetched_at_ = 0;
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
