// The browser backend: the 640 x 480 screen shown through the palette on a
// page's canvas, the keyboard read while the canvas has the focus, the
// browser's clock and a short WebAudio tone. The program runs on the
// page's own thread; its idle points give the browser its turn (the build
// lets a wait suspend the program and resume it later).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/backend.h"
#include "platform/frame_changes.h"
#include "platform/screen_state.h"

struct EmscriptenKeyboardEvent;

namespace vonar {

class WebBackend final : public Backend {
 public:
  WebBackend();
  WebBackend(const WebBackend&) = delete;
  WebBackend& operator=(const WebBackend&) = delete;

  // Starts listening to the canvas's keys.
  void open();
  // Tells the page that the program has ended, showing the last frame.
  void program_ended();
  // Hands the presses to `sink` instead of the keyboard services (a
  // recorded session delivers them itself); an empty sink undoes it.
  void set_press_sink(std::function<void(const KeyPress&)> sink) { press_sink_ = std::move(sink); }
  // Before the program starts again on the same page: presses still
  // waiting are dropped.
  void start_again() { arrived_.clear(); }
  // Ends the wait for a key under way as a key would (the page asked for
  // something the program acts on at its next idle point).
  void interrupt_wait() { interrupted_ = true; }

  void idle(float seconds, bool until_input) override;
  void poll() override;
  float clock_seconds() override;
  void beep() override;

  // A key-down on the canvas (from the browser's event handler, while the
  // program waits). Returns true when the browser's default action for
  // the key is to be prevented.
  bool key_down(const EmscriptenKeyboardEvent& event);

 private:
  // Hands the presses that arrived while the program waited to the
  // keyboard services; returns how many.
  int deliver_arrived_presses();
  // An idle point that waits for a key, at most `ms`.
  void wait_for_key(double ms);
  // Gives the browser a turn when the program has run too long without.
  void yield_if_running_long();
  // Gives the browser its turn for at most `ms` milliseconds: it shows the
  // canvas and runs its event handlers; a key press ends the wait early.
  void yield_to_browser(double ms);
  // Waits until the pace deadline that `seconds` more after the last one
  // makes, letting the browser run meanwhile.
  void pace(double seconds);
  // Shows what changed since the last frame, if anything did.
  void present_if_changed();

  // Presses wait here between the browser's handler and the next idle point
  // or poll; a storm of presses beyond this is dropped like an overfull
  // keyboard buffer.
  static constexpr std::size_t kMaxArrivedPresses = 64;
  std::deque<KeyPress> arrived_;
  std::function<void(const KeyPress&)> press_sink_;
  bool interrupted_ = false;

  std::vector<std::uint32_t> rgba_;  // the canvas's picture, R, G, B, A bytes
  ShownFrame shown_;
  double last_present_ms_ = 0.0;
  // Frames are shown from the program's first idle point on, so that the
  // screen it draws first never shows half drawn over the title the page
  // may have drawn ahead of it.
  bool idled_ = false;
  double last_yield_ms_ = 0.0;
  // When the last timed pause was due to end; the next one ends a pause's
  // length after it, however early or late the browser woke the program.
  double pace_deadline_ms_ = 0.0;
};

}  // namespace vonar
