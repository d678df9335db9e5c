// Recording, replaying and lessons in the window.
#include "app/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <tuple>

#include "app/headless_run.h"
#include "app/output_file.h"
#include "plant/plant_state.h"
#include "plant/restart.h"
#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar {

namespace {

// Idle points a recording writes as one idle:N at most once a second, so
// that a crash loses at most that second.
constexpr std::int64_t kFlushIntervalMs = 1000;
constexpr int kTokensPerLine = 16;
// A lesson is read whole before anything runs; lessons are a few hundred
// tokens, so a file beyond this is no lesson.
constexpr std::size_t kLargestLesson = std::size_t{16} << 20;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A key as the token table knows it: scan code, Shift, cursor block.
using KeyIdentity = std::tuple<int, bool, bool>;

// Every token that names one key press, found by asking the script parser
// about each printable character and each named key, so that the two can
// never disagree.
const std::map<KeyIdentity, std::string>& tokens_by_key() {
  static const std::map<KeyIdentity, std::string> table = [] {
    std::map<KeyIdentity, std::string> t;
    auto add = [&t](const std::string& token) {
      const ScriptStep step = parse_token(token);
      if (step.kind != ScriptStep::Kind::press || step.count != 1) return;
      t.emplace(KeyIdentity{step.key.scan_code, step.key.shifted, step.key.extended}, token);
    };
    for (const char* name : {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11",
                             "F12", "Enter", "Space", "Esc", "Tab", "Backspace", "Up", "Down",
                             "Left", "Right", "Hash"})
      add(name);
    for (char c = '!'; c <= '~'; ++c) {
      // "#" starts a comment in a script: Shift+3 is "Hash".
      if (c == '#') continue;
      add(std::string(1, c));
    }
    return t;
  }();
  return table;
}

// The character a token's key gives when played with the shift and lock
// state of `press`, as the headless backend plays it.
int character_when_played(const std::string& token, const KeyPress& press) {
  const ScriptKey key = parse_token(token).key;
  const bool caps = (press.shift_state & kCapsLock) != 0;
  const bool upper_case = key.letter && caps ? !key.shifted : key.shifted;
  return upper_case ? key.shifted_character : key.plain_character;
}

}  // namespace

std::string token_for_press(const KeyPress& press) {
  const bool extended = (press.shift_state & kExtendedKey) != 0;
  const bool shifted = (press.shift_state & (kShiftLeft | kShiftRight)) != 0;
  const auto& table = tokens_by_key();
  // A token plays its key as a US keyboard types it: it names the press
  // only when it gives the character the press brought. On another layout
  // (the key labelled Q on a French keyboard is the US A key) the press is
  // written whole, so that the program gets the layout's character again.
  auto fits = [&press](const std::string& token) {
    return character_when_played(token, press) == press.character;
  };
  // Keys that type no letter or sign (function, cursor, Enter, Space, ...)
  // do the same with Shift or Ctrl: their token has no Shift.
  const auto named = table.find(KeyIdentity{press.scan_code, false, extended});
  if (named != table.end() && named->second.size() > 1 && fits(named->second))
    return named->second;
  if ((press.shift_state & (kCtrl | kAlt)) == 0 && !extended) {
    const auto found = table.find(KeyIdentity{press.scan_code, shifted, false});
    if (found != table.end() && fits(found->second)) return found->second;
  }
  // Any other press (with Ctrl or Alt, the numeric keypad, keys the US
  // keyboard lacks) is written whole, so that it replays as it came.
  return "key:" + std::to_string(press.scan_code) + "," + std::to_string(press.shift_state) +
         "," + std::to_string(press.character);
}

// ---- Recorder -----------------------------------------------------------------

bool SessionRecorder::open(const std::string& path, RecordingHeader header, std::string& error) {
  // O_EXCL: an existing file (the script being replayed, the lesson, an
  // earlier recording, or a link to any of them) is never truncated.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int why = errno;
    error = why == EEXIST ? "the recording " + quote_file_name(path) +
                                " already exists; a recording never replaces a file"
                          : "cannot write the recording " + quote_file_name(path) + ": " +
                                std::strerror(why);
    return false;
  }
  std::FILE* out = fdopen(fd, "w");
  if (out == nullptr) {
    error = "cannot write the recording " + quote_file_name(path) + ": " + std::strerror(errno);
    ::close(fd);
    unlink(path.c_str());
    return false;
  }
  open_stream(out, std::move(header));
  owned_ = true;
  if (!failure_.empty()) {
    // Not even the header reached the file (a full disk).
    error = "cannot write the recording " + quote_file_name(path) + ": " + failure_;
    std::fclose(out);
    out_ = nullptr;
    return false;
  }
  return true;
}

void SessionRecorder::open_stream(std::FILE* out, RecordingHeader header) {
  out_ = out;
  owned_ = false;
  if (header.recorded.empty()) {
    char date[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    if (gmtime_r(&now, &utc) != nullptr)
      std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", &utc);
    header.recorded = date;
  }
  const std::string lines = recording_header_lines(header);
  std::fputs(lines.c_str(), out_);
  flush();
  header_bytes_ = std::ftell(out_);  // -1 for a pipe, which cannot start again
  last_flush_ms_ = now_ms();
}

void SessionRecorder::start_again() {
  if (out_ == nullptr || !failure_.empty()) return;
  flush();
  if (header_bytes_ < 0) {
    note_failure(ESPIPE);
    return;
  }
  if (ftruncate(fileno(out_), header_bytes_) != 0 ||
      std::fseek(out_, header_bytes_, SEEK_SET) != 0) {
    note_failure(errno);
    return;
  }
  idle_points_ = 0;
  tokens_on_line_ = 0;
  last_flush_ms_ = now_ms();
}

void SessionRecorder::continue_stream(std::FILE* out) {
  out_ = out;
  owned_ = false;
  last_flush_ms_ = now_ms();
}

void SessionRecorder::flush() {
  if (out_ == nullptr) return;
  if (std::fflush(out_) != 0 || std::ferror(out_) != 0) note_failure(errno);
}

void SessionRecorder::note_failure(int error_number) {
  if (failure_.empty())
    failure_ = error_number != 0 ? std::strerror(error_number) : "write error";
}

SessionRecorder::~SessionRecorder() {
  if (out_ != nullptr && owned_) std::fclose(out_);
}

void SessionRecorder::write(const std::string& text) {
  if (out_ == nullptr || !failure_.empty()) return;
  std::fputs(text.c_str(), out_);
  if (++tokens_on_line_ >= kTokensPerLine) {
    std::fputc('\n', out_);
    tokens_on_line_ = 0;
  } else {
    std::fputc(' ', out_);
  }
}

void SessionRecorder::write_idle() {
  if (idle_points_ == 0) return;
  write("idle:" + std::to_string(idle_points_));
  idle_points_ = 0;
}

void SessionRecorder::token(const std::string& text) {
  write_idle();
  write(text);
  flush();
  last_flush_ms_ = now_ms();
}

void SessionRecorder::idle_point() { ++idle_points_; }


void SessionRecorder::flush_if_due() {
  if (out_ == nullptr) return;
  const std::int64_t now = now_ms();
  if (now - last_flush_ms_ < kFlushIntervalMs) return;
  write_idle();
  flush();
  last_flush_ms_ = now;
}

void SessionRecorder::flush_now() {
  if (out_ == nullptr) return;
  write_idle();
  flush();
  last_flush_ms_ = now_ms();
}

void SessionRecorder::end_line() {
  if (out_ == nullptr || !failure_.empty() || tokens_on_line_ == 0) return;
  std::fputc('\n', out_);
  tokens_on_line_ = 0;
}

void SessionRecorder::student_part_begins() {
  if (out_ == nullptr) return;
  write_idle();
  end_line();
  if (failure_.empty()) std::fprintf(out_, "#%.*s\n", static_cast<int>(kStudentPartComment.size()),
                                     kStudentPartComment.data());
  flush();
  last_flush_ms_ = now_ms();
}

void SessionRecorder::finish(const std::string& closing_comment) {
  if (out_ == nullptr) return;
  write_idle();
  end_line();
  if (!closing_comment.empty()) std::fprintf(out_, "# %s\n", closing_comment.c_str());
  flush();
  if (owned_ && std::fclose(out_) != 0) note_failure(errno);
  out_ = nullptr;
}

// ---- Session --------------------------------------------------------------------

SessionBackend::SessionBackend(Backend& window,
                               const std::function<void(PressSink)>& route_presses)
    : window_(window), keys_(ScriptSource([this] { return next_script_step(); })) {
  route_presses([this](const KeyPress& press) { take_press(press); });
}

SessionBackend::~SessionBackend() = default;

void SessionBackend::play_first(std::FILE* script, const std::string& name, bool shown,
                                float speed, bool then_live) {
  reader_ = std::make_unique<ScriptReader>(script, name);
  script_name_ = name;
  mode_ = shown ? Mode::shown : Mode::unseen;
  speed_ = speed > 0.0f ? speed : 1.0f;
  then_live_ = then_live;
}

void SessionBackend::continue_from(std::FILE* recording, const std::string& name) {
  play_first(recording, name, false, 1.0f, true);
  continuing_ = true;
  // Its comments are played where they stand, for the player's comment
  // reader: a report hears the lesson's line and the marker as a replay does.
  reader_->keep_comments();
}

std::optional<ScriptStep> SessionBackend::next_script_step() {
  if (!reader_) return std::nullopt;
  record_fetched_token(true);
  std::string token;
  while (reader_->next_token(token)) {
    if (continuing_ && token.starts_with('#')) {
      ScriptStep comment;
      comment.kind = ScriptStep::Kind::comment;
      comment.text = token.substr(1);
      return comment;
    }
    ScriptStep step = parse_token(token);
    // Shots are the headless tool's; the window plays them as nothing.
    if (step.kind == ScriptStep::Kind::shot) continue;
    fetched_token_ = recorded_tokens_.next(token);
    const bool counted =
        step.kind == ScriptStep::Kind::press || step.kind == ScriptStep::Kind::idle;
    fetched_lasting_ = counted ? step.count : 1;
    // The idle points played before the one that plays its first press
    // (fetched before that idle point, or within it after an idle:0).
    fetched_at_ = keys_.idle_points() - (in_player_idle_ ? 1 : 0);
    ++steps_played_;
    if (step_report_ != nullptr && mode_ == Mode::shown) {
      const double now = std::chrono::duration<double>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
      std::fprintf(step_report_, "vonar: replay step %llu (%s) after %llu idle points at %.6f s\n",
                   static_cast<unsigned long long>(steps_played_), quote_token(token, 40).c_str(),
                   static_cast<unsigned long long>(fetched_at_), now);
      std::fflush(step_report_);
    }
    return step;
  }
  fetched_token_ = recorded_tokens_.finish();
  fetched_lasting_ = 1;
  record_fetched_token(true);
  reader_.reset();
  return std::nullopt;
}

void SessionBackend::record_fetched_token(bool whole) {
  if (!fetched_token_) return;
  std::string token = *fetched_token_;
  fetched_token_.reset();
  // A continued recording already holds its tokens.
  if (recorder_ == nullptr || continuing_) return;
  if (!whole) {
    // Handed over before the token was played, or in the middle of an X*N
    // or idle:N: only the idle points played of it.
    const std::uint64_t played = keys_.idle_points() - fetched_at_;
    if (played == 0) return;
    if (fetched_lasting_ > 1 && played < static_cast<std::uint64_t>(fetched_lasting_)) {
      const std::size_t star = token.rfind('*');
      token = token.starts_with("idle:") ? "idle:" + std::to_string(played)
                                         : token.substr(0, star) + "*" + std::to_string(played);
    }
  }
  recorder_->token(token);
}

void SessionBackend::restart_replay(std::FILE* script) {
  reader_ = std::make_unique<ScriptReader>(script, script_name_);
  keys_ = HeadlessBackend(ScriptSource([this] { return next_script_step(); }));
  recorded_tokens_ = LessonTokens{};
  fetched_token_.reset();
  pending_.clear();
  ticks_ = 0;
  window_microseconds_ = 0;
  beeps_ = 0;
  steps_played_ = 0;
  hand_over_ = false;
  shown_now_ = true;
  mode_ = Mode::shown;
  if (recorder_ != nullptr) recorder_->start_again();
}

void SessionBackend::go_live() {
  if (mode_ == Mode::shown && steering_.at_end && !hand_over_) steering_.at_end();
  if (mode_ == Mode::shown && !then_live_) throw ScriptFinished{};
  // What was played of the script's last step, and nothing of the rest.
  record_fetched_token(!hand_over_);
  reader_.reset();
  shown_now_ = true;
  if (mode_ == Mode::unseen) {
    // A continued recording already holds its marker, if it has one.
    if (recorder_ != nullptr && !continuing_) recorder_->student_part_begins();
    if (student_part_ && !continuing_) student_part_();
  }
  mode_ = Mode::live;
  caps_after_pending_ = keys_.caps_lock();
  num_after_pending_ = keys_.num_lock();
}

void SessionBackend::take_press(const KeyPress& press) {
  if (mode_ != Mode::live) {
    // The keyboard waits for the script's end; a shown replay's keys steer it.
    if (mode_ == Mode::shown && steering_.press) steering_.press(press);
    return;
  }
  const std::string token = token_for_press(press);
  // The lock keys themselves raise nothing; their state travels with the
  // presses, and a recording toggles it where it changed.
  const bool caps = (press.shift_state & kCapsLock) != 0;
  const bool num = (press.shift_state & kNumLock) != 0;
  if (caps != caps_after_pending_) {
    pending_.push_back(Pending{"Caps"});
    caps_after_pending_ = caps;
  }
  if (num != num_after_pending_) {
    pending_.push_back(Pending{"Num"});
    num_after_pending_ = num;
  }
  pending_.push_back(Pending{token});
}

void SessionBackend::idle(float seconds, bool until_input) {
  ++ticks_;
  // The point's time counts once it has passed, as a replay of the
  // recording counts it: a session read or left during the point (the
  // window closed, the page gone) leaves it out.
  const std::uint64_t lasting = idle_point_microseconds(seconds);
  if (mode_ != Mode::live) {
    if (hand_over_ || keys_.script_done()) {
      go_live();
    } else {
      if (mode_ == Mode::shown) shown_now_ = show_idle_point(seconds);
      if (hand_over_) {
        // Handed over where the replay stood: this idle point is the keyboard's.
        go_live();
        live_idle(seconds, until_input);
        window_microseconds_ += lasting;
        return;
      }
      try {
        struct InPlayerIdle {
          bool& flag;
          explicit InPlayerIdle(bool& f) : flag(f) { flag = true; }
          ~InPlayerIdle() { flag = false; }
        } in_player_idle(in_player_idle_);
        keys_.idle(seconds, until_input);
        window_microseconds_ += lasting;
        return;
      } catch (const ScriptFinished&) {
        // Only shots were left: this idle point is the keyboard's.
        go_live();
      }
    }
  }
  live_idle(seconds, until_input);
  window_microseconds_ += lasting;
}

void SessionBackend::live_idle(float seconds, bool until_input) {
  if (pending_.empty()) {
    // The first press that comes ends the wait, for the program to answer
    // at once; a pause keeps its pace all the same.
    if (until_input) {
      wait_for_press(seconds);
    } else {
      window_.pause_until_input(seconds);
    }
  } else if (!until_input) {
    // Presses that came together take an idle point each, at its pace.
    window_.idle(seconds, false);
  }
  // A press already waiting ends a wait for input at once.
  if (!pending_.empty()) {
    const std::string token = pending_.front().token;
    pending_.pop_front();
    keys_.press(token);
    if (recorder_ != nullptr) recorder_->token(token);
  } else if (recorder_ != nullptr) {
    recorder_->idle_point();
    recorder_->flush_if_due();
  }
}

double SessionBackend::wait_clock() const {
  return clock_ ? clock_()
                : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                      .count();
}

void SessionBackend::wait_for_press(float seconds) {
  if (!(seconds > 0.0f)) {
    window_.idle(seconds, true);
    return;
  }
  // A screen that waits for a key polls for it every `seconds`: the window
  // sleeps until the press instead, and the polls that found nothing are
  // counted from the time waited, each an idle point as the program would
  // have made it. The press belongs to the idle point it came in.
  waiting_ = Waiting{wait_clock(), static_cast<double>(seconds), idle_point_microseconds(seconds), 0};
  struct EndOfWait {
    std::optional<Waiting>& waiting;
    ~EndOfWait() { waiting.reset(); }
  } end_of_wait{waiting_};
  // While recording, the count is written once a second, as on every
  // screen (or as the window asks).
  const float longest = recorder_ != nullptr ? longest_recorded_wait_ : 3600.0f;
  try {
    while (pending_.empty()) {
      window_.idle(longest, true);
      count_waited_polls();
    }
  } catch (const WindowClosed&) {
    count_waited_polls();
    throw;
  }
}

void SessionBackend::count_waited_polls() {
  if (!waiting_) return;
  const double waited = wait_clock() - waiting_->start;
  const auto passed = static_cast<std::uint64_t>(waited / waiting_->seconds);
  for (; waiting_->counted < passed; ++waiting_->counted) {
    ++ticks_;
    window_microseconds_ += waiting_->lasting;
    if (recorder_ != nullptr) recorder_->idle_point();
  }
  if (recorder_ != nullptr) recorder_->flush_if_due();
}

bool SessionBackend::show_idle_point(float seconds) {
  if (steering_.idle_point) return steering_.idle_point(seconds);
  window_.idle(seconds / speed_, false);
  return true;
}

void SessionBackend::poll() {
  if (mode_ != Mode::unseen && shown_now_) window_.poll();
  keys_.poll();
}

void SessionBackend::handler_starting(int key_number) { keys_.handler_starting(key_number); }

void SessionBackend::handler_finished(int key_number) {
  keys_.handler_finished(key_number);
  // What a key did is shown at once; a replay's frames keep their pace.
  if (mode_ == Mode::live) window_.handler_finished(key_number);
}

float SessionBackend::clock_seconds() {
  return static_cast<float>(ticks_ * HeadlessBackend::kTicksPerIdlePoint %
                            HeadlessBackend::kTicksPerDay) /
         100.0f;
}

void SessionBackend::beep() {
  ++beeps_;
  if (mode_ != Mode::unseen && shown_now_) window_.beep();
}

// ---- The end and lessons ------------------------------------------------------------

std::string end_state_comment(std::uint64_t beeps, bool ended) {
  HeadlessRun end;
  end.screen = screen_state();
  end.plant = plant;
  end.beeps = beeps;
  end.restarts = run_counters().restarts;
  end.passes = run_counters().passes;
  end.ended = ended;
  std::string state = state_json(end);
  while (!state.empty() && state.back() == '\n') state.pop_back();
  return std::string(kEndStatePrefix.substr(1)) + state + "\n#" + std::string(kEndPicturePrefix) +
         std::to_string(picture_checksum(end.screen));
}

std::string load_lesson(std::FILE* file, const std::string& path, const std::string& name,
                        Lesson& lesson) {
  lesson.text.clear();
  char block[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
    if (lesson.text.size() + got > kLargestLesson)
      return "the lesson " + quote_file_name(path) + " is longer than " +
             std::to_string(kLargestLesson) + " bytes";
    lesson.text.append(block, got);
  }
  if (std::ferror(file))
    return "cannot read the script " + quote_file_name(path) + ": " + std::strerror(errno);
  std::vector<std::string> tokens;
  try {
    tokens = split_script(lesson.text);
    for (const std::string& token : tokens) parse_token(token);
  } catch (const ScriptError& error) {
    return error.what();
  }
  lesson.entry = lesson_of(name, tokens);
  return {};
}

}  // namespace vonar
