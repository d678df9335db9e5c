// Instruments that always show the plant state. A table of wrong readings
// that the panel used to show, each checked on its pixels; and the
// instrument oracle (every instrument as if drawn afresh from the plant
// state) run after every key of a table of scripted cases.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "case_names.h"
#include "commands/key_numbers.h"
#include "panel/instrument_geometry.h"
#include "panel/instrument_oracle.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/simulation.h"
#include "test_support.h"

namespace vonar {
namespace {

// A headless backend that looks at the panel at the main loop's pause: the
// first idle point of every main-loop pass, where no handler runs. It
// watches every dispatch point inside handlers, so that an instrument two
// handlers drew on interleaved (a key pressed inside another's handler) is
// told apart; those are left out until the panel is drawn afresh.
class OracleBackend : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void idle(float seconds, bool until_input) override {
    if (!looking) return HeadlessBackend::idle(seconds, until_input);
    watch_.observe(running_handler_depth(), false);
    if (run_counters().restarts != restarts_) {
      restarts_ = run_counters().restarts;
      watch_.forget();
    }
    if (run_counters().passes != last_pass_) {  // passes 0: the title screens
      last_pass_ = run_counters().passes;
      ++looks;
      for (const InstrumentMismatch& m : instruments_differing_from_plant())
        if (failures.size() < 20 && !watch_.interleaved(m.instrument))
          failures.push_back("pass " + std::to_string(last_pass_) + ": " + describe_mismatch(m));
    }
    HeadlessBackend::idle(seconds, until_input);
  }
  void poll() override {
    HeadlessBackend::poll();
    if (!looking || !watch_.wants_every_dispatch_point()) return;
    watch_.observe(running_handler_depth(), false);
    if (running_handler_depth() > 0) request_dispatch_poll();
  }
  void handler_starting(int key_number) override {
    if (looking) watch_.observe(running_handler_depth(), true);
    HeadlessBackend::handler_starting(key_number);
  }
  void handler_finished(int key_number) override {
    if (looking) watch_.observe(running_handler_depth(), false);
    HeadlessBackend::handler_finished(key_number);
  }
  // From now on: a fresh look at a panel that agrees with the plant.
  void start_looking() {
    looking = true;
    watch_.forget();
    restarts_ = run_counters().restarts;
  }
  std::vector<std::string> failures;
  int looks = 0;
  bool looking = true;

 private:
  InterleavingWatch watch_;
  std::uint64_t last_pass_ = 0;
  std::uint64_t restarts_ = 0;
};

void play_script(const std::string& script) {
  HeadlessBackend backend(parse_tokens(split_script(script)));
  testing::play_whole_program(backend);
}

int px(int x, int y) { return screen_state().at(x, y); }

// The needles standing on a quarter-circle face: separate runs of ink met
// going round the pivot at radius 40, from the zero mark up to full scale.
int needles_on(const MeterFace& face, float* first_angle = nullptr) {
  int runs = 0;
  bool in_run = false;
  for (int step = 0; step <= 400; ++step) {
    const float a = static_cast<float>(step) * 1.5707964f / 400.0f;
    const int x = static_cast<int>(std::lround(face.pivot.x - 40.0f * std::cos(a)));
    const int y = static_cast<int>(std::lround(face.pivot.y - 40.0f * std::sin(a)));
    const bool ink = px(x, y) == 0;
    if (ink && !in_run) {
      if (runs == 0 && first_angle != nullptr) *first_angle = a;
      ++runs;
    }
    in_run = ink;
  }
  return runs;
}

// Grey rows of the generator's lit reed, in its column left of the outlines.
int lit_reed_rows() {
  int rows = 0;
  for (int y = 55; y <= 145; ++y) rows += px(310, y) == 8 ? 1 : 0;
  return rows;
}

// ---- Wrong readings, each seen on the panel ----------------------------------

struct ReadingCase {
  const char* name;
  const char* script;
  std::function<void()> check;
};

class WrongReading : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(WrongReading, IsMended) {
  play_script(GetParam().script);
  GetParam().check();
}

const ReadingCase kReadingCases[] = {
    {"second_voltmeter_needle", "Space Space g ]*50 t*60 q*16 r idle:2",
     [] {
       // The lowering left 1.586 rad, a needle leaning one pixel right of
       // the upright one that the raise draws at full scale.
       EXPECT_EQ(needles_on(faces::generator_voltmeter), 1);
       for (int y = 70; y <= 95; ++y) ASSERT_NE(px(195, y), 0) << "y = " << y;
     }},
    {"needle_stuck_at_full_scale", "Space Space g ]*50 t*60 F8 g ] idle:2",
     [] {
       float angle = 9;
       EXPECT_EQ(needles_on(faces::generator_voltmeter, &angle), 1);
       EXPECT_LT(angle, 0.1f);  // 13.5 V lies next to the zero mark
       EXPECT_FLOAT_EQ(plant.gen_voltmeter_angle, plant.volt_scale * plant.gen_emf);
     }},
    {"no_needle_at_0_volt", "Space Space g ] i idle:2",
     [] {
       EXPECT_EQ(needles_on(faces::generator_voltmeter), 1);
       for (int x = 135; x <= 185; ++x) ASSERT_EQ(px(x, 130), 0) << "x = " << x;
     }},
    {"excitation_pointer_below_start_value", "Space Space g w idle:2",
     [] {
       const Point tip = pointer_tip(knobs::excitation, plant.exc_dial_angle);
       EXPECT_EQ(px(static_cast<int>(tip.x) + 1, static_cast<int>(tip.y)), 7);
     }},
    {"excitation_pointer_after_f10", "Space Space r F10 idle:2",
     [] { EXPECT_EQ(px(45, 334), 7); }},
    // Found by the key storm: the same with the generator switched in
    // after the excitation key.
    {"excitation_pointer_after_f10_generator_in", "Space Space r g F10 idle:2",
     [] { EXPECT_EQ(px(45, 334), 7); }},
    {"synchroscope_needle_after_f10", "Space Space F10 idle:2",
     [] { for (int x = 445; x <= 498; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x; }},
    {"synchroscope_needle_after_f10_grid_in", "Space Space n F10 idle:2",
     [] { for (int x = 445; x <= 498; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x; }},
    {"synchroscope_needle_after_f10_generator_in", "Space Space g F10 idle:2",
     [] { for (int x = 445; x <= 498; ++x) ASSERT_EQ(px(x, 267), 0) << "x = " << x; }},
    {"grid_reed_after_f9", "Space Space n g ]*50 idle:2 F9 idle:2",
     [] {
       for (int y = 96; y <= 101; ++y) ASSERT_NE(px(321, y), 8) << "y = " << y;
       EXPECT_EQ(px(322, 96), 8);  // the outline at rest
     }},
    // Found by the oracle in the key storm: F8 drew the frequency meter at
    // rest while the grid stayed in.
    {"grid_reed_after_f8", "Space Space n g ]*50 idle:2 F8 idle:2",
     [] { for (int y = 97; y <= 100; ++y) ASSERT_EQ(px(321, y), 8) << "y = " << y; }},
    {"reed_at_49_hz", "Space Space g ]*49 idle:2", [] { EXPECT_EQ(lit_reed_rows(), 4); }},
    {"reed_at_51_hz", "Space Space g ]*51 idle:2", [] { EXPECT_EQ(lit_reed_rows(), 4); }},
};

INSTANTIATE_TEST_SUITE_P(Cases, WrongReading, ::testing::ValuesIn(kReadingCases),
                         testing::CaseName{});

// ---- The oracle after every key ---------------------------------------------

struct OracleCase {
  const char* name;
  const char* script;
};

class Oracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(Oracle, EveryInstrumentShowsThePlantState) {
  OracleBackend backend(parse_tokens(split_script(GetParam().script)));
  testing::play_whole_program(backend);
  EXPECT_GT(backend.looks, 0);
  for (const std::string& failure : backend.failures) ADD_FAILURE() << failure;
}

const OracleCase kOracleCases[] = {
    {"second_voltmeter_needle", "Space Space g ]*50 t*60 q*16 r idle:2"},
    {"needle_stuck_at_full_scale", "Space Space g ]*50 t*60 F8 g ] idle:2"},
    {"no_needle_at_0_volt", "Space Space g ] i idle:2"},
    {"excitation_pointer_below_start_value", "Space Space g w w idle:2"},
    {"excitation_pointer_after_f10", "Space Space r F10 idle:2"},
    {"excitation_pointer_after_f10_generator_in", "Space Space r g F10 idle:2 ] idle:2"},
    {"synchroscope_after_f10", "Space Space F10 n F10 g F10 idle:2"},
    {"synchroscope_after_f10_generator_only", "Space Space g F10 idle:2"},
    {"grid_reed_after_f9", "Space Space n g ]*50 idle:2 F9 idle:2"},
    {"grid_reed_after_f8", "Space Space n g ]*50 idle:2 F8 idle:2 g ] idle:2"},
    {"reeds_at_49_and_51_hz", "Space Space g ]*49 idle:2 ]*10 idle:2 o*10 idle:2"},
    {"negative_reading", "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 i*2 idle:2"},
    {"grid_and_generator_in_and_out", "Space Space n g idle:2 F9 F8 g n idle:2 F8 F9 idle:2"},
    {"turbine_slow_and_fast", "Space Space g ]*20 [*5 o*3 i*2 idle:2"},
    {"excitation_up_and_down", "Space Space g ]*50 t*40 r*5 w*3 q*2 idle:2"},
    {"lamps_beating", "Space Space n g ]*49 t*36 idle:60"},
    {"refused_closing", "Space Space n g S idle:2 ]*50 S idle:2"},
    {"overvoltage_trip", "Space Space g ]*50 t*80 idle:4"},
    {"paralleled_then_open", "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 ]*2 F10 idle:4"},
    {"paralleled_loaded", "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 ]*2 [*48 t*8 r*38 "
                          "q*5 idle:4"},
    {"paralleled_vector_screen_and_back",
     "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 ]*2 [*48 t*8 r*38 F4 ] i q r c idle:4"},
    {"paralleled_overload_trip", "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 ]*3 ]*20 idle:4"},
    // Found by the key storm: closed with the synchroscope near zero, whose
    // erasing while paralleled cut its zero mark.
    {"closed_near_zero_vector_screen_and_back",
     "Space*2 F10*18 r*120 F10*21 n g ]*50 t*36 idle:294 held:w:2 [*2 idle:850 S t*6 ]*2 F4 c "
     "idle:4"},
    {"help_on_and_off", "Space Space g n F6 idle:2 ]*50 F5 idle:2"},
    {"held_turbine_key", "Space Space g held:]:20 idle:2"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Oracle, ::testing::ValuesIn(kOracleCases), testing::CaseName{});

// ---- The oracle's own comparison at the edges of each area -------------------

// One pixel changed on the panel: on every pixel of an instrument's area's
// outline (corners and the rows and columns at its edges) the oracle finds
// it, at that pixel and in that instrument alone; one pixel further out,
// never in that instrument.
class OracleEdges : public ::testing::TestWithParam<OracleInstrument> {};

TEST_P(OracleEdges, FindsAChangedPixelOnTheEdgeAndNoneJustOutside) {
  const OracleInstrument& instrument = GetParam();
  play_script("Space Space n g ]*49 t*36 idle:3");
  ASSERT_TRUE(instruments_differing_from_plant().empty());
  const PixelArea& a = instrument.area;
  ASSERT_LE(a.x1, a.x2);
  ASSERT_LE(a.y1, a.y2);
  ScreenState& screen = screen_state();
  // The mismatches with pixel (x, y) given another colour.
  const auto with_pixel_changed = [&screen](int x, int y) {
    std::uint8_t& pixel = screen.pixels[static_cast<std::size_t>(y) * kScreenWidth + x];
    const std::uint8_t was = pixel;
    pixel = static_cast<std::uint8_t>((was + 1) % kPaletteSize);
    std::vector<InstrumentMismatch> found = instruments_differing_from_plant();
    pixel = was;
    return found;
  };
  const auto on_outline = [](const PixelArea& r, int x, int y) {
    return r.contains(x, y) && (x == r.x1 || x == r.x2 || y == r.y1 || y == r.y2);
  };
  int edge_pixels = 0;
  for (int y = a.y1 - 1; y <= a.y2 + 1; ++y)
    for (int x = a.x1 - 1; x <= a.x2 + 1; ++x) {
      const bool edge = on_outline(a, x, y);
      if (!edge && a.contains(x, y)) continue;
      if (x < 0 || y < 0 || x >= kScreenWidth || y >= kScreenHeight) continue;
      const std::vector<InstrumentMismatch> found = with_pixel_changed(x, y);
      bool in_instrument = false;
      for (const InstrumentMismatch& m : found) {
        if (m.instrument != instrument.name) continue;
        in_instrument = true;
        EXPECT_EQ(m.differing_pixels, 1) << x << ", " << y;
        EXPECT_EQ(m.x, x);
        EXPECT_EQ(m.y, y);
      }
      if (edge) {
        ++edge_pixels;
        EXPECT_TRUE(in_instrument) << "a pixel changed at (" << x << ", " << y
                                   << ") on the edge was not found";
      } else {
        EXPECT_FALSE(in_instrument) << "a pixel changed at (" << x << ", " << y
                                    << ") outside the area was found";
      }
    }
  EXPECT_EQ(edge_pixels, 2 * (a.x2 - a.x1 + 1) + 2 * (a.y2 - a.y1 + 1) - 4);
}

INSTANTIATE_TEST_SUITE_P(Instruments, OracleEdges, ::testing::ValuesIn(oracle_instruments()),
                         [](const auto& test) { return testing::name_part(std::string(test.param.name)); });

// ---- The oracle with a key pressed inside another key's handler ---------------

// Presses `token` inside the first run of `host`'s handler, at its
// `point`-th dispatch point (asking for a poll at every one of them meanwhile).
class NestingOracleBackend final : public OracleBackend {
 public:
  NestingOracleBackend(const std::string& script, int host, std::string token, int point)
      : OracleBackend(parse_tokens(split_script(script))),
        host_(host),
        token_(std::move(token)),
        point_(point) {
    looking = false;  // the keys before the host's only set the scene
  }
  void handler_starting(int key_number) override {
    if (key_number == host_ && !host_seen_) {
      host_seen_ = true;
      start_looking();
    }
    OracleBackend::handler_starting(key_number);
    request_dispatch_poll();
  }
  void poll() override {
    OracleBackend::poll();
    if (!host_seen_ || pressed || host_done) return;
    if (running_handler_depth() == 0) {
      host_done = true;  // the host's handler returned before the point
      return;
    }
    if (++points_seen_ == point_) {
      pressed = true;
      press(token_);
    }
    request_dispatch_poll();
  }
  bool pressed = false;
  bool host_done = false;

 private:
  int host_;
  std::string token_;
  int point_;
  bool host_seen_ = false;
  int points_seen_ = 0;
};

struct NestedCase {
  const char* name;
  const char* script;  // the host's key among them
  int host;            // the key number of the handler to press into
  const char* token;   // the key pressed inside it
};

class NestedOracle : public ::testing::TestWithParam<NestedCase> {};

// The key pressed inside the host's handler at each of its dispatch points
// in turn: every instrument the host does not draw on shows the plant state
// at the following pauses (the host's own may show the two handlers' steps
// interleaved).
TEST_P(NestedOracle, EveryInstrumentShowsThePlantStateWhereverTheKeyLands) {
  const NestedCase& c = GetParam();
  int points = 0;
  for (int point = 1;; ++point) {
    NestingOracleBackend backend(c.script, c.host, c.token, point);
    testing::play_whole_program(backend);
    if (!backend.pressed) break;
    ++points;
    for (const std::string& failure : backend.failures)
      ADD_FAILURE() << c.token << " at dispatch point " << point << ": " << failure;
    if (!backend.failures.empty()) break;
  }
  EXPECT_GT(points, 10) << "the host's handler ran too few dispatch points to press into";
}

const NestedCase kNestedCases[] = {
    // An excitation key with the generator out leaves its hand-over to the
    // next generator response pending; F10 inside G's and N's handler then
    // has no response after it to draw the pointer it erased.
    {"f10_inside_g_with_handover_pending", "Space Space r g idle:4", kKeyG, "F10"},
    {"f10_inside_n_with_handover_pending", "Space Space r n idle:4", kKeyN, "F10"},
    // F10 inside the excitation keys' own responses, slow and fast.
    {"f10_inside_r", "Space Space g ]*50 r idle:4", kKeyR, "F10"},
    {"f10_inside_t", "Space Space g ]*50 t idle:4", kKeyT, "F10"},
    {"f10_inside_q", "Space Space g ]*50 t*20 q idle:4", kKeyQ, "F10"},
    // An excitation key inside F10 while the hand-over is pending.
    {"t_inside_f10_with_handover_pending", "Space Space r g F10 idle:4", kKeyF10, "t"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NestedOracle, ::testing::ValuesIn(kNestedCases),
                         testing::CaseName{});

// The panel drawn afresh while a handler still runs (the way back from a
// vector diagram shown inside it): what that handler drew just before the
// panel was taken as fresh, and draws after, is interleaved if another
// handler ran inside it, and only then.
struct AfreshCase {
  const char* name;
  bool inner_handler_ran;
};

class WatchAcrossAFreshPanel : public ::testing::TestWithParam<AfreshCase> {};

TEST_P(WatchAcrossAFreshPanel, KeepsARunningHandlersInterleaving) {
  play_script("Space Space n g idle:3");
  ScreenState& screen = screen_state();
  const PixelArea& area = area_of(switches::generator);
  InterleavingWatch watch;
  watch.observe(0, true);  // the outer handler starts
  if (GetParam().inner_handler_ran) {
    watch.observe(1, true);   // another inside it
    watch.observe(1, false);  // and back
  }
  // The outer handler prints over the switch, and with no look in between
  // the panel is taken as drawn afresh.
  screen.pixels[static_cast<std::size_t>(area.y1) * kScreenWidth + area.x1] ^= 1u;
  ++screen.generation;
  watch.forget();
  watch.observe(0, false);  // the outer handler returns
  EXPECT_EQ(watch.interleaved("generator switch"), GetParam().inner_handler_ran);
  EXPECT_FALSE(watch.interleaved("grid switch"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchAcrossAFreshPanel,
                         ::testing::Values(AfreshCase{"inner_handler_ran", true},
                                           AfreshCase{"one_at_a_time", false}),
                         testing::CaseName{});

// The oracle only looks: the run it watches is the run without it.
TEST(OracleLooksOnly, TheWatchedRunIsTheSameRun) {
  const char* script = "Space Space n g ]*50 t*36 [ [ idle:1150 S idle:2 ]*2 q*3 F10 idle:4";
  HeadlessBackend plain(parse_tokens(split_script(script)));
  testing::play_whole_program(plain);
  const ScreenState unwatched = screen_state();
  const PlantState unwatched_plant = plant;
  OracleBackend watched(parse_tokens(split_script(script)));
  testing::play_whole_program(watched);
  EXPECT_EQ(screen_state().pixels, unwatched.pixels);
  EXPECT_EQ(screen_state().palette, unwatched.palette);
  for (const PlantField& field : kPlantFields)
    EXPECT_EQ(plant.*field.member, unwatched_plant.*field.member) << field.name;
}

}  // namespace
}  // namespace vonar
