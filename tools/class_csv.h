// The class report's table: one CSV row a recording, made from its report
// (vonar-headless --report, format 2), and a summary row under them. The
// class report and the class server make their tables here, so that both
// give the same columns and keep the same rules for what a cell may hold.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vonar {

// A text as one CSV cell: in double quotes, quotes doubled, control
// characters as spaces, bytes that are not UTF-8 as U+FFFD, and a text a
// spreadsheet would read as a formula (a leading =, +, -, @, tab or
// carriage return) behind a '.
std::string csv_text(std::string_view text);

// A number as a CSV cell: whole numbers without a point, others in the
// shortest form that reads back as the same double.
std::string csv_number(double value);

// One cell: empty, a number, or a text (quoted and guarded when written).
using ClassCell = std::variant<std::monostate, double, std::string>;

// One recording's row, cell by cell in the order of class_columns().
struct ClassRow {
  std::vector<ClassCell> cells;
  bool has_error() const;
};

// The column names, in order: student, file, recorded, lesson,
// reached_goal, the figures of the report's summary, one column per trip
// cause, the best closing's assessment, and error.
std::span<const std::string_view> class_columns();

// The header line, ending in "\n".
std::string class_csv_header();

// The row of one recording. `report` is its report (null when the replay
// gave none; a report with only "recording" gives the header's cells);
// `file` names the recording as it was found; `error` says, in one line,
// what went wrong or what is missing (an empty or cut-off recording), or
// is empty. The student is the report's, else the file's name without its
// folder and ".txt" (or ".json"). A report that is not of format 2, or whose fields are
// not of their kinds, gives a row with the reason in its error cell.
ClassRow class_row(const nlohmann::json* report, std::string_view file, std::string_view error);

// The last row: "(summary)" as the student, the number of recordings, how
// many reached the goal, the sums of the counts, the medians of the times
// and of the best closings' figures, and how many rows have an error.
ClassRow class_summary_row(std::span<const ClassRow> rows);

// A row as one CSV line, ending in "\n".
std::string class_csv_line(const ClassRow& row);

}  // namespace vonar
