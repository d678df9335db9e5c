// The class server's schema as a list of migrations, the same for SQLite
// and PostgreSQL: each is applied once, in order, and its number kept in
// schema_version. A column type that the two spell differently is written
// as {id} (an automatic key) or {bytes} (binary data) and spelt per
// database when the migration runs.
#pragma once

#include <string>
#include <vector>

namespace vonar {

struct Migration {
  int version;
  const char* sql;  // statements separated by ";"
};

const std::vector<Migration>& schema_migrations();

enum class SqlDialect { sqlite, postgres };

// The migration's statements with the types spelt for the database.
std::vector<std::string> migration_statements(const Migration& migration, SqlDialect dialect);

}  // namespace vonar
