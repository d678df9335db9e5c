// Key events: trapping states, remembered presses, dispatch order, nesting,
// shift matching with the lock keys, and the character queue.
#include <string>
#include <vector>

#include "test_support.h"

namespace vonar::testing {
namespace {

std::vector<std::string> trace;
HeadlessBackend* current = nullptr;

constexpr int kN = 18, kG = 19, kShiftS = 22, kF4 = 4, kF8 = 8;

class KeyboardTest : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    trace.clear();
    current = &headless();
    define_key(kN, 0, 49);
    define_key(kG, 0, 34);
    define_key(kShiftS, 1, 31);
  }
  static void trap(int key, KeyHandler handler) {
    key_events_on(key);
    set_key_handler(key, handler);
  }
};

void n_handler() { trace.push_back("n"); }
void g_handler() { trace.push_back("g"); }
void s_handler() { trace.push_back("S"); }
void f8_handler() { trace.push_back("F8"); }

TEST_F(KeyboardTest, CapsAndNumLockStopTheLetterKeysButNotTheFunctionKeys) {
  trap(kN, n_handler);
  trap(kShiftS, s_handler);
  trap(kF8, f8_handler);
  headless().press("n");
  headless().press("S");
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n", "S"}));

  trace.clear();
  headless().press("Caps");
  headless().press("n");  // gives "N" with Caps Lock on
  headless().press("S");  // gives "s"
  headless().press("F8");
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"F8"}));
  EXPECT_EQ(read_key(), "N");
  EXPECT_EQ(read_key(), "s");
  EXPECT_EQ(read_key(), "");

  trace.clear();
  headless().press("Caps");
  headless().press("Num");
  headless().press("n");
  dispatch_key_events();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(read_key(), "n");
}

TEST_F(KeyboardTest, ShiftByteMustMatchExactly) {
  trap(kN, n_handler);
  trap(kShiftS, s_handler);
  headless().press("N");  // Shift+N: not key 18
  headless().press("s");  // plain s: not key 22
  dispatch_key_events();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(read_key(), "N");
  EXPECT_EQ(read_key(), "s");
}

TEST_F(KeyboardTest, PressesAreDispatchedInPressOrder) {
  trap(kN, n_handler);
  trap(kG, g_handler);
  trap(kF8, f8_handler);
  headless().press("g");
  headless().press("F8");
  headless().press("n");
  headless().press("g");  // already remembered: changes nothing
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"g", "F8", "n"}));
}

void nesting_n_handler() {
  trace.push_back("n begins");
  current->press("g");
  dispatch_key_events();
  trace.push_back("n ends");
}

TEST_F(KeyboardTest, OtherKeysRunNestedInsideARunningHandler) {
  trap(kN, nesting_n_handler);
  trap(kG, g_handler);
  headless().press("n");
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n begins", "g", "n ends"}));
}

void pressing_itself_twice() {
  trace.push_back("n");
  if (trace.size() == 1) {
    current->press("n");
    current->press("n");
    dispatch_key_events();  // own key is suspended: nothing runs here
    trace.push_back("first run ends");
  }
}

TEST_F(KeyboardTest, TwicePressedWhileRunningDispatchesExactlyOnceMore) {
  trap(kN, pressing_itself_twice);
  headless().press("n");
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n", "first run ends", "n"}));
}

TEST_F(KeyboardTest, OffDiscardsARememberedPressAndOnDoesNotBringItBack) {
  trap(kN, n_handler);
  key_events_off(kN);  // while off, presses go to the queue
  headless().press("n");
  EXPECT_EQ(read_key(), "n");

  // A press remembered while no handler can take it yet...
  set_key_handler(kN, nullptr);
  key_events_on(kN);
  headless().press("n");
  key_events_off(kN);  // ...is discarded here
  key_events_on(kN);
  set_key_handler(kN, n_handler);
  dispatch_key_events();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(read_key(), "");
}

TEST_F(KeyboardTest, APressWaitsForItsHandlerToBeRegistered) {
  key_events_on(kN);
  headless().press("n");
  dispatch_key_events();
  EXPECT_TRUE(trace.empty());
  set_key_handler(kN, n_handler);
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n"}));
}

void restarting_handler() {
  trace.push_back("n");
  current->press("g");
  dispatch_key_events();  // g runs nested and restarts
}

void g_restarts() {
  trace.push_back("g");
  restart_simulation();
}

TEST_F(KeyboardTest, AbandonedHandlersKeysStaySuspendedUntilSwitchedOn) {
  trap(kN, restarting_handler);
  trap(kG, g_restarts);
  headless().press("n");
  EXPECT_TRUE(catch_restart([] { dispatch_key_events(); }));
  EXPECT_EQ(running_handler_depth(), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"n", "g"}));

  // Both keys are still suspended: their presses are remembered, not run.
  trace.clear();
  headless().press("n");
  headless().press("g");
  dispatch_key_events();
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(read_key(), "");

  set_key_handler(kN, n_handler);
  set_key_handler(kG, g_handler);
  key_events_on(kN);
  key_events_on(kG);
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n", "g"}));
}

TEST_F(KeyboardTest, KeysWithoutACharacterQueueZeroAndTheirScanCode) {
  headless().press("F4");  // F4 is off: it goes to the queue
  headless().press("Up");
  headless().press("Enter");
  EXPECT_EQ(read_key(), std::string("\0>", 2));  // scan code 62
  EXPECT_EQ(wait_key(), std::string(1, '\0'));
  EXPECT_EQ(wait_key(), "H");  // scan code 72
  EXPECT_EQ(read_key(), "\r");
  (void)kF4;
}

TEST_F(KeyboardTest, WaitKeyDispatchesNothingWhileWaiting) {
  trap(kN, n_handler);
  HeadlessBackend scripted(parse_tokens({"n", "a"}));
  install_backend(&scripted);
  EXPECT_EQ(wait_key(), "a");  // n arrived during the wait and is remembered
  EXPECT_TRUE(trace.empty());
  dispatch_key_events();
  EXPECT_EQ(trace, (std::vector<std::string>{"n"}));
  install_backend(&headless());
}

// Counts the polls the dispatch points ask the backend for.
class PollCountingBackend final : public HeadlessBackend {
 public:
  void poll() override { ++polls; }
  int polls = 0;
};

TEST_F(KeyboardTest, ReArmingAnArmedKeyAsksForNoPollButAChangeDoes) {
  PollCountingBackend counting;
  install_backend(&counting);
  trap(kN, n_handler);
  trap(kG, g_handler);
  dispatch_key_events();
  counting.polls = 0;
  // The main loop's pass: every key switched on and given its handler again.
  for (int pass = 0; pass < 100; ++pass) {
    trap(kN, n_handler);
    trap(kG, g_handler);
    dispatch_key_events();
  }
  EXPECT_EQ(counting.polls, 0);

  // A press while its handler is abandoned stays remembered; switching the
  // key on again asks for the poll that runs it.
  key_events_off(kN);
  set_key_handler(kG, n_handler);  // a new handler, nothing remembered: no poll
  dispatch_key_events();
  EXPECT_EQ(counting.polls, 0);
  deliver_key_press(KeyPress{34, 0, 'g'});
  dispatch_key_events();
  EXPECT_EQ(counting.polls, 1);
  EXPECT_EQ(trace, (std::vector<std::string>{"n"}));
  install_backend(&headless());
}

}  // namespace
}  // namespace vonar::testing
