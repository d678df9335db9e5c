// The instrument oracle: see instrument_oracle.h.
#include "panel/instrument_oracle.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"
#include "platform/screen_state.h"

namespace vonar {

namespace {

// Each instrument's area: its frame or disc, readout fields and lamps.
const OracleInstrument kInstruments[] = {
    {"generator voltmeter", area_of(faces::generator_voltmeter)},
    {"grid voltmeter", area_of(faces::grid_voltmeter)},
    {"frequency meter", frequency_meter_area()},
    {"wattmeter", area_of(faces::wattmeter)},
    {"ammeter", area_of(faces::ammeter)},
    {"power-factor meter", area_of(faces::power_factor_meter)},
    {"synchroscope", area_of(faces::synchroscope)},
    {"generator switch", area_of(switches::generator)},
    {"grid switch", area_of(switches::grid)},
    {"parallel switch", area_of(switches::parallel)},
    {"synchronising lamps", sync_lamps_area()},
    {"excitation knob", knob_area(knobs::excitation)},
    {"turbine knob", knob_area(knobs::turbine)},
};

constexpr OracleException kExceptions[] = {
    {"the pivot discs of the six needle meters",
     "an update draws the disc over its needle, a face draws the needle over the disc"},
    {"a switch's red lamp between its disc and its ring",
     "closing fills the gap there dark and opening fills only the red disc again"},
};

// Whether the oracle looks at a pixel of the panel.
bool compared(int x, int y) {
  const MeterFace* needle_meters[] = {&faces::generator_voltmeter, &faces::grid_voltmeter,
                                      &faces::ammeter,            &faces::wattmeter,
                                      &faces::power_factor_meter, &faces::synchroscope};
  for (const MeterFace* face : needle_meters) {
    const int px = static_cast<int>(face->pivot.x), py = static_cast<int>(face->pivot.y);
    const int reach = static_cast<int>(kPivotRadius) + 1;
    if (std::abs(x - px) <= reach && std::abs(y - py) <= reach) return false;
  }
  for (const SwitchSymbol* symbol : {&switches::generator, &switches::grid, &switches::parallel}) {
    const float dx = static_cast<float>(x) - symbol->red_lamp.x;
    const float dy = static_cast<float>(y) - symbol->red_lamp.y;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (r > kLampRadius - 0.5f && r < kLampRingRadius + 0.5f) return false;
  }
  return true;
}

// The readout of a voltmeter as a response or a switch leaves it.
void voltmeter_reading(const MeterFace& face, float value) {
  show_face_reading(face, value, "######.#");
}

// A voltmeter's needle at an angle with the marks an update redraws.
void voltmeter_needle_at(const MeterFace& face, float angle) {
  erase_rest_needle(face);
  draw_scale_arc(face);
  draw_needle(face, angle);
  draw_voltmeter_label_500(face);
  draw_zero_mark(face);
  draw_pivot_disc(face);
}

void generator_voltmeter(const PlantState& s) {
  const MeterFace& face = faces::generator_voltmeter;
  if (s.generator_on == 0) return;
  if (s.coupling_closed == 1) {
    clear_field(face.readout);
    print_reading_text(face.readout, face.readout.column, kGridVoltageReading);
    draw_readout_frame(face.readout_frame);
    voltmeter_needle_at(face, s.grid_voltmeter_angle);
    return;
  }
  voltmeter_reading(face, s.gen_emf);
  voltmeter_needle_at(face, s.gen_voltmeter_angle);
}

void grid_voltmeter(const PlantState& s) {
  const MeterFace& face = faces::grid_voltmeter;
  if (s.grid_on == 0) return;
  voltmeter_reading(face, s.grid_voltage);
  voltmeter_needle_at(face, s.grid_voltmeter_angle);
}

void frequency_meter_state(const PlantState& s) {
  using namespace frequency_meter;
  if (s.generator_on == 1) {
    const float f = s.coupling_closed == 1 ? s.grid_frequency : s.speed_setpoint;
    print_reading(generator_readout, generator_readout.column, f, "##.#");
    draw_readout_frame(generator_readout_frame);
    show_reeds_at(reed_columns::generator, f);
  }
  if (s.grid_on == 1) {
    print_reading(grid_readout, grid_readout.column, s.grid_frequency, "##.#");
    draw_readout_frame(grid_readout_frame);
    show_reeds_at(reed_columns::grid, kGridFrequency);
  }
}

void lower_meters(const PlantState& s) {
  if (s.coupling_closed == 0) return;
  const MeterFace& ammeter = faces::ammeter;
  show_face_reading(ammeter, s.stator_current, "###.#");
  erase_rest_needle(ammeter);
  draw_needle(ammeter, s.current_needle_angle);
  draw_digit_zero(kAmmeterLabelZero);
  draw_digit_five(kAmmeterLabelFive);
  draw_stroke(kAmmeterLabelOne, kInk);
  draw_scale_arc(ammeter);
  draw_zero_mark(ammeter);

  const MeterFace& wattmeter = faces::wattmeter;
  show_face_reading(wattmeter, s.active_power, "###.#");
  erase_rest_needle(wattmeter);
  draw_needle(wattmeter, s.power_needle_angle);
  for (const Point& zero : kWattmeterLabelZeros) draw_digit_zero(zero);
  draw_stroke(kWattmeterLabelOne, kInk);
  draw_zero_mark(wattmeter);
  draw_scale_arc(wattmeter);

  show_face_reading(faces::power_factor_meter, s.power_factor, "#.###");
  erase_pf_upright_needle();
  draw_pf_needle(s.pf_needle_angle);
  draw_pf_legend();
  draw_pf_top_mark();
  draw_pf_scale_arc();
}

void synchroscope_state(const PlantState& s) {
  const MeterFace& scope = faces::synchroscope;
  if (s.grid_on == 1 && s.generator_on == 1 && s.coupling_closed == 0) {
    erase_rest_needle(scope);
    draw_needle_from_pivot(scope, s.synchroscope_angle);
    draw_zero_mark(scope);
    draw_scale_arc(scope);
  }
}

void knob_pointer_at(Point knob, float angle) {
  erase_knob_rest_pointer(knob);
  draw_knob_pointer(knob, angle);
}

// The whole panel's instruments drawn afresh from a plant state.
void draw_afresh(const PlantState& s) {
  // The panel's grey under the instruments (their rectangles hold no label).
  fill_box(0, 0, kScreenWidth, kScreenHeight, kPanelGrey);
  draw_generator_voltmeter_face();
  draw_grid_voltmeter_face();
  // The frequency meter's face as with the grid out: both fields cleared.
  PlantState grid_out = s;
  grid_out.grid_on = 0;
  draw_frequency_meter_face_for(grid_out);
  draw_wattmeter_face();
  draw_ammeter_face();
  draw_power_factor_meter_face();
  draw_synchroscope_face();
  draw_switch_open(switches::parallel);
  draw_sync_lamp_discs();
  draw_excitation_knob();
  draw_turbine_knob();

  if (s.generator_on == 1) draw_switch_closed_over_open(switches::generator);
  if (s.grid_on == 1) draw_switch_closed_over_open(switches::grid);
  if (s.coupling_closed == 1) draw_switch_closed_from_nothing(switches::parallel);
  generator_voltmeter(s);
  grid_voltmeter(s);
  frequency_meter_state(s);
  lower_meters(s);
  synchroscope_state(s);
  knob_pointer_at(knobs::excitation, s.exc_dial_angle);
  knob_pointer_at(knobs::turbine, s.power_dial_angle);
  set_palette(kSyncLampEntry, sync_lamp_colour(s.lamp_brightness));
}

}  // namespace

std::vector<InstrumentMismatch> instruments_differing_from_plant() {
  ScreenState& screen = screen_state();
  // The two pictures live beside the screen rather than on the stack.
  static ScreenState shown;
  static ScreenState fresh;
  shown = screen;
  const PlantState state = plant;
  {
    // No dispatch point reached while drawing afresh runs a handler.
    NoDispatch drawing_afresh;
    draw_afresh(state);
  }
  fresh = screen;
  screen = shown;
  // The switch routines of the faces set switch fields (the parallel
  // switch drawn open opens it): the plant as it was.
  plant = state;

  std::vector<InstrumentMismatch> mismatches;
  for (const OracleInstrument& instrument : kInstruments) {
    InstrumentMismatch m{instrument.name};
    const PixelArea& r = instrument.area;
    for (int y = r.y1; y <= r.y2; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * kScreenWidth;
      const std::size_t width = static_cast<std::size_t>(r.x2 - r.x1 + 1);
      if (std::memcmp(&shown.pixels[row + r.x1], &fresh.pixels[row + r.x1], width) == 0) continue;
      for (int x = r.x1; x <= r.x2; ++x) {
        if (shown.at(x, y) == fresh.at(x, y) || !compared(x, y)) continue;
        if (m.differing_pixels++ == 0) {
          m.x = x;
          m.y = y;
          m.shown = shown.at(x, y);
          m.fresh = fresh.at(x, y);
        }
      }
    }
    if (instrument.name == "synchronising lamps" &&
        shown.palette[kSyncLampEntry] != fresh.palette[kSyncLampEntry] && m.differing_pixels == 0) {
      m.differing_pixels = 1;
      m.x = -1;
      m.y = -1;
    }
    if (m.differing_pixels > 0) mismatches.push_back(m);
  }
  return mismatches;
}

std::string describe_mismatch(const InstrumentMismatch& m) {
  char line[160];
  if (m.x < 0) {
    std::snprintf(line, sizeof line, "%.*s: the lamps' palette entry differs",
                  static_cast<int>(m.instrument.size()), m.instrument.data());
  } else {
    std::snprintf(line, sizeof line, "%.*s: %d pixels differ, first at (%d, %d): shown %d, fresh %d",
                  static_cast<int>(m.instrument.size()), m.instrument.data(), m.differing_pixels,
                  m.x, m.y, m.shown, m.fresh);
  }
  return line;
}

std::span<const OracleException> instrument_oracle_exceptions() { return kExceptions; }

std::span<const OracleInstrument> oracle_instruments() { return kInstruments; }

// ---- Interleaving watch ---------------------------------------------------------

namespace {

std::size_t instrument_pixels() {
  std::size_t n = 0;
  for (const OracleInstrument& i : kInstruments)
    n += static_cast<std::size_t>((i.area.x2 - i.area.x1 + 1) * (i.area.y2 - i.area.y1 + 1));
  return n;
}

}  // namespace

InterleavingWatch::InterleavingWatch() : last_(instrument_pixels()) {
  const ScreenState& screen = screen_state();
  std::size_t at = 0;
  for (const OracleInstrument& i : kInstruments) {
    const std::size_t width = static_cast<std::size_t>(i.area.x2 - i.area.x1 + 1);
    for (int y = i.area.y1; y <= i.area.y2; ++y, at += width)
      std::memcpy(&last_[at], &screen.pixels[static_cast<std::size_t>(y) * kScreenWidth + i.area.x1],
                  width);
  }
  generation_ = screen.generation;
}

void InterleavingWatch::forget() {
  // What was drawn since the last look belongs to the handler drawing now.
  note_changes(depth_);
  // A handler still running when the panel is drawn afresh (the way back
  // from a vector diagram shown inside it) goes on with its own cursor and
  // angles: if another ran inside it, what it drew and draws from here on
  // is interleaved still.
  for (int level = 0; level < kLevels; ++level) {
    if (level <= depth_ && had_inner_[level]) continue;
    changed_[level] = 0;
    had_inner_[level] = false;
  }
  interleaved_ = 0;
}

void InterleavingWatch::note_changes(int depth) {
  const ScreenState& screen = screen_state();
  if (screen.generation == generation_) return;  // nothing drawn since
  generation_ = screen.generation;
  const int level = depth < kLevels ? depth : kLevels - 1;
  std::uint32_t changed = 0;
  std::size_t at = 0;
  for (std::size_t n = 0; n < std::size(kInstruments); ++n) {
    const PixelArea& a = kInstruments[n].area;
    const std::size_t width = static_cast<std::size_t>(a.x2 - a.x1 + 1);
    for (int y = a.y1; y <= a.y2; ++y, at += width) {
      const std::uint8_t* now = &screen.pixels[static_cast<std::size_t>(y) * kScreenWidth + a.x1];
      if (std::memcmp(now, &last_[at], width) == 0) continue;
      std::memcpy(&last_[at], now, width);
      changed |= 1u << n;
    }
  }
  changed_[level] |= changed;
  // One step that drew on an interleaved instrument and on others (a fill
  // that ran out through a gap there) leaves the others interleaved too.
  if ((changed & interleaved_) != 0) interleaved_ |= changed;
}

void InterleavingWatch::observe(int depth, bool handler_starting) {
  // What changed since the last look was drawn at the depth seen then.
  note_changes(depth_);
  // Handlers that returned since: those inside which another ran leave
  // what they drew as interleaved.
  for (int level = depth_; level > depth && level > 0; --level) {
    if (level < kLevels && had_inner_[level]) interleaved_ |= changed_[level];
    if (level < kLevels) {
      changed_[level] = 0;
      had_inner_[level] = false;
    }
  }
  depth_ = depth;
  if (handler_starting) {
    // A handler starts inside the one running at this depth.
    if (depth > 0 && depth < kLevels) had_inner_[depth] = true;
    depth_ = depth + 1;
  }
}

bool InterleavingWatch::interleaved(std::string_view instrument) const {
  for (std::size_t n = 0; n < std::size(kInstruments); ++n)
    if (kInstruments[n].name == instrument) return (interleaved_ >> n & 1u) != 0;
  return false;
}


}  // namespace vonar
