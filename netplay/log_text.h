// Texts from the network or a user made safe for one log line: every C0
// control but the tab (line breaks included), DEL, C1 control (as a character
// or as a raw byte), directional mark, bidirectional embedding, override or
// isolate, line or paragraph separator and the byte order mark becomes '?',
// as does a byte outside any well-formed UTF-8 sequence, so a name or text
// can neither forge, split nor turn a line around. Well-formed characters
// stay. Also the code-point walk the stored-text cleaner shares.
#pragma once
#include <cstddef>
#include <cstdint>

size_t qnet_log_text(char* dst, size_t capacity, const char* src);

// The code point at p and its length: a well-formed UTF-8 sequence, or one
// byte (cp 0x80 for a raw C1 byte, 0xFFFD for any other stray byte, with
// *stray set).
size_t qnet_text_unit(const unsigned char* p, uint32_t* cp, bool* stray);
// C0, DEL, C1, the directional marks and bidirectional controls, the line
// and paragraph separators and U+FEFF.
bool qnet_text_control(uint32_t cp);
