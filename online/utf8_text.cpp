// Cutting and copying UTF-8 texts at byte limits without splitting a code point.
#include "online/utf8_text.h"
#include <cstring>

size_t qnet_utf8_cut(const char* s, size_t length, size_t max) {
    if (!s || length <= max) return s ? length : 0;
    size_t cut = max;
    // Step back over continuation bytes to the start of the split code point.
    size_t back = 0;
    while (cut > 0 && back < 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) {
        --cut;
        ++back;
    }
    if (back == 3 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) return max; // not UTF-8 here
    return cut;
}

size_t qnet_utf8_copy(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    if (!src) src = "";
    size_t n = qnet_utf8_cut(src, strlen(src), capacity - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
    return n;
}
