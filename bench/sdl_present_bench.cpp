// Showing a frame in the window, through the window backend itself:
// converting the 640 x 480 colour indices against copying the same bytes,
// and whole presents, of the full screen and of what the beating lamps
// change. Needs an X display (scripts/measure --bench starts one).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/frame_changes.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"

namespace {

using vonar::kScreenHeight;
using vonar::kScreenWidth;

vonar::SdlBackend* window = nullptr;

// The control panel with the lamps beating, drawn once. The drawing runs
// on a backend that never waits, so that nothing is shown meanwhile.
void draw_beating_panel() {
  static vonar::bench::NullBackend backend;
  vonar::install_backend(&backend);
  vonar::set_screen_mode();
  vonar::plant = vonar::PlantState{};
  vonar::initialise_plant_state();
  vonar::draw_panel();
  vonar::plant.grid_on = 1;
  vonar::plant.generator_on = 1;
  vonar::plant.speed_setpoint = 49;
  vonar::plant.grid_frequency = 50;
  vonar::plant.gen_emf = 400;
}

constexpr std::size_t kFrameBytes = std::size_t{kScreenWidth} * kScreenHeight * 4;

void BM_CopyFrame(benchmark::State& state) {
  std::vector<std::uint8_t> converted(kFrameBytes), target(kFrameBytes);
  vonar::convert_to_argb(vonar::screen_state(), vonar::kWholeScreen, converted.data(),
                         kScreenWidth * 4);
  for (auto _ : state) {
    std::memcpy(target.data(), converted.data(), kFrameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_CopyFrame);

// The whole screen through the palette, as the window and the browser do it.
void BM_ConvertFrame(benchmark::State& state) {
  std::vector<std::uint8_t> target(kFrameBytes);
  for (auto _ : state) {
    vonar::convert_to_argb(vonar::screen_state(), vonar::kWholeScreen, target.data(),
                           kScreenWidth * 4);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_ConvertFrame);

// The whole screen converted, scaled into the window and sent to it.
void BM_PresentWholeFrame(benchmark::State& state) {
  for (auto _ : state) window->present_now(true);
}
BENCHMARK(BM_PresentWholeFrame)->Unit(benchmark::kMicrosecond);

// One pass of the main loop with the lamps beating (palette entry 14 and the
// synchroscope's needle), then what the window shows of it: the changed
// areas found, converted, scaled and sent.
// Counters: the bytes sent to the window system a pass, and as a share of
// a whole window.
void BM_PresentLampsBeating(benchmark::State& state) {
  window->present_now(true);
  const std::uint64_t sent_before = window->pixels_sent();
  for (auto _ : state) {
    state.PauseTiming();
    vonar::update_sync_lamps();
    state.ResumeTiming();
    window->present_now(false);
  }
  const double per_pass = static_cast<double>(window->pixels_sent() - sent_before) /
                          static_cast<double>(state.iterations());
  state.counters["bytes_sent_a_pass"] = per_pass * 4.0;
  state.counters["share_of_window"] = per_pass / static_cast<double>(window->window_pixels());
}
BENCHMARK(BM_PresentLampsBeating)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  vonar::SdlBackend backend;
  std::string error;
  if (!backend.open(error)) {
    std::fprintf(stderr, "sdl_present_bench: %s; run it on an X display, as scripts/measure "
                         "--bench does\n", error.c_str());
    return 1;
  }
  window = &backend;
  draw_beating_panel();
  const int status = vonar::bench::run_with_ratios(
      argc, argv,
      {{"BM_ConvertFrame", "BM_CopyFrame", 3.0},
       {"BM_PresentLampsBeating", "BM_PresentWholeFrame", 0.0}});
  vonar::install_backend(nullptr);
  backend.close();
  return status;
}
