// Watches a run of the simulator through its plant events and writes what
// an instructor looks at afterwards: the trace (one CSV row per main-loop
// pass, with the events since the row before) and the report (every
// closing attempt and trip with its values, and summary figures).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plant/plant_events.h"
#include "plant/plant_state.h"

namespace vonar {

struct ReportedClosing {
  double time = 0;  // s on the run's clock
  ClosingAttempt attempt;
};

struct ReportedTrip {
  double time = 0;
  Trip trip;
  PlantState plant;  // as it stood when the limit was crossed
};

struct RunSummary {
  double duration = 0;
  int closings = 0;
  int closed = 0;
  int refused = 0;
  int closing_trips = 0;
  int trips = 0;
  std::optional<double> first_closing_time;  // first successful closing
  double longest_on_grid = 0;  // longest time paralleled without a trip or an opening
};

// What the run itself says at its end (from the headless run).
struct RunEnd {
  double time = 0;
  std::uint64_t passes = 0;
  std::uint64_t restarts = 0;
  std::uint64_t beeps = 0;
  bool ended = false;
};

class RunWatcher final : public PlantListener {
 public:
  // `clock` gives the run's time in seconds (for vonar-headless the
  // virtual clock of the idle points).
  explicit RunWatcher(std::function<double()> clock);

  // Writes the trace's header now and one row per main-loop pass to `out`
  // (not owned; nullptr: no trace).
  void trace_to(std::FILE* out);

  void closing_attempted(const ClosingAttempt& attempt) override;
  void parallel_switch_opened() override;
  void tripped(const Trip& trip) override;
  void main_loop_pass() override;

  // Ends the trace with a last row when events came after the last pass.
  void finish(const RunEnd& end);

  const std::vector<ReportedClosing>& closings() const { return closings_; }
  const std::vector<ReportedTrip>& trips() const { return trips_; }
  RunSummary summary() const;
  std::string report_json() const;

  // The trace's column names, comma-separated.
  static const char* trace_header();

 private:
  void note_event(const std::string& name);
  void leave_grid(double now);
  void write_row(double now);

  std::function<double()> clock_;
  std::FILE* trace_ = nullptr;
  std::string pending_events_;
  std::vector<ReportedClosing> closings_;
  std::vector<ReportedTrip> trips_;
  std::optional<double> on_grid_since_;
  double longest_on_grid_ = 0;
  RunEnd end_;
};

// The run's clock on the headless backend: its idle points in seconds
// (0 when another backend is installed).
double headless_run_seconds();

}  // namespace vonar
