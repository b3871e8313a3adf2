// Bus and instruction trace, its running hash and the hex dump writer.
#include "engine/trace.h"
#include "machine/cpu.h"
#include <cstring>
#include <immintrin.h>

uint8_t trace_on;
FILE* trace_file;
uint64_t trace_hash;
uint32_t trace_counter;
uint64_t trace_record = TRACE_CLEAR;

void cyc_trace_reset() {
    trace_hash = 0;
    trace_counter = 0;
    trace_record = TRACE_CLEAR;
}

void cyc_trace_line_cycle(uint64_t r, bool last, uint8_t data_bus) {
    const unsigned address = (unsigned)(r >> 16) & 0xFFFF, value = (unsigned)(r >> 8) & 0xFF;
    const bool dma = (r & TRACE_DMA) != 0;
    if (dma && (r & TRACE_DMA_HALT)) {
        fprintf(trace_file, "%u H (%04X)\n", trace_counter, address);
        return;
    }
    char letter = (char)(r >> 40);
    if (dma) letter = (char)(letter + 32);
    fprintf(trace_file, "%u %c %04X %02X db=%02X%s\n", trace_counter, letter, address, value, data_bus,
            (!dma && last) ? " done" : "");
}

void cyc_trace_line_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    fprintf(trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n", trace_counter, pc, a, x, y, s, p);
}

void cyc_trace_whole_cycle_recorded(uint16_t address, uint8_t value, bool write, bool last) {
    cyc_trace_bus_access(address, value, write);
    cyc_trace_bus_cycle(last, value);
}

void cyc_trace_fetch_recorded(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p, uint8_t opcode) {
    cyc_trace_instruction(pc, a, x, y, s, p);
    cyc_trace_whole_cycle_recorded(pc, opcode, false, false);
}

// b * 131^n + sum of p[i] * 131^(n-1-i), modulo 2^64. Sixteen interleaved
// lanes keep the multiplies independent instead of one dependent chain, and
// the compiler turns them into vector multiplies where AVX2 is present (used
// where poly_blocks below cannot be).
template <typename T>
__attribute__((always_inline)) static inline uint64_t poly_lanes(uint64_t b, const T* p, uint32_t n) {
    constexpr uint64_t k1 = 131, k2 = k1 * k1, k4 = k2 * k2, k8 = k4 * k4, k16 = k8 * k8;
    uint64_t lane[16] = {};
    uint64_t scale = 1;  // 131^(16 * blocks)
    uint32_t blocks = n / 16;
    for (uint32_t k = 0; k < blocks; k++, p += 16) {
        for (int j = 0; j < 16; j++) lane[j] = lane[j] * k16 + p[j];
        scale *= k16;
    }
    uint64_t weight = 1, h = 0;
    for (int j = 15; j >= 0; j--, weight *= k1) h += lane[j] * weight;
    h += b * scale;
    for (uint32_t i = 0; i < n % 16; i++) h = h * 131 + p[i];
    return h;
}

template <typename T>
__attribute__((target("avx2"))) static uint64_t poly_avx2(uint64_t b, const T* p, uint32_t n) {
    return poly_lanes(b, p, n);
}

constexpr uint64_t pow131(unsigned e) {
    uint64_t k = 1;
    for (unsigned i = 0; i < e; i++) k *= 131;
    return k;
}

// Blocks of 256 entries, each summed with its weights: entry pairs make one
// 32-bit lane each (p[2j] * 131 + p[2j+1], exact while entries stay below
// 2^15: the pair multiply-add takes signed words), and each pair is
// multiplied by the low and the high half of its weight 131^(254 - 2j) in
// two sums of independent products, the high sum shifted into place at the
// end. No product waits on another, where Horner's rule would chain them.
enum : uint32_t { BLOCK = 256 };
struct PairWeights {
    // Sixteen entries a step: their eight pairs are the even and odd 32-bit
    // lanes of one vector, so four weights of each kind a step.
    alignas(32) uint64_t lo_even[BLOCK / 4], lo_odd[BLOCK / 4], hi_even[BLOCK / 4], hi_odd[BLOCK / 4];
};
constexpr PairWeights pair_weights() {
    PairWeights w{};
    for (uint32_t j = 0; j < BLOCK / 2; j++) {
        const uint64_t k = pow131(BLOCK - 2 - 2 * j);
        const uint32_t at = j / 2;
        (j & 1 ? w.lo_odd : w.lo_even)[at] = (uint32_t)k;
        (j & 1 ? w.hi_odd : w.hi_even)[at] = k >> 32;
    }
    return w;
}
constexpr PairWeights kPairWeights = pair_weights();

// The polynomial of one block (b = 0). False (nothing written) when an
// entry is 2^15 or more.
template <typename T>
__attribute__((target("avx2"))) static inline bool block_sum(const T* p, uint64_t* out) {
    const __m256i pair = _mm256_set1_epi32(131 | 1 << 16);
    __m256i lo = _mm256_setzero_si256(), hi = lo, high = lo;
    for (uint32_t k = 0; k < BLOCK / 16; k++, p += 16) {
        __m256i v;
        if constexpr (sizeof(T) == 1) {
            v = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
        } else {
            v = _mm256_loadu_si256((const __m256i*)p);
            high = _mm256_or_si256(high, v);
        }
        const __m256i even = _mm256_madd_epi16(v, pair), odd = _mm256_srli_epi64(even, 32);
        const __m256i* w_lo_even = (const __m256i*)kPairWeights.lo_even + k;
        const __m256i* w_lo_odd = (const __m256i*)kPairWeights.lo_odd + k;
        const __m256i* w_hi_even = (const __m256i*)kPairWeights.hi_even + k;
        const __m256i* w_hi_odd = (const __m256i*)kPairWeights.hi_odd + k;
        lo = _mm256_add_epi64(lo, _mm256_add_epi64(_mm256_mul_epu32(even, *w_lo_even), _mm256_mul_epu32(odd, *w_lo_odd)));
        hi = _mm256_add_epi64(hi, _mm256_add_epi64(_mm256_mul_epu32(even, *w_hi_even), _mm256_mul_epu32(odd, *w_hi_odd)));
    }
    if (sizeof(T) > 1 && (_mm256_movemask_epi8(high) & (int)0xAAAAAAAA)) return false;  // a word's top bit
    const __m256i sum = _mm256_add_epi64(lo, _mm256_slli_epi64(hi, 32));
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    *out = (uint64_t)_mm_cvtsi128_si64(half) + (uint64_t)_mm_extract_epi64(half, 1);
    return true;
}

// b * 131^n + the polynomial of p: the blocks joined by Horner's rule with
// 131^256, the entries past the last whole block one by one.
template <typename T>
__attribute__((target("avx2"))) static bool poly_blocks(uint64_t b, const T* p, uint32_t n, uint64_t* out) {
    constexpr uint64_t block_weight = pow131(BLOCK);
    uint64_t h = b;
    for (uint32_t k = 0; k < n / BLOCK; k++, p += BLOCK) {
        uint64_t s;
        if (!block_sum(p, &s)) return false;
        h = h * block_weight + s;
    }
    for (uint32_t i = 0; i < n % BLOCK; i++) h = h * 131 + p[i];
    *out = h;
    return true;
}

template <typename T>
static uint64_t poly_hash(uint64_t b, const T* p, uint32_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    uint64_t h;
    if (avx2 && poly_blocks(b, p, n, &h)) return h;
    return avx2 ? poly_avx2(b, p, n) : poly_lanes(b, p, n);
}

static uint64_t byte_hash(uint64_t b, const uint8_t* p, uint32_t n) { return poly_hash(b, p, n); }

// The picture's polynomial row by row: each row's hash is kept with a copy
// of the row it was taken from, so that a row equal to its copy (most rows
// of most frames) is compared, not hashed again. The rows join by Horner's
// rule with 131^256, which gives the polynomial over all 61,440 entries.
namespace {
enum : uint32_t { PICTURE_W = 256, PICTURE_H = 240 };
struct PictureRows {
    uint16_t copy[PICTURE_H][PICTURE_W];
    uint64_t hash[PICTURE_H];
    bool valid[PICTURE_H];
};
PictureRows picture_rows;
}  // namespace

static uint64_t picture_hash(const uint16_t* picture) {
    static_assert(PICTURE_W == BLOCK);
    constexpr uint64_t row_weight = pow131(PICTURE_W);
    uint64_t h = 0;
    for (uint32_t r = 0; r < PICTURE_H; r++) {
        const uint16_t* row = picture + r * PICTURE_W;
        if (!picture_rows.valid[r] || memcmp(picture_rows.copy[r], row, sizeof picture_rows.copy[r]) != 0) {
            picture_rows.hash[r] = poly_hash<uint16_t>(0, row, PICTURE_W);
            memcpy(picture_rows.copy[r], row, sizeof picture_rows.copy[r]);
            picture_rows.valid[r] = true;
        }
        h = h * row_weight + picture_rows.hash[r];
    }
    return h;
}

uint64_t cyc_memory_hash(uint64_t seed, const uint8_t* ram, const uint8_t* ciram, uint32_t ciram_len,
                         const uint8_t* oam, const uint8_t* palette, const uint8_t* chr_ram,
                         uint32_t chr_ram_len, const uint8_t* wram, uint32_t wram_len,
                         const uint16_t* picture) {
    uint64_t c = cyc_hash_mix(seed, byte_hash(0, ram, 2048));
    c = cyc_hash_mix(c, byte_hash(0, ciram, ciram_len));
    uint64_t b = byte_hash(0, oam, 256);
    for (int i = 0; i < 32; i++) b = b * 131 + (palette[i] & 0x3F);
    c = cyc_hash_mix(c, b);
    if (chr_ram) c = cyc_hash_mix(c, byte_hash(0, chr_ram, chr_ram_len));
    if (wram) c = cyc_hash_mix(c, byte_hash(0, wram, wram_len));
    return cyc_hash_mix(c, picture_hash(picture));
}

void cyc_hex_dump(FILE* f, const char* name, const uint8_t* bytes, uint32_t length, uint8_t mask) {
    for (uint32_t o = 0; o < length; o += 32) {
        fprintf(f, "%s %04X:", name, o);
        for (uint32_t i = o; i < o + 32 && i < length; i++) fprintf(f, " %02X", bytes[i] & mask);
        fputc('\n', f);
    }
}

void cyc_cpu_snapshot(CpuSnapshot* out) {
    out->pc = cpu.pc;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = (uint8_t)(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
    out->nmi_pending = cpu.nmi_pending;
    out->irq_pending = cpu.irq_pending;
}
