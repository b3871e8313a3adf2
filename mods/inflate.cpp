// [SECTION] canonical tables and the bit-at-a-time decode (mod_huff_*)
// [SECTION] bit reader and output of the block decoder
// [SECTION] compressed blocks: a fast loop and a checked step for the ends
// [SECTION] stored, fixed and dynamic blocks and the block loop
#include "mods/inflate.h"
#include <algorithm>
#include <bit>
#include <cstring>
#include "mods/inflate_table.h"

// [SECTION] canonical tables and the bit-at-a-time decode (mod_huff_*)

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

// [SECTION] bit reader and output of the block decoder

namespace {

// Input bits in a 64-bit buffer, next bit in bit 0. Bits above count are
// either zero or the true input bits that follow, so a lookup may peek at
// them; a code is taken only when its length is within count.
struct Bits {
    const uint8_t* in;
    const uint8_t* end;
    uint64_t buf;
    unsigned count;
};

// Eight bytes at a time while at least eight remain: the buffer is topped up
// to 56 or more bits and in advances by the whole bytes taken.
inline void refill_wide(Bits& b) {
    uint64_t word;
    memcpy(&word, b.in, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    b.buf |= word << b.count;
    b.in += (63 - b.count) >> 3;
    b.count |= 56;
}

inline void refill(Bits& b) {
    if (b.end - b.in >= 8) return refill_wide(b);
    while (b.count <= 55 && b.in < b.end) {  // at most 63 bits, as refill_wide needs
        b.buf |= (uint64_t)*b.in++ << b.count;
        b.count += 8;
    }
}

inline void consume(Bits& b, unsigned n) {
    b.buf >>= n;
    b.count -= n;
}

inline uint32_t low_bits(uint64_t buf, unsigned n) { return (uint32_t)buf & ((1u << n) - 1); }

bool get_bits(Bits& b, unsigned n, uint32_t* value) {
    if (b.count < n) refill(b);
    if (b.count < n) return false;
    *value = low_bits(b.buf, n);
    consume(b, n);
    return true;
}

// The next code's entry, taken only when it is a real code within the input.
bool next_code(Bits& b, const uint32_t* table, int root_bits, uint32_t* entry) {
    if (b.count < 15) refill(b);
    uint32_t e = mod_code_lookup(table, root_bits, b.buf);
    if (mod_code_kind(e) == kModCodeBad || mod_code_length(e) > b.count) return false;
    consume(b, mod_code_length(e));
    *entry = e;
    return true;
}

// Room past the declared size: the fast loop writes up to a whole match and
// a run of literals, and copies in 8-byte steps that may run 7 bytes over,
// without checking the buffer's end.
constexpr size_t kSlack = 512;

// The output vector, grown as the stream produces (within the capacity
// reserved once), so a declared size costs nothing until it is produced.
struct Out {
    std::vector<uint8_t>* v;
    uint8_t* base;
    size_t pos, cap, limit;
};

bool make_room(Out& o, size_t need) {
    if (o.cap - o.pos >= need) return true;
    size_t want = std::min(o.limit + kSlack, std::max({o.pos + need, o.cap * 2, (size_t)65536}));
    if (want > o.v->size()) o.v->resize(want);
    o.base = o.v->data();
    o.cap = o.v->size();
    return o.cap - o.pos >= need;
}

// Byte by byte, so an overlapping copy repeats the pattern.
inline void copy_match_checked(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    for (size_t i = 0; i < length; i++) dst[i] = src[i];
}

// The same bytes in wide steps; needs 7 bytes of room past the match.
inline void copy_match_fast(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
        // Each step reads bytes already written: the source ends at or before
        // the destination's start.
        for (size_t i = 0; i < length; i += 8) memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
        memset(dst, src[0], length);
    } else {
        copy_match_checked(dst, distance, length);
    }
}

// [SECTION] compressed blocks: a fast loop and a checked step for the ends

struct Tables {
    uint32_t lit[kModLitTableSize];
    uint32_t dist[kModDistTableSize];
};

enum Step { kStepMore, kStepEnd, kStepFail };

// One symbol with every check; used where input or output room runs short.
Step checked_step(Bits& b, const Tables& t, Out& o) {
    uint32_t e, extra;
    if (!next_code(b, t.lit, kModLitRootBits, &e)) return kStepFail;
    switch (mod_code_kind(e)) {
    case kModCodeLiteral:
        if (o.pos == o.limit || !make_room(o, 1)) return kStepFail;
        o.base[o.pos++] = (uint8_t)mod_code_value(e);
        return kStepMore;
    case kModCodeEnd: return kStepEnd;
    case kModCodeCopy: break;
    default: return kStepFail;
    }
    if (!get_bits(b, mod_code_extra(e), &extra)) return kStepFail;
    size_t length = mod_code_value(e) + extra;
    uint32_t d;
    if (!next_code(b, t.dist, kModDistRootBits, &d) || mod_code_kind(d) != kModCodeCopy) return kStepFail;
    if (!get_bits(b, mod_code_extra(d), &extra)) return kStepFail;
    size_t distance = mod_code_value(d) + extra;
    if (distance > o.pos || length > o.limit - o.pos || !make_room(o, length)) return kStepFail;
    copy_match_checked(o.base + o.pos, distance, length);
    o.pos += length;
    return kStepMore;
}

// The fast loop runs while 16 input bytes and kSlack output bytes remain:
// one wide refill gives the 48 bits a length and distance pair can take, a
// second one is always safe, and no write can pass the buffer.
bool inflate_codes(Bits& b, const Tables& t, Out& o) {
    for (;;) {
        while (b.end - b.in >= 16 && make_room(o, kSlack)) {
            refill_wide(b);
            uint32_t e = mod_code_lookup(t.lit, kModLitRootBits, b.buf);
            bool more_bits = false;
            while (mod_code_kind(e) == kModCodeLiteral) {
                if (o.pos == o.limit) return false;
                o.base[o.pos++] = (uint8_t)mod_code_value(e);
                consume(b, mod_code_length(e));
                if (b.count < 15) {
                    more_bits = true;
                    break;
                }
                e = mod_code_lookup(t.lit, kModLitRootBits, b.buf);
            }
            if (more_bits) continue;
            if (mod_code_kind(e) == kModCodeEnd) {
                consume(b, mod_code_length(e));
                return true;
            }
            if (mod_code_kind(e) != kModCodeCopy) return false;
            if (b.count < 48) refill_wide(b);
            consume(b, mod_code_length(e));
            size_t length = mod_code_value(e) + low_bits(b.buf, mod_code_extra(e));
            consume(b, mod_code_extra(e));
            uint32_t d = mod_code_lookup(t.dist, kModDistRootBits, b.buf);
            if (mod_code_kind(d) != kModCodeCopy) return false;
            consume(b, mod_code_length(d));
            size_t distance = mod_code_value(d) + low_bits(b.buf, mod_code_extra(d));
            consume(b, mod_code_extra(d));
            if (distance > o.pos || length > o.limit - o.pos) return false;
            copy_match_fast(o.base + o.pos, distance, length);
            o.pos += length;
        }
        Step s = checked_step(b, t, o);
        if (s != kStepMore) return s == kStepEnd;
    }
}

// [SECTION] stored, fixed and dynamic blocks and the block loop

bool inflate_stored(Bits& b, Out& o) {
    // Drop the bits left in the current byte, then give back the whole bytes
    // still buffered so the block is read straight from the input.
    consume(b, b.count & 7);
    b.in -= b.count >> 3;
    b.buf = 0;
    b.count = 0;
    if (b.end - b.in < 4) return false;
    uint32_t len = b.in[0] | b.in[1] << 8, nlen = b.in[2] | b.in[3] << 8;
    b.in += 4;
    if ((len ^ 0xFFFFu) != nlen) return false;
    if (len > o.limit - o.pos || (size_t)(b.end - b.in) < len || !make_room(o, len)) return false;
    if (len) memcpy(o.base + o.pos, b.in, len);
    b.in += len;
    o.pos += len;
    return true;
}

bool inflate_fixed(Bits& b, Tables& t, Out& o) {
    uint8_t lengths[288 + 32];
    memset(lengths, 8, 144);
    memset(lengths + 144, 9, 112);
    memset(lengths + 256, 7, 24);
    memset(lengths + 280, 8, 8);
    memset(lengths + 288, 5, 32);
    if (!mod_code_table_build(lengths, 288, kModAlphabetLitLen, kModLitRootBits, t.lit) ||
        !mod_code_table_build(lengths + 288, 32, kModAlphabetDist, kModDistRootBits, t.dist))
        return false;
    return inflate_codes(b, t, o);
}

const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

bool inflate_dynamic(Bits& b, Tables& t, Out& o) {
    uint32_t hlit, hdist, hclen;
    if (!get_bits(b, 5, &hlit) || !get_bits(b, 5, &hdist) || !get_bits(b, 4, &hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t cl_lengths[19] = {};
    for (uint32_t i = 0; i < hclen; i++) {
        uint32_t v;
        if (!get_bits(b, 3, &v)) return false;
        cl_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
    }
    uint32_t cl[kModLenTableSize];
    if (!mod_code_table_build(cl_lengths, 19, kModAlphabetCodeLengths, kModLenRootBits, cl)) return false;

    uint8_t lengths[288 + 32];
    uint32_t total = hlit + hdist, n = 0;
    while (n < total) {
        uint32_t e;
        if (!next_code(b, cl, kModLenRootBits, &e)) return false;
        uint32_t sym = mod_code_value(e);
        if (sym < 16) {
            lengths[n++] = (uint8_t)sym;
            continue;
        }
        uint32_t repeat, extra;
        uint8_t value = 0;
        if (sym == 16) {
            if (n == 0) return false;  // nothing to repeat yet
            value = lengths[n - 1];
            if (!get_bits(b, 2, &extra)) return false;
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!get_bits(b, 3, &extra)) return false;
            repeat = 3 + extra;
        } else {
            if (!get_bits(b, 7, &extra)) return false;
            repeat = 11 + extra;
        }
        if (n + repeat > total) return false;
        memset(lengths + n, value, repeat);
        n += repeat;
    }
    if (!mod_code_table_build(lengths, (int)hlit, kModAlphabetLitLen, kModLitRootBits, t.lit) ||
        !mod_code_table_build(lengths + hlit, (int)hdist, kModAlphabetDist, kModDistRootBits, t.dist))
        return false;
    return inflate_codes(b, t, o);
}

}  // namespace

bool mod_inflate(const uint8_t* input, size_t input_length, size_t expected, std::vector<uint8_t>* output) {
    // No stream can produce a size this large; it could not be reserved.
    if (expected > SIZE_MAX / 2) return false;
    // The whole declared size is reserved but not filled: the vector grows
    // as the stream produces, and bytes it already holds are overwritten.
    output->reserve(expected + kSlack);
    Out out{output, output->data(), 0, output->size(), expected};
    Bits bits{input, input + input_length, 0, 0};
    Tables tables;
    bool ok = true;
    for (uint32_t final_block = 0; ok && !final_block;) {
        uint32_t type;
        if (!get_bits(bits, 1, &final_block) || !get_bits(bits, 2, &type)) {
            ok = false;
            break;
        }
        switch (type) {
        case 0: ok = inflate_stored(bits, out); break;
        case 1: ok = inflate_fixed(bits, tables, out); break;
        case 2: ok = inflate_dynamic(bits, tables, out); break;
        default: ok = false; break;
        }
    }
    output->resize(std::min(out.pos, output->size()));
    return ok && out.pos == expected;
}
