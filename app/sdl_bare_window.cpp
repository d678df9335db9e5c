// sdl_bare_window: the reference for the window's start-up and
// key-to-screen figures in scripts/measure. It opens SDL's video the way
// vonar does (X11, the window surface sent in shared memory), makes the
// same desktop-sized borderless window, shows it black, reports "vonar:
// first frame shown" on standard error as vonar does, and then waits until
// it is ended. With --keys it redraws on each key press: a small square
// where vonar's generator lamp is, white and black in turn, sent at once.
#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// The generator lamp of the panel (80, 120) on a 1280 x 1024 screen: the
// picture scaled by 2, 32 pixels down.
constexpr SDL_Rect kLampSquare{160 - 12, 32 + 240 - 12, 24, 24};

}  // namespace

int main(int argc, char** argv) {
  const bool redraw_on_keys = argc > 1 && std::strcmp(argv[1], "--keys") == 0;
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "sdl_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
  SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (surface == nullptr) {
    std::fprintf(stderr, "sdl_bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  SDL_UpdateWindowSurface(window);
  std::fputs("vonar: first frame shown\n", stderr);
  std::fflush(stderr);
  SDL_Event event;
  bool lit = false;
  while (SDL_WaitEvent(&event) != 0 && event.type != SDL_QUIT) {
    if (!redraw_on_keys || event.type != SDL_KEYDOWN) continue;
    lit = !lit;
    const Uint8 level = lit ? 255 : 0;
    SDL_FillRect(surface, &kLampSquare, SDL_MapRGB(surface->format, level, level, level));
    SDL_UpdateWindowSurfaceRects(window, &kLampSquare, 1);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
