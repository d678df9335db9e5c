// vonar in the browser: the simulator on the page's canvas. When it ends
// (the hidden "K", the end screen) the page says so and offers a new start.
//
// Each run is recorded as a vonar-headless key script in the page's memory
// (/session.txt), with the student's name the page asked for in its header;
// the page keeps it in the browser's storage and downloads it. A lesson
// named in the address (?lesson=NAME, one of the lesson files built into
// the site) is played first, unseen, as vonar --start does. A recording the
// page hands over as /resume.txt (a learning environment's stored session)
// is played first, unseen, and goes on, so the session continues where it
// stopped. The run's report (every closing attempt and trip, as
// vonar-headless --report makes it of the recording) is kept up as the run
// goes, for the page to read with vonar_report_json(); the page hears when
// a line of the student's log is made, and shows the log beside the picture.
//
// A recording the page hands over as /debrief.txt (opened from disk, or by
// an embedding page) is replayed instead of a run, steered by the debrief
// keys of the window's replay; where it stands and the recording's events
// go to the page, which shows them beside the canvas.
#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/assessment.h"
#include "app/recording.h"
#include "app/replay_debrief.h"
#include "app/run_watch.h"
#include "app/session.h"
#include "plant/plant_events.h"
#include "plant/restart.h"
#include "platform/web/web_backend.h"
#include "sim/simulation.h"
#include "vonar_version.h"

namespace {

constexpr const char* kRecordingFile = "/session.txt";
constexpr const char* kResumeFile = "/resume.txt";
constexpr const char* kDebriefFile = "/debrief.txt";
constexpr std::string_view kLessonPrefix = "lesson_";
constexpr float kLongestRecordedWaitSeconds = 60.0f;

// The page has what the run needs: the student's name (asked for, or given
// by the address or the learning environment) and the recording to resume.
EM_ASYNC_JS(void, wait_for_launch, (), { await VonarPage.launch(); });
// The page wants the program started again on the same page (it does so in
// a learning environment, which must not be reloaded).
EM_ASYNC_JS(void, wait_for_restart, (), { await VonarPage.restartWanted(); });

// One of the page's launch values (VonarPage.launchValue(NAME)), at most
// `limit` bytes of UTF-8.
std::string launch_value(const char* name, int limit) {
  std::string value(static_cast<std::size_t>(limit) + 1, '\0');
  EM_ASM({ stringToUTF8(VonarPage.launchValue(UTF8ToString($0)), $1, $2); }, name, value.data(),
         limit + 1);
  value.resize(std::char_traits<char>::length(value.c_str()));
  return value;
}

// The lesson file the address names: only the lesson files of the site
// (examples/lesson_*.txt) are lessons; "on_grid_50kw" and
// "lesson_on_grid_50kw" name the same one. The page checks the letters.
std::string lesson_path(const std::string& name) {
  const std::string file = name.starts_with(kLessonPrefix) ? name : std::string(kLessonPrefix) + name;
  return "/examples/" + file + ".txt";
}

struct Run {
  vonar::WebBackend& page;
  vonar::SessionBackend session;
  vonar::SessionRecorder recorder;
  vonar::RunWatcher watcher;
  vonar::Lesson lesson;
  std::string resumed;
  std::FILE* out = nullptr;  // the recording's file
  std::FILE* script = nullptr;
  bool ended = false;

  explicit Run(vonar::WebBackend& web)
      : page(web),
        session(web, [&web](vonar::SessionBackend::PressSink sink) { web.set_press_sink(std::move(sink)); }),
        watcher([this] { return static_cast<double>(session.window_microseconds()) / 1e6; }) {
    // The report is the one vonar-headless --report makes of the
    // recording: the same times, the same handlers, the same comments.
    watcher.position_from([this] { return session.idle_points(); });
    session.player().set_handler_observer(
        [this](int key_number, bool starting) { watcher.key_handler(key_number, starting); });
    session.player().set_comment_reader([this](const std::string& text) { watcher.comment(text); });
    // A screen that waits for a key sleeps until the key (a minute at
    // most): the page has the waited idle points written when it is left.
    session.set_longest_recorded_wait(kLongestRecordedWaitSeconds);
    // The page reads the log again when a line is made (at its next turn,
    // when no closing's outcome is open any more).
    watcher.on_log_line([](const vonar::LogLine&) { EM_ASM(VonarPage.logChanged()); });
  }
  ~Run() {
    vonar::set_plant_listener(nullptr);
    page.set_press_sink({});
    if (script != nullptr) std::fclose(script);
    if (out != nullptr) std::fclose(out);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  vonar::RunEnd end_now() const {
    return vonar::RunEnd{static_cast<double>(session.window_microseconds()) / 1e6,
                         vonar::run_counters().passes, vonar::run_counters().restarts,
                         session.beeps(), ended};
  }
};

Run* current_run = nullptr;
std::string report_text;

// Reads a whole memory file, or nothing.
std::optional<std::string> read_file(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return std::nullopt;
  std::string text;
  char block[1 << 14];
  std::size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
  std::fclose(file);
  return text;
}

// Starts the recording (a new one, or the resumed one going on) and what
// is played first.
void prepare(Run& run) {
  vonar::RecordingHeader header;
  header.version = vonar::kProgramVersion;
  header.student = vonar::recorded_student_name(launch_value("student", 400));
  // The criteria set a teacher chose for the closings (?criteria=NAME, one
  // of the built-in sets; the page reads no file a launch names).
  const std::string criteria = launch_value("criteria", 64);
  for (const vonar::CriteriaSet& set : vonar::builtin_criteria()) {
    if (set.name == criteria) run.watcher.use_criteria(set);
  }
  if (std::optional<std::string> resumed = read_file(kResumeFile)) {
    std::remove(kResumeFile);
    // A recording ends in white space, so that new tokens stand apart.
    if (!resumed->empty() && resumed->back() != '\n' && resumed->back() != ' ') resumed->push_back('\n');
    run.resumed = std::move(*resumed);
    run.out = std::fopen(kRecordingFile, "w");
    if (run.out == nullptr) return;
    std::fwrite(run.resumed.data(), 1, run.resumed.size(), run.out);
    std::fflush(run.out);
    run.recorder.continue_stream(run.out);
    run.session.record_to(&run.recorder);
    run.script = fmemopen(run.resumed.data(), run.resumed.size(), "rb");
    if (run.script != nullptr) run.session.continue_from(run.script, "the resumed session");
    return;
  }
  const std::string lesson = launch_value("lesson", 64);
  if (!lesson.empty()) {
    const std::string path = lesson_path(lesson);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::string problem = file == nullptr ? "no such lesson" : "";
    if (file != nullptr) {
      const std::string name = path.substr(10, path.size() - 14);  // without /examples/ and .txt
      problem = vonar::load_lesson(file, path, name, run.lesson);
      std::fclose(file);
    }
    if (problem.empty()) {
      header.lesson = run.lesson.entry;
      run.watcher.lesson_begins();
      run.session.on_student_part([&run] { run.watcher.student_part_begins(); });
      run.script = fmemopen(run.lesson.text.data(), run.lesson.text.size(), "rb");
      if (run.script != nullptr) run.session.play_first(run.script, run.lesson.entry.name, false, 1.0f, true);
    } else {
      EM_ASM({ VonarPage.unknownLesson(UTF8ToString($0), UTF8ToString($1)); }, lesson.c_str(),
             problem.c_str());
    }
  }
  run.out = std::fopen(kRecordingFile, "w");
  if (run.out == nullptr) return;
  run.recorder.open_stream(run.out, header);
  run.session.record_to(&run.recorder);
}

void run_once(vonar::WebBackend& page) {
  Run run(page);
  prepare(run);
  vonar::set_plant_listener(&run.watcher);
  current_run = &run;
  try {
    vonar::run_program_on(run.session);
    run.ended = true;
  } catch (const vonar::ScriptError& error) {
    // A resumed recording that does not parse: what it played stays, the
    // rest is refused.
    std::fprintf(stderr, "vonar: %s\n", error.what());
    run.ended = false;
  }
  run.recorder.finish(vonar::end_state_comment(run.session.beeps(), run.ended));
  run.watcher.finish(run.end_now());
  report_text = run.watcher.report_json();
  current_run = nullptr;
}

// ---- The debrief of a recording ------------------------------------------------

vonar::ReplayDebrief* current_debrief = nullptr;
vonar::WebBackend* debrief_page = nullptr;

// The recording's length and events for the page's timeline, as JSON.
std::string overview_json(const vonar::ReplayOverview& overview) {
  static constexpr const char* kKinds[] = {"closing", "trip", "switching"};
  std::string json = "{\"microseconds\": " + std::to_string(overview.microseconds) +
                     ", \"last_idle_point\": " + std::to_string(overview.last_idle_point) +
                     ", \"events\": [";
  for (std::size_t i = 0; i < overview.events.size(); ++i) {
    const vonar::RunEvent& event = overview.events[i];
    char time[32];
    std::snprintf(time, sizeof time, "%.6f", event.time);
    json += std::string(i == 0 ? "" : ", ") + "{\"kind\": \"" + kKinds[static_cast<int>(event.kind)] +
            "\", \"what\": " + vonar::json_string(event.what) + ", \"text\": " +
            vonar::json_string(vonar::event_text(event)) + ", \"clock\": " +
            vonar::json_string(vonar::clock_text(static_cast<std::uint64_t>(event.time * 1e6 + 0.5))) +
            ", \"time_s\": " + time +
            ", \"idle_point\": " + std::to_string(event.idle_point) + "}";
  }
  return json + "]}";
}

// Replays the recording the page handed over, steered by the debrief keys.
// It is checked whole first and replayed headless to its end (at most the
// student's time a replay for a report may last) before anything is shown:
// one that does not parse or lasts too long is refused with its reason.
void debrief_once(vonar::WebBackend& page) {
  std::FILE* script = std::fopen(kDebriefFile, "rb");
  if (script == nullptr) return;
  const std::string name = "de opname";
  std::string problem = vonar::check_script(script, name);
  std::optional<vonar::ReplayOverview> overview;
  if (problem.empty()) {
    if (std::fseek(script, 0, SEEK_SET) != 0) problem = "de opname kan niet opnieuw worden gelezen";
  }
  if (problem.empty()) {
    overview = vonar::look_ahead(script, name);
    if (!overview) problem = "te lang (meer dan vier uur) of niet af te spelen";
  }
  if (!problem.empty()) {
    std::fclose(script);
    std::remove(kDebriefFile);
    EM_ASM({ VonarPage.debriefRefused(UTF8ToString($0)); }, problem.c_str());
    return;
  }
  const std::string events = overview_json(*overview);
  {
    vonar::SessionBackend session(
        page, [&page](vonar::SessionBackend::PressSink sink) { page.set_press_sink(std::move(sink)); });
    vonar::ReplayDebrief debrief(
        session, page,
        [&session](const std::string& title) {
          EM_ASM({ VonarPage.debriefState(UTF8ToString($0), $1, $2); }, title.c_str(),
                 static_cast<double>(session.player().window_microseconds()),
                 static_cast<double>(session.player().idle_points()));
        },
        1.0f, script);
    debrief.know(std::move(*overview));
    // Where the replay stops, on the console (the tests read it there).
    debrief.report_to(stdout);
    session.steer_replay(debrief.steering());
    session.play_first(script, name, true, 1.0f, false);
    current_debrief = &debrief;
    debrief_page = &page;
    EM_ASM({ VonarPage.debriefOverview(UTF8ToString($0)); }, events.c_str());
    try {
      debrief.run_program();
    } catch (const vonar::ScriptFinished&) {
      // Esc, or the recording's end reached unsteered.
    } catch (const vonar::ScriptError& error) {
      std::fprintf(stderr, "vonar: %s\n", error.what());
    }
    current_debrief = nullptr;
    debrief_page = nullptr;
    session.run_ended();
    page.set_press_sink({});
  }
  std::fclose(script);
  std::remove(kDebriefFile);
}

}  // namespace

// A click on the debrief's timeline, or the moment an embedding page asked
// to begin at: the replay goes to the idle point (`pause`: and waits there).
extern "C" EMSCRIPTEN_KEEPALIVE void vonar_debrief_go_to(double idle_point, int pause) {
  if (current_debrief == nullptr || !(idle_point >= 0.0) || idle_point > 1e15) return;
  current_debrief->go_to(static_cast<std::uint64_t>(idle_point), pause != 0);
  debrief_page->interrupt_wait();
}

// The report of the run so far (or of the last run, once it has ended), as
// vonar-headless --report writes it of the recording; while a closing's
// outcome is still open, the report of the moment before.
extern "C" EMSCRIPTEN_KEEPALIVE const char* vonar_report_json() {
  if (current_run != nullptr) {
    if (std::optional<std::string> now = current_run->watcher.report_so_far(current_run->end_now()))
      report_text = std::move(*now);
  }
  return report_text.c_str();
}

// The recording written up to the last idle point (the page is about to be
// left, or keeps it elsewhere), the idle points a screen waiting for a key
// has passed so far included.
extern "C" EMSCRIPTEN_KEEPALIVE void vonar_flush_recording() {
  if (current_run == nullptr) return;
  current_run->session.count_waited_polls();
  current_run->recorder.flush_now();
}

int main() {
  static vonar::WebBackend page;
  page.open();
  for (;;) {
    wait_for_launch();
    if (std::FILE* debrief = std::fopen(kDebriefFile, "rb")) {
      std::fclose(debrief);
      debrief_once(page);
    } else {
      run_once(page);
    }
    page.program_ended();
    wait_for_restart();
    page.start_again();
  }
}
