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

// The class report's table (vonar-report class: tools/class_csv.h), one
// row a session with the name it joined with, and the summary row: every
// text quoted, and one that a spreadsheet would take for a formula (a
// leading =, +, -, @, tab or carriage return) behind a '.
std::string class_csv(const std::vector<SessionRecord>& sessions);

}  // namespace vonar
