// Texts from the network or a user made safe for one log line.
#include "netplay/log_text.h"

// Copies UTF-8 text into a bounded buffer one unit at a time, with '?' in place of what could
// disturb a log line. The copy loop steps by the length the decoder reports, so both agree on
// where each character ends.
size_t qnet_text_unit(const unsigned char* p, uint32_t* cp, bool* stray) {
    unsigned char c = p[0];
    *stray = false;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t n = 0;
    uint32_t v = 0, min = 0;
    if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07, min = 0x10000;
    for (size_t i = 1; i < n; ++i) {
        // The terminating zero fails this test too, so a sequence cut short by the end of the
        // string is not read past it.
        if ((p[i] & 0xC0) != 0x80) {
            n = 0;
            break;
        }
        v = (v << 6) | (p[i] & 0x3F);
    }
    // min rejects overlong forms: E0 80 80 gives 0, below 0x800, so E0 counts as one stray byte.
    if (n && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        *cp = v;
        return n;
    }
    *stray = true;
    *cp = c <= 0x9F ? 0x80 : 0xFFFD;
    return 1;
}

bool qnet_text_control(uint32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) ||
           cp == 0x061C || cp == 0x200E || cp == 0x200F ||   // Arabic letter, left-to-right and right-to-left marks
           cp == 0x2028 || cp == 0x2029 ||                   // line and paragraph separators
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
           cp == 0xFEFF;                                     // byte order mark
}

size_t qnet_log_text(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    size_t o = 0;
    while (*p) {
        uint32_t cp;
        bool stray;
        size_t n = qnet_text_unit(p, &cp, &stray);
        if (stray || (qnet_text_control(cp) && cp != '\t')) {
            if (o + 1 >= capacity) break;
            dst[o++] = '?';
        } else {
            // A character that does not fit whole ends the copy, so truncation never splits a
            // sequence and one byte stays free for the terminator.
            if (o + n >= capacity) break;
            for (size_t i = 0; i < n; ++i) dst[o++] = static_cast<char>(p[i]);
        }
        p += n;
    }
    dst[o] = 0;
    return o;
}
