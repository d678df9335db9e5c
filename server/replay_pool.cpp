// Replay worker processes, fed through pipes from one thread.
#include "server/replay_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace vonar {

namespace {

using Clock = std::chrono::steady_clock;

// Replays live sessions in child processes, one per session, with a single thread that polls all
// their pipes. chunk_stored only leaves a notice under the mutex and wakes that thread through an
// eventfd. The thread then starts or finds the worker, queues the bytes for it and turns the JSON
// lines it sends back into reports for the store. Changes to workers_ need the mutex, because
// other threads read it; unsaved_ is used by the loop thread alone until it is joined. trace and
// report bypass all this and replay a whole recording on the caller's thread.
constexpr std::size_t kMaxReplayOutputBytes = 64u << 20;
constexpr std::size_t kMaxTraceRows = 20000;
constexpr std::size_t kMaxFrameBytes = 16u << 20;

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Turns a waitpid status into a message for the report. An empty string means a normal exit with
// status 0, which worker_ended takes as no failure.
std::string exit_reason(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU || signal == SIGKILL) return "the replay passed its time limit";
    return std::string("the replay stopped: ") + strsignal(signal);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "the replay failed (status " + std::to_string(WEXITSTATUS(status)) + ")";
  return "";
}

}  // namespace

// The pool's side of one child process. A negative in_fd means the worker is ending: it gets no
// more chunks, but its output is read until that closes.
struct ReplayPool::Worker {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  std::string session;
  int fed_seq = 0;
  int target_seq = 0;
  // Counts bytes as they enter the outbox, before the pipe takes them, and is compared with the
  // consumed count that the worker reports.
  std::uint64_t fed_bytes = 0;
  std::uint64_t reported_bytes = 0;
  int reported_seq = 0;
  std::vector<std::pair<std::uint64_t, int>> seq_ends;  // byte offset after each fed chunk
  std::map<int, std::string> given;  // chunks that came with their notice, not yet fed
  std::string outbox;
  std::string inbox;
  bool failed = false;  // an error frame came: the worker ends
  bool final_seen = false;
  Clock::time_point last_input = Clock::now();
  // The zero time point means the worker is not behind.
  Clock::time_point behind_since{};
  bool retry_feed = false;

  // Can be called twice, since the descriptor is reset. The worker sees the end of its input after
  // reading what the pipe still holds.
  void close_input() {
    if (in_fd >= 0) ::close(in_fd);
    in_fd = -1;
  }
  ~Worker() {
    close_input();
    if (out_fd >= 0) ::close(out_fd);
  }
};

ReplayPool::ReplayPool(Store& store, ReplayPoolOptions options)
    : store_(store), options_(std::move(options)) {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
  thread_ = std::thread([this] { loop(); });
}

ReplayPool::~ReplayPool() {
  // Set before the write, so the loop finds it true when it wakes instead of sleeping out another
  // poll.
  stopping_ = true;
  const std::uint64_t one = 1;
  if (::write(wake_fd_, &one, sizeof one) < 0) {
  }
  thread_.join();
  // The loop can stop with reports still waiting. They are saved here, so the store must outlive
  // the pool.
  save_reports();
  for (auto& [session, worker] : workers_) {
    ::kill(worker->pid, SIGKILL);
    ::waitpid(worker->pid, nullptr, 0);
  }
  for (const pid_t pid : exited_) ::waitpid(pid, nullptr, 0);
  ::close(wake_fd_);
}

void ReplayPool::chunk_stored(const std::string& session_id, int seq, std::string data) {
  {
    std::lock_guard lock(mutex_);
    Notice& notice = notices_[session_id];
    // Notices can arrive out of order, so the newest number only goes up.
    if (seq > notice.newest) notice.newest = seq;
    if (!data.empty()) notice.chunks[seq] = std::move(data);
  }
  const std::uint64_t one = 1;
  // An eventfd adds up its writes, so several notices before the loop wakes cost one wake-up. This
  // runs after the mutex is released.
  if (::write(wake_fd_, &one, sizeof one) < 0) {
  }
}

ReplayPoolStats ReplayPool::stats() {
  std::lock_guard lock(mutex_);
  ReplayPoolStats s = stats_;
  s.workers = workers_.size();
  return s;
}

std::vector<pid_t> ReplayPool::worker_pids() {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> pids;
  for (const auto& [session, worker] : workers_) pids.push_back(worker->pid);
  return pids;
}

// Returns null when a pipe or the process cannot be made. The caller must end and reap the
// process, because the Worker's destructor only closes the pipes.
std::unique_ptr<ReplayPool::Worker> ReplayPool::spawn(const std::string& session_id, bool trace) const {
  int to_worker[2];
  int from_worker[2];
  // Close-on-exec keeps these ends out of other children. A stray copy of a write end would hide
  // the end of the data from the reader.
  if (pipe2(to_worker, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(from_worker, O_CLOEXEC) != 0) {
    ::close(to_worker[0]);
    ::close(to_worker[1]);
    return nullptr;
  }
  // These strings must live until execv, since argv points into them. All of it is built before
  // the fork, because allocating in the child could hang on a lock another thread held.
  const std::string bound = std::to_string(options_.limits.max_idle_points);
  const std::string cpu = std::to_string(options_.limits.cpu_seconds);
  std::vector<const char*> argv{options_.worker_program.c_str(), "--replay-worker",
                                "--max-idle-points", bound.c_str(), "--cpu-seconds", cpu.c_str()};
  if (trace) argv.push_back("--trace");
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after fork in a threaded program.
    dup2(to_worker[0], STDIN_FILENO);
    dup2(from_worker[1], STDOUT_FILENO);
    syscall(SYS_close_range, 3u, ~0u, 0u);
    // The kernel kills the worker when the thread that forked it ends, even if the server crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  ::close(to_worker[0]);
  ::close(from_worker[1]);
  if (pid < 0) {
    ::close(to_worker[1]);
    ::close(from_worker[0]);
    return nullptr;
  }
  auto worker = std::make_unique<Worker>();
  worker->pid = pid;
  worker->in_fd = to_worker[1];
  worker->out_fd = from_worker[0];
  worker->session = session_id;
  set_nonblocking(worker->in_fd);
  set_nonblocking(worker->out_fd);
  return worker;
}

void ReplayPool::take_notices() {
  std::map<std::string, Notice> notices;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that chunk_stored does not wait for the forks and store reads below.
    notices.swap(notices_);
  }
  for (auto& [session, notice] : notices) {
    const int seq = notice.newest;
    auto it = workers_.find(session);
    if (it == workers_.end() || it->second->in_fd < 0) {
      if (it != workers_.end()) {
        // Ending: the chunks wait for the worker that follows it.
        std::lock_guard lock(mutex_);
        // Only the number is put back. The bytes given are dropped, and feed reads them from the
        // store for the next worker.
        Notice& later = notices_[session];
        later.newest = std::max(later.newest, seq);
        continue;
      }
      if (workers_.size() >= options_.max_workers) {
        // The longest idle worker makes room.
        auto oldest = workers_.end();
        for (auto w = workers_.begin(); w != workers_.end(); ++w)
          if (w->second->in_fd >= 0 && (oldest == workers_.end() ||
                                        w->second->last_input < oldest->second->last_input))
            oldest = w;
        // Only its input is closed, so output it still sends is read. The number of workers can
        // stay above the limit until it ends.
        if (oldest != workers_.end()) oldest->second->close_input();
      }
      std::unique_ptr<Worker> worker = spawn(session, false);
      if (!worker) continue;
      std::lock_guard lock(mutex_);
      ++stats_.started;
      it = workers_.emplace(session, std::move(worker)).first;
    }
    Worker& worker = *it->second;
    if (seq > worker.target_seq) worker.target_seq = seq;
    for (auto& [chunk_seq, data] : notice.chunks)
      if (chunk_seq > worker.fed_seq) worker.given[chunk_seq] = std::move(data);
    feed(worker);
  }
}

// Takes the chunks the worker lacks into its outbox: those given with
// their notices, the others (stored through another server process, or
// before a restart) from the store.
void ReplayPool::feed(Worker& worker) {
  if (worker.in_fd < 0) return;
  auto append = [&worker](int seq, const std::string& data) {
    worker.outbox += data;
    worker.fed_bytes += data.size();
    worker.fed_seq = seq;
    worker.seq_ends.emplace_back(worker.fed_bytes, seq);
  };
  while (worker.fed_seq < worker.target_seq) {
    const auto given = worker.given.find(worker.fed_seq + 1);
    if (given != worker.given.end()) {
      append(given->first, given->second);
      worker.given.erase(given);
      continue;
    }
    // Asks the store only for what comes before the next chunk in hand. With fed_seq 3, target_seq
    // 8 and chunks 6 and 8 given, gap_end is 5; then 6 comes from given, 7 from the store and 8
    // from given.
    const int gap_end = worker.given.empty() ? worker.target_seq : worker.given.begin()->first - 1;
    std::vector<StoredChunk> chunks;
    try {
      chunks = store_.chunks(worker.session, worker.fed_seq, gap_end);
    } catch (const std::exception&) {
      worker.retry_feed = true;  // the store is away: tried again on the next tick
      return;
    }
    const int before = worker.fed_seq;
    for (const StoredChunk& chunk : chunks) {
      // The worker plays one continuous recording, so a missing number ends the run even when
      // later chunks are there.
      if (chunk.seq != worker.fed_seq + 1) break;
      append(chunk.seq, chunk.data);
    }
    if (worker.fed_seq == before) break;  // not there (yet): the next notice brings it
  }
  while (!worker.given.empty() && worker.given.begin()->first <= worker.fed_seq) worker.given.erase(worker.given.begin());
  worker.retry_feed = false;
  // Set only if the worker was not behind already; moving it with each new chunk would let a stuck
  // worker put off its stall limit.
  if (worker.fed_bytes > worker.reported_bytes && worker.behind_since == Clock::time_point{})
    worker.behind_since = Clock::now();
  worker.last_input = Clock::now();
}

void ReplayPool::save_reports() {
  if (unsaved_.empty()) return;
  std::vector<Store::SavedReport> batch;
  for (auto& [session, report] : unsaved_) batch.push_back(std::move(report));
  try {
    store_.save_reports(batch);
    unsaved_.clear();
  } catch (const std::exception&) {
    // The store is away: the reports wait for the next try.
    for (Store::SavedReport& report : batch) unsaved_[report.session_id] = std::move(report);
  }
}

void ReplayPool::handle_frame(Worker& worker, const std::string& line) {
  const nlohmann::json frame = nlohmann::json::parse(line, nullptr, false);
  if (frame.is_discarded() || !frame.is_object()) return;
  const std::uint64_t consumed = frame.value("consumed", std::uint64_t{0});
  int seq = 0;
  // Finds the last chunk played to its end. With chunks of 100, 50 and 70 bytes the offsets are
  // 100, 150 and 220, so consumed 180 gives chunk 2.
  for (const auto& [end, chunk_seq] : worker.seq_ends)
    if (end <= consumed) seq = chunk_seq;
  worker.reported_bytes = consumed;
  // Each frame restarts the stall clock while input remains, so a slow worker that keeps reporting
  // is not killed.
  worker.behind_since = consumed < worker.fed_bytes ? Clock::now() : Clock::time_point{};
  // Offsets already covered are of no more use.
  while (!worker.seq_ends.empty() && worker.seq_ends.front().first < consumed &&
         worker.seq_ends.size() > 1)
    worker.seq_ends.erase(worker.seq_ends.begin());
  if (frame.value("final", false)) worker.final_seen = true;
  if (frame.contains("error")) {
    worker.failed = true;
    seq = std::max(seq, worker.fed_seq);
    const std::string message = frame["error"].is_string() ? frame["error"].get<std::string>() : "error";
    unsaved_[worker.session] = Store::SavedReport{worker.session, seq, "", table_summary(frame).dump(), message, true};
    std::lock_guard lock(mutex_);
    ++stats_.failures;
    return;
  }
  // A frame that completes no further chunk is not saved, unless the final frame has come.
  if (seq <= worker.reported_seq && !worker.final_seen) return;
  // The table's summary goes to the store with every frame; the whole
  // report, which grows with the session, when the worker ends (asked for
  // before, it is replayed afresh from the stored chunks).
  const bool whole = worker.final_seen;
  unsaved_[worker.session] = Store::SavedReport{worker.session, seq, frame["report"].dump(),
                                                table_summary(frame).dump(), "", whole};
  worker.reported_seq = seq;
  std::lock_guard lock(mutex_);
  ++stats_.reports;
}

void ReplayPool::read_reports(Worker& worker) {
  char block[1 << 16];
  for (;;) {
    const ssize_t n = ::read(worker.out_fd, block, sizeof block);
    if (n > 0) {
      worker.inbox.append(block, static_cast<std::size_t>(n));
      // Only the newest complete frame matters; older ones are skipped.
      const std::size_t last_break = worker.inbox.rfind('\n');
      if (last_break != std::string::npos) {
        // Finds the break before the last one, which is where the newest complete line starts.
        // With two complete lines and part of a third, the second is handled, both are erased and
        // the part waits for more bytes. A lone break at 0 gives an empty line, which handle_frame
        // drops.
        const std::size_t start = worker.inbox.rfind('\n', last_break == 0 ? 0 : last_break - 1);
        const std::size_t from = (start == std::string::npos || start >= last_break) ? 0 : start + 1;
        handle_frame(worker, worker.inbox.substr(from, last_break - from));
        worker.inbox.erase(0, last_break + 1);
      }
      // What remains here is one line without its end; killing the worker stops it from filling
      // the server's memory.
      if (worker.inbox.size() > kMaxFrameBytes) {
        ::kill(worker.pid, SIGKILL);
        worker.inbox.clear();
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of file or a read error. The call destroys the Worker, so the reference must not be used
    // after it.
    worker_ended(worker);
    return;
  }
}

void ReplayPool::worker_ended(Worker& worker) {
  int status = 0;
  std::string reason;
  // The pipe can close a moment before the process can be reaped. Rather than block the loop, it
  // is then killed and left for check_timers to collect.
  if (::waitpid(worker.pid, &status, WNOHANG) == worker.pid) {
    reason = exit_reason(status);
  } else {
    ::kill(worker.pid, SIGKILL);
    std::lock_guard lock(mutex_);
    exited_.insert(worker.pid);
  }
  if (!worker.failed && !reason.empty()) {
    unsaved_[worker.session] = Store::SavedReport{worker.session, worker.fed_seq, "",
                                                  nlohmann::json{{"error", reason}}.dump(), reason, true};
    std::lock_guard lock(mutex_);
    ++stats_.failures;
  }
  const std::string session = worker.session;
  const int target = worker.target_seq;
  // Only a worker that ended without an error is followed by another; a recording that fails would
  // otherwise be replayed again and again.
  const bool more = !worker.failed && reason.empty() && worker.fed_seq < target;
  {
    std::lock_guard lock(mutex_);
    workers_.erase(session);
    // Chunks that came while it was ending start a new worker.
    if (more) {
      Notice& notice = notices_[session];
      notice.newest = std::max(notice.newest, target);
    }
  }
}

void ReplayPool::check_timers() {
  const auto now = Clock::now();
  std::vector<Worker*> to_feed;
  for (auto& [session, worker] : workers_) {
    Worker& w = *worker;
    if (w.retry_feed) to_feed.push_back(&w);
    // Nothing waits to be written and the worker has reported on all its input, so closing that
    // input loses no chunk.
    const bool caught_up = w.outbox.empty() && w.reported_bytes >= w.fed_bytes;
    if (w.in_fd >= 0 && caught_up && now - w.last_input > std::chrono::seconds(options_.idle_seconds))
      w.close_input();
    if (w.behind_since != Clock::time_point{} &&
        now - w.behind_since > std::chrono::seconds(options_.stall_seconds)) {
      ::kill(w.pid, SIGKILL);
      w.behind_since = Clock::time_point{};
    }
  }
  for (Worker* w : to_feed) feed(*w);
  std::lock_guard lock(mutex_);
  for (auto it = exited_.begin(); it != exited_.end();)
    it = ::waitpid(*it, nullptr, WNOHANG) != 0 ? exited_.erase(it) : std::next(it);
}

void ReplayPool::loop() {
  auto last_tick = Clock::now();
  auto last_save = Clock::now();
  while (!stopping_) {
    // Both lists are rebuilt on each pass and share their indexes. Owners are kept by name, since
    // handling one entry can destroy the worker of a later one.
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    std::vector<std::pair<std::string, bool>> owners{{"", false}};  // session, its input pipe
    for (auto& [session, worker] : workers_) {
      fds.push_back({worker->out_fd, POLLIN, 0});
      owners.emplace_back(session, false);
      // A pipe with room is always ready for writing, so watching it with nothing to send would
      // make poll return at once, over and over.
      if (worker->in_fd >= 0 && !worker->outbox.empty()) {
        fds.push_back({worker->in_fd, POLLOUT, 0});
        owners.emplace_back(session, true);
      }
    }
    ::poll(fds.data(), fds.size(), unsaved_.empty() ? 1000 : 100);
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      // Reading sets the counter back to zero; otherwise every later poll would return at once.
      if (::read(wake_fd_, &count, sizeof count) < 0) {
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto it = workers_.find(owners[i].first);
      if (it == workers_.end()) continue;  // ended by an earlier entry
      Worker& w = *it->second;
      if (owners[i].second) {
        if (w.in_fd < 0) continue;
        const ssize_t n = ::write(w.in_fd, w.outbox.data(), w.outbox.size());
        if (n > 0) {
          w.outbox.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          w.outbox.clear();
          w.close_input();
        }
      } else {
        read_reports(w);
      }
    }
    // Comes after the pipes, so a session whose worker has just ended can get a new one in the
    // same pass.
    take_notices();
    if (Clock::now() - last_save > std::chrono::milliseconds(200)) {
      save_reports();
      last_save = Clock::now();
    }
    if (Clock::now() - last_tick > std::chrono::seconds(1)) {
      check_timers();
      last_tick = Clock::now();
    }
  }
}

// Replays the recording and takes the last non-empty line of the output as the frame to use;
// earlier lines are ignored. Empty output does not parse and ends in the error below.
bool ReplayPool::report(const std::string& recording, nlohmann::json& report, std::string& error) const {
  std::string out;
  if (!replay_once(recording, false, out, error)) return false;
  const std::size_t end = out.find_last_not_of('\n');
  const std::size_t start = end == std::string::npos ? std::string::npos : out.rfind('\n', end);
  const nlohmann::json frame =
      nlohmann::json::parse(end == std::string::npos ? "" : out.substr(start == std::string::npos ? 0 : start + 1),
                            nullptr, false);
  if (frame.is_discarded() || !frame.contains("report")) {
    error = "the replay gave no report";
    return false;
  }
  report = frame["report"];
  return true;
}

bool ReplayPool::trace(const std::string& recording, std::string& csv, std::string& error) const {
  std::string out;
  if (!replay_once(recording, true, out, error)) return false;
  // Long traces are thinned for the chart: every k-th row, and every row
  // with an event.
  std::size_t rows = 0;
  for (const char c : out) rows += c == '\n';
  if (rows <= kMaxTraceRows) {
    csv = std::move(out);
    return true;
  }
  // For 50000 rows this is 3, so rows 0, 3, 6 and so on are kept, about 16667, and the event rows
  // come on top.
  const std::size_t every = rows / kMaxTraceRows + 1;
  std::size_t start = 0;
  std::size_t row = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    // A row without an event ends in a comma, its last column being empty. The first test keeps an
    // empty row from looking at the byte before it.
    const bool event = end > start && out[end - 1] != ',';
    if (row == 0 || row % every == 0 || event) csv.append(out, start, end - start + 1);
    start = end + 1;
    ++row;
  }
  return true;
}

bool ReplayPool::replay_once(const std::string& recording, bool trace, std::string& out,
                             std::string& error) const {
  std::unique_ptr<Worker> worker = spawn("", trace);
  if (!worker) {
    error = "cannot start a replay";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(options_.stall_seconds);
  std::size_t written = 0;
  bool too_big = false;
  for (;;) {
    // Input and output are served together. Sending all the input first could lock up, with the
    // worker stuck on a full output pipe and no longer reading.
    std::vector<pollfd> fds{{worker->out_fd, POLLIN, 0}};
    if (worker->in_fd >= 0) fds.push_back({worker->in_fd, POLLOUT, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (fds.size() > 1 && fds[1].revents != 0) {
      const ssize_t n = ::write(worker->in_fd, recording.data() + written, recording.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = recording.size();
      // Closing marks the end of the recording. An empty recording gets here at its first write,
      // of 0 bytes.
      if (written >= recording.size()) worker->close_input();
    }
    if (fds[0].revents != 0) {
      char block[1 << 16];
      const ssize_t n = ::read(worker->out_fd, block, sizeof block);
      if (n == 0) break;
      if (n > 0) {
        out.append(block, static_cast<std::size_t>(n));
        if (out.size() > kMaxReplayOutputBytes) {
          too_big = true;
          break;
        }
      }
    }
  }
  ::kill(worker->pid, SIGKILL);
  int status = 0;
  ::waitpid(worker->pid, &status, 0);
  if (too_big) {
    error = "the replay's output is too large";
    return false;
  }
  if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) {
    // An error frame may follow the rows.
    const std::size_t brace = out.rfind("{\"");
    error = brace != std::string::npos ? nlohmann::json::parse(out.substr(brace), nullptr, false)
                                             .value("error", "the replay failed")
                                       : "the replay passed its time limit";
    return false;
  }
  return true;
}

}  // namespace vonar
