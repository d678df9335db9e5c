// The store on PostgreSQL, for a faculty: several vonar-server processes
// share one database, so every change is one transaction that holds the
// rows it depends on (a session's row while its chunk goes in). A pool of
// connections serves the request threads; a connection that breaks (the
// database server restarted) is dropped and the request fails as
// StoreUnavailable, and the next one connects afresh.
#include <pqxx/pqxx>

#include <condition_variable>
#include <type_traits>
#include <mutex>

#include "server/schema.h"
#include "server/store.h"

namespace vonar {

namespace {

// Keeps classes, sessions, chunks, reports and teacher logins in PostgreSQL. Each operation hands
// a function to with(), directly or through change(), which lends it a pooled connection; the
// function opens one transaction, runs its SQL and commits if it wrote something. The request
// threads share only the pool, guarded by one mutex, and everything else they have in common is in
// the database. Opening the store connects but creates no tables, so migrate() has to run before
// the other queries can work.
constexpr int kPoolSize = 16;
constexpr long kMigrationLock = 7305251;  // any number; the same in every process

// The first two characters of an SQLSTATE are its class, so 08006 and 57P01 match by prefix. The
// deadlock and serialisation codes are compared whole, because the rest of class 40 is not meant
// here.
bool is_unavailable_state(const std::string& state) {
  // Connection lost, the server shutting down or short of resources, a
  // read-only server, a serialisation to retry.
  return state.starts_with("08") || state.starts_with("57") || state.starts_with("53") ||
         state == "25006" || state == "40001" || state == "40P01";
}

class PostgresStore final : public Store {
 public:
  // This first connection goes back to the pool and serves the first request.
  explicit PostgresStore(std::string url) : url_(std::move(url)) {
    // Connect once now, so that a wrong address is said at the start.
    with([](pqxx::connection&) { return 0; });
  }

  void migrate() override {
    with([](pqxx::connection& c) {
      pqxx::work w(c);
      // Held until the transaction ends, so processes started together migrate one after another.
      // It comes before the CREATE TABLE, since even IF NOT EXISTS can fail when two transactions
      // create the same table at once.
      w.exec_params("SELECT pg_advisory_xact_lock($1)", kMigrationLock);
      w.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      // Read under the lock: a process that had to wait sees the version the other one left and
      // skips those steps. An empty table counts as version 0.
      int version = w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_version")[0][0].as<int>();
      for (const Migration& migration : schema_migrations()) {
        if (migration.version <= version) continue;
        for (const std::string& sql : migration_statements(migration, SqlDialect::postgres)) w.exec(sql);
        // Deleting before inserting keeps the table at a single row.
        w.exec("DELETE FROM schema_version");
        w.exec_params("INSERT INTO schema_version (version) VALUES ($1)", migration.version);
        version = migration.version;
      }
      // All steps and the version number commit together, so a statement that fails leaves the
      // schema as it was before the call.
      w.commit();
      return 0;
    });
  }

  int schema_version() override {
    return with([](pqxx::connection& c) {
      // A transaction that only reads is not committed: its destructor rolls it back, which loses
      // nothing. The other reading methods do the same.
      pqxx::work w(c);
      return w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_version")[0][0].as<int>();
    });
  }

  std::optional<std::string> setting(const std::string& name) override {
    return with([&](pqxx::connection& c) -> std::optional<std::string> {
      pqxx::work w(c);
      const pqxx::result r = w.exec_params("SELECT value FROM settings WHERE name = $1", name);
      if (r.empty()) return std::nullopt;
      return r[0][0].as<std::string>();
    });
  }

  void set_setting(const std::string& name, const std::string& value) override {
    with([&](pqxx::connection& c) {
      pqxx::work w(c);
      w.exec_params("INSERT INTO settings (name, value) VALUES ($1, $2) "
                    "ON CONFLICT (name) DO UPDATE SET value = excluded.value",
                    name, value);
      w.commit();
      return 0;
    });
  }

  // Returns false when the code is already taken: the conflict inserts no row and raises no error,
  // so the caller can try another code.
  bool create_class(const ClassRecord& r) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      const pqxx::result result = w.exec_params(
          "INSERT INTO classes (code, title, lesson, is_open, created_at) VALUES ($1, $2, $3, 1, $4) "
          "ON CONFLICT (code) DO NOTHING",
          r.code, r.title, r.lesson, r.created_at);
      w.commit();
      return result.affected_rows() == 1;
    });
  }

  // The order of these columns is the order class_row() reads by index, so the two change
  // together. The text ends after the FROM clause and a space, ready for a WHERE or an ORDER BY.
  static constexpr const char* kClassColumns =
      "SELECT c.id, c.code, c.title, c.lesson, c.is_open, c.created_at, c.closed_at, "
      "(SELECT COUNT(*) FROM sessions s WHERE s.class_id = c.id) FROM classes c ";

  // Reading a NULL with as<>() throws, so the columns have to hold values even for a class that
  // was never closed.
  static ClassRecord class_row(const pqxx::row& row) {
    ClassRecord r;
    r.id = row[0].as<std::int64_t>();
    r.code = row[1].as<std::string>();
    r.title = row[2].as<std::string>();
    r.lesson = row[3].as<std::string>();
    r.open = row[4].as<int>() != 0;
    r.created_at = row[5].as<std::int64_t>();
    r.closed_at = row[6].as<std::int64_t>();
    r.sessions = row[7].as<int>();
    return r;
  }

  std::vector<ClassRecord> classes() override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::vector<ClassRecord> out;
      // The id settles the order of classes created at the same time.
      for (const auto& row : w.exec(std::string(kClassColumns) + "ORDER BY c.created_at DESC, c.id DESC"))
        out.push_back(class_row(row));
      return out;
    });
  }

  std::optional<ClassRecord> class_by_code(const std::string& code) override {
    return with([&](pqxx::connection& c) -> std::optional<ClassRecord> {
      pqxx::work w(c);
      const pqxx::result r = w.exec_params(std::string(kClassColumns) + "WHERE c.code = $1", code);
      if (r.empty()) return std::nullopt;
      return class_row(r[0]);
    });
  }

  // Runs one statement in its own transaction and tells whether it touched a row. For an UPDATE or
  // DELETE, false means that nothing matched, such as an unknown class code.
  bool change(const std::string& sql, auto&&... args) {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      const pqxx::result r = w.exec_params(sql, args...);
      w.commit();
      return r.affected_rows() >= 1;
    });
  }

  bool set_class_open(const std::string& code, bool open, std::int64_t now) override {
    // Opening a class again sets closed_at back to 0, so an earlier closing time does not linger.
    return change("UPDATE classes SET is_open = $1, closed_at = $2 WHERE code = $3", open ? 1 : 0,
                  open ? std::int64_t{0} : now, code);
  }

  bool set_class_lesson(const std::string& code, const std::string& lesson) override {
    return change("UPDATE classes SET lesson = $1 WHERE code = $2", lesson, code);
  }

  bool delete_class(const std::string& code) override {
    return change("DELETE FROM classes WHERE code = $1", code);
  }

  int delete_classes_closed_before(std::int64_t time) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      // The test of is_open is needed: an open class has closed_at 0 after set_class_open(), which
      // is before any real time, and would otherwise be deleted too.
      const pqxx::result r =
          w.exec_params("DELETE FROM classes WHERE is_open = 0 AND closed_at < $1", time);
      w.commit();
      return static_cast<int>(r.affected_rows());
    });
  }

  void create_session(const SessionRecord& r) override {
    // $6 is used twice, so a new session's last activity is its start. The result of change() is
    // not needed, because an insert that fails throws.
    change("INSERT INTO sessions (id, class_id, student_name, token_hash, lesson, started_at, "
           "last_activity) VALUES ($1, $2, $3, $4, $5, $6, $6)",
           r.id, r.class_id, r.student_name, r.token_hash, r.lesson, r.started_at);
  }

  // Stops before FROM so that session() can append the report as a sixteenth column. The order is
  // the one session_row() reads by index.
  static constexpr const char* kSessionColumns =
      "SELECT id, class_id, student_name, token_hash, lesson, started_at, last_activity, last_seq, "
      "bytes, idle_points, finished, report_seq, summary_seq, summary, report_error";

  // with_report must agree with the query: column 15 exists only when the report was selected.
  static SessionRecord session_row(const pqxx::row& row, bool with_report) {
    SessionRecord r;
    r.id = row[0].as<std::string>();
    r.class_id = row[1].as<std::int64_t>();
    r.student_name = row[2].as<std::string>();
    r.token_hash = row[3].as<std::string>();
    r.lesson = row[4].as<std::string>();
    r.started_at = row[5].as<std::int64_t>();
    r.last_activity = row[6].as<std::int64_t>();
    r.last_seq = row[7].as<int>();
    r.bytes = row[8].as<std::int64_t>();
    r.idle_points = row[9].as<std::int64_t>();
    r.finished = row[10].as<int>() != 0;
    r.report_seq = row[11].as<int>();
    r.summary_seq = row[12].as<int>();
    r.summary = row[13].as<std::string>();
    r.report_error = row[14].as<std::string>();
    if (with_report) r.report = row[15].as<std::string>();
    return r;
  }

  std::optional<SessionRecord> session(const std::string& id, bool with_report) override {
    return with([&](pqxx::connection& c) -> std::optional<SessionRecord> {
      pqxx::work w(c);
      const pqxx::result r = w.exec_params(
          std::string(kSessionColumns) + (with_report ? ", report" : "") + " FROM sessions WHERE id = $1", id);
      if (r.empty()) return std::nullopt;
      return session_row(r[0], with_report);
    });
  }

  // The records come without their report text, so a caller that needs it has to ask session() for
  // each one.
  std::vector<SessionRecord> class_sessions(std::int64_t class_id) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::vector<SessionRecord> out;
      for (const auto& row : w.exec_params(std::string(kSessionColumns) +
                                               " FROM sessions WHERE class_id = $1 "
                                               "ORDER BY student_name, started_at, id",
                                           class_id))
        out.push_back(session_row(row, false));
      return out;
    });
  }

  // Finds sessions whose summary covers fewer chunks than are stored, the most recently active
  // first. With last_seq 8 and summary_seq 6 a session is listed; once a summary for chunk 8 is
  // saved it no longer is.
  std::vector<std::string> sessions_behind(std::int64_t active_since) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::vector<std::string> out;
      for (const auto& row : w.exec_params("SELECT id FROM sessions WHERE summary_seq < last_seq AND "
                                           "last_activity >= $1 ORDER BY last_activity DESC",
                                           active_since))
        out.push_back(row[0].as<std::string>());
      return out;
    });
  }

  ChunkResult add_chunk(const NewChunk& c, const ChunkLimits& limits) override {
    return with([&](pqxx::connection& connection) -> ChunkResult {
      pqxx::work w(connection);
      // FOR UPDATE holds the session's row until the transaction ends. If two requests bring chunk
      // 5 while last_seq is 4, the second waits here, then reads last_seq 5 and is judged against
      // the chunk the first one stored, even when another process handled it.
      const pqxx::result s = w.exec_params(
          "SELECT last_seq, bytes, idle_points, finished FROM sessions WHERE id = $1 FOR UPDATE",
          c.session_id);
      if (s.empty()) return {ChunkOutcome::no_session, 0};
      const SessionProgress session{s[0][0].as<int>(), s[0][1].as<std::int64_t>(),
                                    s[0][2].as<std::int64_t>(), s[0][3].as<int>() != 0};
      // The decision is made by chunk_not_to_store(); this store only supplies the session's
      // progress and a way to look up a stored chunk's digest. The lookup runs in the same
      // transaction, under the row lock.
      const std::optional<ChunkResult> refused =
          chunk_not_to_store(c, limits, session, [&](int seq) -> std::optional<std::string> {
            const pqxx::result d = w.exec_params(
                "SELECT digest FROM chunks WHERE session_id = $1 AND seq = $2", c.session_id, seq);
            if (d.empty()) return std::nullopt;
            return d[0][0].as<std::string>();
          });
      // Returning without a commit rolls back and releases the row; nothing has been written yet.
      if (refused) return *refused;
      // binarystring sends the data as bytes, not as text in the database's encoding.
      w.exec_params("INSERT INTO chunks (session_id, seq, data, digest, stored_at) VALUES ($1, $2, $3, $4, $5)",
                    c.session_id, c.seq, pqxx::binarystring(c.data), c.digest, c.now);
      // In the same transaction as the insert, so last_seq and the totals always match the chunks
      // stored through here. The row lock keeps another chunk from coming between the check of the
      // bounds and this addition.
      w.exec_params("UPDATE sessions SET last_seq = $1, bytes = bytes + $2, idle_points = idle_points + $3, "
                    "finished = $4, last_activity = $5 WHERE id = $6",
                    c.seq, static_cast<std::int64_t>(c.data.size()),
                    static_cast<std::int64_t>(c.idle_points), c.ends_session ? 1 : 0, c.now,
                    c.session_id);
      w.commit();
      return {ChunkOutcome::stored, c.seq + 1};
    });
  }

  // The range leaves out after_seq and includes up_to_seq: 3 and 6 give chunks 4, 5 and 6.
  // Replaying depends on the ascending order.
  std::vector<StoredChunk> chunks(const std::string& session_id, int after_seq, int up_to_seq) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      std::vector<StoredChunk> out;
      for (const auto& row : w.exec_params("SELECT seq, data FROM chunks WHERE session_id = $1 AND "
                                           "seq > $2 AND seq <= $3 ORDER BY seq",
                                           session_id, after_seq, up_to_seq))
        out.push_back(StoredChunk{row[0].as<int>(), pqxx::binarystring(row[1]).str()});
      return out;
    });
  }

  void save_reports(const std::vector<SavedReport>& reports) override {
    with([&](pqxx::connection& c) {
      pqxx::work w(c);
      for (const SavedReport& r : reports) {
        // A result never replaces one that covers more chunks: if chunk 7 is already summarised, a
        // late result for chunk 5 matches no row and is dropped silently. An equal number does
        // replace, so a replay can be repeated.
        w.exec_params("UPDATE sessions SET summary_seq = $1, summary = $2, report_error = $3 "
                      "WHERE id = $4 AND summary_seq <= $1",
                      r.seq, r.summary, r.error, r.session_id);
        // The full report has its own number because it may be saved less often than the summary.
        // Without one, the older report and its report_seq stay as they are.
        if (r.with_report)
          w.exec_params("UPDATE sessions SET report_seq = $1, report = $2 WHERE id = $3 AND report_seq <= $1",
                        r.seq, r.report, r.session_id);
      }
      w.commit();
      return 0;
    });
  }

  void add_login(const std::string& token_hash, std::int64_t expires_at) override {
    change("INSERT INTO teacher_logins (token_hash, expires_at) VALUES ($1, $2)", token_hash, expires_at);
  }

  // A login that expires exactly at now no longer counts.
  bool login_valid(const std::string& token_hash, std::int64_t now) override {
    return with([&](pqxx::connection& c) {
      pqxx::work w(c);
      return !w.exec_params("SELECT 1 FROM teacher_logins WHERE token_hash = $1 AND expires_at > $2",
                            token_hash, now)
                  .empty();
    });
  }

  void remove_login(const std::string& token_hash) override {
    change("DELETE FROM teacher_logins WHERE token_hash = $1", token_hash);
  }

 private:
  // Runs `work` on a connection from the pool; a failure of the database
  // server becomes StoreUnavailable and the connection is dropped.
  template <typename Work>
  std::invoke_result_t<Work&, pqxx::connection&> with(Work&& work) {
    // Taken outside the try block: when no connection could be made there is none to drop, and
    // take() has already put the count right.
    std::unique_ptr<pqxx::connection> connection = take();
    try {
      // The work's transaction is a local of the callback, so it has ended before the connection
      // goes back to the pool. The result is kept in a variable, which is why callbacks with
      // nothing to return give 0.
      auto result = work(*connection);
      give_back(std::move(connection));
      return result;
    } catch (const pqxx::broken_connection& error) {
      drop(std::move(connection));
      unavailable(error.what());
    } catch (const pqxx::in_doubt_error& error) {
      // The connection was lost during a commit, so the change may or may not be in the database.
      // A chunk sent again is then recognised by its number and digest.
      drop(std::move(connection));
      unavailable(error.what());
    } catch (const pqxx::sql_error& error) {
      if (is_unavailable_state(error.sqlstate()) ||
          dynamic_cast<const pqxx::insufficient_resources*>(&error) != nullptr) {
        drop(std::move(connection));
        unavailable(error.what());
      }
      // An ordinary SQL error, such as a broken constraint, leaves the connection usable: the
      // transaction was rolled back as the exception left the callback. Trying again would not
      // help, so it is not reported as StoreUnavailable.
      give_back(std::move(connection));
      throw std::runtime_error(std::string("PostgreSQL: ") + first_line(error.what()));
    } catch (const pqxx::failure& error) {
      drop(std::move(connection));
      unavailable(error.what());
    }
  }

  [[noreturn]] void unavailable(const std::string& what) {
    throw StoreUnavailable("PostgreSQL cannot store now (" + first_line(what) + ")");
  }

  static std::string first_line(const std::string& text) {
    const std::size_t end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
  }

  // Hands out an idle connection, or opens one while fewer than kPoolSize exist; otherwise the
  // thread waits, without a time limit, for give_back() or drop().
  std::unique_ptr<pqxx::connection> take() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !idle_.empty() || open_ < kPoolSize; });
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
    // The place is claimed before the lock is released, so other threads cannot exceed the limit
    // while this one connects, and they need not wait for a slow connection attempt.
    ++open_;
    lock.unlock();
    try {
      return std::make_unique<pqxx::connection>(url_);
    } catch (const std::exception& error) {
      // The claimed place is given up again and a waiting thread woken; otherwise each failed
      // attempt would shrink the pool for good.
      lock.lock();
      --open_;
      available_.notify_one();
      throw StoreUnavailable("cannot connect to PostgreSQL (" + first_line(error.what()) + ")");
    }
  }

  void give_back(std::unique_ptr<pqxx::connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    available_.notify_one();
  }

  // A connection that failed is closed, and its place in the pool is free
  // for a new one.
  void drop(std::unique_ptr<pqxx::connection> connection) {
    // Closed before its place is freed, so there are never more than kPoolSize connections, and
    // outside the lock, so closing holds nobody up.
    connection.reset();
    std::lock_guard lock(mutex_);
    --open_;
    available_.notify_one();
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable available_;
  // Connections not in use; the one returned last is taken first.
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  // Counts idle connections, those lent out and those still being opened. Guarded by mutex_, like
  // idle_.
  int open_ = 0;
};

}  // namespace

std::unique_ptr<Store> open_postgres_store(const std::string& url) {
  try {
    return std::make_unique<PostgresStore>(url);
  } catch (const StoreUnavailable& error) {
    // At the start a failed connection is an error to report, not a passing state to wait out, so
    // it changes type here.
    throw std::runtime_error(error.what());
  }
}

}  // namespace vonar
