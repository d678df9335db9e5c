// What a backend (SDL2 window, headless memory screen, ...) supplies to the
// platform services: presenting the screen, waiting, the keyboard's presses,
// the clock and the beep. Exactly one backend is installed at a time.
#pragma once

namespace vonar {

// One physical key press (an automatic repeat counts as a press).
struct KeyPress {
  int scan_code = 0;    // PC scan code set 1
  int shift_state = 0;  // Shift/Ctrl/Alt/Num Lock/Caps Lock/extended bits
  int character = -1;   // code-page-437 character, or -1 for none
};

class Backend {
 public:
  virtual ~Backend() = default;

  // An idle point: wait up to `seconds` (until a press arrives when
  // until_input is set), keeping the window shown and collecting presses.
  virtual void idle(float seconds, bool until_input) = 0;
  // An idle point of a paced pause that a press arriving ends at once; the
  // pace is kept, so the next pause waits what this one did not. A backend
  // that cannot tell waits the whole pause.
  virtual void pause_until_input(float seconds) { idle(seconds, false); }
  // Called now and then from dispatch points: show what was drawn when a
  // frame is due and collect presses, without waiting.
  virtual void poll() = 0;
  // A key handler is about to run for key_number.
  virtual void handler_starting(int key_number) { (void)key_number; }
  // The handler of key_number has returned (not when a restart abandoned it).
  virtual void handler_finished(int key_number) { (void)key_number; }
  virtual float clock_seconds() = 0;
  virtual void beep() = 0;
};

// Thrown from a backend's idle or poll when the user closed the window: the
// run ends there, without the program having ended by itself.
struct WindowClosed {};

void install_backend(Backend* backend);
Backend& backend();

// Hands a press to the keyboard services: trapped by a key-event slot or
// queued as characters. Backends call this from idle() and poll().
// Returns the key number that trapped it, or 0 when it went to the queue.
int deliver_key_press(const KeyPress& press);

// Makes the next dispatch point take the slow path (and so call poll()).
void request_dispatch_poll();

// Clears every key slot and the character queue (for a fresh program run in
// tests and in tools that run the system more than once).
void reset_keyboard();

// How many handlers are running at this moment (nesting depth).
int running_handler_depth();
// Characters waiting in the queue.
int queued_characters();

}  // namespace vonar
