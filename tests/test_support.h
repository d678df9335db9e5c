// Test fixture for routines on the headless backend: a fresh screen, an
// empty keyboard and a zeroed plant state before every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "case_names.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "screen_reader.h"
#include "sim/simulation.h"

namespace vonar::testing {

// Plays the backend's key script into the whole program, started as a new
// process would start it, until the script runs out or the program ends.
inline void play_whole_program(Backend& backend) {
  try {
    run_program_on(backend);
  } catch (const ScriptFinished&) {
  }
}

// A headless backend that calls observer at every dispatch point of the
// code under test (dispatch points poll the backend, and every poll asks
// for the next one to poll again).
class WatchingBackend : public HeadlessBackend {
 public:
  explicit WatchingBackend(std::function<void()> observer) : observer_(std::move(observer)) {}
  void poll() override {
    HeadlessBackend::poll();
    if (observer_) observer_();
    request_dispatch_poll();
  }

 private:
  std::function<void()> observer_;
};

// Runs code with a watching backend in place of the test's own (whose
// screen state is the same global one), then puts the test's back.
inline void watch_dispatch_points(HeadlessBackend& own, const std::function<void()>& observer,
                                  const std::function<void()>& code) {
  WatchingBackend watching(observer);
  install_backend(&watching);
  code();
  install_backend(&own);
}

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<HeadlessBackend>();
    install_backend(backend_.get());
    reset_keyboard();
    set_screen_mode();
    plant = PlantState{};
    run_counters() = RunCounters{};
  }
  void TearDown() override { install_backend(nullptr); }

  HeadlessBackend& headless() { return *backend_; }

  // The plant state exactly as the start of the simulation leaves it.
  static void start_plant() { initialise_plant_state(); }

  static Rgb6 palette(int index) { return screen_state().palette[index]; }

  // Generator and grid in and in step at 50 Hz and 400 V: the set-point on
  // the grid's frequency, the excitation giving the grid's voltage. The
  // coupling switch is left as it is, ready to close.
  static void synchronised_at_50hz_400v() {
    plant.generator_on = 1;
    plant.grid_on = 1;
    plant.grid_frequency = 50;
    plant.grid_voltage = 400;
    plant.speed_setpoint = 50;
    plant.excitation = 400.0f / 7500.0f;
    plant.gen_emf = 400;
  }

  // Paralleled at 50 Hz and 400 V, as right after closing the switch.
  static void paralleled_at_50hz_400v() {
    synchronised_at_50hz_400v();
    plant.coupling_closed = 1;
  }

  // Runs code; true if it ended in a restart of the simulation.
  static bool catch_restart(const std::function<void()>& code) {
    try {
      code();
    } catch (const RestartSimulation&) {
      return true;
    }
    return false;
  }

 private:
  std::unique_ptr<HeadlessBackend> backend_;
};

}  // namespace vonar::testing
