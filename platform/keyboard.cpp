// Key events and the character queue. Each key number has a slot with its
// definition, handler, trapping state (off, on, suspended) and at most one
// remembered press. Presses are dispatched at dispatch points, in the order
// they were pressed; handlers may nest, but never re-enter themselves.
#include <array>
#include <climits>
#include <cstdint>
#include <deque>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vonar {

namespace detail {
int dispatch_countdown = 1;
}  // namespace detail

namespace {

enum class Trapping { off, on, suspended };

struct KeySlot {
  bool defined = false;
  int shift_byte = 0;
  int scan_code = 0;
  KeyHandler handler = nullptr;
  Trapping state = Trapping::off;
  bool remembered = false;
  bool running = false;  // its handler is on the call stack
  std::uint64_t press_order = 0;
};

constexpr int kSlotCount = kLastUserKey + 1;  // numbers 1..25, index 0 unused
constexpr int kFirstFunctionScan = 59;         // F1
constexpr int kLastFunctionScan = 68;          // F10
// Dispatch points between two backend polls while nothing waits.
constexpr int kDispatchPointsPerPoll = 2048;
// A PC's keyboard buffer holds a handful of keys; ours holds this many
// characters, and presses that find it full are dropped.
constexpr std::size_t kCharacterQueueLimit = 64;

std::array<KeySlot, kSlotCount> slots;
std::deque<unsigned char> character_queue;
std::uint64_t next_press_order = 1;
int handler_depth = 0;
// Open NoDispatch scopes, and whether a poll was asked for inside one.
int no_dispatch_depth = 0;
bool poll_wanted_after_no_dispatch = false;
Backend* installed_backend = nullptr;

bool valid_key_number(int key_number) {
  return (key_number >= kFirstFunctionKey && key_number <= kLastFunctionKey) ||
         (key_number >= kFirstUserKey && key_number <= kLastUserKey);
}

// Either Shift key (or both) counts as Shift.
int normalised_shift_state(int shift_state) {
  const int shift = (shift_state & (kShiftLeft | kShiftRight)) != 0 ? kShiftRight : 0;
  return (shift_state & ~(kShiftLeft | kShiftRight) & 0xff) | shift;
}

int matching_key_number(const KeyPress& press) {
  if (press.scan_code >= kFirstFunctionScan && press.scan_code <= kLastFunctionScan)
    return press.scan_code - kFirstFunctionScan + kFirstFunctionKey;
  const int shift_state = normalised_shift_state(press.shift_state);
  for (int key = kFirstUserKey; key <= kLastUserKey; ++key) {
    const KeySlot& slot = slots[key];
    if (slot.defined && slot.scan_code == press.scan_code &&
        normalised_shift_state(slot.shift_byte) == shift_state)
      return key;
  }
  return 0;
}

// The waiting press that came first among the keys that may run now.
int next_dispatchable_key() {
  int best = 0;
  for (int key = 1; key < kSlotCount; ++key) {
    const KeySlot& slot = slots[key];
    if (slot.state == Trapping::on && slot.remembered && slot.handler != nullptr &&
        !slot.running && (best == 0 || slot.press_order < slots[best].press_order))
      best = key;
  }
  return best;
}

// Marks a slot's handler as running for as long as it is on the call stack,
// also when a restart unwinds through it. The trapping state is left alone:
// an abandoned handler's key stays suspended until switched on again.
class RunningHandler {
 public:
  explicit RunningHandler(KeySlot& slot) : slot_(slot) {
    slot_.running = true;
    ++handler_depth;
  }
  ~RunningHandler() {
    slot_.running = false;
    --handler_depth;
  }
  RunningHandler(const RunningHandler&) = delete;
  RunningHandler& operator=(const RunningHandler&) = delete;

 private:
  KeySlot& slot_;
};

}  // namespace

namespace detail {

void dispatch_key_events_slow() {
  if (no_dispatch_depth > 0) {
    poll_wanted_after_no_dispatch = true;
    dispatch_countdown = INT_MAX;
    return;
  }
  dispatch_countdown = kDispatchPointsPerPoll;
  if (installed_backend != nullptr) installed_backend->poll();
  for (int key = next_dispatchable_key(); key != 0; key = next_dispatchable_key()) {
    KeySlot& slot = slots[key];
    slot.state = Trapping::suspended;
    slot.remembered = false;
    if (installed_backend != nullptr) installed_backend->handler_starting(key);
    {
      RunningHandler running(slot);
      slot.handler();
    }
    if (installed_backend != nullptr) installed_backend->handler_finished(key);
    if (slot.state == Trapping::suspended) slot.state = Trapping::on;
  }
}

}  // namespace detail

NoDispatch::NoDispatch() : saved_countdown_(detail::dispatch_countdown) {
  if (no_dispatch_depth++ == 0) poll_wanted_after_no_dispatch = false;
  detail::dispatch_countdown = INT_MAX;
}

NoDispatch::~NoDispatch() {
  if (--no_dispatch_depth > 0) return;
  const bool poll_wanted = poll_wanted_after_no_dispatch || detail::dispatch_countdown <= 0;
  detail::dispatch_countdown = poll_wanted ? 0 : saved_countdown_;
}

void install_backend(Backend* backend) {
  installed_backend = backend;
  request_dispatch_poll();
}

Backend& backend() { return *installed_backend; }

void request_dispatch_poll() { detail::dispatch_countdown = 0; }

int deliver_key_press(const KeyPress& press) {
  const int key = matching_key_number(press);
  if (key != 0 && slots[key].state != Trapping::off) {
    KeySlot& slot = slots[key];
    if (!slot.remembered) {
      slot.remembered = true;
      slot.press_order = next_press_order++;
    }
    request_dispatch_poll();
    return key;
  }
  if (press.character >= 0) {
    if (character_queue.size() < kCharacterQueueLimit)
      character_queue.push_back(static_cast<unsigned char>(press.character));
  } else if (character_queue.size() + 2 <= kCharacterQueueLimit) {
    character_queue.push_back(0);
    character_queue.push_back(static_cast<unsigned char>(press.scan_code));
  }
  return 0;
}

void reset_keyboard() {
  slots = {};
  character_queue.clear();
  next_press_order = 1;
  request_dispatch_poll();
}

int running_handler_depth() { return handler_depth; }
int queued_characters() { return static_cast<int>(character_queue.size()); }

void define_key(int key_number, int shift_byte, int scan_code) {
  dispatch_key_events();
  if (key_number < kFirstUserKey || key_number > kLastUserKey) return;
  KeySlot& slot = slots[key_number];
  slot.defined = true;
  slot.shift_byte = shift_byte;
  slot.scan_code = scan_code;
}

// Setting a handler or switching a key on asks for a poll only when that
// may let a remembered press run: the main loop re-arms every key and
// handler each pass, and most passes change nothing.
void set_key_handler(int key_number, KeyHandler handler) {
  dispatch_key_events();
  if (!valid_key_number(key_number)) return;
  KeySlot& slot = slots[key_number];
  if (slot.handler == handler) return;
  slot.handler = handler;
  if (slot.remembered) request_dispatch_poll();
}

void key_events_on(int key_number) {
  dispatch_key_events();
  if (!valid_key_number(key_number)) return;
  KeySlot& slot = slots[key_number];
  if (slot.state == Trapping::on) return;
  // A key switched on from off starts with no press; one suspended (its
  // handler abandoned by a restart) keeps the press it remembered.
  if (slot.state == Trapping::off) slot.remembered = false;
  slot.state = Trapping::on;
  if (slot.remembered) request_dispatch_poll();
}

void key_events_off(int key_number) {
  dispatch_key_events();
  if (!valid_key_number(key_number)) return;
  KeySlot& slot = slots[key_number];
  slot.state = Trapping::off;
  slot.remembered = false;
}

std::string read_key() {
  dispatch_key_events();
  if (character_queue.empty()) return {};
  std::string key(1, static_cast<char>(character_queue.front()));
  character_queue.pop_front();
  if (key[0] == '\0' && !character_queue.empty()) {
    key.push_back(static_cast<char>(character_queue.front()));
    character_queue.pop_front();
  }
  return key;
}

std::string wait_key() {
  dispatch_key_events();
  // Presses made while waiting are recorded (trapped ones remembered) but
  // no handler runs until the next dispatch point after this returns.
  constexpr float kWaitSlice = 0.05f;
  while (character_queue.empty()) installed_backend->idle(kWaitSlice, true);
  std::string key(1, static_cast<char>(character_queue.front()));
  character_queue.pop_front();
  return key;
}

float clock_seconds() {
  dispatch_key_events();
  return installed_backend->clock_seconds();
}

void beep() {
  dispatch_key_events();
  installed_backend->beep();
}

void end_program() { throw ProgramEnded{}; }

void pause_for(float seconds) { installed_backend->idle(seconds, false); }

void wait_for_input(float max_seconds) { installed_backend->idle(max_seconds, true); }

}  // namespace vonar
