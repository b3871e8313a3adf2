// Page switching and the label hook every page text passes through.
#pragma once

struct QuiModel;

// Page 0..9; leaving the lobby list (3) clears its active flag.
void qui_page_set(QuiModel* m, int page);
// The text itself; "" for null.
const char* qui_text(const char* text);
