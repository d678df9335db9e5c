// The drawing and text operations on the in-memory screen, each beside the
// plain memory operation that bounds it: filling the whole screen against
// memset of its 307,200 bytes, flood fills against a box fill of the same
// pixel count, lines and circles per pixel drawn, a full text row and the
// four number pictures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "bench/bench_support.h"
#include "platform/platform.h"
#include "platform/screen_state.h"

namespace {

using vonar::kScreenHeight;
using vonar::kScreenWidth;
constexpr int kScreenPixels = kScreenWidth * kScreenHeight;

// Installs the backend and a black screen for one benchmark.
class Screen {
 public:
  Screen() {
    vonar::install_backend(&backend_);
    vonar::set_screen_mode();
  }
  ~Screen() { vonar::install_backend(nullptr); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

 private:
  vonar::bench::NullBackend backend_;
};

int pixels_of_colour(int colour) {
  const auto& pixels = vonar::screen_state().pixels;
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
}

void time_per_pixel(benchmark::State& state, int pixels) {
  state.counters["pixels"] = pixels;
  state.counters["per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
}

// ---- Filling the screen -----------------------------------------------------

void BM_MemsetScreen(benchmark::State& state) {
  Screen screen;
  std::uint8_t* pixels = vonar::screen_state().pixels.data();
  int colour = 1;
  for (auto _ : state) {
    std::memset(pixels, colour, kScreenPixels);
    benchmark::ClobberMemory();
    colour ^= 3;
  }
  time_per_pixel(state, kScreenPixels);
}
BENCHMARK(BM_MemsetScreen);

void BM_FillBoxScreen(benchmark::State& state) {
  Screen screen;
  int colour = 1;
  for (auto _ : state) {
    vonar::fill_box(0, 0, 640, 480, colour);
    benchmark::ClobberMemory();
    colour ^= 3;
  }
  time_per_pixel(state, kScreenPixels);
}
BENCHMARK(BM_FillBoxScreen);

// The whole screen from its centre, alternately in colours 1 and 2, so that
// every fill finds every pixel open.
void BM_FloodFillScreen(benchmark::State& state) {
  Screen screen;
  int colour = 1;
  for (auto _ : state) {
    vonar::flood_fill(320, 240, colour, colour);
    benchmark::ClobberMemory();
    colour ^= 3;
  }
  time_per_pixel(state, kScreenPixels);
}
BENCHMARK(BM_FloodFillScreen);

// A disc as the panel draws one: a circle of radius 60, then a flood fill
// from its centre in the same colour. Only the fill is timed.
int disc_interior_pixels() {
  vonar::clear_screen();
  vonar::draw_circle(320, 240, 60, 1);
  const int outline = pixels_of_colour(1);
  vonar::flood_fill(320, 240, 1, 1);
  const int disc = pixels_of_colour(1);
  vonar::clear_screen();
  return disc - outline;
}

void BM_FloodFillDisc60(benchmark::State& state) {
  Screen screen;
  const int interior = disc_interior_pixels();
  int colour = 1;
  for (auto _ : state) {
    vonar::draw_circle(320, 240, 60, colour);
    const auto start = std::chrono::steady_clock::now();
    vonar::flood_fill(320, 240, colour, colour);
    benchmark::ClobberMemory();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    colour ^= 3;
  }
  time_per_pixel(state, interior);
}
BENCHMARK(BM_FloodFillDisc60)->UseManualTime();

// A box of (nearly) the disc's pixel count: 120 wide, as many rows as make
// up the count.
void BM_FillBoxDiscArea(benchmark::State& state) {
  Screen screen;
  const int interior = disc_interior_pixels();
  const int rows = (interior + 60) / 120;
  int colour = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    vonar::fill_box(260, 180, 379, static_cast<float>(180 + rows - 1), colour);
    benchmark::ClobberMemory();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    colour ^= 3;
  }
  time_per_pixel(state, 120 * rows);
}
BENCHMARK(BM_FillBoxDiscArea)->UseManualTime();

// The box fill and memset, timed in turns.
void BM_FillBoxScreenVsMemset(benchmark::State& state) {
  Screen screen;
  std::uint8_t* pixels = vonar::screen_state().pixels.data();
  int colour = 1, memset_colour = 1;
  vonar::bench::interleave(
      state,
      [&] {
        vonar::fill_box(0, 0, 640, 480, colour);
        colour ^= 3;
      },
      [&] {
        std::memset(pixels, memset_colour, kScreenPixels);
        memset_colour ^= 3;
      });
}
VONAR_INTERLEAVED(BM_FillBoxScreenVsMemset);

// ---- Lines and circles, per pixel ----------------------------------------------

struct LineCase {
  const char* name;
  float x1, y1, x2, y2;
};
constexpr LineCase kLines[] = {
    {"horizontal_640", 0, 240, 639, 240},
    {"vertical_480", 320, 0, 320, 479},
    {"diagonal_480", 0, 0, 479, 479},
    {"needle_66_at_40deg", 454.4f, 224.6f, 505, 267},
    {"steep_full_height", 100, 0, 380, 479},
};

void BM_DrawLine(benchmark::State& state) {
  Screen screen;
  const LineCase& line = kLines[state.range(0)];
  state.SetLabel(line.name);
  vonar::draw_line(line.x1, line.y1, line.x2, line.y2, 1);
  const int pixels = pixels_of_colour(1);
  int colour = 1;
  for (auto _ : state) {
    vonar::draw_line(line.x1, line.y1, line.x2, line.y2, colour);
    benchmark::ClobberMemory();
    colour ^= 3;
  }
  time_per_pixel(state, pixels);
}
BENCHMARK(BM_DrawLine)->DenseRange(0, static_cast<int>(std::size(kLines)) - 1);

enum class Figure { circle, arc, ellipse };
struct CircleCase {
  const char* name;
  Figure figure;
  float radius, start, end;
};
constexpr CircleCase kCircles[] = {
    {"circle_r4_pivot", Figure::circle, 4, 0, 0},
    {"circle_r10_lamp_rim", Figure::circle, 10, 0, 0},
    {"circle_r60", Figure::circle, 60, 0, 0},
    {"circle_r200", Figure::circle, 200, 0, 0},
    {"arc_r62_1.57_3.14_scale", Figure::arc, 62, 1.57f, 3.14f},
    {"arc_r62_0.82_2.32_pf_scale", Figure::arc, 62, 0.82f, 2.32f},
    {"arc_r10_4_1.5_through_0", Figure::arc, 10, 4.0f, 1.5f},
    {"ellipse_r80_aspect_0.6", Figure::ellipse, 80, 0, 0},
};

void draw(const CircleCase& c, int colour) {
  switch (c.figure) {
    case Figure::circle:
      vonar::draw_circle(320, 240, c.radius, colour);
      break;
    case Figure::arc:
      vonar::draw_circle(320, 240, c.radius, colour, c.start, c.end);
      break;
    case Figure::ellipse:
      vonar::draw_circle(320, 240, c.radius, colour, vonar::Aspect{0.6f});
      break;
  }
}

void BM_DrawCircle(benchmark::State& state) {
  Screen screen;
  const CircleCase& c = kCircles[state.range(0)];
  state.SetLabel(c.name);
  draw(c, 1);
  const int pixels = pixels_of_colour(1);
  int colour = 1;
  for (auto _ : state) {
    draw(c, colour);
    benchmark::ClobberMemory();
    colour ^= 3;
  }
  time_per_pixel(state, pixels);
}
BENCHMARK(BM_DrawCircle)->DenseRange(0, static_cast<int>(std::size(kCircles)) - 1);

// ---- Text -----------------------------------------------------------------

void BM_PrintTextRow80(benchmark::State& state) {
  Screen screen;
  const std::string row(80, 'A');
  vonar::set_text_colour(15);
  for (auto _ : state) {
    vonar::set_cursor(5, 1);
    vonar::print_text(row, vonar::kStayOnRow);
    benchmark::ClobberMemory();
  }
  state.counters["per_char"] = benchmark::Counter(
      80, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PrintTextRow80);

struct NumberCase {
  const char* picture;
  float value;
};
constexpr NumberCase kNumbers[] = {
    {"######.#", 406.2f},
    {"###.#", -2.0f},
    {"##.#", 50.02f},
    {"#.###", 0.873f},
};

void BM_PrintNumber(benchmark::State& state) {
  Screen screen;
  const NumberCase& n = kNumbers[state.range(0)];
  state.SetLabel(n.picture);
  vonar::set_text_colour(12);
  for (auto _ : state) {
    vonar::set_cursor(5, 20);
    vonar::print_number(n.value, n.picture, vonar::kStayOnRow);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PrintNumber)->DenseRange(0, static_cast<int>(std::size(kNumbers)) - 1);

// The formatting alone, without painting the cells.
void BM_FormatNumber(benchmark::State& state) {
  const NumberCase& n = kNumbers[state.range(0)];
  state.SetLabel(n.picture);
  for (auto _ : state) benchmark::DoNotOptimize(vonar::format_number(n.value, n.picture));
}
BENCHMARK(BM_FormatNumber)->DenseRange(0, static_cast<int>(std::size(kNumbers)) - 1);

}  // namespace

int main(int argc, char** argv) {
  using vonar::bench::kInterleaved;
  return vonar::bench::run_with_ratios(
      argc, argv,
      {
          {"BM_FillBoxScreenVsMemset/iterations:301/manual_time", kInterleaved, 1.5},
          // Timed apart, for information: the fills have no goal of their own.
          {"BM_FillBoxScreen", "BM_MemsetScreen", 0.0},
          {"BM_FloodFillScreen", "BM_MemsetScreen", 0.0},
          {"BM_FloodFillDisc60/manual_time", "BM_FillBoxDiscArea/manual_time", 0.0},
      });
}
