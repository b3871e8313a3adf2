// Texts other players wrote made safe: line breaks become spaces, controls and bidi marks go.
#include "online/text_clean.h"
#include <cstdint>
#include "netplay/log_text.h"

size_t qnet_text_clean(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : "");
    size_t o = 0;
    while (*p) {
        // A byte outside any sequence: a raw C1 control goes, others stay.
        uint32_t cp;
        bool stray;
        size_t n = qnet_text_unit(p, &cp, &stray);
        if (cp == '\n' || cp == '\r' || cp == '\t') {
            if (o + 1 >= capacity) break;
            dst[o++] = ' ';
        } else if (!qnet_text_control(cp)) {
            if (o + n >= capacity) break;
            for (size_t i = 0; i < n; ++i) dst[o++] = static_cast<char>(p[i]);
        }
        p += n;
    }
    dst[o] = 0;
    return o;
}
