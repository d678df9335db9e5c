// The student's log ("Logboek"): one short Dutch line for every press of
// Shift+S, every trip and every opening of the parallel switch, with the
// numbers that explain it, for instance
//   "Inschakelen geweigerd: frequentie 47,2 Hz, buiten 48–52 Hz"
//   "Ingeschakeld bij 0,05 Hz slip, 1,2 % spanningsverschil, hoek 4°: goed"
//   "Uitgeschakeld: overstroom 146,2 A (grens 145 A)"
// It is shown beside the picture, never in it: the program, its pixels and
// the plant are the same with or without it.
#pragma once

#include <string>

#include "app/assessment.h"
#include "plant/plant_events.h"

namespace vonar {

struct CriteriaSet;

// A number as the log writes it: `decimals` places after a decimal comma.
std::string dutch_number(float value, int decimals);

// The line for a press of Shift+S, judged by `assessment` (its outcome
// as finally known).
std::string log_line(const ClosingAttempt& attempt, ClosingOutcome outcome,
                     const Assessment& assessment);
// The line for a trip.
std::string log_line(const Trip& trip);
// The line for the parallel switch opened with F10.
std::string opened_log_line();
// A line's time in front of it, as --log prints it: "[12,4 s] ...".
std::string timed_log_line(double seconds, const std::string& line);

}  // namespace vonar
