#include "mods/inflate.h"
#include <cstring>

namespace {

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

inline bool get_bits(ModBitReader* br, int n, uint32_t* value) {
    while (br->count < n) {
        if (br->pos == br->end) return false;
        br->bits |= (uint32_t)*br->pos++ << br->count;
        br->count += 8;
    }
    *value = br->bits & ((1u << n) - 1);
    br->bits >>= n;
    br->count -= n;
    return true;
}

// Output cursor over a buffer sized once to the expected length.
struct Out {
    uint8_t* base;
    size_t size;
    size_t limit;
};

bool inflate_stored(ModBitReader* br, Out* out) {
    // Drop the bits left in the current byte; whole bytes may remain buffered.
    br->bits >>= br->count & 7;
    br->count &= ~7;
    uint32_t len, nlen;
    if (!get_bits(br, 16, &len) || !get_bits(br, 16, &nlen)) return false;
    if ((len ^ 0xFFFFu) != nlen) return false;
    if (len > out->limit - out->size) return false;
    while (len > 0 && br->count >= 8) {
        out->base[out->size++] = (uint8_t)br->bits;
        br->bits >>= 8;
        br->count -= 8;
        len--;
    }
    if ((size_t)(br->end - br->pos) < len) return false;
    if (len) memcpy(out->base + out->size, br->pos, len);
    br->pos += len;
    out->size += len;
    return true;
}

bool inflate_codes(ModBitReader* br, const ModHuffTable& lit, const ModHuffTable& dist, Out* out) {
    for (;;) {
        int sym;
        if (!mod_huff_decode(br, lit, &sym)) return false;
        if (sym < 256) {
            if (out->size == out->limit) return false;
            out->base[out->size++] = (uint8_t)sym;
        } else if (sym == 256) {
            return true;
        } else {
            sym -= 257;
            if (sym >= 29) return false;  // 286 and 287
            uint32_t extra;
            if (!get_bits(br, kLengthExtra[sym], &extra)) return false;
            size_t length = kLengthBase[sym] + extra;
            int dsym;
            if (!mod_huff_decode(br, dist, &dsym)) return false;
            if (dsym >= 30) return false;
            if (!get_bits(br, kDistExtra[dsym], &extra)) return false;
            size_t distance = kDistBase[dsym] + extra;
            if (distance > out->size || length > out->limit - out->size) return false;
            // Byte by byte, so an overlapping copy repeats the pattern.
            uint8_t* dst = out->base + out->size;
            const uint8_t* src = dst - distance;
            for (size_t i = 0; i < length; i++) dst[i] = src[i];
            out->size += length;
        }
    }
}

bool inflate_fixed(ModBitReader* br, Out* out) {
    uint8_t lengths[288 + 32];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    memset(lengths + 288, 5, 32);
    ModHuffTable lit, dist;
    if (!mod_huff_build(lengths, 288, &lit) || !mod_huff_build(lengths + 288, 32, &dist)) return false;
    return inflate_codes(br, lit, dist, out);
}

bool inflate_dynamic(ModBitReader* br, Out* out) {
    uint32_t hlit, hdist, hclen;
    if (!get_bits(br, 5, &hlit) || !get_bits(br, 5, &hdist) || !get_bits(br, 4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t cl_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; i++) {
        uint32_t v;
        if (!get_bits(br, 3, &v)) return false;
        cl_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
    }
    ModHuffTable cl;
    if (!mod_huff_build(cl_lengths, 19, &cl)) return false;

    uint8_t lengths[288 + 32];
    uint32_t total = hlit + hdist, n = 0;
    while (n < total) {
        int sym;
        if (!mod_huff_decode(br, cl, &sym)) return false;
        if (sym < 16) {
            lengths[n++] = (uint8_t)sym;
            continue;
        }
        uint32_t repeat, extra;
        uint8_t value = 0;
        if (sym == 16) {
            if (n == 0) return false;  // nothing to repeat yet
            value = lengths[n - 1];
            if (!get_bits(br, 2, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!get_bits(br, 3, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 18) {
            if (!get_bits(br, 7, &extra)) return false;
            repeat = 11 + extra;
        } else {
            return false;
        }
        if (n + repeat > total) return false;
        memset(lengths + n, value, repeat);
        n += repeat;
    }
    ModHuffTable lit, dist;
    if (!mod_huff_build(lengths, (int)hlit, &lit) || !mod_huff_build(lengths + hlit, (int)hdist, &dist)) return false;
    return inflate_codes(br, lit, dist, out);
}

}  // namespace

bool mod_huff_build(const uint8_t* lengths, int n, ModHuffTable* table) {
    memset(table->counts, 0, sizeof table->counts);
    for (int i = 0; i < n; i++) {
        if (lengths[i] > 15) return false;
        table->counts[lengths[i]]++;
    }
    if (table->counts[0] == n) return false;
    int left = 1;
    for (int len = 1; len <= 15; len++) {
        left <<= 1;
        left -= table->counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; len++) offsets[len + 1] = offsets[len] + table->counts[len];
    for (int i = 0; i < n; i++)
        if (lengths[i]) table->symbols[offsets[lengths[i]]++] = (uint16_t)i;
    table->symbol_count = n - table->counts[0];
    return true;
}

bool mod_huff_decode(ModBitReader* br, const ModHuffTable& table, int* symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
        if (br->count == 0) {
            if (br->pos == br->end) return false;
            br->bits = *br->pos++;
            br->count = 8;
        }
        code |= (int)(br->bits & 1);
        br->bits >>= 1;
        br->count--;
        int count = table.counts[len];
        if (code - first < count) {
            *symbol = table.symbols[index + (code - first)];
            return true;
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return false;
}

bool mod_inflate(const uint8_t* input, size_t input_length, size_t expected, std::vector<uint8_t>* output) {
    output->clear();
    output->resize(expected);
    Out out{output->data(), 0, expected};
    ModBitReader br{input, input + input_length, 0, 0};
    for (;;) {
        uint32_t final_block, type;
        if (!get_bits(&br, 1, &final_block) || !get_bits(&br, 2, &type)) return false;
        bool ok;
        switch (type) {
        case 0: ok = inflate_stored(&br, &out); break;
        case 1: ok = inflate_fixed(&br, &out); break;
        case 2: ok = inflate_dynamic(&br, &out); break;
        default: ok = false; break;
        }
        if (!ok) return false;
        if (final_block) break;
    }
    output->resize(out.size);
    return out.size == expected;
}
