// The title and explanation screens: their texts where the operator reads
// them, the banner's block letters, no scrolling, and the wait for a key.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/key_script.h"
#include "screens/screens.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

constexpr char kFull = '\xDB';
constexpr char kUpper = '\xDF';

struct RowText {
  int row, column;
  std::string text;
  int colour;  // of the glyph pixels
};

void PrintTo(const RowText& c, std::ostream* os) { *os << "row " << c.row << " col " << c.column; }

// The colour of every lit pixel in the text's cells (-1 if mixed or none).
int glyph_colour(const RowText& c) {
  int colour = -1;
  const int x0 = (c.column - 1) * kCellWidth, y0 = (c.row - 1) * kCellHeight;
  for (int y = y0; y < y0 + kCellHeight; ++y)
    for (int x = x0; x < x0 + static_cast<int>(c.text.size()) * kCellWidth; ++x) {
      const int p = screen_state().at(x, y);
      if (p == 0) continue;
      if (colour != -1 && colour != p) return -1;
      colour = p;
    }
  return colour;
}

// ---- Explanation screen ----------------------------------------------------

class ExplanationScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    headless().press("Space");  // typed beforehand: the wait ends at once
    show_explanation_screen();
  }
};

// The lines of the explanation screen, every line that shows a number
// among them (the function keys, the windows for closing, the limits).
const RowText kExplanationLines[] = {
    {1, 26, "TOELICHTING OP HET PROGRAMMA", 10},
    {2, 1, "Caps Lock en Num Lock moeten uit staan !", 12},
    {4, 1, "  N.................................net in", 15},
    {5, 1, "  F9................................net uit", 15},
    {7, 1, "  F8................................generator uit", 15},
    {9, 1, "                                ]...meer vermogen snel", 15},
    {17, 1, "  voorwaarden: generator in, net in, 48< f < 52 Hz, 380 < U < 420 V", 15},
    {18, 1, "  F4................................Vectoren aan", 15},
    {20, 1, "  F10...............................Parallelschakelaar uit", 15},
    {21, 1, "  F1................................Einde", 15},
    // Too long for the rest of row 21: it starts a row of its own.
    {22, 1, "  F6 = Helpscherm                F5 = Helpscherm weg", 13},
    {23, 1, "Wanneer deze grenzen worden overschreden valt de generator en eventueel", 15},
    {25, 1, "- maximale lijnspanning generator        700 V", 15},
    {26, 1, "- maximale frequentie generator          60 Hz", 15},
    {27, 1, "- maximale statorstroom                  145 A", 15},
    {28, 1, "- maximale turbine vermogen              96 kW", 15},
    {29, 1, "- maximale lasthoek                      80 \xF8", 15},
};

class ExplanationRows : public ExplanationScreen,
                        public ::testing::WithParamInterface<RowText> {};

TEST_P(ExplanationRows, TextStandsInItsRowAndColour) {
  const RowText& c = GetParam();
  EXPECT_EQ(text_at(c.row, c.column, static_cast<int>(c.text.size())), c.text);
  EXPECT_EQ(glyph_colour(c), c.colour);
}

INSTANTIATE_TEST_SUITE_P(Lines, ExplanationRows, ::testing::ValuesIn(kExplanationLines),
                         [](const auto& test) { return "row" + std::to_string(test.param.row); });

// Every digit the screen shows, read cell by cell, lies in one of the lines
// above: no number stands anywhere else.
TEST_F(ExplanationScreen, EveryNumberIsInALineOfTheTable) {
  const auto in_a_line = [](int row, int column) {
    for (const RowText& line : kExplanationLines)
      if (line.row == row && column >= line.column &&
          column < line.column + static_cast<int>(line.text.size()))
        return true;
    return false;
  };
  int digits = 0;
  for (int row = 1; row <= kTextRows; ++row)
    for (int column = 1; column <= kTextColumns; ++column) {
      const char c = char_at(row, column);
      if (c < '0' || c > '9') continue;
      ++digits;
      EXPECT_TRUE(in_a_line(row, column)) << "the digit " << c << " at row " << row << ", column "
                                          << column << " is in no line of the table";
    }
  // As many as the lines hold: the screen was read.
  int in_lines = 0;
  for (const RowText& line : kExplanationLines)
    for (char c : line.text) in_lines += c >= '0' && c <= '9' ? 1 : 0;
  EXPECT_EQ(digits, in_lines);
}

TEST_F(ExplanationScreen, Row21EndsAfterEindeAndRow3StaysEmpty) {
  EXPECT_EQ(text_at(21, 42, 39), std::string(39, ' '));
  EXPECT_EQ(text_at(3, 1, 80), std::string(80, ' '));
}

TEST_F(ExplanationScreen, LimitValuesLineUpInColumn42) {
  for (int row = 25; row <= 29; ++row) {
    EXPECT_EQ(text_at(row, 41, 1), " ") << row;
    EXPECT_NE(text_at(row, 42, 1), " ") << row;
  }
}

TEST_F(ExplanationScreen, NothingScrolls) {
  // Row 1 still holds the heading and the cursor stays on row 29.
  EXPECT_EQ(text_at(1, 26, 11), "TOELICHTING");
  EXPECT_EQ(screen_state().cursor_row, 29);
  EXPECT_EQ(text_at(30, 1, 80), std::string(80, ' '));
}

// ---- Title screen -----------------------------------------------------------

class TitleScreen : public HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    headless().press("Space");
    show_title_screen();
  }
};

class TitleRows : public TitleScreen, public ::testing::WithParamInterface<RowText> {};

TEST_P(TitleRows, TextStandsInItsRowAndColour) {
  const RowText& c = GetParam();
  EXPECT_EQ(text_at(c.row, c.column, static_cast<int>(c.text.size())), c.text);
  EXPECT_EQ(glyph_colour(c), c.colour);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TitleRows,
    ::testing::Values(RowText{4, 23, "P A R A L L E L S C H A K E L E N", 3},
                      RowText{10, 35, "versie 2.5", 15}, RowText{15, 36, "K V & T", 15},
                      RowText{16, 29, "S  O  F  T  W  A  R  E", 13},
                      RowText{29, 16, "V E L D R A M I K", 12}),
    [](const auto& test) { return "row" + std::to_string(test.param.row); });

TEST_F(TitleScreen, LastRowHoldsTheCreditsUnderTheirFrame) {
  // The frame's bottom edge at y = 470 runs through row 30's cells, so the
  // row is read with that pixel row left out.
  const std::string text = "ORVANTE  TOSKAMERA";
  const Ink red_past_frame{12, true, {{0, 470, kScreenWidth - 1, 470}}};
  for (int i = 0; i < static_cast<int>(text.size()); ++i)
    EXPECT_TRUE(cell_shows(screen_state(), 30, 16 + i, static_cast<unsigned char>(text[i]), red_past_frame))
        << text[i];
  EXPECT_EQ(px(110, 470), 12);
  EXPECT_EQ(px(300, 470), 12);
}

TEST_F(TitleScreen, BannerIsBuiltOfFullAndUpperHalfBlocks) {
  // The R's leg is drawn into the cells of columns 46 to 48 on rows 8 and 9,
  // the N's diagonal into its middle column 39 on rows 7 to 9; the cross
  // runs through these rows left of column 26 and right of 52.
  auto leg_cell = [](int row, int column) {
    return (row >= 8 && column >= 46 && column <= 48) || column == 39;
  };
  for (int row = 7; row <= 9; ++row)
    for (int column = 26; column <= 52; ++column) {
      if (leg_cell(row, column)) continue;
      const char c = char_at(row, column);
      const bool gap = column < 30 || column > 48 || (column - 30) % 4 == 3;
      if (gap)
        EXPECT_EQ(c, ' ') << row << "," << column;
      else if (row == 9)
        EXPECT_TRUE(c == ' ' || c == kUpper) << "row 9, column " << column;
      else
        EXPECT_TRUE(c == ' ' || c == kUpper || c == kFull) << row << "," << column;
    }
  // Each letter stands on a full-block stroke in its first column.
  for (int column : {30, 34, 38, 42, 46}) {
    EXPECT_EQ(char_at(7, column), kFull) << column;
    EXPECT_EQ(char_at(8, column), kFull) << column;
  }
}

TEST_F(TitleScreen, BannerAndLegAreCyan) {
  int lit = 0;
  for (int y = 96; y < 144; ++y)
    for (int x = 232; x < 392; ++x)
      if (px(x, y) != 0) {
        ASSERT_EQ(px(x, y), 3) << x << "," << y;
        ++lit;
      }
  EXPECT_GT(lit, 0);
}

TEST_F(TitleScreen, LegOfRIsFilledBetweenItsSlantedSides) {
  // Below the upper half blocks of row 8 the middle of the R's cells would be
  // black; the leg runs down to the right through them.
  EXPECT_EQ(px(373, 122), 3);
  EXPECT_EQ(px(377, 128), 3);
  // Left of the leg and right of it the cells stay black.
  EXPECT_EQ(px(368, 124), 0);
  EXPECT_EQ(px(382, 122), 0);
}

TEST_F(TitleScreen, DiagonalOfNRunsFromTopLeftToBottomRight) {
  // The N's middle cells (x 304..311) hold a band that falls to the right:
  // near the top it touches the left stem, near the foot the right stem.
  EXPECT_EQ(px(305, 100), 3);
  EXPECT_EQ(px(310, 100), 0);
  EXPECT_EQ(px(307, 116), 3);
  EXPECT_EQ(px(305, 124), 0);
  EXPECT_EQ(px(310, 124), 3);
  EXPECT_EQ(px(306, 132), 0);
  EXPECT_EQ(px(311, 132), 3);
  // No arch: the top of the middle cell is not a bar across the N.
  EXPECT_EQ(px(310, 97), 0);
  // The stems stand whole on rows 7 and 8.
  for (int y = 96; y < 128; ++y) {
    EXPECT_EQ(px(296, y), 3) << y;
    EXPECT_EQ(px(319, y), 3) << y;
  }
}

TEST_F(TitleScreen, CrossRunsBehindTheLogoWithGaps) {
  // The cross's two lines meet at the middle; the logo rows cut them.
  // The cross starts at the frame's lower corners, drawn over them.
  EXPECT_EQ(px(120, 70), 8);
  EXPECT_EQ(px(500, 70), 8);
  // Half-way down, the two lines stand left and right of the middle.
  int left = 0, right = 0;
  for (int x = 0; x < kScreenWidth; ++x)
    if (px(x, 300) == 8) (x < 320 ? left : right) += 1;
  EXPECT_GE(left, 1);
  EXPECT_GE(right, 1);
  // Row 15's cells span columns 29 to 42, row 16's columns 29 to 50.
  int grey_in_logo_cells = 0;
  for (int y = 224; y < 240; ++y)
    for (int x = 224; x < 336; ++x) grey_in_logo_cells += px(x, y) == 8;
  for (int y = 240; y < 256; ++y)
    for (int x = 224; x < 408; ++x) grey_in_logo_cells += px(x, y) == 8;
  EXPECT_EQ(grey_in_logo_cells, 0);
  // Just above and below the logo the lines go on.
  int grey_above = 0, grey_below = 0;
  for (int x = 224; x < 408; ++x) {
    grey_above += px(x, 223) == 8;
    grey_below += px(x, 256) == 8;
  }
  EXPECT_GE(grey_above, 2);
  EXPECT_GE(grey_below, 2);
  // The subject's frame and the credits' frame.
  EXPECT_EQ(px(120, 40), 3);
  EXPECT_EQ(px(500, 40), 3);
  EXPECT_EQ(px(110, 425), 12);
  EXPECT_EQ(px(510, 470), 12);
}

TEST_F(TitleScreen, NothingScrolls) {
  EXPECT_EQ(screen_state().cursor_row, 30);
  EXPECT_EQ(text_at(4, 23, 3), "P A");
}

// ---- Waiting for a key -------------------------------------------------------

class KeyWaits : public HeadlessTest {};

TEST_F(KeyWaits, KeysTypedBeforehandEndBothWaitsWithoutIdling) {
  headless().press("x");
  headless().press("y");
  show_title_screen();
  EXPECT_EQ(queued_characters(), 1);
  show_explanation_screen();
  EXPECT_EQ(queued_characters(), 0);
  EXPECT_EQ(headless().idle_points(), 0u);
}

TEST_F(KeyWaits, AFunctionKeyIsConsumedWhole) {
  headless().press("F2");  // code 0 and scan code 60
  headless().press("Space");
  show_title_screen();
  EXPECT_EQ(queued_characters(), 1);
  show_explanation_screen();
  EXPECT_EQ(queued_characters(), 0);
}

TEST_F(KeyWaits, TheWaitIdlesUntilAKeyArrives) {
  HeadlessBackend scripted(parse_tokens({"idle:3", "Enter"}));
  install_backend(&scripted);
  show_explanation_screen();
  EXPECT_EQ(scripted.idle_points(), 4u);
  EXPECT_EQ(queued_characters(), 0);
  install_backend(&headless());
}

TEST_F(KeyWaits, NeitherScreenTouchesPlantOrPalette) {
  headless().press("a");
  headless().press("b");
  show_title_screen();
  show_explanation_screen();
  for (const PlantField& field : kPlantFields) EXPECT_EQ(plant.*field.member, 0.0f) << field.name;
  for (int i = 0; i < kPaletteSize; ++i) EXPECT_EQ(palette(i), kDefaultPalette[i]) << i;
}

}  // namespace
}  // namespace vonar::testing
