// The end screen and the closing animation: the department line's colour
// cycle, the greeting that wraps, which keys end the waits, the glass, and
// the three-second hold, also across midnight.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless/key_script.h"
#include "screens/screens.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

// Thrown by a test's idle hook to stop a sequence that would go on forever.
struct StopSequence {};

// A headless backend that idles for ever and calls a hook at each idle
// point, after the clock has advanced.
class HookedBackend : public HeadlessBackend {
 public:
  HookedBackend() : HeadlessBackend(parse_tokens({"idle:100000000"})) {}
  void idle(float seconds, bool until_input) override {
    HeadlessBackend::idle(seconds, until_input);
    ++idles;
    if (hook) hook();
  }
  std::function<void()> hook;
  long idles = 0;
};

// The colour of the first lit pixel of a text cell, 0 if the cell is dark.
int cell_colour(int row, int column) {
  const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
  for (int y = y0; y < y0 + kCellHeight; ++y)
    for (int x = x0; x < x0 + kCellWidth; ++x)
      if (screen_state().at(x, y) != 0) return screen_state().at(x, y);
  return 0;
}

class EndSequences : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    install_backend(&hooked_);
  }

  // Runs a routine that ends the program; true if it did.
  static bool ends_program(void (*routine)()) {
    try {
      routine();
    } catch (const ProgramEnded&) {
      return true;
    } catch (const StopSequence&) {
    }
    return false;
  }

  HookedBackend hooked_;
};

// ---- End screen ---------------------------------------------------------------

TEST_F(EndSequences, DepartmentLineCyclesThroughColours1To15NeverBlack) {
  std::vector<int> colours;
  long pressed_at = -1;
  hooked_.hook = [&] {
    const int colour = cell_colour(11, 28);  // the T of TOSKAMERA
    if (colours.empty() || colours.back() != colour) colours.push_back(colour);
    if (colours.size() == 18 && pressed_at < 0) {
      pressed_at = hooked_.idles;
      hooked_.press("Space");
    }
  };
  EXPECT_TRUE(ends_program(show_end_screen));
  std::vector<int> expected;
  for (int i = 0; i < 18; ++i) expected.push_back(i % 15 + 1);
  EXPECT_EQ(colours, expected);
  EXPECT_EQ(plant.emf_constant, 3.0f);
  // The key is noticed at the start of the next pass: within one delay.
  const long delay_idles = hooked_.idles - pressed_at;
  EXPECT_GT(delay_idles, 0);
  EXPECT_LT(delay_idles, 200);
}

struct EndRowCase {
  int row, column;
  std::string text;
};

class EndScreenRows : public EndSequences, public ::testing::WithParamInterface<EndRowCase> {};

TEST_P(EndScreenRows, TextStandsInItsRow) {
  const EndRowCase& c = GetParam();
  hooked_.hook = [] { throw StopSequence{}; };
  EXPECT_FALSE(ends_program(show_end_screen));
  EXPECT_EQ(text_at(c.row, c.column, static_cast<int>(c.text.size())), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, EndScreenRows,
    ::testing::Values(EndRowCase{5, 1, "EINDE PROGRAMMA VONAR"}, EndRowCase{7, 1, "      BRANTELLO"},
                      EndRowCase{9, 1, "                 VELDRAMIK"},
                      EndRowCase{11, 1, "                           TOSKAMERA"},
                      // Too long for the rest of row 12: written on row 13.
                      EndRowCase{12, 1, std::string(80, ' ')},
                      EndRowCase{13, 37, "NOG EEN PRETTIGE DAG !"},
                      EndRowCase{13, 1, std::string(36, ' ')}),
    [](const auto& test) {
      return "row" + std::to_string(test.param.row) + "_column" + std::to_string(test.param.column);
    });

// A key that reaches the character queue ends the end screen; a key of the
// key table runs its handler instead.
struct EndKeyCase {
  const char* token;
  bool ends;
};

class EndScreenKeys : public EndSequences, public ::testing::WithParamInterface<EndKeyCase> {};

int handler_runs = 0;
void count_run() { ++handler_runs; }

TEST_P(EndScreenKeys, OnlyKeysOutsideTheKeyTableEndIt) {
  handler_runs = 0;
  define_key(18, 0, 49);  // N, as the start of the simulation defines it
  key_events_on(18);
  set_key_handler(18, count_run);
  hooked_.hook = [&] {
    if (hooked_.idles == 1) hooked_.press(GetParam().token);
    if (hooked_.idles == 400) throw StopSequence{};
  };
  EXPECT_EQ(ends_program(show_end_screen), GetParam().ends);
  EXPECT_EQ(handler_runs, GetParam().ends ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, EndScreenKeys,
                         ::testing::Values(EndKeyCase{"Space", true}, EndKeyCase{"Enter", true},
                                           EndKeyCase{"F2", true}, EndKeyCase{"k", true},
                                           EndKeyCase{"n", false}),
    [](const auto& test) { return token_name(test.param.token); });

// ---- Closing animation --------------------------------------------------------

class ClosingAnimation : public EndSequences {
 protected:
  // Runs the animation; at the first idle point of the first hold two keys
  // are typed: one ends the animation at the start of the next cycle, the
  // other the end screen that follows.
  void run_one_cycle() {
    hooked_.hook = [&] {
      const bool toast = cell_colour(3, 7) != 0;
      if (toast && !seen_toast_) {
        seen_toast_ = true;
        first_clock_ = hooked_.clock_seconds();
        glass_ = screen_state();
        hooked_.press("Space");
        hooked_.press("Space");
      }
      if (toast) {
        ++hold_idles_;
        last_clock_ = hooked_.clock_seconds();
      }
      if (hooked_.idles > 5000) throw StopSequence{};
    };
    ended_ = ends_program(show_closing_animation);
  }

  bool ended_ = false;
  bool seen_toast_ = false;
  long hold_idles_ = 0;
  float first_clock_ = 0, last_clock_ = 0;
  ScreenState glass_;
};

TEST_F(ClosingAnimation, HoldsThreeSecondsThenTheEndScreenFollowsAtOnce) {
  run_one_cycle();
  EXPECT_TRUE(ended_);
  // Each idle point is 1/100 s of the clock.
  EXPECT_GE(hold_idles_, 299);
  EXPECT_LE(hold_idles_, 302);
  EXPECT_NEAR(last_clock_ - first_clock_, 3.0f, 0.03f);
  // The key typed during the hold is acted on after the clear: the end
  // screen stands on an otherwise empty screen.
  EXPECT_EQ(text_at(5, 1, 21), "EINDE PROGRAMMA VONAR");
  EXPECT_EQ(text_at(3, 1, 80), std::string(80, ' '));
  EXPECT_EQ(px(320, 260), 0);
}

TEST_F(ClosingAnimation, HoldEndsAfterThreeSecondsAcrossMidnight) {
  // The glass takes a little over two seconds of idle points to draw; start
  // so that midnight falls in the middle of the hold.
  hooked_.set_clock(86400.0f - 2.28f - 1.5f);
  run_one_cycle();
  EXPECT_TRUE(ended_);
  EXPECT_GT(first_clock_, 86398.0f);
  EXPECT_LT(last_clock_, 2.0f);  // the clock started again at 0
  EXPECT_GE(hold_idles_, 299);
  EXPECT_LE(hold_idles_, 302);
}

TEST_F(ClosingAnimation, TheFilledGlassInAmberUnderWhiteFoam) {
  run_one_cycle();
  ASSERT_TRUE(seen_toast_);
  auto at = [&](int x, int y) { return glass_.at(x, y); };
  EXPECT_EQ(at(320, 300), 4);  // beer
  EXPECT_EQ(at(320, 250), 4);
  EXPECT_EQ(at(320, 150), 15);  // foam
  EXPECT_EQ(at(200, 260), 0);   // outside the glass
  EXPECT_EQ(at(320, 350 + 36), 7);  // the foot's front edge
  // The toast in light magenta over the glass.
  int toast_pixels = 0;
  for (int y = 32; y < 48; ++y)
    for (int x = 48; x < 56; ++x) toast_pixels += glass_.at(x, y) == 13;
  EXPECT_GT(toast_pixels, 0);
  EXPECT_EQ(palette(4), (Rgb6{55, 40, 2}));
}

TEST_F(ClosingAnimation, F1DuringTheFillingStartsTheEndScreenAtOnce) {
  key_events_on(1);
  set_key_handler(1, show_end_screen);
  bool toast = false;
  hooked_.hook = [&] {
    toast = toast || cell_colour(3, 7) != 0;
    if (hooked_.idles == 20) hooked_.press("F1");
    if (hooked_.idles == 21) hooked_.press("Space");
    if (hooked_.idles > 2000) throw StopSequence{};
  };
  EXPECT_TRUE(ends_program(show_closing_animation));
  EXPECT_FALSE(toast);
  EXPECT_LT(hooked_.idles, 300);
  EXPECT_EQ(text_at(5, 1, 21), "EINDE PROGRAMMA VONAR");
}

}  // namespace
}  // namespace vonar::testing
