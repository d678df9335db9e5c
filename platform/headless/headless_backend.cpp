// Playback of key scripts on the in-memory screen.
#include "platform/headless/headless_backend.h"

#include <cmath>
#include <string>

#include "platform/platform.h"

namespace vonar {

// Plays a key script against a virtual clock: idle() charges the requested time, then fetches
// steps through current_step() until one uses up the idle point, and play() turns that one into
// key presses or lock changes. A repeated step stays current until step_finished() moves past it,
// so it spans several idle points. Repeats of a held key take another path: play() notes them,
// handler_starting() marks them due and requests a poll, and poll() delivers them.
std::uint64_t idle_point_microseconds(float seconds) {
  // The negated test sends NaN to 0 as well, along with zero and negative lengths.
  if (!(seconds > 0.0f)) return 0;
  return static_cast<std::uint64_t>(std::llround(static_cast<double>(seconds) * 1e6));
}

HeadlessBackend::HeadlessBackend(std::vector<ScriptStep> script)
    : script_(steps_from(std::move(script))) {}

HeadlessBackend::HeadlessBackend(ScriptSource script) : script_(std::move(script)) {}

// Fetches lazily and keeps the step, so repeated calls return the same one. The pointer is good
// only until step_finished() resets current_.
ScriptStep* HeadlessBackend::current_step() {
  if (!current_ && script_) {
    current_ = script_();
    if (!current_) script_ = nullptr;  // used up: the source is not asked again
  }
  return current_ ? &*current_ : nullptr;
}

void HeadlessBackend::step_finished() {
  current_.reset();
  step_presses_done_ = 0;
}

// Uses the lock states of this moment. Caps Lock inverts Shift for letters only: with it on, the
// token a gives A, A gives a, and 1 stays 1.
KeyPress HeadlessBackend::press_for(const ScriptKey& key) const {
  if (key.exact) return KeyPress{key.scan_code, key.shift_state, key.plain_character};
  KeyPress press;
  press.scan_code = key.scan_code;
  press.shift_state = (key.shifted ? kShiftLeft : 0) | (caps_lock_ ? kCapsLock : 0) |
                      (num_lock_ ? kNumLock : 0) | (key.extended ? kExtendedKey : 0);
  bool upper_case = key.shifted;
  if (key.letter && caps_lock_) upper_case = !upper_case;
  press.character = upper_case ? key.shifted_character : key.plain_character;
  return press;
}

void HeadlessBackend::idle(float seconds, bool /*until_input*/) {
  ++idle_points_;
  // The idle point that finds the script used up ends the run: it takes no
  // time of the student's.
  const std::uint64_t lasting = idle_point_microseconds(seconds);
  auto take_time = [this, lasting] {
    window_microseconds_ += lasting;
    if (window_microseconds_ > time_limit_)
      throw ScriptTooLong("the script lasts longer than " + std::to_string(time_limit_ / 1000000) +
                          " s of the student's time");
  };
  ticks_ += kTicksPerIdlePoint;
  const char stack_marker = 0;
  // A local's address stands in for the stack depth; the lowest one seen is the deepest on a stack
  // that grows downwards.
  const auto stack_address = reinterpret_cast<std::uintptr_t>(&stack_marker);
  if (stack_address < lowest_stack_address_) lowest_stack_address_ = stack_address;
  // Repeats of a held key whose handler never started are lost.
  held_repeats_ = 0;
  held_repeats_due_ = false;
  // Shots, comments and idle:0 take no idle point of their own: go on to the step
  // after them. A script that ends in idle:0 ends at the next idle point.
  bool after_idle_zero = false;
  for (;;) {
    ScriptStep* step = current_step();
    if (step == nullptr) {
      if (after_idle_zero) return take_time();
      throw ScriptFinished{};
    }
    if (step->kind == ScriptStep::Kind::shot) {
      if (shot_writer_) shot_writer_(step->file);
      step_finished();
    } else if (step->kind == ScriptStep::Kind::comment) {
      if (comment_reader_) comment_reader_(step->text);
      step_finished();
    } else if (step->kind == ScriptStep::Kind::idle && step->count == 0) {
      step_finished();
      after_idle_zero = true;
    } else {
      // Time is charged before the step plays, so a run past the limit throws without delivering
      // this step's keys.
      take_time();
      play(*step);
      return;
    }
  }
}

void HeadlessBackend::play(ScriptStep& step) {
  bool step_done = true;
  switch (step.kind) {
    case ScriptStep::Kind::press:
      deliver_key_press(press_for(step.key));
      // For a*3 the count goes 1, 2, 3 over three idle points, and the third finishes the step.
      step_done = ++step_presses_done_ >= step.count;
      break;
    case ScriptStep::Kind::held: {
      const KeyPress press = press_for(step.key);
      const int key_number = deliver_key_press(press);
      if (key_number != 0) {
        held_key_number_ = key_number;
        // A copy, because step_finished() below destroys the step while its repeats still wait.
        held_key_ = step.key;
        held_repeats_ = step.count - 1;
      } else {
        // Without a key number handler_starting() has nothing to match, so the other presses
        // follow at once.
        for (long i = 1; i < step.count; ++i) deliver_key_press(press);
      }
      break;
    }
    case ScriptStep::Kind::idle:
      step_done = ++step_presses_done_ >= step.count;
      break;
    case ScriptStep::Kind::caps_lock:
      caps_lock_ = !caps_lock_;
      break;
    case ScriptStep::Kind::num_lock:
      num_lock_ = !num_lock_;
      break;
    case ScriptStep::Kind::shot:
    case ScriptStep::Kind::comment:
      break;
  }
  if (step_done) step_finished();
}

void HeadlessBackend::handler_finished(int key_number) {
  if (handler_observer_) handler_observer_(key_number, false);
}

void HeadlessBackend::handler_starting(int key_number) {
  if (handler_observer_) handler_observer_(key_number, true);
  if (held_repeats_ > 0 && key_number == held_key_number_) {
    held_repeats_due_ = true;
    request_dispatch_poll();
  }
}

void HeadlessBackend::poll() {
  if (!held_repeats_due_) return;
  held_repeats_due_ = false;
  const KeyPress press = press_for(held_key_);
  for (; held_repeats_ > 0; --held_repeats_) deliver_key_press(press);
}

float HeadlessBackend::clock_seconds() {
  return static_cast<float>(ticks_ % kTicksPerDay) / 100.0f;
}

// Rounds to the nearest hundredth and wraps at a day: 12.34 gives tick 1234, 86400 gives tick 0.
void HeadlessBackend::set_clock(float seconds_since_midnight) {
  ticks_ = static_cast<std::uint64_t>(seconds_since_midnight * 100.0f + 0.5f) % kTicksPerDay;
}

// Works outside the idle points: neither the clock nor the idle count moves, and X*N delivers all
// N presses within this call.
void HeadlessBackend::press(std::string_view token) {
  ScriptStep step = parse_token(token);
  switch (step.kind) {
    case ScriptStep::Kind::caps_lock:
      caps_lock_ = !caps_lock_;
      return;
    case ScriptStep::Kind::num_lock:
      num_lock_ = !num_lock_;
      return;
    case ScriptStep::Kind::press:
      for (long i = 0; i < step.count; ++i) deliver_key_press(press_for(step.key));
      return;
    default:
      throw ScriptError("press() takes a key token");
  }
}

}  // namespace vonar
