#include "online/text_clean.h"
#include <cstdint>

namespace {

// Length of the well-formed UTF-8 sequence at p (0 when it is not one) and its code point.
size_t utf8_sequence(const unsigned char* p, uint32_t* cp) {
    unsigned char c = p[0];
    size_t n;
    uint32_t v, min;
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

bool removed(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

} // namespace

size_t qnet_text_clean(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    size_t o = 0;
    while (*p) {
        uint32_t cp = *p;
        size_t n = *p < 0x80 ? 1 : utf8_sequence(p, &cp);
        if (n == 0) {
            // A byte outside any sequence: a raw C1 control goes, others stay.
            n = 1;
            cp = *p >= 0x80 && *p <= 0x9F ? 0x80 : 0xFFFD;
        }
        if (cp == '\n' || cp == '\r' || cp == '\t') {
            if (o + 1 >= capacity) break;
            dst[o++] = ' ';
        } else if (!removed(cp)) {
            if (o + n >= capacity) break;
            for (size_t i = 0; i < n; ++i) dst[o++] = static_cast<char>(p[i]);
        }
        p += n;
    }
    dst[o] = 0;
    return o;
}
