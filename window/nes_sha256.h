// SHA-256 of a buffer in memory (FIPS 180-4), shared by the game's
// enhancements; the digest rounds are the launcher library's.
#pragma once
#include <cstddef>
#include <cstdint>

void nes_sha256(const void* data, size_t length, uint8_t out[32]);
