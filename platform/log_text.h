// Texts from outside the program (mod packages, peers, servers) made safe
// for one line of a terminal or a log: bytes below 0x20 other than tab, and
// 0x7F, become '?', so such a text can neither drive the terminal nor forge
// or split lines. Every printer of outside text goes through these.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Copies src (null reads as empty) into dst, cut to capacity - 1 bytes and
// NUL-terminated; returns the bytes written before the NUL.
size_t plat_log_text(char* dst, size_t capacity, const char* src);
// The whole text, uncut.
std::string plat_log_string(std::string_view text);
