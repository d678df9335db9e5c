// Key-storm fuzzing: arbitrary key sequences, lock toggles, bursts, held
// keys and pauses played into the whole program on the headless backend.
// After every step (each idle point and each backend poll) the invariants
// of the plant, the screen and the call stack are checked; a violation
// aborts with a report, which libFuzzer records as a crash.
//
// Built by CMake with -DVONAR_FUZZ=ON (clang, -fsanitize=fuzzer,address,
// undefined; fuzz/run-fuzz does it) and linked with --wrap of
// run_electrical_model and generator_response_raised, so that every return
// of the model can be checked against the machine's on-grid limits and
// every voltage raise against the limit of the machine running alone.
//
// Built with -DVONAR_FUZZ_ENCODER instead, it is the seed encoder:
//   key_storm_encoder SCRIPT.txt OUT.bin
// turns a vonar-headless key script into the byte form the fuzzer reads;
// one more token, inside:KEY:N, presses KEY in the middle of the next handler.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/key_script.h"

#ifndef VONAR_FUZZ_ENCODER
#include <png.h>

#include "app/headless_run.h"
#include "app/screen_png.h"
#include "panel/instrument_oracle.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/key_table.h"
#include "sim/simulation.h"
#endif

namespace {

// ---- The byte form of a key storm ---------------------------------------------
//
//   0x00..0xBF  one press of kKeys[b % 32], except:
//     0xA0      idle:0 (takes no idle point of its own)
//     0xA1      a long pause: idle:(30 + 8 * next byte)
//     0xA2      a long burst: kKeys[next % 32] pressed 64 + 16 * (byte after) times
//     0xA3      a long hold: held:kKeys[next % 16]:(25 + 2 * byte after)
//     0xA4      any key of the keyboard: kAllKeys[next % size] pressed once
//     0xA5      a burst of it: kAllKeys[next % size] * (2 + byte after % 63)
//     0xA6      a hold of it: held:kAllKeys[next % size]:(2 + byte after % 24)
//     0xA7      shot: the screen written as a PNG (into memory, no file)
//     0xA8      a press given whole: exact_presses()[next % size] (key:S,B,C)
//   0xC0..0xDF  burst: kKeys[b & 31] pressed 2 + (next byte % 63) times
//   0xE0..0xEF  held:kKeys[b & 15]:(2 + next byte % 24)
//   0xF0..0xF7  idle:(1 + 4 * (b & 7))
//   0xF8..0xFA  F1, K or ! -- only if the next byte is a multiple of 8, else
//               idle:1, so that most storms do not end the program early
//   0xFB..0xFD  a press in the middle of a handler: kKeys[next % 32] pressed
//               at the (b - 0xFB) * 16 + (next / 32) * 2-th dispatch point
//               after the first one that finds a handler running, once the
//               script has got this far (takes no idle point of its own)
//   0xFE, 0xFF  Caps Lock, Num Lock toggled
//
// The keys of the key event table come first (so that held keys, which use
// the first 16, are mostly trapped ones), then characters read by the
// screens, then keys that mean nothing to the program. A storm stops
// growing once its presses and pauses add up to kMaxStormSteps, so that
// one input runs in a bounded time however long it is.
constexpr std::string_view kKeys[32] = {
    "r",   "w",   "]",  "n",   "g",     "[",   "o",  "S",  "t",  "q",  "i",
    "F4",  "F5",  "F6", "F8",  "F9",    "F10", "c",  "Space", "Enter", "k", "R",
    "Esc", "F2",  "Up", "s",   "N",     "T",   "e",  "5",  "F7", "Caps"};
constexpr std::string_view kEnders[3] = {"F1", "K", "!"};
constexpr int kMaxBurst = 64;
constexpr int kMaxHeld = 25;
constexpr long kMaxStormSteps = 12'000;

enum : unsigned {
  kIdleZero = 0xA0,
  kLongIdle = 0xA1,
  kLongBurst = 0xA2,
  kLongHeld = 0xA3,
  kAnyKey = 0xA4,
  kAnyKeyBurst = 0xA5,
  kAnyKeyHeld = 0xA6,
  kShot = 0xA7,
  kExactPress = 0xA8,
};

// A key in a burst or held: Caps is a lock, not a key.
std::string_view burst_key(unsigned index) { return kKeys[index == 31 ? 20 : index]; }

// Every key a token can name but the three that end the program.
const std::vector<std::string>& all_keys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> names = {"F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9",
                                      "F10", "F11", "F12", "Enter", "Space", "Esc", "Tab",
                                      "Backspace", "Up", "Down", "Left", "Right"};
    for (char c : std::string_view("abcdefghijklmnopqrstuvwxyzABCDEFGHIJLMNOPQRSTUVWXYZ"
                                   "1234567890-=[];'`\\,./@#$%^&*()_+{}:\"~|<>?"))
      names.emplace_back(1, c);
    names.emplace_back("Hash");
    return names;
  }();
  return keys;
}

// Presses no key name fits, as a window delivers them (key:SCAN,SHIFT,CHAR):
// Ctrl, Ctrl+Shift and Alt with every letter, the keypad with and without
// Num Lock, the cursor block's other keys, a key the US keyboard lacks and
// text that came without a key. The function keys are left out: Ctrl+F1
// would end the storm.
const std::vector<std::string>& exact_presses() {
  static const std::vector<std::string> presses = [] {
    std::vector<std::string> t;
    auto add = [&t](int scan, int shift, int character) {
      t.push_back("key:" + std::to_string(scan) + "," + std::to_string(shift) + "," +
                  std::to_string(character));
    };
    constexpr std::string_view rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    constexpr int first_scan[] = {16, 30, 44};
    for (int row = 0; row < 3; ++row) {
      for (std::size_t i = 0; i < rows[row].size(); ++i) {
        const int scan = first_scan[row] + static_cast<int>(i);
        const int control = rows[row][i] - 'a' + 1;
        add(scan, 0x04, control);         // Ctrl
        add(scan, 0x04 | 0x02, control);  // Ctrl+Shift
        add(scan, 0x08, -1);              // Alt
      }
    }
    constexpr std::string_view keypad = "789-456+1230.";
    for (int scan = 71; scan <= 83; ++scan) {
      const char c = keypad[static_cast<std::size_t>(scan - 71)];
      add(scan, 0x20, c);                                   // Num Lock on
      add(scan, 0, c == '-' || c == '+' ? c : -1);          // Num Lock off
    }
    add(55, 0, '*');
    for (int scan : {71, 73, 79, 81, 82, 83}) add(scan, 0x80, -1);  // Home ... Delete
    add(4, 0x04 | 0x02, -1);  // Ctrl+Shift+3
    add(2, 0x08, -1);         // Alt+1
    add(28, 0x04, 10);        // Ctrl+Enter
    add(86, 0, '\\');
    add(0, 0, -1);
    add(0, 0x40, 0x82);
    return t;
  }();
  return presses;
}

}  // namespace

// A press delivered from inside a running handler rather than at an idle point.
struct Injection {
  std::size_t after_tokens = 0;  // eligible once this many idle points have passed
  int skip = 0;                  // dispatch points to let pass first
  std::string key;
};

struct Storm {
  std::vector<std::string> tokens;
  std::vector<Injection> injections;
};

Storm decode_storm(const std::uint8_t* data, std::size_t size) {
  Storm storm;
  std::vector<std::string>& tokens = storm.tokens;
  const std::vector<std::string>& any = all_keys();
  std::size_t i = 0;
  long steps = 0;
  auto next = [&](unsigned fallback) -> unsigned { return i < size ? data[i++] : fallback; };
  auto add = [&](std::string token, long cost) {
    tokens.push_back(std::move(token));
    steps += cost;
  };
  while (i < size && steps < kMaxStormSteps) {
    const unsigned b = data[i++];
    if (b == kIdleZero) {
      add("idle:0", 1);
    } else if (b == kShot) {
      add("shot:storm.png", 1);
    } else if (b > kIdleZero && b < kShot) {
      const unsigned n = next(0);
      switch (b) {
        case kLongIdle:
          add("idle:" + std::to_string(30 + 8 * n), 30 + 8 * n);
          break;
        case kLongBurst: {
          const unsigned count = 64 + 16 * next(0);
          add(std::string(burst_key(n % 32)) + "*" + std::to_string(count), count);
          break;
        }
        case kLongHeld: {
          const unsigned count = 25 + 2 * next(0);
          add("held:" + std::string(burst_key(n % 16)) + ":" + std::to_string(count), count);
          break;
        }
        case kAnyKey:
          add(any[n % any.size()], 1);
          break;
        case kAnyKeyBurst: {
          const unsigned count = 2 + next(0) % (kMaxBurst - 1);
          add(any[n % any.size()] + "*" + std::to_string(count), count);
          break;
        }
        default: {
          const unsigned count = 2 + next(0) % (kMaxHeld - 1);
          add("held:" + any[n % any.size()] + ":" + std::to_string(count), count);
          break;
        }
      }
    } else if (b == kExactPress) {
      const std::vector<std::string>& exact = exact_presses();
      add(exact[next(0) % exact.size()], 1);
    } else if (b < 0xC0) {
      add(std::string(kKeys[b % 32]), 1);
    } else if (b < 0xE0) {
      const unsigned count = 2 + next(0) % (kMaxBurst - 1);
      add(std::string(burst_key(b & 31)) + "*" + std::to_string(count), count);
    } else if (b < 0xF0) {
      const unsigned count = 2 + next(0) % (kMaxHeld - 1);
      add("held:" + std::string(burst_key(b & 15)) + ":" + std::to_string(count), count);
    } else if (b < 0xF8) {
      add("idle:" + std::to_string(1 + 4 * (b & 7)), 1 + 4 * (b & 7));
    } else if (b < 0xFB) {
      add(next(1) % 8 == 0 ? std::string(kEnders[b - 0xF8]) : "idle:1", 1);
    } else if (b < 0xFE) {
      const unsigned n = next(0);
      storm.injections.push_back(Injection{tokens.size(),
                                           static_cast<int>((b - 0xFB) * 16 + (n / 32) * 2),
                                           std::string(kKeys[n % 32])});
    } else {
      add(b == 0xFE ? "Caps" : "Num", 1);
    }
  }
  return storm;
}

#ifdef VONAR_FUZZ_ENCODER

namespace {

int index_of(std::string_view key) {
  for (int k = 0; k < 32; ++k)
    if (kKeys[k] == key) return k;
  return -1;
}

int index_of_any(std::string_view key) {
  const std::vector<std::string>& any = all_keys();
  for (std::size_t k = 0; k < any.size(); ++k)
    if (any[k] == key) return static_cast<int>(k);
  return -1;
}

void push(std::vector<std::uint8_t>& out, long byte) { out.push_back(static_cast<std::uint8_t>(byte)); }

// Appends the bytes for one script token; false if it has no byte form.
bool encode_token(const std::string& token, std::vector<std::uint8_t>& out) {
  if (token.starts_with("shot:")) {
    push(out, kShot);
    return true;
  }
  // Seed scripts only: inside:KEY:N presses KEY at the N-th dispatch point
  // (rounded down to even, at most 46) of the next handler that runs.
  if (token.starts_with("inside:")) {
    const auto colon = token.rfind(':');
    const int k = index_of(std::string_view(token).substr(7, colon - 7));
    if (k < 0 || colon <= 7) return false;
    const long skip = std::clamp<long>(std::strtol(token.c_str() + colon + 1, nullptr, 10), 0, 46);
    push(out, 0xFB + skip / 16);
    push(out, (skip % 16) / 2 * 32 + k);
    return true;
  }
  if (token == "Caps" || token == "Num") {
    push(out, token == "Caps" ? 0xFE : 0xFF);
    return true;
  }
  if (token.starts_with("key:")) {
    const std::vector<std::string>& exact = exact_presses();
    const auto found = std::find(exact.begin(), exact.end(), token);
    if (found == exact.end()) return false;
    push(out, kExactPress);
    push(out, found - exact.begin());
    return true;
  }
  for (int e = 0; e < 3; ++e) {
    if (token == kEnders[e]) {
      push(out, 0xF8 + e);
      push(out, 0);
      return true;
    }
  }
  if (token.starts_with("idle:")) {
    long count = std::strtol(token.c_str() + 5, nullptr, 10);
    if (count == 0) push(out, kIdleZero);
    while (count >= 30) {
      const long chunk = std::min<long>(30 + 8 * 255, count);
      push(out, kLongIdle);
      push(out, (chunk - 30) / 8);
      count -= 30 + 8 * ((chunk - 30) / 8);
    }
    while (count > 0) {
      const long chunk = std::min<long>(29, count);
      push(out, 0xF0 + (chunk - 1) / 4);
      count -= 1 + 4 * ((chunk - 1) / 4);
    }
    return true;
  }
  if (token.starts_with("held:")) {
    const auto colon = token.rfind(':');
    const std::string_view key = std::string_view(token).substr(5, colon - 5);
    const long count = std::strtol(token.c_str() + colon + 1, nullptr, 10);
    const int k = index_of(key);
    if (k >= 0 && k < 16 && count > kMaxHeld) {
      push(out, kLongHeld);
      push(out, k);
      push(out, std::clamp<long>((count - 25) / 2, 0, 255));
    } else if (k >= 0 && k < 16) {
      push(out, 0xE0 + k);
      push(out, std::clamp<long>(count, 2, kMaxHeld) - 2);
    } else if (const int a = index_of_any(key); a >= 0) {
      push(out, kAnyKeyHeld);
      push(out, a);
      push(out, std::clamp<long>(count, 2, kMaxHeld) - 2);
    } else {
      return false;
    }
    return true;
  }
  const auto star = token.rfind('*');
  if (star != std::string::npos && star > 0 && star + 1 < token.size()) {
    const std::string_view key = std::string_view(token).substr(0, star);
    const int k = index_of(key);
    long count = std::strtol(token.c_str() + star + 1, nullptr, 10);
    if (k < 0 || k == 31) {
      const int a = index_of_any(key);
      if (a < 0) return false;
      while (count > 0) {
        const long chunk = std::clamp<long>(count, 2, kMaxBurst);
        push(out, kAnyKeyBurst);
        push(out, a);
        push(out, chunk - 2);
        count -= chunk;
      }
      return true;
    }
    while (count > 0) {
      if (count == 1) {
        push(out, k);
        break;
      }
      if (count >= 64 + 16) {
        const long chunk = std::min<long>(64 + 16 * 255, count);
        push(out, kLongBurst);
        push(out, k);
        push(out, (chunk - 64) / 16);
        count -= 64 + 16 * ((chunk - 64) / 16);
        continue;
      }
      const long chunk = std::min<long>(kMaxBurst, count);
      push(out, 0xC0 + k);
      push(out, chunk - 2);
      count -= chunk;
    }
    return true;
  }
  const int k = index_of(token);
  if (k >= 0) {
    push(out, k);
    return true;
  }
  const int a = index_of_any(token);
  if (a < 0) return false;
  push(out, kAnyKey);
  push(out, a);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: key_storm_encoder SCRIPT.txt OUT.bin\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::cerr << "key_storm_encoder: cannot read " << argv[1] << "\n";
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  for (const std::string& token : vonar::split_script(text.str())) {
    if (!encode_token(token, bytes))
      std::cerr << "key_storm_encoder: " << argv[1] << ": no byte form for \"" << token
                << "\", left out\n";
  }
  std::ofstream out(argv[2], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out ? 0 : 2;
}

#else  // the fuzz target

namespace {

using vonar::plant;

// Handlers nest at most once per key of the key event table.
constexpr int kMaxHandlerDepth = 18;
// However deeply handlers nest, the stack stays far below this.
constexpr std::ptrdiff_t kMaxStackBytes = 4 << 20;
// Idle points with no handler running lie on a few fixed call chains (the
// opening screens, the main loop's two pauses, the closing animation): a
// restart that left anything on the stack would show a new depth each time.
constexpr std::size_t kMaxQuietStackDepths = 12;

// The machine's protection limits, written down here on their own so that
// a limit moved in the program shows as a violation.
namespace limits {
constexpr float kAloneVolts = 700.0f;        // running alone: over-voltage above this
constexpr float kAloneHertz = 60.0f;         // running alone: over-frequency from this
constexpr float kReversePowerKw = -4.0f;     // on the grid: below this it drives as a motor
constexpr float kOverloadKw = 96.0f;         // on the grid: turbine overload above this
constexpr float kStatorAmps = 145.0f;        // on the grid: over-current above this
constexpr float kLoadAngleDegrees = 80.0f;   // on the grid: loss of stability beyond this
constexpr float kSwitchingAmps = 145.0f;     // closing surge above this trips
}  // namespace limits

const char* stack_base = nullptr;
std::vector<std::ptrdiff_t> quiet_stack_depths;
std::ptrdiff_t deepest_stack = 0;
int deepest_nesting = 0;
std::uint64_t checks = 0, model_returns_checked = 0, raises_checked = 0, restarts_seen = 0,
              injected_presses = 0, panel_checks = 0, closings_checked = 0,
              instrument_checks = 0, interleaved_instruments_skipped = 0;

// At exit (libFuzzer ends with exit()): what the checks saw over the run.
struct RunReport {
  ~RunReport() {
    std::fprintf(stderr,
                 "key_storm_fuzzer: %llu checks, %llu model returns checked, %llu voltage "
                 "raises checked, %llu closings checked, %llu panel pictures checked, %llu "
                 "instrument oracle checks (%llu instruments left out as drawn on by two "
                 "handlers interleaved), %llu "
                 "restarts, %llu presses inside handlers; deepest handler nesting %d, deepest "
                 "stack %lld bytes, %zu quiet stack depths\n",
                 static_cast<unsigned long long>(checks),
                 static_cast<unsigned long long>(model_returns_checked),
                 static_cast<unsigned long long>(raises_checked),
                 static_cast<unsigned long long>(closings_checked),
                 static_cast<unsigned long long>(panel_checks),
                 static_cast<unsigned long long>(instrument_checks),
                 static_cast<unsigned long long>(interleaved_instruments_skipped),
                 static_cast<unsigned long long>(restarts_seen),
                 static_cast<unsigned long long>(injected_presses), deepest_nesting,
                 static_cast<long long>(deepest_stack), quiet_stack_depths.size());
    for (const vonar::OracleException& exception : vonar::instrument_oracle_exceptions())
      std::fprintf(stderr, "key_storm_fuzzer: the instrument oracle leaves out %.*s: %.*s\n",
                   static_cast<int>(exception.what.size()), exception.what.data(),
                   static_cast<int>(exception.reason.size()), exception.reason.data());
  }
} run_report;

const Storm* current_storm = nullptr;

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "key_storm_fuzzer: invariant violated: %s\n", what.c_str());
  // The screen at that moment, for whoever looks into it.
  if (const char* picture = std::getenv("VONAR_FUZZ_PICTURE"))
    vonar::write_screen_png(std::string(picture), vonar::screen_state());
  for (const vonar::PlantField& field : vonar::kPlantFields)
    std::fprintf(stderr, "  %s = %.9g\n", std::string(field.name).c_str(),
                 static_cast<double>(plant.*field.member));
  if (current_storm != nullptr) {
    std::fprintf(stderr, "  script:");
    for (const std::string& token : current_storm->tokens)
      std::fprintf(stderr, " %s", token.c_str());
    std::fprintf(stderr, "\n");
    for (const Injection& injection : current_storm->injections)
      std::fprintf(stderr, "  %s pressed inside a handler after %zu tokens and %d dispatch points\n",
                   injection.key.c_str(), injection.after_tokens, injection.skip);
  }
  std::abort();
}

std::string number(float value) { return std::to_string(value); }

bool is_flag(float value) { return value == 0.0f || value == 1.0f; }

// The checks themselves are no part of what the fuzzer should explore.
#define VONAR_NOT_EXPLORED __attribute__((no_sanitize("coverage")))

// ---- The panel's picture ----------------------------------------------------------
//
// The panel's double frame and its labels (title, section labels, logo,
// footer) as the kept picture of the panel at rest shows them
// (tests/golden/panel_at_rest.png, which the golden test holds the program
// to): nothing a key does on the panel may touch them.
struct Area {
  int x1, y1, x2, y2;  // inclusive
};
constexpr Area kFixedAreas[] = {
    {0, 0, 639, 3},      {0, 476, 639, 479}, {0, 0, 3, 479}, {636, 0, 639, 479},  // frame
    {232, 16, 407, 32},                                                          // title
    {23, 80, 96, 96},    {544, 80, 616, 96},                  // GENERATOR, NET
    {8, 288, 112, 304},  {8, 368, 112, 384},                  // excitation, turbine
    {614, 448, 639, 478}, {175, 464, 464, 478},               // logo, footer
};

std::vector<std::uint8_t> fresh_panel;  // the kept picture's colour indices

// Reads the colour indices of an indexed 640 x 480 PNG; empty if it is not one.
std::vector<std::uint8_t> read_indexed_png(const std::string& path) {
  std::vector<std::uint8_t> pixels;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return pixels;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return {};
  }
  png_init_io(png, file);
  png_read_info(png, info);
  if (png_get_image_width(png, info) == vonar::kScreenWidth &&
      png_get_image_height(png, info) == vonar::kScreenHeight &&
      png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    pixels.resize(static_cast<std::size_t>(vonar::kScreenWidth) * vonar::kScreenHeight);
    for (int y = 0; y < vonar::kScreenHeight; ++y)
      png_read_row(png, &pixels[static_cast<std::size_t>(y) * vonar::kScreenWidth], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return pixels;
}

std::uint8_t index_at(const vonar::ScreenState& screen, int x, int y) {
  return screen.pixels[static_cast<std::size_t>(y) * vonar::kScreenWidth + x];
}

std::uint64_t generation_checked = UINT64_MAX;  // the screen as last found intact

VONAR_NOT_EXPLORED void check_panel_picture() {
  const vonar::ScreenState& screen = vonar::screen_state();
  if (fresh_panel.empty() || screen.generation == generation_checked) return;
  for (const Area& area : kFixedAreas) {
    for (int y = area.y1; y <= area.y2; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * vonar::kScreenWidth;
      const std::size_t width = static_cast<std::size_t>(area.x2 - area.x1 + 1);
      if (std::memcmp(&screen.pixels[row + area.x1], &fresh_panel[row + area.x1], width) == 0)
        continue;
      for (int x = area.x1; x <= area.x2; ++x)
        if (index_at(screen, x, y) != fresh_panel[row + x])
          violated("the panel's frame or a label changed at (" + std::to_string(x) + ", " +
                   std::to_string(y) + "): colour " + std::to_string(index_at(screen, x, y)) +
                   " instead of " + std::to_string(fresh_panel[row + x]));
    }
  }
  generation_checked = screen.generation;
  ++panel_checks;
}

// ---- Invariants -------------------------------------------------------------------
//
// check_always runs at every step (each idle point and each backend poll),
// check_quiet at idle points with no handler half-way through its steps,
// check_on_panel at quiet idle points of the main loop on the panel itself
// (not the vector diagram, the title or end screens). Further invariants go
// into the lists in those three functions: a check reads the plant and the
// screen and calls violated() with what it found.

// What holds at every step: fields finite, flags 0 or 1, palette within
// 6 bits, the text cursor on the grid, the call stack bounded.
VONAR_NOT_EXPLORED void check_always() {
  for (const vonar::PlantField& field : vonar::kPlantFields)
    if (!std::isfinite(plant.*field.member))
      violated(std::string(field.name) + " is not finite");
  const float flags[] = {plant.generator_on,     plant.grid_on,       plant.coupling_closed,
                         plant.exc_adjusted,     plant.in_vector_screen, plant.auto_grid_in};
  for (float flag : flags)
    if (!is_flag(flag)) violated("a flag holds " + std::to_string(flag));

  const vonar::ScreenState& screen = vonar::screen_state();
  for (const vonar::Rgb6& c : screen.palette)
    if (c.red > 63 || c.green > 63 || c.blue > 63) violated("a palette component above 63");
  if (screen.cursor_row < 1 || screen.cursor_row > vonar::kTextRows || screen.cursor_column < 1 ||
      screen.cursor_column > vonar::kTextColumns)
    violated("text cursor at row " + std::to_string(screen.cursor_row) + ", column " +
             std::to_string(screen.cursor_column));

  const int depth = vonar::running_handler_depth();
  if (depth < 0 || depth > kMaxHandlerDepth)
    violated("handler nesting depth " + std::to_string(depth));
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  const std::ptrdiff_t used = stack_base - here;
  if (used > kMaxStackBytes) violated("stack use of " + std::to_string(used) + " bytes");
  ++checks;
  deepest_nesting = std::max(deepest_nesting, depth);
  deepest_stack = std::max(deepest_stack, used);
}

// The limits of the machine at rest between keys: running alone below the
// over-frequency limit; on the grid within every on-grid limit (the model
// sets those values and trips beyond them).
VONAR_NOT_EXPLORED void check_trip_limits() {
  if (plant.coupling_closed == 0.0f) {
    if (plant.speed_setpoint >= limits::kAloneHertz)
      violated("running alone at " + number(plant.speed_setpoint) + " Hz, not tripped");
    return;
  }
  if (plant.active_power < limits::kReversePowerKw || plant.active_power > limits::kOverloadKw)
    violated("on the grid at " + number(plant.active_power) + " kW, not tripped");
  if (plant.stator_current > limits::kStatorAmps)
    violated("on the grid at " + number(plant.stator_current) + " A, not tripped");
  if (plant.load_angle > limits::kLoadAngleDegrees * plant.PI / 180.0f)
    violated("on the grid at load angle " + number(plant.load_angle) + " rad, not tripped");
}

// What holds at an idle point where no handler is half-way through its
// steps: the set-points within their ranges, the trip limits, and the stack
// at one of the few depths of a quiet program.
VONAR_NOT_EXPLORED void check_quiet() {
  if (vonar::running_handler_depth() != 0) return;
  // Before the first start of the simulation every field is still 0.
  if (plant.PI != 0.0f) {
    if (!(plant.excitation > 0.0f && plant.excitation <= 0.15f))
      violated("excitation " + std::to_string(plant.excitation) + " outside (0, 0.15]");
    if (!(plant.speed_setpoint >= 0.0f))
      violated("speed_setpoint " + std::to_string(plant.speed_setpoint) + " below 0");
    check_trip_limits();
  }
  const char* here = static_cast<const char*>(__builtin_frame_address(0));
  const std::ptrdiff_t used = stack_base - here;
  for (std::ptrdiff_t known : quiet_stack_depths)
    if (known == used) return;
  quiet_stack_depths.push_back(used);
  if (quiet_stack_depths.size() > kMaxQuietStackDepths)
    violated("the stack of a quiet program took " + std::to_string(quiet_stack_depths.size()) +
             " different depths: something is left on it from run to run");
}

// Every instrument as if drawn afresh from the plant state, but for the
// oracle's exceptions (panel/instrument_oracle.h lists them with reasons).
// Every instrument shows the plant state, except those a handler drew on
// while another key's handler ran inside it since the panel was drawn
// afresh (their steps may be interleaved, as the key event table allows).
VONAR_NOT_EXPLORED void check_instruments(const vonar::InterleavingWatch& watch) {
  ++instrument_checks;
  for (const vonar::InstrumentMismatch& m : vonar::instruments_differing_from_plant()) {
    if (watch.interleaved(m.instrument)) {
      ++interleaved_instruments_skipped;
      continue;
    }
    violated("an instrument does not show the plant state: " + vonar::describe_mismatch(m));
  }
}

VONAR_NOT_EXPLORED void check_on_panel() { check_panel_picture(); }

// A closing that stands: the surge it estimated was within the limit.
VONAR_NOT_EXPLORED void check_closing() {
  ++closings_checked;
  const float surge = (plant.gen_emf + 400.0f) / (plant.PI * plant.sync_reactance) *
                      plant.synchroscope_angle * 2.0f;
  if (surge > limits::kSwitchingAmps)
    violated("the switch closed with a surge of " + number(surge) + " A, not tripped");
}

std::FILE* shot_sink = nullptr;  // shots are encoded in full and dropped

class CheckingBackend final : public vonar::HeadlessBackend {
 public:
  explicit CheckingBackend(const Storm& storm)
      : HeadlessBackend(vonar::parse_tokens(storm.tokens)), injections_(storm.injections) {
    set_shot_writer([](const std::string&) {
      if (shot_sink != nullptr && !vonar::write_screen_png(shot_sink, vonar::screen_state()))
        violated("a shot could not be encoded");
    });
  }
  void idle(float seconds, bool until_input) override {
    step_checks();
    watch_.observe(vonar::running_handler_depth(), false);
    if (vonar::running_handler_depth() == 0) {
      check_quiet();
      // The main loop counts a pass every two idle points: a count that
      // moved means these are its pauses, on the panel unless the vector
      // diagram is up.
      const std::uint64_t passes = vonar::run_counters().passes;
      if (passes != passes_seen_ && plant.in_vector_screen == 0.0f && plant.PI != 0.0f) {
        if (!nested_since_drawn_) check_on_panel();
        // The instruments after every key: at the first such pause after a
        // handler ran (drawing them afresh is too slow for every pass).
        if (handlers_started_ != handlers_checked_) check_instruments(watch_);
        handlers_checked_ = handlers_started_;
      }
      passes_seen_ = passes;
    }
    HeadlessBackend::idle(seconds, until_input);
  }
  void poll() override {
    step_checks();
    if (watch_.wants_every_dispatch_point()) {
      watch_.observe(vonar::running_handler_depth(), false);
      if (vonar::running_handler_depth() > 0) vonar::request_dispatch_poll();
    }
    inject();
    HeadlessBackend::poll();
  }
  void handler_finished(int key_number) override {
    watch_.observe(vonar::running_handler_depth(), false);
    HeadlessBackend::handler_finished(key_number);
  }
  void handler_starting(int key_number) override {
    watch_.observe(vonar::running_handler_depth(), true);
    ++handlers_started_;
    if (key_number == vonar::kKeyShiftS) closing_started_at_ = handlers_started_;
    HeadlessBackend::handler_starting(key_number);
  }

 private:
  void step_checks() {
    check_always();
    // A key taken inside another key's handler may print at the cursor the
    // other one left, anywhere on the panel: the picture is checked only
    // while keys have been handled one at a time since the panel was drawn
    // (at a start or on the way back from the vector diagram).
    const std::uint64_t restarts = vonar::run_counters().restarts;
    if (restarts != restarts_seen_ || (in_vector_screen_ && plant.in_vector_screen == 0.0f)) {
      nested_since_drawn_ = false;
      watch_.forget();
    }
    restarts_seen_ = restarts;
    in_vector_screen_ = plant.in_vector_screen != 0.0f;
    if (vonar::running_handler_depth() > 1) nested_since_drawn_ = true;
    // Closings are looked at where they are first seen; a restart starts
    // with the switch open again. The surge is estimated one step before the
    // switch closes, and another key's handler may run between the two and
    // move the excitation or the set-point (even through the vector
    // diagram): such a closing is judged by values the check never saw, so
    // only closings with no other handler since Shift+S began are checked.
    const bool closed = plant.coupling_closed == 1.0f;
    if (closed && !was_closed_ && handlers_started_ == closing_started_at_) check_closing();
    was_closed_ = closed;
  }

  // Presses a key from inside a running handler, at a dispatch point of its
  // own choosing: asking for a poll at every dispatch point meanwhile.
  void inject() {
    if (next_injection_ >= injections_.size()) return;
    Injection& injection = injections_[next_injection_];
    if (idle_points() < injection.after_tokens || vonar::running_handler_depth() == 0) return;
    vonar::request_dispatch_poll();
    if (injection.skip > 0) {
      --injection.skip;
      return;
    }
    ++next_injection_;
    ++injected_presses;
    press(injection.key);
  }

  std::vector<Injection> injections_;
  std::size_t next_injection_ = 0;
  vonar::InterleavingWatch watch_;
  std::uint64_t passes_seen_ = 0;
  std::uint64_t restarts_seen_ = 0;
  bool in_vector_screen_ = false;
  bool nested_since_drawn_ = false;
  bool was_closed_ = false;
  std::uint64_t handlers_started_ = 0;
  std::uint64_t closing_started_at_ = 0;  // handlers_started_ when Shift+S began
  std::uint64_t handlers_checked_ = 0;
};

// One run of the whole program on the checking backend.
VONAR_NOT_EXPLORED void run_storm(CheckingBackend& headless) {
  try {
    vonar::run_program_on(headless);
  } catch (const vonar::ScriptFinished&) {
  }
}

}  // namespace

// The electrical model, wrapped at link time (--wrap): after every run that
// returns, a closed coupling switch means the machine is within its limits.
extern "C" void __real__ZN5vonar20run_electrical_modelEv();
extern "C" void __wrap__ZN5vonar20run_electrical_modelEv() {
  __real__ZN5vonar20run_electrical_modelEv();
  if (plant.coupling_closed != 1.0f) return;
  ++model_returns_checked;
  check_trip_limits();
}

// The generator's answer to a raise, wrapped the same way: a machine that
// ran alone throughout and came back from a raise is within the voltage
// limit (beyond it the raise trips).
extern "C" void __real__ZN5vonar25generator_response_raisedEv();
extern "C" void __wrap__ZN5vonar25generator_response_raisedEv() {
  const bool alone_before = plant.coupling_closed == 0.0f && plant.generator_on == 1.0f;
  __real__ZN5vonar25generator_response_raisedEv();
  if (!alone_before || plant.coupling_closed != 0.0f || plant.generator_on != 1.0f) return;
  ++raises_checked;
  if (plant.gen_emf > limits::kAloneVolts)
    violated("running alone at " + number(plant.gen_emf) + " V after a raise, not tripped");
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  shot_sink = std::fopen("/dev/null", "wb");
  const std::string kept = std::string(VONAR_SOURCE_DIR) + "/tests/golden/panel_at_rest.png";
  fresh_panel = read_indexed_png(kept);
  if (fresh_panel.empty()) {
    std::fprintf(stderr, "key_storm_fuzzer: cannot read the kept panel picture %s\n", kept.c_str());
    std::exit(1);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Storm storm = decode_storm(data, size);
  current_storm = &storm;
  stack_base = static_cast<const char*>(__builtin_frame_address(0));

  CheckingBackend headless(storm);
  run_storm(headless);
  check_always();
  restarts_seen += vonar::run_counters().restarts;
  current_storm = nullptr;
  return 0;
}

#endif
