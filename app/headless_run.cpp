// The headless run of the whole program and its state report.
#include "app/headless_run.h"

#include <cstdio>
#include <memory>

#include "app/output_file.h"
#include "platform/headless/headless_backend.h"
#include "platform/screen_state.h"
#include "sim/simulation.h"

namespace vonar {

// Parses the tokens into steps and leaves the rest to the overload that takes a ScriptSource.
HeadlessRun run_headless(const std::vector<std::string>& tokens,
                         const std::function<void(const std::string&)>& shot_writer) {
  return run_headless(steps_from(parse_tokens(tokens)), shot_writer);
}

HeadlessRun run_headless(ScriptSource script,
                         const std::function<void(const std::string&)>& shot_writer) {
  HeadlessBackend headless(std::move(script));
  headless.set_shot_writer(shot_writer);
  return run_headless_on(headless);
}

HeadlessRun run_headless_on(HeadlessBackend& headless) {
  HeadlessRun run;
  // The address of this local stands for the top of the stack at entry, against which the depth is
  // measured after the run.
  const char entry_marker = 0;
  const auto entry_address = reinterpret_cast<std::uintptr_t>(&entry_marker);
  try {
    // The run finishes in one of two ways: the program returns, or the used-up script throws
    // ScriptFinished through it. Both go on to collect the results; any other exception leaves
    // this function without a result.
    run_program_on(headless);
    run.ended = true;
  } catch (const ScriptFinished&) {
    run.ended = false;
  }
  // The screen, the plant and the counters are read from the program's shared state, so they have
  // to be taken here, before another run changes them.
  run.screen = screen_state();
  run.plant = plant;
  run.beeps = headless.beep_count();
  run.restarts = run_counters().restarts;
  run.passes = run_counters().passes;
  run.idle_points = headless.idle_points();
  run.window_microseconds = headless.window_microseconds();
  // The stack is taken to grow towards lower addresses. The test keeps the unsigned subtraction
  // from wrapping round; when it fails, stack_depth keeps its initial value.
  if (headless.lowest_stack_address() < entry_address)
    run.stack_depth = entry_address - headless.lowest_stack_address();
  return run;
}

std::string state_json(const HeadlessRun& run) {
  // Built by hand in a fixed order, so equal runs give equal text. The number buffer is reused for
  // each piece and has to hold the longest of them, as snprintf cuts off what does not fit.
  std::string json = "{\"plant\": {";
  char number[64];
  bool first = true;
  for (const PlantField& field : kPlantFields) {
    // Nine significant digits read back to the same single-precision value.
    std::snprintf(number, sizeof number, "%.9g", static_cast<double>(run.plant.*field.member));
    json += first ? "" : ", ";
    json += "\"" + std::string(field.name) + "\": " + number;
    first = false;
  }
  json += "}, \"palette\": [";
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb6& c = run.screen.palette[i];
    std::snprintf(number, sizeof number, "%s[%d, %d, %d]", i == 0 ? "" : ", ", c.red, c.green,
                  c.blue);
    json += number;
  }
  // Closes the palette array opened before the loop, then starts the counters. The casts match
  // %llu whatever the width of the counters' own type.
  std::snprintf(number, sizeof number, "], \"beeps\": %llu",
                static_cast<unsigned long long>(run.beeps));
  json += number;
  std::snprintf(number, sizeof number, ", \"restarts\": %llu",
                static_cast<unsigned long long>(run.restarts));
  json += number;
  std::snprintf(number, sizeof number, ", \"passes\": %llu",
                static_cast<unsigned long long>(run.passes));
  json += number;
  json += std::string(", \"ended\": ") + (run.ended ? "true" : "false") + "}\n";
  return json;
}

std::string write_state_file(const std::string& path, const HeadlessRun& run) {
  const std::string json = state_json(run);
  return write_file_whole(path, [&json](std::FILE* file) {
    // A short write counts as a failure, so the writer reports success when the whole text has
    // been taken.
    return std::fwrite(json.data(), 1, json.size(), file) == json.size();
  });
}

}  // namespace vonar
