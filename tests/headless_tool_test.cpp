// The vonar-headless command line: exit statuses, the state report and the
// indexed screenshot it writes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen_reader.h"

namespace {

namespace fs = std::filesystem;
using vonar::testing::read_indexed_png;

int run_tool(const std::string& arguments) {
  const std::string command = std::string(VONAR_HEADLESS_TOOL) + " " + arguments + " 2>/dev/null";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeadlessTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vonar-tool-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(HeadlessTool, BadInputExitsWithStatusTwoBeforeRunning) {
  const fs::path state = dir_ / "s.json";
  EXPECT_EQ(run_tool("--state " + state.string() + " Space Space bogus"), 2);
  EXPECT_FALSE(fs::exists(state));
  EXPECT_EQ(run_tool("--script " + (dir_ / "missing.txt").string()), 2);
  EXPECT_EQ(run_tool("--frobnicate"), 2);
  EXPECT_EQ(run_tool("--png"), 2);
}

TEST_F(HeadlessTool, WritesStateAndIndexedScreenshot) {
  const fs::path script = dir_ / "script.txt", state = dir_ / "s.json", png = dir_ / "p.png";
  std::ofstream(script) << "# title and explanation\nSpace Space\n";
  ASSERT_EQ(run_tool("--script " + script.string() + " --state " + state.string() + " --png " +
                     png.string()),
            0);
  const std::string json = read_file(state);
  EXPECT_NE(json.find("\"excitation\": 9.99999975e-05"), std::string::npos) << json;
  EXPECT_NE(json.find("\"emf_constant\": 150"), std::string::npos);
  EXPECT_NE(json.find("\"passes\": 1"), std::string::npos);

  const auto image = read_indexed_png(png);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 640);
  ASSERT_EQ(image->height, 480);
  ASSERT_EQ(image->palette.size(), 16u);
  // 6-bit 42 shows as 170, 21 as 85, 63 as 255.
  EXPECT_EQ(image->palette[7].red, 170);
  EXPECT_EQ(image->palette[8].green, 85);
  EXPECT_EQ(image->palette[15].blue, 255);
}

TEST_F(HeadlessTool, ShotWritesTheScreenAtThatMoment) {
  const fs::path shot = dir_ / "title.png";
  ASSERT_EQ(run_tool("shot:" + shot.string() + " Space Space"), 0);
  const auto image = read_indexed_png(shot);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 640);
}

}  // namespace
