// DEFLATE decoder of the mod package manager: raw streams (no zlib or gzip
// wrapper) decoded into a buffer reserved to the size the archive declares
// and filled only as the stream produces. Blocks decode through lookup
// tables built from the canonical codes (mods/inflate_table.h); the canonical
// table and its one-bit-at-a-time decode stay as the reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Input bits, least-significant first from successive bytes.
struct ModBitReader {
    const uint8_t* pos;
    const uint8_t* end;
    uint32_t bits;  // accumulator, next bit in bit 0
    int count;      // valid bits in the accumulator
};

// One canonical code: codes per length and the symbols in code order.
struct ModHuffTable {
    uint16_t counts[16];
    uint16_t symbols[288];
    int symbol_count;
};

// False for a length above 15, an all-zero set or an over-subscribed set;
// incomplete sets are accepted.
bool mod_huff_build(const uint8_t* lengths, int n, ModHuffTable* table);
// False when the input ends first or no code matches within 15 bits.
bool mod_huff_decode(ModBitReader* br, const ModHuffTable& table, int* symbol);
// True exactly when the stream is well formed through its final block and
// yields exactly expected bytes. The output is reserved once; bytes it
// already holds are overwritten, so a reused buffer costs no fill.
bool mod_inflate(const uint8_t* input, size_t input_length, size_t expected, std::vector<uint8_t>* output);
