#include "netplay/log_text.h"

size_t qnet_log_text(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p && o + 1 < capacity; ++p)
        dst[o++] = (*p < 0x20 || *p == 0x7F) ? '?' : static_cast<char>(*p);
    dst[o] = 0;
    return o;
}
