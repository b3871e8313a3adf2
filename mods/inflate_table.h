// Internal to the DEFLATE decoder: lookup tables that decode a whole
// Huffman code with one or two reads. The first kRootBits input bits index
// the root; a code longer than that goes on into a subtable sized for the
// longest code that shares its root index. Built from the canonical table of
// mod_huff_build, so both accept and refuse the same code-length sets.
#pragma once
#include <cstddef>
#include <cstdint>

// Entry: bits 0-4 the code length (a subtable pointer: its index bits),
// bits 5-7 the kind, bits 8-12 the extra bits, bits 16-31 the value (the
// literal, a length or distance base, a subtable's offset).
enum ModCodeKind : uint32_t {
    kModCodeLiteral = 0,  // also a code-length symbol
    kModCodeCopy = 1,     // a length or a distance, with its base and extra bits
    kModCodeEnd = 2,
    kModCodeSubtable = 3,
    kModCodeBad = 4,  // no code, or a symbol the format refuses (286, 287, distance 30, 31)
};

constexpr uint32_t mod_code_entry(uint32_t kind, uint32_t length, uint32_t extra, uint32_t value) {
    return length | kind << 5 | extra << 8 | value << 16;
}
inline uint32_t mod_code_kind(uint32_t e) { return (e >> 5) & 7; }
inline uint32_t mod_code_length(uint32_t e) { return e & 31; }
inline uint32_t mod_code_extra(uint32_t e) { return (e >> 8) & 31; }
inline uint32_t mod_code_value(uint32_t e) { return e >> 16; }

// Root bits and worst-case sizes: every code longer than the root may need
// a subtable of 2^(15 - root) entries of its own.
constexpr int kModLitRootBits = 10, kModDistRootBits = 8, kModLenRootBits = 7;
constexpr size_t kModLitTableSize = (1u << kModLitRootBits) + 288 * (1u << (15 - kModLitRootBits));
constexpr size_t kModDistTableSize = (1u << kModDistRootBits) + 32 * (1u << (15 - kModDistRootBits));
constexpr size_t kModLenTableSize = (1u << kModLenRootBits);  // code-length codes are at most 7 bits

enum ModAlphabet { kModAlphabetLitLen, kModAlphabetDist, kModAlphabetCodeLengths };

// False for the code-length sets mod_huff_build refuses.
bool mod_code_table_build(const uint8_t* lengths, int n, ModAlphabet alphabet, int root_bits, uint32_t* table);

// The entry for the next code in the low bits of bits.
inline uint32_t mod_code_lookup(const uint32_t* table, int root_bits, uint64_t bits) {
    uint32_t e = table[bits & ((1u << root_bits) - 1)];
    if (mod_code_kind(e) == kModCodeSubtable)
        e = table[mod_code_value(e) + ((bits >> root_bits) & ((1u << mod_code_length(e)) - 1))];
    return e;
}
