// The headless backend: the screen lives in memory only, key presses come
// from a script, time is a virtual clock and beeps are counted. Nothing
// sleeps; every run of the same script gives the same result.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend.h"
#include "platform/headless/key_script.h"

namespace vonar {

// What an idle point asked to last `seconds` takes in a window, in whole
// microseconds: the unit of the student's time in the reports.
std::uint64_t idle_point_microseconds(float seconds);

// Thrown at the first idle point that finds the script used up.
struct ScriptFinished {};

// Thrown at the first idle point past the time limit a backend was given:
// the script (a recording from a student, say) lasts longer than anyone
// replays.
struct ScriptTooLong : ScriptError {
  using ScriptError::ScriptError;
};

class HeadlessBackend : public Backend {
 public:
  // Hundredths of a second per idle point.
  static constexpr std::uint64_t kTicksPerIdlePoint = 1;
  static constexpr std::uint64_t kTicksPerDay = 8'640'000;

  explicit HeadlessBackend(std::vector<ScriptStep> script = {});
  // Steps taken one at a time as they are played, so that a script read
  // from a file is never held whole.
  explicit HeadlessBackend(ScriptSource script);

  // Each idle point plays at most one step of the script (shots and
  // comments aside) and advances the clock by 1/100 s.
  void idle(float seconds, bool until_input) override;
  void poll() override;
  void handler_starting(int key_number) override;
  void handler_finished(int key_number) override;
  float clock_seconds() override;
  void beep() override { ++beeps_; }

  // Presses one key token now, as a script would at an idle point.
  void press(std::string_view token);
  void set_clock(float seconds_since_midnight);
  void set_shot_writer(std::function<void(const std::string&)> writer) {
    shot_writer_ = std::move(writer);
  }
  // Ends the run with ScriptTooLong at the first idle point that takes the
  // student's time (window_microseconds) past `microseconds`.
  void set_time_limit(std::uint64_t microseconds) { time_limit_ = microseconds; }
  // Hears every key handler start (true) and return (false), for the tools
  // that say which key did what.
  void set_handler_observer(std::function<void(int key_number, bool starting)> observer) {
    handler_observer_ = std::move(observer);
  }
  // Hears the script's comment steps, where they are played.
  void set_comment_reader(std::function<void(const std::string&)> reader) {
    comment_reader_ = std::move(reader);
  }

  std::uint64_t beep_count() const { return beeps_; }
  // The count for tests that expect a few; stops at the largest int.
  int beeps() const { return beeps_ > INT_MAX ? INT_MAX : static_cast<int>(beeps_); }
  std::uint64_t idle_points() const { return idle_points_; }
  // The time the idle points so far take in a window: each lasts what the
  // program asks of it (a pause's length, a wait's longest), in whole
  // microseconds. This is the student's time in reports; the program's own
  // clock (clock_seconds) counts idle points, so that a replay is exact.
  std::uint64_t window_microseconds() const { return window_microseconds_; }
  bool caps_lock() const { return caps_lock_; }
  bool num_lock() const { return num_lock_; }
  bool script_done() { return current_step() == nullptr; }
  // The deepest the stack has reached at any idle point (lowest address).
  std::uintptr_t lowest_stack_address() const { return lowest_stack_address_; }

 private:
  KeyPress press_for(const ScriptKey& key) const;
  // The step to play next (fetched from the script when needed), or null
  // when the script is used up; step_finished moves past it.
  ScriptStep* current_step();
  void step_finished();
  void play(ScriptStep& step);

  ScriptSource script_;
  std::optional<ScriptStep> current_;
  long step_presses_done_ = 0;  // of an X*N or idle:N step under way
  std::uint64_t ticks_ = 0;
  std::uint64_t idle_points_ = 0;
  std::uint64_t window_microseconds_ = 0;
  std::uint64_t time_limit_ = UINT64_MAX;
  std::uint64_t beeps_ = 0;
  bool caps_lock_ = false;
  bool num_lock_ = false;
  // Automatic repeats of a held key, due at its handler's first dispatch point.
  int held_key_number_ = 0;
  long held_repeats_ = 0;
  bool held_repeats_due_ = false;
  ScriptKey held_key_;
  std::function<void(const std::string&)> shot_writer_;
  std::function<void(const std::string&)> comment_reader_;
  std::function<void(int, bool)> handler_observer_;
  std::uintptr_t lowest_stack_address_ = UINTPTR_MAX;
};

}  // namespace vonar
