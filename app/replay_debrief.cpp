// The debrief keys of a replay in the window, and the title that says where
// the replay stands.
#include "app/replay_debrief.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "app/recording.h"
#include "plant/restart.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "sim/simulation.h"

namespace vonar {

namespace {

// Page Up and Page Down move by this much of the student's time, 10 seconds, whatever the replay
// speed is.
constexpr std::uint64_t kSeekMicroseconds = 10'000'000;
constexpr float kSlowest = 0.1f;
constexpr float kFastest = 1000.0f;
// A paused replay waits for a key this long at a time.
constexpr float kLongestWait = 3600.0f;
// One pass forward stops after this many idle points at most (off the
// panel no pass ends).
constexpr int kMostIdlePointsAPass = 100;

// PC scan codes of the keys that steer a replay.
constexpr int kScanEscape = 1;
constexpr int kScanEnter = 28;
constexpr int kScanSpace = 57;
constexpr int kScanPageUp = 73;
constexpr int kScanKeypadMinus = 74;
constexpr int kScanRight = 77;
constexpr int kScanKeypadPlus = 78;
constexpr int kScanPageDown = 81;

enum class DebriefKey {
  none, pause, step, step_pass, back, forward, previous_event, next_event, faster, slower,
  take_over, end
};

// Extended keys are settled first and by scan code alone; one that is not listed steers nothing,
// so an extended Enter does not take over. The other keys are tried by character and then by scan
// code.
DebriefKey debrief_key(const KeyPress& press) {
  const bool extended = (press.shift_state & kExtendedKey) != 0;
  const bool shifted = (press.shift_state & (kShiftLeft | kShiftRight)) != 0;
  if (extended) {
    switch (press.scan_code) {
      case kScanRight: return shifted ? DebriefKey::step_pass : DebriefKey::step;
      case kScanPageUp: return DebriefKey::back;
      case kScanPageDown: return DebriefKey::forward;
      default: return DebriefKey::none;
    }
  }
  // Letters and signs by the character the user's layout gives them.
  switch (press.character) {
    case 'n': case 'N': return DebriefKey::next_event;
    case 'p': case 'P': return DebriefKey::previous_event;
    case '+': case '=': return DebriefKey::faster;
    case '-': return DebriefKey::slower;
    default: break;
  }
  switch (press.scan_code) {
    case kScanSpace: return DebriefKey::pause;
    case kScanKeypadPlus: return DebriefKey::faster;
    case kScanKeypadMinus: return DebriefKey::slower;
    case kScanEnter: return DebriefKey::take_over;
    case kScanEscape: return DebriefKey::end;
    default: return DebriefKey::none;
  }
}

// What an event was, in the program's language, by its kind and its name
// in the report.
struct EventText {
  RunEvent::Kind kind;
  std::string_view what;
  const char* text;
};

constexpr EventText kEventTexts[] = {
    {RunEvent::Kind::closing, "closed", "ingeschakeld"},
    {RunEvent::Kind::closing, "refused", "inschakelen geweigerd"},
    {RunEvent::Kind::closing, "tripped", "ingeschakeld en uitgevallen"},
    {RunEvent::Kind::closing, "ignored", "Shift+S zonder net of generator"},
    {RunEvent::Kind::trip, "over_voltage", "uitval: overspanning"},
    {RunEvent::Kind::trip, "over_frequency", "uitval: overtoeren"},
    {RunEvent::Kind::trip, "over_current", "uitval: overstroom"},
    {RunEvent::Kind::trip, "overload", "uitval: overbelasting"},
    {RunEvent::Kind::trip, "reverse_power", "uitval: terugvermogen"},
    {RunEvent::Kind::trip, "load_angle", "uitval: lasthoek"},
    {RunEvent::Kind::trip, "switching_current", "uitval: inschakelstroom"},
    {RunEvent::Kind::switching, "N", "net in"},
    {RunEvent::Kind::switching, "G", "generator in"},
    {RunEvent::Kind::switching, "F8", "generator uit"},
    {RunEvent::Kind::switching, "F9", "net uit"},
    {RunEvent::Kind::switching, "F10", "parallelschakelaar uit"},
};

}  // namespace

// Rounding to tenths comes before the split, so a carry runs through all the fields: 59,960,000
// microseconds become 600 tenths and show as 1:00,0, not 0:60,0. With hours, 3,725,400,000
// microseconds show as 1:02:05,4.
std::string clock_text(std::uint64_t microseconds) {
  const std::uint64_t tenths = (microseconds + 50'000) / 100'000;
  const auto hours = static_cast<unsigned long long>(tenths / 36'000);
  const auto minutes = static_cast<unsigned long long>(tenths / 600 % 60);
  const auto seconds = static_cast<unsigned long long>(tenths / 10 % 60);
  const auto tenth = static_cast<unsigned long long>(tenths % 10);
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu,%llu", hours, minutes, seconds, tenth);
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu,%llu", minutes, seconds, tenth);
  }
  return text;
}

// An event missing from the table is shown under its report name, so a new kind of event still
// appears in the title, though untranslated.
std::string event_text(const RunEvent& event) {
  for (const EventText& known : kEventTexts)
    if (known.kind == event.kind && known.what == event.what) return known.text;
  return event.what;
}

namespace {

std::string speed_text(float speed) {
  char text[32];
  // %g drops trailing zeros, so 2 shows as "2" and 0.5 as "0,5", with the decimal comma that
  // clock_text also uses.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(speed));
  std::string shown = text;
  for (char& c : shown)
    if (c == '.') c = ',';
  return shown;
}

}  // namespace

// Plays the entire script unseen to collect its events and length, then rewinds it for the replay
// proper. A pipe is turned away before anything is read from it, because what was read could not
// be had back.
std::optional<ReplayOverview> look_ahead(std::FILE* script, const std::string& name) {
  struct stat info {};
  if (fstat(fileno(script), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  std::optional<ReplayOverview> overview;
  try {
    ScriptReader reader(script, name);
    RecordingReader said;
    WatchOptions options;
    // The window plays shots as nothing.
    options.shot_writer = [](const std::string&) {};
    const WatchedReplay replay = replay_watched(recording_steps(reader, said), &said, options);
    // The idle point that found the script used up (or that played the
    // last step, when the program ended by itself) is the last to stop at.
    const std::uint64_t points = replay.run.idle_points;
    // With 500 idle points the last one to stop at is 499; the test for zero keeps the unsigned
    // subtraction from wrapping round.
    overview = ReplayOverview{replay.events, points > 0 ? points - 1 : 0,
                              replay.run.window_microseconds};
  } catch (const ScriptError&) {
    // Too long to look ahead through: the replay goes on without its events.
  }
  // Also reached after a ScriptError. If the rewind fails, the overview is dropped along with it.
  if (std::fseek(script, 0, SEEK_SET) != 0) return std::nullopt;
  return overview;
}

// Reads the steps to the end without playing them and returns the first error's text, or an empty
// string. It does not rewind the file.
std::string check_script(std::FILE* file, const std::string& path) {
  try {
    ScriptReader reader(file, path);
    while (reader.next_step()) {
    }
  } catch (const ScriptError& error) {
    return error.what();
  }
  return {};
}

ReplayDebrief::ReplayDebrief(SessionBackend& session, Backend& window,
                             std::function<void(const std::string&)> set_title, float speed,
                             std::FILE* script)
    : session_(session), window_(window), set_title_(std::move(set_title)),
      speed_(std::clamp(speed, kSlowest, kFastest)), script_(script) {
  struct stat info {};
  // Going back means reading the script again from its start, which a pipe cannot do. When this is
  // false, seek ignores targets that lie behind.
  can_go_back_ = script_ != nullptr && fstat(fileno(script_), &info) == 0 && S_ISREG(info.st_mode);
}

// The callbacks hold this object's address, so it must outlive the session's use of them. Keys are
// merely queued here; take_keys acts on them at an idle point or at the end.
ReplaySteering ReplayDebrief::steering() {
  return ReplaySteering{[this](const KeyPress& press) { keys_.push_back(press); },
                        [this](float seconds) { return idle_point(seconds); },
                        [this] { at_end(); }};
}

// Each turn of the loop is one run of the program. A seek backwards throws ReplaySeek out through
// the running program to the catch here; any other exception leaves this method.
void ReplayDebrief::run_program() {
  for (;;) {
    try {
      run_program_on(session_);
      return;
    } catch (const ReplaySeek& seek) {
      // Played again from the start, unseen, up to the idle point sought.
      if (std::fseek(script_, 0, SEEK_SET) != 0)
        throw ScriptError("cannot read the script again to go back in it");
      session_.restart_replay(script_);
      if (on_restart_) on_restart_();
      target_ = seek.target;
      // The throw may have come from the waiting loop in at_end, which then never reached its own
      // reset of this flag.
      at_end_ = false;
      reported_stop_.reset();
    }
  }
}

std::uint64_t ReplayDebrief::idle_points() const { return session_.player().idle_points(); }

std::uint64_t ReplayDebrief::microseconds() const {
  return session_.player().window_microseconds();
}

// At or past the target, because a moment in time can fall between two idle points and an exact
// match might never come.
bool ReplayDebrief::reached(const ReplayTarget& target) const {
  return target.by_time ? microseconds() >= target.microseconds
                        : idle_points() >= target.idle_points;
}

// Decides at each idle point whether the replay goes on. Every turn of the loop takes the keys
// first, since one may lift the pause, set a target, hand over or throw. While paused with no step
// due, the call stays here, and the program stands still.
bool ReplayDebrief::idle_point(float seconds) {
  for (;;) {
    take_keys();
    if (handing_over_) {
      set_title_("VONAR");
      return true;
    }
    // Tested before the pause, so a seek made while paused still runs to its target; paused_ is
    // untouched, and the replay halts again there.
    if (target_) {
      if (!reached(*target_)) return false;  // on at full speed, unseen
      target_.reset();
    }
    if (!paused_) break;
    // Using up the step before returning lets exactly one idle point go by; the next call finds
    // the pause still on and waits.
    if (step_ == Step::idle_point) {
      step_ = Step::none;
      show(false);
      return true;
    }
    if (step_ == Step::pass) {
      // Lets idle points go by while the pass counter still has the value it had at the key press.
      // If no pass ends, the countdown from 100 lets 99 through and halts at the next.
      if (run_counters().passes == step_passes_ && --step_idle_points_left_ > 0) return true;
      step_ = Step::none;
    }
    show(true);
    // Running out of time does no harm: the loop shows the title again and goes on waiting.
    window_.idle(kLongestWait, true);
  }
  show(false);
  // The speed changes the waiting alone: half a second at x4 waits 0.125 s. The clamp on speed_
  // rules out a division by zero.
  window_.pause_until_input(seconds / speed_);
  return true;
}

// A forward seek beyond the end also arrives here, where its target is dropped.
void ReplayDebrief::at_end() {
  target_.reset();
  step_ = Step::none;
  // A replay nobody steered ends with its recording, as it always did; one
  // that was steered waits at its last picture for a key.
  if (!steered_) return;
  at_end_ = true;
  paused_ = true;
  for (;;) {
    // Going back throws out of this call and so leaves the loop. Otherwise the pause key or a
    // takeover ends the wait; a step key is discarded, as there is nothing left to step through.
    take_keys();
    target_.reset();  // nothing lies ahead
    step_ = Step::none;
    if (!paused_ || handing_over_) break;
    show(true);
    window_.idle(kLongestWait, true);
  }
  at_end_ = false;
}

void ReplayDebrief::take_keys() {
  if (requested_) {
    const ReplayTarget target = *requested_;
    // Cleared before seek, which may throw: a request still standing after the restart would be
    // carried out again, and each time start the replay over.
    requested_.reset();
    steered_ = true;
    if (pause_at_request_) paused_ = true;
    seek(target);
  }
  while (!keys_.empty()) {
    const KeyPress press = keys_.front();
    // Removed before it is acted on, for the same reason: act_on may throw, and the key would then
    // repeat after the restart. Keys behind it stay queued for the next run.
    keys_.pop_front();
    act_on(press);
  }
}

void ReplayDebrief::act_on(const KeyPress& press) {
  const DebriefKey key = debrief_key(press);
  if (key == DebriefKey::none) return;
  // Set even when the key turns out to have no effect, such as an event key without an overview;
  // from then on the replay waits at its end.
  steered_ = true;
  const std::vector<RunEvent>* events = overview_ ? &overview_->events : nullptr;
  switch (key) {
    case DebriefKey::pause:
      paused_ = !paused_;
      step_ = Step::none;
      break;
    case DebriefKey::step:
      // While playing, the first press just pauses; a step is taken only from a standstill.
      if (paused_) step_ = Step::idle_point;
      paused_ = true;
      break;
    case DebriefKey::step_pass:
      paused_ = true;
      step_ = Step::pass;
      step_passes_ = run_counters().passes;
      step_idle_points_left_ = kMostIdlePointsAPass;
      break;
    case DebriefKey::back: {
      const std::uint64_t now = microseconds();
      // Stops at zero instead of wrapping round: from 25 s it goes to 15 s, from 4 s to the start.
      seek(ReplayTarget{true, 0, now > kSeekMicroseconds ? now - kSeekMicroseconds : 0});
      break;
    }
    case DebriefKey::forward:
      seek(ReplayTarget{true, 0, microseconds() + kSeekMicroseconds});
      break;
    case DebriefKey::previous_event:
      if (events != nullptr) {
        // Finds the first event at or after this point and goes to the one before it. With events
        // at 10, 20 and 30 and the replay at 20, that is 10. This needs the events in order of
        // idle point.
        const auto later = std::find_if(events->begin(), events->end(), [this](const RunEvent& e) {
          return e.idle_point >= idle_points();
        });
        if (later != events->begin()) seek(ReplayTarget{false, std::prev(later)->idle_point, 0});
      }
      break;
    case DebriefKey::next_event:
      if (events != nullptr) {
        // Strictly later, so that a replay standing on an event moves on; events sharing one idle
        // point are passed together.
        const auto next = std::find_if(events->begin(), events->end(), [this](const RunEvent& e) {
          return e.idle_point > idle_points();
        });
        if (next != events->end()) seek(ReplayTarget{false, next->idle_point, 0});
      }
      break;
    case DebriefKey::faster:
      // Doubling from 1 reaches 512 and then stops at 1000; halving from 1 goes through 0.125 to
      // 0.1.
      speed_ = std::min(kFastest, speed_ * 2.0f);
      break;
    case DebriefKey::slower:
      speed_ = std::max(kSlowest, speed_ / 2.0f);
      break;
    case DebriefKey::take_over:
      // Without a session that can hand over, the key does nothing. Lifting the pause is what lets
      // the waiting loop in at_end finish.
      if (session_.hands_over()) {
        session_.hand_over_now();
        handing_over_ = true;
        paused_ = false;
      }
      break;
    case DebriefKey::end:
      // run_program catches ReplaySeek and not this, so ending does not start another run.
      throw ScriptFinished{};
    case DebriefKey::none:
      break;
  }
}

// A target ahead is just noted, and idle_point runs towards it. The present position counts as
// ahead and is reached at once, without a restart.
void ReplayDebrief::seek(const ReplayTarget& target) {
  step_ = Step::none;
  const bool backwards = target.by_time ? target.microseconds < microseconds()
                                        : target.idle_points < idle_points();
  if (!backwards) {
    target_ = target;
    return;
  }
  // The program cannot run backwards: it runs again from the start.
  if (can_go_back_) throw ReplaySeek{target};
}

// Stops at the first event that lies ahead, so it too needs them in order. The pointer leads into
// overview_ and is good only while that is unchanged.
const RunEvent* ReplayDebrief::last_event() const {
  if (!overview_) return nullptr;
  const RunEvent* last = nullptr;
  for (const RunEvent& event : overview_->events) {
    if (event.idle_point > idle_points()) break;
    last = &event;
  }
  return last;
}

// A paused replay might read "VONAR herhaling 1:05,0 van 10:00,0 - gepauzeerd - laatst 0:58,3 net
// in". Without an overview, both the total and the last event are left out.
std::string ReplayDebrief::title() const {
  std::string title = "VONAR herhaling " + clock_text(microseconds());
  if (overview_) title += " van " + clock_text(overview_->microseconds);
  title += " - ";
  if (at_end_) {
    title += "einde";
  } else if (paused_) {
    title += "gepauzeerd";
  } else {
    title += "speelt x" + speed_text(speed_);
  }
  if (const RunEvent* event = last_event())
    title += " - laatst " +
             clock_text(static_cast<std::uint64_t>(event->time * 1e6 + 0.5)) + " " +
             event_text(*event);
  return title;
}

void ReplayDebrief::show(bool stopped) {
  set_title_(title());
  // The waiting loops call this again after each key or timeout, so a stop is reported once per
  // idle point. An empty reported_stop_ equals no number, which lets the first stop through.
  if (!stopped || report_ == nullptr || reported_stop_ == idle_points()) return;
  reported_stop_ = idle_points();
  std::fprintf(report_, "vonar: replay stopped after %llu idle points at %s\n",
               static_cast<unsigned long long>(idle_points()), clock_text(microseconds()).c_str());
  // Flushed at once, so that whoever reads the report sees the stop while the replay is still
  // waiting.
  std::fflush(report_);
}

}  // namespace vonar
