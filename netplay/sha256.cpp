// SHA-256 of the netplay library, incremental and one-shot.
#include "netplay/sha256.h"
#include <cstring>

namespace {

// Folds input into eight 32-bit state words, one 64-byte block at a time, and writes them out as a
// 32-byte digest. A context needs qnet_sha256_init first, then updates with pieces of whatever
// size, then one qnet_sha256_final. Between calls it holds fewer than 64 waiting bytes. Final
// mixes the padding into the state, so a context must be initialised again before it hashes
// something else.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31, since a shift by 32 would be undefined.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t load_be(const uint8_t* p) {
    // The casts matter: an uncast byte is promoted to int, and one of 0x80 or more would shift
    // into the sign bit.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

} // namespace

void qnet_sha256_init(QnetSha256* c) {
    static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(c->state, initial, sizeof(initial));
    c->length = 0;
    c->used = 0;
}

void qnet_sha256_block(QnetSha256* c, const uint8_t block[64]) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = load_be(block + 4 * i);
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        // Words must be filled in rising order, because each one builds on earlier ones: w[16]
        // needs w[0], w[1], w[9] and w[14].
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = c->state[0], b = c->state[1], cc = c->state[2], d = c->state[3];
    uint32_t e = c->state[4], f = c->state[5], g = c->state[6], h = c->state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & cc) ^ (b & cc));
        h = g;
        g = f;
        f = e;
        // This has to read d before the next line overwrites it with cc.
        e = d + t1;
        d = cc;
        cc = b;
        b = a;
        a = t1 + t2;
    }
    c->state[0] += a;
    c->state[1] += b;
    c->state[2] += cc;
    c->state[3] += d;
    c->state[4] += e;
    c->state[5] += f;
    c->state[6] += g;
    c->state[7] += h;
}

// A partial block is topped up first, whole blocks are then hashed straight from the caller's
// memory, and the tail is kept. With 10 bytes waiting and 100 arriving, 54 complete the block and
// 46 stay behind.
void qnet_sha256_update(QnetSha256* c, const void* bytes, size_t length) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    c->length += length;
    if (c->used) {
        size_t take = 64 - c->used < length ? 64 - c->used : length;
        memcpy(c->block + c->used, p, take);
        c->used += static_cast<uint32_t>(take);
        p += take;
        length -= take;
        // Without this return, the code below would set used to 0 and lose the waiting bytes.
        if (c->used < 64) return;
        qnet_sha256_block(c, c->block);
        c->used = 0;
    }
    for (; length >= 64; p += 64, length -= 64) qnet_sha256_block(c, p);
    memcpy(c->block, p, length);
    c->used = static_cast<uint32_t>(length);
}

void qnet_sha256_final(QnetSha256* c, uint8_t out[32]) {
    uint64_t bits = c->length * 8;
    c->block[c->used++] = 0x80;
    // The length needs the last 8 bytes of a block. With 55 bytes waiting the marker makes 56 and
    // it fits; with 56 it makes 57, so an extra block is hashed.
    if (c->used > 56) {
        memset(c->block + c->used, 0, 64 - c->used);
        qnet_sha256_block(c, c->block);
        c->used = 0;
    }
    memset(c->block + c->used, 0, 56 - c->used);
    for (int i = 0; i < 8; ++i) c->block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    qnet_sha256_block(c, c->block);
    c->used = 0;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(c->state[i] >> (24 - 8 * j));
}

void qnet_sha256(const void* bytes, size_t length, uint8_t out[32]) {
    QnetSha256 c;
    qnet_sha256_init(&c);
    qnet_sha256_update(&c, bytes, length);
    qnet_sha256_final(&c, out);
}

void nes_sha256(const void* bytes, size_t length, uint8_t out[32]) { qnet_sha256(bytes, length, out); }
