// The chart: the page laid out in pixels (title, the band of event labels,
// the panels one under the other on one time axis, their legends in the
// right margin), drawn with PLplot's cairo drivers. Only numbers and texts
// made by plot_text reach PLplot.
#include "tools/run_chart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "app/output_file.h"
#include "tools/report_text.h"

namespace vonar {

namespace {

void say(const std::string& line) { std::fprintf(stderr, "vonar-report: %s\n", line.c_str()); }

// ---- Colours ---------------------------------------------------------------------------

enum Colour : PLINT {
  kBackground, kInk, kGridLine, kGenerator, kGridReference, kLimit, kWindow, kClosed, kRefused,
  kTrip, kOpened, kIgnored, kLessonShade, kVectorShade, kPower, kStator, kReactive, kLamps,
  kSynchroscope, kPowerFactor, kLoadAngle, kExcitation, kEmf, kMutedInk, kColourCount
};

struct Rgba {
  PLINT red, green, blue;
  PLFLT alpha;
};

constexpr Rgba kPalette[kColourCount] = {
    {255, 255, 255, 1.0},  // background
    {0, 0, 0, 1.0},        // ink
    {205, 205, 205, 1.0},  // grid lines
    {0, 80, 200, 1.0},     // generator
    {120, 120, 120, 0.45}, // the grid's reference, a broad band the generator runs along
    {200, 0, 0, 1.0},      // limits that trip
    {0, 140, 0, 1.0},      // the closing window
    {0, 150, 0, 1.0},      // closed
    {235, 120, 0, 1.0},    // refused
    {215, 0, 0, 1.0},      // trip
    {90, 90, 90, 1.0},     // opened
    {0, 120, 210, 1.0},    // ignored
    {214, 228, 248, 1.0},  // lesson part
    {252, 234, 165, 1.0},  // vector diagram
    {150, 0, 170, 1.0},    // active power
    {0, 140, 140, 1.0},    // stator current
    {210, 110, 0, 1.0},    // reactive current
    {185, 145, 0, 1.0},    // lamps
    {80, 80, 80, 1.0},     // synchroscope
    {0, 120, 60, 1.0},     // power factor
    {190, 50, 0, 1.0},     // load angle
    {120, 60, 180, 1.0},   // excitation
    {210, 0, 120, 1.0},    // EMF
    {90, 90, 90, 1.0},     // muted ink
};

// ---- Events ----------------------------------------------------------------------------

std::string words(std::string_view name) {
  std::string text(name);
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// The text a table gives `name`, else the name's words.
template <std::size_t N>
std::string text_of(const std::pair<std::string_view, std::string_view> (&table)[N], std::string_view name) {
  for (const auto& [key, text] : table)
    if (key == name) return std::string(text);
  return words(name);
}

std::string cause_text(std::string_view cause) {
  static constexpr std::pair<std::string_view, std::string_view> kCauses[] = {
      {"over_voltage", "over-voltage 700 V"},   {"over_frequency", "over-frequency 60 Hz"},
      {"over_current", "over-current 145 A"},   {"overload", "overload 96 kW"},
      {"reverse_power", "reverse power -4 kW"}, {"load_angle", "load angle 80°"},
      {"switching_current", "switching current 145 A"},
  };
  return text_of(kCauses, cause);
}

std::string reason_text(std::string_view reason) {
  static constexpr std::pair<std::string_view, std::string_view> kReasons[] = {
      {"frequency_below_48_hz", "f < 48 Hz"}, {"frequency_above_52_hz", "f > 52 Hz"},
      {"voltage_below_380_v", "U < 380 V"},   {"voltage_above_420_v", "U > 420 V"},
      {"generator_out", "generator out"},     {"grid_out", "grid out"},
      {"both_out", "both out"},
  };
  return text_of(kReasons, reason);
}

struct Mark {
  double time = 0;
  Colour colour = kTrip;
  std::string label;
  std::string short_label;  // for a chart crowded with events
};

std::string short_cause(std::string_view cause) {
  static constexpr std::pair<std::string_view, std::string_view> kCauses[] = {
      {"over_voltage", "U>700V"},   {"over_frequency", "f>60Hz"},   {"over_current", "I>145A"},
      {"overload", "P>96kW"},       {"reverse_power", "P<-4kW"},    {"load_angle", "δ>80°"},
      {"switching_current", "Is>145A"},
  };
  return text_of(kCauses, cause);
}

std::string short_reason(std::string_view reason) {
  std::string text = reason_text(reason);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

// The trace's events as marks: a closing that tripped and its trip are one.
std::vector<Mark> marks_of(const Trace& trace, const ChartText& text) {
  std::vector<Mark> marks;
  std::size_t refusal = 0;
  std::size_t closing = 0;
  const std::vector<TraceEvent>& events = trace.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const TraceEvent& e = events[i];
    Mark mark;
    mark.time = e.time;
    switch (e.kind) {
      case TraceEventKind::closed: {
        mark.colour = kClosed;
        const std::string verdict = closing < text.verdicts.size() ? text.verdicts[closing] : "";
        ++closing;
        mark.label = verdict.empty() ? "closed" : "closed, " + verdict;
        mark.short_label = verdict.empty()                 ? "closed"
                           : verdict == "within practice" ? "closed, good"
                                                           : "closed, rough";
        break;
      }
      case TraceEventKind::refused: {
        mark.colour = kRefused;
        std::string reason = e.detail;
        if (reason.empty() && refusal < text.refusals.size()) reason = text.refusals[refusal];
        ++refusal;
        mark.label = reason.empty() ? "refused" : "refused: " + reason_text(reason);
        mark.short_label = reason.empty() ? "refused" : "refused " + short_reason(reason);
        break;
      }
      case TraceEventKind::ignored:
        mark.colour = kIgnored;
        mark.label = e.detail.empty() ? "ignored" : "ignored: " + reason_text(e.detail);
        mark.short_label = "ignored";
        break;
      case TraceEventKind::opened:
        mark.colour = kOpened;
        mark.label = "opened";
        mark.short_label = "opened";
        break;
      case TraceEventKind::tripped:
        mark.label = "closing tripped";
        mark.short_label = "closing trip";
        if (i + 1 < events.size() && events[i + 1].kind == TraceEventKind::trip &&
            events[i + 1].time == e.time) {
          mark.label += ": " + cause_text(events[i + 1].detail);
          mark.short_label += " " + short_cause(events[i + 1].detail);
          ++i;
        }
        break;
      case TraceEventKind::trip:
        mark.label = "trip: " + cause_text(e.detail);
        mark.short_label = "trip " + short_cause(e.detail);
        break;
      case TraceEventKind::student_part:
        continue;  // the lesson's shading ends there
    }
    marks.push_back(std::move(mark));
  }
  return marks;
}

// ---- The page --------------------------------------------------------------------------

// Positions on the page in pixels from its top left, turned into PLplot's
// normalised coordinates (0 to 1, from the bottom left).
struct Page {
  double width, height;
  double x(double px) const { return px / width; }
  double y(double py) const { return 1.0 - py / height; }
};

struct Series {
  const std::vector<float>* values;
  Colour colour;
  double width;
  std::string label;
  // The rows the series is drawn for.
  std::function<bool(std::size_t)> shown;
  double scale = 1.0;
  bool right_axis = false;
  bool broad = false;  // a reference: a broad, pale band
};

struct Level {
  double value;
  Colour colour;
  std::string label;
  bool right_axis = false;
  PLINT style = 2;  // PLplot's line style: 1 solid, 2 dashed, 3 dotted, ...
};

struct Axis {
  std::string label;
  double low = 0;
  double high = 1;
  bool used = false;
};

struct Panel {
  std::string name;
  Axis left, right;
  std::vector<Series> series;
  std::vector<Level> levels;
  // When not 0, the right scale is the left one times this: a second
  // reading of the same curve.
  double right_per_left = 0;
  Colour right_colour = kInk;  // the right scale's, its curve's colour
};

// A panel named `name` with its scale on the left, and one on the right
// when `right` names it.
Panel panel_of(std::string name, std::string left, std::string right = {}) {
  Panel p;
  p.name = std::move(name);
  p.left.label = std::move(left);
  p.left.used = true;
  p.right.used = !right.empty();
  p.right.label = std::move(right);
  return p;
}

// The range a panel's axis shows: its data, within `floor` and `ceiling`
// where the data goes beyond them, and never less than `must`.
struct Range {
  double low, high;
};

Range data_range(const Trace& trace, const std::vector<Series>& series, bool right_axis) {
  double low = INFINITY;
  double high = -INFINITY;
  for (const Series& s : series) {
    if (s.right_axis != right_axis) continue;
    for (std::size_t i = 0; i < trace.rows(); ++i) {
      const float v = (*s.values)[i];
      if (!std::isfinite(v) || !s.shown(i)) continue;
      low = std::min(low, v * s.scale);
      high = std::max(high, v * s.scale);
    }
  }
  return {low, high};
}

Range padded(Range data, Range must, Range limits) {
  double low = std::isfinite(data.low) ? std::min(data.low, must.low) : must.low;
  double high = std::isfinite(data.high) ? std::max(data.high, must.high) : must.high;
  low = std::max(low, limits.low);
  high = std::min(high, limits.high);
  const double pad = (high - low) * 0.04;
  return {low - pad, high + pad};
}

// The step between ticks for a range, about `count` of them: 1, 2 or 5 times a power of ten.
double tick_step(double span, double count) {
  const double raw = span / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

class ChartDrawer {
 public:
  ChartDrawer(const Trace& trace, const ChartText& text, int width, int height)
      : trace_(trace), text_(text), page_{static_cast<double>(width), static_cast<double>(height)} {
    // Sizes are laid out for 1600 x 1200 (A4 at 200 dots an inch) and
    // scaled with the page.
    scale_ = std::clamp(std::min(page_.width / 1600.0, page_.height / 1200.0), 0.25, 5.0);
    t0_ = std::min(0.0, trace.time.front());
    t1_ = trace.time.back();
    minutes_ = t1_ - t0_ > 600;
    if (t1_ <= t0_) t1_ = t0_ + 1;
  }

  void draw() {
    plscmap0n(kColourCount);
    plscolbg(255, 255, 255);
    plinit();
    for (PLINT i = 0; i < kColourCount; ++i)
      plscol0a(i, kPalette[i].red, kPalette[i].green, kPalette[i].blue, kPalette[i].alpha);
    pladv(0);

    const std::vector<Panel> panels = make_panels();
    if (trace_.has_student_part)
      lesson_periods_ = periods([&](std::size_t i) { return trace_.student_part[i] == 0; });
    if (trace_.has_vector_screen)
      vector_periods_ = periods([&](std::size_t i) { return trace_.vector_screen[i] == 1; });
    left_px_ = 118 * scale_;
    right_px_ = page_.width - 96 * scale_;
    const double key_bottom = 104 * scale_;
    const double band_bottom = key_bottom + plan_event_band();
    const double bottom = page_.height - 58 * scale_;
    const double header = 27 * scale_;
    const double gap = 5 * scale_;
    const double count = static_cast<double>(panels.size());
    const double plot_height = (bottom - band_bottom - count * (header + gap) + gap) / count;

    draw_title();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const double top = band_bottom + static_cast<double>(i) * (header + plot_height + gap);
      draw_panel(panels[i], top, top + header, top + header + plot_height, i + 1 == panels.size());
    }
    draw_event_band(key_bottom, band_bottom);
    plend();
  }

 private:
  static constexpr double kTextPx = 18;  // the page's text height at 1600 x 1200

  double x_of(double time) const { return minutes_ ? time / 60.0 : time; }

  void text_size(double relative) {
    // PLplot's character height is in millimetres of a 90 dpi page.
    plschr(kTextPx * scale_ * relative / 90.0 * 25.4, 1.0);
  }
  void bold(bool on) { plsfont(PL_FCI_SANS, PL_FCI_UPRIGHT, on ? PL_FCI_BOLD : PL_FCI_MEDIUM); }

  // About how wide a text is at `relative` size, in pixels.
  double text_width(const std::string& text, double relative) const {
    std::size_t characters = 0;
    for (const char c : text)
      if ((static_cast<unsigned char>(c) & 0xC0u) != 0x80u) ++characters;
    return static_cast<double>(characters) * 0.58 * kTextPx * scale_ * relative;
  }

  // A viewport in pixels from the page's top left, with world coordinates
  // in pixels too (y downwards).
  void pixels(double left, double right, double top, double bottom) {
    plvpor(page_.x(left), page_.x(right), page_.y(bottom), page_.y(top));
    plwind(left, right, bottom, top);
  }

  void line(double x0, double y0, double x1, double y1) {
    PLFLT xs[2] = {x0, x1};
    PLFLT ys[2] = {y0, y1};
    plline(2, xs, ys);
  }

  void box(double x0, double y0, double x1, double y1) {
    PLFLT xs[4] = {x0, x1, x1, x0};
    PLFLT ys[4] = {y0, y0, y1, y1};
    plfill(4, xs, ys);
  }

  // A key entry at (x, y): a sample of the line, then its name; returns
  // where the next entry may start.
  double key_entry(double x, double y, Colour colour, double width, PLINT style, bool shade,
                   const std::string& label, double size) {
    plcol0(colour);
    if (shade) {
      box(x, y - 8 * scale_, x + 26 * scale_, y + 8 * scale_);
    } else if (style == 0) {
      plwidth(2.4 * scale_);
      line(x + 13 * scale_, y - 9 * scale_, x + 13 * scale_, y + 9 * scale_);
    } else {
      plwidth(width * scale_);
      pllsty(style);
      line(x, y, x + 26 * scale_, y);
      pllsty(1);
    }
    plwidth(1.0 * scale_);
    plcol0(kInk);
    plptex(x + 33 * scale_, y, 1, 0, 0, label.c_str());
    return x + 33 * scale_ + text_width(label, size) + 22 * scale_;
  }

  void draw_title() {
    pixels(0, page_.width, 0, 110 * scale_);
    plcol0(kInk);
    text_size(1.5);
    bold(true);
    plptex(page_.width / 2, 28 * scale_, 1, 0, 0.5, plot_text(text_.title).c_str());
    bold(false);
    text_size(1.0);
    if (!text_.subtitle.empty()) {
      plcol0(kMutedInk);
      plptex(page_.width / 2, 58 * scale_, 1, 0, 0.5, plot_text(text_.subtitle).c_str());
    }
    // The key of the event marks and the shading, on one line.
    struct Entry {
      Colour colour;
      const char* label;
      bool shade;
    };
    // Only what the chart shows.
    std::vector<Entry> entries;
    for (const Entry& e : {Entry{kClosed, "closed", false}, Entry{kRefused, "refused", false},
                           Entry{kTrip, "trip", false}, Entry{kIgnored, "ignored", false},
                           Entry{kOpened, "opened", false}})
      if (std::any_of(marks_.begin(), marks_.end(), [&e](const Mark& m) { return m.colour == e.colour; }))
        entries.push_back(e);
    if (!lesson_periods_.empty()) entries.push_back({kLessonShade, "lesson part", true});
    if (!vector_periods_.empty()) entries.push_back({kVectorShade, "vector diagram shown", true});
    if (entries.empty()) return;
    const double size = 0.95;
    text_size(size);
    double width = text_width("Events:", size) + 14 * scale_;
    for (const Entry& e : entries) width += 33 * scale_ + text_width(e.label, size) + 22 * scale_;
    double x = (page_.width - width) / 2;
    const double y = 90 * scale_;
    plcol0(kInk);
    plptex(x, y, 1, 0, 0, "Events:");
    x += text_width("Events:", size) + 14 * scale_;
    for (const Entry& e : entries) x = key_entry(x, y, e.colour, 2.4, 0, e.shade, e.label, size);
    text_size(1.0);
  }

  // The runs of rows where `in` holds, each from its first row's time to
  // the time of the row after it (a row's state holds until the next).
  std::vector<std::pair<double, double>> periods(const std::function<bool(std::size_t)>& in) const {
    std::vector<std::pair<double, double>> result;
    bool inside = false;
    double start = 0;
    for (std::size_t i = 0; i < trace_.rows(); ++i) {
      if (in(i) && !inside) {
        start = i == 0 ? t0_ : trace_.time[i];
        inside = true;
      }
      if (!in(i) && inside) {
        result.push_back({start, trace_.time[i]});
        inside = false;
      }
    }
    if (inside) result.push_back({start, trace_.time.back()});
    return result;
  }

  void shade(double low, double high) {
    const auto fill = [&](const std::vector<std::pair<double, double>>& spans, Colour colour) {
      plcol0(colour);
      for (const auto& [a, b] : spans) box(x_of(a), low, x_of(b), high);
    };
    fill(lesson_periods_, kLessonShade);
    fill(vector_periods_, kVectorShade);
  }

  // Draws one series through its rows. A row's values hold until the next
  // row, so a gap between rows (the vector diagram writes a row only when
  // it is drawn) is a step, not a slope; a pixel column's rows are reduced
  // to their first, lowest, highest and last when they are many.
  void draw_series(const Series& s, double plot_width_px) {
    plcol0(s.colour);
    plwidth(s.width * scale_);
    pllsty(1);
    std::vector<PLFLT> xs;
    std::vector<PLFLT> ys;
    const double per_column = (x_of(t1_) - x_of(t0_)) / std::max(1.0, plot_width_px);
    const auto add = [&](double x, double y) {
      if (!xs.empty() && x - xs.back() > per_column) {
        xs.push_back(x);
        ys.push_back(ys.back());
      }
      xs.push_back(x);
      ys.push_back(y);
    };
    const auto flush = [&] {
      if (xs.size() >= 2) {
        plline(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
      } else if (xs.size() == 1) {
        line(xs[0], ys[0], xs[0] + per_column, ys[0]);
      }
      xs.clear();
      ys.clear();
    };
    struct Bucket {
      std::size_t first, low, high, last;
    } bucket{};
    bool open = false;
    long column = -1;
    const auto emit = [&] {
      if (!open) return;
      std::size_t order[4] = {bucket.first, bucket.low, bucket.high, bucket.last};
      std::sort(order, order + 4);
      for (std::size_t k = 0; k < 4; ++k) {
        if (k > 0 && order[k] == order[k - 1]) continue;
        add(x_of(trace_.time[order[k]]), (*s.values)[order[k]] * s.scale);
      }
      open = false;
    };
    for (std::size_t i = 0; i < trace_.rows(); ++i) {
      const float v = (*s.values)[i];
      if (!std::isfinite(v) || !s.shown(i)) {
        emit();
        // The last value held until this row.
        if (!xs.empty()) add(x_of(trace_.time[i]), ys.back());
        flush();
        continue;
      }
      const long c = static_cast<long>((x_of(trace_.time[i]) - x_of(t0_)) / per_column);
      if (!open || c != column) {
        emit();
        column = c;
        bucket = {i, i, i, i};
        open = true;
      } else {
        bucket.last = i;
        if (v < (*s.values)[bucket.low]) bucket.low = i;
        if (v > (*s.values)[bucket.high]) bucket.high = i;
      }
    }
    emit();
    flush();
    plwidth(1.0 * scale_);
  }

  bool level_shown(const Panel& panel, const Level& level) const {
    const Axis& axis = level.right_axis ? panel.right : panel.left;
    return level.value >= axis.low && level.value <= axis.high;
  }

  // The panel's name and key on a line above it, outside the data.
  void draw_header(const Panel& panel, double top, double bottom) {
    pixels(left_px_ - 110 * scale_, page_.width, top, bottom);
    const double size = 0.95;
    text_size(size);
    const double y = bottom - 10 * scale_;
    double x = left_px_ - 104 * scale_;
    plcol0(kInk);
    bold(true);
    plptex(x, y, 1, 0, 0, panel.name.c_str());
    bold(false);
    x += text_width(panel.name, size) * 1.22 + 30 * scale_;
    for (const Series& s : panel.series)
      x = key_entry(x, y, s.colour, s.broad ? 8 : 2.4, 1, false, s.label, size);
    for (const Level& level : panel.levels)
      if (!level.label.empty() && level_shown(panel, level))
        x = key_entry(x, y, level.colour, 1.6, level.style, false, level.label, size);
    text_size(1.0);
  }

  void draw_panel(const Panel& panel, double header_top, double top, double bottom, bool last) {
    draw_header(panel, header_top, top);
    const double plot_width = right_px_ - left_px_;
    plvpor(page_.x(left_px_), page_.x(right_px_), page_.y(bottom), page_.y(top));
    const auto window = [&](const Axis& axis) { plwind(x_of(t0_), x_of(t1_), axis.low, axis.high); };
    window(panel.left);
    shade(panel.left.low, panel.left.high);

    // The grid's reference lines, under everything drawn on it.
    const double x_step = tick_step(x_of(t1_) - x_of(t0_), 12);
    const double y_step = tick_step(panel.left.high - panel.left.low, 4);
    plcol0(kGridLine);
    plwidth(1.0 * scale_);
    plbox("g", x_step, 0, "g", y_step, 0);

    // Every event's line, across every panel.
    plwidth(1.6 * scale_);
    for (const Mark& mark : marks_) {
      plcol0(mark.colour);
      line(x_of(mark.time), panel.left.low, x_of(mark.time), panel.left.high);
    }

    // Limits and references.
    for (const Level& level : panel.levels) {
      if (!level_shown(panel, level)) continue;
      window(level.right_axis ? panel.right : panel.left);
      plcol0(level.colour);
      plwidth(1.6 * scale_);
      pllsty(level.style);
      line(x_of(t0_), level.value, x_of(t1_), level.value);
      pllsty(1);
    }

    // The broad references first, the thin lines over them.
    for (int pass = 0; pass < 2; ++pass) {
      for (const Series& s : panel.series) {
        if (s.broad != (pass == 0)) continue;
        window(s.right_axis ? panel.right : panel.left);
        draw_series(s, plot_width);
      }
    }

    // The frame and its scales; a second scale in its curve's colour.
    window(panel.left);
    plcol0(kInk);
    plwidth(1.2 * scale_);
    text_size(0.9);
    plbox(last ? "bcnst" : "bcst", x_step, 0, panel.right.used ? "bnstv" : "bcnstv", y_step, 0);
    text_size(1.0);
    plmtex("l", 4.2, 0.5, 0.5, panel.left.label.c_str());
    if (panel.right.used) {
      window(panel.right);
      plcol0(panel.right_colour);
      text_size(0.9);
      plbox("", 0, 0, "cmstv", tick_step(panel.right.high - panel.right.low, 4), 0);
      text_size(1.0);
      plmtex("r", 3.6, 0.5, 0.5, panel.right.label.c_str());
    }
    plcol0(kInk);
    if (last) plmtex("b", 2.4, 0.5, 0.5, minutes_ ? "time (min)" : "time (s)");
  }

  // ---- The event band ----------------------------------------------------------------
  // Above the panels, each event's label joined to its line. A few events
  // get their whole label on one of three rows; a chart crowded with them
  // gets short labels standing upright, side by side, each with a leader
  // to its mark. Events of one kind that would share a place share a label
  // ("trip: overload, 12 times"; "trip P>96kW ×12").

  struct Group {
    Colour colour = kTrip;
    double x = 0;       // the first mark's, in x units
    double last_x = 0;  // the last mark's
    int count = 0;
    std::string base;
    int row = 0;           // flat: the row it is drawn on
    bool leftwards = false;  // flat: drawn to the left of its mark
    double place = 0;      // upright: where the label stands, in x units
    std::string text(bool upright) const {
      if (count == 1) return base;
      return upright ? base + " ×" + std::to_string(count) : base + ", " + std::to_string(count) + " times";
    }
  };

  double band_px() const { return (x_of(t1_) - x_of(t0_)) / (right_px_ - left_px_); }  // x units a pixel
  static constexpr double kBandText = 0.92;

  // Marks with the same label less than `reach(label)` apart share one.
  std::vector<Group> group_marks(bool upright, const std::function<double(const Group&)>& reach) const {
    std::vector<Group> groups;
    for (const Mark& mark : marks_) {
      const std::string& label = upright ? mark.short_label : mark.label;
      const double x = x_of(mark.time);
      if (!groups.empty() && groups.back().base == label && x < groups.back().last_x + reach(groups.back())) {
        ++groups.back().count;
        groups.back().last_x = x;
        continue;
      }
      Group g;
      g.colour = mark.colour;
      g.x = g.last_x = x;
      g.count = 1;
      g.base = label;
      groups.push_back(std::move(g));
    }
    return groups;
  }

  // The whole labels on three rows; false when they do not fit.
  bool lay_out_flat(std::vector<Group>& groups) const {
    const double px = band_px();
    const double page_end = x_of(t0_) + (page_.width - 8 * scale_ - left_px_) * px;
    const int rows = 3;
    std::vector<double> row_end(rows, -INFINITY);
    for (Group& g : groups) {
      const double width = (text_width(g.text(false), kBandText) + 14 * scale_) * px;
      g.leftwards = g.x + width > page_end;
      const double from = g.leftwards ? g.x - width : g.x;
      g.row = -1;
      for (int r = 0; r < rows && g.row < 0; ++r)
        if (row_end[r] < from) g.row = r;
      if (g.row < 0) return false;
      row_end[g.row] = g.leftwards ? g.x : g.x + width;
    }
    return true;
  }

  // Upright labels side by side, each as near its mark as the others let it.
  void lay_out_upright(std::vector<Group>& groups) const {
    const double px = band_px();
    const double spacing = (kTextPx * kBandText * 1.15 + 2) * scale_ * px;
    const double low = x_of(t0_) - 100 * scale_ * px;
    const double high = x_of(t0_) + (page_.width - 12 * scale_ - left_px_) * px;
    double at = low;
    for (Group& g : groups) {
      g.place = std::max((g.x + g.last_x) / 2, at);
      at = g.place + spacing;
    }
    at = high;
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
      g->place = std::min(g->place, at);
      at = g->place - spacing;
    }
  }

  // Decides how the band shows the events; returns its height in pixels.
  double plan_event_band() {
    text_size(kBandText);
    const double px = band_px();
    groups_ = group_marks(false, [&](const Group& g) {
      return (text_width(g.base + ", 99 times", kBandText) + 14 * scale_) * px;
    });
    upright_ = !lay_out_flat(groups_);
    if (!upright_) return 76 * scale_;
    const double spacing = (kTextPx * kBandText * 1.15 + 2) * scale_ * px;
    groups_ = group_marks(true, [&](const Group&) { return spacing; });
    // Too many for the width: a kind's labels share more widely.
    const double width = (page_.width - left_px_) * px;
    for (double reach = spacing * 4; static_cast<double>(groups_.size()) * spacing > width && reach < width;
         reach *= 2)
      groups_ = group_marks(true, [&](const Group&) { return reach; });
    lay_out_upright(groups_);
    double longest = 0;
    for (const Group& g : groups_) longest = std::max(longest, text_width(g.text(true), kBandText));
    return std::clamp(longest + 40 * scale_, 76 * scale_, 190 * scale_);
  }

  void draw_event_band(double top, double bottom) {
    const double px = band_px();
    plvpor(page_.x(0), page_.x(page_.width), page_.y(bottom), page_.y(top));
    plwind(x_of(t0_) - left_px_ * px, x_of(t0_) + (page_.width - left_px_) * px, bottom - top, 0);
    text_size(kBandText);
    const double height = bottom - top;
    plwidth(1.4 * scale_);
    for (const Group& g : groups_) {
      plcol0(g.colour);
      if (!upright_) {
        const double y = height - 12 * scale_ - g.row * 22 * scale_;
        line(g.x, height, g.x, y - 8 * scale_);
        plptex(g.leftwards ? g.x - 5 * scale_ * px : g.x + 5 * scale_ * px, y, 1, 0,
               g.leftwards ? 1.0 : 0.0, g.text(false).c_str());
        continue;
      }
      // A leader up from the mark, across to the label, and the label upright.
      const double kink = height - 8 * scale_;
      const double foot = height - 22 * scale_;
      PLFLT xs[3] = {g.x, g.x, g.place};
      PLFLT ys[3] = {height, kink, foot};
      plline(3, xs, ys);
      const double text_x = g.place + kTextPx * kBandText * 0.36 * scale_ * px;
      plptex(text_x, foot - 3 * scale_, 0, -1, 0, g.text(true).c_str());
    }
    text_size(1.0);
  }

  std::vector<Panel> make_panels() {
    marks_ = marks_of(trace_, text_);
    const Trace& t = trace_;
    const auto generator = [&t](std::size_t i) { return t.generator_on[i] == 1; };
    const auto grid = [&t](std::size_t i) { return t.grid_on[i] == 1; };
    const auto before_closing = [&t](std::size_t i) {
      return t.generator_on[i] == 1 && t.grid_on[i] == 1 && t.coupling_closed[i] == 0;
    };
    const auto on_grid = [&t](std::size_t i) { return t.coupling_closed[i] == 1; };
    const auto always = [](std::size_t) { return true; };

    std::vector<Panel> panels;
    const auto finish = [&](Panel& p, Range must_left, Range limits_left, Range must_right,
                            Range limits_right) {
      const Range l = padded(data_range(t, p.series, false), must_left, limits_left);
      p.left.low = l.low;
      p.left.high = l.high;
      if (p.right.used && p.right_per_left > 0) {
        p.right.low = p.left.low * p.right_per_left;
        p.right.high = p.left.high * p.right_per_left;
      } else if (p.right.used) {
        const Range r = padded(data_range(t, p.series, true), must_right, limits_right);
        p.right.low = r.low;
        p.right.high = r.high;
      }
      panels.push_back(std::move(p));
    };

    {
      Panel p = panel_of("Frequency", "Hz");
      p.series.push_back({&t.grid_frequency, kGridReference, 7, "grid", grid});
      p.series.back().broad = true;
      p.series.push_back({&t.gen_frequency, kGenerator, 2.2, "generator", generator});
      p.levels.push_back({48, kWindow, "closing window 48-52 Hz", false, 3});
      p.levels.push_back({52, kWindow, "", false, 3});
      p.levels.push_back({60, kLimit, "trip 60 Hz", false, 2});
      finish(p, {45, 55}, {40, 65}, {}, {});
    }
    {
      Panel p = panel_of("Voltage", "V");
      p.series.push_back({&t.grid_voltage, kGridReference, 7, "grid", grid});
      p.series.back().broad = true;
      p.series.push_back({&t.gen_voltage, kGenerator, 2.2, "generator", generator});
      p.levels.push_back({380, kWindow, "closing window 380-420 V", false, 3});
      p.levels.push_back({420, kWindow, "", false, 3});
      p.levels.push_back({700, kLimit, "trip 700 V", false, 2});
      finish(p, {340, 440}, {300, 760}, {}, {});
    }
    {
      // The synchroscope's needle reads the voltage across the lamps: its
      // angle is one curve with the lamps' on a second scale, unless the
      // trace says otherwise.
      std::vector<double> ratios;
      for (std::size_t i = 0; i < t.rows(); ++i)
        if (before_closing(i) && t.lamp_level[i] > 0.5f)
          ratios.push_back(t.synchroscope_angle[i] * (180.0 / M_PI) / (t.lamp_level[i] * 18.0));
      double ratio = 0;
      if (!ratios.empty()) {
        std::sort(ratios.begin(), ratios.end());
        const double middle = ratios[ratios.size() / 2];
        if (middle > 0 && (ratios.back() - ratios.front()) <= 0.02 * middle) ratio = middle;
      }
      Panel p = panel_of("Lamps, before closing", "V", "deg");
      p.series.push_back({&t.lamp_level, kLamps, 2.2,
                          ratio > 0 ? "across the lamps (right: the synchroscope's needle)" : "across the lamps",
                          before_closing, 18.0});
      if (ratio > 0) {
        p.right_per_left = ratio;
      } else {
        p.series.push_back({&t.synchroscope_angle, kSynchroscope, 1.4, "synchroscope (deg, right)",
                            before_closing, 180.0 / M_PI, true});
      }
      finish(p, {0, 100}, {0, 900}, {0, 10}, {-180, 180});
    }
    {
      Panel p = panel_of("Active power, on the grid", "kW");
      p.series.push_back({&t.active_power, kPower, 2.2, "active power", on_grid});
      p.levels.push_back({96, kLimit, "trip 96 kW", false, 2});
      p.levels.push_back({0, kInk, "0 kW", false, 1});
      p.levels.push_back({-4, kLimit, "trip -4 kW", false, 2});
      finish(p, {-10, 100}, {-60, 200}, {}, {});
    }
    {
      Panel p = panel_of("Current, on the grid", "A");
      p.series.push_back({&t.stator_current, kStator, 2.2, "stator current", on_grid});
      if (t.has_reactive_current)
        p.series.push_back({&t.reactive_current, kReactive, 2.0, "reactive current", on_grid});
      p.levels.push_back({145, kLimit, "trip 145 A", false, 2});
      finish(p, {0, 150}, {-200, 300}, {}, {});
    }
    {
      Panel p = panel_of("Power factor, load angle", "cos φ", "deg");
      p.series.push_back({&t.power_factor, kPowerFactor, 2.2, "power factor", on_grid});
      p.series.push_back({&t.load_angle_deg, kLoadAngle, 2.0, "load angle (deg, right)", on_grid, 1.0, true});
      p.levels.push_back({80, kLimit, "trip 80° load angle", true, 2});
      p.right_colour = kLoadAngle;
      finish(p, {0, 1}, {-1, 1}, {0, 90}, {-180, 180});
    }
    {
      Panel p = panel_of("Excitation, EMF", "excitation", "V");
      p.series.push_back({&t.excitation, kExcitation, 2.2, "excitation", always});
      p.series.push_back({&t.gen_emf, kEmf, 2.0, "EMF (V, right)", generator, 1.0, true});
      p.right_colour = kEmf;
      finish(p, {0, 0.1}, {-10, 10}, {0, 450}, {0, 1000});
    }
    return panels;
  }

  const Trace& trace_;
  const ChartText& text_;
  Page page_;
  double scale_ = 1;
  double t0_ = 0, t1_ = 1;
  bool minutes_ = false;
  double left_px_ = 0, right_px_ = 0;
  std::vector<Mark> marks_;
  std::vector<std::pair<double, double>> lesson_periods_, vector_periods_;
  std::vector<Group> groups_;
  bool upright_ = false;
};

std::string base_name(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The title, the line under it and the refusals' reasons from a report.
ChartText chart_text_of(const nlohmann::json& report) {
  ChartText text;
  const auto string_at = [](const nlohmann::json& object, const char* key) -> std::string {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return {};
    return object[key].get<std::string>();
  };
  const nlohmann::json recording = report.value("recording", nlohmann::json::object());
  text.title = string_at(recording, "student");
  std::vector<std::string> parts;
  if (const std::string recorded = string_at(recording, "recorded"); !recorded.empty())
    parts.push_back("recorded " + recorded);
  if (recording.contains("lesson")) {
    if (const std::string lesson = string_at(recording["lesson"], "name"); !lesson.empty())
      parts.push_back("lesson " + lesson);
  }
  if (!string_at(recording, "version").empty() && recording.value("complete", true) == false)
    parts.push_back("cut off before its end");
  for (const std::string& part : parts) text.subtitle += (text.subtitle.empty() ? "" : ", ") + part;
  // The refusals in the order they came: the lesson's, then the student's.
  std::vector<const nlohmann::json*> lists;
  if (report.contains("lesson") && report["lesson"].is_object() && report["lesson"].contains("closings"))
    lists.push_back(&report["lesson"]["closings"]);
  if (report.contains("closings")) lists.push_back(&report["closings"]);
  for (const nlohmann::json* list : lists) {
    if (!list->is_array()) continue;
    for (const nlohmann::json& c : *list) {
      const std::string outcome = string_at(c, "outcome");
      if (outcome == "refused") text.refusals.push_back(string_at(c, "refused_because"));
      if (outcome != "closed") continue;
      const nlohmann::json assessment = c.value("assessment", nlohmann::json::object());
      if (string_at(assessment, "verdict") == "within_practice") {
        text.verdicts.push_back("within practice");
        continue;
      }
      std::string missed;
      for (const auto& [key, name] : {std::pair{"slip_check", "slip"},
                                      std::pair{"voltage_difference_check", "voltage"},
                                      std::pair{"phase_angle_check", "phase"}}) {
        const nlohmann::json check = assessment.value(key, nlohmann::json::object());
        if (check.is_object() && check.value("met", true) == false)
          missed += (missed.empty() ? "" : ", ") + std::string(name);
      }
      text.verdicts.push_back(missed.empty() ? std::string() : "outside practice: " + missed);
    }
  }
  return text;
}

}  // namespace

std::string plot_text(std::string_view text, std::size_t longest) {
  std::string out;
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text.substr(i));
    if (length == 0) {
      ++i;
      continue;
    }
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      out += ' ';
      ++i;
      continue;
    }
    if (characters == longest) {
      out += "…";
      break;
    }
    if (lead == '#') out += '#';
    out.append(text.substr(i, length));
    ++characters;
    i += length;
  }
  return out;
}

bool draw_chart(const Trace& trace, const ChartText& text, int width, int height, bool svg, int fd) {
  // PLplot closes the file it is given when it ends.
  std::FILE* out = fdopen(dup(fd), "wb");
  if (out == nullptr) return false;
  plsdev(svg ? "svgcairo" : "pngcairo");
  plsfile(out);
  const std::string geometry = std::to_string(width) + "x" + std::to_string(height);
  plsetopt("geometry", geometry.c_str());
  ChartDrawer(trace, text, width, height).draw();
  return true;
}

bool picture_complete(std::FILE* file, bool svg) {
  // A PNG ends with its IEND chunk, an SVG with its closing tag.
  const std::string end = svg ? "</svg>" : std::string("IEND\xAE\x42\x60\x82", 8);
  char tail[64] = {};
  if (std::fseek(file, -static_cast<long>(sizeof tail), SEEK_END) != 0) std::rewind(file);
  const std::size_t n = std::fread(tail, 1, sizeof tail, file);
  std::rewind(file);
  return std::string_view(tail, n).find(end) != std::string_view::npos;
}

int run_chart(const ChartOptions& options) {
  const bool svg = ends_with_in_any_case(options.output, ".svg");
  const std::string name = quote_file_name(options.input);

  // The input: a trace as it is, or a recording replayed into one.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> input(std::fopen(options.input.c_str(), "rb"),
                                                        std::fclose);
  if (!input) {
    say("cannot read " + name + ": " + std::strerror(errno));
    return 2;
  }
  struct stat info {};
  if (fstat(fileno(input.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
    say(name + " is not a regular file");
    return 2;
  }
  struct stat target {};
  if (stat(options.output.c_str(), &target) == 0 && target.st_dev == info.st_dev &&
      target.st_ino == info.st_ino) {
    say("the chart " + quote_file_name(options.output) + " would overwrite its input");
    return 2;
  }
  char start[32] = {};
  const std::size_t got = std::fread(start, 1, std::strlen(kTraceHeaderStart), input.get());
  const bool is_trace = got == std::strlen(kTraceHeaderStart) &&
                        std::memcmp(start, kTraceHeaderStart, got) == 0;
  std::rewind(input.get());

  ChartText text;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> replayed(nullptr, std::fclose);
  std::FILE* trace_file = input.get();
  if (!is_trace) {
    replayed.reset(std::tmpfile());
    if (!replayed) {
      say(std::string("cannot make a scratch file: ") + std::strerror(errno));
      return 1;
    }
    ReplayResult result;
    replay_recordings({ReplayRequest{options.input, fileno(replayed.get())}}, 1, options.limits,
                      [&result](std::size_t, ReplayResult&& r) { result = std::move(r); });
    if (result.report.is_null()) {
      say(name + ": " + result.error);
      return 1;
    }
    if (!result.error.empty()) say(name + ": " + result.error);
    text = chart_text_of(result.report);
    std::rewind(replayed.get());
    trace_file = replayed.get();
  }
  // The title names the student, else the file; the line under it the
  // date, the lesson and the file.
  const std::string file = base_name(options.input);
  if (!options.title.empty()) text.title = options.title;
  if (text.title.empty()) text.title = file;
  if (text.title != file) text.subtitle += (text.subtitle.empty() ? "" : ", ") + file;

  Trace trace;
  try {
    trace = read_trace(trace_file, name);
  } catch (const TraceError& error) {
    say(error.what());
    return is_trace ? 2 : 1;
  }

  // PLplot draws in a process of its own, into a scratch file; the chart
  // goes to its place only when that process says it is whole.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> picture(std::tmpfile(), std::fclose);
  if (!picture) {
    say(std::string("cannot make a scratch file: ") + std::strerror(errno));
    return 1;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    say(std::string("cannot start drawing: ") + std::strerror(errno));
    return 1;
  }
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    _exit(draw_chart(trace, text, options.width, options.height, svg, fileno(picture.get())) ? 0 : 1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !picture_complete(picture.get(), svg)) {
    say("cannot draw the chart of " + name + " (PLplot failed)");
    return 1;
  }
  const std::string failure = write_file_whole(options.output, [&picture](std::FILE* out) {
    char block[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, picture.get())) > 0)
      if (std::fwrite(block, 1, n, out) != n) return false;
    return std::ferror(picture.get()) == 0;
  });
  if (!failure.empty()) {
    say(failure);
    return 1;
  }
  return 0;
}

}  // namespace vonar
