// The migrations of the class server's schema.
#include "server/schema.h"

namespace vonar {

// Holds the database schema as numbered SQL texts and turns each into single statements for SQLite
// or PostgreSQL. The list is built on the first call and lives as long as the program, so the
// reference stays valid. migration_statements takes one entry, replaces the type placeholders and
// then cuts the text at its semicolons.
const std::vector<Migration>& schema_migrations() {
  static const std::vector<Migration> migrations = {
      {1, R"SQL(
CREATE TABLE settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE classes (
  id {id},
  code TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  lesson TEXT NOT NULL DEFAULT '',
  is_open INTEGER NOT NULL DEFAULT 1,
  created_at BIGINT NOT NULL,
  closed_at BIGINT NOT NULL DEFAULT 0);
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  class_id BIGINT NOT NULL REFERENCES classes(id) ON DELETE CASCADE,
  student_name TEXT NOT NULL,
  token_hash TEXT NOT NULL,
  lesson TEXT NOT NULL DEFAULT '',
  started_at BIGINT NOT NULL,
  last_activity BIGINT NOT NULL,
  last_seq INTEGER NOT NULL DEFAULT 0,
  bytes BIGINT NOT NULL DEFAULT 0,
  idle_points BIGINT NOT NULL DEFAULT 0,
  finished INTEGER NOT NULL DEFAULT 0,
  report_seq INTEGER NOT NULL DEFAULT 0,
  summary_seq INTEGER NOT NULL DEFAULT 0,
  summary TEXT NOT NULL DEFAULT '{}',
  report TEXT NOT NULL DEFAULT '',
  report_error TEXT NOT NULL DEFAULT '');
CREATE INDEX sessions_by_class ON sessions (class_id);
CREATE TABLE chunks (
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  data {bytes} NOT NULL,
  digest TEXT NOT NULL,
  stored_at BIGINT NOT NULL,
  PRIMARY KEY (session_id, seq));
CREATE TABLE teacher_logins (
  token_hash TEXT PRIMARY KEY,
  expires_at BIGINT NOT NULL)
)SQL"},
  };
  return migrations;
}

std::vector<std::string> migration_statements(const Migration& migration, SqlDialect dialect) {
  const std::string id =
      dialect == SqlDialect::sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
  const std::string bytes = dialect == SqlDialect::sqlite ? "BLOB" : "BYTEA";
  std::vector<std::string> statements;
  std::string sql = migration.sql;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"{id}", id}, {"{bytes}", bytes}}) {
    // The search goes on after the inserted text, so a replacement is never searched itself and
    // the loop ends.
    for (std::size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
      sql.replace(at, from.size(), to);
  }
  std::size_t start = 0;
  while (start < sql.size()) {
    std::size_t end = sql.find(';', start);
    if (end == std::string::npos) end = sql.size();
    // Every semicolon is a cut, with no regard for quotes, so a migration must not have one inside
    // a string literal or a trigger body.
    const std::string statement = sql.substr(start, end - start);
    // Drops a piece of white space only, such as the one a semicolon before the closing line break
    // would leave.
    if (statement.find_first_not_of(" \n\t") != std::string::npos) statements.push_back(statement);
    start = end + 1;
  }
  return statements;
}

}  // namespace vonar
