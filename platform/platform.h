// The display, keyboard, clock and beep services through which the whole
// simulator reaches the outside world: a 640 x 480 screen of 16 colour
// indices with an 80 x 30 text grid over it, a 16-entry palette of 6-bit
// components, key events with per-key handlers, a character queue, a clock
// and a beep. The same code serves every backend (SDL2 window, headless).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vonar {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kTextRows = 30;
constexpr int kTextColumns = 80;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kPaletteSize = 16;

// ---- Display mode and screen ----------------------------------------------

// Selects the 640 x 480 display: every pixel 0, the default VGA palette,
// text cursor at row 1, column 1.
void set_screen_mode();
// Every pixel 0, cursor to row 1, column 1; palette and text colour stay.
void clear_screen();
// Reprograms one palette entry; packed = 65536 * blue + 256 * green + red,
// each component 0..63 (components outside that range are clamped).
void set_palette(int index, std::int32_t packed);

// ---- Drawing --------------------------------------------------------------
// Float coordinates and radii round to the nearest pixel, halves to even.
// Everything is clipped by the screen's edges only. A line or circle with an
// end, centre or radius beyond 2^20 pixels (an ellipse: a radius above
// 16384), or that is not finite, is not drawn.

void draw_line(float x1, float y1, float x2, float y2, int colour);
void draw_box(float x1, float y1, float x2, float y2, int colour);
void fill_box(float x1, float y1, float x2, float y2, int colour);

// Ratio of vertical to horizontal radius of an ellipse drawn by draw_circle.
struct Aspect {
  float ratio;
};
// A whole circle; an arc from start_angle counter-clockwise to end_angle
// (through 3 o'clock when start > end); optionally squeezed by an aspect.
void draw_circle(float cx, float cy, float radius, int colour);
void draw_circle(float cx, float cy, float radius, int colour,
                 float start_angle, float end_angle);
void draw_circle(float cx, float cy, float radius, int colour, Aspect aspect);
void draw_circle(float cx, float cy, float radius, int colour,
                 float start_angle, float end_angle, Aspect aspect);

// 4-connected fill from (x, y) up to pixels of border_colour.
void flood_fill(float x, float y, int fill_colour, int border_colour);

// ---- Text -----------------------------------------------------------------

constexpr bool kNewline = true;
constexpr bool kStayOnRow = false;

void set_text_colour(int colour);
void set_cursor(int row, int column);
// Opaque cells (glyph in the text colour on black); a text that does not fit
// the rest of the row starts on the next row unless the cursor is in column 1.
void print_text(std::string_view text, bool newline);
// The pictures "######.#", "###.#", "##.#" and "#.###".
void print_number(float value, std::string_view picture, bool newline);
// The characters print_number writes for value (without printing them).
std::string format_number(float value, std::string_view picture);

// ---- Keyboard -------------------------------------------------------------

using KeyHandler = void (*)();

constexpr int kFirstFunctionKey = 1;   // F1
constexpr int kLastFunctionKey = 10;   // F10
constexpr int kFirstUserKey = 15;
constexpr int kLastUserKey = 25;

// Shift-state bits of a user-defined key and of the keyboard's state.
constexpr int kShiftRight = 0x01;
constexpr int kShiftLeft = 0x02;
constexpr int kCtrl = 0x04;
constexpr int kAlt = 0x08;
constexpr int kNumLock = 0x20;
constexpr int kCapsLock = 0x40;
constexpr int kExtendedKey = 0x80;

void define_key(int key_number, int shift_byte, int scan_code);
void set_key_handler(int key_number, KeyHandler handler);
void key_events_on(int key_number);
void key_events_off(int key_number);

namespace detail {
extern int dispatch_countdown;
void dispatch_key_events_slow();
}  // namespace detail

// The dispatch point: runs the handlers of waiting presses. Costs one
// decrement and one branch when nothing waits.
inline void dispatch_key_events() {
  if (--detail::dispatch_countdown <= 0) detail::dispatch_key_events_slow();
}

// While one lives, dispatch points run no handler and ask the backend for
// nothing, so that what it encloses is one step for the keys of other
// handlers: they run before it or after it, never in the middle. A poll
// asked for meanwhile is taken at the first dispatch point after it. The
// dispatch points it encloses do not count towards the next poll.
class NoDispatch {
 public:
  NoDispatch();
  ~NoDispatch();
  NoDispatch(const NoDispatch&) = delete;
  NoDispatch& operator=(const NoDispatch&) = delete;

 private:
  int saved_countdown_;
};

// Oldest key of the character queue: "" when empty, one character, or the
// two characters "\0" + scan code for a key without a character.
std::string read_key();
// Waits for a key and returns one character (the "\0" of a two-character
// key first; its scan code is left queued). Dispatches nothing while waiting.
std::string wait_key();

// ---- Clock, sound, end ----------------------------------------------------

// Seconds since midnight in steps of 1/100 s.
float clock_seconds();
void beep();
// Ends the program at once: throws ProgramEnded, which only the program's
// entry catches.
[[noreturn]] void end_program();
struct ProgramEnded {};

// ---- Waiting for the outside world ----------------------------------------
// An idle point: the program waits here. The backend shows the screen,
// collects key presses and lets time pass. pause_for waits the whole time;
// wait_for_input returns as soon as a key press arrives.
void pause_for(float seconds);
void wait_for_input(float max_seconds);

}  // namespace vonar
