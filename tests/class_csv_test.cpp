// The class report's table: every text quoted and kept from being read as a
// formula, the row of a report and of a failed replay, the checks on a
// report's fields, and the summary row.
#include "tools/class_csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_names.h"

namespace {

using vonar::class_csv_line;
using vonar::class_row;
using vonar::ClassRow;
using vonar::csv_text;

// A JSON report becomes a row of cells in class_row, and class_csv_line writes that row as text,
// with csv_text and csv_number setting the form of the cells. Rows hold texts as they came;
// quoting and the guard against formulas are added only when the line is written, so tests look at
// both stages. class_summary_row takes the finished rows and makes one more row of the same shape.
// Most row tests start from the valid report() and change a few fields, so a failure points at
// those fields.
struct TextCase {
  const char* name;
  // A std::string and not a char pointer, because the nul_as_space case has a zero byte in the
  // middle and gives its length of 3 explicitly.
  std::string text;
  std::string cell;
};

class CsvText : public ::testing::TestWithParam<TextCase> {};

TEST_P(CsvText, QuotedAndGuarded) { EXPECT_EQ(csv_text(GetParam().text), GetParam().cell); }

// The guard is an apostrophe put inside the quotes when the first character calls for it, so "+1"
// is guarded and "a=1" is not. A leading tab or carriage return gets the apostrophe too and then
// becomes a space. Each byte that is not valid UTF-8 turns into the replacement character EF BF
// BD, so the overlong pair C0 AF gives two. The literal "a\xFF" "b" is split because b is a hex
// digit and would otherwise join the escape.
INSTANTIATE_TEST_SUITE_P(
    Cells, CsvText,
    ::testing::Values(
        TextCase{"plain", "Anna de Vries", "\"Anna de Vries\""},
        TextCase{"empty", "", "\"\""},
        TextCase{"quotes_doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        TextCase{"formula", "=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        TextCase{"plus", "+1", "\"'+1\""},
        TextCase{"minus", "-1+2", "\"'-1+2\""},
        TextCase{"at", "@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
        TextCase{"tab", "\t=1", "\"' =1\""},
        TextCase{"carriage_return", "\r=1", "\"' =1\""},
        TextCase{"formula_later_kept", "a=1", "\"a=1\""},
        TextCase{"line_break_as_space", "a\nb", "\"a b\""},
        TextCase{"nul_as_space", std::string("a\0b", 3), "\"a b\""},
        TextCase{"comma_kept_inside", "a,b", "\"a,b\""},
        TextCase{"utf8_kept", "J\xC3\xBCrgen \xE2\x82\xAC", "\"J\xC3\xBCrgen \xE2\x82\xAC\""},
        TextCase{"bad_utf8_replaced", "a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
        TextCase{"overlong_replaced", "\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""}),
    vonar::testing::CaseName{});

TEST(CsvNumber, WholeAndShortest) {
  EXPECT_EQ(vonar::csv_number(3), "3");
  EXPECT_EQ(vonar::csv_number(-4), "-4");
  EXPECT_EQ(vonar::csv_number(12.45), "12.45");
  // Nine significant digits must survive; a stream's default precision of six would give
  // 0.0199966.
  EXPECT_EQ(vonar::csv_number(0.0199966431), "0.0199966431");
}

// The cells of `row` by column name.
std::string cell(const ClassRow& row, std::string_view column) {
  // The column names and row.cells run in parallel: the index of a name is the index of its cell.
  const auto columns = vonar::class_columns();
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] != column) continue;
    const vonar::ClassCell& c = row.cells[i];
    if (const double* n = std::get_if<double>(&c)) return vonar::csv_number(*n);
    if (const std::string* t = std::get_if<std::string>(&c)) return *t;
    // Kept apart from a cell that holds an empty text, which comes back as "". A good row's error
    // is "", while closings after a failed replay is "(empty)".
    return "(empty)";
  }
  // ADD_FAILURE marks the test as failed but does not stop it. Without it a misspelt column would
  // return "", which some tests expect as a valid value.
  ADD_FAILURE() << "no column " << column;
  return {};
}

// Parsed anew on each call, so a test can change its copy without touching another's. The
// student's name starts with "=" to put the guard to work in the line tests.
nlohmann::json report() {
  return nlohmann::json::parse(R"({
    "format": 2,
    "recording": {"student": "=cmd|' /C calc'!A0", "recorded": "2026-12-25 21:06:53 UTC",
                  "version": "2.5.0", "complete": true,
                  "lesson": {"name": "lesson_on_grid_50kw", "tokens": 16, "checksum": 1, "checksum_ok": true}},
    "summary": {"duration_s": 27.43, "closings": 3, "closed": 1, "refused": 1, "closing_trips": 1,
                "ignored": 2, "trips": 2, "first_closing_s": 12.44, "longest_on_grid_s": 12.98,
                "restarts": 2, "beeps": 1, "reached_goal": true,
                "trips_by_cause": {"over_voltage": 0, "over_frequency": 0, "over_current": 0,
                                   "overload": 0, "reverse_power": 0, "load_angle": 1,
                                   "switching_current": 1},
                "best_closing": {"verdict": "good", "slip_hz": -0.02, "voltage_difference_pct": 1.5,
                                 "phase_angle_deg": 3}}
  })");
}

TEST(ClassRow, TakesEveryColumnFromTheReport) {
  const nlohmann::json r = report();
  // The third argument is the error of the replay; an empty text means that it went through.
  const ClassRow row = class_row(&r, "klas/anna.txt", "");
  EXPECT_EQ(cell(row, "student"), "=cmd|' /C calc'!A0");
  EXPECT_EQ(cell(row, "file"), "klas/anna.txt");
  EXPECT_EQ(cell(row, "recorded"), "2026-12-25 21:06:53 UTC");
  EXPECT_EQ(cell(row, "lesson"), "lesson_on_grid_50kw");
  EXPECT_EQ(cell(row, "reached_goal"), "yes");
  EXPECT_EQ(cell(row, "duration_s"), "27.43");
  EXPECT_EQ(cell(row, "ignored"), "2");
  EXPECT_EQ(cell(row, "first_closing_s"), "12.44");
  EXPECT_EQ(cell(row, "load_angle"), "1");
  EXPECT_EQ(cell(row, "overload"), "0");
  EXPECT_EQ(cell(row, "best_verdict"), "good");
  EXPECT_EQ(cell(row, "best_slip_hz"), "-0.02");
  EXPECT_EQ(cell(row, "error"), "");
  EXPECT_FALSE(row.has_error());
  // As a line: texts quoted and guarded, numbers as they are (-0.02 too).
  const std::string line = class_csv_line(row);
  // rfind with position 0 can match only at the start, so a result of 0 means that the line begins
  // with this text.
  EXPECT_EQ(line.rfind("\"'=cmd|' /C calc'!A0\",\"klas/anna.txt\",", 0), 0u) << line;
  // The number -0.02 gets no apostrophe, although the text "-1+2" does: the guard is for texts
  // only. The line break straight after the comma shows that an empty last cell is written without
  // quotes.
  EXPECT_NE(line.find(",-0.02,1.5,3,\n"), std::string::npos) << line;
  // Thirty characters reach to the first letter of the fifth column, which fixes the order of the
  // first four.
  EXPECT_EQ(vonar::class_csv_header().substr(0, 30), "student,file,recorded,lesson,r");
}

TEST(ClassRow, FlagsWhatTheReportSaysOfTheRecording) {
  nlohmann::json r = report();
  r["recording"]["complete"] = false;
  r["recording"]["lesson"]["checksum_ok"] = false;
  // With no name in the recording, the student is taken from the file name without its folder and
  // extension, here "Bert"; the upper-case .TXT is removed as well.
  r["recording"]["student"] = nullptr;
  const ClassRow row = class_row(&r, "klas/Bert.TXT", "");
  EXPECT_EQ(cell(row, "student"), "Bert");
  EXPECT_NE(cell(row, "error").find("incomplete"), std::string::npos);
  EXPECT_NE(cell(row, "error").find("lesson part"), std::string::npos);
  EXPECT_EQ(cell(row, "closings"), "3");  // the figures stay

  // A key script that is no recording (no header) is not flagged.
  r["recording"] = {{"student", nullptr}, {"recorded", nullptr}, {"version", nullptr},
                    {"complete", false}, {"lesson", nullptr}};
  // complete is still false here, as in the flagged row above, so it is the empty header that
  // keeps the error away.
  EXPECT_FALSE(class_row(&r, "script.txt", "").has_error());
}

TEST(ClassRow, RefusesFieldsOfTheWrongKind) {
  struct Case {
    const char* pointer;
    nlohmann::json value;
    const char* said;
  };
  const Case cases[] = {
      {"/summary/closings", "3", "summary.closings is not a number"},
      {"/summary/reached_goal", 1, "summary.reached_goal is not true or false"},
      {"/recording/student", 7, "recording.student is not a text"},
      {"/summary/trips_by_cause/overload", "=1+1", "trips_by_cause.overload is not a number"},
      {"/format", 1, "not a report of format 2"},
  };
  for (const Case& c : cases) {
    nlohmann::json r = report();
    // The JSON pointer reaches nested fields such as /summary/trips_by_cause/overload. Since r is
    // made anew in each round, a row has just one wrong field.
    r[nlohmann::json::json_pointer(c.pointer)] = c.value;
    const ClassRow row = class_row(&r, "a.txt", "");
    EXPECT_NE(cell(row, "error").find(c.said), std::string::npos) << c.pointer << ": " << cell(row, "error");
    // A text that was not a number never reaches a cell unquoted.
    EXPECT_EQ(class_csv_line(row).find(",=1+1"), std::string::npos);
  }
  // An array is a report of the wrong shape and gives an error of its own, unlike a null pointer,
  // which stands for having no report.
  const nlohmann::json not_an_object = nlohmann::json::array();
  EXPECT_NE(cell(class_row(&not_an_object, "a.txt", ""), "error").find("not a JSON object"),
            std::string::npos);
}

TEST(ClassRow, FailedReplayKeepsTheHeadersCells) {
  // There is no summary here, so the figures stay empty. The error cell must equal the given
  // message exactly: the absent summary adds no complaint of its own.
  const nlohmann::json partial = {{"format", 2}, {"recording", report()["recording"]}};
  const ClassRow row = class_row(&partial, "a.txt", "the replay took longer than 60 s (--time-limit)");
  EXPECT_EQ(cell(row, "recorded"), "2026-12-25 21:06:53 UTC");
  EXPECT_EQ(cell(row, "closings"), "(empty)");
  EXPECT_EQ(cell(row, "error"), "the replay took longer than 60 s (--time-limit)");
  const ClassRow bare = class_row(nullptr, "dir/-delete.txt", "not a regular file");
  EXPECT_EQ(cell(bare, "student"), "-delete");
  // A name taken from the file is guarded like any other text. The ten characters are two quotes,
  // the apostrophe and the seven of "-delete".
  EXPECT_EQ(class_csv_line(bare).substr(0, 10), "\"'-delete\"");
}

TEST(ClassSummary, CountsSumsAndMedians) {
  nlohmann::json a = report();
  nlohmann::json b = report();
  b["summary"]["duration_s"] = 10;
  b["summary"]["closings"] = 1;
  b["summary"]["reached_goal"] = false;
  b["summary"]["first_closing_s"] = nullptr;
  nlohmann::json c = report();
  c["summary"]["duration_s"] = 11;
  // The fourth row has no report: it counts as a recording and as an error but adds nothing to the
  // figures. Closings are 3 + 1 + 3 = 7, and two of the three reports reached the goal.
  const std::vector<ClassRow> rows = {class_row(&a, "a.txt", ""), class_row(&b, "b.txt", ""),
                                      class_row(&c, "c.txt", ""), class_row(nullptr, "d.txt", "bad token")};
  const ClassRow summary = vonar::class_summary_row(rows);
  EXPECT_EQ(cell(summary, "student"), "(summary)");
  EXPECT_EQ(cell(summary, "file"), "4 recordings");
  EXPECT_EQ(cell(summary, "reached_goal"), "2");
  EXPECT_EQ(cell(summary, "closings"), "7");
  EXPECT_EQ(cell(summary, "duration_s"), "11");         // the middle of 10, 11 and 27.43
  EXPECT_EQ(cell(summary, "first_closing_s"), "12.44");  // of those that closed
  EXPECT_EQ(cell(summary, "error"), "1 row with an error");
  // Columns that can't be added up or given a median stay empty in the summary.
  EXPECT_EQ(cell(summary, "recorded"), "(empty)");
}

}  // namespace
