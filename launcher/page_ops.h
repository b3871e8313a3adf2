// Page switching and the label hook every page text passes through.
#pragma once

struct QuiModel;

// A QuiPage; other values are ignored. Leaving the lobby list clears its
// active flag.
void qui_page_set(QuiModel* m, int page);
// The text itself; "" for null.
const char* qui_text(const char* text);
