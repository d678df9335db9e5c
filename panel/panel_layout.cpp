// The panel's background, double frame, title, section labels, logo and footer.
// Placeholder: filled in by its own issue.
#include "panel/panel.h"

namespace vonar {

void draw_panel() {}
void draw_logo() {}
void draw_footer() {}

}  // namespace vonar
