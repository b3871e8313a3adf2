// Session values that online peers must share, as texts: the machine timing
// (region and extra scanlines, as the "timing" key writes them) and the
// strict readers of the numbers in them, which come from a peer.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes "%d:%u": region (0 NTSC, 1 PAL) and the extra scanline count.
void bk1_net_timing_describe(char* buffer, size_t size);

// Reads one number at *text: ASCII digits only (no sign, no blank), one to
// nine of them, value at most max. Advances *text past it; false otherwise.
bool bk1_net_read_number(const char** text, uint32_t max, uint32_t* out);

// Parses "region:lines" (region at most 1, lines at most 262) with nothing
// after; false for anything else.
bool bk1_net_timing_parse(const char* value, int* region, int* lines);

// Parses a picture width: one number, even, 256..864, nothing after.
bool bk1_net_vw_parse(const char* value, int* width);
