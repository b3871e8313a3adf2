// CRC-32 over a buffer, table built on first use.
#include "game/crc32.h"

namespace {
// Each input byte picks one of 256 precomputed remainders, which stands in for eight single-bit
// steps.
uint32_t table[256];
bool built;
}  // namespace

uint32_t bk1_crc32(const uint8_t* bytes, size_t length) {
    if (!built) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            // 0 - (c & 1) is all ones for odd c, else zero.
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            table[i] = c;
        }
        built = true;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
