// Outside texts made safe for one line of a terminal or a log.
#include "platform/log_text.h"

namespace {

char shown(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F ? '?' : (char)c; }

}  // namespace

size_t plat_log_text(char* dst, size_t capacity, const char* src) {
    if (!dst || capacity == 0) return 0;
    size_t o = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(src ? src : ""); *p && o + 1 < capacity; ++p)
        dst[o++] = shown(*p);
    dst[o] = 0;
    return o;
}

std::string plat_log_string(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = shown((unsigned char)c);
    return out;
}
