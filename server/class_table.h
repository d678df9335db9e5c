// The teacher's view of a class: the live table's rows for the page, and
// the class table as CSV with the class report's columns, made by one
// function from each session's report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/store.h"

namespace vonar {

// One row a session for the live table (its summary as the replay left it).
nlohmann::json table_rows(const std::vector<SessionRecord>& sessions, std::int64_t now);

// The class report's table: one row a session, sessions given with their
// reports. Every text is quoted, and one that a spreadsheet would take for
// a formula (a leading =, +, -, @, tab or carriage return) gets a leading '.
std::string class_csv(const std::vector<SessionRecord>& sessions);

// A text as one CSV field (quoted, quotes doubled, formulas defused).
std::string csv_text(const std::string& text);

}  // namespace vonar
