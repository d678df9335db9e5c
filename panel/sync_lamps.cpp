// The six synchronising lamps and the synchroscope's needle.
// Placeholder: filled in by its own issue.
#include "panel/panel.h"

namespace vonar {

void draw_sync_lamps() {}
void update_sync_lamps() {}
void draw_synchroscope_needle() {}

}  // namespace vonar
