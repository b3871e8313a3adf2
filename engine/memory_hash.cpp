// The memory hash of a hash line: each memory's polynomial in 131 (modulo
// 2^64) by blocks of 256 entries, a block's sum kept with a copy of the
// block it came from so that a block equal to its copy is compared, not
// summed again; the sums joined by Horner's rule with 131^256.
#include <cstring>
#include <immintrin.h>
#include <vector>
#include "machine/engine_calls.h"

// b * 131^n + sum of p[i] * 131^(n-1-i), modulo 2^64. Sixteen interleaved
// lanes keep the multiplies independent instead of one dependent chain, and
// the compiler turns them into vector multiplies where AVX2 is present (used
// where block_sum below cannot be).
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

// A block's sum with its weights: entry pairs make one 32-bit lane each
// (p[2j] * 131 + p[2j+1], exact while entries stay below 2^15: the pair
// multiply-add takes signed words), and each pair is multiplied by the low
// and the high half of its weight 131^(254 - 2j) in two sums of
// independent products, the high sum shifted into place at the end. No
// product waits on another, where Horner's rule would chain them.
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

// The polynomial of one block. False (nothing written) when an entry is
// 2^15 or more.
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

template <typename T>
__attribute__((target("avx2"))) static uint64_t block_poly_avx2(const T* p) {
    uint64_t s;
    return block_sum(p, &s) ? s : poly_lanes<T>(0, p, BLOCK);
}

// Whether two blocks hold the same entries.
template <typename T>
__attribute__((target("avx2"))) static bool same_block_avx2(const T* a, const T* b) {
    __m256i d = _mm256_setzero_si256();
#pragma GCC unroll 16
    for (uint32_t i = 0; i < BLOCK * sizeof(T) / 32; i++)
        d = _mm256_or_si256(d, _mm256_xor_si256(_mm256_loadu_si256((const __m256i*)a + i),
                                                _mm256_loadu_si256((const __m256i*)b + i)));
    return _mm256_testz_si256(d, d);
}

namespace {

bool avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// One memory's blocks as last summed (at first all zero, whose sum is 0).
template <typename T>
struct BlockCache {
    std::vector<T> copy;
    std::vector<uint64_t> sum;

    // The polynomial of p (b = 0).
    uint64_t hash(const T* p, uint32_t n) {
        constexpr uint64_t block_weight = pow131(BLOCK);
        const uint32_t blocks = n / BLOCK;
        if (sum.size() != blocks) {
            copy.assign((size_t)blocks * BLOCK, 0);
            sum.assign(blocks, 0);
        }
        const bool vector = avx2();
        uint64_t h = 0;
        for (uint32_t k = 0; k < blocks; k++, p += BLOCK) {
            T* kept = &copy[(size_t)k * BLOCK];
            if (vector ? !same_block_avx2(kept, p) : memcmp(kept, p, BLOCK * sizeof(T)) != 0) {
                sum[k] = vector ? block_poly_avx2(p) : poly_lanes<T>(0, p, BLOCK);
                memcpy(kept, p, BLOCK * sizeof(T));
            }
            h = h * block_weight + sum[k];
        }
        for (uint32_t i = 0; i < n % BLOCK; i++) h = h * 131 + p[i];
        return h;
    }
};

BlockCache<uint8_t> ram_blocks, ciram_blocks, oam_blocks, chr_blocks, wram_blocks;
BlockCache<uint16_t> picture_blocks;  // a block a row

}  // namespace

uint64_t cyc_memory_hash(uint64_t seed, const uint8_t* ram, const uint8_t* ciram, uint32_t ciram_len,
                         const uint8_t* oam, const uint8_t* palette, const uint8_t* chr_ram,
                         uint32_t chr_ram_len, const uint8_t* wram, uint32_t wram_len,
                         const uint16_t* picture) {
    uint64_t c = cyc_hash_mix(seed, ram_blocks.hash(ram, 2048));
    c = cyc_hash_mix(c, ciram_blocks.hash(ciram, ciram_len));
    uint64_t b = oam_blocks.hash(oam, 256);
    for (int i = 0; i < 32; i++) b = b * 131 + (palette[i] & 0x3F);
    c = cyc_hash_mix(c, b);
    if (chr_ram) c = cyc_hash_mix(c, chr_blocks.hash(chr_ram, chr_ram_len));
    if (wram) c = cyc_hash_mix(c, wram_blocks.hash(wram, wram_len));
    return cyc_hash_mix(c, picture_blocks.hash(picture, 256 * 240));
}
