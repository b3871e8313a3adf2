// Pattern bytes as rows of pixel bytes, shared by the tile kernel's
// background and sprite rows: byte m of kSpread.t[b] is bit 7-m of b (the
// pixel a shifter puts out m dots after it starts).
#pragma once
#include <cstdint>

struct SpreadTable {
    uint64_t t[256];
    constexpr SpreadTable() : t() {
        for (unsigned b = 0; b < 256; b++)
            for (unsigned m = 0; m < 8; m++) t[b] |= (uint64_t)((b >> (7 - m)) & 1) << (8 * m);
    }
};
inline constexpr SpreadTable kSpread;

// 1 in each byte of x whose bits 0-1 are not both 0.
inline uint64_t opaque_bytes(uint64_t x) { return (x | x >> 1) & 0x0101010101010101ull; }

// Eight background pixels from the bytes the shifters put out (l, h: pattern
// planes; al, ah: attribute bits, one per pixel): the pattern in bits 0-1
// and, where it is opaque, the attribute in bits 2-3.
inline uint64_t shifter_pixels(unsigned l, unsigned h, unsigned al, unsigned ah) {
    const uint64_t opaque = kSpread.t[l | h];
    return kSpread.t[l] | kSpread.t[h] << 1 | ((kSpread.t[al] << 2 | kSpread.t[ah] << 3) & opaque * 0x0C);
}
