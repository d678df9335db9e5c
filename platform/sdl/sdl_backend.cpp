// The window backend on SDL2.
#include "platform/sdl/sdl_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/frame_changes.h"
#include "platform/platform.h"

namespace vonar {

namespace {

constexpr int kWindowTitleBarAllowance = 48;  // pixels a window frame may take
constexpr std::uint64_t kPollIntervalMs = 5;
// How often a sounding beep is looked at, to close the device after it.
constexpr std::uint64_t kBeepCheckMs = 20;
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

// The 32-bit pixel formats whose bytes lie blue, green, red, alpha (or
// unused) in memory, which the conversion writes directly.
bool takes_converted_pixels(std::uint32_t format) {
  return format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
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
  // On X11 the window's picture is our own memory, sent to the X server
  // in shared memory, a changed rectangle at a time. Drawing it through
  // OpenGL instead would, on a machine without a graphics card, load a
  // software OpenGL (70 ms, 70 MB and 30 threads) and send the whole window
  // every frame; with a card it would still upload and redraw the whole
  // window for a few changed pixels. Elsewhere (Wayland) SDL draws the
  // window's picture with the graphics card's renderer, its best path
  // there. The user's own SDL_FRAMEBUFFER_ACCELERATION still wins.
  const bool x11 = display != nullptr && *display != '\0' && (wayland == nullptr || *wayland == '\0');
  if (x11) SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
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
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    if (mode.refresh_rate > 0)
      frame_interval_ms_ = static_cast<std::uint64_t>(std::max(1, 1000 / mode.refresh_rate));
    if (mode.w < kScreenWidth || mode.h < kScreenHeight) {
      std::fprintf(stderr,
                   "vonar: the display (%d x %d) is smaller than 640 x 480, too small for a sharp "
                   "picture: it is shrunk to fit\n",
                   mode.w, mode.h);
    }
  }
  if (!create_window()) {
    error = std::string("vonar: cannot create the window (") + SDL_GetError() + ")";
    close();
    return false;
  }
  if (start_in_window_) go_windowed();

  last_poll_ms_ = SDL_GetTicks64();
  return true;
}

void SdlBackend::close() {
  beep_sound_.close();
  destroy_window();
  if (video_started_) SDL_Quit();
  video_started_ = false;
}

// ---- Events ---------------------------------------------------------------

// The events are read from the window system once a batch: every
// SDL_PollEvent would read the X connection again, which when nothing came
// is an empty read of the socket for each call.
void SdlBackend::pump_events() {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    handle_event(event);
  keys_.end_batch();
}

void SdlBackend::take_events(const SDL_Event& first) {
  handle_event(first);
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    handle_event(event);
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
          // A new size gives a new surface, which present() notices.
          window_needs_present_ = true;
          break;
        case SDL_WINDOWEVENT_MOVED:
          check_full_screen_placement();
          break;
        default:
          break;
      }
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
  return window_needs_present_ || shown_.may_differ(screen_state());
}

std::uint64_t SdlBackend::ms_until_frame_due() const {
  if (!shown_.valid()) return 0;  // the first picture of a window goes out at once
  const std::uint64_t since = SDL_GetTicks64() - last_present_ms_;
  return since >= frame_interval_ms_ ? 0 : frame_interval_ms_ - since;
}

void SdlBackend::present_if_due() {
  if (beep_sound_.sounding()) beep_sound_.tick();
  if (window_ == nullptr || !frame_wanted() || ms_until_frame_due() > 0) return;
  present();
}

namespace {

// The picture's size in a room of room_w x room_h: the largest whole
// multiple of 640 x 480 that fits, sharp; in a room smaller than that, the
// largest picture of the same shape.
void fit_picture(int room_w, int room_h, int& w, int& h) {
  const int scale = std::min(room_w / kScreenWidth, room_h / kScreenHeight);
  w = kScreenWidth * scale;
  h = kScreenHeight * scale;
  if (scale < 1) {
    w = std::max(1, std::min(room_w, room_h * kScreenWidth / kScreenHeight));
    h = std::max(1, w * kScreenHeight / kScreenWidth);
  }
}

}  // namespace

void SdlBackend::place_picture(int surface_w, int surface_h) {
  // The picture centred on the surface.
  int w = 0, h = 0;
  fit_picture(surface_w, surface_h, w, h);
  picture_ = PixelRect{(surface_w - w) / 2, (surface_h - h) / 2, w, h};
  // Nearest neighbour: window column x of the picture shows screen column
  // x * 640 / w, so at a whole scale every screen pixel is an even square.
  source_column_.resize(static_cast<std::size_t>(w));
  for (int x = 0; x < w; ++x) source_column_[static_cast<std::size_t>(x)] = x * kScreenWidth / w;
  source_row_.resize(static_cast<std::size_t>(h));
  for (int y = 0; y < h; ++y) source_row_[static_cast<std::size_t>(y)] = y * kScreenHeight / h;
  row_pixels_.resize(kScreenWidth);
}

PixelRect SdlBackend::draw_scaled(const ScreenState& screen, const PixelRect& area) {
  // The window columns and rows that show the area: the first one whose
  // screen column (row) is in it, up to the first one past it.
  auto first_showing = [](const std::vector<int>& source, int from) {
    return static_cast<int>(std::lower_bound(source.begin(), source.end(), from) - source.begin());
  };
  const int x0 = first_showing(source_column_, area.x);
  const int x1 = first_showing(source_column_, area.x + area.w);
  const int y0 = first_showing(source_row_, area.y);
  const int y1 = first_showing(source_row_, area.y + area.h);
  if (x0 >= x1 || y0 >= y1) return {};
  const bool direct = takes_converted_pixels(surface_->format->format);
  auto* base = static_cast<std::uint8_t*>(surface_->pixels);
  const int pitch = surface_->pitch;
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(x1 - x0));
  int converted_row = -1;
  std::uint8_t* previous = nullptr;
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* target = base + static_cast<std::ptrdiff_t>(picture_.y + y) * pitch +
                           static_cast<std::ptrdiff_t>(picture_.x + x0) * 4;
    const int source_row = source_row_[static_cast<std::size_t>(y)];
    if (source_row == converted_row && previous != nullptr) {
      std::memcpy(target, previous, scaled.size() * 4);  // the same screen row again
      continue;
    }
    convert_to_argb(screen, PixelRect{area.x, source_row, area.w, 1}, row_pixels_.data(),
                    kScreenWidth * 4);
    for (int x = x0; x < x1; ++x)
      scaled[static_cast<std::size_t>(x - x0)] =
          row_pixels_[static_cast<std::size_t>(source_column_[static_cast<std::size_t>(x)] - area.x)];
    if (direct) {
      std::memcpy(target, scaled.data(), scaled.size() * 4);
    } else {
      SDL_ConvertPixels(x1 - x0, 1, SDL_PIXELFORMAT_ARGB8888, scaled.data(),
                        static_cast<int>(scaled.size() * 4), surface_->format->format, target,
                        pitch);
    }
    converted_row = source_row;
    previous = target;
  }
  return PixelRect{picture_.x + x0, picture_.y + y0, x1 - x0, y1 - y0};
}

void SdlBackend::present() {
  const ScreenState& screen = screen_state();
  // The window surface is what the window shows: only what changed is
  // converted, scaled into it and sent to the window system. The lamps
  // pulsing by their palette entry then cost a few small rectangles a frame.
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  bool whole = window_needs_present_;
  if (surface != surface_ || surface->w != surface_w_ || surface->h != surface_h_) {
    surface_ = surface;
    surface_w_ = surface->w;
    surface_h_ = surface->h;
    place_picture(surface_w_, surface_h_);
    shown_.forget();
    whole = true;
  }
  if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return;
  if (!shown_.valid()) {
    // Black bars around the picture.
    const std::uint32_t black = SDL_MapRGB(surface_->format, 0, 0, 0);
    SDL_FillRect(surface_, nullptr, black);
  }
  const FrameChanges changes = shown_.changes(screen);
  SDL_Rect rects[2];
  int count = 0;
  for (const PixelRect& area : {changes.drawn, changes.recoloured}) {
    if (area.empty()) continue;
    const PixelRect shown = draw_scaled(screen, area);
    if (!shown.empty()) rects[count++] = SDL_Rect{shown.x, shown.y, shown.w, shown.h};
  }
  if (SDL_MUSTLOCK(surface_)) SDL_UnlockSurface(surface_);
  shown_.shown(screen);
  if (whole) {
    SDL_UpdateWindowSurface(window_);
    pixels_sent_ += static_cast<std::uint64_t>(surface_w_) * static_cast<std::uint64_t>(surface_h_);
  } else if (count > 0) {
    SDL_UpdateWindowSurfaceRects(window_, rects, count);
    for (int i = 0; i < count; ++i)
      pixels_sent_ += static_cast<std::uint64_t>(rects[i].w) * static_cast<std::uint64_t>(rects[i].h);
  }
  last_present_ms_ = SDL_GetTicks64();
  window_needs_present_ = false;
  if (report_frames_) {
    std::fputs("vonar: first frame shown\n", stderr);
    std::fflush(stderr);
    report_frames_ = false;
  }
  if (hide_pointer_after_frame_) {
    SDL_ShowCursor(SDL_DISABLE);
    hide_pointer_after_frame_ = false;
  }
}

void SdlBackend::present_now(bool everything) {
  if (window_ == nullptr) return;
  if (everything) {
    shown_.forget();
    window_needs_present_ = true;
  }
  present();
}

bool SdlBackend::create_window() {
  SDL_DisplayMode mode;
  SDL_Rect bounds;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || SDL_GetDisplayBounds(0, &bounds) != 0)
    return false;
  // Borderless and exactly the desktop's size: pixel-exact with or without
  // a window manager (a desktop full-screen mode is not, without one).
  window_ = SDL_CreateWindow(title_.c_str(), bounds.x, bounds.y, mode.w, mode.h, SDL_WINDOW_BORDERLESS);
  if (window_ == nullptr || SDL_GetWindowSurface(window_) == nullptr) return false;
  // The mouse pointer is hidden once the first frame is out: hiding it
  // makes the X libraries read the cursor theme, which need not delay the
  // picture.
  hide_pointer_after_frame_ = true;
  SDL_RaiseWindow(window_);
  full_screen_ = true;
  window_needs_present_ = true;
  return true;
}

void SdlBackend::destroy_window() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  surface_ = nullptr;
  shown_.forget();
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
  // The window the picture fills, with room left for a window frame; on a
  // display smaller than the picture, shrunk to the same shape.
  int w = 0, h = 0;
  fit_picture(usable.w, std::max(1, usable.h - kWindowTitleBarAllowance), w, h);
  placement_checks_ = 0;
  SDL_SetWindowBordered(window_, SDL_TRUE);
  SDL_SetWindowResizable(window_, SDL_TRUE);
  SDL_SetWindowSize(window_, w, h);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
  SDL_ShowCursor(SDL_ENABLE);
  hide_pointer_after_frame_ = false;
  full_screen_ = false;
}

// ---- Waiting ----------------------------------------------------------------

void SdlBackend::idle(float seconds, bool until_input) {
  if (!until_input) {
    pace(seconds, false);
    return;
  }
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t start = SDL_GetPerformanceCounter();
  const double wanted = seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
  const auto duration = static_cast<std::uint64_t>(wanted * static_cast<double>(frequency));
  wait_until(start + duration, true);
}

void SdlBackend::pause_until_input(float seconds) { pace(seconds, true); }

void SdlBackend::pace(float seconds, bool until_input) {
  // The main loop's passes keep to their rate by waiting for deadlines a
  // pause apart: a wait that ends early or late moves only its own end, not
  // the ones after it. A program far behind (a long handler) starts afresh.
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t now = SDL_GetPerformanceCounter();
  const std::uint64_t most_behind = frequency / 10;
  if (pace_deadline_ + most_behind < now) pace_deadline_ = now;
  const double wanted = seconds > 0.0f ? static_cast<double>(seconds) : 0.0;
  pace_deadline_ += static_cast<std::uint64_t>(wanted * static_cast<double>(frequency));
  wait_until(pace_deadline_, until_input);
}

void SdlBackend::wait_until(std::uint64_t deadline, bool until_input) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  presses_delivered_ = 0;
  for (;;) {
    present_if_due();
    if (until_input && presses_delivered_ > 0) break;
    const std::uint64_t now = SDL_GetPerformanceCounter();
    // Whole milliseconds, rounded up, so the wait never ends early.
    std::uint64_t wait_ms = now >= deadline ? 0 : ((deadline - now) * 1000 + frequency - 1) / frequency;
    if (wait_ms > 0 && frame_wanted())
      wait_ms = std::min(wait_ms, std::max<std::uint64_t>(1, ms_until_frame_due()));
    // A sounding beep is looked at now and then, to close the device after it.
    if (wait_ms > 0 && beep_sound_.sounding()) wait_ms = std::min<std::uint64_t>(wait_ms, kBeepCheckMs);
    constexpr std::uint64_t kLongestWaitMs = 3'600'000;
    wait_ms = std::min(wait_ms, kLongestWaitMs);
    SDL_Event event;
    // Past the deadline the events are still read once, so that every idle
    // point collects the presses that came.
    const bool got = wait_ms > 0 ? SDL_WaitEventTimeout(&event, static_cast<int>(wait_ms)) != 0
                                 : SDL_PollEvent(&event) != 0;
    if (got) take_events(event);
    if (quit_requested_) throw WindowClosed{};
    // A wait that ended with nothing read has read the window system already.
    if (!got && (wait_ms == 0 || SDL_GetPerformanceCounter() >= deadline)) break;
  }
  last_poll_ms_ = SDL_GetTicks64();
}

void SdlBackend::poll() {
  const std::uint64_t now = SDL_GetTicks64();
  if (now - last_poll_ms_ < kPollIntervalMs) return;
  last_poll_ms_ = now;
  pump_events();
  present_if_due();
  if (quit_requested_) throw WindowClosed{};
}

void SdlBackend::handler_finished(int /*key_number*/) {
  if (running_handler_depth() > 0 || window_ == nullptr || !frame_wanted()) return;
  present();
}

void SdlBackend::set_title(const std::string& title) {
  if (window_ != nullptr && title != title_) SDL_SetWindowTitle(window_, title.c_str());
  title_ = title;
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

void SdlBackend::beep() { beep_sound_.play(); }

}  // namespace vonar
