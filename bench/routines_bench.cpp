// Whole routines of the simulator on a backend that never waits: drawing
// the panel, one lamp update, one turbine key on the grid, the vector
// diagram and one cycle of the closing animation with its pauses taken out.
// The plant is brought into its states by playing key scripts through the
// headless program, as an operator would.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/headless_run.h"
#include "bench/bench_support.h"
#include "commands/commands.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "screens/screens.h"
#include "sim/simulation.h"

namespace {

// Grid and generator in, 50 Hz and about 406 V, then 50.02 Hz: the lamps
// beat slowly with the coupling switch still open.
const std::vector<std::string> kBeating = {"Space", "Space", "n", "g", "]*50", "t*36", "[", "[",
                                           "idle:20"};
// The same, closed at a dark moment of the lamps and loaded to about 50 kW.
const std::vector<std::string> kParalleled = {
    "Space", "Space", "n", "g", "]*50", "t*36", "[", "[", "idle:1150", "S", "idle:2", "]*2",
    "[*48", "idle:2"};

// Plays the script, then leaves its plant state and screen in place with
// the never-waiting backend installed.
class Scene {
 public:
  explicit Scene(const std::vector<std::string>* script) {
    if (script != nullptr) {
      const vonar::HeadlessRun run = vonar::run_headless(*script);
      vonar::plant = run.plant;
      vonar::screen_state() = run.screen;
    }
    vonar::install_backend(&backend_);
  }
  ~Scene() { vonar::install_backend(nullptr); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  vonar::bench::NullBackend& backend() { return backend_; }

 private:
  vonar::bench::NullBackend backend_;
};

void BM_DrawPanel(benchmark::State& state) {
  Scene scene(nullptr);
  vonar::set_screen_mode();
  vonar::plant = vonar::PlantState{};
  vonar::initialise_plant_state();
  for (auto _ : state) {
    vonar::draw_panel();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawPanel)->Unit(benchmark::kMicrosecond);

void BM_UpdateSyncLamps(benchmark::State& state) {
  Scene scene(&kBeating);
  if (vonar::plant.grid_on != 1 || vonar::plant.generator_on != 1 ||
      vonar::plant.coupling_closed != 0) {
    state.SkipWithError("the script did not leave the lamps beating");
    return;
  }
  for (auto _ : state) {
    vonar::update_sync_lamps();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_UpdateSyncLamps);

// Ends the main loop after a given number of passes: every pass has two
// pauses, and each pause is one idle point here.
struct PassesDone {};

class PassCountingBackend : public vonar::bench::NullBackend {
 public:
  void idle(float, bool) override {
    if (++idle_points >= 2 * passes) throw PassesDone{};
  }
  long passes = 0;
};

// Thirty minutes of the main loop at 50 passes a second, 90,000 passes,
// with the lamps beating (generator and grid in, coupling open) or without
// them (only the grid in).
constexpr long kThirtyMinutesOfPasses = 90000;
const std::vector<std::string> kGridOnly = {"Space", "Space", "n", "idle:2"};

// False (the benchmark skipped) unless the scene's lamps beat as asked.
bool lamps_as_intended(benchmark::State& state, bool beating) {
  if ((vonar::plant.grid_on == 1 && vonar::plant.generator_on == 1) == beating) return true;
  state.SkipWithError("the script did not leave the switches as intended");
  return false;
}

void BM_ThirtyMinutesOfPasses(benchmark::State& state) {
  const bool beating = state.range(0) == 1;
  Scene scene(beating ? &kBeating : &kGridOnly);
  state.SetLabel(beating ? "lamps beating" : "grid only, no lamps");
  if (!lamps_as_intended(state, beating)) return;
  PassCountingBackend backend;
  backend.passes = kThirtyMinutesOfPasses;
  vonar::install_backend(&backend);
  for (auto _ : state) {
    backend.idle_points = 0;
    try {
      vonar::main_loop();
    } catch (const PassesDone&) {
    }
    benchmark::ClobberMemory();
  }
  state.counters["per_pass"] = benchmark::Counter(
      static_cast<double>(kThirtyMinutesOfPasses),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThirtyMinutesOfPasses)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Ends the main loop after `passes` passes, the way the operator does: a
// "K" arrives at the last pass's second pause and the next pass reads it.
class PassesThenK : public vonar::bench::NullBackend {
 public:
  void idle(float, bool) override {
    if (++idle_points == 2 * passes)
      vonar::deliver_key_press(vonar::KeyPress{37, vonar::kShiftLeft, 'K'});
  }
  long passes = 0;
};

// The arithmetic of one lamp update alone, on a copy of the plant: the
// time base, the voltage across the lamps, the whole-numbered brightness
// and its colour. The reference that a pass of the main loop is weighed
// against, so that a slower machine reads the same ratio.
[[gnu::noinline]] std::int32_t lamp_arithmetic(vonar::PlantState& p) {
  p.lamp_time = p.lamp_time + 0.01f;
  if (p.lamp_time >= 50.0f) p.lamp_time = 0;
  const float d = p.speed_setpoint - p.grid_frequency;
  const float beat = std::sin(4.0f * p.PI * d * p.lamp_time);
  p.lamp_level = (400.0f - 4.0f * p.gen_emf * beat / (std::fabs(d) + 4.0f)) / 18.0f;
  p.lamp_brightness = std::floor(p.lamp_level);
  if (p.lamp_brightness > 50.0f) p.lamp_brightness = 50.0f;
  if (p.lamp_brightness < -13.0f) p.lamp_brightness = -13.0f;
  return vonar::sync_lamp_colour(p.lamp_brightness);
}

// Main-loop passes in turns with the lamp arithmetic: quiet (only the grid
// in, nothing to draw) and with the lamps beating (the lamps' colour and the
// synchroscope's needle drawn every pass).
void BM_PassAgainstLampArithmetic(benchmark::State& state) {
  const bool beating = state.range(0) == 1;
  Scene scene(beating ? &kBeating : &kGridOnly);
  state.SetLabel(beating ? "lamps beating" : "quiet: grid only");
  if (!lamps_as_intended(state, beating)) return;
  PassesThenK backend;
  vonar::install_backend(&backend);
  vonar::PlantState copy = vonar::plant;
  std::int32_t colour = 0;
  vonar::bench::interleave_timed(
      state,
      [&backend](long passes) {
        backend.passes = passes;
        backend.idle_points = 0;
        const auto start = std::chrono::steady_clock::now();
        vonar::main_loop();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      },
      [&copy, &colour](long times) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < times; ++i) colour += lamp_arithmetic(copy);
        benchmark::DoNotOptimize(colour);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      });
}
VONAR_INTERLEAVED(BM_PassAgainstLampArithmetic)->Arg(0)->Arg(1);

// One press of a slow turbine key while paralleled: set-point, generator
// response, electrical model and the three lower meters. Raising and
// lowering take turns, so the machine stays where it is.
void BM_PowerKeyOnGrid(benchmark::State& state) {
  Scene scene(&kParalleled);
  if (vonar::plant.coupling_closed != 1) {
    state.SkipWithError("the script did not parallel the machine");
    return;
  }
  bool raise = true;
  for (auto _ : state) {
    if (raise)
      vonar::more_power_slowly();
    else
      vonar::less_power_slowly();
    raise = !raise;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PowerKeyOnGrid);

void BM_DrawVectorDiagram(benchmark::State& state) {
  Scene scene(&kParalleled);
  if (vonar::plant.coupling_closed != 1) {
    state.SkipWithError("the script did not parallel the machine");
    return;
  }
  for (auto _ : state) {
    vonar::draw_vector_diagram();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawVectorDiagram)->Unit(benchmark::kMicrosecond);

// Thrown by the clock when the hold after the glass has begun.
struct CycleDone {};

class AnimationBackend : public vonar::bench::NullBackend {
 public:
  float clock_seconds() override {
    if (++clock_readings >= 1) throw CycleDone{};
    return 0.0f;
  }
};

// Glass, filling, foam, its rise, rim and toast: everything of a cycle but
// the clear at its end and the three-second hold, which starts with the
// clock reading that ends the measurement.
void BM_ClosingAnimationCycle(benchmark::State& state) {
  AnimationBackend backend;
  vonar::install_backend(&backend);
  vonar::set_screen_mode();
  for (auto _ : state) {
    backend.clock_readings = 0;
    try {
      vonar::show_closing_animation();
    } catch (const CycleDone&) {
    }
    benchmark::ClobberMemory();
  }
  state.counters["pauses_removed"] = static_cast<double>(backend.idle_points) /
                                     static_cast<double>(state.iterations());
  vonar::install_backend(nullptr);
}
BENCHMARK(BM_ClosingAnimationCycle)->Unit(benchmark::kMillisecond);

}  // namespace

const char* const kQuietPass = "BM_PassAgainstLampArithmetic/0/iterations:301/manual_time";
const char* const kLampPass = "BM_PassAgainstLampArithmetic/1/iterations:301/manual_time";

int main(int argc, char** argv) {
  return vonar::bench::run_with_ratios(argc, argv,
                                       {{"BM_DrawPanel", "", 1e6},
                                        // 90,000 passes in a quarter of a second: 2.5 us a pass.
                                        {"BM_ThirtyMinutesOfPasses/1", "", 2.5e8},
                                        // A quiet pass within 200 ns and a lamp pass within
                                        // 1.2 us, set when a quiet pass took 607 ns: 24 times
                                        // the lamp arithmetic (the code of then, run in turns
                                        // with this benchmark), so 25 ns a unit of the ratio.
                                        {kQuietPass, vonar::bench::kInterleaved, 200.0 / 25.3},
                                        {kLampPass, vonar::bench::kInterleaved, 1200.0 / 25.3}});
}
