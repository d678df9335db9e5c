// Watches a run of the simulator through its plant events and writes what
// an instructor looks at afterwards: the trace (one CSV row at the end of
// every main-loop pass and every drawing of the vector diagram, with the
// events since the row before) and the report (every press of Shift+S and
// every trip with its values and units, the lesson's part apart from the
// student's, and summary figures).
//
// Times are the student's: each idle point counts what it lasts in the
// window on its screen (the clock the caller gives), not the program's own
// clock of idle points.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assessment.h"
#include "app/headless_run.h"
#include "app/recording.h"
#include "plant/plant_events.h"
#include "plant/plant_state.h"
#include "platform/headless/key_script.h"

namespace vonar {

// The report's format: raised whenever a field changes its name or meaning.
inline constexpr int kReportFormat = 2;

// Where a trip came from.
struct TripOrigin {
  enum class Kind {
    closing,                // Shift+S closing the switch (the surge, or the model right after)
    key,                    // a key's handler: `key` names it ("]", "Shift+S", "F10")
    vector_screen_key,      // a key read on the vector diagram: `key` is its character
    vector_screen_rebuild,  // "c": the panel rebuilt, the switch tested once more
    main_loop,              // no key's handler was running
  };
  Kind kind = Kind::main_loop;
  std::string key;
};

struct ReportedClosing {
  double time = 0;  // s on the recording's clock
  std::uint64_t idle_point = 0;
  ClosingAttempt attempt;  // its outcome made "tripped" by a trip right after closing
  std::optional<TripCause> trip_cause;
  bool in_lesson = false;
  Assessment assessment;  // judged by the watcher's criteria set
};

// One line of the student's log, at its time.
struct LogLine {
  double time = 0;
  std::string text;
};

struct ReportedTrip {
  double time = 0;
  std::uint64_t idle_point = 0;
  Trip trip;
  TripOrigin origin;
  PlantState plant;  // as it stood when the limit was crossed
  bool in_lesson = false;
};

// A moment a teacher may want to jump to in a replay: a press of Shift+S,
// a trip, or a switch key (N, G, F8, F9, F10).
struct RunEvent {
  enum class Kind { closing, trip, switching };
  Kind kind = Kind::closing;
  double time = 0;              // s on the recording's clock
  std::uint64_t idle_point = 0;  // the idle points played before it
  std::string what;             // "closed", "over_current", "F10", ...
};

constexpr int kTripCauses = 7;

struct RunSummary {
  double duration = 0;            // s: the student's part
  double student_part_start = 0;  // s on the recording's clock
  int closings = 0;               // closed, refused and closing trips
  int closed = 0;
  int refused = 0;
  int closing_trips = 0;
  int ignored = 0;  // Shift+S with the generator or the grid out
  int trips = 0;
  std::array<int, kTripCauses> trips_by_cause{};
  std::optional<double> first_closing_time;  // first closing that stood
  double longest_on_grid = 0;  // longest time paralleled without a trip or an opening
  // Paralleled by the student and loaded (20 kW or more) with no trip
  // since that closing, at some moment of the student's part.
  bool reached_goal = false;
  // The student's best attempt (better_closing), if any was judged.
  std::optional<ReportedClosing> best_closing;
};

// What the run itself says at its end (from the headless run).
struct RunEnd {
  double time = 0;
  std::uint64_t passes = 0;
  std::uint64_t restarts = 0;
  std::uint64_t beeps = 0;
  bool ended = false;
};

// The active power from which a paralleled machine counts as loaded.
inline constexpr float kLoadedKilowatts = 20.0f;

class RunWatcher final : public PlantListener {
 public:
  // `clock` gives the run's time in seconds, as the student spent it.
  explicit RunWatcher(std::function<double()> clock);

  // Writes the trace's header now and its rows to `out` (not owned;
  // nullptr: no trace).
  void trace_to(std::FILE* out);

  // What the recording said of itself so far (its header and whether the
  // lesson part is intact); read again when the report is written.
  void read_recording(const RecordingReader* reader) { recording_ = reader; }
  // A comment of the script, where it is played: a lesson's line in the
  // header starts the lesson's part, the marker after it the student's.
  void comment(std::string_view text);
  // The same told directly (a live session that plays its lesson itself).
  void lesson_begins();
  void student_part_begins();
  // A key's handler starts or returns (from the backend).
  void key_handler(int key_number, bool starting);
  // The set every closing is judged by (default: default_criteria()).
  void use_criteria(CriteriaSet criteria) { criteria_ = std::move(criteria); }
  // Hears every line of the student's log as it is made.
  void on_log_line(std::function<void(const LogLine&)> listener) {
    log_listener_ = std::move(listener);
  }
  // Where the replay stands, in idle points, for the events' places.
  void position_from(std::function<std::uint64_t()> idle_points) {
    position_ = std::move(idle_points);
  }

  void closing_attempted(const ClosingAttempt& attempt) override;
  void closing_handled() override;
  void parallel_switch_opened() override;
  void tripped(const Trip& trip) override;
  void main_loop_pass() override;
  void vector_screen_drawn() override;
  void vector_screen_key(char key) override;
  void vector_screen_left() override;

  // Ends the trace with a last row of the end state.
  void finish(const RunEnd& end);

  const std::vector<ReportedClosing>& closings() const { return closings_; }
  const std::vector<ReportedTrip>& trips() const { return trips_; }
  // Every closing attempt, trip and switch key in the order they came.
  const std::vector<RunEvent>& events() const { return events_; }
  // The student's log so far (the lesson's part included).
  const std::vector<LogLine>& log() const { return log_; }
  RunSummary summary() const;
  std::string report_json() const;
  // The report as the run stands (a live session's page reads it as the
  // run goes): `end` as its end, nothing settled or checked beyond what the
  // run's own events did, so that it agrees with the report of the
  // recording so far. Nothing while a closing's handler still runs: its
  // outcome is not known yet.
  std::optional<std::string> report_so_far(const RunEnd& end) const;

  // The trace's column names, comma-separated.
  static const char* trace_header();

 private:
  bool in_lesson() const;
  void note_event(std::string_view name);
  void leave_grid(double now);
  void settle_closing(bool stood);
  void check_goal();
  void write_row(double now);
  void flush_trace();
  TripOrigin origin_now() const;

  void add_event(RunEvent::Kind kind, std::string what);
  void add_log_line(double time, std::string text);
  void judge(ReportedClosing& closing) const;

  std::function<double()> clock_;
  std::function<std::uint64_t()> position_;
  CriteriaSet criteria_ = default_criteria();
  std::function<void(const LogLine&)> log_listener_;
  std::vector<LogLine> log_;
  std::vector<RunEvent> events_;
  std::FILE* trace_ = nullptr;
  std::string trace_buffer_;
  // The text each numeric column of the trace wrote last, for its value.
  struct TraceCell {
    float value = 0;
    bool written = false;
    std::string text;
  };
  std::array<TraceCell, 16> trace_cells_{};
  std::uint64_t restarts_written_ = 0;
  std::string restarts_text_;
  std::string pending_events_;
  const RecordingReader* recording_ = nullptr;
  bool lesson_expected_ = false;  // the header named a lesson
  bool student_part_ = true;
  double student_part_start_ = 0;
  std::vector<int> handlers_;  // key numbers of the running handlers, innermost last
  bool in_vector_screen_ = false;
  bool rebuilding_ = false;
  char vector_key_ = 0;
  // A closing of the switch whose handler has not finished yet.
  std::optional<std::size_t> pending_closing_;
  bool surge_tripping_ = false;  // a closing just tripped on its surge
  std::size_t pending_closing_depth_ = 0;
  std::vector<ReportedClosing> closings_;
  std::vector<ReportedTrip> trips_;
  std::optional<double> on_grid_since_;  // the student's own closing that stood
  double longest_on_grid_ = 0;
  bool reached_goal_ = false;
  RunEnd end_;
};

// What a recording says of itself, as the report's "recording" object:
// the student (null when not given), the date, the version, whether it is
// complete, and its lesson with the count and checksum of its tokens.
std::string recording_json(const RecordingReader* recording);

// ---- A watched replay ------------------------------------------------------------

// How long a replay may run at most: this much of the student's time.
inline constexpr std::uint64_t kDefaultReplayLimitSeconds = 4 * 3600;

// Thrown when a replay for a trace or a report meets a shot: token: it
// would write a file that the script names.
struct ShotRefused : ScriptError {
  using ScriptError::ScriptError;
};

// A JSON string: quotes, backslashes and control characters escaped, and
// bytes that are no UTF-8 replaced, so that any text a student typed reads
// back as text.
std::string json_string(std::string_view text);

struct WatchOptions {
  std::FILE* trace = nullptr;  // not owned; nullptr: no trace
  CriteriaSet criteria = default_criteria();
  // Writes the screen for a shot: token. Empty: a shot refuses the replay
  // (ShotRefused), for a recording is a student's file.
  std::function<void(const std::string& file)> shot_writer;
  std::uint64_t time_limit_seconds = kDefaultReplayLimitSeconds;
  // Hears every key handler start and return besides the watcher.
  std::function<void(int key_number, bool starting)> handler_observer;
};

struct WatchedReplay {
  HeadlessRun run;
  RunSummary summary;
  std::string report_json;
  std::vector<RunEvent> events;
  std::vector<LogLine> log;
};

// The steps of `reader`, its comments among them, telling `recording` each
// token and comment as it is read.
ScriptSource recording_steps(ScriptReader& reader, RecordingReader& recording);

// Runs the whole program on the headless backend from `source`, watched:
// the trace written as it goes, the report made at the end. `recording`
// (may be null) is what the script says of itself, read as it plays.
// Throws ScriptError for a malformed token, ScriptTooLong past the time
// limit and ShotRefused for a shot without a shot writer.
WatchedReplay replay_watched(ScriptSource source, const RecordingReader* recording,
                             const WatchOptions& options);

}  // namespace vonar
