// A long run: a million main-loop passes of the whole program with keys,
// through hundreds of protection trips and restarts, and the memory it
// holds at the start and at the end of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "app/headless_run.h"

namespace vonar {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VONAR_LONG_RUN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VONAR_LONG_RUN_SANITIZED 1
#endif
#endif

// Under the sanitizers every step costs some ten times more: a tenth of the
// run there; the full million in the ordinary build.
#ifdef VONAR_LONG_RUN_SANITIZED
constexpr std::uint64_t kPasses = 100'000;
#else
constexpr std::uint64_t kPasses = 1'000'000;
#endif

// One exercise: synchronise, parallel, load, the vector diagram and the
// help, keys that mean nothing, a trip on reverse power (the grid comes
// back in by itself), then the generator alone with the lamps beating for
// 2000 passes, and a trip at 60 Hz.
const char* const kCycle[] = {
    "n", "g", "]*50", "t*33", "r*75", "idle:2", "S", "idle:2", "]*3", "F4", "r", "t", "q",
    "w", "c", "idle:2", "F6", "F5", "R", "x", "Caps", "g", "Caps", "i*5", "idle:2", "g", "]*49",
    "idle:4000", "]*12", "idle:4"};

struct Memory {
  long resident_kib = -1;       // VmRSS
  long peak_resident_kib = -1;  // VmHWM
};

Memory memory_now() {
  Memory memory;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) memory.resident_kib = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) memory.peak_resident_kib = std::stol(line.substr(6));
  }
  return memory;
}

TEST(LongRun, AMillionPassesThroughRestartsDoNotGrowTheMemory) {
  // A first exercise, whose passes are not counted as the run, warms up
  // every allocation the program makes once (the screen, the key queue).
  std::vector<std::string> tokens = {"Space", "Space"};
  for (const char* token : kCycle) tokens.emplace_back(token);
  tokens.emplace_back("shot:start");
  // Some 2600 passes an exercise.
  const std::uint64_t cycles = kPasses / 2000 + 1;
  for (std::uint64_t i = 0; i < cycles; ++i)
    for (const char* token : kCycle) tokens.emplace_back(token);
  tokens.emplace_back("shot:end");
  tokens.emplace_back("idle:2");

  Memory at_start, at_end;
  std::uint64_t shots = 0;
  const HeadlessRun run = run_headless(tokens, [&](const std::string& name) {
    ++shots;
    (name == "start" ? at_start : at_end) = memory_now();
  });

  ASSERT_EQ(shots, 2u);
  EXPECT_FALSE(run.ended);
  EXPECT_GE(run.passes, kPasses);
  // Two trips an exercise.
  EXPECT_EQ(run.restarts, 2 * (cycles + 1));
  // The last exercise ended like the first: grid in, generator out.
  EXPECT_EQ(run.plant.grid_on, 1.0f);
  EXPECT_EQ(run.plant.generator_on, 0.0f);

  std::cout << "long run: " << run.passes << " passes, " << run.restarts << " restarts; "
            << "resident " << at_start.resident_kib << " KiB at the start, "
            << at_end.resident_kib << " KiB at the end; peak resident "
            << at_start.peak_resident_kib << " KiB at the start, " << at_end.peak_resident_kib
            << " KiB at the end\n";
  RecordProperty("passes", std::to_string(run.passes));
  RecordProperty("peak_resident_kib_start", std::to_string(at_start.peak_resident_kib));
  RecordProperty("peak_resident_kib_end", std::to_string(at_end.peak_resident_kib));

  ASSERT_GT(at_start.peak_resident_kib, 0) << "no VmHWM in /proc/self/status";
#ifndef VONAR_LONG_RUN_SANITIZED
  // Nothing accumulates from exercise to exercise: whatever the run holds
  // at its end it held after the first exercise, give or take a few pages.
  // (AddressSanitizer keeps freed blocks in quarantine, up to 256 MB, so
  // there the resident size says nothing; its leak checker watches instead.)
  constexpr long kSlackKib = 512;
  EXPECT_LE(at_end.peak_resident_kib, at_start.peak_resident_kib + kSlackKib);
  EXPECT_LE(at_end.resident_kib, at_start.resident_kib + kSlackKib);
#endif
}

}  // namespace
}  // namespace vonar
