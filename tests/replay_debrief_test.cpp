// The debrief keys of a replay, on a window that presses them where the
// replay stops: wherever they leave it (an event ahead or behind, ten
// seconds back or on, one idle point or one pass on), the picture and the
// plant state are those of vonar-headless run for as many idle points of
// the recording. The title says where the replay stands.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "app/replay_debrief.h"
#include "app/session.h"
#include "case_names.h"
#include "plant/plant_state.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar::testing {
namespace {

std::string example_text(const std::string& name) {
  std::ifstream in(std::string(VONAR_SOURCE_DIR) + "/examples/" + name + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tokens of `script` that its first `idle_points` idle points play.
std::vector<std::string> first_idle_points(const std::string& script, std::uint64_t idle_points) {
  std::vector<std::string> kept;
  std::uint64_t left = idle_points;
  for (const std::string& token : split_script(script)) {
    if (left == 0) break;
    const ScriptStep step = parse_token(token);
    const bool counted = step.kind == ScriptStep::Kind::press || step.kind == ScriptStep::Kind::idle;
    const std::uint64_t lasting = counted ? static_cast<std::uint64_t>(step.count) : 1;
    if (lasting <= left) {
      kept.push_back(token);
      left -= lasting;
      continue;
    }
    const std::string part = std::to_string(left);
    kept.push_back(step.kind == ScriptStep::Kind::idle ? "idle:" + part
                                                       : token.substr(0, token.rfind('*') + 1) + part);
    left = 0;
  }
  return kept;
}

// The press of a key as the window reads it: a script token, or PageUp and
// PageDown, which no token names.
KeyPress press_of(const std::string& token, int extra_state = 0) {
  if (token == "PageUp") return KeyPress{73, kExtendedKey | extra_state, -1};
  if (token == "PageDown") return KeyPress{81, kExtendedKey | extra_state, -1};
  const ScriptStep step = parse_token(token);
  return KeyPress{step.key.scan_code,
                  (step.key.shifted ? kShiftLeft : 0) | (step.key.extended ? kExtendedKey : 0) |
                      extra_state,
                  step.key.shifted ? step.key.shifted_character : step.key.plain_character};
}

// Where the replay stopped, and what it showed there.
struct Stop {
  std::uint64_t idle_points;
  std::uint64_t microseconds;
  ScreenState screen;
  PlantState plant;
  std::string title;
};

// A window whose keyboard pauses the replay at a given idle point and then,
// each time it waits paused, presses the next debrief key; after the last
// it closes, unless `after_keys` (a page beside the picture, told the
// number of the stop) acts and returns true.
class DebriefWindow final : public Backend {
 public:
  DebriefWindow(std::uint64_t pause_at, std::vector<KeyPress> keys)
      : pause_at_(pause_at), keys_(std::move(keys)) {}
  void set_press_sink(SessionBackend::PressSink sink) { sink_ = std::move(sink); }
  void watch(SessionBackend* session, const std::string* title) {
    session_ = session;
    title_ = title;
  }

  void idle(float seconds, bool until_input) override {
    if (!until_input) {
      if (!paused_ && session_->player().idle_points() >= pause_at_) {
        paused_ = true;
        sink_(press_of("Space"));
      }
      return;
    }
    // The debrief waits for a key: the replay stands still here.
    (void)seconds;
    stops.push_back(Stop{session_->player().idle_points(), session_->player().window_microseconds(),
                         screen_state(), plant, *title_});
    if (next_ == keys_.size()) {
      if (after_keys && after_keys(stops.size())) return;
      throw WindowClosed{};
    }
    sink_(keys_[next_++]);
  }
  // Once the keyboard has taken over, the window closes after this many
  // more idle points.
  void pause_until_input(float seconds) override {
    if (session_->live() && --live_idle_points_ <= 0) throw WindowClosed{};
    idle(seconds, false);
  }
  int live_idle_points_ = 50;
  void poll() override {}
  float clock_seconds() override { return 0; }
  void beep() override {}

  std::vector<Stop> stops;
  std::function<bool(std::size_t)> after_keys;

 private:
  std::uint64_t pause_at_;
  std::vector<KeyPress> keys_;
  std::size_t next_ = 0;
  bool paused_ = false;
  SessionBackend* session_ = nullptr;
  const std::string* title_ = nullptr;
  SessionBackend::PressSink sink_;
};

struct Debriefed {
  std::vector<Stop> stops;
  ReplayOverview overview;
};

// `page` is told the replay (stop 0) before it plays, then each stop after
// the keys; it returns whether it acted.
using Page = std::function<bool(ReplayDebrief&, std::size_t stop)>;

Debriefed debrief(const std::string& script, std::uint64_t pause_at, std::vector<KeyPress> keys,
                  SessionRecorder* recorder = nullptr, const Page& page = {}) {
  std::FILE* file = std::tmpfile();
  std::fputs(script.c_str(), file);
  std::rewind(file);
  DebriefWindow window(pause_at, std::move(keys));
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  std::string title;
  window.watch(&session, &title);
  ReplayDebrief debrief(session, window, [&title](const std::string& t) { title = t; }, 1.0f, file);
  std::optional<ReplayOverview> overview = look_ahead(file, "recording");
  EXPECT_TRUE(overview.has_value());
  if (overview) debrief.know(*overview);
  session.steer_replay(debrief.steering());
  if (recorder != nullptr) session.record_to(recorder);
  session.play_first(file, "recording", true, 1.0f, recorder != nullptr);
  if (page) {
    page(debrief, 0);
    window.after_keys = [&](std::size_t stop) { return page(debrief, stop); };
  }
  try {
    debrief.run_program();
  } catch (const WindowClosed&) {
  }
  session.run_ended();
  std::fclose(file);
  return Debriefed{std::move(window.stops), overview ? *overview : ReplayOverview{}};
}

// The picture and the state of vonar-headless after the stop's idle points.
void expect_headless_picture(const std::string& script, const Stop& stop, const std::string& where) {
  const HeadlessRun run = run_headless(first_idle_points(script, stop.idle_points));
  EXPECT_EQ(run.screen.pixels, stop.screen.pixels) << where;
  EXPECT_EQ(run.screen.palette, stop.screen.palette) << where;
  for (const PlantField& field : kPlantFields)
    EXPECT_EQ(run.plant.*field.member, stop.plant.*field.member) << where << ": " << field.name;
  EXPECT_EQ(run.window_microseconds, stop.microseconds) << where;
}

// The first event after `idle_points`, or the last before it.
std::uint64_t event_after(const std::vector<RunEvent>& events, std::uint64_t idle_points) {
  for (const RunEvent& event : events)
    if (event.idle_point > idle_points) return event.idle_point;
  return 0;
}
std::uint64_t event_before(const std::vector<RunEvent>& events, std::uint64_t idle_points) {
  std::uint64_t before = 0;
  for (const RunEvent& event : events)
    if (event.idle_point < idle_points) before = event.idle_point;
  return before;
}

TEST(ReplayDebrief, EveryStopShowsWhatVonarHeadlessDrawsThere) {
  // examples/student_run.txt: a refused closing, one that trips, a good
  // one at 12.4 s and a loss of step at 25.4 s.
  const std::string script = example_text("student_run");
  constexpr std::uint64_t kPauseAt = 1000;
  const std::vector<std::string> keys = {"n", "n", "PageUp", "p", "Right", "Right", "PageDown"};
  std::vector<KeyPress> presses;
  for (const std::string& key : keys) presses.push_back(press_of(key));
  presses.push_back(press_of("Right", kShiftLeft));
  const Debriefed run = debrief(script, kPauseAt, presses);
  const std::vector<RunEvent>& events = run.overview.events;
  ASSERT_EQ(run.stops.size(), presses.size() + 1);
  const std::vector<Stop>& stop = run.stops;

  // Space comes during idle point 1000 and pauses the replay at the next.
  EXPECT_EQ(stop[0].idle_points, kPauseAt + 1);
  // The next event twice (the closing and the trip), ten seconds back, the
  // event before (the closing again).
  EXPECT_EQ(stop[1].idle_points, event_after(events, stop[0].idle_points));
  EXPECT_EQ(stop[2].idle_points, event_after(events, stop[1].idle_points));
  EXPECT_NE(stop[2].idle_points, 0u);
  EXPECT_GE(stop[3].microseconds + 10'000'000, stop[2].microseconds);
  EXPECT_LT(stop[3].microseconds + 10'000'000, stop[2].microseconds + 30'000);
  EXPECT_EQ(stop[4].idle_points, event_before(events, stop[3].idle_points));
  EXPECT_EQ(stop[4].idle_points, stop[1].idle_points);
  // One idle point on, twice; ten seconds on; one pass on.
  EXPECT_EQ(stop[5].idle_points, stop[4].idle_points + 1);
  EXPECT_EQ(stop[6].idle_points, stop[5].idle_points + 1);
  EXPECT_GE(stop[7].microseconds, stop[6].microseconds + 10'000'000);
  EXPECT_LT(stop[7].microseconds, stop[6].microseconds + 10'030'000);
  EXPECT_GT(stop[8].idle_points, stop[7].idle_points);
  EXPECT_LE(stop[8].idle_points, stop[7].idle_points + 2);

  for (std::size_t i = 0; i < stop.size(); ++i)
    expect_headless_picture(script, stop[i],
                            "stop " + std::to_string(i) + " after " +
                                std::to_string(stop[i].idle_points) + " idle points");
  EXPECT_EQ(stop[1].title, "VONAR herhaling 0:12,4 van 0:27,4 - gepauzeerd - laatst 0:12,4 ingeschakeld");
  EXPECT_EQ(stop[2].title,
            "VONAR herhaling 0:25,4 van 0:27,4 - gepauzeerd - laatst 0:25,4 uitval: lasthoek");
}

// A page beside the picture (its timeline clicked) sends the replay to an
// idle point ahead or behind, as the keys do, and may have it begin paused
// at one.
TEST(ReplayDebrief, APageSendsItToAnIdlePoint) {
  const std::string script = example_text("student_run");
  const ReplayOverview overview = debrief(script, 1000, {}).overview;
  ASSERT_FALSE(overview.events.empty());
  const std::uint64_t trip = overview.events.back().idle_point;
  const Debriefed clicked = debrief(script, 1000, {}, nullptr, [trip](ReplayDebrief& replay, std::size_t stop) {
    if (stop == 1) replay.go_to(trip, false);
    if (stop == 2) replay.go_to(300, false);
    return stop == 1 || stop == 2;
  });
  ASSERT_EQ(clicked.stops.size(), 3u);
  EXPECT_EQ(clicked.stops[1].idle_points, trip);
  EXPECT_EQ(clicked.stops[2].idle_points, 300u);
  const Debriefed begun = debrief(script, UINT64_MAX, {}, nullptr, [](ReplayDebrief& replay, std::size_t stop) {
    if (stop == 0) replay.go_to(1500, true);
    return false;
  });
  ASSERT_EQ(begun.stops.size(), 1u);
  EXPECT_EQ(begun.stops[0].idle_points, 1500u);
  EXPECT_NE(begun.stops[0].title.find(" - gepauzeerd"), std::string::npos) << begun.stops[0].title;
  for (const Stop& stop : {clicked.stops[1], clicked.stops[2], begun.stops[0]})
    expect_headless_picture(script, stop, "after " + std::to_string(stop.idle_points));
}

// At the end of a steered replay it waits at the last picture; going back
// from there plays it again from the start.
TEST(ReplayDebrief, ASteeredReplayWaitsAtItsEnd) {
  const std::string script = "Space Space n g ]*50 idle:300 ";
  const Debriefed run = debrief(script, 10, {press_of("PageDown"), press_of("PageDown"),
                                             press_of("PageUp")});
  ASSERT_EQ(run.stops.size(), 4u);
  EXPECT_EQ(run.stops[2].idle_points, run.overview.last_idle_point);
  EXPECT_NE(run.stops[2].title.find(" - einde"), std::string::npos) << run.stops[2].title;
  EXPECT_LT(run.stops[3].idle_points, run.stops[2].idle_points);
  for (const Stop& stop : run.stops)
    expect_headless_picture(script, stop, "after " + std::to_string(stop.idle_points));
}

// Recorded while it is steered, a replay leaves what was played: after a
// seek back the recording starts again, and when the keyboard takes over
// only the idle points played of the token under way are kept. The
// recording replays to the state the session ended in.
// Where the keyboard takes over: in the middle of an idle:N (10 s back from
// 15 s), and at the very start, before the token fetched there was played
// (10 s back from 3 s).
struct HandOver {
  const char* name;
  std::uint64_t paused_at;  // idle points; the seek goes 10 s back from there
};

std::ostream& operator<<(std::ostream& out, const HandOver& h) { return out << h.name; }

class SteeredRecording : public ::testing::TestWithParam<HandOver> {};

TEST_P(SteeredRecording, HoldsWhatWasPlayed) {
  const std::string script = example_text("student_run");
  std::FILE* out = std::tmpfile();
  SessionRecorder recorder;
  recorder.open_stream(out, RecordingHeader{"test", "", "", std::nullopt});
  const Debriefed run =
      debrief(script, GetParam().paused_at, {press_of("PageUp"), press_of("Enter")}, &recorder);
  // Paused, 10 s back, and on the title screen a wait of the keyboard's.
  ASSERT_GE(run.stops.size(), 2u);
  const HeadlessRun ended{screen_state(), plant};
  recorder.finish("");
  std::rewind(out);
  std::string recording;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, out)) > 0;) recording.append(block, got);
  std::fclose(out);

  std::vector<std::string> tokens = split_script(recording);
  const std::vector<std::string> played = first_idle_points(script, run.stops[1].idle_points);
  ASSERT_GE(tokens.size(), played.size());
  EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + static_cast<long>(played.size())),
            played);
  const HeadlessRun replayed = run_headless(tokens);
  EXPECT_EQ(replayed.screen.pixels, ended.screen.pixels);
  for (const PlantField& field : kPlantFields)
    EXPECT_EQ(replayed.plant.*field.member, ended.plant.*field.member) << field.name;
}

INSTANTIATE_TEST_SUITE_P(HandedOver, SteeredRecording,
                         ::testing::Values(HandOver{"within_an_idle_step", 1500},
                                           HandOver{"at_the_start", 300}),
                         CaseName{});

}  // namespace
}  // namespace vonar::testing
