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
// where poly_digits below cannot be).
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

constexpr uint64_t pow131(unsigned e) { return e ? 131 * pow131(e - 1) : 1; }

// a * k modulo 2^64 in each 64-bit lane, k given as its low and high halves.
__attribute__((target("avx2"))) static inline __m256i mul64(__m256i a, __m256i k_lo, __m256i k_hi) {
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(a, k_hi), _mm256_mul_epu32(_mm256_srli_epi64(a, 32), k_lo));
    return _mm256_add_epi64(_mm256_mul_epu32(a, k_lo), _mm256_slli_epi64(cross, 32));
}

// Sixteen entries as four digits p0 * 131^3 + p1 * 131^2 + p2 * 131 + p3,
// exact while entries stay below 2^15 (the pair multiply-add takes signed
// words): one multiply-add makes the pairs, one 32 x 32 multiply joins two.
template <typename T>
__attribute__((target("avx2"))) static inline __m256i digits(const T* p, __m256i* high) {
    const __m256i pair = _mm256_set1_epi32(131 | 1 << 16), k2 = _mm256_set1_epi64x(131 * 131);
    __m256i v;
    if constexpr (sizeof(T) == 1) {
        v = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p));
    } else {
        v = _mm256_loadu_si256((const __m256i*)p);
        *high = _mm256_or_si256(*high, v);
    }
    const __m256i q = _mm256_madd_epi16(v, pair);
    return _mm256_add_epi64(_mm256_mul_epu32(q, k2), _mm256_srli_epi64(q, 32));
}

// The same sum by digits of four entries: the eight digits of 32 entries sit
// in eight lanes, each running Horner's rule with 131^32, and the lanes
// weighted at the end give the sum modulo 2^64: one 64-bit multiply per four
// entries where poly_lanes takes one per entry (the memory hash runs over
// 80k bytes and picture entries every recorded frame). False (nothing
// written) when an entry is 2^15 or more.
template <typename T>
__attribute__((target("avx2"))) static bool poly_digits(uint64_t b, const T* p, uint32_t n, uint64_t* out) {
    const __m256i k_lo = _mm256_set1_epi64x((long long)(uint32_t)pow131(32));
    const __m256i k_hi = _mm256_set1_epi64x((long long)(pow131(32) >> 32));
    __m256i acc0 = _mm256_setzero_si256(), acc1 = acc0, high = acc0;
    const uint32_t steps = n / 32;
    for (uint32_t s = 0; s < steps; s++, p += 32) {
        acc0 = _mm256_add_epi64(mul64(acc0, k_lo, k_hi), digits(p, &high));
        acc1 = _mm256_add_epi64(mul64(acc1, k_lo, k_hi), digits(p + 16, &high));
    }
    if (_mm256_movemask_epi8(high) & (int)0xAAAAAAAA) return false;  // a word's top bit
    alignas(32) uint64_t lane[8];
    _mm256_store_si256((__m256i*)lane, acc0);
    _mm256_store_si256((__m256i*)(lane + 4), acc1);
    uint64_t h = 0;
    for (int j = 0; j < 8; j++) h += lane[j] * pow131(4 * (7 - j));
    uint64_t scale = 1;  // 131^(32 * steps)
    for (uint64_t k = pow131(32), e = steps; e; e >>= 1, k *= k)
        if (e & 1) scale *= k;
    h += b * scale;
    for (uint32_t i = 0; i < n % 32; i++) h = h * 131 + p[i];
    *out = h;
    return true;
}

template <typename T>
static uint64_t poly_hash(uint64_t b, const T* p, uint32_t n) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    uint64_t h;
    if (avx2 && poly_digits(b, p, n, &h)) return h;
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
