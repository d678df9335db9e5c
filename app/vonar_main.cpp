// vonar: the simulator full-screen on the desktop (Alt+Enter: in a window).
#include <cstdio>
#include <string>

#include "platform/backend.h"
#include "platform/sdl/sdl_backend.h"
#include "sim/simulation.h"

int main() {
  vonar::SdlBackend window;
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
