// Showing a frame in the window on SDL2, on the renderer the window backend
// picks (SDL's software renderer on a virtual X server): converting the
// 640 x 480 colour indices into the streaming texture against copying the
// same bytes into it, and whole presents, of the full screen and of what
// the beating lamps change. Needs an X display (scripts/measure starts one).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "platform/sdl/frame_changes.cpp"
#include "sim/plant_state.h"
#include "sim/simulation.h"

namespace {

using vonar::kScreenHeight;
using vonar::kScreenWidth;

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  bool software = false;
};
Window window;

bool open_window() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  window.window = SDL_CreateWindow("VONAR bench", 0, 0, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
  if (window.window == nullptr) return false;
  // As the backend: the software renderer where OpenGL would draw on the
  // processor anyway, which on a virtual X server it does.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window.renderer = SDL_CreateRenderer(window.window, -1, SDL_RENDERER_SOFTWARE);
  if (window.renderer == nullptr) return false;
  SDL_RendererInfo info;
  window.software = SDL_GetRendererInfo(window.renderer, &info) == 0 &&
                    (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, kScreenWidth, kScreenHeight);
  if (window.texture == nullptr) return false;
  SDL_RenderSetLogicalSize(window.renderer, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(window.renderer, SDL_TRUE);
  return true;
}

// The control panel with the lamps beating, drawn once.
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

constexpr vonar::PixelRect kWholeScreen{0, 0, kScreenWidth, kScreenHeight};

void BM_CopyFrameIntoTexture(benchmark::State& state) {
  std::vector<std::uint32_t> argb(kScreenWidth * kScreenHeight);
  vonar::convert_to_argb(vonar::screen_state(), kWholeScreen, argb.data(), kScreenWidth * 4);
  for (auto _ : state) {
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(window.texture, nullptr, &pixels, &pitch);
    for (int y = 0; y < kScreenHeight; ++y)
      std::memcpy(static_cast<std::uint8_t*>(pixels) + y * pitch, &argb[y * kScreenWidth],
                  kScreenWidth * 4);
    SDL_UnlockTexture(window.texture);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}
BENCHMARK(BM_CopyFrameIntoTexture);

// The whole screen through the palette into the window's texture.
void convert_whole_screen_into_texture() {
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(window.texture, nullptr, &pixels, &pitch);
    vonar::convert_to_argb(vonar::screen_state(), kWholeScreen, pixels, pitch);
    SDL_UnlockTexture(window.texture);
}

void BM_ConvertFrameIntoTexture(benchmark::State& state) {
  for (auto _ : state) {
    convert_whole_screen_into_texture();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kScreenWidth * kScreenHeight * 4);
}
BENCHMARK(BM_ConvertFrameIntoTexture);

// The whole screen converted, scaled into the window and shown.
void BM_PresentWholeFrame(benchmark::State& state) {
  for (auto _ : state) {
    convert_whole_screen_into_texture();
    SDL_RenderClear(window.renderer);
    SDL_RenderCopy(window.renderer, window.texture, nullptr, nullptr);
    SDL_RenderPresent(window.renderer);
  }
}
BENCHMARK(BM_PresentWholeFrame)->Unit(benchmark::kMicrosecond);

// One pass of the main loop with the lamps beating (palette entry 14 and the
// synchroscope's needle), then what the backend shows of it: the changed
// areas found, converted, scaled and shown.
void BM_PresentLampsBeating(benchmark::State& state) {
  vonar::ScreenPixels shown_pixels = vonar::screen_state().pixels;
  vonar::ScreenPalette shown_palette = vonar::screen_state().palette;
  for (auto _ : state) {
    state.PauseTiming();
    vonar::update_sync_lamps();
    state.ResumeTiming();
    const vonar::ScreenState& screen = vonar::screen_state();
    const vonar::FrameChanges changes = vonar::frame_changes(shown_pixels, shown_palette, screen);
    for (const vonar::PixelRect& area : {changes.drawn, changes.recoloured}) {
      if (area.empty()) continue;
      const SDL_Rect rect{area.x, area.y, area.w, area.h};
      void* pixels = nullptr;
      int pitch = 0;
      SDL_LockTexture(window.texture, &rect, &pixels, &pitch);
      vonar::convert_to_argb(screen, area, pixels, pitch);
      SDL_UnlockTexture(window.texture);
      SDL_RenderSetClipRect(window.renderer, &rect);
      SDL_RenderCopy(window.renderer, window.texture, nullptr, nullptr);
    }
    SDL_RenderSetClipRect(window.renderer, nullptr);
    SDL_RenderPresent(window.renderer);
    shown_pixels = screen.pixels;
    shown_palette = screen.palette;
  }
}
BENCHMARK(BM_PresentLampsBeating)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!open_window()) {
    std::fprintf(stderr, "sdl_present_bench: no window (%s); run it on an X display, as "
                         "scripts/measure --bench does\n", SDL_GetError());
    return 1;
  }
  if (!window.software) std::fprintf(stderr, "sdl_present_bench: note: not the software renderer\n");
  draw_beating_panel();
  const int status = vonar::bench::run_with_ratios(
      argc, argv,
      {{"BM_ConvertFrameIntoTexture", "BM_CopyFrameIntoTexture", 3.0},
       {"BM_PresentLampsBeating", "BM_PresentWholeFrame", 0.0}});
  SDL_DestroyTexture(window.texture);
  SDL_DestroyRenderer(window.renderer);
  SDL_DestroyWindow(window.window);
  SDL_Quit();
  return status;
}
