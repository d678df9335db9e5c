// The lines of the student's log.
#include "app/student_log.h"

#include <cmath>
#include <cstdio>

namespace vonar {

namespace {

// A limit as the log writes it: whole numbers without decimals, others
// with as many as they have (0,067).
std::string limit_number(float value) {
  // Tries 0, 1, 2 and 3 decimals and takes the first at which the scaled value is as good as
  // whole. 145 stops at once and gives "145"; 0.067 scales to 0.067, 0.67 and 6.7 before 67 fits,
  // which gives "0,067".
  for (int decimals = 0; decimals <= 3; ++decimals) {
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    // The tolerance is needed because a float such as 0.067 is not stored exactly, so its scaled
    // value need not equal 67.
    if (std::fabs(std::round(value * scale) - value * scale) < 1e-3f)
      return dutch_number(value, decimals);
  }
  // Reached by a value that needs more than three decimals, such as a third, which is cut to
  // "0,333".
  return dutch_number(value, 3);
}

// "slip 0,42 Hz, toegestaan 0,067 Hz" for a criterion that was not met.
std::string missed(const char* what, const CriterionCheck& c, int decimals, const char* unit) {
  std::string allowed;
  // A range that lies evenly about nought is given by its upper bound alone, though the measured
  // value keeps its sign; other ranges are written as "low tot high". The comparison is exact, so
  // the bounds must be each other's precise opposites.
  if (c.lowest == -c.highest)
    allowed = limit_number(c.highest) + unit;
  else
    allowed = limit_number(c.lowest) + " tot " + limit_number(c.highest) + unit;
  return std::string(what) + " " + dutch_number(c.value, decimals) + unit + ", toegestaan " +
         allowed;
}

// A value outside [low, high] with the fewest decimals (1 to 3) that still
// show it outside: 52.01 Hz is "52,01", not "52,0".
std::string outside_number(float value, float low, float high) {
  for (int decimals = 1; decimals < 3; ++decimals) {
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    // Judges the value as the reader will see it, after rounding. For 52.01 against 52, one
    // decimal shows 52.0, which is not outside, and two show 52.01, which is.
    const float shown = std::round(value * scale) / scale;
    if (shown < low || shown > high) return dutch_number(value, decimals);
  }
  // A value still closer to the limit, such as 52.004, gets here and is written as "52,004".
  return dutch_number(value, 3);
}

}  // namespace

std::string dutch_number(float value, int decimals) {
  // Room for the largest float in fixed notation: a sign, 39 digits, the point and up to six
  // decimals, with the closing null.
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(value));
  std::string s = text;
  // Must run before the point becomes a comma, because the search looks for a point. With one
  // decimal -0.04 prints as "-0.0" and loses its sign, while -0.06 prints as "-0.1" and keeps it.
  if (s.starts_with('-') && s.find_first_not_of("-0.") == std::string::npos)
    s.erase(0, 1);  // no minus sign before a value that reads as nought
  for (char& c : s)
    if (c == '.') c = ',';
  return s;
}

// The lines for an ignored or refused press come from `attempt` alone; `a` is read only once the
// switch has closed, for the tripped and closed outcomes.
std::string log_line(const ClosingAttempt& attempt, ClosingOutcome outcome,
                     const Assessment& a) {
  switch (outcome) {
    case ClosingOutcome::ignored:
      switch (attempt.failed) {
        case ClosingCheck::generator_out:
          return "Shift+S doet niets: de generator is niet ingeschakeld";
        case ClosingCheck::grid_out: return "Shift+S doet niets: het net is niet ingeschakeld";
        default: return "Shift+S doet niets: net en generator zijn niet ingeschakeld";
      }
    case ClosingOutcome::refused:
      // Only the two frequency checks are named here; a refusal for any other check is reported as
      // one of voltage. The limits stand both in the calls to outside_number and in the text, so
      // they have to be changed together.
      if (attempt.failed == ClosingCheck::frequency_below ||
          attempt.failed == ClosingCheck::frequency_above)
        return "Inschakelen geweigerd: frequentie " +
               outside_number(attempt.gen_frequency, 48.0f, 52.0f) +
               " Hz, buiten 48\u201352 Hz";
      return "Inschakelen geweigerd: spanning " +
             outside_number(attempt.gen_voltage, 380.0f, 420.0f) +
             " V, buiten 380\u2013420 V";
    case ClosingOutcome::tripped:
      // Above 145 A the line blames the switching current; at exactly 145 A or less it gives the
      // slip at closing instead.
      if (attempt.switching_current > 145.0f)
        return "Inschakelen mislukt: inschakelstroom " +
               dutch_number(attempt.switching_current, 1) +
               " A (grens 145 A), de lampen waren niet donker";
      return "Ingeschakeld bij " + dutch_number(a.slip_hz, 2) + " Hz slip, maar de machine "
             "viel meteen uit";
    case ClosingOutcome::closed: {
      std::string line = "Ingeschakeld bij " + dutch_number(a.slip_hz, 2) + " Hz slip, " +
                         dutch_number(a.voltage_difference_pct, 1) +
                         " % spanningsverschil, hoek " + dutch_number(a.phase_angle_deg, 0) +
                         "\u00B0";
      // The verdict rests on within_practice alone; the separate criteria only supply the reasons
      // when it is false.
      if (a.within_practice) return line + ": goed";
      std::string why;
      // Puts "; " between reasons but not before the first, so a missed slip and a missed angle
      // read as "slip ...; hoek ...".
      auto add = [&why](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
      if (!a.slip.met()) add(missed("slip", a.slip, 2, " Hz"));
      if (!a.voltage_difference.met())
        add(missed("spanningsverschil", a.voltage_difference, 1, " %"));
      if (!a.phase_angle.met()) add(missed("hoek", a.phase_angle, 0, "\u00B0"));
      return line + ": te ruw (" + why + ")";
    }
  }
  // Each case above returns, so only an outcome that no case names gets here, and its line is
  // empty.
  return {};
}

std::string log_line(const Trip& trip) {
  // The lambda is called on the spot so that each cause can return its text straight into a const
  // string. The measured value has a fixed number of decimals, the limit only those it needs:
  // "146,2 A (grens 145 A)".
  const std::string value_and_limit = [&trip] {
    switch (trip.cause) {
      case TripCause::over_voltage:
        return "overspanning " + dutch_number(trip.value, 1) + " V (grens " +
               limit_number(trip.limit) + " V)";
      case TripCause::over_frequency:
        return "overtoeren " + dutch_number(trip.value, 2) + " Hz (grens " +
               limit_number(trip.limit) + " Hz)";
      case TripCause::over_current:
        return "overstroom " + dutch_number(trip.value, 1) + " A (grens " +
               limit_number(trip.limit) + " A)";
      case TripCause::overload:
        return "overbelasting " + dutch_number(trip.value, 1) + " kW (grens " +
               limit_number(trip.limit) + " kW)";
      case TripCause::reverse_power:
        return "terugvermogen " + dutch_number(trip.value, 1) + " kW (grens " +
               limit_number(trip.limit) + " kW)";
      case TripCause::load_angle:
        return "lasthoek " + dutch_number(trip.value, 1) + "\u00B0 (grens " +
               limit_number(trip.limit) + "\u00B0), de machine viel uit de pas";
      case TripCause::switching_current:
        return "inschakelstroom " + dutch_number(trip.value, 1) + " A (grens " +
               limit_number(trip.limit) + " A)";
    }
    // A cause without a case adds nothing after "Uitgeschakeld: ".
    return std::string();
  }();
  return "Uitgeschakeld: " + value_and_limit;
}

std::string opened_log_line() { return "Parallelschakelaar geopend"; }

std::string timed_log_line(double seconds, const std::string& line) {
  // The narrowing to float does not show at one decimal: after four hours, 14400 s, neighbouring
  // floats are still only about 0.001 s apart.
  return "[" + dutch_number(static_cast<float>(seconds), 1) + " s] " + line;
}

}  // namespace vonar
