// Shared by the benchmark programs: a backend that never waits, and a main
// that runs the benchmarks and then prints each figure beside its limit, as
// a ratio of two times measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace vonar::bench {

// No window, no keys, no waiting: every idle point returns at once. The
// clock moves on by `clock_step` seconds each time it is read, so that a
// hold measured with the clock ends after a few readings.
class NullBackend : public Backend {
 public:
  void idle(float, bool) override { ++idle_points; }
  void poll() override {}
  float clock_seconds() override {
    ++clock_readings;
    now += clock_step;
    return now;
  }
  void beep() override {}

  float now = 0.0f;
  float clock_step = 0.01f;
  long idle_points = 0;
  long clock_readings = 0;
};

// One line of the ratio table: the time of `measured` divided by the time of
// `baseline`, with the goal it should stay under (0: no goal, information).
// With no baseline, `goal` is a limit in nanoseconds and the ratio is the
// time over that limit.
struct Ratio {
  std::string measured;
  std::string baseline;
  double goal;
};

// Console output as usual, and the mean time of every run kept by name
// (the median when repetitions are asked for).
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  RecordingReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Color : OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.iterations == 0) continue;
      const double ns = run.real_accumulated_time / static_cast<double>(run.iterations) * 1e9;
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") median_ns[run.run_name.str()] = ns;
      } else {
        mean_ns[run.run_name.str()] = ns;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool find(const std::string& name, double& ns) const {
    auto m = median_ns.find(name);
    if (m != median_ns.end()) {
      ns = m->second;
      return true;
    }
    auto it = mean_ns.find(name);
    if (it == mean_ns.end()) return false;
    ns = it->second;
    return true;
  }

 private:
  std::map<std::string, double> mean_ns;
  std::map<std::string, double> median_ns;
};

inline int run_with_ratios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  bool header = false;
  for (const Ratio& r : ratios) {
    double measured = 0.0, baseline = 0.0;
    if (!reporter.find(r.measured, measured)) continue;
    const bool limit = r.baseline.empty();
    if (limit) {
      baseline = r.goal;
    } else if (!reporter.find(r.baseline, baseline) || baseline <= 0.0) {
      continue;
    }
    if (!header) {
      std::printf("\n%-44s %-30s %12s %12s %8s %6s  %s\n", "measured", "against", "time ns",
                  "baseline ns", "ratio", "goal", "");
      header = true;
    }
    const double ratio = measured / baseline;
    const double goal_ratio = limit ? 1.0 : r.goal;
    const char* verdict = r.goal <= 0.0 ? "" : (ratio <= goal_ratio ? "met" : "MISSED");
    char goal[16] = "-";
    if (r.goal > 0.0) std::snprintf(goal, sizeof goal, "%.1fx", goal_ratio);
    const std::string against = limit ? "limit" : r.baseline;
    std::printf("%-44s %-30s %12.2f %12.2f %7.2fx %6s  %s\n", r.measured.c_str(),
                against.c_str(), measured, baseline, ratio, goal, verdict);
  }
  return 0;
}

}  // namespace vonar::bench
