// The replay workers of the class server: one process per live session
// (vonar-server --replay-worker, server/session_report.h) that keeps the
// simulator running and is fed each chunk as it is stored, so a chunk
// costs the replay of its own seconds only. Its reports go into the store,
// where every server process reads them. A worker that falls behind the
// store (the chunk came to another server process, or this one restarted)
// is fed the missing chunks from the store first. Idle workers are ended
// and started again from the stored chunks when their session goes on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/session_report.h"
#include "server/store.h"

namespace vonar {

struct ReplayPoolOptions {
  std::string worker_program;  // this program, started with --replay-worker
  ReplayLimits limits;
  int idle_seconds = 30;   // a worker without input this long is ended
  int stall_seconds = 20;  // a worker this long behind its input is killed
  std::size_t max_workers = 2000;
};

struct ReplayPoolStats {
  std::size_t workers = 0;
  std::uint64_t started = 0;
  std::uint64_t reports = 0;
  std::uint64_t failures = 0;
};

class ReplayPool {
 public:
  ReplayPool(Store& store, ReplayPoolOptions options);
  ~ReplayPool();
  ReplayPool(const ReplayPool&) = delete;
  ReplayPool& operator=(const ReplayPool&) = delete;

  // Chunk `seq` of the session is stored: its report follows. Never blocks.
  // The chunk's bytes, when given, spare the worker a read of the store.
  void chunk_stored(const std::string& session_id, int seq, std::string data = {});

  // The trace CSV of a whole recording, replayed once by a worker of its
  // own; false with a reason when the replay fails or passes its limits.
  bool trace(const std::string& recording, std::string& csv, std::string& error) const;
  // Its report, the same way (when the stored one is behind its chunks).
  bool report(const std::string& recording, nlohmann::json& report, std::string& error) const;

  ReplayPoolStats stats();
  // The process ids of the live workers (for the load test's figures).
  std::vector<pid_t> worker_pids();

 private:
  struct Worker;
  void loop();
  void take_notices();
  void feed(Worker& worker);
  void read_reports(Worker& worker);
  void handle_frame(Worker& worker, const std::string& line);
  void worker_ended(Worker& worker);
  void check_timers();
  std::unique_ptr<Worker> spawn(const std::string& session_id, bool trace) const;
  bool replay_once(const std::string& recording, bool trace, std::string& out, std::string& error) const;

  Store& store_;
  ReplayPoolOptions options_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  struct Notice {
    int newest = 0;
    std::map<int, std::string> chunks;  // given with the notice
  };
  std::map<std::string, Notice> notices_;
  // The newest report of each session, saved together a few times a second.
  std::map<std::string, Store::SavedReport> unsaved_;
  void save_reports();
  std::map<std::string, std::unique_ptr<Worker>> workers_;
  std::set<pid_t> exited_;  // to be reaped
  ReplayPoolStats stats_;
  std::thread thread_;
};

}  // namespace vonar
