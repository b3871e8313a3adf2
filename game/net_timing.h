// The machine timing that online peers must share: region and extra
// scanlines, as the "timing" session key writes them.
#pragma once
#include <cstddef>

// Writes "%d:%u": region (0 NTSC, 1 PAL) and the extra scanline count.
void bk1_net_timing_describe(char* buffer, size_t size);
