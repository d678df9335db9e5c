// vonar: the simulator on the desktop, full-screen or in a window
// (Alt+Enter switches).
#include <cstdio>
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"
#include "vonar_version.h"

int main(int argc, char** argv) {
  bool start_in_window = false;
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
  };
  const vonar::CommandLineProgram program{
      "vonar", vonar::kProgramVersion,
      "Run a generator and connect it in parallel with the grid. Alt+Enter switches\n"
      "between full screen and a window; the keys are listed in vonar(6)."};
  const vonar::CommandLineResult command_line =
      vonar::parse_command_line(program, options, argc, argv, std::cout, std::cerr);
  if (command_line.outcome != vonar::CommandLineOutcome::run) return command_line.exit_status;

  vonar::SdlBackend window;
  window.set_start_in_window(start_in_window);
  std::string error;
  if (!window.open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  vonar::install_backend(&window);
  vonar::main_program();
  vonar::install_backend(nullptr);
  window.close();
  return 0;
}
