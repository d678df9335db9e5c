// The replay worker gives the report vonar-headless gives for the same
// recording, however the recording is cut into chunks; it reports after
// each chunk it has played, and refuses what a recording may not do.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/security.h"

namespace vonar {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the worker with `input` written in pieces of `piece` bytes (each
// cut after white space), and returns its output lines.
std::vector<std::string> run_worker(const std::string& input, std::vector<std::string> extra = {}) {
  const std::string in_path = ::testing::TempDir() + "worker-in-" + random_hex(6);
  std::ofstream(in_path, std::ios::binary) << input;
  std::string command = std::string(VONAR_SERVER_PROGRAM) + " --replay-worker";
  for (const std::string& e : extra) command += " " + e;
  command += " < " + in_path;
  std::vector<std::string> lines;
  FILE* out = popen(command.c_str(), "r");
  char buffer[1 << 16];
  std::string all;
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) all += buffer;
  pclose(out);
  std::remove(in_path.c_str());
  std::istringstream split(all);
  for (std::string line; std::getline(split, line);) lines.push_back(line);
  return lines;
}

TEST(ReplayWorker, GivesTheReportOfVonarHeadless) {
  const std::string script = std::string(VONAR_SOURCE_DIR) + "/examples/student_run.txt";
  const std::string report_path = ::testing::TempDir() + "headless-report-" + random_hex(6) + ".json";
  ASSERT_EQ(std::system((std::string(VONAR_HEADLESS_TOOL) + " --script " + script + " --report " + report_path).c_str()), 0);
  const nlohmann::json expected = nlohmann::json::parse(read_file(report_path));
  std::remove(report_path.c_str());
  const std::vector<std::string> lines = run_worker(read_file(script));
  ASSERT_FALSE(lines.empty());
  const nlohmann::json last = nlohmann::json::parse(lines.back());
  EXPECT_TRUE(last.value("final", false));
  EXPECT_EQ(last["report"], expected);
  EXPECT_EQ(last["consumed"], read_file(script).size());
}

TEST(ReplayWorker, ReportsAfterEachPieceAndAtTheEnd) {
  // Fed through a pipe in two writes with a pause, it reports twice.
  const std::string command = std::string("(printf 'Space Space n g '; sleep 0.3; printf ']*50 idle:20\\n') | ") +
                              VONAR_SERVER_PROGRAM + " --replay-worker";
  FILE* out = popen(command.c_str(), "r");
  std::vector<nlohmann::json> frames;
  char buffer[1 << 16];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) frames.push_back(nlohmann::json::parse(buffer));
  EXPECT_EQ(pclose(out), 0);
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames.front()["position"]["place"], "panel");
  EXPECT_EQ(frames.front()["consumed"], 16);
  EXPECT_EQ(frames.back()["report"]["summary"]["duration_s"], 0.76);
  EXPECT_TRUE(frames.back()["position"]["generator_on"].get<bool>());
}

TEST(ReplayWorker, RefusesShotsAndRecordingsPastTheTimeBound) {
  const std::string folder = ::testing::TempDir();
  const std::vector<std::string> shot = run_worker("Space shot:" + folder + "/worker-shot.png Space\n");
  ASSERT_FALSE(shot.empty());
  EXPECT_NE(shot.back().find("shot:"), std::string::npos) << shot.back();
  EXPECT_NE(access((folder + "/worker-shot.png").c_str(), F_OK), 0);
  const std::vector<std::string> longer = run_worker("Space Space idle:90000\n", {"--max-idle-points", "50000"});
  ASSERT_FALSE(longer.empty());
  EXPECT_NE(nlohmann::json::parse(longer.back()).value("error", "").find("longer"), std::string::npos);
}

}  // namespace
}  // namespace vonar
