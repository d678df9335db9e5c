// Where the class server keeps its classes, sessions, chunks and reports:
// SQLite (a file beside the server, no setup) or PostgreSQL (a faculty's
// server, shared by several vonar-server processes). Both hold the same
// schema, made by the same migrations (server/schema.cpp), and everything
// the processes share lives here: no process keeps state another needs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vonar {

// The store cannot do the work now (its disk full or read-only, the
// database server gone): the request may be tried again later. What is
// acknowledged stays stored.
struct StoreUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ClassRecord {
  std::int64_t id = 0;
  std::string code;
  std::string title;
  std::string lesson;
  bool open = true;
  std::int64_t created_at = 0;  // Unix seconds
  std::int64_t closed_at = 0;   // 0 while open
  int sessions = 0;
};

struct SessionRecord {
  std::string id;
  std::int64_t class_id = 0;
  std::string student_name;
  std::string token_hash;
  std::string lesson;
  std::int64_t started_at = 0;
  std::int64_t last_activity = 0;
  int last_seq = 0;
  std::int64_t bytes = 0;
  std::int64_t idle_points = 0;
  bool finished = false;
  int report_seq = 0;   // the whole report is of the chunks through this one
  int summary_seq = 0;  // the table's summary likewise
  std::string summary;  // JSON for the table
  std::string report;   // the whole report (JSON), when asked for
  std::string report_error;
};

struct NewChunk {
  std::string session_id;
  int seq = 0;
  std::string data;
  std::string digest;  // of data, to tell a repeat from a different chunk
  std::uint64_t idle_points = 0;
  bool ends_session = false;
  std::int64_t now = 0;
};

enum class ChunkOutcome {
  stored,        // new, now stored
  repeated,      // stored before with the same bytes
  conflict,      // stored before with other bytes
  out_of_order,  // a chunk before it is missing
  ended,         // the session has ended
  too_long,      // past the session's time bound, byte or chunk limit
  no_session,
};

struct ChunkLimits {
  std::uint64_t max_idle_points = 0;
  std::int64_t max_bytes = 0;
  int max_chunks = 0;
};

struct ChunkResult {
  ChunkOutcome outcome = ChunkOutcome::no_session;
  int next_seq = 0;  // the chunk the session expects next
};

// What a session holds when a chunk for it comes in.
struct SessionProgress {
  int last_seq = 0;
  std::int64_t bytes = 0;
  std::int64_t idle_points = 0;
  bool finished = false;
};

// The one rule both stores take a chunk by: the answer when the chunk is
// not to be stored (a repeat, a conflict, out of order, after the end or
// past a limit), nothing when it is. `stored_digest(seq)` reads the digest
// of the chunk stored under that number, asked for only for a number
// already stored.
std::optional<ChunkResult> chunk_not_to_store(
    const NewChunk& chunk, const ChunkLimits& limits, const SessionProgress& session,
    const std::function<std::optional<std::string>(int seq)>& stored_digest);

struct StoredChunk {
  int seq = 0;
  std::string data;
};

class Store {
 public:
  virtual ~Store() = default;

  // Brings the schema to the newest version; several processes may call it
  // at once.
  virtual void migrate() = 0;
  virtual int schema_version() = 0;

  virtual std::optional<std::string> setting(const std::string& name) = 0;
  virtual void set_setting(const std::string& name, const std::string& value) = 0;

  // False when the code is taken.
  virtual bool create_class(const ClassRecord& record) = 0;
  virtual std::vector<ClassRecord> classes() = 0;
  virtual std::optional<ClassRecord> class_by_code(const std::string& code) = 0;
  virtual bool set_class_open(const std::string& code, bool open, std::int64_t now) = 0;
  virtual bool set_class_lesson(const std::string& code, const std::string& lesson) = 0;
  // Deletes the class with its sessions, chunks and reports.
  virtual bool delete_class(const std::string& code) = 0;
  // Deletes the classes closed before `time`; returns how many.
  virtual int delete_classes_closed_before(std::int64_t time) = 0;

  virtual void create_session(const SessionRecord& record) = 0;
  virtual std::optional<SessionRecord> session(const std::string& id, bool with_report) = 0;
  virtual std::vector<SessionRecord> class_sessions(std::int64_t class_id) = 0;
  // Sessions whose summary is behind their chunks (after a restart).
  virtual std::vector<std::string> sessions_behind(std::int64_t active_since) = 0;

  // Stores chunk seq of a session when it is the next one, in one
  // transaction with the session's counters.
  virtual ChunkResult add_chunk(const NewChunk& chunk, const ChunkLimits& limits) = 0;
  // The chunks after `after_seq` up to `up_to_seq`, in order.
  virtual std::vector<StoredChunk> chunks(const std::string& session_id, int after_seq,
                                          int up_to_seq) = 0;
  // Keeps the summary (and, with_report, the whole report) of the chunks
  // through `seq` of each session, unless a newer one is kept; in one
  // transaction.
  struct SavedReport {
    std::string session_id;
    int seq = 0;
    std::string report;
    std::string summary;
    std::string error;
    bool with_report = true;
  };
  virtual void save_reports(const std::vector<SavedReport>& reports) = 0;

  virtual void add_login(const std::string& token_hash, std::int64_t expires_at) = 0;
  virtual bool login_valid(const std::string& token_hash, std::int64_t now) = 0;
  virtual void remove_login(const std::string& token_hash) = 0;
};

// "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is
// a SQLite file name ("sqlite:FILE" also). Throws std::runtime_error with a
// one-line reason.
std::unique_ptr<Store> open_store(const std::string& url);

std::unique_ptr<Store> open_sqlite_store(const std::string& path);
std::unique_ptr<Store> open_postgres_store(const std::string& url);

}  // namespace vonar
