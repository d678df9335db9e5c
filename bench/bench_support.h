// Shared by the benchmark programs: a backend that never waits, and a main
// that runs the benchmarks and then prints each figure beside its limit, as
// a ratio of two times measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Times a subject and its reference in turns within every repetition of
// one benchmark, so that both see the same state of the machine (clock
// speed, other loads, caches), rather than the reference seconds after its
// subject. Each repetition times a batch of each, in alternating order, and
// keeps their ratio. The benchmark's time is the subject's; its counters
// give the reference's time and the median ratio of the repetitions with
// its spread: the middle half (quartiles) and the extremes.
//
// time_subject(n) and time_reference(n) run n calls and return the seconds
// they took.
template <typename TimeSubject, typename TimeReference>
void interleave_timed(benchmark::State& state, TimeSubject time_subject,
                      TimeReference time_reference) {
  // Batches of at least 20 us each, so that reading the clock does not count.
  long batch = 1;
  while (batch < (1L << 24) && std::min(time_subject(batch), time_reference(batch)) < 20e-6)
    batch *= 2;
  std::vector<double> ratios;
  double reference_seconds = 0.0;
  bool subject_first = true;
  for (auto _ : state) {
    double subject_time = 0.0, reference_time = 0.0;
    if (subject_first) {
      subject_time = time_subject(batch);
      reference_time = time_reference(batch);
    } else {
      reference_time = time_reference(batch);
      subject_time = time_subject(batch);
    }
    subject_first = !subject_first;
    state.SetIterationTime(subject_time / static_cast<double>(batch));
    reference_seconds += reference_time / static_cast<double>(batch);
    ratios.push_back(subject_time / reference_time);
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  auto quantile = [&](double q) {
    const double at = q * static_cast<double>(ratios.size() - 1);
    const std::size_t below = static_cast<std::size_t>(at);
    const std::size_t above = std::min(below + 1, ratios.size() - 1);
    return ratios[below] + (ratios[above] - ratios[below]) * (at - static_cast<double>(below));
  };
  state.counters["ratio"] = quantile(0.5);
  state.counters["ratio_q1"] = quantile(0.25);
  state.counters["ratio_q3"] = quantile(0.75);
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
  state.counters["reference_ns"] = reference_seconds / static_cast<double>(ratios.size()) * 1e9;
}

// Batches of plain calls: subject() and reference() each do one operation.
template <typename Subject, typename Reference>
void interleave(benchmark::State& state, Subject subject, Reference reference) {
  auto batch_of = [](auto& work) {
    return [&work](long times) {
      const auto start = std::chrono::steady_clock::now();
      for (long i = 0; i < times; ++i) work();
      benchmark::ClobberMemory();
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
  };
  interleave_timed(state, batch_of(subject), batch_of(reference));
}

// Each operation after an untimed preparation (drawing the outline a fill
// is to fill): every call is timed on its own.
template <typename Prepare, typename Subject, typename PrepareReference, typename Reference>
void interleave_prepared(benchmark::State& state, Prepare prepare, Subject subject,
                         PrepareReference prepare_reference, Reference reference) {
  auto each_of = [](auto& before, auto& work) {
    return [&before, &work](long times) {
      double seconds = 0.0;
      for (long i = 0; i < times; ++i) {
        before();
        const auto start = std::chrono::steady_clock::now();
        work();
        benchmark::ClobberMemory();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      return seconds;
    };
  };
  interleave_timed(state, each_of(prepare, subject), each_of(prepare_reference, reference));
}

// Registers fn as an interleaved benchmark: the subject's time per call,
// 301 repetitions of a pair of batches.
#define VONAR_INTERLEAVED(fn) BENCHMARK(fn)->UseManualTime()->Iterations(301)

// One line of the ratio table: the time of `measured` divided by the time of
// `baseline`, with the goal it should stay under (0: no goal, information).
// With no baseline, `goal` is a limit in nanoseconds and the ratio is the
// time over that limit. With kInterleaved as baseline, the ratio is the
// median of the benchmark's own interleaved repetitions (see interleave),
// shown with its spread.
inline const std::string kInterleaved = "(interleaved)";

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
        if (run.aggregate_name == "median") {
          median_ns[run.run_name.str()] = ns;
          for (const auto& [name, counter] : run.counters)
            median_counters[run.run_name.str()][name] = counter.value;
        }
      } else {
        mean_ns[run.run_name.str()] = ns;
        for (const auto& [name, counter] : run.counters)
          counters[run.run_name.str()][name] = counter.value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // A counter of the named run (its median over repetitions, if asked for).
  bool counter(const std::string& name, const std::string& counter_name, double& value) const {
    for (const auto* table : {&median_counters, &counters}) {
      auto run = table->find(name);
      if (run == table->end()) continue;
      auto it = run->second.find(counter_name);
      if (it == run->second.end()) continue;
      value = it->second;
      return true;
    }
    return false;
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
  std::map<std::string, std::map<std::string, double>> counters;
  std::map<std::string, std::map<std::string, double>> median_counters;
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
    const bool interleaved = r.baseline == kInterleaved;
    double ratio = 0.0, q1 = 0.0, q3 = 0.0, low = 0.0, high = 0.0;
    if (limit) {
      baseline = r.goal;
    } else if (interleaved) {
      if (!reporter.counter(r.measured, "ratio", ratio) ||
          !reporter.counter(r.measured, "reference_ns", baseline) ||
          !reporter.counter(r.measured, "ratio_q1", q1) ||
          !reporter.counter(r.measured, "ratio_q3", q3) ||
          !reporter.counter(r.measured, "ratio_min", low) ||
          !reporter.counter(r.measured, "ratio_max", high))
        continue;
    } else if (!reporter.find(r.baseline, baseline) || baseline <= 0.0) {
      continue;
    }
    if (!header) {
      std::printf("\n%-58s %-30s %12s %12s %8s %6s  %-7s %s\n", "measured", "against", "time ns",
                  "baseline ns", "ratio", "goal", "", "spread: middle half (extremes)");
      header = true;
    }
    if (!interleaved) ratio = measured / baseline;
    const double goal_ratio = limit ? 1.0 : r.goal;
    const char* verdict = r.goal <= 0.0 ? "" : (ratio <= goal_ratio ? "met" : "MISSED");
    char goal[16] = "-";
    if (r.goal > 0.0) std::snprintf(goal, sizeof goal, "%.1fx", goal_ratio);
    char spread[64] = "";
    if (interleaved)
      std::snprintf(spread, sizeof spread, "%.2f-%.2fx (%.2f-%.2fx)", q1, q3, low, high);
    const std::string against = limit ? "limit" : r.baseline;
    std::printf("%-58s %-30s %12.2f %12.2f %7.2fx %6s  %-7s %s\n", r.measured.c_str(),
                against.c_str(), measured, baseline, ratio, goal, verdict, spread);
  }
  return 0;
}

}  // namespace vonar::bench
