// Launcher digests: SHA-256 and SHA-1 (FIPS 180-4) and the reflected CRC-32,
// each one-shot and incremental. The SHA-256 rounds are the netplay
// library's; the window host uses qui_sha1_block.
#pragma once
#include <cstddef>
#include <cstdint>

// One compression step over a 64-byte block.
void qui_sha256_block(uint32_t state[8], const uint8_t block[64]);
void qui_sha1_block(uint32_t state[5], const uint8_t block[64]);

struct QuiSha256 {
    uint32_t h[8];
    uint8_t buf[64];
    size_t fill;     // bytes waiting in buf
    uint64_t total;  // bytes hashed so far
};
void qui_sha256_init(QuiSha256* s);
void qui_sha256_update(QuiSha256* s, const void* data, size_t length);
void qui_sha256_final(QuiSha256* s, uint8_t out[32]);
void qui_sha256(const void* data, size_t length, uint8_t out[32]);

struct QuiSha1 {
    uint32_t h[5];
    uint8_t buf[64];
    size_t fill;
    uint64_t total;
};
void qui_sha1_init(QuiSha1* s);
void qui_sha1_update(QuiSha1* s, const void* data, size_t length);
void qui_sha1_final(QuiSha1* s, uint8_t out[20]);
void qui_sha1_digest(const void* data, size_t length, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a zero byte.
void qui_sha1_hex(const uint8_t digest[20], char out[41]);
// Lower-case hexadecimal of any digest; out holds 2 * length + 1 bytes.
void qui_hex_lower(const uint8_t* digest, size_t length, char* out);

// Standard CRC-32 (initial 0xFFFFFFFF, final complement). The incremental
// form carries the running value: start with 0, feed pieces, the result is
// the CRC of everything fed.
uint32_t qui_crc32_update(uint32_t crc, const void* data, size_t length);
uint32_t qui_crc32(const void* data, size_t length);
