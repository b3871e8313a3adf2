// A button that starts a capture: accent-coloured while its capture waits,
// with an id that stays while the shown text changes.
#pragma once

struct QuiTheme;

// `width` 0 fits the text, below 0 fills the row. True when clicked.
bool qui_capture_button(const QuiTheme* t, const char* id, const char* text, bool waiting, float width);
