// The replay workers: fork, replay in the child, the results back through
// a pipe, each worker watched for its time and killed when it overruns.
//
// A worker sends its results as messages "KIND LENGTH\n" followed by
// LENGTH bytes: "recording" (the header, JSON) as soon as the recording has
// been checked, then "report" (JSON) and/or "error" (one line of text).
#include "tools/replay_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/recording.h"
#include "app/output_file.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "app/run_watch.h"

namespace vonar {

namespace {

// Fixed numbers in the child, put in place by worker(), so that send() needs no descriptor handed
// to it. They follow straight on 0 to 2, so one close_range() can drop everything above them.
constexpr int kChildOutFd = 3;
constexpr int kChildTraceFd = 4;

using Clock = std::chrono::steady_clock;

// Whole hours are told in hours as well: 14400 gives "14400 s (4 h)", but 5400 gives "5400 s", as
// it is no multiple of 3600.
std::string seconds_text(double seconds) {
  char text[64];
  if (seconds >= 3600 && std::fmod(seconds, 3600) == 0)
    std::snprintf(text, sizeof text, "%.0f s (%.0f h)", seconds, seconds / 3600);
  else
    std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// ---- The worker ------------------------------------------------------------------------

void send(const char* kind, const std::string& payload) {
  // The length counts the payload's bytes, so a payload may itself hold newlines: an error "abc"
  // goes out as "error 3", a newline, then "abc".
  std::string message = std::string(kind) + " " + std::to_string(payload.size()) + "\n" + payload;
  std::size_t done = 0;
  while (done < message.size()) {
    // A pipe may take only part of a long report at once; `done` moves on by what was taken and
    // the rest is offered again.
    const ssize_t n = ::write(kChildOutFd, message.data() + done, message.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(3);  // nobody left to tell
    done += static_cast<std::size_t>(n);
  }
}

// Exits with status 0 on purpose: the message explains the failure, and finish() makes up a text
// of its own for a non-zero status only when no error came through.
[[noreturn]] void fail(const std::string& error) {
  send("error", error);
  _exit(0);
}

void limit(int resource, rlim_t soft, rlim_t hard) {
  const rlimit bound{soft, hard};
  setrlimit(resource, &bound);
}

// Nothing more to open, no file to grow but the trace, no core file, no
// runaway: what the worker needs is open already. Under the sanitizers
// their runtimes keep room to open and map what they need.
void confine(const ReplayLimits& limits, bool trace) {
  // At the soft limit the kernel sends SIGXCPU, and one second later, at the hard limit, SIGKILL.
  // finish() reads either signal as processor time used up.
  limit(RLIMIT_CPU, limits.cpu_seconds, limits.cpu_seconds + 1);
  // This bounds regular files only, so with a limit of 0 the results still pass through the pipe.
  limit(RLIMIT_FSIZE, trace ? RLIM_INFINITY : 0, trace ? RLIM_INFINITY : 0);
  limit(RLIMIT_CORE, 0, 0);
#if defined(VONAR_SANITIZERS) || defined(__SANITIZE_ADDRESS__)
  limit(RLIMIT_NOFILE, 64, 64);
#else
  // 4 + 2 allows the descriptors 0 to 5: the five placed ones and the recording, which fopen() has
  // put on the lowest free number before this is set.
  limit(RLIMIT_NOFILE, kChildTraceFd + 2, kChildTraceFd + 2);
  limit(RLIMIT_AS, rlim_t{2} << 30, rlim_t{2} << 30);
#endif
}

// A copy of `fd` above every descriptor the worker places (-1 stays -1).
int lift(int fd) {
  if (fd < 0) return -1;
  // From 16 up, no copy can sit on a number that place() is about to overwrite. Were the trace
  // still on 3, placing the pipe there would close it.
  const int lifted = fcntl(fd, F_DUPFD, 16);
  if (lifted < 0) _exit(4);
  return lifted;
}

void place(int fd, int wanted) {
  if (fd >= 0 && dup2(fd, wanted) < 0) _exit(4);
}

[[noreturn]] void worker(const ReplayRequest& request, const ReplayLimits& limits, int out_fd) {
  // The worker's own descriptors: its pipe as 3, the trace as 4, standard
  // input and output on /dev/null, standard error kept for a crash's word.
  const int out = lift(out_fd);
  const int trace_fd = lift(request.trace_fd);
  const int null_fd = lift(open("/dev/null", O_RDWR));
  place(null_fd, STDIN_FILENO);
  place(null_fd, STDOUT_FILENO);
  place(out, kChildOutFd);
  place(trace_fd, kChildTraceFd);
  // Drops the lifted copies and what else was inherited, among it the pipes of workers already
  // running. The range starts at 5 with a trace and at 4 without one; the recording must be opened
  // after this, or it would be closed too.
  close_range(trace_fd >= 0 ? kChildTraceFd + 1 : kChildOutFd + 1, ~0U, 0);
  signal(SIGPIPE, SIG_DFL);

  const std::string name = quote_file_name(request.path);
  std::FILE* file = std::fopen(request.path.c_str(), "rb");
  if (file == nullptr) fail("cannot read " + name + ": " + std::strerror(errno));
  struct stat info {};
  // Asks about the open file, not the path, so the file checked is the very one that is replayed.
  if (fstat(fileno(file), &info) != 0) fail("cannot read " + name + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) fail(name + " is not a regular file");
  std::FILE* trace = nullptr;
  if (trace_fd >= 0) {
    // The stream is made on the placed descriptor, as the lifted `trace_fd` is closed by now; from
    // here on `trace_fd` only tells whether a trace was asked for.
    trace = fdopen(kChildTraceFd, "wb");
    if (trace == nullptr) fail(std::string("cannot write the trace: ") + std::strerror(errno));
  }
  confine(limits, trace != nullptr);

  // The header is told as soon as the first key comes, so that a row names
  // the student even when the replay is stopped later.
  RecordingReader recording;
  ScriptReader reader(file, request.path);
  ScriptSource steps = recording_steps(reader, recording);
  bool header_sent = false;
  // Wraps the step source to send the header once, just before the first step that is not a
  // comment is handed on. A recording without keys sends it when the steps run out. The lambda
  // refers to locals of worker(), which outlive the replay.
  ScriptSource source = [&]() -> std::optional<ScriptStep> {
    std::optional<ScriptStep> step = steps();
    if (!header_sent && (!step || step->kind != ScriptStep::Kind::comment)) {
      header_sent = true;
      send("recording", recording_json(&recording));
    }
    return step;
  };
  WatchOptions watch;
  watch.trace = trace;
  watch.time_limit_seconds = static_cast<std::uint64_t>(limits.max_student_seconds);
  watch.criteria = limits.criteria;
  std::string report;
  try {
    report = replay_watched(std::move(source), &recording, watch).report_json;
  } catch (const ShotRefused&) {
    fail("a shot: token in the recording (a replay writes no file)");
  } catch (const ScriptTooLong&) {
    fail("the recording is longer than " + seconds_text(limits.max_student_seconds) +
         " of the student's time, the longest replayed (--max-duration)");
  } catch (const ScriptError& error) {
    fail(error.what());
  }
  // _exit() does not flush stdio, so rows still buffered have to be written here, and a failed
  // write is told before any report is sent.
  if (trace != nullptr && (std::fflush(trace) != 0 || std::ferror(trace)))
    fail(std::string("cannot write the trace: ") + std::strerror(errno));
  send("report", report);
  // The report has gone out already, so a recording without keys ends up with both a report and an
  // error. That is why this comes after the send.
  if (recording.tokens() == 0)
    fail(recording.looks_like_recording() ? "header only: the recording holds no keys"
                                          : "empty: the file holds no keys");
  _exit(0);
}

// ---- The pool --------------------------------------------------------------------------

struct Running {
  // One live worker, from fork to finish(). `fd` is the pipe's read end, owned here and closed by
  // finish(), which also reaps `pid`; `received` gathers raw bytes that are split into messages
  // only at the end.
  std::size_t index = 0;
  pid_t pid = -1;
  int fd = -1;
  Clock::time_point deadline;
  std::string received;
};

// The messages a worker sent, into its result.
void read_messages(const std::string& received, ReplayResult& result) {
  std::size_t at = 0;
  while (at < received.size()) {
    const std::size_t line_end = received.find('\n', at);
    if (line_end == std::string::npos) break;
    const std::string head = received.substr(at, line_end - at);
    const std::size_t space = head.find(' ');
    if (space == std::string::npos) break;
    const std::string kind = head.substr(0, space);
    const std::size_t length = std::strtoull(head.c_str() + space + 1, nullptr, 10);
    // A worker killed while writing leaves a message cut short. It is dropped, but whole ones
    // before it count: after a full "recording" and 200 of a report's 500 bytes, the header is
    // still kept.
    if (line_end + 1 + length > received.size()) break;
    const std::string payload = received.substr(line_end + 1, length);
    at = line_end + 1 + length;
    if (kind == "error") {
      result.error = payload;
    } else if (kind == "recording" || kind == "report") {
      // With `false` as its last argument parse() does not throw on bad JSON but gives a discarded
      // value, so one broken message does not stop the pool.
      nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
      if (value.is_discarded()) {
        result.error = "the replay's " + kind + " does not parse";
        continue;
      }
      if (kind == "recording") {
        result.recording = std::move(value);
      } else {
        // The report's own "recording" object replaces the header sent earlier. It is copied out
        // before `value` is moved from.
        if (value.is_object() && value.contains("recording")) result.recording = value["recording"];
        result.report = std::move(value);
      }
    }
  }
}

std::string signal_text(int signal_number) {
  const char* name = strsignal(signal_number);
  return std::to_string(signal_number) + (name != nullptr ? std::string(", ") + name : "");
}

}  // namespace

int available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may use, which can be fewer than are
  // online; the online count serves when the mask cannot be had.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

void replay_recordings(const std::vector<ReplayRequest>& requests, int jobs,
                       const ReplayLimits& limits,
                       const std::function<void(std::size_t, ReplayResult&&)>& done) {
  // With no job allowed nothing would ever start, and the loop below would spin without end.
  jobs = std::max(jobs, 1);
  std::vector<Running> running;
  std::size_t next = 0;
  const auto wall = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(limits.wall_seconds));

  const auto start = [&](std::size_t index) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      // A replay that cannot start still hands its error to `done`, so its request gets a result
      // like the others.
      done(index, ReplayResult{{}, {}, std::string("cannot start a replay: ") + std::strerror(errno)});
      return;
    }
    // Empties the stdio buffers first, as fork() would copy pending output into the child.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
      // Saved because the close() calls may change errno before it is put into words.
      const int error = errno;
      close(fds[0]);
      close(fds[1]);
      done(index, ReplayResult{{}, {}, std::string("cannot start a replay: ") + std::strerror(error)});
      return;
    }
    if (pid == 0) {
      close(fds[0]);
      worker(requests[index], limits, fds[1]);
    }
    // The parent must give up its write end, or read() would never report the end of the pipe.
    // Doing it before the next fork also keeps later workers from inheriting it.
    close(fds[1]);
    running.push_back(Running{index, pid, fds[0], Clock::now() + wall, {}});
  };

  const auto finish = [&](Running& r, bool timed_out) {
    // Killing comes before waitpid(), which would otherwise block until the overrunning worker
    // ended by itself.
    if (timed_out) kill(r.pid, SIGKILL);
    close(r.fd);
    int status = 0;
    while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
    }
    ReplayResult result;
    read_messages(r.received, result);
    // Asked first, since a worker killed for its time also shows as ended by SIGKILL and would be
    // told as out of processor time. The failures below drop the report but keep the recording's
    // header.
    if (timed_out) {
      result.report = nullptr;
      result.error = "the replay took longer than " + seconds_text(limits.wall_seconds) +
                     " (--time-limit)";
    } else if (WIFSIGNALED(status)) {
      const int signal_number = WTERMSIG(status);
      result.report = nullptr;
      if (signal_number == SIGXCPU || signal_number == SIGKILL)
        result.error = "the replay used more than " + seconds_text(limits.cpu_seconds) +
                       " of processor time (--time-limit)";
      else
        result.error = "the replay crashed (signal " + signal_text(signal_number) + ")";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0 && result.error.empty()) {
      result.report = nullptr;
      result.error = "the replay failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    } else if (result.report.is_null() && result.error.empty()) {
      result.error = "the replay gave no report";
    }
    done(r.index, std::move(result));
  };

  std::vector<pollfd> polled;
  char block[1 << 16];
  while (next < requests.size() || !running.empty()) {
    while (running.size() < static_cast<std::size_t>(jobs) && next < requests.size()) start(next++);
    // Empty here means that the starts just tried failed; the outer loop goes on with the next
    // requests, if there are any.
    if (running.empty()) continue;

    const Clock::time_point now = Clock::now();
    Clock::time_point soonest = running.front().deadline;
    for (const Running& r : running) soonest = std::min(soonest, r.deadline);
    // Rounded up, so that 0.4 ms left waits 1 ms instead of polling with 0 over and over until the
    // deadline. The clamp turns a deadline already past into 0, because poll() takes a negative
    // timeout as no limit.
    const auto wait_ms = std::chrono::ceil<std::chrono::milliseconds>(soonest - now).count();
    polled.clear();
    for (const Running& r : running) polled.push_back(pollfd{r.fd, POLLIN, 0});
    const int ready = poll(polled.data(), polled.size(),
                           static_cast<int>(std::clamp<long long>(wait_ms, 0, 60'000)));
    if (ready < 0 && errno != EINTR) {
      // Nothing sensible can be waited for: every worker is stopped.
      for (Running& r : running) finish(r, true);
      running.clear();
      continue;
    }

    // `polled` and `running` share their indexes, so ended workers are only marked here and
    // removed after both passes.
    std::vector<bool> ended(running.size(), false);
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (polled[i].revents == 0) continue;
      // One read a pass for each ready worker, at most 65536 bytes; poll() reports what is left
      // next time. Draining while workers run matters, since a full pipe blocks its writer.
      const ssize_t n = read(running[i].fd, block, sizeof block);
      if (n > 0) {
        running[i].received.append(block, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        finish(running[i], false);
        ended[i] = true;
      }
    }
    const Clock::time_point after = Clock::now();
    // Runs after the reads, so a worker whose pipe ended in this pass counts as finished even if
    // its deadline has just gone by.
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (!ended[i] && after >= running[i].deadline) {
        finish(running[i], true);
        ended[i] = true;
      }
    }
    // Closes the gaps in order: if the middle one of three has ended, the third moves to index 1
    // and the size becomes 2.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < running.size(); ++i)
      if (!ended[i]) {
        if (kept != i) running[kept] = std::move(running[i]);
        ++kept;
      }
    running.resize(kept);
  }
}

}  // namespace vonar
