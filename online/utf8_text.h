// Byte limits on texts that never split a UTF-8 code point.
#pragma once
#include <cstddef>

// Longest prefix of s[0..length) of at most max bytes that ends on a code
// point boundary (a cut never leaves a lead byte without its continuation).
size_t qnet_utf8_cut(const char* s, size_t length, size_t max);
// Copies src into dst (capacity bytes with the NUL), cut as above; returns the length.
size_t qnet_utf8_copy(char* dst, size_t capacity, const char* src);
