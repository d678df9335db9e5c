// The debrief keys of a replay in the window (vonar --replay): the replayed
// program never sees the keyboard, so its keys steer the replay instead:
// pause and play, one idle point or one main-loop pass forward, ten seconds
// back and forward, the previous and next event (a closing attempt, a trip,
// a switch key), slower and faster, the keyboard taken over where the
// replay stands (--then-live), and the end. Where the replay stands (the
// student's time, the last event, paused or playing) is in the window's
// title.
//
// Going back plays the recording again from its start, unseen and at full
// speed, up to the idle point sought: the program's run is exact, so the
// picture there is the one vonar-headless draws after as many idle points.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session.h"
#include "platform/backend.h"
#include "app/run_watch.h"

namespace vonar {

// Where a replay is to stand: after so many idle points, or at the first
// idle point from which so much of the student's time has passed.
struct ReplayTarget {
  bool by_time = false;
  std::uint64_t idle_points = 0;
  std::uint64_t microseconds = 0;
};

// Thrown from an idle point of the replay to have it played again from its
// start up to `target`.
struct ReplaySeek {
  ReplayTarget target;
};

// What a headless replay of the whole recording found ahead of showing it.
struct ReplayOverview {
  std::vector<RunEvent> events;
  std::uint64_t last_idle_point = 0;  // the idle points played before the last one
  std::uint64_t microseconds = 0;     // the student's time of the whole recording
};

// Replays `script` (a regular file, rewound after) headless to find its
// events and its length; nothing when it does not replay (too long, say).
std::optional<ReplayOverview> look_ahead(std::FILE* script, const std::string& name);

// Every token of an open script parsed once before anything runs: empty,
// or the one-line reason it does not parse.
std::string check_script(std::FILE* file, const std::string& path);

// A time as the replay shows it: "1:23,4" (minutes, seconds and tenths),
// "1:02:03,4" from an hour on.
std::string clock_text(std::uint64_t microseconds);

// What an event was, in the program's language ("inschakelen geweigerd",
// "uitval: overstroom", "net in").
std::string event_text(const RunEvent& event);

class ReplayDebrief {
 public:
  // `window` waits and shows the replay, `set_title` names where it
  // stands; `script` is the replayed script, which a seek backwards reads
  // again from its start when it is a regular file.
  ReplayDebrief(SessionBackend& session, Backend& window,
                std::function<void(const std::string&)> set_title, float speed, std::FILE* script);

  void know(ReplayOverview overview) { overview_ = std::move(overview); }
  // Lines on `out` where the replay stops (for the tests), as the
  // session's steps are reported.
  void report_to(std::FILE* out) { report_ = out; }
  // The session's steering: install with SessionBackend::steer_replay.
  ReplaySteering steering();
  // Called when the replay starts again from its start for a seek back.
  void on_restart(std::function<void()> listener) { on_restart_ = std::move(listener); }
  // Runs the program on the session until it ends, and again from the
  // start of the script whenever a key seeks backwards. What ends the run
  // (the script's end, the window closed) is passed on.
  void run_program();

  // Goes to the idle point `idle_points` of the recording at the next idle
  // point of the replay (a page's timeline clicked), as the keys seek;
  // `pause`: and waits there.
  void go_to(std::uint64_t idle_points, bool pause) {
    requested_ = ReplayTarget{false, idle_points, 0};
    pause_at_request_ = pause;
  }

  // The window's title for where the replay stands.
  std::string title() const;
  std::uint64_t idle_points() const;
  std::uint64_t microseconds() const;

 private:
  enum class Step { none, idle_point, pass };

  bool idle_point(float seconds);
  void at_end();
  // Acts on the keys pressed since the last idle point.
  void take_keys();
  void act_on(const KeyPress& press);
  void seek(const ReplayTarget& target);
  bool reached(const ReplayTarget& target) const;
  // Shows where the replay stands; says so on the report when it stopped.
  void show(bool stopped);

  const RunEvent* last_event() const;

  SessionBackend& session_;
  Backend& window_;
  std::function<void(const std::string&)> set_title_;
  std::function<void()> on_restart_;
  float speed_;
  std::FILE* script_;
  bool can_go_back_;
  std::optional<ReplayOverview> overview_;
  std::deque<KeyPress> keys_;
  std::optional<ReplayTarget> target_;
  std::optional<ReplayTarget> requested_;
  bool pause_at_request_ = false;
  bool paused_ = false;
  bool steered_ = false;  // a debrief key was used: the replay waits at its end
  bool at_end_ = false;
  bool handing_over_ = false;
  Step step_ = Step::none;
  std::uint64_t step_passes_ = 0;
  int step_idle_points_left_ = 0;
  std::FILE* report_ = nullptr;
  std::optional<std::uint64_t> reported_stop_;
};

}  // namespace vonar
