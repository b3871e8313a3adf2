// The DEFLATE decoder's lookup tables for whole Huffman codes.
#include "mods/inflate_table.h"
#include <algorithm>
#include "mods/inflate.h"

namespace {

// Indexed by symbol minus 257, with kLengthExtra in step. Symbol 266 gives index 9, base 13 and 1
// extra bit, so lengths 13 and 14.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by the distance symbol itself, with kDistExtra. Symbol 10 has base 33 and 4 extra bits,
// so distances 33 to 48.
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// What a symbol means, without its code length.
uint32_t symbol_entry(ModAlphabet alphabet, int sym) {
    switch (alphabet) {
    case kModAlphabetLitLen:
        if (sym < 256) return mod_code_entry(kModCodeLiteral, 0, 0, (uint32_t)sym);
        if (sym == 256) return mod_code_entry(kModCodeEnd, 0, 0, 0);
        if (sym < 286) return mod_code_entry(kModCodeCopy, 0, kLengthExtra[sym - 257], kLengthBase[sym - 257]);
        // Symbols 286 and 287 may still own a code, so the build accepts them and only decoding
        // one yields kModCodeBad.
        return mod_code_entry(kModCodeBad, 0, 0, 0);
    case kModAlphabetDist:
        if (sym < 30) return mod_code_entry(kModCodeCopy, 0, kDistExtra[sym], kDistBase[sym]);
        return mod_code_entry(kModCodeBad, 0, 0, 0);
    case kModAlphabetCodeLengths: break;
    }
    return mod_code_entry(kModCodeLiteral, 0, 0, (uint32_t)sym);
}

// Canonical codes count up with their first bit on top, while the reader holds the first bit in
// bit 0. Code 110 of length 3 becomes 011, so table indexes can be masked straight from the input.
uint32_t reversed(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; i++, code >>= 1) r = (r << 1) | (code & 1);
    return r;
}

struct Code {
    uint32_t bits;  // in input order: first bit in bit 0
    int length;
    int symbol;
};

}  // namespace

// The table must have room for the root and all subtables, as the size constants in the header
// provide. It is left untouched when the lengths are refused.
bool mod_code_table_build(const uint8_t* lengths, int n, ModAlphabet alphabet, int root_bits, uint32_t* table) {
    ModHuffTable canonical;
    if (!mod_huff_build(lengths, n, &canonical)) return false;
    // Codes in canonical order: by length, then symbol, counting up.
    Code codes[288];
    int count = 0, index = 0;
    uint32_t code = 0;
    // The shift after each length extends the next free code by a zero bit. One code of length 1
    // and two of length 2 give 0, then 10 and 11.
    for (int len = 1; len <= 15; len++, code <<= 1)
        for (int k = 0; k < canonical.counts[len]; k++, code++)
            codes[count++] = {reversed(code, len), len, canonical.symbols[index++]};

    const uint32_t root_size = 1u << root_bits, root_mask = root_size - 1;
    const uint32_t bad = mod_code_entry(kModCodeBad, 0, 0, 0);
    // An incomplete set leaves some slots without a code, and those must decode as bad.
    std::fill(table, table + root_size, bad);
    // No masked root index can equal UINT32_MAX, so the first long code opens a subtable.
    uint32_t next = root_size, sub = 0, sub_bits = 0, sub_root = UINT32_MAX;
    for (int i = 0; i < count; i++) {
        const Code& c = codes[i];
        uint32_t e = symbol_entry(alphabet, c.symbol) | (uint32_t)c.length;
        if (c.length <= root_bits) {
            // The bits above a short code belong to whatever follows it, so every combination of
            // them gets the same entry. With 10 root bits a 3-bit code fills 128 slots, 8 apart.
            for (uint32_t r = c.bits; r < root_size; r += 1u << c.length) table[r] = e;
            continue;
        }
        // Longer codes come last in canonical order, those sharing a root
        // index together and the longest of them last.
        if ((c.bits & root_mask) != sub_root) {
            sub_root = c.bits & root_mask;
            int last = i;
            while (last + 1 < count && (codes[last + 1].bits & root_mask) == sub_root) last++;
            // Sized by the longest code of the group: with 10 root bits and a longest code of 13,
            // the subtable has 8 entries, and a 12-bit code in it fills 2 of them, 4 apart.
            sub_bits = (uint32_t)(codes[last].length - root_bits);
            sub = next;
            next += 1u << sub_bits;
            std::fill(table + sub, table + next, bad);
            table[sub_root] = mod_code_entry(kModCodeSubtable, sub_bits, 0, sub);
        }
        for (uint32_t r = c.bits >> root_bits; r < (1u << sub_bits); r += 1u << (c.length - root_bits))
            table[sub + r] = e;
    }
    return true;
}
