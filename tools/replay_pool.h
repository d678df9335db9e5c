// Replays of recordings, each in a forked process of its own: the
// simulator's state is one per process, and a recording is untrusted data.
// A worker replays with the project's own code (the headless run watched
// by the report's RunWatcher), writes no file the recording names, and is
// bounded three ways: the recording's length in the student's time (checked
// before it is played and again after), the processor time it may use, and
// the wall time the caller waits before it is killed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/assessment.h"
#include "app/run_watch.h"

namespace vonar {

struct ReplayLimits {
  double wall_seconds = 60;        // a worker still running then is killed
  unsigned cpu_seconds = 60;       // processor time a worker may use
  double max_student_seconds = kDefaultReplayLimitSeconds;
  // The set the replays judge closings by (their reports' assessments).
  CriteriaSet criteria = default_criteria();  // the longest recording replayed, in its student's time
};

struct ReplayRequest {
  std::string path;
  // A file open for writing that gets the trace (one CSV row per main-loop
  // pass), or -1 for none. Only then may the worker write to a file.
  int trace_fd = -1;
};

struct ReplayResult {
  // What the recording's header says (the "recording" object of a report),
  // known as soon as the worker has read it; null until then.
  nlohmann::json recording;
  // The report (vonar-headless --report, format 2), or null when the
  // replay failed.
  nlohmann::json report;
  // Why it failed, or what is wrong with a recording that replayed (empty,
  // header only); one line, empty when nothing is.
  std::string error;
};

// Replays every request in up to `jobs` workers at once and hands each
// result to `done` with the request's index, in the order they finish.
void replay_recordings(const std::vector<ReplayRequest>& requests, int jobs,
                       const ReplayLimits& limits,
                       const std::function<void(std::size_t, ReplayResult&&)>& done);

// The processors this process may run on.
int available_processors();

}  // namespace vonar
