// The session timing texts online peers share, and their strict readers.
#include "game/module/net_timing.h"
#include <cstdio>
#include "machine/machine.h"

// Turns the machine's region and extra scanlines into one text and reads such texts back. The
// parsers share one number reader that moves a cursor, so each of them checks the separator or the
// end of the text itself.
void bk1_net_timing_describe(char* buffer, size_t size) {
    if (buffer && size) snprintf(buffer, size, "%d:%u", mach_region(), static_cast<unsigned>(mach_extra_scanlines()));
}

bool bk1_net_read_number(const char** text, uint32_t max, uint32_t* out) {
    const int kMaxDigits = 9;
    const char* p = text ? *text : nullptr;
    if (!p) return false;
    uint32_t v = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (++digits > kMaxDigits) return false;
        v = v * 10 + static_cast<uint32_t>(*p - '0');  // below 10^9: no overflow
        if (v > max) return false;
    }
    if (!digits) return false;
    *out = v;
    *text = p;
    return true;
}

bool bk1_net_timing_parse(const char* value, int* region, int* lines) {
    uint32_t r, l;
    const char* p = value;
    if (!bk1_net_read_number(&p, 1, &r) || *p != ':') return false;
    p++;
    if (!bk1_net_read_number(&p, 262, &l) || *p) return false;
    *region = static_cast<int>(r);
    *lines = static_cast<int>(l);
    return true;
}

bool bk1_net_vw_parse(const char* value, int* width) {
    uint32_t w;
    const char* p = value;
    // The reader enforces only the upper bound, so the end, evenness and minimum are tested here:
    // "400" gives 400, while "401", "254" and "400x" fail and leave *width untouched.
    if (!bk1_net_read_number(&p, 864, &w) || *p || w % 2 || w < 256) return false;
    *width = static_cast<int>(w);
    return true;
}
