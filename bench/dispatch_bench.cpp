// Cost of a dispatch point with no press waiting, beside an empty call.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
