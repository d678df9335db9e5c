// The help overlay on the panel.
// Placeholder: filled in by its own issue.
#include "screens/screens.h"

namespace vonar {

void show_help_overlay() {}
void hide_help_overlay() {}

}  // namespace vonar
