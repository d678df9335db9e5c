// The store on SQLite: one file, opened by this process alone (WAL, every
// commit synced before a chunk is acknowledged). One connection serves the
// whole process, one request at a time. When the file's disk is full or
// read-only the request fails as StoreUnavailable and the next one opens
// the file afresh, so the server recovers as soon as the disk does.
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "server/schema.h"
#include "server/store.h"

namespace vonar {

namespace {

// Keeps classes, sessions, chunks, settings and teacher logins in SQLite through one connection
// guarded by mutex_. A store method takes that lock, calls ready() to reopen a connection marked
// broken, then runs Statements, whose prepare, bind and step errors end in fail(), which picks the
// exception type and marks the connection broken if the disk or a lock is to blame. add_chunk
// differs: it queues its chunk under queue_mutex_, and one of the waiting threads commits the
// queue as a batch. Writes of several steps run between BEGIN IMMEDIATE and COMMIT; an exception
// rolls them back and goes on to the caller.
bool is_unavailable(int code) {
  // The connection reports extended codes, whose low byte is the primary one: SQLITE_IOERR_FSYNC
  // is 1034, and 1034 & 0xff is 10, SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
      return true;
    default:
      return false;
  }
}

// Declared ahead because Statement and the store use each other; the Statement methods that call
// the store are defined after both.
class SqliteStore;

// One prepared statement, bound by the $N names the SQL uses.
class Statement {
 public:
  Statement(SqliteStore& store, const char* sql);
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, slot(index), value));
    return *this;
  }
  Statement& bind(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound and gone
    // before step().
    check(sqlite3_bind_text(stmt_, slot(index), value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // Stored with type BLOB, so chunk data is kept byte for byte with no text encoding applied.
  Statement& bind_blob(int index, const std::string& value) {
    check(sqlite3_bind_blob(stmt_, slot(index), value.data(), static_cast<int>(value.size()),
                            SQLITE_TRANSIENT));
    return *this;
  }
  // True while there is a row.
  bool step();
  // SQLite refuses to bind to a statement that has been stepped and not reset, so this belongs
  // between two uses of one Statement. Clearing turns old values into NULL, so none leaks into the
  // next row.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  void run() {
    while (step()) {
    }
  }
  // NULL reads as 0.
  std::int64_t integer(int column) { return sqlite3_column_int64(stmt_, column); }
  // Reads by length, so zero bytes inside a value survive and the same method serves text and BLOB
  // columns. NULL and an empty BLOB both give a null pointer and come back as an empty string.
  std::string text(int column) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }

 private:
  // SQLite treats $N as a name and numbers parameters by first appearance, so the position is
  // looked up. A name used twice, as $6 in create_session, is one parameter and is bound once.
  int slot(int index) {
    const std::string name = "$" + std::to_string(index);
    const int at = sqlite3_bind_parameter_index(stmt_, name.c_str());
    if (at == 0) throw std::logic_error("no parameter " + name);
    return at;
  }
  void check(int code);

  SqliteStore& store_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore final : public Store {
 public:
  // A file that cannot be opened now (its disk read-only, say) is tried
  // again at each request; anything else wrong with it is said at once.
  explicit SqliteStore(std::string path) : path_(std::move(path)) {
    try {
      open();
    } catch (const StoreUnavailable&) {
      close();
      broken_ = true;
    }
  }
  ~SqliteStore() override { close(); }

  // Reads the message from the connection at once, before another call can replace it. Only the
  // codes of is_unavailable() cause a reopening; after other errors, such as a violated
  // constraint, the connection stays in use.
  [[noreturn]] void fail(int code, const std::string& what) {
    const std::string message = what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    if (is_unavailable(code)) {
      broken_ = true;
      throw StoreUnavailable("the database " + path_ + " cannot store now (" + message + ")");
    }
    throw std::runtime_error("database " + path_ + ": " + message);
  }
  sqlite3* db() { return db_; }

  // The migrations share one transaction, so a failure leaves the schema at its former version.
  // With version 2 stored and migrations 1 to 4 listed, 3 and 4 run.
  void migrate() override {
    std::lock_guard lock(mutex_);
    ready();
    exec("BEGIN IMMEDIATE");
    try {
      exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
      int version = current_version();
      for (const Migration& migration : schema_migrations()) {
        // `version` moves up with each step, so the list must be in ascending order: a lower
        // number after a higher one would be skipped.
        if (migration.version <= version) continue;
        for (const std::string& sql : migration_statements(migration, SqlDialect::sqlite)) exec(sql.c_str());
        // Emptied before the insert so that the table holds a single row.
        exec("DELETE FROM schema_version");
        Statement(*this, "INSERT INTO schema_version (version) VALUES ($1)").bind(1, migration.version).run();
        version = migration.version;
      }
      exec("COMMIT");
    } catch (...) {
      rollback();
      throw;
    }
  }

  // Needs the table that migrate() creates; on a new file the query fails before that.
  int schema_version() override {
    std::lock_guard lock(mutex_);
    ready();
    return current_version();
  }

  std::optional<std::string> setting(const std::string& name) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, "SELECT value FROM settings WHERE name = $1");
    s.bind(1, name);
    // No value means the setting was never stored, which differs from one stored as an empty
    // string.
    if (!s.step()) return std::nullopt;
    return s.text(0);
  }

  void set_setting(const std::string& name, const std::string& value) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this,
              "INSERT INTO settings (name, value) VALUES ($1, $2) "
              "ON CONFLICT (name) DO UPDATE SET value = excluded.value")
        .bind(1, name)
        .bind(2, value)
        .run();
  }

  bool create_class(const ClassRecord& r) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this,
                "INSERT INTO classes (code, title, lesson, is_open, created_at) "
                "VALUES ($1, $2, $3, 1, $4) ON CONFLICT (code) DO NOTHING");
    s.bind(1, r.code).bind(2, r.title).bind(3, r.lesson).bind(4, r.created_at).run();
    // A code already taken inserts nothing and leaves the count at 0, so the caller can try
    // another. The count belongs to the connection's latest change, so it is read under the same
    // lock.
    return sqlite3_changes(db_) == 1;
  }

  // The column order is a contract with class_row, which reads by position. The count is a
  // subquery, so a class without sessions still has its row, with 0.
  static constexpr const char* kClassColumns =
      "SELECT c.id, c.code, c.title, c.lesson, c.is_open, c.created_at, c.closed_at, "
      "(SELECT COUNT(*) FROM sessions s WHERE s.class_id = c.id) FROM classes c ";

  static ClassRecord class_row(Statement& s) {
    ClassRecord r;
    r.id = s.integer(0);
    r.code = s.text(1);
    r.title = s.text(2);
    r.lesson = s.text(3);
    r.open = s.integer(4) != 0;
    r.created_at = s.integer(5);
    r.closed_at = s.integer(6);
    r.sessions = static_cast<int>(s.integer(7));
    return r;
  }

  std::vector<ClassRecord> classes() override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, (std::string(kClassColumns) + "ORDER BY c.created_at DESC, c.id DESC").c_str());
    std::vector<ClassRecord> out;
    while (s.step()) out.push_back(class_row(s));
    return out;
  }

  std::optional<ClassRecord> class_by_code(const std::string& code) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, (std::string(kClassColumns) + "WHERE c.code = $1").c_str());
    s.bind(1, code);
    if (!s.step()) return std::nullopt;
    return class_row(s);
  }

  // The update does not look at the present state: closing a closed class moves closed_at to `now`
  // and still returns true. False means that no class has this code.
  bool set_class_open(const std::string& code, bool open, std::int64_t now) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "UPDATE classes SET is_open = $1, closed_at = $2 WHERE code = $3")
        .bind(1, open ? 1 : 0)
        .bind(2, open ? 0 : now)
        .bind(3, code)
        .run();
    return sqlite3_changes(db_) == 1;
  }

  bool set_class_lesson(const std::string& code, const std::string& lesson) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "UPDATE classes SET lesson = $1 WHERE code = $2").bind(1, lesson).bind(2, code).run();
    return sqlite3_changes(db_) == 1;
  }

  bool delete_class(const std::string& code) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "DELETE FROM classes WHERE code = $1").bind(1, code).run();
    return sqlite3_changes(db_) == 1;
  }

  // An open class can have closed_at 0, which is before any usual time, so the is_open test is
  // what spares it. A class closed exactly at `time` stays.
  int delete_classes_closed_before(std::int64_t time) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "DELETE FROM classes WHERE is_open = 0 AND closed_at < $1").bind(1, time).run();
    // Counts the classes alone; rows deleted through foreign keys do not enter sqlite3_changes.
    return sqlite3_changes(db_);
  }

  // $6 fills both started_at and last_activity, so a new session counts as active from its start.
  void create_session(const SessionRecord& r) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this,
              "INSERT INTO sessions (id, class_id, student_name, token_hash, lesson, started_at, "
              "last_activity) VALUES ($1, $2, $3, $4, $5, $6, $6)")
        .bind(1, r.id)
        .bind(2, r.class_id)
        .bind(3, r.student_name)
        .bind(4, r.token_hash)
        .bind(5, r.lesson)
        .bind(6, r.started_at)
        .run();
  }

  // session_row reads these by position. The whole report is left out and added as column 15 on
  // request, so lists need not load it.
  static constexpr const char* kSessionColumns =
      "SELECT id, class_id, student_name, token_hash, lesson, started_at, last_activity, last_seq, "
      "bytes, idle_points, finished, report_seq, summary_seq, summary, report_error";

  static SessionRecord session_row(Statement& s, bool with_report) {
    SessionRecord r;
    r.id = s.text(0);
    r.class_id = s.integer(1);
    r.student_name = s.text(2);
    r.token_hash = s.text(3);
    r.lesson = s.text(4);
    r.started_at = s.integer(5);
    r.last_activity = s.integer(6);
    r.last_seq = static_cast<int>(s.integer(7));
    r.bytes = s.integer(8);
    r.idle_points = s.integer(9);
    r.finished = s.integer(10) != 0;
    r.report_seq = static_cast<int>(s.integer(11));
    r.summary_seq = static_cast<int>(s.integer(12));
    r.summary = s.text(13);
    r.report_error = s.text(14);
    // Only valid when the query added the report column; without it there is no column 15 to read.
    if (with_report) r.report = s.text(15);
    return r;
  }

  std::optional<SessionRecord> session(const std::string& id, bool with_report) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, (std::string(kSessionColumns) + (with_report ? ", report" : "") +
                        " FROM sessions WHERE id = $1")
                           .c_str());
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return session_row(s, with_report);
  }

  std::vector<SessionRecord> class_sessions(std::int64_t class_id) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, (std::string(kSessionColumns) +
                        " FROM sessions WHERE class_id = $1 ORDER BY student_name, started_at, id")
                           .c_str());
    s.bind(1, class_id);
    std::vector<SessionRecord> out;
    while (s.step()) out.push_back(session_row(s, false));
    return out;
  }

  // A session is behind when chunks were stored after its last summary: last_seq 7 with
  // summary_seq 5 is listed, 7 with 7 is not. The most recently active come first.
  std::vector<std::string> sessions_behind(std::int64_t active_since) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this,
                "SELECT id FROM sessions WHERE summary_seq < last_seq AND last_activity >= $1 "
                "ORDER BY last_activity DESC");
    s.bind(1, active_since);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // Chunks that arrive together are stored in one transaction, so that
  // one sync of the file acknowledges them all (a group commit): the first
  // request thread to find no commit under way commits for everyone
  // waiting, the others wait for its answer.
  ChunkResult add_chunk(const NewChunk& c, const ChunkLimits& limits) override {
    // Holds pointers to the caller's arguments, which stay alive because this call does not return
    // before its entry is done.
    auto waiting = std::make_shared<PendingChunk>(PendingChunk{&c, &limits});
    std::unique_lock queue_lock(queue_mutex_);
    queue_.push_back(waiting);
    for (;;) {
      if (waiting->done) break;
      if (!committing_) {
        // This thread now commits for the whole queue, its own chunk included. If A is committing
        // when B and C arrive, they queue and wait; once A has finished, one of them commits both
        // together.
        committing_ = true;
        std::vector<std::shared_ptr<PendingChunk>> batch;
        batch.swap(queue_);
        // Released during the commit so that others can queue for the next batch meanwhile.
        // commit_batch hands storage errors over through the entries, so control comes back here
        // to clear the flag.
        queue_lock.unlock();
        commit_batch(batch);
        queue_lock.lock();
        committing_ = false;
        committed_.notify_all();
        continue;
      }
      // A thread wakes either because its chunk is done or because it must take over the next
      // commit; the loop tells which.
      committed_.wait(queue_lock);
    }
    if (waiting->failure) std::rethrow_exception(waiting->failure);
    return waiting->result;
  }

  // The range leaves out after_seq and includes up_to_seq: after 3 up to 6 gives chunks 4, 5 and
  // 6.
  std::vector<StoredChunk> chunks(const std::string& session_id, int after_seq, int up_to_seq) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this,
                "SELECT seq, data FROM chunks WHERE session_id = $1 AND seq > $2 AND seq <= $3 "
                "ORDER BY seq");
    s.bind(1, session_id).bind(2, after_seq).bind(3, up_to_seq);
    std::vector<StoredChunk> out;
    while (s.step()) out.push_back(StoredChunk{static_cast<int>(s.integer(0)), s.text(1)});
    return out;
  }

  void save_reports(const std::vector<SavedReport>& reports) override {
    std::lock_guard lock(mutex_);
    ready();
    exec("BEGIN IMMEDIATE");
    try {
      // Prepared once for all rows, and inside the try so that an exception finalizes both before
      // the rollback. The condition on summary_seq stops a late report from replacing a newer one:
      // seq 6 against a stored 8 matches no row and passes in silence, while an equal seq
      // overwrites.
      Statement summary(*this,
                        "UPDATE sessions SET summary_seq = $1, summary = $2, report_error = $3 "
                        "WHERE id = $4 AND summary_seq <= $1");
      Statement whole(*this, "UPDATE sessions SET report_seq = $1, report = $2 WHERE id = $3 AND report_seq <= $1");
      for (const SavedReport& r : reports) {
        summary.bind(1, r.seq).bind(2, r.summary).bind(3, r.error).bind(4, r.session_id).run();
        summary.reset();
        // Without a whole report the older one stays, so report_seq may trail summary_seq.
        if (!r.with_report) continue;
        whole.bind(1, r.seq).bind(2, r.report).bind(3, r.session_id).run();
        whole.reset();
      }
      exec("COMMIT");
    } catch (...) {
      rollback();
      throw;
    }
  }

  void add_login(const std::string& token_hash, std::int64_t expires_at) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "INSERT INTO teacher_logins (token_hash, expires_at) VALUES ($1, $2)")
        .bind(1, token_hash)
        .bind(2, expires_at)
        .run();
  }

  // A login ends at expires_at itself: the comparison is strict.
  bool login_valid(const std::string& token_hash, std::int64_t now) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement s(*this, "SELECT 1 FROM teacher_logins WHERE token_hash = $1 AND expires_at > $2");
    s.bind(1, token_hash).bind(2, now);
    return s.step();
  }

  void remove_login(const std::string& token_hash) override {
    std::lock_guard lock(mutex_);
    ready();
    Statement(*this, "DELETE FROM teacher_logins WHERE token_hash = $1").bind(1, token_hash).run();
  }

 private:
  // The committing thread fills in `result` first and then, under queue_mutex_, `failure` and
  // `done`. The waiting thread reads them after it has seen `done` under that lock.
  struct PendingChunk {
    const NewChunk* chunk;
    const ChunkLimits* limits;
    ChunkResult result{};
    std::exception_ptr failure{};
    bool done = false;
  };

  // mutex_ is released before queue_mutex_ is taken, so this path never holds both and cannot
  // deadlock on their order.
  void commit_batch(const std::vector<std::shared_ptr<PendingChunk>>& batch) {
    std::exception_ptr failure;
    {
      std::lock_guard lock(mutex_);
      try {
        ready();
        exec("BEGIN IMMEDIATE");
        try {
          // A refused chunk is a result and not an exception, so the rest of the batch is still
          // stored. An exception undoes the whole batch.
          for (const auto& p : batch) p->result = add_chunk_in_transaction(*p->chunk, *p->limits);
          exec("COMMIT");
        } catch (...) {
          rollback();
          throw;
        }
      } catch (...) {
        failure = std::current_exception();
      }
    }
    std::lock_guard queue_lock(queue_mutex_);
    for (const auto& p : batch) {
      // One failure goes to each chunk of the batch: none was committed, so results already filled
      // in must not be returned.
      p->failure = failure;
      p->done = true;
    }
  }

  ChunkResult add_chunk_in_transaction(const NewChunk& c, const ChunkLimits& limits) {
    Statement s(*this, "SELECT last_seq, bytes, idle_points, finished FROM sessions WHERE id = $1");
    s.bind(1, c.session_id);
    if (!s.step()) return {ChunkOutcome::no_session, 0};
    // Read inside the transaction, so it already counts chunks of the same session stored earlier
    // in this batch.
    const SessionProgress session{static_cast<int>(s.integer(0)), s.integer(1), s.integer(2),
                                  s.integer(3) != 0};
    // The decision lies in chunk_not_to_store; the lambda lets it look up the digest of a chunk
    // already stored. No result means the chunk is to be written.
    const std::optional<ChunkResult> refused =
        chunk_not_to_store(c, limits, session, [&](int seq) -> std::optional<std::string> {
          Statement d(*this, "SELECT digest FROM chunks WHERE session_id = $1 AND seq = $2");
          d.bind(1, c.session_id).bind(2, seq);
          if (!d.step()) return std::nullopt;
          return d.text(0);
        });
    if (refused) return *refused;
    Statement(*this,
              "INSERT INTO chunks (session_id, seq, data, digest, stored_at) VALUES ($1, $2, $3, $4, $5)")
        .bind(1, c.session_id)
        .bind(2, c.seq)
        .bind_blob(3, c.data)
        .bind(4, c.digest)
        .bind(5, c.now)
        .run();
    // Goes with the insert in one transaction, so the session's totals and its chunks cannot drift
    // apart. Storing seq 4 sets last_seq to 4 and answers with 5.
    Statement(*this,
              "UPDATE sessions SET last_seq = $1, bytes = bytes + $2, idle_points = idle_points + $3, "
              "finished = $4, last_activity = $5 WHERE id = $6")
        .bind(1, c.seq)
        .bind(2, static_cast<std::int64_t>(c.data.size()))
        .bind(3, static_cast<std::int64_t>(c.idle_points))
        .bind(4, c.ends_session ? 1 : 0)
        .bind(5, c.now)
        .bind(6, c.session_id)
        .run();
    return {ChunkOutcome::stored, c.seq + 1};
  }

  int current_version() {
    // MAX over an empty table gives NULL, which COALESCE turns into version 0.
    Statement s(*this, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
  }

  void open() {
    // NOMUTEX leaves out SQLite's own locking of the connection, so mutex_ must be held wherever
    // db_ is used once the store is shared.
    const int code = sqlite3_open_v2(path_.c_str(), &db_,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                     nullptr);
    if (code != SQLITE_OK) {
      // SQLite may hand back a handle even when opening fails: it holds the message, which is
      // copied before close() frees it.
      const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
      close();
      broken_ = true;
      if (is_unavailable(code)) throw StoreUnavailable("cannot open the database " + path_ + ": " + message);
      throw std::runtime_error("cannot open the database " + path_ + ": " + message);
    }
    // A lock held elsewhere is waited for up to 5 seconds before SQLITE_BUSY comes back.
    sqlite3_busy_timeout(db_, 5000);
    sqlite3_extended_result_codes(db_, 1);
    broken_ = false;
    // SQLite keeps this setting for each connection, so it must be repeated at every opening.
    exec("PRAGMA foreign_keys = ON");
    // A read-only file cannot switch its journal: it is read as it is and
    // every write fails until the file can be written again.
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    exec("PRAGMA synchronous = FULL");
    // The log of changes is cut back after each checkpoint, so that a disk
    // that was full has room again once a little is freed.
    sqlite3_exec(db_, "PRAGMA journal_size_limit = 1048576", nullptr, nullptr, nullptr);
    // Only on a reopening: tries to move the log into the database and cut it to nothing. A
    // failure is ignored, as the log remains usable.
    if (reopened_) sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    reopened_ = true;
  }

  void close() {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
  }

  // After a failure the file is opened afresh (its disk may be back).
  void ready() {
    // Called with mutex_ held and before BEGIN, since reopening would lose a transaction. If
    // open() throws, the store stays broken and the next request tries again.
    if (!broken_ && db_ != nullptr) return;
    close();
    open();
  }

  void exec(const char* sql) {
    char* error = nullptr;
    const int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (error != nullptr) sqlite3_free(error);
    if (code != SQLITE_OK) fail(code, "cannot run " + std::string(sql).substr(0, 40));
  }

  void rollback() {
    // Some errors, a full disk among them, can make SQLite roll back by itself; autocommit is then
    // on again and ROLLBACK would fail. Its result is ignored so that the first exception is the
    // one reported.
    if (db_ != nullptr && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  bool broken_ = false;
  bool reopened_ = false;
  // Guards the connection with broken_ and reopened_; queue_mutex_ guards queue_ and committing_.
  std::mutex mutex_;
  std::mutex queue_mutex_;
  std::condition_variable committed_;
  std::vector<std::shared_ptr<PendingChunk>> queue_;
  bool committing_ = false;
};

// When preparing fails SQLite leaves stmt_ null, so nothing leaks although the destructor does not
// run after the throw.
Statement::Statement(SqliteStore& store, const char* sql) : store_(store) {
  const int code = sqlite3_prepare_v2(store_.db(), sql, -1, &stmt_, nullptr);
  if (code != SQLITE_OK) store_.fail(code, "cannot prepare a query");
}

bool Statement::step() {
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // fail() does not return, so no value is needed here.
  store_.fail(code, "a query failed");
}

void Statement::check(int code) {
  if (code != SQLITE_OK) store_.fail(code, "cannot bind a value");
}

}  // namespace

std::unique_ptr<Store> open_sqlite_store(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

std::unique_ptr<Store> open_store(const std::string& url) {
  if (url.starts_with("postgresql://") || url.starts_with("postgres://")) return open_postgres_store(url);
  // "sqlite:class.db" loses its first seven characters and opens class.db. Text with none of these
  // prefixes is taken as a file path as it stands.
  if (url.starts_with("sqlite:")) return open_sqlite_store(url.substr(7));
  return open_sqlite_store(url);
}

}  // namespace vonar
