// The vector diagram screen.
// Placeholder: filled in by its own issue.
#include "screens/screens.h"

namespace vonar {

void show_vector_screen() {}
void draw_vector_diagram() {}

}  // namespace vonar
