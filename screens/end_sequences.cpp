// The end screen and the closing animation.
// Placeholder: filled in by its own issue.
#include "screens/screens.h"
#include "platform/platform.h"

namespace vonar {

void show_end_screen() { end_program(); }
void show_closing_animation() { end_program(); }

}  // namespace vonar
