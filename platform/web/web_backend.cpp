// The browser backend (see web_backend.h). The page side, `VonarPage` in
// web/vonar_page.js, owns the canvas, the scaling, full-screen, the tone
// and the page's messages; this side owns the picture and the keys.
#include "platform/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "platform/frame_changes.h"
#include "platform/platform.h"
#include "platform/web/browser_keys.h"

namespace vonar {

namespace {

// The longest the program may run without giving the browser a turn; beyond
// it the page would stop showing frames and taking keys.
constexpr double kLongestRunMs = 30.0;
// Frames are shown at most this often while the program keeps running:
// every second pass of the main loop (40 ms, less a margin for the
// browser's timer jitter). Each frame costs the page a redraw of the scaled
// canvas, and 25 a second show the lamps' beat smoothly.
constexpr double kFrameIntervalMs = 35.0;
// A pause that the browser ends less than this before its deadline ends
// there: the rest is taken off the next pause, since asking the browser for
// so short a wait can cost 4 ms or more.
constexpr double kShortestWaitMs = 1.0;
// A program that fell this far behind its pace (the page was hidden, a
// handler ran long) starts its pace afresh instead of racing to catch up.
constexpr double kMostBehindMs = 100.0;

constexpr int kCapsLockBit = 1;
constexpr int kNumLockBit = 2;
constexpr int kAltGraphBit = 4;

// The rectangles to put on the canvas: the drawn and the recoloured area
// as one unless that is far larger than the two (the lamps and the
// synchroscope's needle on the same band of the panel make one), since
// each put costs the page more than the pixels it copies.
std::array<PixelRect, 2> canvas_areas(const FrameChanges& changes) {
  const PixelRect& a = changes.drawn;
  const PixelRect& b = changes.recoloured;
  if (a.empty() || b.empty()) return {a, b};
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  const PixelRect both{left, top, right - left, bottom - top};
  if (both.w * both.h > 8 * (a.w * a.h + b.w * b.h)) return {a, b};
  return {both, PixelRect{}};
}

EM_BOOL on_key_down(int /*event_type*/, const EmscriptenKeyboardEvent* event, void* user_data) {
  return static_cast<WebBackend*>(user_data)->key_down(*event) ? EM_TRUE : EM_FALSE;
}

}  // namespace

// Suspends the program until `ms` milliseconds have passed or a key press
// wakes it, whichever comes first; the browser runs in between.
EM_ASYNC_JS(void, wait_for_browser, (double ms), {
  await new Promise(resolve => VonarPage.waitForKeyOrTimeout(resolve, ms));
});

WebBackend::WebBackend() : rgba_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0) {}

void WebBackend::open() {
  emscripten_set_keydown_callback("#vonar-screen", this, EM_TRUE, on_key_down);
  // The keys typed on the title the page drew ahead of the program come now.
  EM_ASM(VonarPage.programListens());
  last_yield_ms_ = emscripten_get_now();
}

void WebBackend::program_ended() {
  present_if_changed();
  EM_ASM(VonarPage.ended());
}

bool WebBackend::key_down(const EmscriptenKeyboardEvent& event) {
  const int locks = EM_ASM_INT(return VonarPage.lockState());
  BrowserKey key;
  key.code = event.code;
  key.key = event.key;
  key.shift = event.shiftKey != 0;
  key.ctrl = event.ctrlKey != 0;
  key.alt = event.altKey != 0;
  key.meta = event.metaKey != 0;
  key.caps_lock = (locks & kCapsLockBit) != 0;
  key.num_lock = (locks & kNumLockBit) != 0;
  key.alt_graph = (locks & kAltGraphBit) != 0;
  if (is_full_screen_toggle(key)) {
    // Full-screen may only be asked for while the browser handles the key.
    if (event.repeat == 0) EM_ASM(VonarPage.toggleFullScreen());
    return true;
  }
  if (const std::optional<KeyPress> press = press_from_browser_key(key)) {
    if (arrived_.size() < kMaxArrivedPresses) arrived_.push_back(*press);
    EM_ASM(VonarPage.wake());
  }
  return !browser_keeps(key);
}

int WebBackend::deliver_arrived_presses() {
  int delivered = 0;
  while (!arrived_.empty()) {
    const KeyPress press = arrived_.front();
    arrived_.pop_front();
    if (press_sink_) {
      press_sink_(press);
    } else {
      deliver_key_press(press);
    }
    ++delivered;
  }
  return delivered;
}

void WebBackend::yield_to_browser(double ms) {
  wait_for_browser(std::max(0.0, ms));
  last_yield_ms_ = emscripten_get_now();
}

void WebBackend::yield_if_running_long() {
  if (emscripten_get_now() - last_yield_ms_ > kLongestRunMs) {
    yield_to_browser(0.0);
    deliver_arrived_presses();
  }
}

void WebBackend::idle(float seconds, bool until_input) {
  idled_ = true;
  const double duration = seconds > 0.0f ? static_cast<double>(seconds) * 1000.0 : 0.0;
  if (until_input) {
    wait_for_key(duration);
  } else {
    pace(duration);
  }
  yield_if_running_long();
}

void WebBackend::wait_for_key(double ms) {
  // A key press wakes the page before the time is up.
  const double start = emscripten_get_now();
  int delivered = deliver_arrived_presses();
  for (;;) {
    present_if_changed();
    if (delivered > 0 || interrupted_) break;
    const double elapsed = emscripten_get_now() - start;
    if (elapsed >= ms) break;
    yield_to_browser(ms - elapsed);
    delivered += deliver_arrived_presses();
  }
  interrupted_ = false;
}

void WebBackend::pace(double duration) {
  // The main loop's passes keep to their rate by waiting for deadlines a
  // pause apart: a wait the browser ends early or late moves only that
  // wait's end, not the ones after it.
  double now = emscripten_get_now();
  if (now - pace_deadline_ms_ > kMostBehindMs) pace_deadline_ms_ = now;
  pace_deadline_ms_ += duration;
  deliver_arrived_presses();
  if (now - last_present_ms_ >= kFrameIntervalMs) present_if_changed();
  for (;;) {
    const double remaining = pace_deadline_ms_ - now;
    if (remaining < kShortestWaitMs) break;
    yield_to_browser(std::ceil(remaining));
    deliver_arrived_presses();
    now = emscripten_get_now();
  }
}

void WebBackend::poll() {
  const double now = emscripten_get_now();
  if (idled_ && now - last_present_ms_ >= kFrameIntervalMs) present_if_changed();
  if (now - last_yield_ms_ > kLongestRunMs) yield_to_browser(0.0);
  deliver_arrived_presses();
}

void WebBackend::present_if_changed() {
  const ScreenState& screen = screen_state();
  if (!shown_.may_differ(screen)) return;
  // Only the changed areas go to the canvas; nothing when nothing changed
  // (the lamps standing still leave the palette as it was).
  const FrameChanges changes = shown_.changes(screen);
  for (const PixelRect& area : canvas_areas(changes)) {
    if (area.empty()) continue;
    convert_pixels(screen, area, PixelLayout::kRgba,
                   rgba_.data() + static_cast<std::size_t>(area.y) * kScreenWidth + area.x,
                   kScreenWidth * 4);
    EM_ASM({ VonarPage.present(HEAPU8.buffer, $0, $1, $2, $3, $4, $5, $6); }, rgba_.data(),
           kScreenWidth, kScreenHeight, area.x, area.y, area.w, area.h);
  }
  shown_.shown(screen);
  last_present_ms_ = emscripten_get_now();
}

float WebBackend::clock_seconds() {
  // Hundredths of a second since the browser's local midnight.
  const int hundredths = EM_ASM_INT({
    const now = new Date();
    return ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 100 +
           Math.floor(now.getMilliseconds() / 10);
  });
  return static_cast<float>(hundredths) / 100.0f;
}

void WebBackend::beep() { EM_ASM(VonarPage.beep()); }

}  // namespace vonar
