// vonar-headless: the whole simulator on the in-memory backend, driven by a
// key script, for tests, demonstrations and grading.
//
//   vonar-headless [--png FILE] [--state FILE] [--script FILE] [--trace FILE]
//                  [--report FILE] [--max-time SECONDS] [--allow-shots]
//                  [--criteria SET] [TOKEN ...]
//
// Writes the screen (--png) and the plant state (--state) when the script
// is used up or the program ends by itself; the trace (--trace, one CSV row
// per main-loop pass) and the report (--report: closing attempts, trips,
// summary) from the plant's events, watched as the run goes. A script that
// lasts longer than --max-time of the student's time is refused, and with
// --trace or --report a shot: token too (a recording is a student's file),
// unless --allow-shots. Exit status 2 for a bad command line, a malformed
// token, an unreadable, refused or too long script; 1 when an output cannot
// be written. The script is read as a stream: a regular file is checked
// whole before anything runs and then read again as it is played; a pipe
// or device is read once, as it is played, and a bad token found on the
// way ends the run with status 2 and without --png and --state.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/headless_options.h"
#include "app/headless_run.h"
#include "app/output_file.h"
#include "app/recording.h"
#include "app/screen_png.h"
#include "platform/headless/key_script.h"
#include "app/run_watch.h"
#include "vonar_version.h"

namespace {

constexpr int kExitWriteFailed = 1;
constexpr int kExitBadInput = 2;

void say(const std::string& line) { std::fprintf(stderr, "vonar-headless: %s\n", line.c_str()); }

int refuse(const std::string& line) {
  say(line);
  return kExitBadInput;
}

int print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    say(std::string("cannot write to standard output: ") + std::strerror(errno));
    return kExitWriteFailed;
  }
  return 0;
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit fails with EFBIG and is reported like
  // any failed write, instead of ending the program half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const vonar::HeadlessCommandLine command_line = vonar::parse_headless_command_line(arguments);
  switch (command_line.command) {
    case vonar::HeadlessCommand::help:
      return print(vonar::headless_usage());
    case vonar::HeadlessCommand::version:
      return print(std::string("vonar-headless ") + vonar::kProgramVersion + "\n");
    case vonar::HeadlessCommand::refused:
      std::fprintf(stderr, "vonar-headless: %s\n%s", command_line.reason.c_str(),
                   vonar::headless_usage().c_str());
      return kExitBadInput;
    case vonar::HeadlessCommand::run:
      break;
  }
  const vonar::HeadlessOptions& options = command_line.options;
  const bool watched = !options.trace_file.empty() || !options.report_file.empty();
  vonar::CriteriaSet criteria = vonar::default_criteria();
  if (!options.criteria.empty()) {
    std::string problem;
    const std::optional<vonar::CriteriaSet> named =
        vonar::criteria_named_or_read(options.criteria, problem);
    if (!named) return refuse(problem);
    criteria = *named;
  }
  // A replay for a trace or a report is a recording's: it writes no file
  // the recording names, unless the person running it allows shots.
  const bool shots_allowed = !watched || options.allow_shots == "yes";
  const std::string shots_hint = " (--allow-shots permits it)";

  // The command line's tokens are few: all checked now.
  std::vector<vonar::ScriptStep> argument_steps;
  try {
    argument_steps = vonar::parse_tokens(options.tokens);
  } catch (const vonar::ScriptError& error) {
    return refuse(error.what());
  }
  if (!shots_allowed)
    for (const vonar::ScriptStep& step : argument_steps)
      if (step.kind == vonar::ScriptStep::Kind::shot)
        return refuse("shot:" + vonar::quote_file_name(step.file) +
                      " would write a file during a replay for a trace or a report" + shots_hint);

  File script;
  std::optional<vonar::ScriptReader> reader;
  vonar::RecordingReader recording;
  if (!options.script_file.empty()) {
    const std::string name = vonar::quote_file_name(options.script_file);
    script.reset(std::fopen(options.script_file.c_str(), "rb"));
    if (!script) return refuse("cannot read script " + name + ": " + std::strerror(errno));
    struct stat info {};
    if (fstat(fileno(script.get()), &info) != 0)
      return refuse("cannot read script " + name + ": " + std::strerror(errno));
    if (S_ISDIR(info.st_mode))
      return refuse("cannot read script " + name + ": " + std::strerror(EISDIR));
    if (S_ISREG(info.st_mode)) {
      // Every token checked before anything runs, without keeping them.
      try {
        vonar::ScriptReader check(script.get(), options.script_file);
        while (auto step = check.next_step())
          if (!shots_allowed && step->kind == vonar::ScriptStep::Kind::shot)
            return refuse("the script " + name + " asks to write " +
                          vonar::quote_file_name(step->file) +
                          " (shot:), and a replay for a trace or a report writes no file a "
                          "script names" + shots_hint);
      } catch (const vonar::ScriptError& error) {
        return refuse(error.what());
      }
      if (std::fseek(script.get(), 0, SEEK_SET) != 0)
        return refuse("cannot read script " + name + " again: " + std::strerror(errno));
    }
    reader.emplace(script.get(), options.script_file);
  }

  vonar::ScriptSource script_source;
  if (reader) script_source = watched ? vonar::recording_steps(*reader, recording)
                                      : vonar::ScriptSource([&reader] { return reader->next_step(); });
  vonar::ScriptSource argument_source = vonar::steps_from(std::move(argument_steps));
  vonar::ScriptSource source = [&]() -> std::optional<vonar::ScriptStep> {
    if (script_source) {
      if (auto step = script_source()) return step;
      script_source = nullptr;
    }
    return argument_source();
  };

  bool write_failed = false;
  auto report = [&write_failed](const std::string& failure) {
    if (failure.empty()) return;
    say(failure);
    write_failed = true;
  };
  auto shot_writer = [&](const std::string& file) {
    // No output may be the script it plays.
    if (!options.script_file.empty() && vonar::same_file(file, options.script_file))
      throw vonar::ScriptError("shot:" + vonar::quote_file_name(file) +
                               " would write the script it plays");
    report(vonar::write_screen_png_file(file, vonar::screen_state()));
  };

  std::optional<vonar::HeadlessRun> run;
  std::string report_json;
  File trace;
  if (watched) {
    // The trace grows with the run: it goes to a scratch file first and to
    // its place whole at the end, as every output does.
    if (!options.trace_file.empty()) {
      trace.reset(std::tmpfile());
      if (!trace) {
        say("cannot write " + vonar::quote_file_name(options.trace_file) + ": " +
            std::strerror(errno));
        return kExitWriteFailed;
      }
    }
    vonar::WatchOptions watch;
    watch.trace = trace.get();
    watch.time_limit_seconds = vonar::replay_time_limit(options);
    watch.criteria = criteria;
    if (shots_allowed) watch.shot_writer = shot_writer;
    try {
      vonar::WatchedReplay replay =
          vonar::replay_watched(std::move(source), reader ? &recording : nullptr, watch);
      run = std::move(replay.run);
      report_json = std::move(replay.report_json);
    } catch (const vonar::ShotRefused& error) {
      return refuse(std::string(error.what()) + shots_hint);
    } catch (const vonar::ScriptError& error) {
      return refuse(error.what());
    }
  } else {
    vonar::HeadlessBackend headless(std::move(source));
    headless.set_shot_writer(shot_writer);
    headless.set_time_limit(vonar::replay_time_limit(options) * 1000000);
    try {
      run = vonar::run_headless_on(headless);
    } catch (const vonar::ScriptError& error) {
      return refuse(error.what());
    }
  }
  if (trace) {
    report(vonar::write_file_whole(options.trace_file, [&trace](std::FILE* out) {
      if (std::fflush(trace.get()) != 0 || std::ferror(trace.get())) return false;
      std::rewind(trace.get());
      char block[1 << 16];
      std::size_t n = 0;
      while ((n = std::fread(block, 1, sizeof block, trace.get())) > 0)
        if (std::fwrite(block, 1, n, out) != n) return false;
      return std::ferror(trace.get()) == 0;
    }));
  }
  if (!options.report_file.empty()) {
    report(vonar::write_file_whole(options.report_file, [&report_json](std::FILE* out) {
      return std::fwrite(report_json.data(), 1, report_json.size(), out) == report_json.size();
    }));
  }

  if (!options.png_file.empty()) report(vonar::write_screen_png_file(options.png_file, run->screen));
  if (!options.state_file.empty()) report(vonar::write_state_file(options.state_file, *run));
  return write_failed ? kExitWriteFailed : 0;
}
