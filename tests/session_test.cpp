// Recorded sessions replay exactly: a keyboard that presses keys at any
// moment (inside handlers, in bursts, with the lock keys changing) is
// recorded through the session backend, and vonar-headless's run of the
// recording ends in the same state and picture. Lessons played first and
// their tokens kept in the recording; the press-to-token table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/headless_run.h"
#include "app/recording.h"
#include "app/session.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/simulation.h"
#include "case_names.h"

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
      // Now and then Ctrl is held: such a press is written whole (key:).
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
SessionEnd run_session(Backend& window, SessionBackend& session,
                       std::optional<RecordingLesson> lesson = std::nullopt) {
  std::FILE* out = std::tmpfile();
  SessionRecorder recorder;
  recorder.open_stream(out, RecordingHeader{"test", "", "", lesson});
  session.record_to(&recorder);
  run_program_on(session);
  SessionEnd end;
  end.run.screen = screen_state();
  end.run.plant = plant;
  end.run.beeps = session.beeps();
  end.run.restarts = run_counters().restarts;
  end.run.passes = run_counters().passes;
  recorder.finish(std::string(kEndStatePrefix.substr(1)) + "{}");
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
  const SessionEnd end = run_session(window, session, lesson_of("lesson", split_script(lesson)));
  std::fclose(script);

  // The header names the lesson with its recorded tokens' count and
  // checksum, and a comment marks where the student's part begins, right
  // after the lesson's last token.
  RecordingReader reader;
  std::size_t lesson_tokens_seen = 0;
  {
    TokenSplitter splitter;
    splitter.keep_comments();
    std::string_view text = end.recording;
    std::string token;
    bool marker_seen = false;
    auto take = [&](const std::string& t) {
      if (t.starts_with('#')) {
        reader.comment(std::string_view(t).substr(1));
        if (std::string_view(t).substr(1) == kStudentPartComment) marker_seen = true;
      } else {
        reader.token(t);
        if (!marker_seen) ++lesson_tokens_seen;
      }
    };
    while (splitter.next(text, token)) take(token);
    if (splitter.finish(token)) take(token);
  }
  ASSERT_TRUE(reader.has_lesson());
  EXPECT_EQ(reader.header().lesson->name, "lesson");
  EXPECT_EQ(reader.header().lesson->tokens, 14u);
  EXPECT_EQ(lesson_tokens_seen, 14u);
  EXPECT_TRUE(reader.student_part_begun());
  EXPECT_TRUE(reader.lesson_intact());
  EXPECT_TRUE(reader.complete());
  // A lesson token changed afterwards is found.
  std::string altered = end.recording;
  altered.replace(altered.find("]*50"), 4, "]*49");
  RecordingReader altered_reader;
  for (const std::string& line : {std::string(" lesson: lesson, 14 tokens, checksum ") +
                                  std::to_string(reader.header().lesson->checksum)})
    altered_reader.comment(line);
  for (const std::string& t : split_script(altered.substr(0, altered.find(" the student's"))))
    altered_reader.token(t);
  altered_reader.comment(kStudentPartComment);
  EXPECT_FALSE(altered_reader.lesson_intact());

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

// A session left part-way (the page closed, the browser gone) and taken up
// again: the recording so far is played unseen, the keyboard goes on, and
// the new tokens follow the old ones in the same recording, which replays
// on its own to the state the second visit ended in. The header and a
// lesson's marker stay as the first visit wrote them, each once.
class ContinuedSession : public ::testing::TestWithParam<bool> {};

TEST_P(ContinuedSession, TheRecordingGoesOnAndReplaysWhole) {
  const bool from_lesson = GetParam();
  const std::string lesson = "Space Space n g ]*50 t*34 [ [ idle:1151 S idle:2";
  std::FILE* lesson_file = std::tmpfile();
  std::fputs(lesson.c_str(), lesson_file);
  std::rewind(lesson_file);
  RandomKeyboardWindow first_window(31, 2500, kPanelKeys);
  SessionBackend first(first_window, [&first_window](SessionBackend::PressSink sink) {
    first_window.set_press_sink(std::move(sink));
  });
  std::optional<RecordingLesson> entry;
  if (from_lesson) {
    first.play_first(lesson_file, "lesson", false, 1.0f, true);
    entry = lesson_of("lesson", split_script(lesson));
  }
  const SessionEnd visit = run_session(first_window, first, entry);
  std::fclose(lesson_file);
  // Left without its end: what a page that was closed keeps.
  const std::string so_far = visit.recording.substr(0, visit.recording.find("# end state"));

  std::FILE* out = std::tmpfile();
  std::fputs(so_far.c_str(), out);
  std::FILE* replayed = fmemopen(const_cast<char*>(so_far.data()), so_far.size(), "rb");
  RandomKeyboardWindow second_window(32, 2500, kPanelKeys);
  SessionBackend second(second_window, [&second_window](SessionBackend::PressSink sink) {
    second_window.set_press_sink(std::move(sink));
  });
  second.continue_from(replayed, "recording");
  SessionRecorder recorder;
  recorder.continue_stream(out);
  second.record_to(&recorder);
  run_program_on(second);
  HeadlessRun end;
  end.screen = screen_state();
  end.plant = plant;
  end.beeps = second.beeps();
  end.restarts = run_counters().restarts;
  end.passes = run_counters().passes;
  recorder.finish(end_state_comment(second.beeps(), false));
  const std::string whole = read_all(out);
  std::fclose(out);
  std::fclose(replayed);

  ASSERT_TRUE(whole.starts_with(so_far));
  EXPECT_GT(split_script(whole).size(), split_script(so_far).size() + 10);
  auto count = [&whole](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = whole.find(what); at != std::string::npos; at = whole.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("# vonar test recording"), 1u);
  EXPECT_EQ(count(kStudentPartComment), from_lesson ? 1u : 0u);
  EXPECT_EQ(count(kEndStatePrefix), 1u);
  const HeadlessRun replay = run_headless(split_script(whole));
  expect_same_run(end, replay);
  // The end comment holds that state and the picture's checksum.
  HeadlessRun replay_as_written = replay;
  replay_as_written.ended = false;
  std::string state = state_json(replay_as_written);
  while (!state.empty() && state.back() == '\n') state.pop_back();
  EXPECT_NE(whole.find(std::string(kEndStatePrefix) + state + "\n"), std::string::npos);
  EXPECT_NE(whole.find(std::string(kEndPicturePrefix) +
                       std::to_string(picture_checksum(replay.screen))),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Starts, ContinuedSession, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "FromLesson" : "FromTitle"; });

// ---- Tokens for presses -------------------------------------------------------

struct TokenCase {
  const char* name;
  KeyPress press;
  const char* token;
};

class PressToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(PressToken, NamesThePressAsTheScriptDoes) {
  const TokenCase& c = GetParam();
  const std::string token = token_for_press(c.press);
  EXPECT_EQ(token, c.token);
  // A press written whole reads back as exactly that press.
  const ScriptStep step = parse_token(token);
  EXPECT_EQ(step.kind, ScriptStep::Kind::press);
  if (step.key.exact) {
    EXPECT_EQ(step.key.scan_code, c.press.scan_code);
    EXPECT_EQ(step.key.shift_state, c.press.shift_state);
    EXPECT_EQ(step.key.plain_character, c.press.character);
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
        TokenCase{"HashSign", press_of("Hash", false, false), "Hash"},
        TokenCase{"HashSignRightShift", KeyPress{4, kShiftRight, '#'}, "Hash"},
        TokenCase{"CtrlLetter", KeyPress{49, kCtrl, 14}, "key:49,4,14"},
        TokenCase{"AltLetter", KeyPress{49, kAlt, -1}, "key:49,8,-1"},
        TokenCase{"CtrlShiftHash", KeyPress{4, kCtrl | kShiftLeft, -1}, "key:4,6,-1"},
        TokenCase{"KeypadEight", KeyPress{72, kNumLock, '8'}, "key:72,32,56"},
        TokenCase{"KeypadPlus", KeyPress{78, 0, '+'}, "key:78,0,43"},
        TokenCase{"Home", KeyPress{71, kExtendedKey, -1}, "key:71,128,-1"},
        TokenCase{"UnknownKey", KeyPress{0, 0, -1}, "key:0,0,-1"},
        TokenCase{"TextWithoutKey", KeyPress{0, kCapsLock, 0x82}, "key:0,64,130"},
        // A French keyboard: the key labelled Q is the US A key, the one
        // labelled A the US Q key, and the 1 key types "&" unshifted. The
        // token would play the US character: the press is written whole.
        TokenCase{"FrenchQ", KeyPress{30, 0, 'q'}, "key:30,0,113"},
        TokenCase{"FrenchA", KeyPress{16, 0, 'a'}, "key:16,0,97"},
        TokenCase{"FrenchShiftedQ", KeyPress{30, kShiftLeft, 'Q'}, "key:30,2,81"},
        TokenCase{"FrenchQWithCapsLock", KeyPress{30, kCapsLock, 'Q'}, "key:30,64,81"},
        TokenCase{"FrenchAmpersand", KeyPress{2, 0, '&'}, "key:2,0,38"},
        TokenCase{"FrenchN", KeyPress{49, 0, 'n'}, "n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// ---- Presses no key name fits -------------------------------------------------

// A window whose keyboard makes the given presses at the given idle points.
class ScriptedWindow final : public Backend {
 public:
  struct Timed {
    int idle_point;
    KeyPress press;
  };
  ScriptedWindow(std::vector<Timed> presses, int idle_points)
      : presses_(std::move(presses)), idle_points_left_(idle_points) {}
  void set_press_sink(SessionBackend::PressSink sink) { sink_ = std::move(sink); }

  void idle(float, bool) override {
    ++idle_point_;
    if (--idle_points_left_ <= 0) end_program();  // the window is closed
    for (const Timed& t : presses_)
      if (t.idle_point == idle_point_ && sink_) sink_(t.press);
  }
  void poll() override {}
  float clock_seconds() override { return 0; }
  void beep() override {}

 private:
  std::vector<Timed> presses_;
  int idle_points_left_;
  int idle_point_ = 0;
  SessionBackend::PressSink sink_;
};

// Ctrl+N leaves the title screen, a keypad key is pressed on the panel and
// Shift+3 ends the end screen: all three are recorded, the recording ends
// where the window did, and without them it would not.
TEST(RecordedSession, PressesNoKeyNameFitsAreKeptAndReplay) {
  const KeyPress ctrl_n{49, kCtrl, 14}, keypad_plus{78, 0, '+'}, home{71, kExtendedKey, -1},
      hash{4, kShiftRight, '#'};
  ScriptedWindow window({{5, ctrl_n},
                         {9, press_of("Space", false, false)},
                         {20, press_of("g", false, false)},
                         {40, keypad_plus},
                         {41, home},
                         {60, press_of("F1", false, false)},
                         {200, hash}},
                        5000);
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  const SessionEnd end = run_session(window, session);
  // The program ended by itself, long before the window would have closed.
  EXPECT_LT(session.idle_points(), 1000u) << "the end screen was not ended\n" << end.recording;
  EXPECT_EQ(end.run.plant.generator_on, 1.0f);

  const std::vector<std::string> tokens = split_script(end.recording);
  std::vector<std::string> keys;
  for (const std::string& token : tokens)
    if (!token.starts_with("idle:")) keys.push_back(token);
  EXPECT_EQ(keys, (std::vector<std::string>{"key:49,4,14", "Space", "g", "key:78,0,43",
                                            "key:71,128,-1", "F1", "Hash"}));
  const HeadlessRun replay = run_headless(tokens);
  EXPECT_TRUE(replay.ended);
  expect_same_run(end.run, replay);

  // Ctrl+N and Shift+3 act: a recording that left either out would not
  // replay to the same end.
  for (const std::string dropped : {"key:49,4,14", "Hash"}) {
    std::vector<std::string> without;
    for (const std::string& token : tokens)
      if (token != dropped) without.push_back(token);
    const HeadlessRun short_run = run_headless(without);
    EXPECT_NE(state_json(short_run), state_json(replay)) << dropped;
  }
}

// ---- Lock changes in the recording ---------------------------------------------

// The window's presses carry the lock states; the recording toggles a lock
// with its own token (Caps, Num) just before the first press that comes with
// the other state, and only then, beginning from the state a lesson played
// first left.
struct LockedPress {
  const char* token;
  bool caps, num;
};

struct LockCase {
  const char* name;
  const char* lesson;  // played first, unseen ("": none)
  std::vector<LockedPress> presses;  // one every ten idle points
  std::vector<std::string> recorded;  // the recording's tokens, idles left out
};

std::ostream& operator<<(std::ostream& out, const LockCase& c) { return out << c.name; }

class RecordedLocks : public ::testing::TestWithParam<LockCase> {};

TEST_P(RecordedLocks, ToggledJustBeforeThePressThatChangedThem) {
  const LockCase& c = GetParam();
  std::vector<ScriptedWindow::Timed> timed;
  int at = 5;
  for (const LockedPress& p : c.presses) timed.push_back({at += 10, press_of(p.token, p.caps, p.num)});
  ScriptedWindow window(timed, at + 20);
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  std::FILE* lesson = std::tmpfile();
  ASSERT_NE(lesson, nullptr);
  if (*c.lesson != '\0') {
    std::fputs(c.lesson, lesson);
    std::rewind(lesson);
    session.play_first(lesson, "lesson", false, 1.0f, true);
  }
  const SessionEnd end = run_session(window, session);
  std::fclose(lesson);

  const std::vector<std::string> tokens = split_script(end.recording);
  std::vector<std::string> recorded;
  for (const std::string& token : tokens)
    if (!token.starts_with("idle:")) recorded.push_back(token);
  EXPECT_EQ(recorded, c.recorded) << end.recording;
  expect_same_run(end.run, run_headless(tokens));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordedLocks,
    ::testing::Values(
        LockCase{"caps_on_then_off", "",
                 {{"Space", false, false}, {"Space", false, false}, {"n", false, false},
                  {"g", true, false}, {"]", true, false}, {"[", false, false}},
                 {"Space", "Space", "n", "Caps", "g", "]", "Caps", "["}},
        LockCase{"num_on_then_off", "",
                 {{"Space", false, false}, {"Space", false, false}, {"n", false, true},
                  {"g", false, true}, {"]", false, false}},
                 {"Space", "Space", "Num", "n", "g", "Num", "]"}},
        LockCase{"both_change_at_one_press", "",
                 {{"Space", false, false}, {"Space", false, false}, {"n", false, false},
                  {"g", true, true}, {"]", false, true}, {"[", false, false}},
                 {"Space", "Space", "n", "Caps", "Num", "g", "Caps", "]", "Num", "["}},
        LockCase{"on_from_the_title_screen", "",
                 {{"Space", true, false}, {"Space", true, true}, {"g", false, false}},
                 {"Caps", "Space", "Num", "Space", "Caps", "Num", "g"}},
        LockCase{"caps_left_on_by_a_lesson", "Space Space n Caps idle:2",
                 {{"g", true, false}, {"]", false, false}, {"g", false, false}},
                 {"Space", "Space", "n", "Caps", "g", "Caps", "]", "g"}},
        LockCase{"num_left_on_by_a_lesson", "Space Space Num idle:2",
                 {{"n", false, true}, {"g", false, false}},
                 {"Space", "Space", "Num", "n", "Num", "g"}}),
    testing::CaseName{});

// ---- Flushing ---------------------------------------------------------------------

// What of a stream has reached its file, read past the stream's buffer.
std::string on_disk(std::FILE* file) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = pread(fileno(file), buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// The idle points a recording accounts for: one for every token of a
// press, and the count of every idle:N.
long idle_points_in(const std::string& recording) {
  long total = 0;
  for (const std::string& token : split_script(recording))
    total += token.starts_with("idle:") ? std::stol(token.substr(5)) : 1;
  return total;
}

// A window that types presses at given idle points, pauses for `pause_ms`
// of real time at another, and notes at every idle point what of the
// recording has reached the file before that point is handled.
class FileWatchingWindow final : public Backend {
 public:
  FileWatchingWindow(std::FILE* recording, std::vector<ScriptedWindow::Timed> presses,
                     int pause_at, int pause_ms, int idle_points)
      : recording_(recording), presses_(std::move(presses)), pause_at_(pause_at),
        pause_ms_(pause_ms), idle_points_left_(idle_points) {}
  void set_press_sink(SessionBackend::PressSink sink) { sink_ = std::move(sink); }

  // A wait for input lasts one 20 ms poll of the title screen unless a
  // press comes at its start, so that each call is one idle point of the
  // program, as the session counts them from the window's clock.
  void idle(float seconds, bool until_input) override {
    ++idle_point_;
    seen.push_back(on_disk(recording_));
    if (idle_point_ == pause_at_) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    if (--idle_points_left_ <= 0) end_program();  // the window is closed
    bool pressed = false;
    for (const ScriptedWindow::Timed& t : presses_) {
      if (t.idle_point == idle_point_ && sink_) {
        sink_(t.press);
        pressed = true;
      }
    }
    if (!pressed) now += until_input ? 0.0201 : seconds;
  }
  void poll() override {}
  float clock_seconds() override { return 0; }
  void beep() override {}

  // seen[k]: the file as idle point k + 1 began.
  std::vector<std::string> seen;
  double now = 0;  // the window's clock, in seconds

 private:
  std::FILE* recording_;
  std::vector<ScriptedWindow::Timed> presses_;
  int pause_at_, pause_ms_;
  int idle_points_left_;
  int idle_point_ = 0;
  SessionBackend::PressSink sink_;
};

// Every token is on the disk before the next idle point, and idle points
// without a token reach it within a second: after a pause of more than a
// second, by the next idle point. A crash loses at most the last second.
TEST(SessionRecording, FlushedAtEveryTokenAndAtLeastOnceASecond) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  const int pause_at = 60;
  FileWatchingWindow window(out,
                            {{5, press_of("Space", false, false)},
                             {9, press_of("Space", false, false)},
                             {20, press_of("g", false, false)},
                             {30, press_of("]", false, false)},
                             {31, press_of("]", false, true)}},
                            pause_at, 1100, 80);
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  session.set_clock([&window] { return window.now; });
  SessionRecorder recorder;
  recorder.open_stream(out, RecordingHeader{"test", "", "", std::nullopt});
  session.record_to(&recorder);
  run_program_on(session);
  recorder.finish("");
  std::fclose(out);

  ASSERT_GT(window.seen.size(), static_cast<std::size_t>(pause_at + 1));
  EXPECT_TRUE(window.seen[0].starts_with("# vonar test recording")) << window.seen[0];
  // The presses of idle points 5, 9, 20, 30 and 31 and 32 (Num, then the
  // second ]), each on the disk as the next idle point begins; the pause's
  // idle points as the one after it begins.
  for (const int handled : {5, 9, 20, 30, 31, 32, pause_at}) {
    const std::string& file = window.seen[static_cast<std::size_t>(handled)];
    EXPECT_EQ(idle_points_in(file), handled) << "after idle point " << handled << ":\n" << file;
  }
}

// A recording that cannot be written is a failure, never a silent success:
// a full disk refuses it at the start, and a failure on the way is kept for
// the end of the session to report.
TEST(SessionRecording, WriteFailuresAreReported) {
  SessionRecorder refused;
  std::string error;
  // A recording never replaces a file, a device least of all.
  EXPECT_FALSE(refused.open("/dev/full", RecordingHeader{"test", "", "", std::nullopt}, error));
  EXPECT_EQ(error, "the recording \"/dev/full\" already exists; a recording never replaces a file");
  EXPECT_FALSE(refused.is_open());

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  SessionRecorder on_the_way;
  on_the_way.open_stream(full, RecordingHeader{"test", "", "", std::nullopt});
  on_the_way.token("Space");
  on_the_way.finish("end");
  EXPECT_EQ(on_the_way.failure(), "No space left on device");
  std::fclose(full);

  std::FILE* fine = std::tmpfile();
  SessionRecorder written;
  written.open_stream(fine, RecordingHeader{"test", "", "", std::nullopt});
  written.token("Space");
  written.finish("end");
  EXPECT_EQ(written.failure(), "");
  std::fclose(fine);
}

}  // namespace
}  // namespace vonar::testing
