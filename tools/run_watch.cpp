// The trace and the report of a watched run.
#include "tools/run_watch.h"

#include "plant/restart.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"

namespace vonar {

namespace {

// Nine significant digits read back as the same single-precision value.
std::string number(float value) {
  // The longest result, such as -1.17549435e-38, has 15 characters, so 32 bytes hold it with its
  // terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Two decimals, as in the trace's time column: 12.3456 becomes "12.35".
std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Keeps the sign and does not wrap: -0.5 rad gives about -28.65 degrees.
float degrees(float radians) { return radians * 180.0f / 3.1415927f; }

}  // namespace

// The cast finds out whether the installed backend is the headless one. Idle points times ticks
// per point gives ticks, and a hundred ticks make a second: 250 ticks are 2.5 s. The result moves
// with the idle points and not with real time.
double headless_run_seconds() {
  const auto* headless = dynamic_cast<const HeadlessBackend*>(&backend());
  if (headless == nullptr) return 0;
  return static_cast<double>(headless->idle_points() * HeadlessBackend::kTicksPerIdlePoint) / 100.0;
}

// The clock is called at every closing, opening and trip, so it must hold a function: an empty one
// throws std::bad_function_call there.
RunWatcher::RunWatcher(std::function<double()> clock) : clock_(std::move(clock)) {}

// The names must stand in the order in which write_row prints its values. read_trace looks its
// columns up by these names, so renaming one it requires makes it refuse the trace.
const char* RunWatcher::trace_header() {
  return "time,speed_setpoint,excitation,gen_emf,gen_voltage,gen_frequency,grid_voltage,"
         "grid_frequency,generator_on,grid_on,coupling_closed,lamp_level,synchroscope_angle,"
         "active_power,stator_current,power_factor,load_angle_deg,restarts,events";
}

// Call this before the run starts: events that come while no trace is set are left out of the rows
// for good, though the report still has them.
void RunWatcher::trace_to(std::FILE* out) {
  trace_ = out;
  if (trace_ != nullptr) std::fprintf(trace_, "%s\n", trace_header());
}

// Collects names, separated by spaces, until write_row puts them into a row, as in "closing:closed
// opened". Without a trace nothing would empty the string, so nothing is added. A name must hold
// no space or comma, since the reader splits at both.
void RunWatcher::note_event(const std::string& name) {
  if (trace_ == nullptr) return;
  if (!pending_events_.empty()) pending_events_ += ' ';
  pending_events_ += name;
}

// Ends the current stretch on the grid and keeps it if it is the longest: closed at 10 s and left
// at 25 s counts 15 s. Resetting the start makes a second call do nothing, so an opening that
// follows a trip is not counted again.
void RunWatcher::leave_grid(double now) {
  if (!on_grid_since_) return;
  if (now - *on_grid_since_ > longest_on_grid_) longest_on_grid_ = now - *on_grid_since_;
  on_grid_since_.reset();
}

void RunWatcher::closing_attempted(const ClosingAttempt& attempt) {
  const double now = clock_();
  closings_.push_back(ReportedClosing{now, attempt});
  // A closing reported while a stretch is already running must not move its start, or the stretch
  // would come out too short.
  if (attempt.outcome == ClosingOutcome::closed && !on_grid_since_) on_grid_since_ = now;
  note_event(std::string("closing:") + std::string(closing_outcome_name(attempt.outcome)));
}

void RunWatcher::parallel_switch_opened() {
  leave_grid(clock_());
  note_event("opened");
}

void RunWatcher::tripped(const Trip& trip) {
  const double now = clock_();
  // The plant is copied here, so the report shows its values at the trip whatever the simulation
  // does to it afterwards.
  trips_.push_back(ReportedTrip{now, trip, plant});
  leave_grid(now);
  note_event(std::string("trip:") + std::string(trip_cause_name(trip.cause)));
}

void RunWatcher::main_loop_pass() {
  if (trace_ != nullptr) write_row(clock_());
}

// Needs an open trace; both callers check that first.
void RunWatcher::write_row(double now) {
  const PlantState& p = plant;
  // Only 1 counts as on. Any other value is written as 0, because read_trace accepts nothing but 0
  // and 1 for a switch.
  const bool closed = p.coupling_closed == 1;
  const bool grid = p.grid_on == 1;
  // The grid's columns stay empty while it is out, so a plot breaks its line.
  const std::string grid_voltage = grid ? number(p.grid_voltage) : "";
  const std::string grid_frequency = grid ? number(p.grid_frequency) : "";
  // The generator's voltage and frequency are chosen here: with the coupling open they are its EMF
  // and speed setpoint, with it closed the grid's values.
  std::fprintf(trace_, "%.2f,%.6g,%.6g,%.6g,%.6g,%.6g,%s,%s,%d,%d,%d,%.6g,%.6g,%.6g,%.6g,%.6g,%.6g,%llu,%s\n",
               now, static_cast<double>(p.speed_setpoint), static_cast<double>(p.excitation),
               static_cast<double>(p.gen_emf),
               static_cast<double>(closed ? p.grid_voltage : p.gen_emf),
               static_cast<double>(closed ? p.grid_frequency : p.speed_setpoint),
               grid_voltage.c_str(), grid_frequency.c_str(), p.generator_on == 1 ? 1 : 0,
               grid ? 1 : 0, closed ? 1 : 0, static_cast<double>(p.lamp_level),
               static_cast<double>(p.synchroscope_angle), static_cast<double>(p.active_power),
               static_cast<double>(p.stator_current), static_cast<double>(p.power_factor),
               static_cast<double>(degrees(p.load_angle)),
               static_cast<unsigned long long>(run_counters().restarts), pending_events_.c_str());
  // Each event belongs to one row only.
  pending_events_.clear();
}

// Call this before summary() or report_json(), which take the duration and the end of a running
// stretch from end_. The extra row bears the end's time but the plant's values at this call.
void RunWatcher::finish(const RunEnd& end) {
  end_ = end;
  if (trace_ != nullptr && !pending_events_.empty()) write_row(end.time);
}

RunSummary RunWatcher::summary() const {
  RunSummary s;
  s.duration = end_.time;
  s.closings = static_cast<int>(closings_.size());
  for (const ReportedClosing& c : closings_) {
    switch (c.attempt.outcome) {
      case ClosingOutcome::closed:
        ++s.closed;
        // The closings are in order of arrival, so the first one found is the earliest.
        if (!s.first_closing_time) s.first_closing_time = c.time;
        break;
      case ClosingOutcome::refused: ++s.refused; break;
      case ClosingOutcome::tripped: ++s.closing_trips; break;
    }
  }
  s.trips = static_cast<int>(trips_.size());
  s.longest_on_grid = longest_on_grid_;
  // Still on the grid when the run ended.
  if (on_grid_since_ && end_.time - *on_grid_since_ > s.longest_on_grid)
    s.longest_on_grid = end_.time - *on_grid_since_;
  return s;
}

std::string RunWatcher::report_json() const {
  std::string json = "{\n  \"closings\": [";
  bool first = true;
  for (const ReportedClosing& c : closings_) {
    const ClosingAttempt& a = c.attempt;
    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"time\": " + seconds(c.time) + ", \"outcome\": \"" +
            std::string(closing_outcome_name(a.outcome)) + "\", \"slip\": " + number(a.slip) +
            ", \"voltage_difference\": " + number(a.voltage_difference) +
            ", \"lamp_level\": " + number(a.lamp_level) +
            ", \"synchroscope_angle\": " + number(a.synchroscope_angle) +
            ", \"switching_current\": " + number(a.switching_current) + "}";
  }
  // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
  json += first ? "],\n" : "\n  ],\n";
  json += "  \"trips\": [";
  // The flag now serves the second list, whose first entry must have no comma before it.
  first = true;
  for (const ReportedTrip& t : trips_) {
    const PlantState& p = t.plant;
    json += first ? "\n" : ",\n";
    first = false;
    // The load angle stays in radians here, while the trace has it in degrees.
    json += "    {\"time\": " + seconds(t.time) + ", \"cause\": \"" +
            std::string(trip_cause_name(t.trip.cause)) + "\", \"value\": " +
            number(t.trip.value) + ", \"limit\": " + number(t.trip.limit) +
            ", \"speed_setpoint\": " + number(p.speed_setpoint) +
            ", \"excitation\": " + number(p.excitation) + ", \"gen_emf\": " + number(p.gen_emf) +
            ", \"active_power\": " + number(p.active_power) +
            ", \"stator_current\": " + number(p.stator_current) +
            ", \"load_angle\": " + number(p.load_angle) +
            ", \"synchroscope_angle\": " + number(p.synchroscope_angle) + "}";
  }
  json += first ? "],\n" : "\n  ],\n";
  const RunSummary s = summary();
  char text[512];
  // The string made by seconds() lives until the end of this whole statement, so its c_str() is
  // still valid while snprintf reads it. With no successful closing the field is a JSON null.
  std::snprintf(text, sizeof text,
                "  \"summary\": {\"duration\": %.2f, \"passes\": %llu, \"restarts\": %llu, "
                "\"beeps\": %llu, \"ended\": %s, \"closings\": %d, \"closed\": %d, "
                "\"refused\": %d, \"closing_trips\": %d, \"trips\": %d, "
                "\"first_closing_time\": %s, \"longest_on_grid\": %.2f}\n}\n",
                s.duration, static_cast<unsigned long long>(end_.passes),
                static_cast<unsigned long long>(end_.restarts),
                static_cast<unsigned long long>(end_.beeps),
                end_.ended ? "true" : "false", s.closings, s.closed, s.refused, s.closing_trips,
                s.trips, s.first_closing_time ? seconds(*s.first_closing_time).c_str() : "null",
                s.longest_on_grid);
  json += text;
  return json;
}

}  // namespace vonar
