// SHA-256 (FIPS 180-4) of the netplay library: incremental and one-shot,
// no allocation. Build and ROM identity hash with it too (nes_sha256).
#pragma once
#include <cstddef>
#include <cstdint>

struct QnetSha256 {
    uint32_t state[8];
    uint64_t length; // bytes fed so far
    uint8_t block[64];
    uint32_t used; // bytes waiting in block
};

void qnet_sha256_init(QnetSha256* c);
void qnet_sha256_update(QnetSha256* c, const void* bytes, size_t length);
void qnet_sha256_final(QnetSha256* c, uint8_t out[32]);
void qnet_sha256_block(QnetSha256* c, const uint8_t block[64]);
void qnet_sha256(const void* bytes, size_t length, uint8_t out[32]);
// The same digest under the name the game and host code use.
void nes_sha256(const void* bytes, size_t length, uint8_t out[32]);
