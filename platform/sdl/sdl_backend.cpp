// The window backend on SDL2.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/frame_changes.h"

namespace vonar {

namespace {

constexpr int kWindowTitleBarAllowance = 48;  // pixels a window frame may take
constexpr std::uint64_t kPollIntervalMs = 5;
// Times the place of the window is checked after it went full-screen.
constexpr int kPlacementChecks = 4;

// ---- Keys -----------------------------------------------------------------

struct PcKey {
  std::uint8_t scan_code = 0;
  bool cursor_block = false;  // separate cursor / editing block (not the keypad)
};

// The PC scan code (set 1) of every SDL scancode the PC keyboard has.
const std::array<PcKey, SDL_NUM_SCANCODES>& pc_keys() {
  static const std::array<PcKey, SDL_NUM_SCANCODES> table = [] {
    std::array<PcKey, SDL_NUM_SCANCODES> t{};
    auto set = [&t](SDL_Scancode sdl, int scan, bool cursor_block = false) {
      t[sdl] = PcKey{static_cast<std::uint8_t>(scan), cursor_block};
    };
    set(SDL_SCANCODE_ESCAPE, 1);
    const SDL_Scancode digits[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                   SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8,
                                   SDL_SCANCODE_9, SDL_SCANCODE_0};
    for (int i = 0; i < 10; ++i) set(digits[i], 2 + i);
    set(SDL_SCANCODE_MINUS, 12);
    set(SDL_SCANCODE_EQUALS, 13);
    set(SDL_SCANCODE_BACKSPACE, 14);
    set(SDL_SCANCODE_TAB, 15);
    const SDL_Scancode top_row[] = {SDL_SCANCODE_Q, SDL_SCANCODE_W, SDL_SCANCODE_E, SDL_SCANCODE_R,
                                    SDL_SCANCODE_T, SDL_SCANCODE_Y, SDL_SCANCODE_U, SDL_SCANCODE_I,
                                    SDL_SCANCODE_O, SDL_SCANCODE_P};
    for (int i = 0; i < 10; ++i) set(top_row[i], 16 + i);
    set(SDL_SCANCODE_LEFTBRACKET, 26);
    set(SDL_SCANCODE_RIGHTBRACKET, 27);
    set(SDL_SCANCODE_RETURN, 28);
    const SDL_Scancode home_row[] = {SDL_SCANCODE_A, SDL_SCANCODE_S, SDL_SCANCODE_D,
                                     SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H,
                                     SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L};
    for (int i = 0; i < 9; ++i) set(home_row[i], 30 + i);
    set(SDL_SCANCODE_SEMICOLON, 39);
    set(SDL_SCANCODE_APOSTROPHE, 40);
    set(SDL_SCANCODE_GRAVE, 41);
    set(SDL_SCANCODE_BACKSLASH, 43);
    set(SDL_SCANCODE_NONUSHASH, 43);
    const SDL_Scancode bottom_row[] = {SDL_SCANCODE_Z, SDL_SCANCODE_X, SDL_SCANCODE_C,
                                       SDL_SCANCODE_V, SDL_SCANCODE_B, SDL_SCANCODE_N,
                                       SDL_SCANCODE_M};
    for (int i = 0; i < 7; ++i) set(bottom_row[i], 44 + i);
    set(SDL_SCANCODE_COMMA, 51);
    set(SDL_SCANCODE_PERIOD, 52);
    set(SDL_SCANCODE_SLASH, 53);
    set(SDL_SCANCODE_KP_MULTIPLY, 55);
    set(SDL_SCANCODE_SPACE, 57);
    const SDL_Scancode function_keys[] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3,
                                          SDL_SCANCODE_F4, SDL_SCANCODE_F5, SDL_SCANCODE_F6,
                                          SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9,
                                          SDL_SCANCODE_F10};
    for (int i = 0; i < 10; ++i) set(function_keys[i], 59 + i);
    // The numeric keypad.
    set(SDL_SCANCODE_KP_7, 71);
    set(SDL_SCANCODE_KP_8, 72);
    set(SDL_SCANCODE_KP_9, 73);
    set(SDL_SCANCODE_KP_MINUS, 74);
    set(SDL_SCANCODE_KP_4, 75);
    set(SDL_SCANCODE_KP_5, 76);
    set(SDL_SCANCODE_KP_6, 77);
    set(SDL_SCANCODE_KP_PLUS, 78);
    set(SDL_SCANCODE_KP_1, 79);
    set(SDL_SCANCODE_KP_2, 80);
    set(SDL_SCANCODE_KP_3, 81);
    set(SDL_SCANCODE_KP_0, 82);
    set(SDL_SCANCODE_KP_PERIOD, 83);
    set(SDL_SCANCODE_KP_ENTER, 28);
    set(SDL_SCANCODE_KP_DIVIDE, 53);
    set(SDL_SCANCODE_NONUSBACKSLASH, 86);
    set(SDL_SCANCODE_F11, 87);
    set(SDL_SCANCODE_F12, 88);
    // The separate cursor and editing block.
    set(SDL_SCANCODE_HOME, 71, true);
    set(SDL_SCANCODE_UP, 72, true);
    set(SDL_SCANCODE_PAGEUP, 73, true);
    set(SDL_SCANCODE_LEFT, 75, true);
    set(SDL_SCANCODE_RIGHT, 77, true);
    set(SDL_SCANCODE_END, 79, true);
    set(SDL_SCANCODE_DOWN, 80, true);
    set(SDL_SCANCODE_PAGEDOWN, 81, true);
    set(SDL_SCANCODE_INSERT, 82, true);
    set(SDL_SCANCODE_DELETE, 83, true);
    return t;
  }();
  return table;
}

// Modifier and lock keys change the keyboard's state; pressed alone they
// put nothing into the queue, as on a PC.
bool is_modifier_or_lock(SDL_Scancode code) {
  switch (code) {
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

int shift_state_of(std::uint16_t mod) {
  int state = 0;
  if ((mod & KMOD_RSHIFT) != 0) state |= kShiftRight;
  if ((mod & KMOD_LSHIFT) != 0) state |= kShiftLeft;
  if ((mod & KMOD_CTRL) != 0) state |= kCtrl;
  if ((mod & KMOD_ALT) != 0) state |= kAlt;
  if ((mod & KMOD_NUM) != 0) state |= kNumLock;
  if ((mod & KMOD_CAPS) != 0) state |= kCapsLock;
  return state;
}

// ---- Picture --------------------------------------------------------------


// ---- Sound ----------------------------------------------------------------

constexpr int kBeepSampleRate = 44100;
constexpr float kBeepFrequency = 880.0f;
constexpr float kBeepSeconds = 0.15f;
constexpr float kBeepFadeSeconds = 0.005f;
constexpr float kBeepAmplitude = 9000.0f;
// Silence queued after the tone: the queue runs dry only once the tone has
// left the device's own buffer, so pausing the device then cuts nothing.
constexpr int kBeepTrailingSamples = 4096;

std::vector<std::int16_t> beep_samples() {
  const int count = static_cast<int>(kBeepSeconds * static_cast<float>(kBeepSampleRate));
  const int fade = static_cast<int>(kBeepFadeSeconds * static_cast<float>(kBeepSampleRate));
  std::vector<std::int16_t> samples(static_cast<std::size_t>(count + kBeepTrailingSamples), 0);
  const float two_pi = 6.2831853f;
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kBeepSampleRate);
    float envelope = 1.0f;
    if (i < fade) envelope = static_cast<float>(i) / static_cast<float>(fade);
    if (count - 1 - i < fade) envelope = static_cast<float>(count - 1 - i) / static_cast<float>(fade);
    const float value = kBeepAmplitude * envelope * std::sin(two_pi * kBeepFrequency * t);
    samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::lround(value));
  }
  return samples;
}

// True when an OpenGL renderer draws with the processor after all (no
// graphics card, a virtual X server): scaling the picture there costs far
// more than SDL's own software renderer does.
bool renders_in_software(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr) return false;
  if (std::string_view(info.name).substr(0, 6) != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  constexpr unsigned int kGlRenderer = 0x1F01;
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return false;
  const std::string_view gl_renderer(reinterpret_cast<const char*>(name));
  for (std::string_view software : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (gl_renderer.find(software) != std::string_view::npos) return true;
  }
  return false;
}

// The window's renderer: the accelerated one when a graphics card does the
// work, else SDL's software renderer drawing straight into the window. A
// renderer chosen by the user (SDL_RENDER_DRIVER) is left alone.
SDL_Renderer* create_renderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer == nullptr || (chosen != nullptr && *chosen != '\0') ||
      !renders_in_software(renderer))
    return renderer;
  SDL_DestroyRenderer(renderer);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  return renderer;
}

}  // namespace

SdlBackend::SdlBackend()
    : keys_([this](const KeyPress& press) {
        if (press_sink_) {
          press_sink_(press);
        } else {
          deliver_key_press(press);
        }
        ++presses_delivered_;
      }) {}

SdlBackend::~SdlBackend() { close(); }

bool SdlBackend::open(std::string& error) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
    error =
        "vonar: no graphical display found (DISPLAY is not set); start vonar from a desktop "
        "session";
    return false;
  }
  report_frames_ = std::getenv("VONAR_REPORT_FRAMES") != nullptr;

  // Only the window system that is there is tried (unless the user chose
  // one), so a dead display gives our message and nothing else.
  if (display == nullptr || *display == '\0') {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "wayland", SDL_HINT_DEFAULT);
  } else if (wayland == nullptr || *wayland == '\0') {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A desktop-sized window must stay up when another window takes the focus.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    error = std::string("vonar: cannot open the graphical display (") + SDL_GetError() +
            "); start vonar from a desktop session";
    return false;
  }
  video_started_ = true;
  const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (driver.empty() || driver == "offscreen" || driver == "dummy") {
    error = "vonar: no graphical display found (no window system answered); start vonar from a "
            "desktop session";
    close();
    return false;
  }

  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
    frame_interval_ms_ = static_cast<std::uint64_t>(std::max(1, 1000 / mode.refresh_rate));
  if (!create_window()) {
    error = std::string("vonar: cannot create the window (") + SDL_GetError() + ")";
    close();
    return false;
  }
  if (start_in_window_) go_windowed();

  open_audio();
  last_poll_ms_ = SDL_GetTicks64();
  return true;
}

void SdlBackend::open_audio() {
  // Sound is a nicety: whatever fails here only means there is no beep.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
  SDL_AudioSpec want{};
  want.freq = kBeepSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = 1024;
  want.callback = nullptr;  // samples are queued
  SDL_AudioSpec have{};
  audio_device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_device_ == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlBackend::close() {
  if (audio_device_ != 0) {
    SDL_CloseAudioDevice(audio_device_);
    audio_device_ = 0;
  }
  destroy_window();
  if (video_started_) SDL_Quit();
  video_started_ = false;
}

// ---- Events ---------------------------------------------------------------

void SdlBackend::pump_events(const SDL_Event* first) {
  if (first != nullptr) handle_event(*first);
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) handle_event(event);
  keys_.end_batch();
}

void SdlBackend::handle_event(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
      handle_key_down(event);
      break;
    case SDL_TEXTINPUT:
      keys_.text(event.text.text, shift_state_of(static_cast<std::uint16_t>(SDL_GetModState())));
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          window_needs_present_ = true;
          break;
        case SDL_WINDOWEVENT_MOVED:
          check_full_screen_placement();
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      anything_shown_ = false;  // the texture's contents are gone
      window_needs_present_ = true;
      break;
    case SDL_QUIT:
      quit_requested_ = true;
      break;
    default:
      break;
  }
}

void SdlBackend::handle_key_down(const SDL_Event& event) {
  const SDL_Keysym& keysym = event.key.keysym;
  if ((keysym.scancode == SDL_SCANCODE_RETURN || keysym.scancode == SDL_SCANCODE_KP_ENTER) &&
      (keysym.mod & KMOD_ALT) != 0) {
    // Alt+Enter belongs to the window, not to the program.
    if (event.key.repeat == 0) toggle_full_screen();
    return;
  }
  if (keysym.scancode < 0 || keysym.scancode >= SDL_NUM_SCANCODES) return;
  if (is_modifier_or_lock(keysym.scancode)) return;
  const PcKey& pc = pc_keys()[keysym.scancode];
  KeyDown key;
  key.scan_code = pc.scan_code;
  key.shift_state = shift_state_of(keysym.mod) | (pc.cursor_block ? kExtendedKey : 0);
  if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) key.letter = static_cast<char>(keysym.sym);
  // Ctrl and the left Alt key make a key type no character; the right Alt
  // key is AltGr in many layouts and chooses the character instead.
  key.takes_text = (keysym.mod & (KMOD_CTRL | KMOD_LALT)) == 0;
  keys_.key_down(key);
}

// ---- Presenting ------------------------------------------------------------

bool SdlBackend::frame_wanted() const {
  if (window_needs_present_ || !anything_shown_) return true;
  const ScreenState& screen = screen_state();
  return screen.generation != shown_generation_ || screen.palette != shown_palette_;
}

std::uint64_t SdlBackend::ms_until_frame_due() const {
  const std::uint64_t since = SDL_GetTicks64() - last_present_ms_;
  return since >= frame_interval_ms_ ? 0 : frame_interval_ms_ - since;
}

void SdlBackend::present_if_due() {
  if (beep_playing_) stop_finished_beep();
  if (renderer_ == nullptr || !frame_wanted() || ms_until_frame_due() > 0) return;
  present();
}

void SdlBackend::present() {
  const ScreenState& screen = screen_state();
  // SDL's software renderer draws into the window's own picture, which
  // keeps what it was given: only what changed need be converted, scaled
  // and copied again. The lamps alone pulsing by their palette entry then
  // cost a few small rectangles a frame instead of the whole screen.
  if (software_renderer_ && anything_shown_ && !window_needs_present_) {
    const FrameChanges changes = frame_changes(shown_pixels_, shown_palette_, screen);
    bool drawn = false;
    for (const PixelRect& area : {changes.drawn, changes.recoloured}) {
      if (area.empty()) continue;
      const SDL_Rect rect{area.x, area.y, area.w, area.h};
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture_, &rect, &pixels, &pitch) != 0) return;
      convert_to_argb(screen, area, pixels, pitch);
      SDL_UnlockTexture(texture_);
      SDL_RenderSetClipRect(renderer_, &rect);
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      drawn = true;
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    shown_pixels_ = screen.pixels;
    shown_generation_ = screen.generation;
    shown_palette_ = screen.palette;
    if (drawn) SDL_RenderPresent(renderer_);
    last_present_ms_ = SDL_GetTicks64();
    return;
  }
  if (!anything_shown_ || screen.generation != shown_generation_ ||
      screen.palette != shown_palette_) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    convert_to_argb(screen, PixelRect{0, 0, kScreenWidth, kScreenHeight}, pixels, pitch);
    SDL_UnlockTexture(texture_);
    shown_pixels_ = screen.pixels;
    shown_generation_ = screen.generation;
    shown_palette_ = screen.palette;
  }
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  last_present_ms_ = SDL_GetTicks64();
  window_needs_present_ = false;
  if (report_frames_) {
    std::fputs("vonar: first frame shown\n", stderr);
    std::fflush(stderr);
    report_frames_ = false;
  }
  anything_shown_ = true;
}

void SdlBackend::present_now(bool everything) {
  if (renderer_ == nullptr) return;
  if (everything) window_needs_present_ = true;
  present();
}

bool SdlBackend::create_window() {
  SDL_DisplayMode mode;
  SDL_Rect bounds;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || SDL_GetDisplayBounds(0, &bounds) != 0)
    return false;
  // Borderless and exactly the desktop's size: pixel-exact with or without
  // a window manager (a desktop full-screen mode is not, without one).
  window_ = SDL_CreateWindow("VONAR", bounds.x, bounds.y, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
  if (window_ != nullptr) renderer_ = create_renderer(window_);
  SDL_RendererInfo info;
  software_renderer_ = renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0 &&
                       (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  if (renderer_ != nullptr) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
  }
  if (texture_ == nullptr) return false;
  SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  SDL_RenderSetLogicalSize(renderer_, kScreenWidth, kScreenHeight);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_RaiseWindow(window_);
  full_screen_ = true;
  window_needs_present_ = true;
  return true;
}

void SdlBackend::destroy_window() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void SdlBackend::toggle_full_screen() {
  if (full_screen_) {
    go_windowed();
  } else {
    go_full_screen();
  }
  window_needs_present_ = true;
}

bool SdlBackend::full_screen_geometry(SDL_Rect& area) const {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(display, &mode) != 0 || SDL_GetDisplayBounds(display, &area) != 0)
    return false;
  area.w = mode.w;
  area.h = mode.h;
  return true;
}

void SdlBackend::go_full_screen() {
  SDL_Rect area;
  if (!full_screen_geometry(area)) return;
  SDL_SetWindowResizable(window_, SDL_FALSE);
  SDL_SetWindowBordered(window_, SDL_FALSE);
  SDL_SetWindowSize(window_, area.w, area.h);
  SDL_SetWindowPosition(window_, area.x, area.y);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_RaiseWindow(window_);
  full_screen_ = true;
  // A window manager may still count the frame the window just lost and
  // put it off by the frame's width: the place is checked again when the
  // window has moved.
  placement_checks_ = kPlacementChecks;
}

void SdlBackend::check_full_screen_placement() {
  if (!full_screen_ || placement_checks_ <= 0) return;
  --placement_checks_;
  SDL_Rect area;
  if (!full_screen_geometry(area)) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  if (w != area.w || h != area.h) SDL_SetWindowSize(window_, area.w, area.h);
  if (x != area.x || y != area.y) SDL_SetWindowPosition(window_, area.x, area.y);
}

void SdlBackend::go_windowed() {
  const int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) return;
  // The largest whole multiple of 640 x 480 that fits with a window frame.
  int scale = 1;
  while (kScreenWidth * (scale + 1) <= usable.w &&
         kScreenHeight * (scale + 1) <= usable.h - kWindowTitleBarAllowance)
    ++scale;
  placement_checks_ = 0;
  SDL_SetWindowBordered(window_, SDL_TRUE);
  SDL_SetWindowResizable(window_, SDL_TRUE);
  SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_ShowCursor(SDL_ENABLE);
  full_screen_ = false;
}

// ---- Waiting ----------------------------------------------------------------

void SdlBackend::idle(float seconds, bool until_input) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t start = SDL_GetPerformanceCounter();
  const double wanted = seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
  const auto duration = static_cast<std::uint64_t>(wanted * static_cast<double>(frequency));
  presses_delivered_ = 0;
  for (;;) {
    pump_events(nullptr);
    present_if_due();
    if (quit_requested_) end_program();
    if (until_input && presses_delivered_ > 0) break;
    const std::uint64_t elapsed = SDL_GetPerformanceCounter() - start;
    if (elapsed >= duration) break;
    // Whole milliseconds, rounded up, so the wait never ends early.
    std::uint64_t wait_ms = ((duration - elapsed) * 1000 + frequency - 1) / frequency;
    if (frame_wanted()) wait_ms = std::min(wait_ms, std::max<std::uint64_t>(1, ms_until_frame_due()));
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<std::uint64_t>(1, wait_ms))) != 0) {
      pump_events(&event);
      present_if_due();
      if (quit_requested_) end_program();
      if (until_input && presses_delivered_ > 0) break;
    }
  }
  last_poll_ms_ = SDL_GetTicks64();
}

void SdlBackend::poll() {
  const std::uint64_t now = SDL_GetTicks64();
  if (now - last_poll_ms_ < kPollIntervalMs) return;
  last_poll_ms_ = now;
  pump_events(nullptr);
  present_if_due();
  if (quit_requested_) end_program();
}

// ---- Clock and sound --------------------------------------------------------

float SdlBackend::clock_seconds() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto since_epoch = now.time_since_epoch();
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto hundredths =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - whole).count() / 10;
  const long total = ((local.tm_hour * 60L + local.tm_min) * 60L + local.tm_sec) * 100L +
                     static_cast<long>(hundredths);
  return static_cast<float>(total) / 100.0f;
}

void SdlBackend::beep() {
  if (audio_device_ == 0) return;
  static const std::vector<std::int16_t> samples = beep_samples();
  SDL_ClearQueuedAudio(audio_device_);
  if (SDL_QueueAudio(audio_device_, samples.data(),
                     static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t))) != 0)
    return;
  SDL_PauseAudioDevice(audio_device_, 0);
  beep_playing_ = true;
}

void SdlBackend::stop_finished_beep() {
  // A device left running keeps the sound system busy for nothing.
  if (SDL_GetQueuedAudioSize(audio_device_) != 0) return;
  SDL_PauseAudioDevice(audio_device_, 1);
  beep_playing_ = false;
}

}  // namespace vonar
