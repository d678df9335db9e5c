// The sync-check assessment of closings and the criteria sets.
#include "app/assessment.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/headless/key_script.h"

namespace vonar {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kDegreesPerHalfTurn = 180.0f;
constexpr float kFullTurnDegrees = 360.0f;
constexpr float kPercent = 100.0f;
// A criteria file is a few lines.
constexpr std::size_t kLargestCriteriaFile = 16 * 1024;

// The margin is the smaller of the distances to the two bounds, so it turns negative as soon as
// the value leaves the window on either side. For a window of -10 to 10 and a value of 12, below
// is 22 and above is -2, which gives limit 10 and margin -2. A value exactly in the middle takes
// the highest bound as its limit.
CriterionCheck check(float value, const CriterionWindow& window) {
  CriterionCheck c;
  c.value = value;
  c.lowest = window.lowest;
  c.highest = window.highest;
  const float below = value - window.lowest;   // inside when >= 0
  const float above = window.highest - value;  // inside when >= 0
  if (below < above) {
    c.limit = window.lowest;
    c.margin = below;
  } else {
    c.limit = window.highest;
    c.margin = above;
  }
  return c;
}

// How far inside its window a check lies, in halves of the window's width.
float relative_margin(const CriterionCheck& c) {
  const float half = (c.highest - c.lowest) / 2.0f;
  // 1 in the middle of the window, 0 on a bound and negative outside, so that hertz, per cent and
  // degrees can be compared. A window whose two ends are equal has no width to divide by: a value
  // on it counts as 0, one off it keeps its plain negative margin.
  return half > 0.0f ? c.margin / half : (c.margin >= 0.0f ? 0.0f : c.margin);
}

// The order better_closing ranks by, kept apart from the order of the enum's values. A new verdict
// needs a rank here, or it falls through to 0 and ties with ignored.
int verdict_rank(Verdict v) {
  switch (v) {
    case Verdict::within_practice: return 4;
    case Verdict::simulator_only: return 3;
    case Verdict::tripped: return 2;
    case Verdict::refused: return 1;
    case Verdict::ignored: return 0;
  }
  return 0;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped at the end as well, so a file with CRLF line endings reads like
  // one with plain newlines.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// A decimal number, the whole text of it (strtof: not every library has
// floating-point from_chars, the browser build's among them).
bool read_float(std::string_view text, float& value) {
  if (text.empty() || text.size() > 64) return false;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  value = std::strtof(copy.c_str(), &end);
  // strtof stops at the first character it cannot use, so end must have reached the end of the
  // copy. It also accepts "inf" and "nan", which isfinite turns away.
  return errno == 0 && end == copy.c_str() + copy.size() && std::isfinite(value);
}

bool read_window(std::string_view text, CriterionWindow& window) {
  text = trimmed(text);
  const auto space = text.find_first_of(" \t");
  if (space == std::string_view::npos) return false;
  // The second part is everything after the first blank, so a third number is refused: "0 5 7"
  // leaves "5 7", which read_float does not take whole. A refusal can leave the window half
  // filled; read_criteria_text then gives up the whole set.
  return read_float(trimmed(text.substr(0, space)), window.lowest) &&
         read_float(trimmed(text.substr(space + 1)), window.highest) &&
         window.lowest <= window.highest;
}

// Printable text of at most 200 bytes, for names and sources read from a file.
std::string kept_text(std::string_view text) {
  std::string kept;
  // Without the cast, bytes from 0x80 up, as in UTF-8 letters, would be negative where char is
  // signed and would be dropped as control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f && kept.size() < 200) kept += c;
  return kept;
}

}  // namespace

const std::vector<CriteriaSet>& builtin_criteria() {
  // Built at the first call and kept until the program ends, so references to the sets stay valid.
  // The values fill the fields of CriteriaSet by position, and the entry put first is the default
  // set.
  static const std::vector<CriteriaSet> sets = {
      {"c50",
       "IEEE C50.12 / C50.13, synchronous generators: slip within 0.067 Hz, the generator 0 to "
       "5 % above the grid, phase within 10 degrees (figures as commonly quoted)",
       {-0.067f, 0.067f}, {0.0f, 5.0f}, {-10.0f, 10.0f}, 0.083f},
      {"1547",
       "IEEE 1547-2018, table 5, units of 0 to 500 kVA: slip within 0.3 Hz, voltage within "
       "10 %, phase within 20 degrees (figures as commonly quoted)",
       {-0.3f, 0.3f}, {-10.0f, 10.0f}, {-20.0f, 20.0f}, 0.083f},
      {"relay",
       "a sync-check relay (device 25) as set in the field, one published setting: the "
       "generator 0 to 0.10 Hz fast, voltage within 5.1 %, phase within 10 degrees, breaker "
       "closing time 83 ms",
       {0.0f, 0.10f}, {-5.1f, 5.1f}, {-10.0f, 10.0f}, 0.083f},
  };
  return sets;
}

const CriteriaSet& default_criteria() { return builtin_criteria().front(); }

// Fills the set line by line and gives up at the first bad line, with its number in error; blank
// and comment lines count in that number. A key given twice keeps its last value.
std::optional<CriteriaSet> read_criteria_text(std::string_view text, std::string& error) {
  CriteriaSet set;
  set.source = "a teacher's own set";
  // A window left out and one written as "0 0" look the same in the set, so these flags record
  // which windows the file gave.
  bool slip = false, voltage = false, phase = false;
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Without a last newline, end is npos and the line above has already taken the whole rest.
    // Adding 1 to npos would wrap round to 0 and read the same line for ever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Cut before the line is split, so a "#" ends the value even inside a name or a source.
    if (const auto comment = line.find('#'); comment != std::string_view::npos)
      line = line.substr(0, comment);
    line = trimmed(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_number) + ": " + why;
      return std::nullopt;
    };
    if (equals == std::string_view::npos) return fail("not \"key = value\": " + quote_token(line));
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "name") {
      set.name = kept_text(value);
      if (set.name.empty()) return fail("the name is empty");
    } else if (key == "source") {
      set.source = kept_text(value);
    } else if (key == "slip_hz") {
      if (!read_window(value, set.slip_hz)) return fail("slip_hz takes two numbers, lowest first");
      slip = true;
    } else if (key == "voltage_difference_pct") {
      if (!read_window(value, set.voltage_difference_pct))
        return fail("voltage_difference_pct takes two numbers, lowest first");
      voltage = true;
    } else if (key == "phase_angle_deg") {
      if (!read_window(value, set.phase_angle_deg))
        return fail("phase_angle_deg takes two numbers, lowest first");
      phase = true;
    } else if (key == "breaker_closing_time_s") {
      if (!read_float(value, set.breaker_closing_time_s) || set.breaker_closing_time_s < 0.0f ||
          set.breaker_closing_time_s > 10.0f)
        return fail("breaker_closing_time_s takes a number of seconds from 0 to 10");
    } else {
      return fail("unknown key " + quote_token(key));
    }
  }
  // The source and the closing time are not asked for here, since both start with a default.
  if (set.name.empty() || !slip || !voltage || !phase) {
    error = "a criteria file needs name, slip_hz, voltage_difference_pct and phase_angle_deg";
    return std::nullopt;
  }
  return set;
}

std::optional<CriteriaSet> criteria_named_or_read(const std::string& name_or_file,
                                                  std::string& error) {
  // Built-in names go before files: a file called c50 in the working directory has to be given as
  // ./c50.
  for (const CriteriaSet& set : builtin_criteria())
    if (set.name == name_or_file) return set;
  std::FILE* file = std::fopen(name_or_file.c_str(), "rb");
  if (file == nullptr) {
    error = "no criteria set " + quote_token(name_or_file, 200) +
            " (c50, 1547, relay, or a file that can be read)";
    return std::nullopt;
  }
  std::string text;
  char block[4096];
  std::size_t got = 0;
  // The size is tested before a block is added, so the text passes the limit by one block at most.
  // That is enough for the check below to see that the file is too long, without reading it to its
  // end.
  while ((got = std::fread(block, 1, sizeof block, file)) > 0 &&
         text.size() <= kLargestCriteriaFile)
    text.append(block, got);
  // Asked before fclose, after which the stream may no longer be used.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || text.size() > kLargestCriteriaFile) {
    error = "cannot read the criteria file " + quote_token(name_or_file, 200) +
            (failed ? "" : ": longer than 16 KiB");
    return std::nullopt;
  }
  std::string why;
  std::optional<CriteriaSet> set = read_criteria_text(text, why);
  if (!set) error = "the criteria file " + quote_token(name_or_file, 200) + ", " + why;
  return set;
}

float phase_angle_degrees(float lamp_time, float slip_hz) {
  // The lamps' sine argument, as the synchronising lamps compute it.
  const float argument = 4.0f * kPi * slip_hz * lamp_time;
  float degrees = (argument - kPi / 2.0f) * kDegreesPerHalfTurn / kPi;
  // fmod keeps the sign and leaves less than a full turn either way, so one turn added or taken
  // off is enough: 270 becomes -90. Exactly -180 becomes 180, so that phase opposition has a
  // single value.
  degrees = std::fmod(degrees, kFullTurnDegrees);
  if (degrees > kDegreesPerHalfTurn) degrees -= kFullTurnDegrees;
  if (degrees <= -kDegreesPerHalfTurn) degrees += kFullTurnDegrees;
  return degrees;
}

std::string_view verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::within_practice: return "within_practice";
    case Verdict::simulator_only: return "simulator_only";
    case Verdict::tripped: return "tripped";
    case Verdict::refused: return "refused";
    case Verdict::ignored: return "ignored";
  }
  return "unknown";
}

int Assessment::criteria_met() const {
  return (slip.met() ? 1 : 0) + (voltage_difference.met() ? 1 : 0) + (phase_angle.met() ? 1 : 0);
}

Assessment assess_closing(const ClosingAttempt& attempt, ClosingOutcome outcome, float lamp_time,
                          const CriteriaSet& criteria) {
  Assessment a;
  a.criteria = criteria.name;
  a.slip_hz = attempt.gen_frequency - attempt.grid_frequency;
  // A generator at 410 V on a grid at 400 V gives 2.5 %. A grid at 0 V has no percentage, and the
  // difference is then set to 0 instead of dividing by zero.
  a.voltage_difference_pct = attempt.grid_voltage != 0.0f
                                 ? (attempt.gen_voltage - attempt.grid_voltage) /
                                       attempt.grid_voltage * kPercent
                                 : 0.0f;
  a.phase_angle_deg = phase_angle_degrees(lamp_time, a.slip_hz);
  // The angle the slip covers while the breaker closes: 0.1 Hz over 0.083 s is about 3 degrees,
  // negative when the generator runs slow.
  a.advance_deg = a.slip_hz * criteria.breaker_closing_time_s * kFullTurnDegrees;
  a.slip = check(a.slip_hz, criteria.slip_hz);
  a.voltage_difference = check(a.voltage_difference_pct, criteria.voltage_difference_pct);
  a.phase_angle = check(a.phase_angle_deg, criteria.phase_angle_deg);
  // The figures and checks above are filled in whatever the outcome, and must come first because
  // criteria_met reads them. The criteria decide the verdict of a closing that held; for the other
  // outcomes within_practice stays false.
  switch (outcome) {
    case ClosingOutcome::closed:
      a.within_practice = a.criteria_met() == 3;
      a.verdict = a.within_practice ? Verdict::within_practice : Verdict::simulator_only;
      break;
    case ClosingOutcome::tripped: a.verdict = Verdict::tripped; break;
    case ClosingOutcome::refused: a.verdict = Verdict::refused; break;
    case ClosingOutcome::ignored: a.verdict = Verdict::ignored; break;
  }
  return a;
}

bool better_closing(const Assessment& a, const Assessment& b) {
  if (verdict_rank(a.verdict) != verdict_rank(b.verdict))
    return verdict_rank(a.verdict) > verdict_rank(b.verdict);
  const auto worst = [](const Assessment& x) {
    // In the c50 set a slip of 0.0335 Hz gives 0.5, a voltage difference of 4 % gives 0.4 and a
    // phase of 2 degrees gives 0.8, so the voltage stands for the whole closing.
    return std::min({relative_margin(x.slip), relative_margin(x.voltage_difference),
                     relative_margin(x.phase_angle)});
  };
  // Strictly greater, so two equal closings give false in either order.
  return worst(a) > worst(b);
}

}  // namespace vonar
