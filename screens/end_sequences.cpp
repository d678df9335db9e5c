// The two ways out of the simulator besides "K": the end screen (F1), whose
// department line keeps changing colour until a key ends the program, and
// the closing animation ("!"), a glass being filled and a toast, repeated
// until a key leads to the end screen.
//
// Key events stay on throughout: a key of the panel's key table runs its
// handler at the next dispatch point instead of ending a wait.
#include "screens/screens.h"

#include "panel/colours.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

// The end screen's delay is counted, not timed: 2,000,001 passes with a
// dispatch point in each. Left alone a machine would run it in a few
// milliseconds, so every so many passes the program idles a moment. With
// 100 pauses of 5 ms per delay each colour of the department line stays
// about half a second, and a key script needs 100 tokens per colour.
constexpr int kEndDelayLastPass = 2000000;
constexpr int kEndDelayPassesPerPause = 20000;
constexpr float kEndDelayPauseSeconds = 0.005f;

// The animation's drawing loops pause every so many passes: the filling
// (1800 passes) then takes 180 pauses of 20 ms, 3.6 s; the foam (81 passes)
// and its rise (401 passes) take 9 and 41 more. About 230 pauses a cycle
// keep scripts short while the glass fills visibly.
constexpr int kAnimationPassesPerPause = 10;
constexpr float kAnimationPauseSeconds = 0.02f;

// The hold after each glass, measured with the clock.
constexpr float kHoldSeconds = 3.0f;
constexpr float kHoldPollSeconds = 0.01f;
constexpr float kSecondsPerDay = 86400.0f;

constexpr int kGlassColour = kDarkGrey;
constexpr int kBeerColour = kRed;   // reprogrammed to amber
constexpr int kFoamColour = kWhite;
constexpr int kFootColour = kLightGrey;
constexpr Aspect kEllipse{0.6f};
// Palette entry 4 as amber: red 55, green 40, blue 2.
constexpr int kAmber = 65536 * 2 + 256 * 40 + 55;

// One pass of an animation loop: now and then an idle moment. The count
// starts again at each pause, so it never grows, however long the
// animation runs.
void animation_pace(int& passes) {
  if (++passes < kAnimationPassesPerPause) return;
  passes = 0;
  pause_for(kAnimationPauseSeconds);
}

}  // namespace

void show_end_screen() {
  // The colour counter lives in the no longer needed EMF constant.
  dispatch_key_events();
  plant.emf_constant = 0;
  // The title and the names.
  clear_screen();
  set_text_colour(kWhite);
  for (int row = 1; row <= 4; ++row) print_text("", kNewline);
  print_text("EINDE PROGRAMMA VONAR", kNewline);
  print_text("", kNewline);
  print_text("      BRANTELLO", kNewline);
  print_text("", kNewline);
  print_text("                 VELDRAMIK", kNewline);
  print_text("", kNewline);
  // Too long for the rest of row 12: the greeting lands on row 13.
  set_text_colour(kWhite);
  set_cursor(12, 30);
  print_text("                                    NOG EEN PRETTIGE DAG !", kNewline);
  print_text("", kNewline);
  // The department line in colours 1 to 15, one per delay, until a key.
  for (;;) {
    dispatch_key_events();
    if (!read_key().empty()) {
      dispatch_key_events();
      end_program();
    }
    dispatch_key_events();
    if (plant.emf_constant >= 15) {
      dispatch_key_events();
      plant.emf_constant = 0;
    }
    dispatch_key_events();
    plant.emf_constant = plant.emf_constant + 1;
    set_text_colour(static_cast<int>(plant.emf_constant));
    set_cursor(11, 1);
    print_text("                           TOSKAMERA", kNewline);
    for (int loop_i = 0; loop_i <= kEndDelayLastPass; ++loop_i) {
      dispatch_key_events();
      if (loop_i % kEndDelayPassesPerPause == 0) pause_for(kEndDelayPauseSeconds);
    }
  }
}

void show_closing_animation() {
  float timer_start = 0;
  float timer_elapsed = 0;
  int passes = 0;

  // A black screen.
  clear_screen();
  // One glass per cycle.
  for (;;) {
    // A key waiting from the last cycle leads to the end screen.
    dispatch_key_events();
    if (!read_key().empty()) {
      dispatch_key_events();
      show_end_screen();
    }
    // The glass: the foot four pixels thick, the bowl, the rim, the walls.
    for (float y = 350; y <= 353; y += 1) draw_circle(320, y, 60, kGlassColour, kEllipse);
    draw_circle(320, 170, 80, kGlassColour, kEllipse);
    draw_circle(320, 130, 75, kGlassColour, kEllipse);
    draw_circle(320, 130, 73, kGlassColour, kEllipse);
    draw_line(260, 350, 240, 170, kGlassColour);
    draw_line(380, 350, 400, 170, kGlassColour);
    draw_line(240, 170, 245, 130, kGlassColour);
    draw_line(400, 170, 395, 130, kGlassColour);
    // Amber from now on.
    set_palette(kBeerColour, kAmber);
    // Filling, level by level, in steps of 0.1 added up in single
    // precision.
    dispatch_key_events();
    for (float loop_i = 0; loop_i <= 180.0f; loop_i = loop_i + 0.1f) {
      dispatch_key_events();
      draw_circle(320, 350 - loop_i, 60 + loop_i / 10, kBeerColour, kEllipse);
      flood_fill(320, 350 - loop_i, kBeerColour, kBeerColour);
      animation_pace(passes);
    }
    // Foam on top of the beer.
    dispatch_key_events();
    for (float loop_i = 0; loop_i <= 80.0f; loop_i = loop_i + 1.0f) {
      dispatch_key_events();
      draw_circle(320, 170, loop_i, kFoamColour, kEllipse);
      animation_pace(passes);
    }
    // The foam rises to the rim.
    dispatch_key_events();
    for (float loop_i = 0; loop_i <= 40.0f; loop_i = loop_i + 0.1f) {
      dispatch_key_events();
      draw_circle(320, 170 - loop_i, 80 - 2 * loop_i / 10, kFoamColour, kEllipse);
      flood_fill(320, 170 - loop_i, kFoamColour, kFoamColour);
      animation_pace(passes);
    }
    // The rim over the foam; the foot's top edge light.
    draw_circle(320, 130, 75, kGlassColour, kEllipse);
    draw_circle(320, 350, 60, kFootColour, kEllipse);
    // The toast.
    set_text_colour(kLightMagenta);
    set_cursor(3, 1);
    print_text("      E N E R G I E  G A A T  N O O I T  V E R L O R E N...... P R O O S T  !",
               kNewline);
    // Hold for three seconds of the clock. Across midnight the clock
    // starts again at 0, so a negative difference is a day short.
    dispatch_key_events();
    timer_start = clock_seconds();
    dispatch_key_events();
    while (timer_elapsed < kHoldSeconds) {
      pause_for(kHoldPollSeconds);
      dispatch_key_events();
      timer_elapsed = clock_seconds() - timer_start;
      dispatch_key_events();
      if (timer_elapsed < 0) {
        dispatch_key_events();
        timer_elapsed = timer_elapsed + kSecondsPerDay;
      }
    }
    dispatch_key_events();
    timer_elapsed = 0;
    // The glass goes; the next cycle fills another.
    clear_screen();
  }
}

}  // namespace vonar
