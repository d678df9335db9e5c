// The class's live table and its CSV.
#include "server/class_table.h"

#include <charconv>
#include <cmath>
#include <map>

namespace vonar {

nlohmann::json table_rows(const std::vector<SessionRecord>& sessions, std::int64_t now) {
  nlohmann::json rows = nlohmann::json::array();
  for (const SessionRecord& s : sessions) {
    nlohmann::json summary = nlohmann::json::parse(s.summary.empty() ? "{}" : s.summary, nullptr, false);
    if (summary.is_discarded()) summary = nlohmann::json::object();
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

std::string csv_text(const std::string& text) {
  std::string out = "\"";
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@' ||
                        text[0] == '\t' || text[0] == '\r'))
    out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

namespace {

// A number as jq prints it: whole numbers without a point, others in the
// shortest form that reads back the same.
std::string number_text(const nlohmann::json& value) {
  if (value.is_number_integer()) return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (!value.is_number()) return "";
  const double v = value.get<double>();
  if (std::floor(v) == v && std::fabs(v) < 1e17) return std::to_string(static_cast<std::int64_t>(v));
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, v);
  return error == std::errc() ? std::string(text, end) : "";
}

std::string field(const nlohmann::json& object, const char* name) {
  if (!object.is_object() || !object.contains(name) || object[name].is_null()) return "";
  const nlohmann::json& v = object[name];
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_string()) return csv_text(v.get<std::string>());
  return number_text(v);
}

}  // namespace

std::string class_csv(const std::vector<SessionRecord>& sessions) {
  std::string csv =
      "student,duration,closings,closed,refused,closing_trips,trips,first_closing_time,"
      "longest_on_grid,restarts,beeps,trip_causes,error\n";
  for (const SessionRecord& s : sessions) {
    const nlohmann::json report = nlohmann::json::parse(s.report, nullptr, false);
    csv += csv_text(s.student_name);
    if (!s.report_error.empty() || report.is_discarded() || !report.is_object()) {
      const std::string error = !s.report_error.empty() ? s.report_error
                                : s.last_seq == 0       ? "no recording yet"
                                : s.report.empty()      ? "not replayed yet"
                                                        : "not a report";
      csv += ",,,,,,,,,,,," + csv_text(error) + "\n";
      continue;
    }
    const nlohmann::json& summary = report.value("summary", nlohmann::json::object());
    for (const char* name : {"duration", "closings", "closed", "refused", "closing_trips", "trips",
                             "first_closing_time", "longest_on_grid", "restarts", "beeps"})
      csv += "," + field(summary, name);
    std::map<std::string, int> causes;
    for (const auto& trip : report.value("trips", nlohmann::json::array()))
      ++causes[trip.value("cause", "unknown")];
    std::string causes_text;
    for (const auto& [cause, count] : causes)
      causes_text += (causes_text.empty() ? "" : ";") + cause + "=" + std::to_string(count);
    csv += "," + csv_text(causes_text) + ",\n";
  }
  return csv;
}

}  // namespace vonar
