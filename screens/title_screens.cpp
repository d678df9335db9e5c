// The title and explanation screens.
// Placeholder: filled in by its own issue.
#include "screens/screens.h"

namespace vonar {

void show_title_screen() {}
void show_explanation_screen() {}

}  // namespace vonar
