// The restart of the simulation and the run's counters.
#include "plant/restart.h"

namespace vonar {

namespace {
RunCounters counters;
}  // namespace

RunCounters& run_counters() { return counters; }

void restart_simulation() {
  ++counters.restarts;
  throw RestartSimulation{};
}

}  // namespace vonar
