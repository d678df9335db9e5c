// Replaying a recording for an instructor: a 30-minute session (180,000
// idle points) read from its file and run as vonar-headless runs it, with
// and without the trace and the report. The goal: under one second on one
// core with both.
#include <cstdio>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "bench_support.h"
#include "plant/plant_events.h"
#include "platform/headless/key_script.h"
#include "app/run_watch.h"

namespace {

constexpr long kThirtyMinutes = 30L * 60L * 100L;  // idle points of 1/100 s

// A student's half minute, over and over: a refused closing, a closing at
// a bright moment that trips, a synchronisation, loading, an overload.
const char* const kCycle =
    "n g ]*47 t*36 idle:200 S idle:100 ]*3 idle:50 S idle:100 g ]*50 t*36 [ [ idle:610 S "
    "idle:200 ]*2 [*48 t*8 r*38 idle:1000 ]*3 idle:200 ";

// The recording as vonar --record would write it, in a scratch file.
std::FILE* thirty_minute_recording() {
  std::FILE* file = std::tmpfile();
  std::fputs("# a 30-minute session\nSpace Space ", file);
  long idle_points = 2;
  long cycle_points = 0;
  for (const vonar::ScriptStep& step : vonar::parse_tokens(vonar::split_script(kCycle)))
    cycle_points += step.count;
  while (idle_points + cycle_points <= kThirtyMinutes) {
    std::fputs(kCycle, file);
    idle_points += cycle_points;
  }
  std::fprintf(file, "idle:%ld\n", kThirtyMinutes - idle_points);
  std::fflush(file);
  return file;
}

void replay(benchmark::State& state, bool watched) {
  std::FILE* recording = thirty_minute_recording();
  vonar::HeadlessRun run;
  for (auto _ : state) {
    std::rewind(recording);
    vonar::ScriptReader reader(recording, "recording");
    if (!watched) {
      run = vonar::run_headless(vonar::ScriptSource([&reader] { return reader.next_step(); }));
      continue;
    }
    std::FILE* trace = std::tmpfile();
    vonar::RecordingReader said;
    vonar::WatchOptions options;
    options.trace = trace;
    vonar::WatchedReplay replay =
        vonar::replay_watched(vonar::recording_steps(reader, said), &said, options);
    run = replay.run;
    benchmark::DoNotOptimize(replay.report_json);
    std::fflush(trace);
    state.counters["trace_bytes"] = static_cast<double>(std::ftell(trace));
    std::fclose(trace);
  }
  state.counters["idle_points"] = static_cast<double>(run.idle_points);
  state.counters["passes"] = static_cast<double>(run.passes);
  state.counters["restarts"] = static_cast<double>(run.restarts);
  std::fclose(recording);
}

void BM_ReplayThirtyMinutes(benchmark::State& state) { replay(state, false); }
void BM_ReplayThirtyMinutesTraceAndReport(benchmark::State& state) { replay(state, true); }

BENCHMARK(BM_ReplayThirtyMinutes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayThirtyMinutesTraceAndReport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vonar::bench::run_with_ratios(
      argc, argv,
      {{"BM_ReplayThirtyMinutesTraceAndReport", "", 1e9},
       {"BM_ReplayThirtyMinutesTraceAndReport", "BM_ReplayThirtyMinutes", 0.0}});
}
