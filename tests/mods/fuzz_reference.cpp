/*
 * Inflates a raw DEFLATE stream slowly and plainly, as a second opinion on mod_inflate.
 * reference_inflate reads the block headers, gets the code lengths for each compressed block, has
 * mod_huff_build turn them into tables, and hands these to codes, which writes literals and
 * copies. One ModBitReader passes through all of them, so each step must leave it exactly after
 * the bits it used. The output vector doubles as the history for copies, and its size never goes
 * above expected.
 */
#include "fuzz_reference.h"
#include <cstring>
#include "mods/inflate.h"

namespace {

// Indexed by symbol minus 257: symbol 266 has base 13 and one extra bit, so it means length 13 or
// 14.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Takes bits from the low end and loads a byte only when none are left. From the byte 0xB4, three
// bits give 4 and leave 22 in the reader with a count of 5.
bool bits(ModBitReader* br, int n, uint32_t* value) {
    *value = 0;
    for (int i = 0; i < n; i++) {
        if (br->count == 0) {
            if (br->pos == br->end) return false;
            br->bits = *br->pos++;
            br->count = 8;
        }
        *value |= (br->bits & 1) << i;
        br->bits >>= 1;
        br->count--;
    }
    return true;
}

bool codes(ModBitReader* br, const ModHuffTable& lit, const ModHuffTable& dist, size_t expected, std::vector<uint8_t>* out) {
    for (;;) {
        int sym;
        uint32_t extra;
        if (!mod_huff_decode(br, lit, &sym)) return false;
        if (sym < 256) {
            if (out->size() == expected) return false;
            out->push_back((uint8_t)sym);
            continue;
        }
        if (sym == 256) return true;
        // Symbols 286 and 287 have codes in the fixed table but no length, so they are refused
        // before the tables are indexed.
        if (sym - 257 >= 29 || !bits(br, kLengthExtra[sym - 257], &extra)) return false;
        size_t length = kLengthBase[sym - 257] + extra;
        int d;
        if (!mod_huff_decode(br, dist, &d) || d >= 30 || !bits(br, kDistExtra[d], &extra)) return false;
        size_t distance = kDistBase[d] + extra;
        if (distance > out->size() || length > expected - out->size()) return false;
        // Copies byte by byte because source and target may overlap: with ab written, distance 2
        // and length 5 append ababa.
        for (size_t i = 0; i < length; i++) out->push_back((*out)[out->size() - distance]);
    }
}

}  // namespace

bool reference_inflate(const uint8_t* input, size_t input_length, size_t expected, std::vector<uint8_t>* out) {
    out->clear();
    ModBitReader br{input, input + input_length, 0, 0};
    for (uint32_t final_block = 0; !final_block;) {
        uint32_t type;
        if (!bits(&br, 1, &final_block) || !bits(&br, 2, &type)) return false;
        // Large enough for the greatest counts the header can give: 257 + 31 and 1 + 31.
        uint8_t lengths[320];
        ModHuffTable lit, dist;
        if (type == 0) {
            br.count = 0;  // the rest of the current byte
            uint32_t len, nlen;
            if (!bits(&br, 16, &len) || !bits(&br, 16, &nlen) || (len ^ 0xFFFFu) != nlen) return false;
            if (len > expected - out->size() || (size_t)(br.end - br.pos) < len) return false;
            out->insert(out->end(), br.pos, br.pos + len);
            br.pos += len;
            continue;
        }
        uint32_t hlit = 288, hdist = 32;
        if (type == 1) {
            memset(lengths, 8, 144);
            memset(lengths + 144, 9, 112);
            memset(lengths + 256, 7, 24);
            memset(lengths + 280, 8, 8);
            memset(lengths + 288, 5, 32);
        } else if (type == 2) {
            uint32_t hclen, v;
            if (!bits(&br, 5, &hlit) || !bits(&br, 5, &hdist) || !bits(&br, 4, &hclen)) return false;
            hlit += 257;
            hdist += 1;
            uint8_t cl_lengths[19] = {};
            for (uint32_t i = 0; i < hclen + 4; i++) {
                if (!bits(&br, 3, &v)) return false;
                cl_lengths[kOrder[i]] = (uint8_t)v;
            }
            ModHuffTable cl;
            if (!mod_huff_build(cl_lengths, 19, &cl)) return false;
            // One run of lengths covers both tables, so a repeat may cross from literals into
            // distances. With 258 lengths due and 250 read, a repeat of 11 would reach 261 and is
            // refused, which also keeps writes inside the array.
            for (uint32_t n = 0; n < hlit + hdist;) {
                int sym;
                if (!mod_huff_decode(&br, cl, &sym)) return false;
                if (sym < 16) {
                    lengths[n++] = (uint8_t)sym;
                    continue;
                }
                uint32_t repeat;
                if (sym == 16 && (n == 0 || !bits(&br, 2, &v))) return false;
                if (sym == 17 && !bits(&br, 3, &v)) return false;
                if (sym == 18 && !bits(&br, 7, &v)) return false;
                repeat = (sym == 18 ? 11 : 3) + v;
                if (n + repeat > hlit + hdist) return false;
                memset(lengths + n, sym == 16 ? lengths[n - 1] : 0, repeat);
                n += repeat;
            }
        } else {
            return false;
        }
        if (!mod_huff_build(lengths, (int)hlit, &lit) || !mod_huff_build(lengths + hlit, (int)hdist, &dist) ||
            !codes(&br, lit, dist, expected, out))
            return false;
    }
    // Input left after the final block is not looked at, but output short of expected is a
    // failure.
    return out->size() == expected;
}
