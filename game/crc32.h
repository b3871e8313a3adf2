// CRC-32 (reflected polynomial 0xEDB88320, initial value and final XOR all
// ones) with its table built on first use, for the game's built-in and
// donor image checks.
#pragma once
#include <cstddef>
#include <cstdint>

uint32_t bk1_crc32(const uint8_t* bytes, size_t length);
