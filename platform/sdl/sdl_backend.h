// The window backend: the 640 x 480 screen shown full-screen (or in a
// window, Alt+Enter switches) with sharp, aspect-kept integer scaling, the
// keyboard read from the window system, the local clock and a short tone.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/backend.h"
#include "platform/screen_state.h"
#include "platform/frame_changes.h"
#include "platform/key_translation.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_Rect;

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
  void poll() override;
  float clock_seconds() override;
  void beep() override;

  // Shows the screen at once, whatever the frame timing (for measuring):
  // `everything` shows the whole picture again, as after an exposure.
  void present_now(bool everything);

 private:
  void open_audio();
  // Handles `first` (if any) and every event already waiting, as one batch.
  void pump_events(const SDL_Event* first);
  void handle_event(const SDL_Event& event);
  void handle_key_down(const SDL_Event& event);
  bool frame_wanted() const;
  // Milliseconds until the next frame may be presented (0: now).
  std::uint64_t ms_until_frame_due() const;
  void present_if_due();
  void present();
  // Creates the full-screen window with its renderer and texture.
  bool create_window();
  void destroy_window();
  void toggle_full_screen();
  void go_full_screen();
  void go_windowed();
  // Place and size of the full-screen window on the window's display.
  bool full_screen_geometry(SDL_Rect& area) const;
  void check_full_screen_placement();
  void stop_finished_beep();

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool video_started_ = false;
  bool full_screen_ = true;
  bool start_in_window_ = false;
  int placement_checks_ = 0;

  // What the window shows now.
  std::uint64_t shown_generation_ = 0;
  std::array<Rgb6, kPaletteSize> shown_palette_{};
  ScreenPixels shown_pixels_{};
  bool anything_shown_ = false;       // the texture holds a picture
  // SDL's own software renderer, whose window picture keeps what it shows.
  bool software_renderer_ = false;
  bool window_needs_present_ = true;  // exposed, resized, switched
  std::uint64_t last_present_ms_ = 0;
  std::uint64_t frame_interval_ms_ = 16;
  bool report_frames_ = false;  // the first frame is still to be reported

  std::uint64_t last_poll_ms_ = 0;
  KeyAssembler keys_;
  int presses_delivered_ = 0;
  std::function<void(const KeyPress&)> press_sink_;
  bool quit_requested_ = false;

  std::uint32_t audio_device_ = 0;  // 0: no sound
  bool beep_playing_ = false;
};

}  // namespace vonar
