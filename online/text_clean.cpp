// Texts other players wrote made safe: line breaks become spaces, controls, bidi marks and stray bytes go.
#include "online/text_clean.h"
#include <cstdint>
#include "netplay/log_text.h"

size_t qnet_text_clean(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    size_t o = 0;
    while (*p) {
        // A byte outside any well-formed sequence goes, like a control.
        uint32_t cp;
        bool stray;
        size_t n = qnet_text_unit(p, &cp, &stray);
        if (cp == '\n' || cp == '\r' || cp == '\t') {
            if (o + 1 >= capacity) break;
            dst[o++] = ' ';
        } else if (!stray && !qnet_text_control(cp)) {
            if (o + n >= capacity) break;
            for (size_t i = 0; i < n; ++i) dst[o++] = static_cast<char>(p[i]);
        }
        p += n;
    }
    dst[o] = 0;
    return o;
}
