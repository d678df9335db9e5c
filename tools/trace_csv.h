// A run's trace (vonar-headless --trace) read back for the chart: the
// columns it draws, found by name in the header, every field checked to be
// a number (or empty where the trace leaves one empty), and the events
// column split into events. Nothing read here is ever used but as a number
// or as one of the trace's own event names.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace vonar {

struct TraceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class TraceEventKind {
  closed,   // closing:closed
  refused,  // closing:refused
  tripped,  // closing:tripped (its cause follows as a trip at the same time)
  ignored,  // closing:ignored
  opened,   // opened
  trip,     // trip:CAUSE
  student_part,  // student_part: the lesson's part has ended
};

struct TraceEvent {
  double time = 0;
  TraceEventKind kind = TraceEventKind::trip;
  std::string detail;  // a trip's cause or a refusal's reason, as the trace names it
};

// The columns the chart draws, one value a row; NaN where the trace leaves
// the field empty (the grid's values while it is out) or lacks the column
// (an older trace without the reactive current).
struct Trace {
  std::vector<double> time;
  std::vector<float> speed_setpoint, excitation, gen_emf, gen_voltage, gen_frequency, grid_voltage,
      grid_frequency, lamp_level, synchroscope_angle, active_power, stator_current, power_factor,
      load_angle_deg, reactive_current;
  std::vector<std::uint8_t> generator_on, grid_on, coupling_closed, vector_screen, student_part;
  std::vector<TraceEvent> events;
  bool has_reactive_current = false;
  bool has_vector_screen = false;
  bool has_student_part = false;
  std::size_t rows() const { return time.size(); }
};

// The header a trace starts with begins so.
inline constexpr const char* kTraceHeaderStart = "time,speed_setpoint,";

// Reads a whole trace from `file` (`name` for messages). Throws TraceError
// naming the line for a header without the chart's columns, a field that
// is not a number (in any column but the events, read by the chart or
// not), a row of the wrong length, times that run backwards, an event name
// the trace does not write, or no rows at all.
Trace read_trace(std::FILE* file, const std::string& name);

}  // namespace vonar
