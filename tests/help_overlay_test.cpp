// The help overlay on the panel: F6 writes the ten key summaries, F5 paints
// them away with the panel colour and touches nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel.h"
#include "screens/screens.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

// Presses F5 and F6 on a freshly drawn panel and compares the pixels, the text and the plant's
// fields before and after. SetUp starts the plant and draws the panel before it attaches the two
// handlers, so every test begins from a panel without help. Each press puts in a key and
// dispatches it at once, so that the test can then look at the screen.
class HelpOverlay : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
    // As the main loop leaves them: F5 and F6 on with their handlers.
    for (int key : {5, 6}) key_events_on(key);
    set_key_handler(5, hide_help_overlay);
    set_key_handler(6, show_help_overlay);
  }

  void press(const char* token) {
    headless().press(token);
    dispatch_key_events();
  }

};

struct HelpTextCase {
  int row, column;
  std::string text;
};

// The fixture is set up again for each text, so every case presses F6 on its own clean panel.
class HelpTexts : public HelpOverlay, public ::testing::WithParamInterface<HelpTextCase> {};

TEST_P(HelpTexts, F6WritesTheTextInLightMagentaOnBlack) {
  const HelpTextCase& c = GetParam();
  press("F6");
  EXPECT_EQ(text_at(c.row, c.column, static_cast<int>(c.text.size())), c.text);
  // Every pixel of the text's cells is black or light magenta.
  const int x0 = (c.column - 1) * kCellWidth, y0 = (c.row - 1) * kCellHeight;
  // Rows and columns count from 1, so column 2 begins one cell width from the left edge.
  int lit = 0;
  for (int y = y0; y < y0 + kCellHeight; ++y)
    for (int x = x0; x < x0 + static_cast<int>(c.text.size()) * kCellWidth; ++x) {
      ASSERT_TRUE(px(x, y) == 0 || px(x, y) == 13) << x << "," << y;
      lit += px(x, y) == 13;
    }
  // Without this a wholly black area would pass the loop above.
  EXPECT_GT(lit, 0);
  EXPECT_EQ(screen_state().text_colour, 13);
}

INSTANTIATE_TEST_SUITE_P(
    TenPlaces, HelpTexts,
    ::testing::Values(HelpTextCase{2, 2, "F1 = einde"},
                      HelpTextCase{2, 56, "F6 = help, F5 = help weg"},
                      HelpTextCase{13, 2, "G = generator in"}, HelpTextCase{14, 2, "F8 = uit"},
                      HelpTextCase{13, 70, "N = net in"}, HelpTextCase{14, 70, "F9 = uit"},
                      HelpTextCase{19, 30, "Shift S = schakelaar in, F10 = uit"},
                      HelpTextCase{20, 30, "F4 = vectoren, C = terug"},
                      HelpTextCase{23, 2, "Q-- W- R+ T++"},
                      HelpTextCase{28, 2, "I-- O- [+ ]++"}),
    [](const auto& test) {
      // Gives names such as row2_column56, unique because no two texts begin at the same place.
      return "row" + std::to_string(test.param.row) + "_column" + std::to_string(test.param.column);
    });

TEST_F(HelpOverlay, F5WithoutF6LeavesThePanelAsItWas) {
  const auto before = whole_screen();
  press("F5");
  EXPECT_EQ(whole_screen(), before);
}

TEST_F(HelpOverlay, F6F6F5LeavesNoTrace) {
  const auto before = whole_screen();
  press("F6");
  // Shows that F6 really drew something; otherwise the last comparison would hold even if neither
  // key did anything.
  EXPECT_NE(whole_screen(), before);
  press("F6");
  press("F5");
  EXPECT_EQ(whole_screen(), before);
}

TEST_F(HelpOverlay, ChangesNoPlantField) {
  // A copy, so that later changes to the plant cannot reach it.
  const PlantState before = plant;
  press("F6");
  press("F5");
  for (const PlantField& field : kPlantFields)
    EXPECT_EQ(plant.*field.member, before.*field.member) << field.name;
}

}  // namespace
}  // namespace vonar::testing
