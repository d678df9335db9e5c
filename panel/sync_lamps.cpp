// The six synchronising lamps and the synchroscope's needle.
//
// The lamps are drawn once in palette entry 14 and then pulse by
// reprogramming that entry alone: red = green = 13 + L, blue 13, with L the
// whole-numbered lamp level. The synchroscope shows the level's magnitude
// on its quarter-circle scale, full deflection at level 50.
#include <cmath>
#include <cstdint>

#include "panel/colours.h"
#include "panel/instrument_geometry.h"
#include "panel/meter_parts.h"
#include "panel/panel.h"
#include "plant/plant_state.h"
#include "platform/platform.h"

namespace vonar {

namespace {

constexpr int kLampColour = kSyncLampEntry;

// The beat's time base advances 0.01 per update and starts again at 50.
constexpr float kLampTimeStep = 0.01f;
constexpr float kLampTimeWrap = 50.0f;

// Brightness limits. Above, 50 brings red and green to 63. Below, the level
// can fall under -13 when an over-excited generator (about 634 V and more)
// beats against the grid; -13 keeps red and green at 0 there, the darkest
// the lamps can show, rather than letting them go negative.
constexpr float kBrightest = 50.0f;
constexpr float kDarkest = -13.0f;

// Each colour component of the lamps is 13 at level 0.
constexpr float kLampBase = 13.0f;
constexpr float kBlueAndRedBase = 65536.0f * kLampBase + kLampBase;  // 851981

constexpr const MeterFace& kScope = faces::synchroscope;
// Full deflection, a quarter turn, at level 50: pi over twice that.
constexpr float kHalfTurnLevel = 100.0f;

}  // namespace

std::int32_t sync_lamp_colour(float l) {
  return static_cast<std::int32_t>((kLampBase + l) * 256.0f + kBlueAndRedBase + l);
}

void draw_sync_lamp_discs() {
  // Lower row first, left to right: ring, rim, dark-grey fill, then the
  // lamp disc in the lamp colour.
  for (const Point& lamp : kSyncLamps) {
    draw_circle(lamp.x, lamp.y, kLampRingRadius, kLampRingGrey);
    draw_circle(lamp.x, lamp.y, kLampRimRadius, kLampRimWhite);
    flood_fill(lamp.x, lamp.y, kLampRingGrey, kLampRingGrey);
    draw_circle(lamp.x, lamp.y, kLampRadius, kLampColour);
    flood_fill(lamp.x, lamp.y, kLampColour, kLampColour);
  }
}

void draw_sync_lamps() {
  draw_sync_lamp_discs();
  // The lamps' colour for the present switch states.
  dispatch_key_events();
  update_sync_lamps();
}

void update_sync_lamps() {
  // Advance the time base; start again at 50.
  dispatch_key_events();
  plant.lamp_time = plant.lamp_time + kLampTimeStep;
  dispatch_key_events();
  if (plant.lamp_time >= kLampTimeWrap) {
    dispatch_key_events();
    plant.lamp_time = 0;
  }

  // The voltage across the lamps, over 18, while both switches are in.
  dispatch_key_events();
  if (plant.grid_on == 1 && plant.generator_on == 1) {
    const float d = plant.speed_setpoint - plant.grid_frequency;
    dispatch_key_events();
    plant.lamp_level = (400.0f - 4.0f * plant.gen_emf *
                                     std::sin(4.0f * plant.PI * d * plant.lamp_time) /
                                     (std::fabs(d) + 4.0f)) /
                       18.0f;
  }

  // Whole-numbered brightness, rounded down.
  dispatch_key_events();
  plant.lamp_brightness = std::floor(plant.lamp_level);

  // Limited to 50 above and -13 below.
  dispatch_key_events();
  if (plant.lamp_brightness > kBrightest) {
    dispatch_key_events();
    plant.lamp_brightness = kBrightest;
  }
  dispatch_key_events();
  if (plant.lamp_brightness < kDarkest) {
    dispatch_key_events();
    plant.lamp_brightness = kDarkest;
  }

  // Dark while paralleled or with either switch out.
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    dispatch_key_events();
    plant.lamp_brightness = 0;
  }
  dispatch_key_events();
  if (plant.grid_on == 0) {
    dispatch_key_events();
    plant.lamp_brightness = 0;
  }
  dispatch_key_events();
  if (plant.generator_on == 0) {
    dispatch_key_events();
    plant.lamp_brightness = 0;
  }

  // The lamp colour: red = green = 13 + L, blue 13, packed as
  // * blue + 256 * green + red. 851981 is the blue 13 and the 13 of
  // red (65536 * 13 + 13); the 13 of green comes with (13 + L) * 256.
  const float l = plant.lamp_brightness;
  set_palette(kLampColour, sync_lamp_colour(l));

  // The synchroscope follows.
  dispatch_key_events();
  draw_synchroscope_needle();
}

void draw_synchroscope_needle() {
  // Erase the needle where it was last drawn.
  erase_needle(kScope, plant.synchroscope_angle);

  // At rest with either switch out.
  dispatch_key_events();
  if (plant.grid_on == 0 || plant.generator_on == 0) draw_rest_needle(kScope);

  // At rest while paralleled; the stored angle stays. The pivot disc, and
  // the zero mark and scale arc that the erasing may have cut, restored.
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    draw_rest_needle(kScope);
    draw_pivot_disc(kScope);
    draw_zero_mark(kScope);
    draw_scale_arc(kScope);
    return;
  }

  // The angle from the level's magnitude, full scale at level 50.
  dispatch_key_events();
  plant.synchroscope_angle = std::fabs(plant.lamp_level) * plant.PI / kHalfTurnLevel;
  dispatch_key_events();
  if (plant.synchroscope_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.synchroscope_angle = plant.PI / 2.0f;
  }

  // The live needle while both switches are in and the coupling open.
  dispatch_key_events();
  if (plant.coupling_closed == 0 && plant.generator_on == 1 && plant.grid_on == 1)
    draw_needle_from_pivot(kScope, plant.synchroscope_angle);

  // Pivot disc, zero mark and scale arc, which the erasing line may have
  // cut.
  draw_pivot_disc(kScope);
  draw_zero_mark(kScope);
  draw_scale_arc(kScope);
}

}  // namespace vonar
