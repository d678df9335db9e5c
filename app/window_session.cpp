// An instructor's session in the window: the lesson or the recording to
// play first, the recording to write, and the closing comment that says
// what state the session ended in.
#include "app/window_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/output_file.h"
#include "app/recording.h"
#include "app/replay_debrief.h"
#include "app/run_watch.h"
#include "app/session.h"
#include "app/student_log.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/headless/key_script.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"

namespace vonar {

namespace {

constexpr float kSlowestSpeed = 0.1f;
constexpr float kFastestSpeed = 1000.0f;

// The lesson's name for the recording: the file's name without its folder
// and without ".txt".
std::string lesson_name(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  if (name.size() > 4 && name.ends_with(".txt")) name.resize(name.size() - 4);
  return name;
}

}  // namespace

std::string SessionOptions::set_record(std::string_view file) {
  if (file.empty()) return "needs a file name";
  record_file = std::string(file);
  return {};
}

std::string SessionOptions::set_student(std::string_view name) {
  student = recorded_student_name(name);
  if (student.empty()) return "needs a name";
  return {};
}

std::string SessionOptions::set_replay(std::string_view file) {
  if (file.empty()) return "needs a file name";
  replay_file = std::string(file);
  return {};
}

std::string SessionOptions::set_start(std::string_view file) {
  if (file.empty()) return "needs a file name";
  start_file = std::string(file);
  return {};
}

std::string SessionOptions::set_speed(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= kSlowestSpeed && value <= kFastestSpeed))
    return "takes a number from 0.1 to 1000, not " + quote_token(text);
  speed = value;
  speed_given = true;
  return {};
}

std::string SessionOptions::set_then_live() {
  then_live = true;
  return {};
}

std::string SessionOptions::set_log() {
  log = true;
  return {};
}

std::string SessionOptions::set_criteria(std::string_view name_or_file) {
  if (name_or_file.empty()) return "needs a set's name or a file";
  criteria_name = std::string(name_or_file);
  return {};
}

std::string SessionOptions::prepare() {
  if (!criteria_name.empty()) {
    if (!log) return "--criteria needs --log";
    std::string problem;
    const std::optional<CriteriaSet> set = criteria_named_or_read(criteria_name, problem);
    if (!set) return problem;
    criteria = *set;
  }
  if (!replay_file.empty() && !start_file.empty()) return "--replay and --start do not go together";
  if (replay_file.empty() && speed_given) return "--speed needs --replay";
  if (replay_file.empty() && then_live) return "--then-live needs --replay";
  if (!student.empty() && record_file.empty()) return "--student needs --record";
  if (!record_file.empty()) {
    // Found now, before the window opens; the recording's own creation
    // refuses an existing file again, whatever happens in between.
    struct stat info {};
    if (lstat(record_file.c_str(), &info) == 0)
      return "the recording " + quote_file_name(record_file) +
             " already exists; a recording never replaces a file";
    const std::filesystem::path path(record_file);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    if (access(folder.c_str(), W_OK) != 0)
      return "cannot write the recording " + quote_file_name(record_file) + ": " +
             std::strerror(errno);
  }
  const std::string& path = !replay_file.empty() ? replay_file : start_file;
  if (path.empty()) return {};
  script.reset(std::fopen(path.c_str(), "rb"));
  if (!script) return "cannot read the script " + quote_file_name(path) + ": " + std::strerror(errno);
  struct stat info {};
  if (fstat(fileno(script.get()), &info) != 0 || S_ISDIR(info.st_mode))
    return "cannot read the script " + quote_file_name(path) + ": " +
           std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
  if (!start_file.empty()) {
    // The lesson whole, from a file or a pipe alike, read once: its tokens
    // go into the recording's header, counted and checksummed.
    Lesson read;
    if (std::string problem = load_lesson(script.get(), path, lesson_name(path), read);
        !problem.empty())
      return problem;
    lesson_text = std::move(read.text);
    lesson = read.entry;
    script.reset(fmemopen(lesson_text.data(), lesson_text.size(), "rb"));
    if (!script) return "cannot hold the lesson " + quote_file_name(path) + " in memory";
    return {};
  }
  // A replay from a regular file is checked whole first; a pipe or a device
  // is read once, as it is played.
  if (S_ISREG(info.st_mode)) {
    if (std::string problem = check_script(script.get(), path); !problem.empty()) return problem;
    if (std::fseek(script.get(), 0, SEEK_SET) != 0)
      return "cannot read the script " + quote_file_name(path) + " again: " + std::strerror(errno);
  }
  return {};
}

int run_session(SdlBackend& window, SessionOptions& options, std::string_view version) {
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  SessionRecorder recorder;
  if (!options.record_file.empty()) {
    RecordingHeader header;
    header.version = std::string(version);
    header.student = options.student;
    header.lesson = options.lesson;
    std::string error;
    if (!recorder.open(options.record_file, header, error)) {
      std::fprintf(stderr, "vonar: %s\n", error.c_str());
      window.set_press_sink({});
      return 1;
    }
    session.record_to(&recorder);
  }
  // The student's log, line by line as the session goes, on standard
  // output: the same lines the report's log holds.
  std::optional<RunWatcher> watcher;
  auto start_watching = [&] {
    if (!options.log) return;
    watcher.emplace([&session] { return static_cast<double>(session.window_microseconds()) / 1e6; });
    watcher->use_criteria(options.criteria);
    watcher->on_log_line([](const LogLine& line) {
      std::printf("%s\n", timed_log_line(line.time, line.text).c_str());
      std::fflush(stdout);
    });
    session.player().set_handler_observer(
        [&watcher](int key_number, bool starting) { watcher->key_handler(key_number, starting); });
    if (options.lesson) {
      watcher->lesson_begins();
      session.on_student_part([&watcher] { watcher->student_part_begins(); });
    }
    set_plant_listener(&*watcher);
  };
  struct StopListening {
    ~StopListening() { set_plant_listener(nullptr); }
  } stop_listening;

  // A replay's keys steer it (the debrief); where it stands is in the
  // window's title.
  std::optional<ReplayDebrief> debrief;
  const bool report = std::getenv("VONAR_REPORT_FRAMES") != nullptr;
  if (!options.replay_file.empty()) {
    debrief.emplace(
        session, window, [&window](const std::string& title) { window.set_title(title); },
        options.speed, options.script.get());
    if (std::optional<ReplayOverview> overview =
            look_ahead(options.script.get(), options.replay_file))
      debrief->know(std::move(*overview));
    session.steer_replay(debrief->steering());
    // Played again from the start for a seek backwards: the log too.
    debrief->on_restart([&] {
      set_plant_listener(nullptr);
      start_watching();
    });
    if (report) {
      debrief->report_to(stderr);
      session.report_steps_to(stderr);
    }
  }
  if (options.script) {
    const std::string& name =
        !options.replay_file.empty() ? options.replay_file : options.start_file;
    session.play_first(options.script.get(), name, !options.replay_file.empty(), options.speed,
                       options.replay_file.empty() || options.then_live);
  }
  start_watching();

  int status = 0;
  bool ended = false;  // by itself: "K" or an end screen
  try {
    if (debrief) {
      debrief->run_program();
    } else {
      run_program_on(session);
    }
    ended = true;
  } catch (const WindowClosed&) {
  } catch (const ScriptFinished&) {
    // A replay without --then-live has shown the whole recording.
  } catch (const ScriptError& error) {
    // A token a pipe brought that does not parse.
    std::fprintf(stderr, "vonar: %s\n", error.what());
    status = 2;
  }
  window.set_press_sink({});
  session.run_ended();

  // What the session ended in, as vonar-headless --state reports it: a
  // replay of the recording ends in the same state.
  recorder.finish(end_state_comment(session.beeps(), ended));
  if (!recorder.failure().empty()) {
    // The session ran, but the teacher would keep an incomplete recording.
    std::fprintf(stderr, "vonar: cannot write the recording %s: %s\n",
                 quote_file_name(options.record_file).c_str(), recorder.failure().c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace vonar
