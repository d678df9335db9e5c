// vonar: the simulator on the desktop, full-screen or in a window
// (Alt+Enter switches).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "app/window_session.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"
#include "vonar_version.h"

// Takes the desktop simulator from its command line to its exit status. The option callbacks
// collect the choices, session.prepare() goes over them as a whole, and only then is the SDL
// window opened and handed to run_session, which runs the session in it. This order lets a command
// line that cannot be used end the program before a window appears. main itself returns 2 when the
// preparation fails and 1 when the window does not open; any other status is passed on from the
// parser or the session.
int main(int argc, char** argv) {
  // A file size limit makes a write of the recording fail, which is
  // reported, instead of killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  bool start_in_window = false;
  vonar::SessionOptions session;
  // The callbacks write into start_in_window and session by reference, so both are declared before
  // the table and must still exist while parse_command_line uses it.
  const vonar::CommandLineOption options[] = {
      {"--window", "", "start in a window",
       [&](std::string_view) {
         start_in_window = true;
         return std::string();
       }},
      {"--fullscreen", "", "start full-screen (the default)",
       [&](std::string_view) {
         start_in_window = false;
         return std::string();
       }},
      {"--record", "FILE", "record the session as a vonar-headless key script (a new file)",
       [&](std::string_view file) { return session.set_record(file); }},
      {"--student", "NAME", "the student's name, written into the recording",
       [&](std::string_view name) { return session.set_student(name); }},
      {"--replay", "FILE", "show a recording at its real pace, then end; its keys steer it",
       [&](std::string_view file) { return session.set_replay(file); }},
      {"--speed", "N", "replay N times faster (0.1 to 1000)",
       [&](std::string_view n) { return session.set_speed(n); }},
      {"--then-live", "", "after the replay (or at Enter), hand over to the keyboard",
       [&](std::string_view) { return session.set_then_live(); }},
      {"--start", "FILE", "run a lesson's key script unseen, then hand over to the keyboard",
       [&](std::string_view file) { return session.set_start(file); }},
      {"--log", "", "print the student's log (in Dutch) to standard output as it goes",
       [&](std::string_view) { return session.set_log(); }},
      {"--criteria", "SET", "judge closings in the log by c50, 1547, relay or a criteria file",
       [&](std::string_view set) { return session.set_criteria(set); }},
  };
  const vonar::CommandLineProgram program{
      "vonar", vonar::kProgramVersion,
      "Run a generator and connect it in parallel with the grid. Alt+Enter switches\n"
      "between full screen and a window; the keys are listed in vonar(6).\n"
      "\n"
      "During --replay the keys steer the replay: Space pause/play, Right one idle\n"
      "point on, Shift+Right one pass on, PageUp/PageDown 10 s back/on, P/N the\n"
      "previous/next event (Shift+S, a trip, a switch), - and + half/twice the\n"
      "speed, Enter hand over to the keyboard (--then-live), Esc end."};
  const vonar::CommandLineResult command_line =
      vonar::parse_command_line(program, options, argc, argv, std::cout, std::cerr);
  // Any outcome but run ends here with the status the parser chose, before prepare() is called.
  if (command_line.outcome != vonar::CommandLineOutcome::run) return command_line.exit_status;
  // Called after parsing, when the options are known together whatever their order on the command
  // line. An empty string means there is no problem.
  if (const std::string problem = session.prepare(); !problem.empty()) {
    std::cerr << "vonar: " << problem << "\n";
    return 2;
  }

  vonar::SdlBackend window;
  // Set before open() so that the window can start in the mode asked for.
  window.set_start_in_window(start_in_window);
  std::string error;
  if (!window.open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The status is kept in a variable so that the window is closed before main returns it.
  const int status = vonar::run_session(window, session, vonar::kProgramVersion);
  window.close();
  return status;
}
