// The trace and the report of a watched run.
#include "app/run_watch.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "app/student_log.h"
#include "commands/key_numbers.h"
#include "plant/restart.h"
#include "sim/key_table.h"

namespace vonar {

namespace {

constexpr float kDegreesPerRadian = 180.0f / 3.1415927f;
// The trace gathers in memory up to this size. write_row tests it after a finished row, so a flush
// ends on a whole line and the buffer may run over by part of a row.
constexpr std::size_t kTraceBufferBytes = 1 << 16;

// Appends a number as printf's "%.*g" would write it, or "%.*f" when fixed:
// with std::to_chars, which gives the same characters four times faster,
// where the library has it for floating point (the browser build's has not).
void append_number(std::string& out, double value, int precision, bool fixed = false) {
  char text[64];
#if defined(__EMSCRIPTEN__)
  const int n = std::snprintf(text, sizeof text, fixed ? "%.*f" : "%.*g", precision, value);
  out.append(text, static_cast<std::size_t>(n > 0 ? n : 0));
#else
  const auto result =
      std::to_chars(text, text + sizeof text, value,
                    fixed ? std::chars_format::fixed : std::chars_format::general, precision);
  out.append(text, result.ptr);
#endif
}

// A time in seconds with two decimals, as printf's "%.2f" writes it. The
// times are whole microseconds: the hundredths are rounded in integers,
// except for an exact half, where the binary value decides as printf does.
void append_seconds(std::string& out, double value) {
  // The times come as seconds in a double; rounding gets the whole microseconds back, 1.234567
  // becoming 1234567.
  const long long microseconds = std::llround(value * 1e6);
  // 0.125 s is 125000 microseconds, an exact half: integer rounding would give 0.13, but printf
  // writes 0.12. The digit loops below also take no sign, so negative times leave here too, as do
  // times beyond 2^50 microseconds (some 35 years).
  if (value < 0 || microseconds % 10000 == 5000 || microseconds > (1LL << 50)) {
    append_number(out, value, 2, true);
    return;
  }
  // 1.238 s: 1238000 + 5000 = 1243000, divided to 124 hundredths, written as "1.24".
  const long long hundredths = (microseconds + 5000) / 10000;
  char text[32];
  // The digits come out last first, so the text is filled from the end of the array backwards and
  // `at` ends on its first character.
  char* end = text + sizeof text;
  char* at = end;
  long long rest = hundredths;
  // Exactly two rounds, so that 5 hundredths keep their leading zero: "05".
  for (int digit = 0; digit < 2; ++digit) {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  *--at = '.';
  // Runs at least once: a time under a second still gets its "0" before the point.
  do {
    *--at = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest > 0);
  out.append(at, end);
}

// Nine significant digits read back as the same single-precision value.
std::string number(float value) {
  std::string text;
  append_number(text, static_cast<double>(value), 9);
  return text;
}

// Writes the same two decimals as the trace's time column, so that a time in the report can be
// looked up in the trace.
std::string seconds(double value) {
  std::string text;
  append_number(text, value, 2, true);
  return text;
}

std::string degrees(float radians) { return number(radians * kDegreesPerRadian); }

// The unit of a trip's value and limit.
std::string_view trip_unit(TripCause cause) {
  // The unit becomes part of the report's field names: trip_json writes an over_current trip as
  // "value_a" and "limit_a". Changing a text here renames fields for whoever reads the report.
  switch (cause) {
    case TripCause::over_voltage: return "v";
    case TripCause::over_frequency: return "hz";
    case TripCause::over_current: return "a";
    case TripCause::overload: return "kw";
    case TripCause::reverse_power: return "kw";
    case TripCause::load_angle: return "deg";
    case TripCause::switching_current: return "a";
  }
  return "";
}

// These words are the "kind" of a trip's origin in the report; the choice between them is made in
// origin_now.
std::string_view origin_kind_name(TripOrigin::Kind kind) {
  switch (kind) {
    case TripOrigin::Kind::closing: return "closing";
    case TripOrigin::Kind::key: return "key";
    case TripOrigin::Kind::vector_screen_key: return "vector_screen_key";
    case TripOrigin::Kind::vector_screen_rebuild: return "vector_screen_rebuild";
    case TripOrigin::Kind::main_loop: return "main_loop";
  }
  return "unknown";
}

// A number that is not in the table still gets a usable name: 999, were it missing there, would
// give "key 999".
std::string key_name(int key_number) {
  for (const KeyEvent& key : kKeyEventTable)
    if (key.key_number == key_number) return key.key;
  return "key " + std::to_string(key_number);
}

// ", \"name\": value" for the report's objects.
std::string field(std::string_view name, const std::string& value) {
  // The comma comes first, so a field can only follow something already in the object. The value
  // goes in as it stands: text must have passed through json_string, while numbers, true, false,
  // null and nested objects are handed over ready.
  return ", " + json_string(name) + ": " + value;
}

// The quantities the step that tripped computed or tested, each with its
// unit; the other fields still hold the values of an earlier step.
std::string trip_quantities(const Trip& trip, const PlantState& p) {
  // The setpoint is given for every cause. The text starts with a comma and has no braces, since
  // trip_json places it after "origin" in its own object.
  std::string q = field("speed_setpoint_hz", number(p.speed_setpoint));
  switch (trip.cause) {
    case TripCause::over_frequency:
      break;
    case TripCause::over_voltage:
      q += field("excitation", number(p.excitation)) + field("gen_emf_v", number(p.gen_emf));
      break;
    case TripCause::reverse_power:
    case TripCause::overload:
      q += field("gen_emf_v", number(p.gen_emf)) + field("active_power_kw", number(p.active_power));
      break;
    case TripCause::load_angle:
    case TripCause::over_current:
      // The reactive current is not a field of the plant's state: it is worked out here as stator
      // current times sin phi, as the trace's column is.
      q += field("gen_emf_v", number(p.gen_emf)) +
           field("active_power_kw", number(p.active_power)) +
           field("stator_current_a", number(p.stator_current)) +
           field("reactive_current_a", number(p.stator_current * p.sin_phi)) +
           field("power_factor", number(p.power_factor)) +
           field("load_angle_deg", degrees(p.load_angle));
      break;
    case TripCause::switching_current:
      // The current is taken from the trip itself, so it repeats the trip's "value_a".
      q += field("excitation", number(p.excitation)) + field("gen_emf_v", number(p.gen_emf)) +
           field("synchroscope_angle_deg", degrees(p.synchroscope_angle)) +
           field("switching_current_a", number(trip.value));
      break;
  }
  return q;
}

std::string check_json(const CriterionCheck& c, std::string_view unit) {
  // The unit ends each name but "met": with "hz" the fields are value_hz, lowest_hz, highest_hz,
  // limit_hz and margin_hz.
  const std::string u(unit);
  return "{\"value_" + u + "\": " + number(c.value) + field("lowest_" + u, number(c.lowest)) +
         field("highest_" + u, number(c.highest)) + field("limit_" + u, number(c.limit)) +
         field("margin_" + u, number(c.margin)) + field("met", c.met() ? "true" : "false") + "}";
}

std::string assessment_json(const Assessment& a) {
  return "{\"criteria\": " + json_string(a.criteria) +
         field("verdict", json_string(verdict_name(a.verdict))) +
         field("within_practice", a.within_practice ? "true" : "false") +
         field("phase_angle_deg", number(a.phase_angle_deg)) + field("slip_hz", number(a.slip_hz)) +
         field("voltage_difference_pct", number(a.voltage_difference_pct)) +
         field("advance_deg", number(a.advance_deg)) +
         field("criteria_met", std::to_string(a.criteria_met())) +
         field("slip_check", check_json(a.slip, "hz")) +
         field("voltage_difference_check", check_json(a.voltage_difference, "pct")) +
         field("phase_angle_check", check_json(a.phase_angle, "deg")) + "}";
}

std::string closing_json(const ReportedClosing& c) {
  const ClosingAttempt& a = c.attempt;
  std::string json = "{\"time_s\": " + seconds(c.time) +
                     field("outcome", json_string(closing_outcome_name(a.outcome)));
  // How much is written follows how far the attempt got: a reason alone, a reason with the
  // generator's frequency, or the full set of readings at the moment of closing.
  switch (a.outcome) {
    case ClosingOutcome::ignored:
      json += field("ignored_because", json_string(closing_check_name(a.failed)));
      break;
    case ClosingOutcome::refused:
      json += field("refused_because", json_string(closing_check_name(a.failed))) +
              field("gen_frequency_hz", number(a.gen_frequency));
      // Left out when the voltage was not checked, so that a reader does not take the number for a
      // reason of the refusal.
      if (a.voltage_checked) json += field("gen_voltage_v", number(a.gen_voltage));
      break;
    case ClosingOutcome::closed:
    case ClosingOutcome::tripped:
      // Differences are generator minus grid: 50.2 Hz against 50 Hz is a slip of about +0.2, and a
      // generator that is slow or low gives a negative number.
      json += field("gen_frequency_hz", number(a.gen_frequency)) +
              field("slip_hz", number(a.gen_frequency - a.grid_frequency)) +
              field("gen_voltage_v", number(a.gen_voltage)) +
              field("voltage_difference_v", number(a.gen_voltage - a.grid_voltage)) +
              field("lamp_level", number(a.lamp_level)) +
              field("synchroscope_angle_deg", degrees(a.synchroscope_angle)) +
              field("switching_current_a", number(a.switching_current));
      // Set by closing_attempted for a surge, or by tripped when the closing's own handler
      // tripped; a closing that stood has none.
      if (c.trip_cause) json += field("trip_cause", json_string(trip_cause_name(*c.trip_cause)));
      break;
  }
  // closing_attempted judges ignored attempts as well, but that assessment is not reported.
  if (a.outcome != ClosingOutcome::ignored) json += field("assessment", assessment_json(c.assessment));
  return json + "}";
}

std::string trip_json(const ReportedTrip& t) {
  const std::string unit(trip_unit(t.trip.cause));
  std::string origin = "{\"kind\": " + json_string(origin_kind_name(t.origin.kind));
  // Trips laid to a closing or to the rebuilding of the vector screen name no key, and then the
  // field is absent rather than empty.
  if (!t.origin.key.empty()) origin += field("key", json_string(t.origin.key));
  origin += "}";
  return "{\"time_s\": " + seconds(t.time) +
         field("cause", json_string(trip_cause_name(t.trip.cause))) +
         field("value_" + unit, number(t.trip.value)) +
         field("limit_" + unit, number(t.trip.limit)) + field("origin", origin) +
         trip_quantities(t.trip, t.plant) + "}";
}

// A list of the closings or trips of one part, as JSON, indented.
template <class Entry, class ToJson>
std::string json_list(const std::vector<Entry>& entries, bool in_lesson, const char* indent,
                      ToJson to_json) {
  // The lesson's entries and the student's share one vector; `in_lesson` picks the part. `first`
  // stays true when none belong to it, which gives "[]".
  std::string json = "[";
  bool first = true;
  for (const Entry& e : entries) {
    if (e.in_lesson != in_lesson) continue;
    json += first ? "\n" : ",\n";
    json += indent;
    json += to_json(e);
    first = false;
  }
  // The closing bracket stands two spaces left of the entries: an indent of four gives "  ]". The
  // indent must therefore have at least two characters, or substr throws.
  json += first ? "]" : std::string("\n") + std::string(indent).substr(2) + "]";
  return json;
}

}  // namespace

std::string json_string(std::string_view text) {
  // Names and comments come from a script and may hold any bytes. Control characters are escaped
  // and bytes that do not form a sequence are replaced, so one bad byte does not spoil the whole
  // report.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // A whole UTF-8 sequence, or U+FFFD for a byte that starts none.
      const int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      // A sequence cut off by the end of the text is not whole; testing this first keeps the loop
      // below within the text.
      bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
      for (int k = 1; whole && k < length; ++k)
        whole = (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
      if (whole) {
        out.append(text.substr(i, static_cast<std::size_t>(length)));
        i += static_cast<std::size_t>(length);
      } else {
        // One byte is passed over and the next is looked at afresh: 0xC3 followed by "a" gives
        // U+FFFD and then "a", so the letter is not lost.
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  return out + "\"";
}

// The clock gives the run's time in seconds and is asked at the moment something happens; the end
// of the run brings its own time in finish.
RunWatcher::RunWatcher(std::function<double()> clock) : clock_(std::move(clock)) {}

// The names must stand in the order in which write_row writes its columns; a column added to one
// has to be added at the same place in the other.
const char* RunWatcher::trace_header() {
  return "time,speed_setpoint,excitation,gen_emf,gen_voltage,gen_frequency,grid_voltage,"
         "grid_frequency,generator_on,grid_on,coupling_closed,lamp_level,synchroscope_angle,"
         "active_power,stator_current,power_factor,load_angle_deg,restarts,events,"
         "reactive_current_a,vector_screen,student_part";
}

// Null switches the trace off. The header goes into the buffer, replacing what was there, and
// reaches the file with the first flush; so this belongs before the run.
void RunWatcher::trace_to(std::FILE* out) {
  trace_ = out;
  if (trace_ == nullptr) return;
  trace_buffer_ = trace_header();
  trace_buffer_ += '\n';
}

// ---- Parts and keys ------------------------------------------------------------

bool RunWatcher::in_lesson() const { return !student_part_; }

// From here closings and trips count as the lesson's, until the comment that starts the student's
// part.
void RunWatcher::lesson_begins() {
  lesson_expected_ = true;
  student_part_ = false;
}

// A repeated call changes nothing: the start is the time of the first one, and summary counts the
// duration from it.
void RunWatcher::student_part_begins() {
  if (student_part_) return;
  student_part_ = true;
  student_part_start_ = clock_();
  note_event("student_part");
}

void RunWatcher::comment(std::string_view text) {
  // The marker means something only after a lesson was announced; without one it is passed over.
  if (text == kStudentPartComment) {
    if (lesson_expected_) student_part_begins();
    return;
  }
  // The header's lesson line, before anything has happened.
  RecordingReader line;
  line.comment(text);
  if (line.has_lesson() && !lesson_expected_ && closings_.empty() && trips_.empty())
    lesson_begins();
}

void RunWatcher::add_log_line(double time, std::string text) {
  log_.push_back(LogLine{time, std::move(text)});
  if (log_listener_) log_listener_(log_.back());
}

// Goes by the outcome the attempt holds now, so it has to be called again whenever that outcome is
// changed, as settle_closing does.
void RunWatcher::judge(ReportedClosing& c) const {
  c.assessment = assess_closing(c.attempt, c.attempt.outcome, c.attempt.lamp_time, criteria_);
}

// Besides the time, an event keeps the idle point at which it happened, or 0 when position_from
// was not used.
void RunWatcher::add_event(RunEvent::Kind kind, std::string what) {
  events_.push_back(RunEvent{kind, clock_(), position_ ? position_() : 0, std::move(what)});
}

// handlers_ is a stack of the key handlers now running, the innermost at the back. origin_now
// reads it to say which key a trip belongs to.
void RunWatcher::key_handler(int key_number, bool starting) {
  if (starting) {
    // The student's next key: a closing made before it stands.
    if (pending_closing_) settle_closing(true);
    handlers_.push_back(key_number);
    // Only these keys become switching events, and at the start of their handler, before its
    // effects are known.
    for (const int switch_key : {kKeyN, kKeyG, kKeyF8, kKeyF9, kKeyF10})
      if (key_number == switch_key) add_event(RunEvent::Kind::switching, key_name(key_number));
    return;
  }
  // A trip empties the stack, so the end of a handler may find nothing left to take off.
  if (!handlers_.empty()) handlers_.pop_back();
  // F4's handler covers the whole stay in the vector screen, the rebuilding after it included;
  // with its end all three marks go.
  if (key_number == kKeyF4) {
    in_vector_screen_ = false;
    rebuilding_ = false;
    vector_key_ = 0;
  }
}

// The order of the tests matters: rebuilding is asked before the vector screen's key, and a key
// handler is named plainly only when no closer cause fits. With no handler running the origin is
// returned as constructed.
TripOrigin RunWatcher::origin_now() const {
  TripOrigin origin;
  if (handlers_.empty()) return origin;
  const int key = handlers_.back();
  // Shift+S is blamed on the closing while one is pending or its surge is being reported;
  // otherwise it counts as an ordinary key.
  if (key == kKeyShiftS && (pending_closing_ || surge_tripping_)) {
    origin.kind = TripOrigin::Kind::closing;
  } else if (key == kKeyF4 && rebuilding_) {
    origin.kind = TripOrigin::Kind::vector_screen_rebuild;
  } else if (key == kKeyF4 && vector_key_ != 0) {
    origin.kind = TripOrigin::Kind::vector_screen_key;
    origin.key = std::string(1, vector_key_);
  } else {
    origin.kind = TripOrigin::Kind::key;
    origin.key = key_name(key);
  }
  return origin;
}

// ---- Events ------------------------------------------------------------------------

void RunWatcher::note_event(std::string_view name) {
  // Names gather here until the next row, joined by spaces into one cell, as in "closing:tripped
  // trip:over_current". Without a trace no row would ever empty them, so nothing is kept.
  if (trace_ == nullptr) return;
  if (!pending_events_.empty()) pending_events_ += ' ';
  pending_events_ += name;
}

void RunWatcher::leave_grid(double now) {
  // on_grid_since_ is set by a student's closing that stood, so leaving after a lesson's closing
  // measures nothing.
  if (!on_grid_since_) return;
  if (now - *on_grid_since_ > longest_on_grid_) longest_on_grid_ = now - *on_grid_since_;
  on_grid_since_.reset();
}

void RunWatcher::closing_attempted(const ClosingAttempt& attempt) {
  const double now = clock_();
  // One closing can be pending at a time; an earlier one still open has stood.
  if (pending_closing_) settle_closing(true);
  closings_.push_back(
      ReportedClosing{now, position_ ? position_() : 0, attempt, std::nullopt, in_lesson(), {}});
  ReportedClosing& c = closings_.back();
  judge(c);
  add_event(RunEvent::Kind::closing, std::string(closing_outcome_name(attempt.outcome)));
  switch (attempt.outcome) {
    // Neither the log line nor the trace's event is written yet: settle_closing does both once the
    // outcome is certain.
    case ClosingOutcome::closed:
      // Whether it stands is known when its handler has done its steps.
      pending_closing_ = closings_.size() - 1;
      // The number of handlers running, the closing's own included; closing_handled compares with
      // it.
      pending_closing_depth_ = handlers_.size();
      return;
    case ClosingOutcome::tripped:
      // The trip itself is still to be reported through tripped. The flag lets origin_now lay it
      // to this closing and keeps it from getting a second log line.
      c.trip_cause = TripCause::switching_current;
      surge_tripping_ = true;
      note_event("closing:tripped");
      break;
    case ClosingOutcome::refused:
      note_event("closing:refused");
      break;
    case ClosingOutcome::ignored:
      note_event("closing:ignored");
      break;
  }
  add_log_line(now, log_line(c.attempt, c.attempt.outcome, c.assessment));
}

// Ends the wait for a pending closing, as stood or as tripped. Every path that could make the
// outcome matter (a next key, an opening, a trip, the end) comes through here first; with none
// pending it does nothing.
void RunWatcher::settle_closing(bool stood) {
  if (!pending_closing_) return;
  ReportedClosing& c = closings_[*pending_closing_];
  pending_closing_.reset();
  if (!stood) {
    // The closing was first recorded as closed. Its outcome, its assessment and its entry among
    // the events, found by kind and time, are all changed so that they agree.
    c.attempt.outcome = ClosingOutcome::tripped;
    judge(c);
    for (RunEvent& e : events_)
      if (e.kind == RunEvent::Kind::closing && e.time == c.time) e.what = "tripped";
    note_event("closing:tripped");
    add_log_line(c.time, log_line(c.attempt, c.attempt.outcome, c.assessment));
    return;
  }
  note_event("closing:closed");
  // Logged at the time of the closing, not at the time it was settled.
  add_log_line(c.time, log_line(c.attempt, c.attempt.outcome, c.assessment));
  // The lesson's closings do not start the student's time on the grid, and a stretch already
  // running keeps its earlier start.
  if (!c.in_lesson && !on_grid_since_) on_grid_since_ = c.time;
  check_goal();
}

void RunWatcher::closing_handled() {
  if (pending_closing_ && handlers_.size() <= pending_closing_depth_) settle_closing(true);
}

void RunWatcher::parallel_switch_opened() {
  // Settling comes before leave_grid: it sets the start of the stretch that leave_grid measures,
  // and puts the closing's log line ahead of the opening's.
  if (pending_closing_) settle_closing(true);
  const double now = clock_();
  leave_grid(now);
  note_event("opened");
  add_log_line(now, opened_log_line());
}

void RunWatcher::tripped(const Trip& trip) {
  const double now = clock_();
  // Taken first: the origin depends on the pending closing and on the handlers, both of which are
  // cleared below.
  const TripOrigin origin = origin_now();
  if (pending_closing_ && origin.kind == TripOrigin::Kind::closing) {
    // Written before settling, which resets the index of the pending closing.
    closings_[*pending_closing_].trip_cause = trip.cause;
    settle_closing(false);
  } else if (pending_closing_) {
    // The trip came from something else, so the closing before it had stood.
    settle_closing(true);
  }
  // The surge of a closing has its line already.
  if (!(surge_tripping_ && trip.cause == TripCause::switching_current)) add_log_line(now, log_line(trip));
  surge_tripping_ = false;
  trips_.push_back(
      ReportedTrip{now, position_ ? position_() : 0, trip, origin, plant, in_lesson()});
  add_event(RunEvent::Kind::trip, std::string(trip_cause_name(trip.cause)));
  leave_grid(now);
  note_event("trip:" + std::string(trip_cause_name(trip.cause)));
  // A restart abandons every running handler.
  handlers_.clear();
  in_vector_screen_ = false;
  rebuilding_ = false;
  vector_key_ = 0;
}

void RunWatcher::vector_screen_drawn() {
  in_vector_screen_ = true;
  // A trip from here on no longer belongs to the key that led to this picture.
  vector_key_ = 0;
  // An extra row besides those of the main loop's passes, so that the trace also shows what
  // happens inside the vector screen.
  if (trace_ != nullptr) write_row(clock_());
}

void RunWatcher::vector_screen_key(char key) { vector_key_ = key; }

void RunWatcher::vector_screen_left() {
  // Stays set until F4's handler ends or a trip clears it; a trip in between is laid to the
  // rebuilding.
  rebuilding_ = true;
  vector_key_ = 0;
}

// Once reached, the goal stays reached, even if the machine trips afterwards. It takes the
// student's own closing, a closed coupling and at least kLoadedKilowatts at one of the moments
// this is called.
void RunWatcher::check_goal() {
  if (student_part_ && on_grid_since_ && plant.coupling_closed == 1 &&
      plant.active_power >= kLoadedKilowatts)
    reached_goal_ = true;
}

void RunWatcher::main_loop_pass() {
  check_goal();
  if (trace_ != nullptr) write_row(clock_());
}

// ---- Trace ---------------------------------------------------------------------------

void RunWatcher::write_row(double now) {
  // The columns follow trace_header. value() takes its cell by counting calls, so every row must
  // pass the same number of cells in the same order.
  const PlantState& p = plant;
  const bool closed = p.coupling_closed == 1;
  const bool grid = p.grid_on == 1;
  std::string& row = trace_buffer_;
  // Most of a row's quantities are the row before's: each column keeps the
  // text it wrote last and writes it again while its value is the same.
  std::size_t column = 0;
  auto value = [&](float v, int digits = 6) {
    TraceCell& cell = trace_cells_[column++];
    // Compares the bits, not the numbers: a NaN equals itself and keeps its text, while 0 and -0
    // differ and are written anew.
    if (!cell.written || std::memcmp(&cell.value, &v, sizeof v) != 0) {
      cell.value = v;
      cell.written = true;
      cell.text.clear();
      append_number(cell.text, static_cast<double>(v), digits);
    }
    row += cell.text;
    row += ',';
  };
  append_seconds(row, now);
  row += ',';
  value(p.speed_setpoint);
  value(p.excitation);
  value(p.gen_emf);
  // With the coupling open the generator's voltage is its own EMF and its frequency the speed
  // setpoint; once coupled it has the grid's.
  value(closed ? p.grid_voltage : p.gen_emf);
  value(closed ? p.grid_frequency : p.speed_setpoint);
  // The grid's columns stay empty while it is out, so a plot breaks its line.
  if (grid) {
    value(p.grid_voltage, 9);
    value(p.grid_frequency, 9);
  } else {
    row += ",,";
    // Steps over the two grid cells, or lamp_level and the columns after it would take over their
    // neighbours' cells.
    column += 2;
  }
  row += p.generator_on == 1 ? "1," : "0,";
  row += grid ? "1," : "0,";
  row += closed ? "1," : "0,";
  value(p.lamp_level);
  value(p.synchroscope_angle);
  value(p.active_power);
  value(p.stator_current);
  value(p.power_factor);
  value(p.load_angle * kDegreesPerRadian);
  // The text is made again only after a new restart; the empty test covers the first row, when the
  // count may equal the one kept.
  if (run_counters().restarts != restarts_written_ || restarts_text_.empty()) {
    restarts_written_ = run_counters().restarts;
    restarts_text_ = std::to_string(restarts_written_);
  }
  row += restarts_text_;
  row += ',';
  row += pending_events_;
  row += ',';
  // No current flows with the coupling open, so the column is zero then, whatever the plant's
  // fields still hold.
  value(closed ? p.stator_current * p.sin_phi : 0.0f);
  row += in_vector_screen_ ? "1," : "0,";
  row += student_part_ ? "1\n" : "0\n";
  pending_events_.clear();
  if (trace_buffer_.size() >= kTraceBufferBytes) flush_trace();
}

void RunWatcher::flush_trace() {
  if (trace_ == nullptr || trace_buffer_.empty()) return;
  std::fwrite(trace_buffer_.data(), 1, trace_buffer_.size(), trace_);
  trace_buffer_.clear();
}

// To be called when the run is over and before summary or report_json, which take the end's time
// and counts from end_.
void RunWatcher::finish(const RunEnd& end) {
  end_ = end;
  // Settled before the last row, so that "closing:closed" still appears in the trace and the
  // closing counts as stood.
  if (pending_closing_) settle_closing(true);
  check_goal();
  if (trace_ != nullptr) {
    write_row(end.time);
    flush_trace();
  }
}

// ---- Report ----------------------------------------------------------------------------

std::optional<std::string> RunWatcher::report_so_far(const RunEnd& end) const {
  // While a closing is pending it may still become a trip, so no report is given rather than one
  // that could be contradicted later.
  if (pending_closing_) return std::nullopt;
  // The end is filled in on a copy; the watcher of the running replay stays as it was.
  RunWatcher now = *this;
  now.end_ = end;
  return now.report_json();
}

RunSummary RunWatcher::summary() const {
  RunSummary s;
  // Until the student's part begins, its start is put at the end, which makes the duration 0
  // instead of the lesson's length.
  s.student_part_start = student_part_ ? student_part_start_ : end_.time;
  s.duration = end_.time - s.student_part_start;
  for (const ReportedClosing& c : closings_) {
    if (c.in_lesson) continue;
    switch (c.attempt.outcome) {
      case ClosingOutcome::closed:
        ++s.closed;
        // The first closing that stood; refused and tripped attempts do not set it.
        if (!s.first_closing_time) s.first_closing_time = c.time;
        break;
      case ClosingOutcome::refused: ++s.refused; break;
      case ClosingOutcome::tripped: ++s.closing_trips; break;
      case ClosingOutcome::ignored: ++s.ignored; break;
    }
  }
  // Ignored attempts are left out: 2 closed, 1 refused, 1 tripped and 3 ignored make 4 closings.
  s.closings = s.closed + s.refused + s.closing_trips;
  // Refused and tripped attempts compete as well, so there can be a best closing without one that
  // stood.
  for (const ReportedClosing& c : closings_) {
    if (c.in_lesson || c.attempt.outcome == ClosingOutcome::ignored) continue;
    if (!s.best_closing || better_closing(c.assessment, s.best_closing->assessment))
      s.best_closing = c;
  }
  for (const ReportedTrip& t : trips_) {
    if (t.in_lesson) continue;
    ++s.trips;
    // The cause's number is the index, and report_json walks the array in the same way.
    ++s.trips_by_cause[static_cast<std::size_t>(t.trip.cause)];
  }
  s.longest_on_grid = longest_on_grid_;
  // Still on the grid when the run ended.
  if (on_grid_since_ && end_.time - *on_grid_since_ > s.longest_on_grid)
    s.longest_on_grid = end_.time - *on_grid_since_;
  s.reached_goal = reached_goal_;
  return s;
}

// Without a recording, or with a script that does not look like one, the same fields are written
// with null and false, so a reader finds them in either case.
std::string recording_json(const RecordingReader* recording) {
  std::string json = "{";
  if (recording != nullptr && recording->looks_like_recording()) {
    const RecordingHeader& h = recording->header();
    json += "\"student\": " + (h.student.empty() ? std::string("null") : json_string(h.student)) +
            field("recorded", json_string(h.recorded)) + field("version", json_string(h.version)) +
            field("complete", recording->complete() ? "true" : "false") + field("lesson", "");
    if (h.lesson) {
      json.pop_back();
      json += "{\"name\": " + json_string(h.lesson->name) +
              field("tokens", std::to_string(h.lesson->tokens)) +
              field("checksum", std::to_string(h.lesson->checksum)) +
              field("checksum_ok", recording->lesson_intact() ? "true" : "false") + "}";
    } else {
      json += "null";
    }
  } else {
    json += "\"student\": null, \"recorded\": null, \"version\": null, \"complete\": false, "
            "\"lesson\": null";
  }
  return json + "}";
}

std::string RunWatcher::report_json() const {
  const RunSummary s = summary();
  std::string json = "{\n  \"format\": " + std::to_string(kReportFormat) + ",\n";

  json += "  \"recording\": " + recording_json(recording_) + ",\n";

  // The lesson's part, apart.
  if (lesson_expected_) {
    // A run that stopped within the lesson counts as lesson up to its end.
    const double lesson_end = student_part_ ? student_part_start_ : end_.time;
    json += "  \"lesson\": {\"duration_s\": " + seconds(lesson_end) + ", \"closings\": " +
            json_list(closings_, true, "      ", closing_json) +
            ", \"trips\": " + json_list(trips_, true, "      ", trip_json) + "},\n";
  } else {
    json += "  \"lesson\": null,\n";
  }

  json += "  \"closings\": " + json_list(closings_, false, "    ", closing_json) + ",\n";
  json += "  \"trips\": " + json_list(trips_, false, "    ", trip_json) + ",\n";

  std::string by_cause = "{";
  // Causes that did not occur are listed too, with 0.
  for (int i = 0; i < kTripCauses; ++i) {
    by_cause += (i == 0 ? "" : ", ") + json_string(trip_cause_name(static_cast<TripCause>(i))) +
                ": " + std::to_string(s.trips_by_cause[static_cast<std::size_t>(i)]);
  }
  by_cause += "}";
  // Passes, restarts and beeps are those of the whole run, the lesson included; the closings, the
  // trips and the duration are the student's part alone.
  json += "  \"summary\": {\"duration_s\": " + seconds(s.duration) +
          field("student_part_start_s", seconds(s.student_part_start)) +
          field("passes", std::to_string(end_.passes)) +
          field("restarts", std::to_string(end_.restarts)) +
          field("beeps", std::to_string(end_.beeps)) +
          field("ended", end_.ended ? "true" : "false") +
          field("closings", std::to_string(s.closings)) +
          field("closed", std::to_string(s.closed)) +
          field("refused", std::to_string(s.refused)) +
          field("closing_trips", std::to_string(s.closing_trips)) +
          field("ignored", std::to_string(s.ignored)) +
          field("trips", std::to_string(s.trips)) + field("trips_by_cause", by_cause) +
          field("first_closing_s",
                s.first_closing_time ? seconds(*s.first_closing_time) : std::string("null")) +
          field("longest_on_grid_s", seconds(s.longest_on_grid)) +
          field("reached_goal", s.reached_goal ? "true" : "false") + field("best_closing", [&s] {
            if (!s.best_closing) return std::string("null");
            const Assessment& a = s.best_closing->assessment;
            return "{\"time_s\": " + seconds(s.best_closing->time) +
                   field("verdict", json_string(verdict_name(a.verdict))) +
                   field("within_practice", a.within_practice ? "true" : "false") +
                   field("criteria", json_string(a.criteria)) +
                   field("criteria_met", std::to_string(a.criteria_met())) +
                   field("phase_angle_deg", number(a.phase_angle_deg)) +
                   field("slip_hz", number(a.slip_hz)) +
                   field("voltage_difference_pct", number(a.voltage_difference_pct)) + "}";
          }()) + "},\n";
  // The student's log, the lesson's lines included, in Dutch.
  json += "  \"log\": [";
  for (std::size_t i = 0; i < log_.size(); ++i)
    json += std::string(i == 0 ? "\n" : ",\n") + "    {\"time_s\": " + seconds(log_[i].time) +
            field("text", json_string(log_[i].text)) + "}";
  // An empty log closes its bracket on the same line.
  json += log_.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return json;
}

// ---- A watched replay ------------------------------------------------------------

ScriptSource recording_steps(ScriptReader& reader, RecordingReader& recording) {
  // Without this the reader would not hand out comments, and neither the recording nor the watcher
  // would see the header or the student's part.
  reader.keep_comments();
  // Holds references: the reader and the recording must outlive the source.
  return [&reader, &recording]() -> std::optional<ScriptStep> {
    std::optional<ScriptStep> step = reader.next_step();
    if (!step) return step;
    // Each step reaches the recording before it is returned to be played, so what the recording
    // knows runs level with the replay.
    if (step->kind == ScriptStep::Kind::comment)
      recording.comment(step->text);
    else
      recording.token(reader.last_token());
    return step;
  };
}

WatchedReplay replay_watched(ScriptSource source, const RecordingReader* recording,
                             const WatchOptions& options) {
  HeadlessBackend headless(std::move(source));
  // The clock and the position below read from `headless`, which is declared first and so outlives
  // the watcher.
  RunWatcher watcher([&headless] { return static_cast<double>(headless.window_microseconds()) / 1e6; });
  watcher.position_from([&headless] { return headless.idle_points(); });
  watcher.use_criteria(options.criteria);
  watcher.read_recording(recording);
  watcher.trace_to(options.trace);
  // The option is in seconds, the backend counts microseconds.
  headless.set_time_limit(options.time_limit_seconds * 1000000);
  headless.set_comment_reader([&watcher](const std::string& text) { watcher.comment(text); });
  headless.set_handler_observer([&watcher, &options](int key_number, bool starting) {
    watcher.key_handler(key_number, starting);
    if (options.handler_observer) options.handler_observer(key_number, starting);
  });
  headless.set_shot_writer([&options](const std::string& file) {
    // A script can name any file. Unless the caller supplied a writer the replay stops here with a
    // message; the name is quoted and held to a length.
    if (!options.shot_writer)
      throw ShotRefused("the script asks to write " + quote_token(file, 200) +
                        " (shot:), and a replay for a trace or a report writes no file a "
                        "script names");
    options.shot_writer(file);
  });
  set_plant_listener(&watcher);
  // The listener points to a local watcher. This takes it away when the function is left, by an
  // exception too, and, being declared later, before the watcher is destroyed.
  struct StopListening {
    ~StopListening() { set_plant_listener(nullptr); }
  } stop_listening;
  WatchedReplay replay;
  replay.run = run_headless_on(headless);
  // Comes before the results below are taken: it settles the last closing and flushes the trace.
  watcher.finish(RunEnd{static_cast<double>(replay.run.window_microseconds) / 1e6,
                        replay.run.passes, replay.run.restarts, replay.run.beeps,
                        replay.run.ended});
  replay.summary = watcher.summary();
  replay.report_json = watcher.report_json();
  replay.events = watcher.events();
  replay.log = watcher.log();
  return replay;
}

}  // namespace vonar
