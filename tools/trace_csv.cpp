// Reading a trace back: the header's columns by name, then every row
// field by field.
#include "tools/trace_csv.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace vonar {

namespace {

// The longest line a trace has is a few hundred bytes; this is room.
constexpr std::size_t kMaxLineBytes = 1 << 16;
// Tested before a row is added, so a trace may hold exactly this many rows and the next one is
// refused.
constexpr std::size_t kMaxRows = 50'000'000;

// Marks a value the trace does not have, where 0 would pass for a measurement. NaN is unequal even
// to itself, so test for it with std::isnan and not with ==.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// The enumerators serve as positions in read_trace's index array, and `count` gives its size, so
// it must stay last.
enum class Field {
  time, speed_setpoint, excitation, gen_emf, gen_voltage, gen_frequency, grid_voltage,
  grid_frequency, generator_on, grid_on, coupling_closed, lamp_level, synchroscope_angle,
  active_power, stator_current, power_factor, load_angle_deg, events, reactive_current,
  vector_screen, student_part, count
};

struct Wanted {
  std::string_view name;
  Field field;
  bool required;
};

// Columns are found by name, so the order here is free. A new field needs an entry here and one in
// read_trace's `columns` or `flags` to be stored. The trace's "restarts" is not listed: its fields
// are checked to be numbers but not kept.
constexpr Wanted kWanted[] = {
    {"time", Field::time, true},
    {"speed_setpoint", Field::speed_setpoint, true},
    {"excitation", Field::excitation, true},
    {"gen_emf", Field::gen_emf, true},
    {"gen_voltage", Field::gen_voltage, true},
    {"gen_frequency", Field::gen_frequency, true},
    {"grid_voltage", Field::grid_voltage, true},
    {"grid_frequency", Field::grid_frequency, true},
    {"generator_on", Field::generator_on, true},
    {"grid_on", Field::grid_on, true},
    {"coupling_closed", Field::coupling_closed, true},
    {"lamp_level", Field::lamp_level, true},
    {"synchroscope_angle", Field::synchroscope_angle, true},
    {"active_power", Field::active_power, true},
    {"stator_current", Field::stator_current, true},
    {"power_factor", Field::power_factor, true},
    {"load_angle_deg", Field::load_angle_deg, true},
    {"events", Field::events, true},
    {"reactive_current_a", Field::reactive_current, false},
    {"vector_screen", Field::vector_screen, false},
    {"student_part", Field::student_part, false},
};

// Reads byte by byte so that the length limit takes hold while a line is still growing: a file
// without line breaks is refused early and not loaded whole.
class LineReader {
 public:
  LineReader(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

  // The next line without its line break; false at the end.
  bool next(std::string& line) {
    line.clear();
    for (;;) {
      const int c = std::getc(file_);
      if (c == EOF) {
        // getc returns EOF for a failed read as well as for the end. Without this test a read
        // error would pass for a shorter trace.
        if (std::ferror(file_)) throw TraceError("cannot read " + name_ + ": " + std::strerror(errno));
        // A last line without a line break still counts as a line, while a file that ends in a
        // line break yields no empty line after it.
        if (line.empty()) return false;
        ++number_;
        return true;
      }
      if (c == '\n') {
        ++number_;
        // Takes off the carriage return of a CRLF file, which would otherwise stick to the last
        // column's name and fields.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line += static_cast<char>(c);
      // The line is counted only once it is complete, hence the + 1 in the message.
      if (line.size() > kMaxLineBytes)
        throw TraceError(name_ + ", line " + std::to_string(number_ + 1) + ": longer than a trace's line");
    }
  }
  std::size_t number() const { return number_; }

 private:
  std::FILE* file_;
  // A reference, so the name must outlive the reader.
  const std::string& name_;
  std::size_t number_ = 0;
};

// Keeps empty fields: "a,,b" gives three and an empty text gives one. The views point into the
// caller's text and are valid only until it changes.
std::vector<std::string_view> split(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

// The whole text must be one finite number, whatever the locale: "1.5" and "-2e3" pass, while
// "1.5x", " 1", "nan" and "1e999" give nothing.
std::optional<double> number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  double value = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (*begin == '+') return std::nullopt;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// An empty part is no word, so "trip:" is refused for the nothing after its colon.
bool is_word(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// One name of the events column, or nothing when it is not one the trace writes.
std::optional<TraceEvent> event_of(std::string_view name) {
  const std::vector<std::string_view> parts = split(name, ':');
  for (std::string_view part : parts)
    if (!is_word(part)) return std::nullopt;
  // The time is left for read_trace to set, since the name does not hold it.
  TraceEvent event;
  if (parts.size() == 1 && (parts[0] == "opened" || parts[0] == "student_part")) {
    event.kind = parts[0] == "opened" ? TraceEventKind::opened : TraceEventKind::student_part;
    return event;
  }
  if (parts.size() == 2 && parts[0] == "trip") {
    event.kind = TraceEventKind::trip;
    event.detail = parts[1];
    return event;
  }
  // What is left must be "closing" with an outcome and perhaps a detail. "opened:x" and a bare
  // "trip" also come this far and are refused.
  if (parts[0] != "closing" || parts.size() < 2 || parts.size() > 3) return std::nullopt;
  if (parts[1] == "closed") event.kind = TraceEventKind::closed;
  else if (parts[1] == "refused") event.kind = TraceEventKind::refused;
  else if (parts[1] == "tripped") event.kind = TraceEventKind::tripped;
  else if (parts[1] == "ignored") event.kind = TraceEventKind::ignored;
  else return std::nullopt;
  if (parts.size() == 3) event.detail = parts[2];
  return event;
}

}  // namespace

// Throws at the first thing wrong, so a caller gets a whole trace or none. Every row adds one
// entry to each column's vector, present in the file or not, so one index means the same row in
// all of them.
Trace read_trace(std::FILE* file, const std::string& name) {
  LineReader lines(file, name);
  std::string line;
  const auto where = [&] { return name + ", line " + std::to_string(lines.number()); };
  if (!lines.next(line)) throw TraceError(name + " is empty");
  // rfind from position 0 can match only at the very start, which makes it a test for the prefix.
  if (line.rfind(kTraceHeaderStart, 0) != 0) throw TraceError(name + " is not a trace of vonar-headless");

  // Which field of a row holds each wanted column.
  const std::vector<std::string_view> header = split(line, ',');
  std::size_t index[static_cast<std::size_t>(Field::count)];
  // npos stands for a column the header lacks.
  std::fill(std::begin(index), std::end(index), std::string_view::npos);
  for (const Wanted& wanted : kWanted) {
    // If the header names a column twice, the later one is used.
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == wanted.name) index[static_cast<std::size_t>(wanted.field)] = i;
    if (wanted.required && index[static_cast<std::size_t>(wanted.field)] == std::string_view::npos)
      throw TraceError(name + ": the trace has no column " + std::string(wanted.name));
  }
  const auto at = [&](Field f) { return index[static_cast<std::size_t>(f)]; };

  Trace trace;
  // These tell a column that was absent from one that was read, since the row loop fills both
  // kinds.
  trace.has_reactive_current = at(Field::reactive_current) != std::string_view::npos;
  trace.has_vector_screen = at(Field::vector_screen) != std::string_view::npos;
  trace.has_student_part = at(Field::student_part) != std::string_view::npos;

  struct Column {
    Field field;
    std::vector<float> Trace::*values;
    bool may_be_empty;
  };
  // The grid's columns may be empty because the trace leaves them so while the grid is out; an
  // empty reactive current is accepted too.
  const Column columns[] = {
      {Field::speed_setpoint, &Trace::speed_setpoint, false},
      {Field::excitation, &Trace::excitation, false},
      {Field::gen_emf, &Trace::gen_emf, false},
      {Field::gen_voltage, &Trace::gen_voltage, false},
      {Field::gen_frequency, &Trace::gen_frequency, false},
      {Field::grid_voltage, &Trace::grid_voltage, true},
      {Field::grid_frequency, &Trace::grid_frequency, true},
      {Field::lamp_level, &Trace::lamp_level, false},
      {Field::synchroscope_angle, &Trace::synchroscope_angle, false},
      {Field::active_power, &Trace::active_power, false},
      {Field::stator_current, &Trace::stator_current, false},
      {Field::power_factor, &Trace::power_factor, false},
      {Field::load_angle_deg, &Trace::load_angle_deg, false},
      {Field::reactive_current, &Trace::reactive_current, true},
  };
  struct Flag {
    Field field;
    std::vector<std::uint8_t> Trace::*values;
    std::uint8_t absent;  // the value when the trace lacks the column
  };
  // Without a student_part column every row counts as the student's part.
  const Flag flags[] = {
      {Field::generator_on, &Trace::generator_on, 0},
      {Field::grid_on, &Trace::grid_on, 0},
      {Field::coupling_closed, &Trace::coupling_closed, 0},
      {Field::vector_screen, &Trace::vector_screen, 0},
      {Field::student_part, &Trace::student_part, 1},
  };

  // Lets any first time pass the check for order.
  double last_time = -std::numeric_limits<double>::infinity();
  // Reading a line overwrites the text the header's views point into, so from here on only
  // header.size() may be used.
  while (lines.next(line)) {
    const std::vector<std::string_view> fields = split(line, ',');
    // Keeps the column positions within the row. A blank line counts as one field and is refused
    // here.
    if (fields.size() != header.size())
      throw TraceError(where() + ": " + std::to_string(fields.size()) + " fields, the header has " +
                       std::to_string(header.size()));
    if (trace.rows() >= kMaxRows) throw TraceError(where() + ": more rows than a trace can have");
    // Every field but the events is a number or empty, read or not.
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (i != at(Field::events) && !fields[i].empty() && !number(fields[i]))
        throw TraceError(where() + ": a field that is not a number (column " + std::to_string(i + 1) + ")");
    const std::optional<double> time = number(fields[at(Field::time)]);
    if (!time || *time < 0) throw TraceError(where() + ": the time is not a number of seconds");
    // Equal times are allowed: times are written in hundredths, so neighbouring rows can share
    // one.
    if (*time < last_time) throw TraceError(where() + ": the time runs backwards");
    last_time = *time;
    trace.time.push_back(*time);
    for (const Column& column : columns) {
      std::vector<float>& values = trace.*column.values;
      if (at(column.field) == std::string_view::npos) {
        values.push_back(kMissing);
        continue;
      }
      const std::string_view text = fields[at(column.field)];
      const std::optional<double> value = number(text);
      // Text that is no number was refused above, so this catches an empty field in a column that
      // must have a value.
      if (!value && !(text.empty() && column.may_be_empty))
        throw TraceError(where() + ": a field that is not a number");
      values.push_back(value ? static_cast<float>(*value) : kMissing);
    }
    for (const Flag& flag : flags) {
      std::vector<std::uint8_t>& values = trace.*flag.values;
      if (at(flag.field) == std::string_view::npos) {
        values.push_back(flag.absent);
        continue;
      }
      const std::string_view text = fields[at(flag.field)];
      // Compares the text itself, so "1.0" and an empty field are refused.
      if (text != "0" && text != "1") throw TraceError(where() + ": a switch that is neither 0 nor 1");
      values.push_back(text == "1" ? 1 : 0);
    }
    const std::string_view events = fields[at(Field::events)];
    // Splitting an empty field would give one empty name, which event_of refuses, so a row without
    // events must skip the loop. Two spaces in a row are refused for the same reason.
    if (!events.empty()) {
      for (std::string_view event_name : split(events, ' ')) {
        std::optional<TraceEvent> event = event_of(event_name);
        if (!event) throw TraceError(where() + ": an event the trace does not write");
        // An event gets the time of its row, which can be later than the event itself, as a row
        // lists what came since the row before.
        event->time = *time;
        trace.events.push_back(std::move(*event));
      }
    }
  }
  if (trace.rows() == 0) throw TraceError(name + " holds no rows");
  return trace;
}

}  // namespace vonar
