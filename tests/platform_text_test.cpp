// Text output on the 80 x 30 grid and numbers written through pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "platform/screen_state.h"
#include "tests/test_support.h"

namespace vonar {
namespace {

using namespace vonar::testing;  // the screen reader

class Text : public testing::HeadlessTest {
 protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    set_text_colour(15);
  }
  static int row() { return screen_state().cursor_row; }
  static int column() { return screen_state().cursor_column; }
  // True if every pixel of the cell is index 0.
  static bool blank_cell(int r, int c) {
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < kCellWidth; ++x)
        if (px((c - 1) * kCellWidth + x, (r - 1) * kCellHeight + y) != 0) return false;
    return true;
  }
};

// ---- Number pictures ------------------------------------------------------

struct NumberCase {
  const char* picture;
  float value;
  const char* text;
  const char* name = nullptr;  // where the value alone does not name the case
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.picture << " of " << c.value; }

class NumberPictures : public ::testing::TestWithParam<NumberCase> {};

// "400_in_6d1": the value in a picture of 6 digits and 1 decimal, or the
// case's own name.
std::string number_case_name(const ::testing::TestParamInfo<NumberCase>& test) {
  if (test.param.name != nullptr) return test.param.name;
  const std::string picture = test.param.picture;
  const auto point = picture.find('.');
  const std::size_t decimals = point == std::string::npos ? 0 : picture.size() - point - 1;
  const std::size_t digits = point == std::string::npos ? picture.size() : point;
  return name_part(test.param.value) + "_in_" + std::to_string(digits) + "d" + std::to_string(decimals);
}

TEST_P(NumberPictures, Format) { EXPECT_EQ(format_number(GetParam().value, GetParam().picture), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Readouts, NumberPictures,
    ::testing::Values(
        // The readouts as the panel shows them.
        NumberCase{"######.#", 400.0f, "   400.0"}, NumberCase{"##.#", 50.0f, "50.0"},
        NumberCase{"###.#", -2.0f, " -2.0"}, NumberCase{"#.###", 1.0f, "1.000"},
        NumberCase{"######.#", 400.5f, "   400.5"}, NumberCase{"######.#", 0.0f, "     0.0"},
        NumberCase{"###.#", 144.9f, "144.9"}, NumberCase{"#.###", 0.866f, "0.866"},
        // Rounding to the picture, halves away from zero on the decimal
        // the float reads as.
        NumberCase{"##.#", 123.45f, "%123.5"}, NumberCase{"##.#", 49.95f, "50.0"},
        NumberCase{"##.#", 49.94f, "49.9"}, NumberCase{"###.#", 0.25f, "  0.3"},
        NumberCase{"###.#", -0.25f, " -0.3"}, NumberCase{"#.###", 0.9996f, "1.000"},
        NumberCase{"#.###", 0.0005f, "0.001"}, NumberCase{"###.#", 1.0e-30f, "  0.0"}),
    number_case_name);

INSTANTIATE_TEST_SUITE_P(
    SignsAndZeros, NumberPictures,
    ::testing::Values(
        NumberCase{"#.###", 0.5f, "0.500"}, NumberCase{"#.###", -0.5f, "-.500"},
        NumberCase{"##.#", 0.0f, " 0.0"}, NumberCase{"##.#", -0.0f, " 0.0"},
        // A negative value keeps its minus sign when it rounds to zero;
        // negative zero is no negative value.
        NumberCase{"##.#", -0.04f, "-0.0"}, NumberCase{"#.###", -0.0004f, "-.000"},
        NumberCase{"###.#", -0.01f, " -0.0"}, NumberCase{"######.#", -1e-30f, "    -0.0"},
        NumberCase{"##.#", -0.05f, "-0.1"}, NumberCase{"##.#", -9.9f, "-9.9"}),
    number_case_name);

INSTANTIATE_TEST_SUITE_P(
    Overflow, NumberPictures,
    ::testing::Values(
        NumberCase{"##.#", 99.95f, "%100.0"},   // overflows only once rounded
        NumberCase{"##.#", -9.96f, "%-10.0"},   // the sign takes a position
        NumberCase{"#.###", -1.0f, "%-1.000"}, NumberCase{"######.#", 123456.7f, "123456.7"},
        NumberCase{"######.#", 1234567.0f, "%1234567.0"}, NumberCase{"###.#", -99.9f, "-99.9"},
        NumberCase{"###.#", -100.0f, "%-100.0"}, NumberCase{"##.#", 1.0e10f, "%10000000000.0"},
        // From 2^24 on a float is a whole number, written out exactly.
        NumberCase{"######.#", 240823472.0f, "%240823472.0"},
        NumberCase{"##.#", std::numeric_limits<float>::quiet_NaN(), "%nan"},
        NumberCase{"##.#", std::numeric_limits<float>::infinity(), "%inf"},
        NumberCase{"##.#", -std::numeric_limits<float>::infinity(), "%-inf"}),
    number_case_name);

// The hard cases of rounding to a picture, each with the characters it must
// give: the value counts as the shortest decimal that reads back as the
// float, and that decimal is rounded halves away from zero.
INSTANTIATE_TEST_SUITE_P(
    HardCases, NumberPictures,
    ::testing::Values(
        // Halves of the decimal the float reads as go away from zero, whether
        // the float lies below the half, on it or above it (printf would round
        // the float itself, and its exact halves to even).
        NumberCase{"###.#", 0.35f, "  0.4", "below_half_0_35"},
        NumberCase{"######.#", 1234.45f, "  1234.5", "below_half_1234_45"},
        NumberCase{"#.###", 1.0005f, "1.001", "below_half_1_0005"},
        NumberCase{"##.#", 8.45f, " 8.5", "below_half_8_45"},
        NumberCase{"######.#", 2.25f, "     2.3", "exact_half_2_25"},
        NumberCase{"#.###", 0.0625f, "0.063", "exact_half_0_0625"},
        NumberCase{"#.###", -0.0625f, "-.063", "exact_half_minus_0_0625"},
        NumberCase{"######.#", 131072.25f, "131072.3", "exact_half_2_to_the_17"},
        NumberCase{"#######", 4194304.5f, "4194305", "exact_half_2_to_the_22"},
        NumberCase{"#######", 8388607.5f, "8388608", "exact_half_below_2_to_the_23"},
        NumberCase{"##.######", 1.0000005f, " 1.000001", "half_at_the_sixth_decimal"},
        NumberCase{"#.########", 5e-9f, "0.00000001", "half_at_the_eighth_decimal"},
        // The widest field and the narrowest, filled and overflowing.
        NumberCase{"######.#", 999999.94f, "999999.9", "widest_full"},
        NumberCase{"######.#", -99999.94f, "-99999.9", "widest_full_negative"},
        NumberCase{"######.#", -99999.95f, "%-100000.0", "widest_overflows_once_rounded"},
        NumberCase{"######.#", 999999.97f, "%1000000.0", "widest_overflows_as_a_float"},
        NumberCase{"##.#", 9.95f, "10.0", "narrowest_carries_into_tens"},
        NumberCase{"##.#", 99.94f, "99.9", "narrowest_full"},
        NumberCase{"##.#", -9.94f, "-9.9", "narrowest_full_negative"},
        NumberCase{"##.#", -9.95f, "%-10.0", "narrowest_overflows_once_rounded"},
        NumberCase{"##.#", -0.95f, "-1.0", "narrowest_negative_rounds_to_one"},
        NumberCase{"#.###", 9.9995f, "%10.000", "power_factor_overflows_once_rounded"},
        NumberCase{"#.###", -0.9995f, "%-1.000", "power_factor_negative_overflows"},
        NumberCase{"#.###", -0.9994f, "-.999", "power_factor_negative_full"},
        // Negative values that round to zero keep their sign; negative zero has none.
        NumberCase{"##.#", -0.049999997f, "-0.0", "largest_negative_rounding_to_zero"},
        NumberCase{"##.#", -0.05f, "-0.1", "negative_half_rounds_away"},
        NumberCase{"#.###", -0.00049f, "-.000", "negative_to_zero_in_three_decimals"},
        NumberCase{"#.###", -1e-45f, "-.000", "smallest_negative_float"},
        NumberCase{"#.###", 1e-45f, "0.000", "smallest_positive_float"},
        NumberCase{"######.#", -0.0f, "     0.0", "negative_zero_widest"},
        // Around 2^24, where floats become whole numbers two apart and are
        // written out exactly.
        NumberCase{"######.#", 16777215.0f, "%16777215.0", "below_2_to_the_24"},
        NumberCase{"######.#", 16777216.0f, "%16777216.0", "at_2_to_the_24"},
        NumberCase{"#.###", 16777217.0f, "%16777216.000", "literal_above_2_to_the_24_rounds_to_it"},
        NumberCase{"######.#", 16777218.0f, "%16777218.0", "above_2_to_the_24"},
        NumberCase{"######.#", -16777215.0f, "%-16777215.0", "below_minus_2_to_the_24"},
        NumberCase{"######.#", 8388607.5f, "%8388607.5", "half_below_2_to_the_23"},
        NumberCase{"##.#", 3.40282347e38f, "%340282346638528859811704183484516925440.0", "largest_float"},
        // Pictures of other shapes: no position before the point, none after it.
        NumberCase{".#", 0.25f, ".3", "no_integer_position"},
        NumberCase{".#", -0.25f, "%-0.3", "no_integer_position_negative"},
        NumberCase{".###", 1.0f, "%1.000", "no_integer_position_overflow"},
        NumberCase{"#.", 2.5f, "3.", "no_decimals_with_point"},
        NumberCase{"#", 0.5f, "1", "one_position_half"},
        NumberCase{"#", 9.5f, "%10", "one_position_overflow"},
        NumberCase{"###", -0.4f, " -0", "negative_to_zero_without_point"},
        NumberCase{"##.######", 0.1f, " 0.100000", "six_decimals"},
        NumberCase{"#.########", 0.33333334f, "0.33333334", "eight_decimals"},
        NumberCase{"#.########", -4e-9f, "-.00000000", "eight_decimals_negative_to_zero"}),
    number_case_name);

TEST_F(Text, PrintNumberIsOneTextItem) {
  // A field of 8 that does not fit into the last 5 columns starts a row.
  set_cursor(3, 76);
  print_number(400.0f, "######.#", kStayOnRow);
  EXPECT_EQ(text_at(4, 1, 8), "   400.0");
  EXPECT_EQ(row(), 4);
  EXPECT_EQ(column(), 9);
  EXPECT_TRUE(blank_cell(3, 76));
  print_number(50.0f, "##.#", kNewline);
  EXPECT_EQ(text_at(4, 9, 4), "50.0");
  EXPECT_EQ(row(), 5);
  EXPECT_EQ(column(), 1);
}

TEST_F(Text, NegativeReadingsThatRoundToZeroShowTheirSign) {
  // The panel's readouts as they are printed: a slightly negative power
  // or power factor keeps its minus sign in the cells.
  set_cursor(7, 10);
  print_number(-0.04f, "##.#", kStayOnRow);
  print_number(-0.0004f, "#.###", kStayOnRow);
  print_number(-0.01f, "###.#", kStayOnRow);
  EXPECT_EQ(text_at(7, 10, 14), "-0.0-.000 -0.0");
}

// ---- Cells ----------------------------------------------------------------

TEST_F(Text, EveryCharacterPaintsItsWholeCell) {
  fill_box(0, 0, 639, 479, 9);
  set_text_colour(12);
  set_cursor(2, 30);
  const std::string text = {'A', static_cast<char>(219), static_cast<char>(248), ' '};
  print_text(text, kStayOnRow);
  // Row 2, column 30 starts at (232, 16): dots in the text colour, the rest black.
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(glyph_shows(screen_state(), 232 + 8 * i, 16, static_cast<unsigned char>(text[i]), {12}))
        << "character " << i;
  // The neighbouring cells keep their pixels.
  EXPECT_EQ(px(231, 20), 9);
  EXPECT_EQ(px(264, 20), 9);
  EXPECT_EQ(px(240, 15), 9);
  EXPECT_EQ(px(240, 32), 9);
  EXPECT_EQ(column(), 34);
}

TEST_F(Text, SpacesOverANumberLeaveBlackCells) {
  set_text_colour(12);
  set_cursor(11, 17);
  print_number(400.5f, "######.#", kStayOnRow);
  fill_box(120, 160, 207, 175, 14);  // and something drawn over it
  set_cursor(11, 17);
  print_text("        ", kStayOnRow);
  for (int c = 17; c < 25; ++c) EXPECT_TRUE(blank_cell(11, c)) << c;
  EXPECT_EQ(px(127, 165), 14);  // outside the field nothing changed
  EXPECT_EQ(px(192, 165), 14);
}

TEST_F(Text, ColourChangesOnlyLaterText) {
  set_text_colour(4);
  print_text("A", kStayOnRow);
  set_text_colour(10);
  print_text("A", kStayOnRow);
  int first = 0, second = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      first += px(x, y) == 4;
      second += px(8 + x, y) == 10;
    }
  EXPECT_GT(first, 0);
  EXPECT_EQ(first, second);
}

// ---- Cursor and fitting ---------------------------------------------------

struct FitCase {
  const char* name;
  int row, column, length;
  int start_row, start_column;  // where the text's first character lands
  int end_row, end_column;      // the cursor afterwards (without newline)
  bool past_last_column;
};

class Fitting : public Text, public ::testing::WithParamInterface<FitCase> {};

TEST_P(Fitting, TextStartsWhereItFits) {
  const FitCase c = GetParam();
  set_cursor(c.row, c.column);
  std::string text(static_cast<std::size_t>(c.length), 'x');
  text.front() = 'B';
  print_text(text, kStayOnRow);
  EXPECT_EQ(char_at(c.start_row, c.start_column), 'B');
  EXPECT_EQ(row(), c.end_row);
  EXPECT_EQ(column(), c.end_column);
  EXPECT_EQ(screen_state().cursor_past_last_column, c.past_last_column);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fitting,
    ::testing::Values(
        FitCase{"too_long_moves_down", 5, 42, 52, 6, 1, 6, 53, false},
        FitCase{"exactly_fills_the_row", 5, 42, 39, 5, 42, 5, 80, true},
        FitCase{"one_too_many", 5, 42, 40, 6, 1, 6, 41, false},
        FitCase{"column_one_does_not_move", 5, 1, 52, 5, 1, 5, 53, false},
        FitCase{"longer_than_a_row_wraps", 5, 1, 100, 5, 1, 6, 21, false},
        FitCase{"longer_than_a_row_from_mid_row", 5, 10, 100, 6, 1, 7, 21, false},
        FitCase{"whole_row", 5, 1, 80, 5, 1, 5, 80, true},
        FitCase{"single_char_in_last_column", 5, 80, 1, 5, 80, 5, 80, true},
        FitCase{"no_scroll_on_the_last_row", 30, 42, 52, 30, 1, 30, 53, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Text, AfterTheLastColumnTheNextCharacterStartsTheNextRow) {
  set_cursor(7, 79);
  print_text("ab", kStayOnRow);
  EXPECT_EQ(row(), 7);
  EXPECT_EQ(column(), 80);
  // A later text sees no columns left, even a single character.
  print_text("c", kStayOnRow);
  EXPECT_EQ(text_at(7, 79, 2), "ab");
  EXPECT_EQ(char_at(8, 1), 'c');
  EXPECT_EQ(row(), 8);
  EXPECT_EQ(column(), 2);
  // A newline after filling the row moves down once, not twice.
  set_cursor(12, 75);
  print_text("vwxyz", kNewline);
  EXPECT_EQ(row(), 13);
  EXPECT_EQ(column(), 1);
  // An empty text neither moves nor paints.
  set_cursor(14, 80);
  print_text("z", kStayOnRow);
  print_text("", kStayOnRow);
  EXPECT_EQ(row(), 14);
  EXPECT_EQ(column(), 80);
}

TEST_F(Text, EmptyTextWithNewlineOnlyMovesDown) {
  fill_box(0, 0, 639, 479, 9);
  const auto before = screen_state().pixels;
  set_cursor(3, 30);
  print_text("", kNewline);
  EXPECT_EQ(row(), 4);
  EXPECT_EQ(column(), 1);
  print_text("", kNewline);
  EXPECT_EQ(row(), 5);
  EXPECT_EQ(screen_state().pixels, before);
}

TEST_F(Text, NeverScrollsPastTheLastRow) {
  fill_box(0, 0, 639, 463, 9);  // rows 1 to 29
  const auto above = [] {
    return std::vector<std::uint8_t>(screen_state().pixels.begin(), screen_state().pixels.begin() + 464 * kScreenWidth);
  };
  const auto rows_1_to_29 = above();
  set_cursor(30, 1);
  print_text("last", kNewline);
  EXPECT_EQ(row(), 30);
  EXPECT_EQ(column(), 1);
  print_text(std::string(200, 'y'), kNewline);
  EXPECT_EQ(row(), 30);
  EXPECT_EQ(column(), 1);
  print_text(std::string(85, 'q'), kStayOnRow);
  EXPECT_EQ(row(), 30);
  EXPECT_EQ(column(), 6);
  EXPECT_EQ(above(), rows_1_to_29);  // nothing moved up
  EXPECT_EQ(char_at(30, 5), 'q');
}

TEST_F(Text, CursorIsHeldToTheGrid) {
  const struct {
    int row, column, expected_row, expected_column;
  } cases[] = {{0, 0, 1, 1}, {31, 81, 30, 80}, {-5, 40, 1, 40}, {15, 200, 15, 80}, {30, 80, 30, 80}};
  for (const auto& c : cases) {
    set_cursor(c.row, c.column);
    EXPECT_EQ(row(), c.expected_row) << c.row;
    EXPECT_EQ(column(), c.expected_column) << c.column;
  }
  // set_cursor also forgets a row written to its end.
  set_cursor(3, 80);
  print_text("x", kStayOnRow);
  set_cursor(3, 80);
  print_text("y", kStayOnRow);
  EXPECT_EQ(char_at(3, 80), 'y');
  EXPECT_EQ(row(), 3);
}

}  // namespace
}  // namespace vonar
