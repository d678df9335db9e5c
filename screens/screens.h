// The screens besides the control panel: the vector diagram, the title and
// explanation screens, the help overlay and the end sequences.
#pragma once

namespace vonar {

// Vector diagram (F4 while paralleled; "c" returns to the panel).
void show_vector_screen();
void draw_vector_diagram();

// Title and explanation, each left with any key.
void show_title_screen();
void show_explanation_screen();

// Help overlay on the panel (F6 shows, F5 removes).
void show_help_overlay();
void hide_help_overlay();

// End sequences; neither returns.
[[noreturn]] void show_end_screen();
[[noreturn]] void show_closing_animation();

}  // namespace vonar
