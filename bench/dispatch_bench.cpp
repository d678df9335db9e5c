// Cost of a dispatch point with no press waiting, beside an empty call.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "platform/headless/headless_backend.h"
#include "platform/platform.h"

namespace {

[[gnu::noinline]] void empty_function() { benchmark::ClobberMemory(); }

void BM_EmptyFunctionCall(benchmark::State& state) {
  for (auto _ : state) empty_function();
}
BENCHMARK(BM_EmptyFunctionCall);

void BM_DispatchKeyEventsIdle(benchmark::State& state) {
  vonar::HeadlessBackend headless;
  vonar::install_backend(&headless);
  vonar::reset_keyboard();
  for (auto _ : state) {
    vonar::dispatch_key_events();
    benchmark::ClobberMemory();
  }
  vonar::install_backend(nullptr);
}
BENCHMARK(BM_DispatchKeyEventsIdle);

void no_handler() {}

// As on the panel: all 18 keys switched on with their handlers, none
// pressed. Every so many dispatch points the slow path asks the backend
// for presses and looks through the key slots.
void BM_DispatchKeyEventsIdleKeysOn(benchmark::State& state) {
  vonar::HeadlessBackend headless;
  vonar::install_backend(&headless);
  vonar::reset_keyboard();
  for (int key : {1, 4, 5, 6, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
    vonar::key_events_on(key);
    vonar::set_key_handler(key, no_handler);
  }
  for (auto _ : state) {
    vonar::dispatch_key_events();
    benchmark::ClobberMemory();
  }
  vonar::install_backend(nullptr);
  vonar::reset_keyboard();
}
BENCHMARK(BM_DispatchKeyEventsIdleKeysOn);

// Both dispatch points against the empty call, timed in turns.
void BM_DispatchIdleVsEmptyCall(benchmark::State& state) {
  vonar::HeadlessBackend headless;
  vonar::install_backend(&headless);
  vonar::reset_keyboard();
  if (state.range(0) == 1) {
    for (int key : {1, 4, 5, 6, 8, 9, 10, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}) {
      vonar::key_events_on(key);
      vonar::set_key_handler(key, no_handler);
    }
  }
  state.SetLabel(state.range(0) == 1 ? "all 18 keys on" : "no keys on");
  vonar::bench::interleave(
      state, [] { vonar::dispatch_key_events(); }, [] { empty_function(); });
  vonar::install_backend(nullptr);
  vonar::reset_keyboard();
}
VONAR_INTERLEAVED(BM_DispatchIdleVsEmptyCall)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
  return vonar::bench::run_with_ratios(
      argc, argv,
      {{"BM_DispatchIdleVsEmptyCall/0/iterations:301/manual_time", vonar::bench::kInterleaved, 2.0},
       {"BM_DispatchIdleVsEmptyCall/1/iterations:301/manual_time", vonar::bench::kInterleaved, 2.0},
       // Timed apart, as before.
       {"BM_DispatchKeyEventsIdle", "BM_EmptyFunctionCall", 0.0},
       {"BM_DispatchKeyEventsIdleKeysOn", "BM_EmptyFunctionCall", 0.0}});
}
