/*
 * Formats the machine's region and extra scanline count into the caller's buffer.
 */
#include "game/net_timing.h"
#include <cstdio>
#include "machine/machine.h"

void bk1_net_timing_describe(char* buffer, size_t size) {
    if (buffer && size) snprintf(buffer, size, "%d:%u", mach_region(), static_cast<unsigned>(mach_extra_scanlines()));
}
