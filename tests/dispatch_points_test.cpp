// The dispatch points on the path of whole scripts, counted: a dispatch
// point added or left out anywhere on the way changes the count. The
// program's dispatch points are part of how it answers keys pressed while a
// handler runs (every drawing and text operation is one), so they change
// only on purpose: a change that adds or removes operations on purpose
// puts the new counts (the test prints them) into the table below.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plant/plant_state.h"
#include "platform/headless/headless_backend.h"
#include "platform/headless/key_script.h"
#include "platform/platform.h"
#include "sim/simulation.h"
#include "test_support.h"

namespace vonar::testing {
namespace {

// Asks for a poll at every dispatch point, and counts them.
class CountingBackend final : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void poll() override {
    ++dispatch_points;
    request_dispatch_poll();
    HeadlessBackend::poll();
  }
  std::uint64_t dispatch_points = 0;
};

std::uint64_t dispatch_points_of(const std::vector<std::string>& tokens) {
  CountingBackend headless(parse_tokens(tokens));
  play_whole_program(headless);
  return headless.dispatch_points;
}

std::vector<std::string> example(const std::string& name) {
  std::ifstream in(std::string(VONAR_SOURCE_DIR) + "/examples/" + name + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return split_script(text.str());
}

struct CountedScript {
  const char* name;
  std::uint64_t dispatch_points;
};

std::ostream& operator<<(std::ostream& out, const CountedScript& c) { return out << c.name; }

class DispatchPoints : public ::testing::TestWithParam<CountedScript> {};

TEST_P(DispatchPoints, OnTheScriptsPathAsKept) {
  const std::vector<std::string> tokens = example(GetParam().name);
  ASSERT_FALSE(tokens.empty());
  EXPECT_EQ(dispatch_points_of(tokens), GetParam().dispatch_points)
      << "a dispatch point was added or left out on the way of examples/" << GetParam().name
      << ".txt (if on purpose, keep the new count in kCountedScripts)";
}

// The excitation knob's pointer turns, and F10 puts it back, each in one
// step without dispatch points inside.
const CountedScript kCountedScripts[] = {
    {"synchronise", 70'012},
    {"close_too_early", 13'499},
    {"lesson_alone_49hz", 12'821},
    {"lesson_on_grid_50kw", 70'012},
    {"screens_tour", 2'072'752},
    {"student_run", 121'228},
};

INSTANTIATE_TEST_SUITE_P(Examples, DispatchPoints, ::testing::ValuesIn(kCountedScripts),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace vonar::testing
