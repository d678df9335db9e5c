// Recorded sessions replay exactly: a keyboard that presses keys at any
// moment (inside handlers, in bursts, with the lock keys changing) is
// recorded through the session backend, and vonar-headless's run of the
// recording ends in the same state and picture. Lessons played first and
// their tokens kept in the recording; the press-to-token table.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "app/session.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/plant_state.h"
#include "sim/simulation.h"

namespace vonar::testing {
namespace {

// The press a US PC keyboard makes for a one-key token with the given
// lock states, as a window reads it.
KeyPress press_of(const std::string& token, bool caps, bool num, int extra_state = 0) {
  const ScriptStep step = parse_token(token);
  KeyPress press;
  press.scan_code = step.key.scan_code;
  press.shift_state = (step.key.shifted ? kShiftRight : 0) | (caps ? kCapsLock : 0) |
                      (num ? kNumLock : 0) | (step.key.extended ? kExtendedKey : 0) | extra_state;
  bool upper = step.key.shifted;
  if (step.key.letter && caps) upper = !upper;
  press.character = upper ? step.key.shifted_character : step.key.plain_character;
  if ((extra_state & kCtrl) != 0) press.character = -1;
  return press;
}

// A window whose keyboard presses keys at random moments: at idle points
// and at the polls of dispatch points, one or a burst at a time. After a
// number of idle points it is closed.
class RandomKeyboardWindow final : public Backend {
 public:
  RandomKeyboardWindow(unsigned seed, int idle_points, std::vector<std::string> keys)
      : random_(seed), idle_points_left_(idle_points), keys_(std::move(keys)) {}

  void set_press_sink(SessionBackend::PressSink sink) { sink_ = std::move(sink); }

  void idle(float, bool) override {
    if (--idle_points_left_ <= 0) end_program();  // the window is closed
    maybe_press(40);
  }
  void poll() override {
    maybe_press(3);
    request_dispatch_poll();  // polled at every dispatch point, as often as can be
  }
  float clock_seconds() override { return 0; }
  void beep() override {}

 private:
  void maybe_press(int percent) {
    if (std::uniform_int_distribution<int>(0, 99)(random_) >= percent) return;
    const int burst = std::uniform_int_distribution<int>(0, 9)(random_) == 0 ? 4 : 1;
    for (int i = 0; i < burst; ++i) {
      if (std::uniform_int_distribution<int>(0, 29)(random_) == 0) caps_ = !caps_;
      if (std::uniform_int_distribution<int>(0, 59)(random_) == 0) num_ = !num_;
      const std::string& key =
          keys_[std::uniform_int_distribution<std::size_t>(0, keys_.size() - 1)(random_)];
      // Now and then Ctrl is held: no token names such a press.
      const int extra = std::uniform_int_distribution<int>(0, 49)(random_) == 0 ? kCtrl : 0;
      if (sink_) sink_(press_of(key, caps_, num_, extra));
    }
  }

  std::mt19937 random_;
  int idle_points_left_;
  std::vector<std::string> keys_;
  SessionBackend::PressSink sink_;
  bool caps_ = false;
  bool num_ = false;
};

struct SessionEnd {
  HeadlessRun run;
  std::string recording;
};

std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  return text;
}

// Runs the whole program in a session on `window`, recording it.
SessionEnd run_session(Backend& window, SessionBackend& session) {
  std::FILE* out = std::tmpfile();
  SessionRecorder recorder;
  recorder.open_stream(out, "test");
  session.record_to(&recorder);
  install_backend(&session);
  reset_keyboard();
  plant = PlantState{};
  run_counters() = RunCounters{};
  main_program();
  SessionEnd end;
  end.run.screen = screen_state();
  end.run.plant = plant;
  end.run.beeps = session.beeps();
  end.run.restarts = run_counters().restarts;
  end.run.passes = run_counters().passes;
  install_backend(nullptr);
  recorder.finish("");
  end.recording = read_all(out);
  std::fclose(out);
  (void)window;
  return end;
}

void expect_same_run(const HeadlessRun& window, const HeadlessRun& replay) {
  HeadlessRun a = window, b = replay;
  a.ended = b.ended = false;  // a closed window against a script used up
  EXPECT_EQ(state_json(a), state_json(b));
  EXPECT_TRUE(a.screen.pixels == b.screen.pixels);
}

const std::vector<std::string> kPanelKeys = {
    "n", "g", "]", "[", "t", "r", "w", "q", "i", "o", "S", "F10", "F8", "F9", "F4",
    "c", "F6", "F5", "Space", "a", "N", "Up"};

class RecordedSession : public ::testing::TestWithParam<unsigned> {};

TEST_P(RecordedSession, ReplaysToTheSameStateAndPicture) {
  // Many presses on the title screens first, then the panel's keys.
  RandomKeyboardWindow window(GetParam(), 6000, kPanelKeys);
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  const SessionEnd end = run_session(window, session);
  ASSERT_GT(end.run.passes, 100u);
  const HeadlessRun replay = run_headless(split_script(end.recording));
  expect_same_run(end.run, replay);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecordedSession, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u),
                         [](const auto& test) { return "seed" + std::to_string(test.param); });

// A lesson played first: its tokens open the recording, and the keyboard
// goes on from where the lesson left the plant.
TEST(LessonSession, RecordingHoldsTheLessonAndReplaysOnItsOwn) {
  const std::string lesson =
      "Space Space n g ]*50 t*34 held:t:3 [ [ idle:0 shot:x.png idle:1151 S idle:2 Caps idle:0";
  std::FILE* script = std::tmpfile();
  std::fputs(lesson.c_str(), script);
  std::rewind(script);
  RandomKeyboardWindow window(11, 3000, {"]", "[", "r", "w", "F4", "c", "F10", "S", "Caps"});
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  session.play_first(script, "lesson", false, 1.0f, true);
  const SessionEnd end = run_session(window, session);
  std::fclose(script);

  const auto tokens = split_script(end.recording);
  const std::vector<std::string> lesson_keys = {"Space", "Space", "n",         "g",     "]*50",
                                                "t*34",  "held:t:3", "[", "[", "idle:1151",
                                                "S",     "idle:2",   "Caps",   "idle:1"};
  ASSERT_GE(tokens.size(), lesson_keys.size());
  EXPECT_EQ(std::vector<std::string>(tokens.begin(), tokens.begin() + lesson_keys.size()),
            lesson_keys);
  const HeadlessRun replay = run_headless(tokens);
  expect_same_run(end.run, replay);
  // The lesson paralleled the machine before the keyboard took over.
  const HeadlessRun lesson_only = run_headless(split_script(lesson));
  EXPECT_EQ(lesson_only.plant.coupling_closed, 1.0f);
}

// ---- Tokens for presses -------------------------------------------------------

struct TokenCase {
  const char* name;
  KeyPress press;
  const char* token;  // nullptr: none
};

class PressToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PressToken, NamesThePressAsTheScriptDoes) {
  const TokenCase& c = GetParam();
  const auto token = token_for_press(c.press);
  if (c.token == nullptr) {
    EXPECT_FALSE(token.has_value()) << *token;
  } else {
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(*token, c.token);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PressToken,
    ::testing::Values(
        TokenCase{"Letter", press_of("n", false, false), "n"},
        TokenCase{"ShiftedLetter", press_of("S", false, false), "S"},
        TokenCase{"LetterWithCapsLock", press_of("n", true, false), "n"},
        TokenCase{"ShiftOne", press_of("!", false, false), "!"},
        TokenCase{"Bracket", press_of("]", false, false), "]"},
        TokenCase{"FunctionKey", press_of("F4", false, false), "F4"},
        TokenCase{"ShiftedFunctionKey", press_of("F10", false, false, kShiftLeft), "F10"},
        TokenCase{"CursorKey", press_of("Up", false, false), "Up"},
        TokenCase{"Space", press_of("Space", false, false), "Space"},
        TokenCase{"HashSign", press_of("3", false, false, kShiftLeft), nullptr},
        TokenCase{"CtrlLetter", press_of("n", false, false, kCtrl), nullptr},
        TokenCase{"AltLetter", press_of("n", false, false, kAlt), nullptr},
        TokenCase{"KeypadEight", KeyPress{72, kNumLock, '8'}, nullptr},
        TokenCase{"UnknownKey", KeyPress{0, 0, -1}, nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace vonar::testing
