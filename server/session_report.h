// A session's report, computed on the server from its recording alone by
// replaying it with the project's own report code (app/run_watch.h) in a
// worker process: the simulator's state is one per process. This file is
// the one place that knows the report's fields; everything else reads the
// small summary it makes for the teacher's table.
//
// The worker (vonar-server --replay-worker) reads the recording from its
// standard input as it arrives and plays it; whenever it has played all it
// was given it writes one line of JSON to its standard output:
//   {"consumed": BYTES, "report": {...RunWatcher's report...},
//    "position": {"place": "title"|"panel"|"vector"|"on_grid"|"ended", ...}}
// and {"error": "..."} when the recording cannot be played. With --trace it
// writes the trace CSV instead, once the input has ended. It writes no
// file, opens none, and stops at the session's time bound and CPU limit.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace vonar {

struct ReplayLimits {
  std::uint64_t max_idle_points = 4ull * 3600 * 100;  // the session's time bound
  unsigned cpu_seconds = 120;
  std::uint64_t memory_bytes = 512ull << 20;
};

// The worker's main, on standard input and output. Returns the exit status.
int run_replay_worker(bool trace, const ReplayLimits& limits);

// The summary of one worker frame for the teacher's table: time, place,
// closings by outcome, trips by cause, the best closing's verdict, the
// program's end. Fields are read by name; a field the report lacks is left
// out.
nlohmann::json table_summary(const nlohmann::json& frame);

// The events of a report in time order for the teacher's event log:
// {"time", "kind": "closing"|"trip", "what", "verdict"?, "values"}.
nlohmann::json report_events(const nlohmann::json& report);

}  // namespace vonar
