// SHA-1 digests of the mod package manager.
#include "mods/sha1.h"
#include <cstring>

namespace {

// n must lie between 1 and 31, as a shift by 32 is undefined. The calls here use 1, 5 and 30.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_block(uint32_t h[5], const uint8_t* p) {
    uint32_t w[80];
    // Built byte by byte with the highest first, so the result does not depend on the byte order
    // of the machine.
    for (int i = 0; i < 16; i++) w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

}  // namespace

std::string mod_sha1_hex(const uint8_t* data, size_t length) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    size_t full = length / 64 * 64;
    for (size_t i = 0; i < full; i += 64) sha1_block(h, data + i);
    // Last one or two blocks: the rest, 0x80, zeros and the bit length.
    uint8_t tail[128] = {};
    size_t rest = length - full;
    // An empty vector may hand over a null pointer, which memcpy must not get even for zero bytes.
    if (rest) memcpy(tail, data + full, rest);
    tail[rest] = 0x80;
    // The 0x80 and the eight length bytes need nine free bytes. A rest of 55 just fits one block;
    // 56 needs a second, with the length in bytes 120 to 127.
    size_t blocks = rest < 56 ? 1 : 2;
    uint64_t bits = (uint64_t)length * 8;
    // Filled from the last byte backwards, which stores the bit count with its highest byte first.
    for (int i = 0; i < 8; i++) tail[blocks * 64 - 1 - i] = (uint8_t)(bits >> (8 * i));
    for (size_t b = 0; b < blocks; b++) sha1_block(h, tail + 64 * b);
    static const char hex[] = "0123456789abcdef";
    std::string out(40, '0');
    for (int i = 0; i < 20; i++) {
        // Each word yields four bytes, highest first: i = 5 takes h[1] shifted right by 16.
        uint8_t byte = (uint8_t)(h[i / 4] >> (24 - 8 * (i % 4)));
        out[2 * i] = hex[byte >> 4];
        out[2 * i + 1] = hex[byte & 15];
    }
    return out;
}

std::string mod_sha1_hex(const std::vector<uint8_t>& bytes) { return mod_sha1_hex(bytes.data(), bytes.size()); }
