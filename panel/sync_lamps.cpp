// The six synchronising lamps and the synchroscope's needle.
//
// The lamps are drawn once in palette entry 14 and then pulse by
// reprogramming that entry alone: red = green = 13 + L, blue 13, with L the
// whole-numbered lamp level. The synchroscope shows the level's magnitude
// on its quarter-circle scale, full deflection at level 50.
#include <cmath>
#include <cstdint>

#include "panel/instrument_geometry.h"
#include "panel/panel.h"
#include "platform/platform.h"
#include "sim/plant_state.h"

namespace vonar {

namespace {

constexpr int kLampColour = 14;
// Each lamp: a disc of radius 8 in the lamp colour in a dark-grey ring at 9
// and a white rim at 10.
constexpr float kLampRadius = 8;
constexpr float kLampRingRadius = 9;
constexpr float kLampRimRadius = 10;

// The beat's time base advances 0.01 per update and starts again at 50.
constexpr float kLampTimeStep = 0.01f;
constexpr float kLampTimeWrap = 50.0f;

// Brightness limits. Above, 50 brings red and green to 63. Below, the level
// can fall under -13 when an over-excited generator (about 634 V and more)
// beats against the grid; -13 keeps red and green at 0 there, the darkest
// the lamps can show, rather than letting them go negative.
constexpr float kBrightest = 50.0f;
constexpr float kDarkest = -13.0f;

constexpr const MeterFace& kScope = faces::synchroscope;

void scope_rest_needle(int colour) {
  draw_line(kScope.zero_mark.x, kScope.zero_mark.y, kScope.pivot.x, kScope.pivot.y, colour);
}

void scope_pivot_disc() {
  draw_circle(kScope.pivot.x, kScope.pivot.y, kPivotRadius, 8);
  flood_fill(kScope.pivot.x, kScope.pivot.y, 8, 8);
}

}  // namespace

void draw_sync_lamps() {
  // Lower row first, left to right: ring, rim, dark-grey fill, then the
  // lamp disc in the lamp colour.
  for (const Point& lamp : kSyncLamps) {
    draw_circle(lamp.x, lamp.y, kLampRingRadius, 8);
    draw_circle(lamp.x, lamp.y, kLampRimRadius, 15);
    flood_fill(lamp.x, lamp.y, 8, 8);
    draw_circle(lamp.x, lamp.y, kLampRadius, kLampColour);
    flood_fill(lamp.x, lamp.y, kLampColour, kLampColour);
  }
  // The lamps' colour for the present switch states.
  dispatch_key_events();
  update_sync_lamps();
}

void update_sync_lamps() {
  // 1. Advance the time base; start again at 50.
  dispatch_key_events();
  plant.lamp_time = plant.lamp_time + kLampTimeStep;
  dispatch_key_events();
  if (plant.lamp_time >= kLampTimeWrap) {
    dispatch_key_events();
    plant.lamp_time = 0;
  }

  // 2. The voltage across the lamps, over 18, while both switches are in.
  dispatch_key_events();
  if (plant.grid_on == 1 && plant.generator_on == 1) {
    const float d = plant.speed_setpoint - plant.grid_frequency;
    dispatch_key_events();
    plant.lamp_level = (400.0f - 4.0f * plant.gen_emf *
                                     std::sin(4.0f * plant.PI * d * plant.lamp_time) /
                                     (std::fabs(d) + 4.0f)) /
                       18.0f;
  }

  // 3. Whole-numbered brightness, rounded down.
  dispatch_key_events();
  plant.lamp_brightness = std::floor(plant.lamp_level);

  // 4. Limited to 50 above and -13 below.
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

  // 5. Dark while paralleled or with either switch out.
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

  // 6. The lamp colour: red = green = 13 + L, blue 13.
  const float l = plant.lamp_brightness;
  set_palette(kLampColour, static_cast<std::int32_t>((13.0f + l) * 256.0f + 851981.0f + l));

  // 7. The synchroscope follows.
  dispatch_key_events();
  draw_synchroscope_needle();
}

void draw_synchroscope_needle() {
  // 1. Erase the needle where it was last drawn.
  const Point old_tip = needle_tip(kScope.pivot, plant.synchroscope_angle);
  draw_line(old_tip.x, old_tip.y, kScope.pivot.x, kScope.pivot.y, 15);

  // 2. At rest with either switch out.
  dispatch_key_events();
  if (plant.grid_on == 0 || plant.generator_on == 0) scope_rest_needle(0);

  // 3. At rest while paralleled; only the pivot disc is restored and the
  // stored angle stays.
  dispatch_key_events();
  if (plant.coupling_closed == 1) {
    scope_rest_needle(0);
    scope_pivot_disc();
    return;
  }

  // 4. The angle from the level's magnitude, full scale at level 50.
  dispatch_key_events();
  plant.synchroscope_angle = std::fabs(plant.lamp_level) * plant.PI / 100.0f;
  dispatch_key_events();
  if (plant.synchroscope_angle > plant.PI / 2.0f) {
    dispatch_key_events();
    plant.synchroscope_angle = plant.PI / 2.0f;
  }

  // 5. The live needle while both switches are in and the coupling open.
  dispatch_key_events();
  if (plant.coupling_closed == 0 && plant.generator_on == 1 && plant.grid_on == 1) {
    const Point tip = needle_tip(kScope.pivot, plant.synchroscope_angle);
    draw_line(kScope.pivot.x, kScope.pivot.y, tip.x, tip.y, 0);
  }

  // 6 to 8. Pivot disc, zero mark and scale arc, which the erasing line may
  // have cut.
  scope_pivot_disc();
  draw_circle(kScope.zero_mark.x, kScope.zero_mark.y, kScope.zero_mark_radius, 0);
  draw_circle(kScope.pivot.x, kScope.pivot.y, kScaleRadius, 0, kScaleArcStart, kScaleArcEnd);
}

}  // namespace vonar
