// The restart of the simulation after a protection trip, and the counters
// that tools and checks read. A restart abandons whatever runs (the handler
// that found the trip, its callers, the main-loop pass) by unwinding to the
// loop around start_simulation at the top of the program.
#pragma once

#include <cstdint>

namespace vonar {

// Abandons the running handler, its callers and the main-loop pass, and
// starts the simulation afresh. Does not return.
[[noreturn]] void restart_simulation();

// Thrown by restart_simulation, caught around start_simulation.
struct RestartSimulation {};

// Counters for reports and checks.
struct RunCounters {
  std::uint64_t restarts = 0;
  std::uint64_t passes = 0;  // main-loop passes begun (each counts before the read of "K")
};
RunCounters& run_counters();

}  // namespace vonar
