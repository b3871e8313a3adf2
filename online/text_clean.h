// Texts other players wrote (chat lines, sender, player and room names) made
// safe to store, show and send: C0 controls, DEL, C1 controls, the
// directional marks, bidirectional embeddings, overrides and isolates, the
// line and paragraph separators, U+FEFF and bytes that are not UTF-8 are
// removed, and a line break or tab becomes a space, so a text can neither
// move the cursor of a terminal, split a line nor turn the text around it.
// Log lines use qnet_log_text instead.
#pragma once
#include <cstddef>

// Copies the cleaned src into dst (capacity bytes with the NUL); a cut never
// splits a code point. dst may equal src. Returns the length written.
size_t qnet_text_clean(char* dst, size_t capacity, const char* src);
