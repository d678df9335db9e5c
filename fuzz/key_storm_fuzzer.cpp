// Key-storm fuzzing: arbitrary key sequences, lock toggles, bursts, held
// keys and pauses played into the whole program on the headless backend.
// After every step (each idle point and each backend poll) the invariants
// of the plant, the screen and the call stack are checked; a violation
// aborts with a report, which libFuzzer records as a crash.
//
// Built by fuzz/run-fuzz with clang -fsanitize=fuzzer,address,undefined and
// linked with --wrap of run_electrical_model, so that every return of the
// model can be checked against the machine's on-grid limits.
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
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/key_script.h"

#ifndef VONAR_FUZZ_ENCODER
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/plant_state.h"
#include "sim/simulation.h"
#endif

namespace {

// ---- The byte form of a key storm ---------------------------------------------
//
//   0x00..0xBF  one press of kKeys[b % 32]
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
// screens, then keys that mean nothing to the program.
constexpr std::string_view kKeys[32] = {
    "r",   "w",   "]",  "n",   "g",     "[",   "o",  "S",  "t",  "q",  "i",
    "F4",  "F5",  "F6", "F8",  "F9",    "F10", "c",  "Space", "Enter", "k", "R",
    "Esc", "F2",  "Up", "s",   "N",     "T",   "e",  "5",  "F7", "Caps"};
constexpr std::string_view kEnders[3] = {"F1", "K", "!"};
constexpr int kMaxBurst = 64;
constexpr int kMaxHeld = 25;

// A key in a burst or held: Caps is a lock, not a key.
std::string_view burst_key(unsigned index) { return kKeys[index == 31 ? 20 : index]; }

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
  std::size_t i = 0;
  auto next = [&](unsigned fallback) -> unsigned { return i < size ? data[i++] : fallback; };
  while (i < size) {
    const unsigned b = data[i++];
    if (b < 0xC0) {
      tokens.emplace_back(kKeys[b % 32]);
    } else if (b < 0xE0) {
      const unsigned count = 2 + next(0) % (kMaxBurst - 1);
      tokens.push_back(std::string(burst_key(b & 31)) + "*" + std::to_string(count));
    } else if (b < 0xF0) {
      const unsigned count = 2 + next(0) % (kMaxHeld - 1);
      tokens.push_back("held:" + std::string(burst_key(b & 15)) + ":" + std::to_string(count));
    } else if (b < 0xF8) {
      tokens.push_back("idle:" + std::to_string(1 + 4 * (b & 7)));
    } else if (b < 0xFB) {
      tokens.emplace_back(next(1) % 8 == 0 ? std::string(kEnders[b - 0xF8]) : "idle:1");
    } else if (b < 0xFE) {
      const unsigned n = next(0);
      storm.injections.push_back(Injection{tokens.size(),
                                           static_cast<int>((b - 0xFB) * 16 + (n / 32) * 2),
                                           std::string(kKeys[n % 32])});
    } else {
      tokens.emplace_back(b == 0xFE ? "Caps" : "Num");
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

// Appends the bytes for one script token; false if it has no byte form.
bool encode_token(const std::string& token, std::vector<std::uint8_t>& out) {
  if (token.starts_with("shot:")) return true;
  // Seed scripts only: inside:KEY:N presses KEY at the N-th dispatch point
  // (rounded down to even, at most 46) of the next handler that runs.
  if (token.starts_with("inside:")) {
    const auto colon = token.rfind(':');
    const int k = index_of(std::string_view(token).substr(7, colon - 7));
    if (k < 0 || colon <= 7) return false;
    const long skip = std::clamp<long>(std::strtol(token.c_str() + colon + 1, nullptr, 10), 0, 46);
    out.push_back(static_cast<std::uint8_t>(0xFB + skip / 16));
    out.push_back(static_cast<std::uint8_t>((skip % 16) / 2 * 32 + k));
    return true;
  }
  if (token == "Caps" || token == "Num") {
    out.push_back(token == "Caps" ? 0xFE : 0xFF);
    return true;
  }
  for (int e = 0; e < 3; ++e) {
    if (token == kEnders[e]) {
      out.push_back(static_cast<std::uint8_t>(0xF8 + e));
      out.push_back(0);
      return true;
    }
  }
  if (token.starts_with("idle:")) {
    long count = std::strtol(token.c_str() + 5, nullptr, 10);
    while (count > 0) {
      const long chunk = std::min<long>(29, count);
      out.push_back(static_cast<std::uint8_t>(0xF0 + (chunk - 1) / 4));
      count -= 1 + 4 * ((chunk - 1) / 4);
    }
    return true;
  }
  if (token.starts_with("held:")) {
    const auto colon = token.rfind(':');
    const int k = index_of(std::string_view(token).substr(5, colon - 5));
    if (k < 0 || k >= 16) return false;
    const long count = std::strtol(token.c_str() + colon + 1, nullptr, 10);
    out.push_back(static_cast<std::uint8_t>(0xE0 + k));
    out.push_back(static_cast<std::uint8_t>(std::clamp<long>(count, 2, kMaxHeld) - 2));
    return true;
  }
  const auto star = token.rfind('*');
  if (star != std::string::npos && star > 0) {
    const int k = index_of(std::string_view(token).substr(0, star));
    if (k < 0 || k == 31) return false;
    long count = std::strtol(token.c_str() + star + 1, nullptr, 10);
    while (count > 0) {
      if (count == 1) {
        out.push_back(static_cast<std::uint8_t>(k));
        break;
      }
      const long chunk = std::min<long>(kMaxBurst, count);
      out.push_back(static_cast<std::uint8_t>(0xC0 + k));
      out.push_back(static_cast<std::uint8_t>(chunk - 2));
      count -= chunk;
    }
    return true;
  }
  const int k = index_of(token);
  if (k < 0) return false;
  out.push_back(static_cast<std::uint8_t>(k));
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

const char* stack_base = nullptr;
std::vector<std::ptrdiff_t> quiet_stack_depths;
std::ptrdiff_t deepest_stack = 0;
int deepest_nesting = 0;
std::uint64_t checks = 0, model_returns_checked = 0, restarts_seen = 0, injected_presses = 0;

// At exit (libFuzzer ends with exit()): what the checks saw over the run.
struct RunReport {
  ~RunReport() {
    std::fprintf(stderr,
                 "key_storm_fuzzer: %llu checks, %llu model returns checked, %llu restarts, "
                 "%llu presses inside handlers; deepest handler nesting %d, deepest stack %lld "
                 "bytes, %zu quiet stack depths\n",
                 static_cast<unsigned long long>(checks),
                 static_cast<unsigned long long>(model_returns_checked),
                 static_cast<unsigned long long>(restarts_seen),
                 static_cast<unsigned long long>(injected_presses), deepest_nesting,
                 static_cast<long long>(deepest_stack), quiet_stack_depths.size());
  }
} run_report;

const Storm* current_storm = nullptr;

[[noreturn]] void violated(const std::string& what) {
  std::fprintf(stderr, "key_storm_fuzzer: invariant violated: %s\n", what.c_str());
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

bool is_flag(float value) { return value == 0.0f || value == 1.0f; }

// The checks themselves are no part of what the fuzzer should explore.
#define VONAR_NOT_EXPLORED __attribute__((no_sanitize("coverage")))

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

// What holds at an idle point where no handler is half-way through its
// steps: the set-points within their ranges, and the stack at one of the
// few depths of a quiet program.
VONAR_NOT_EXPLORED void check_quiet() {
  if (vonar::running_handler_depth() != 0) return;
  // Before the first start of the simulation every field is still 0.
  if (plant.PI != 0.0f) {
    if (!(plant.excitation > 0.0f && plant.excitation <= 0.15f))
      violated("excitation " + std::to_string(plant.excitation) + " outside (0, 0.15]");
    if (!(plant.speed_setpoint >= 0.0f))
      violated("speed_setpoint " + std::to_string(plant.speed_setpoint) + " below 0");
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

class CheckingBackend final : public vonar::HeadlessBackend {
 public:
  explicit CheckingBackend(const Storm& storm)
      : HeadlessBackend(vonar::parse_tokens(storm.tokens)), injections_(storm.injections) {}
  void idle(float seconds, bool until_input) override {
    check_always();
    check_quiet();
    HeadlessBackend::idle(seconds, until_input);
  }
  void poll() override {
    check_always();
    inject();
    HeadlessBackend::poll();
  }

 private:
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
};

}  // namespace

// The electrical model, wrapped at link time (--wrap): after every run that
// returns, a closed coupling switch means the machine is within its limits.
extern "C" void __real__ZN5vonar20run_electrical_modelEv();
extern "C" void __wrap__ZN5vonar20run_electrical_modelEv() {
  __real__ZN5vonar20run_electrical_modelEv();
  if (plant.coupling_closed != 1.0f) return;
  ++model_returns_checked;
  if (plant.active_power < -4.0f || plant.active_power > 96.0f)
    violated("the model returned with active_power " + std::to_string(plant.active_power));
  if (plant.stator_current > 145.0f)
    violated("the model returned with stator_current " + std::to_string(plant.stator_current));
  if (plant.load_angle > 80.0f * plant.PI / 180.0f)
    violated("the model returned with load_angle " + std::to_string(plant.load_angle));
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Storm storm = decode_storm(data, size);
  current_storm = &storm;
  stack_base = static_cast<const char*>(__builtin_frame_address(0));

  CheckingBackend headless(storm);
  vonar::install_backend(&headless);
  vonar::reset_keyboard();
  plant = vonar::PlantState{};
  vonar::run_counters() = vonar::RunCounters{};
  try {
    vonar::main_program();
  } catch (const vonar::ScriptFinished&) {
  }
  check_always();
  restarts_seen += vonar::run_counters().restarts;
  vonar::install_backend(nullptr);
  current_storm = nullptr;
  return 0;
}

#endif
