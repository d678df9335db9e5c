// vonar in the browser: the simulator on the page's canvas. When it ends
// (the hidden "K", the end screen) the page says so and offers a new start.
#include "platform/backend.h"
#include "platform/web/web_backend.h"
#include "sim/simulation.h"

int main() {
  static vonar::WebBackend page;
  page.open();
  vonar::install_backend(&page);
  vonar::main_program();
  page.program_ended();
  vonar::install_backend(nullptr);
  return 0;
}
