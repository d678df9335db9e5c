// Test fixture for routines on the headless backend: a fresh screen, an
// empty keyboard and a zeroed plant state before every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/headless/headless_backend.h"
#include "platform/platform.h"
#include "platform/screen_state.h"
#include "sim/plant_state.h"
#include "sim/simulation.h"

namespace vonar::testing {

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

  static int px(int x, int y) { return screen_state().at(x, y); }
  static Rgb6 palette(int index) { return screen_state().palette[index]; }

  // The characters in n text cells from (row, column), read back from the
  // pixels (cells printed opaque: glyph pixels non-zero, the rest zero).
  static std::string text_at(int row, int column, int n) {
    std::string text;
    for (int c = column; c < column + n; ++c) text.push_back(char_at(row, c));
    return text;
  }

  static char char_at(int row, int column) {
    std::uint8_t bits[kCellHeight];
    const int x0 = (column - 1) * kCellWidth, y0 = (row - 1) * kCellHeight;
    for (int y = 0; y < kCellHeight; ++y) {
      bits[y] = 0;
      for (int x = 0; x < kCellWidth; ++x)
        if (screen_state().at(x0 + x, y0 + y) != 0) bits[y] |= static_cast<std::uint8_t>(0x80 >> x);
    }
    auto matches = [&](int code) {
      const std::uint8_t* g = glyph(static_cast<unsigned char>(code));
      for (int y = 0; y < kCellHeight; ++y)
        if (g[y] != bits[y]) return false;
      return true;
    };
    for (int code = 32; code < 127; ++code)
      if (matches(code)) return static_cast<char>(code);
    for (int code = 0; code < 256; ++code)
      if (matches(code)) return static_cast<char>(code);
    return '?';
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
