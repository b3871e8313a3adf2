// One-shot SHA-1 over a buffer in memory, on the launcher library's block step.
#include "launcher/digests.h"
#include "window/states.h"
#include <cstring>

// Hashes a buffer by feeding its full 64-byte blocks straight to qui_sha1_block, then padding the
// tail in a local block and writing the state out big-endian.
void cyc_states_sha1(const void* data, uint64_t length, uint8_t out[20]) {
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    const uint8_t* p = (const uint8_t*)data;
    uint64_t left = length;
    while (left >= 64) {
        qui_sha1_block(state, p);
        p += 64;
        left -= 64;
    }
    uint8_t block[64];
    memset(block, 0, sizeof block);
    if (left) memcpy(block, p, (size_t)left);
    block[left] = 0x80;
    // The last 8 bytes carry the bit length. A 55-byte tail plus 0x80 still fits; 56 needs a
    // second block.
    if (left >= 56) {
        qui_sha1_block(state, block);
        memset(block, 0, sizeof block);
    }
    uint64_t bits = length * 8;
    for (int i = 0; i < 8; i++) block[56 + i] = (uint8_t)(bits >> (56 - 8 * i));
    qui_sha1_block(state, block);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++) out[i * 4 + j] = (uint8_t)(state[i] >> (24 - 8 * j));
}
