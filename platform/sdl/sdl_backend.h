// The window backend: the 640 x 480 screen shown full-screen (or in a
// window, Alt+Enter switches) with sharp, aspect-kept integer scaling
// (shrunk to fit on a display smaller than the picture), the keyboard read
// from the window system, the local clock and a short tone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/screen_state.h"
#include "platform/frame_changes.h"
#include "platform/sdl/beep_sound.h"
#include "platform/key_translation.h"

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

namespace vonar {

class SdlBackend final : public Backend {
 public:
  SdlBackend();
  ~SdlBackend() override;
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  // Whether open() starts in a framed window instead of full-screen.
  void set_start_in_window(bool in_window) { start_in_window_ = in_window; }
  // Hands the window's presses to `sink` instead of the keyboard services
  // (a recorded session delivers them itself); an empty sink undoes it.
  void set_press_sink(std::function<void(const KeyPress&)> sink) { press_sink_ = std::move(sink); }
  // Opens the display, the window and (if it can) the sound. On failure
  // returns false with a one-line message for the user in `error`.
  bool open(std::string& error);
  // Closes everything and shuts the library down.
  void close();

  void idle(float seconds, bool until_input) override;
  void pause_until_input(float seconds) override;
  void poll() override;
  // Shows what a key's handler drew as soon as the outermost handler
  // returns, without waiting for the next frame's time.
  void handler_finished(int key_number) override;
  float clock_seconds() override;
  void beep() override;

  // Shows the screen at once, whatever the frame timing (for measuring):
  // `everything` shows the whole picture again, as after an exposure.
  void present_now(bool everything);
  // The window's title (shown in a framed window and by the desktop).
  void set_title(const std::string& title);
  // Window pixels sent to the window system so far, and the window's size.
  std::uint64_t pixels_sent() const { return pixels_sent_; }
  int window_pixels() const { return surface_w_ * surface_h_; }

 private:
  // Reads the window system's events once and handles them as one batch.
  void pump_events();
  // Handles `first` and every event already read after it, as one batch.
  void take_events(const SDL_Event& first);
  void handle_event(const SDL_Event& event);
  void handle_key_down(const SDL_Event& event);
  bool frame_wanted() const;
  // Milliseconds until the next frame may be presented (0: now).
  std::uint64_t ms_until_frame_due() const;
  void present_if_due();
  void present();
  // Where the picture lies in the window surface, from the surface's size;
  // the tables of which screen pixel each window column and row shows.
  void place_picture(int surface_w, int surface_h);
  // Converts and scales `area` of the screen into the window surface;
  // returns the rectangle of the window it covers.
  PixelRect draw_scaled(const ScreenState& screen, const PixelRect& area);
  // Creates the full-screen window.
  bool create_window();
  void destroy_window();
  void toggle_full_screen();
  void go_full_screen();
  void go_windowed();
  // Place and size of the full-screen window on the window's display.
  bool full_screen_geometry(SDL_Rect& area) const;
  void check_full_screen_placement();
  // Waits until the pace deadline `seconds` after the last one, or until a
  // press arrives when `until_input` is set.
  void pace(float seconds, bool until_input);
  // Shows frames and collects presses until `deadline` (performance-counter
  // ticks), or a press arrives when `until_input` is set. Sleeps between
  // events: it wakes only for an event, a frame that is due or a sounding
  // beep's end.
  void wait_until(std::uint64_t deadline, bool until_input);

  SDL_Window* window_ = nullptr;
  bool video_started_ = false;
  bool full_screen_ = true;
  bool start_in_window_ = false;
  int placement_checks_ = 0;

  // What the window shows now. The window surface is our memory, which the
  // window system is sent only the changed rectangles of.
  SDL_Surface* surface_ = nullptr;  // the surface the picture was drawn into
  int surface_w_ = 0, surface_h_ = 0;
  ShownFrame shown_;
  bool window_needs_present_ = true;  // exposed: the window system lost its copy
  // The picture's place in the surface, and for each of its columns and
  // rows the screen column and row it shows.
  PixelRect picture_{};
  std::vector<int> source_column_, source_row_;
  std::vector<std::uint32_t> row_pixels_;  // one converted screen row
  std::uint64_t pixels_sent_ = 0;
  std::uint64_t last_present_ms_ = 0;
  std::uint64_t frame_interval_ms_ = 16;
  bool report_frames_ = false;  // the first frame is still to be reported
  bool hide_pointer_after_frame_ = false;

  std::uint64_t last_poll_ms_ = 0;
  std::uint64_t pace_deadline_ = 0;  // performance-counter ticks
  KeyAssembler keys_;
  int presses_delivered_ = 0;
  std::function<void(const KeyPress&)> press_sink_;
  bool quit_requested_ = false;
  std::string title_ = "VONAR";

  BeepSound beep_sound_;
};

}  // namespace vonar
