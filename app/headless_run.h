// Runs the whole program on the headless backend from a key script, as the
// vonar-headless tool and the end-to-end tests do, and reports the outcome.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "plant/plant_state.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "platform/screen_state.h"

namespace vonar {

struct HeadlessRun {
  ScreenState screen;
  PlantState plant;
  std::uint64_t beeps = 0;
  std::uint64_t restarts = 0;
  std::uint64_t passes = 0;
  std::uint64_t idle_points = 0;  // the run's length: 1/100 s each on the program's clock
  std::uint64_t window_microseconds = 0;  // the same in the student's time
  bool ended = false;  // the program ended by itself ("K", an end screen)
  // How deep the stack reached below the run's entry at any idle point.
  std::uintptr_t stack_depth = 0;
};

// Runs the whole program on `headless`, set up by the caller (its script,
// shots, comments, handler observer, time limit), as a new process would.
// What the backend throws besides the script's end (a ScriptError) is
// passed on.
HeadlessRun run_headless_on(HeadlessBackend& headless);

// Throws ScriptError for a malformed token before anything runs. Shots are
// handed to shot_writer with their file name.
HeadlessRun run_headless(const std::vector<std::string>& tokens,
                         const std::function<void(const std::string&)>& shot_writer = {});
// The same with the steps taken from `script` as they are played; a
// ScriptError it throws ends the run and is passed on.
HeadlessRun run_headless(ScriptSource script,
                         const std::function<void(const std::string&)>& shot_writer = {});

// The --state report: plant fields, palette, beeps, restarts, passes, ended.
std::string state_json(const HeadlessRun& run);

// The --state report into a file written whole or not at all.
std::string write_state_file(const std::string& path, const HeadlessRun& run);

}  // namespace vonar
