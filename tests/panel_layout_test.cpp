// The control panel as a whole: background and double frame, the labels on
// their black bands in brown boxes, the logo, the footer and the order in
// which draw_panel draws its parts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel.h"
#include "panel_places.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

class PanelLayout : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    start_plant();
    draw_panel();
  }
};

TEST_F(PanelLayout, DoubleFrameWithThePanelColourBetween) {
  EXPECT_EQ(px(0, 0), 8);
  EXPECT_EQ(px(1, 1), 7);
  EXPECT_EQ(px(2, 2), 8);
  EXPECT_EQ(px(639, 479), 8);
  EXPECT_EQ(px(639, 0), 8);
  // The inner frame is 3 pixels in at the right and the bottom.
  EXPECT_EQ(px(636, 240), 8);
  EXPECT_EQ(px(637, 240), 7);
  EXPECT_EQ(px(638, 240), 7);
  EXPECT_EQ(px(100, 476), 8);
  EXPECT_EQ(px(100, 477), 7);
  EXPECT_EQ(px(3, 240), 7);
}

TEST_F(PanelLayout, BottomEdgeUnbrokenUnderTheFooter) {
  for (int x = 0; x < kScreenWidth; ++x) ASSERT_EQ(px(x, 479), 8) << "x = " << x;
}

// Every label: its text in its colour on black cells, read past whatever is
// drawn over it later, and its brown box.
struct LabelCase {
  const char* name;
  int row, column;
  std::string text;
  int colour;
  Outline frame;  // colour 6
  Overdrawn later;
};

void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class PanelLabels : public PanelLayout, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(PanelLabels, TextOnBlackBandInBrownBox) {
  const LabelCase& c = GetParam();
  Overdrawn covered = c.later;
  covered.push_back(c.frame);
  EXPECT_EQ(text_in(c.row, c.column, static_cast<int>(c.text.size()), c.colour, covered), c.text);
  EXPECT_TRUE(outline_is(c.frame, 6));
}

const Outline kBottomEdge{2, 479, 639, 479};

INSTANTIATE_TEST_SUITE_P(
    All, PanelLabels,
    ::testing::Values(
        LabelCase{"title", 2, 30, "PARALLEL SCHAKELPANEEL", 7, {232, 16, 407, 32}, {}},
        LabelCase{"generator", 6, 4, "GENERATOR", 7, {23, 80, 96, 96}, {}},
        LabelCase{"grid", 6, 69, "   NET   ", 7, {544, 80, 616, 96}, {}},
        LabelCase{"excitation", 19, 2, "BEKRACHTIGING", 7, {8, 288, 112, 304}, {}},
        LabelCase{"turbine", 24, 2, "   TURBINE   ", 7, {8, 368, 112, 384}, {}},
        LabelCase{"parallel_switch", 13, 32, "PARALLEL SCHAKELAAR", 7, {248, 192, 400, 208}, {}},
        LabelCase{"footer", 30, 23, "TOSKAMERA" + std::string(27, ' '), 7,
                  {175, 464, 464, 478}, {kBottomEdge}}),
    [](const ::testing::TestParamInfo<LabelCase>& p) { return std::string(p.param.name); });

TEST_F(PanelLayout, TitleBandIsBlackInside) {
  // Between the letters the cells are black; the letters are light grey.
  int black = 0, grey = 0;
  for (int y = 17; y < 32; ++y)
    for (int x = 233; x < 407; ++x) {
      const int c = px(x, y);
      ASSERT_TRUE(c == 0 || c == 7) << x << "," << y << " has " << c;
      (c == 0 ? black : grey)++;
    }
  EXPECT_GT(black, grey);
  EXPECT_GT(grey, 0);
  // Just outside the box the panel colour.
  EXPECT_EQ(px(231, 24), 7);
  EXPECT_EQ(px(408, 24), 7);
  EXPECT_EQ(px(300, 33), 7);
}

TEST_F(PanelLayout, LogoInitialsInTheDividedRedBox) {
  const Overdrawn logo_strokes{{614, 448, 640, 478}, {615, 449, 639, 477}, {627, 449, 627, 475},
                               {616, 463, 638, 463}, kBottomEdge};
  EXPECT_EQ(text_in(29, 78, 3, 15, logo_strokes), "K V");
  EXPECT_EQ(text_in(30, 78, 3, 15, logo_strokes), "& T");
  EXPECT_EQ(px(614, 448), 6);
  EXPECT_EQ(px(614, 478), 6);
  EXPECT_TRUE(outline_is({615, 449, 639, 477}, 12));
  for (int y = 449; y <= 475; ++y) ASSERT_EQ(px(627, y), 12);
  // The horizontal line: red on the left half, broken by three black
  // dashes on the right.
  for (int x = 616; x <= 629; ++x) EXPECT_EQ(px(x, 463), 12) << "x = " << x;
  for (int x : {630, 631, 633, 634, 636, 637}) EXPECT_EQ(px(x, 463), 0) << "x = " << x;
  for (int x : {632, 635, 638}) EXPECT_EQ(px(x, 463), 12) << "x = " << x;
}

TEST_F(PanelLayout, InstrumentsAtRestAndLampsDark) {
  EXPECT_EQ(palette(14), (Rgb6{13, 13, 13}));
  for (const Spot& lamp : places::sync_lamps) EXPECT_EQ(px_at(lamp), 14);
  EXPECT_EQ(plant.coupling_closed, 0.0f);
  // Three switches open: red lamps lit, green lamps dark.
  for (const places::SwitchPlace& s : {places::generator_switch, places::grid_switch, places::parallel_switch}) {
    EXPECT_EQ(px_at(s.red_lamp), 12);
    EXPECT_EQ(px_at(s.green_lamp), 8);
  }
}

TEST_F(PanelLayout, DrawPanelIsTheSamePictureEveryTime) {
  const std::vector<std::uint8_t> first = whole_screen();
  draw_panel();
  EXPECT_EQ(whole_screen(), first);
}

// The parts come in their fixed order, each a step of its own: watching
// every dispatch point, the landmark pixel of each part takes its final
// colour at a later dispatch point than the landmark of the part before.
TEST_F(PanelLayout, PartsAppearInOrderBetweenDispatchPoints) {
  struct Landmark {
    const char* part;
    int x, y, colour;
  };
  const Landmark landmarks[] = {
      {"inner frame", 2, 240, 8},
      {"title box", 232, 24, 6},
      {"generator label box", 23, 88, 6},
      {"grid label box", 616, 88, 6},
      {"excitation label box", 8, 296, 6},
      {"turbine label box", 8, 376, 6},
      {"logo dash", 630, 463, 0},
      {"footer box", 175, 470, 6},
      {"generator switch red lamp", 40, 160, 12},
      {"generator voltmeter rest needle", 160, 130, 0},
      {"grid voltmeter rest needle", 470, 130, 0},
      {"frequency meter tick", 333, 98, 0},
      {"wattmeter rest needle", 310, 402, 0},
      {"ammeter rest needle", 160, 402, 0},
      {"power-factor rest needle", 476, 370, 0},
      {"synchroscope letter V", 439, 197, 0},
      {"parallel switch red lamp", 290, 260, 12},
      {"first lamp", 120, 260, 14},
      {"excitation knob pointer", 50, 334, 7},
      {"turbine knob pointer", 50, 414, 7},
  };
  constexpr int kLandmarks = static_cast<int>(std::size(landmarks));
  set_screen_mode();
  std::vector<int> last_change(kLandmarks, -1);
  std::vector<int> seen(kLandmarks, 0);
  int point = 0;
  auto look = [&] {
    for (int i = 0; i < kLandmarks; ++i) {
      const int c = px(landmarks[i].x, landmarks[i].y);
      if (c != seen[i]) last_change[i] = point;
      seen[i] = c;
    }
    ++point;
  };
  watch_dispatch_points(headless(), look, [] { draw_panel(); });
  look();
  for (int i = 0; i < kLandmarks; ++i) ASSERT_EQ(seen[i], landmarks[i].colour) << landmarks[i].part;
  for (int i = 1; i < kLandmarks; ++i)
    EXPECT_LT(last_change[i - 1], last_change[i])
        << landmarks[i - 1].part << " before " << landmarks[i].part;
}

}  // namespace
}  // namespace vonar::testing
