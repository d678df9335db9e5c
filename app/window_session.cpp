// An instructor's session in the window: the lesson or the recording to
// play first, the recording to write, and the closing comment that says
// what state the session ended in.
#include "app/window_session.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/headless_run.h"
#include "app/session.h"
#include "plant/plant_state.h"
#include "platform/backend.h"
#include "platform/headless/key_script.h"
#include "platform/screen_state.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"

namespace vonar {

namespace {

constexpr float kSlowestSpeed = 0.1f;
constexpr float kFastestSpeed = 1000.0f;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File open_for_reading(const std::string& path) { return File(std::fopen(path.c_str(), "rb"), &std::fclose); }

// Every token of the script parsed once before anything runs.
std::string check_script(const std::string& path) {
  File file = open_for_reading(path);
  if (!file) return "cannot read the script " + path;
  try {
    ScriptReader reader(file.get(), path);
    while (reader.next_step()) {
    }
  } catch (const ScriptError& error) {
    return error.what();
  }
  return {};
}

// The POSIX cksum of the screen as 8-bit red, green and blue bytes, row by
// row: what `cksum` prints for the picture converted to raw RGB, so that a
// test can check the window's last picture against a replay's PNG.
std::uint32_t picture_checksum(const ScreenState& screen) {
  std::uint32_t crc = 0;
  std::uint64_t length = 0;
  auto feed = [&crc](std::uint8_t byte) {
    crc ^= static_cast<std::uint32_t>(byte) << 24;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  };
  for (const std::uint8_t index : screen.pixels) {
    const Rgb6& colour = screen.palette[index & 15];
    feed(eight_bit_component(colour.red));
    feed(eight_bit_component(colour.green));
    feed(eight_bit_component(colour.blue));
    length += 3;
  }
  for (; length != 0; length >>= 8) feed(static_cast<std::uint8_t>(length & 0xff));
  return ~crc;
}

}  // namespace

std::string SessionOptions::set_record(std::string_view file) {
  if (file.empty()) return "needs a file name";
  record_file = std::string(file);
  return {};
}

std::string SessionOptions::set_replay(std::string_view file) {
  if (file.empty()) return "needs a file name";
  replay_file = std::string(file);
  return {};
}

std::string SessionOptions::set_start(std::string_view file) {
  if (file.empty()) return "needs a file name";
  start_file = std::string(file);
  return {};
}

std::string SessionOptions::set_speed(std::string_view text) {
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= kSlowestSpeed && value <= kFastestSpeed))
    return "takes a number from 0.1 to 1000, not \"" + std::string(text) + "\"";
  speed = value;
  speed_given = true;
  return {};
}

std::string SessionOptions::set_then_live() {
  then_live = true;
  return {};
}

std::string SessionOptions::check() const {
  if (!replay_file.empty() && !start_file.empty()) return "--replay and --start do not go together";
  if (replay_file.empty() && speed_given) return "--speed needs --replay";
  if (replay_file.empty() && then_live) return "--then-live needs --replay";
  if (!record_file.empty() && (record_file == replay_file || record_file == start_file))
    return "--record would overwrite the script it plays";
  if (!record_file.empty()) {
    // The recording's folder must take a new file, and a file already
    // there must be writable: found now, before the window opens.
    const std::filesystem::path path(record_file);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) return "--record names a folder: " + record_file;
    if (access(folder.c_str(), W_OK) != 0 ||
        (std::filesystem::exists(path, error) && access(path.c_str(), W_OK) != 0))
      return "cannot write the recording " + record_file;
  }
  for (const std::string& script : {replay_file, start_file}) {
    if (script.empty()) continue;
    if (std::string problem = check_script(script); !problem.empty()) return problem;
  }
  return {};
}

int run_session(SdlBackend& window, const SessionOptions& options, std::string_view version) {
  SessionBackend session(window, [&window](SessionBackend::PressSink sink) {
    window.set_press_sink(std::move(sink));
  });
  SessionRecorder recorder;
  if (!options.record_file.empty()) {
    std::string error;
    if (!recorder.open(options.record_file, std::string(version), error)) {
      std::fprintf(stderr, "vonar: %s\n", error.c_str());
      window.set_press_sink({});
      return 1;
    }
    session.record_to(&recorder);
  }
  const std::string& script = !options.replay_file.empty() ? options.replay_file : options.start_file;
  File script_file(nullptr, &std::fclose);
  if (!script.empty()) {
    script_file = open_for_reading(script);
    if (!script_file) {
      std::fprintf(stderr, "vonar: cannot read the script %s\n", script.c_str());
      window.set_press_sink({});
      return 2;
    }
    session.play_first(script_file.get(), script, !options.replay_file.empty(), options.speed,
                       options.replay_file.empty() || options.then_live);
  }

  int status = 0;
  try {
    run_program_on(session);
  } catch (const ScriptError& error) {
    // The script changed after it was checked.
    std::fprintf(stderr, "vonar: %s\n", error.what());
    status = 2;
  }
  window.set_press_sink({});

  // What the session ended in, as vonar-headless --state reports it: a
  // replay of the recording ends in the same state.
  HeadlessRun end;
  end.screen = screen_state();
  end.plant = plant;
  end.beeps = session.beeps();
  end.restarts = run_counters().restarts;
  end.passes = run_counters().passes;
  end.ended = true;
  std::string state = state_json(end);
  while (!state.empty() && state.back() == '\n') state.pop_back();
  recorder.finish("end state " + state + "\n# end picture cksum " +
                  std::to_string(picture_checksum(end.screen)));
  if (!recorder.failure().empty()) {
    // The session ran, but the teacher would keep an incomplete recording.
    std::fprintf(stderr, "vonar: cannot write the recording %s: %s\n",
                 options.record_file.c_str(), recorder.failure().c_str());
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace vonar
