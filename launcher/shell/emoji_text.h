// Emoji sequences in UTF-8 text: UTF-8 decoding and encoding, the emoji
// code-point sets, sequence and run detection. Pure functions, no state.
#pragma once
#include <cstddef>
#include <cstdint>

// Decodes one code point; returns its byte count (1 with U+FFFD for an
// invalid or truncated sequence, 0 for empty input).
int qui_utf8_decode(const char* bytes, size_t remaining, uint32_t* cp);
// Writes the shortest UTF-8 form (up to 4 bytes); returns the byte count.
int qui_utf8_encode(uint32_t cp, char out[4]);

// Emoji presentation by default.
bool qui_emoji_is_default(uint32_t cp);
// Text presentation by default; emoji with U+FE0F.
bool qui_emoji_is_text_default(uint32_t cp);

// Length in bytes of the emoji sequence starting at utf8 (0: none).
size_t qui_emoji_seq_len(const char* utf8, size_t remaining);
// First run of sequences joined by U+200D at or after start.
bool qui_emoji_run_find(const char* utf8, size_t length, size_t start, size_t* run_start, size_t* run_length);
