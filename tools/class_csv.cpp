// The class report's table, column by column from one table of where each
// cell comes from in the report and how the summary row totals it.
#include "tools/class_csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tools/report_text.h"

namespace vonar {

namespace {

enum class Kind {
  student,  // the report's student, else the file's name
  file,     // the recording's name as found
  text,     // a string of the report
  yes_no,   // a boolean of the report, as "yes" or "no"
  number,   // a number of the report
  error,    // what went wrong, and what the report says is missing
};

enum class Total {
  none,    // empty in the summary row
  label,   // "(summary)"
  count,   // the number of recordings
  yes,     // how many rows say yes
  sum,     // the sum of the rows' numbers
  median,  // the median of the rows that have a number, to a thousandth
  errors,  // how many rows have an error
};

struct Column {
  std::string_view name;
  Kind kind;
  Total total;
  // Where the cell is in the report, as object keys from the top.
  std::array<std::string_view, 3> path;
};

constexpr Column kColumns[] = {
    {"student", Kind::student, Total::label, {"recording", "student"}},
    {"file", Kind::file, Total::count, {}},
    {"recorded", Kind::text, Total::none, {"recording", "recorded"}},
    {"lesson", Kind::text, Total::none, {"recording", "lesson", "name"}},
    {"reached_goal", Kind::yes_no, Total::yes, {"summary", "reached_goal"}},
    {"duration_s", Kind::number, Total::median, {"summary", "duration_s"}},
    {"closings", Kind::number, Total::sum, {"summary", "closings"}},
    {"closed", Kind::number, Total::sum, {"summary", "closed"}},
    {"refused", Kind::number, Total::sum, {"summary", "refused"}},
    {"closing_trips", Kind::number, Total::sum, {"summary", "closing_trips"}},
    {"ignored", Kind::number, Total::sum, {"summary", "ignored"}},
    {"trips", Kind::number, Total::sum, {"summary", "trips"}},
    {"first_closing_s", Kind::number, Total::median, {"summary", "first_closing_s"}},
    {"longest_on_grid_s", Kind::number, Total::median, {"summary", "longest_on_grid_s"}},
    {"restarts", Kind::number, Total::sum, {"summary", "restarts"}},
    {"beeps", Kind::number, Total::sum, {"summary", "beeps"}},
    {"over_voltage", Kind::number, Total::sum, {"summary", "trips_by_cause", "over_voltage"}},
    {"over_frequency", Kind::number, Total::sum, {"summary", "trips_by_cause", "over_frequency"}},
    {"over_current", Kind::number, Total::sum, {"summary", "trips_by_cause", "over_current"}},
    {"overload", Kind::number, Total::sum, {"summary", "trips_by_cause", "overload"}},
    {"reverse_power", Kind::number, Total::sum, {"summary", "trips_by_cause", "reverse_power"}},
    {"load_angle", Kind::number, Total::sum, {"summary", "trips_by_cause", "load_angle"}},
    {"switching_current", Kind::number, Total::sum,
     {"summary", "trips_by_cause", "switching_current"}},
    {"best_verdict", Kind::text, Total::none, {"summary", "best_closing", "verdict"}},
    {"best_slip_hz", Kind::number, Total::median, {"summary", "best_closing", "slip_hz"}},
    {"best_voltage_difference_pct", Kind::number, Total::median,
     {"summary", "best_closing", "voltage_difference_pct"}},
    {"best_phase_angle_deg", Kind::number, Total::median,
     {"summary", "best_closing", "phase_angle_deg"}},
    {"error", Kind::error, Total::errors, {}},
};

constexpr std::array<std::string_view, std::size(kColumns)> kColumnNames = [] {
  std::array<std::string_view, std::size(kColumns)> names{};
  for (std::size_t i = 0; i < std::size(kColumns); ++i) names[i] = kColumns[i].name;
  return names;
}();

// The value at `path` in `report`, or null when a key on the way is
// missing or leads through something that is not an object.
const nlohmann::json* find(const nlohmann::json& report, const std::array<std::string_view, 3>& path) {
  const nlohmann::json* at = &report;
  for (std::string_view key : path) {
    if (key.empty()) break;
    if (!at->is_object()) return nullptr;
    const auto found = at->find(key);
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at->is_null() ? nullptr : at;
}

std::string dotted(const std::array<std::string_view, 3>& path) {
  std::string name;
  for (std::string_view key : path) {
    if (key.empty()) break;
    if (!name.empty()) name += '.';
    name += key;
  }
  return name;
}

// The file's name without its folder and a ".txt" (a recording) or
// ".json" (a report) in any case.
std::string name_of_file(std::string_view file) {
  const std::size_t slash = file.find_last_of('/');
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  for (std::string_view suffix : {std::string_view(".txt"), std::string_view(".json")}) {
    if (ends_with_in_any_case(base, suffix)) {
      base.remove_suffix(suffix.size());
      break;
    }
  }
  return std::string(base);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double middle = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return std::round(middle * 1000.0) / 1000.0;
}

}  // namespace

std::string csv_text(std::string_view text) {
  std::string cell = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r'))
    cell += '\'';
  while (!text.empty()) {
    const std::size_t length = utf8_length(text);
    if (length == 0) {
      cell += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (length == 1 && (c < 0x20 || c == 0x7F)) {
      cell += ' ';
    } else if (c == '"') {
      cell += "\"\"";
    } else {
      cell.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  cell += '"';
  return cell;
}

std::string csv_number(double value) {
  char text[64];
  if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
  }
  const auto [end, failed] = std::to_chars(text, text + sizeof text, value);
  return failed == std::errc() ? std::string(text, end) : std::string();
}

bool ClassRow::has_error() const {
  const ClassCell& error = cells.back();
  return std::holds_alternative<std::string>(error) && !std::get<std::string>(error).empty();
}

std::span<const std::string_view> class_columns() { return kColumnNames; }

std::string class_csv_header() {
  std::string line;
  for (const Column& column : kColumns) {
    if (!line.empty()) line += ',';
    line += column.name;
  }
  return line + "\n";
}

ClassRow class_row(const nlohmann::json* report, std::string_view file, std::string_view error) {
  ClassRow row;
  row.cells.resize(std::size(kColumns));
  std::string problem(error);
  const auto note = [&problem](const std::string& what) {
    if (!problem.empty()) problem += "; ";
    problem += what;
  };

  bool usable = report != nullptr && report->is_object();
  if (report != nullptr && !usable) note("the report is not a JSON object");
  if (usable) {
    const nlohmann::json* format = find(*report, {"format"});
    if (format == nullptr || !format->is_number() || format->get<double>() != 2) {
      note("not a report of format 2");
      usable = false;
    } else if (find(*report, {"summary"}) == nullptr && error.empty()) {
      note("the report has no summary");
    }
  }

  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const Column& column = kColumns[i];
    ClassCell& cell = row.cells[i];
    if (column.kind == Kind::file) {
      cell = std::string(file);
      continue;
    }
    if (column.kind == Kind::error) continue;
    const nlohmann::json* value = usable ? find(*report, column.path) : nullptr;
    if (value == nullptr) {
      if (column.kind == Kind::student) cell = name_of_file(file);
      continue;
    }
    switch (column.kind) {
      case Kind::student:
      case Kind::text:
        if (value->is_string()) {
          const std::string& text = value->get_ref<const std::string&>();
          cell = text.empty() && column.kind == Kind::student ? name_of_file(file) : text;
        } else {
          note("the report's " + dotted(column.path) + " is not a text");
          if (column.kind == Kind::student) cell = name_of_file(file);
        }
        break;
      case Kind::yes_no:
        if (value->is_boolean())
          cell = std::string(value->get<bool>() ? "yes" : "no");
        else
          note("the report's " + dotted(column.path) + " is not true or false");
        break;
      case Kind::number:
        if (value->is_number())
          cell = value->get<double>();
        else
          note("the report's " + dotted(column.path) + " is not a number");
        break;
      case Kind::file:
      case Kind::error:
        break;
    }
  }

  // What the report says of a recording (a script with a recording's
  // header), when nothing else was wrong with it: cut off before its end,
  // or a lesson part that is not the lesson its header names.
  const nlohmann::json* version = usable ? find(*report, {"recording", "version"}) : nullptr;
  if (version != nullptr && version->is_string() && error.empty()) {
    const nlohmann::json* complete = find(*report, {"recording", "complete"});
    if (complete != nullptr && complete->is_boolean() && !complete->get<bool>())
      note("incomplete: the recording has no end state (the session was cut off)");
    const nlohmann::json* lesson_ok = find(*report, {"recording", "lesson", "checksum_ok"});
    if (lesson_ok != nullptr && lesson_ok->is_boolean() && !lesson_ok->get<bool>())
      note("the lesson part is not the lesson the header names");
  }
  row.cells.back() = problem;
  return row;
}

ClassRow class_summary_row(std::span<const ClassRow> rows) {
  ClassRow summary;
  summary.cells.resize(std::size(kColumns));
  for (std::size_t i = 0; i < std::size(kColumns); ++i) {
    const Column& column = kColumns[i];
    ClassCell& cell = summary.cells[i];
    std::vector<double> numbers;
    int yes = 0;
    int errors = 0;
    for (const ClassRow& row : rows) {
      const ClassCell& c = row.cells[i];
      if (const double* number = std::get_if<double>(&c)) numbers.push_back(*number);
      if (const std::string* text = std::get_if<std::string>(&c)) {
        if (*text == "yes") ++yes;
        if (!text->empty()) ++errors;
      }
    }
    switch (column.total) {
      case Total::none: break;
      case Total::label: cell = std::string("(summary)"); break;
      case Total::count:
        cell = std::to_string(rows.size()) + (rows.size() == 1 ? " recording" : " recordings");
        break;
      case Total::yes: cell = static_cast<double>(yes); break;
      case Total::sum: {
        double sum = 0;
        for (double n : numbers) sum += n;
        cell = sum;
        break;
      }
      case Total::median:
        if (!numbers.empty()) cell = median(std::move(numbers));
        break;
      case Total::errors:
        if (errors > 0)
          cell = std::to_string(errors) + (errors == 1 ? " row with an error" : " rows with an error");
        break;
    }
  }
  return summary;
}

std::string class_csv_line(const ClassRow& row) {
  std::string line;
  bool first = true;
  for (const ClassCell& cell : row.cells) {
    if (!first) line += ',';
    first = false;
    if (const double* number = std::get_if<double>(&cell)) line += csv_number(*number);
    if (const std::string* text = std::get_if<std::string>(&cell)) {
      // An empty error is no text: the cell stays empty.
      if (!(text->empty() && &cell == &row.cells.back())) line += csv_text(*text);
    }
  }
  return line + "\n";
}

}  // namespace vonar
