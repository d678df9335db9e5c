// The class's live table and its CSV.
#include "server/class_table.h"

#include "tools/class_csv.h"

namespace vonar {

// Turns session records into the two views a teacher gets: JSON rows for the live page and CSV
// text for a spreadsheet. The JSON rows come from the stored summary, the CSV from the full
// report, so the two can stand at different chunks of the same session. Neither function touches
// the store, and bad JSON in a record spoils only that session's row.
nlohmann::json table_rows(const std::vector<SessionRecord>& sessions, std::int64_t now) {
  nlohmann::json rows = nlohmann::json::array();
  for (const SessionRecord& s : sessions) {
    // With exceptions switched off, a text that does not parse comes back as a discarded value,
    // which is replaced by an empty object.
    nlohmann::json summary = nlohmann::json::parse(s.summary.empty() ? "{}" : s.summary, nullptr, false);
    if (summary.is_discarded()) summary = nlohmann::json::object();
    // Idle points are hundredths of a second: 250 of them give 2.5 recorded seconds.
    nlohmann::json row{{"session", s.id},
                       {"name", s.student_name},
                       {"lesson", s.lesson},
                       {"started_at", s.started_at},
                       {"last_activity", s.last_activity},
                       {"idle_seconds", now - s.last_activity},
                       {"chunks", s.last_seq},
                       {"recorded_seconds", static_cast<double>(s.idle_points) / 100.0},
                       {"finished", s.finished},
                       {"replayed_chunks", s.summary_seq},
                       {"summary", summary}};
    if (!s.report_error.empty()) row["error"] = s.report_error;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string class_csv(const std::vector<SessionRecord>& sessions) {
  std::vector<ClassRow> rows;
  for (const SessionRecord& s : sessions) {
    const nlohmann::json report = nlohmann::json::parse(s.report, nullptr, false);
    const bool usable = s.report_error.empty() && !report.is_discarded() && report.is_object();
    // The first reason that holds is given, so a replay's own error goes before a missing
    // recording or report.
    const std::string error = usable                  ? std::string()
                              : !s.report_error.empty() ? s.report_error
                              : s.last_seq == 0         ? "no recording yet"
                              : s.report.empty()        ? "not replayed yet"
                                                        : "not a report";
    ClassRow row = class_row(usable ? &report : nullptr,
                             "session-" + s.id + ".txt", error);
    // The name the student joined with is the one the teacher knows.
    if (!row.cells.empty()) row.cells[0] = s.student_name;
    rows.push_back(std::move(row));
  }
  std::string csv = class_csv_header();
  for (const ClassRow& row : rows) csv += class_csv_line(row);
  csv += class_csv_line(class_summary_row(rows));
  return csv;
}

}  // namespace vonar
