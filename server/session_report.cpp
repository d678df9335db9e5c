// The replay worker and what the server reads from its reports.
#include "server/session_report.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "app/headless_run.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "server/recording_check.h"
#include "app/recording.h"
#include "app/run_watch.h"

namespace vonar {

namespace {

// Replays a recording in a confined process and boils the resulting reports down for the teacher.
// Steps are pulled, not pushed: the headless backend asks PipeScript for the next one, PipeScript
// reads standard input when it runs out of tokens, and just before a read that would have to wait
// it calls back to write a frame of what has been played so far. A RunWatcher, set as the plant's
// listener, gathers the report meanwhile, and the frames written after the run are marked final.
// The summary and event functions work on such JSON alone.
void limit(int resource, rlim_t value) {
  const rlimit bound{value, value};
  setrlimit(resource, &bound);
}

// Under the sanitizers the limits on address space and files are left out:
// their runtime reserves far more address space and opens files of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStrictLimits = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature. The test is nested because a preprocessor
// without that macro could not parse the call.
constexpr bool kStrictLimits = false;
#else
constexpr bool kStrictLimits = true;
#endif
#else
constexpr bool kStrictLimits = true;
#endif

// The worker may not open or grow any file: its pipes are all it has.
void confine(const ReplayLimits& limits) {
  // Soft and hard limit are set alike, so an unprivileged worker cannot raise one again. The file
  // size limit of 0 does not touch pipes, and a descriptor limit of 3 leaves 0, 1 and 2 usable
  // while refusing new ones.
  limit(RLIMIT_CPU, limits.cpu_seconds);
  if (kStrictLimits) limit(RLIMIT_AS, limits.memory_bytes);
  limit(RLIMIT_FSIZE, 0);
  if (kStrictLimits) limit(RLIMIT_NOFILE, 3);
  limit(RLIMIT_NPROC, 0);
  limit(RLIMIT_CORE, 0);
}

// Writes past stdio with write(), so a caller that has also used stdout must flush it first. The
// loop is needed because a pipe may take only part of a long line.
void write_line(const std::string& line) {
  std::string text = line;
  text += '\n';
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(3);  // the server has gone: nobody to report to
    done += static_cast<std::size_t>(n);
  }
}

// The order decides when several hold: with the vector screen up and the coupling closed the place
// is "vector", and before the first pass it is "title" whatever the plant says.
std::string place_now(bool ended) {
  if (ended) return "ended";
  if (run_counters().passes == 0) return "title";
  if (plant.in_vector_screen == 1) return "vector";
  if (plant.coupling_closed == 1) return "on_grid";
  return "panel";
}

// The recording from standard input, token by token as it arrives, its
// comments among them (what the recording says of itself). Before it waits
// for more it lets the caller report what has been played.
class PipeScript {
 public:
  PipeScript(std::uint64_t max_idle_points, RecordingReader& recording,
             std::function<void()> drained)
      : max_idle_points_(max_idle_points),
        recording_(recording),
        drained_(std::move(drained)),
        block_(1 << 16) {
    // Must come before the first token is split, or the comments at the head of the recording
    // would be lost to RecordingReader.
    splitter_.keep_comments();
  }

  std::optional<ScriptStep> next() {
    std::string token;
    for (;;) {
      // Once the input has ended, finish() hands out a last token that no separator followed.
      if (splitter_.next(unread_, token) || (at_end_ && splitter_.finish(token))) return step_of(token);
      if (at_end_) return std::nullopt;
      // A report is made only when nothing is waiting, so a burst of input costs one frame rather
      // than one for each block.
      if (!readable_now()) drained_();
      fill();
    }
  }

  std::uint64_t consumed() const { return consumed_; }
  bool at_end() const { return at_end_; }
  // Reads and drops what comes next (the program ended before it); false
  // at the end of the input.
  bool drain_some() {
    // The dropped bytes still count in consumed(), so the following frame covers them.
    fill();
    return !at_end_;
  }

 private:
  ScriptStep step_of(const std::string& token) {
    // Comments reach the recording but add no idle points, so they never count against the time
    // bound.
    if (token.starts_with('#')) {
      ScriptStep comment;
      comment.kind = ScriptStep::Kind::comment;
      comment.text = token.substr(1);
      recording_.comment(comment.text);
      return comment;
    }
    ScriptStep step = parse_token(token);
    recording_.token(token);
    if (step.kind == ScriptStep::Kind::shot)
      throw ScriptError("a shot: token in a recording (a replay writes no file)");
    // A hundred points make a second, as the message shows: the default bound of 1440000 points is
    // 14400 s, or four hours. A recording that lands exactly on the bound passes.
    idle_points_ += token_idle_points(token);
    if (idle_points_ > max_idle_points_)
      throw ScriptError("the recording is longer than a session may last (" +
                        std::to_string(max_idle_points_ / 100) + " s)");
    return step;
  }

  // The timeout of 0 makes this a look without waiting. A closed pipe counts as readable too, so
  // the end of the input causes no extra report.
  bool readable_now() const {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  // Overwrites the block that unread_ points into, so call it only when those bytes are used up or
  // may be dropped. A read error is treated like the end of the input.
  void fill() {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, block_.data(), block_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        at_end_ = true;
        unread_ = {};
        return;
      }
      consumed_ += static_cast<std::uint64_t>(n);
      unread_ = std::string_view(block_.data(), static_cast<std::size_t>(n));
      return;
    }
  }

  std::uint64_t max_idle_points_;
  RecordingReader& recording_;
  std::function<void()> drained_;
  std::vector<char> block_;
  std::string_view unread_;
  TokenSplitter splitter_;
  bool at_end_ = false;
  std::uint64_t consumed_ = 0;
  std::uint64_t idle_points_ = 0;
};

// Numbers for a run still under way, taken from the live backend. If the backend is not the
// headless one, time and beeps keep RunEnd's defaults.
RunEnd run_end_now(bool ended) {
  RunEnd end;
  if (const auto* headless = dynamic_cast<const HeadlessBackend*>(&backend())) {
    end.time = static_cast<double>(headless->window_microseconds()) / 1e6;
    end.beeps = headless->beep_count();
  }
  end.passes = run_counters().passes;
  end.restarts = run_counters().restarts;
  end.ended = ended;
  return end;
}

// finish() goes before report_json() so that the report carries these end figures; during a replay
// this happens again for each frame. The position is read from the global plant state, so the
// frame must be built before more steps are played.
nlohmann::json frame_now(RunWatcher& watcher, const RunEnd& end, std::uint64_t consumed,
                         std::uint64_t idle_points) {
  watcher.finish(end);
  nlohmann::json frame;
  frame["consumed"] = consumed;
  frame["report"] = nlohmann::json::parse(watcher.report_json());
  frame["position"] = {{"place", place_now(end.ended)},
                       {"grid_on", plant.grid_on == 1},
                       {"generator_on", plant.generator_on == 1},
                       {"coupling_closed", plant.coupling_closed == 1},
                       {"idle_points", idle_points}};
  return frame;
}

}  // namespace

int run_replay_worker(bool trace, const ReplayLimits& limits) {
  // Confined before a byte of the recording is read.
  confine(limits);
  if (nice(10) == -1 && errno != 0) {
    // Keeps its priority: the replay is still right, only less polite.
  }
  // The script's callback reads the backend and the backend pulls from the script, so neither can
  // be built complete first. Both are optionals filled in turn, and the lambdas look through them
  // when called.
  RecordingReader recording;
  std::optional<PipeScript> script;
  std::optional<HeadlessBackend> headless;
  RunWatcher watcher([&headless] {
    return headless ? static_cast<double>(headless->window_microseconds()) / 1e6 : 0.0;
  });
  watcher.read_recording(&recording);
  watcher.position_from([&headless] { return headless ? headless->idle_points() : 0; });
  if (trace) watcher.trace_to(stdout);
  // In trace mode standard output belongs to the CSV, so no frames are mixed in.
  script.emplace(limits.max_idle_points, recording, [&] {
    if (!trace)
      write_line(
          frame_now(watcher, run_end_now(false), script->consumed(), headless->idle_points()).dump());
  });
  headless.emplace(ScriptSource([&] { return script->next(); }));
  headless->set_comment_reader([&watcher](const std::string& text) { watcher.comment(text); });
  headless->set_handler_observer(
      [&watcher](int key_number, bool starting) { watcher.key_handler(key_number, starting); });
  // The same bound in clock terms, 10000 microseconds a point: 1440000 points give 14400000000,
  // four hours.
  headless->set_time_limit(limits.max_idle_points * 10000);
  set_plant_listener(&watcher);
  HeadlessRun run;
  try {
    run = run_headless_on(*headless);
  } catch (const ScriptError& error) {
    // The watcher is local: leaving it registered would let the plant call a destroyed object.
    // Both ways out of the run clear it.
    set_plant_listener(nullptr);
    // write_line bypasses stdio, so buffered trace lines must go out first or the error would
    // overtake them.
    if (trace) std::fflush(stdout);
    write_line(nlohmann::json{{"error", error.what()}, {"consumed", script->consumed()}}.dump());
    return 2;
  }
  set_plant_listener(nullptr);
  const RunEnd end{static_cast<double>(run.window_microseconds) / 1e6, run.passes, run.restarts,
                   run.beeps, run.ended};
  if (trace) {
    watcher.finish(end);
    std::fflush(stdout);
    return std::ferror(stdout) ? 3 : 0;
  }
  // The program may have ended before its input did (the end screen's
  // key, then the recording's closing comment): the last report now, and
  // again for whatever comes after it, until the input ends.
  for (;;) {
    // One final frame is written even if the input is already at its end. After that each
    // successful read gives another with a larger consumed count; a read that finds the end adds
    // none.
    nlohmann::json frame = frame_now(watcher, end, script->consumed(), run.idle_points);
    frame["final"] = true;
    write_line(frame.dump());
    if (script->at_end() || !script->drain_some()) return 0;
  }
}

namespace {

template <typename T>
void copy_field(nlohmann::json& to, const nlohmann::json& from, const char* name) {
  // A missing or null field leaves the row without it, but a value of the wrong type makes get()
  // throw.
  if (from.is_object() && from.contains(name) && !from[name].is_null()) to[name] = from[name].get<T>();
}

// A closing's verdict as the report gives it (the assessment of each
// closing attempt), else its outcome.
std::string closing_verdict(const nlohmann::json& closing) {
  // Looks in the assessment first, then at the closing itself, then takes the outcome; with none
  // of them the result is empty.
  if (closing.contains("assessment") && closing["assessment"].is_object()) {
    const auto& a = closing["assessment"];
    if (a.contains("verdict") && a["verdict"].is_string()) return a["verdict"].get<std::string>();
  }
  if (closing.contains("verdict") && closing["verdict"].is_string())
    return closing["verdict"].get<std::string>();
  return closing.value("outcome", "");
}

}  // namespace

nlohmann::json table_summary(const nlohmann::json& frame) {
  nlohmann::json row = nlohmann::json::object();
  // A failed replay has no report worth counting, so its row holds the error alone.
  if (frame.contains("error")) {
    row["error"] = frame["error"];
    return row;
  }
  const nlohmann::json& report = frame.value("report", nlohmann::json::object());
  const nlohmann::json& summary = report.value("summary", nlohmann::json::object());
  copy_field<double>(row, summary, "duration_s");
  copy_field<bool>(row, summary, "ended");
  copy_field<int>(row, summary, "restarts");
  copy_field<bool>(row, summary, "reached_goal");
  const nlohmann::json& position = frame.value("position", nlohmann::json::object());
  copy_field<std::string>(row, position, "place");
  nlohmann::json outcomes = nlohmann::json::object();
  nlohmann::json causes = nlohmann::json::object();
  std::string best;
  if (summary.contains("best_closing") && summary["best_closing"].is_object())
    best = summary["best_closing"].value("verdict", "");
  // A closed closing without a current counts as 1e29, just under this start value, so it wins
  // only when no other has a real figure. With currents of 900, none and 400, the one with 400 is
  // chosen; equal currents keep the earlier.
  double best_current = 1e30;
  for (const auto& closing : report.value("closings", nlohmann::json::array())) {
    const std::string outcome = closing.value("outcome", "unknown");
    outcomes[outcome] = outcomes.value(outcome, 0) + 1;
    // Without the report's own best, the best closing is the closed one
    // with the smallest switching current.
    if (!best.empty() || outcome != "closed") continue;
    const double current = closing.value("switching_current_a", 1e29);
    if (current < best_current) {
      best_current = current;
      best = closing_verdict(closing);
    }
  }
  for (const auto& trip : report.value("trips", nlohmann::json::array())) {
    const std::string cause = trip.value("cause", "unknown");
    causes[cause] = causes.value(cause, 0) + 1;
  }
  // Both counts are present even when empty, unlike best_closing.
  row["closings"] = outcomes;
  row["trips"] = causes;
  if (!best.empty()) row["best_closing"] = best;
  return row;
}

nlohmann::json report_events(const nlohmann::json& report) {
  nlohmann::json events = nlohmann::json::array();
  for (const auto& closing : report.value("closings", nlohmann::json::array())) {
    nlohmann::json e{{"time", closing.value("time_s", 0.0)}, {"kind", "closing"},
                     {"what", closing.value("outcome", "")}, {"values", closing}};
    const std::string verdict = closing_verdict(closing);
    if (!verdict.empty()) e["verdict"] = verdict;
    events.push_back(std::move(e));
  }
  for (const auto& trip : report.value("trips", nlohmann::json::array()))
    events.push_back({{"time", trip.value("time_s", 0.0)}, {"kind", "trip"},
                      {"what", trip.value("cause", "")}, {"values", trip}});
  // The sort is stable and closings were added first, so at equal times a closing stays ahead of a
  // trip. An event without a time counts as 0 and goes to the front.
  std::stable_sort(events.begin(), events.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
    return a["time"].get<double>() < b["time"].get<double>();
  });
  return events;
}

}  // namespace vonar
