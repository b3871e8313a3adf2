// The tile kernel's background row: per tile from the spread table, or
// sixteen or thirty-two pixels at a time where the CPU has byte shuffles.
#include "machine/ppu/tile_row.h"
#include <cstring>
#include "machine/ppu/pattern_pixels.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include "machine/ppu/vector_support.h"
#endif

void ppu_column_attributes(const uint8_t* at_row, unsigned shift, uint8_t* out) {
#if defined(__SSE2__)
    // Each byte four times, shifted to its half of the block; columns 2-3
    // of each group of four take the next two bits.
    const __m128i x = _mm_loadl_epi64((const __m128i*)at_row);
    const __m128i twice = _mm_srl_epi16(_mm_unpacklo_epi8(x, x), _mm_cvtsi32_si128((int)shift));
    const __m128i three = _mm_set1_epi8(3), right = _mm_set1_epi32((int)0xFFFF0000);
    const __m128i halves[2] = {_mm_unpacklo_epi8(twice, twice), _mm_unpackhi_epi8(twice, twice)};
    for (unsigned k = 0; k < 2; k++) {
        const __m128i b = halves[k], r = _mm_srli_epi16(b, 2);
        const __m128i col = _mm_or_si128(_mm_andnot_si128(right, b), _mm_and_si128(right, r));
        _mm_storeu_si128((__m128i*)(out + 16 * k), _mm_and_si128(col, three));
    }
#else
    for (unsigned c = 0; c < 32; c++) out[c] = (uint8_t)(at_row[c >> 2] >> (shift | (c & 2)) & 3);
#endif
}

void ppu_tile_row_plain(const uint8_t* lo, const uint8_t* hi, const uint8_t* at, unsigned fx, unsigned tiles,
                        uint8_t* index, uint8_t* opaque) {
    for (unsigned t = 0; t < tiles; t++) {
        // Two entries as one shifter: bit 15-fx-m is pixel m.
        const unsigned l = (unsigned)(lo[t] << 8 | lo[t + 1]) << fx >> 8 & 0xFF;
        const unsigned h = (unsigned)(hi[t] << 8 | hi[t + 1]) << fx >> 8 & 0xFF;
        const unsigned al = ((at[t] & 1u) * 0xFF00 | (at[t + 1] & 1u) * 0xFF) << fx >> 8 & 0xFF;
        const unsigned ah = ((at[t] >> 1 & 1u) * 0xFF00 | (at[t + 1] >> 1 & 1u) * 0xFF) << fx >> 8 & 0xFF;
        const uint64_t pix = shifter_pixels(l, h, al, ah), op = opaque_bytes(pix);
        memcpy(index + 8 * t, &pix, 8);
        memcpy(opaque + 8 * t, &op, 8);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Per fine x, lane m of two tiles: the stream entry its pixel comes from
// (relative to the first tile's) and the bit it takes there.
struct TileLanes {
    uint8_t pick[8][16], bit[8][16];
    constexpr TileLanes() : pick(), bit() {
        for (unsigned fx = 0; fx < 8; fx++)
            for (unsigned m = 0; m < 16; m++) {
                const unsigned p = (m & 7) + fx;
                pick[fx][m] = (uint8_t)((m >> 3) + (p >> 3));
                bit[fx][m] = (uint8_t)(0x80 >> (p & 7));
            }
    }
};
alignas(16) static constexpr TileLanes kLanes;

// Sixteen pixels of tiles t and t+1: each lane's pattern and attribute
// bytes spread by one shuffle, its pattern bits tested against its own bit.
__attribute__((target("ssse3"), always_inline)) static inline __m128i two_tiles(const uint8_t* lo, const uint8_t* hi,
                                                                               const uint8_t* at, __m128i pick,
                                                                               __m128i bit, __m128i* op) {
    const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
    const __m128i l = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)lo), pick);
    const __m128i h = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)hi), pick);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)at), pick);
    const __m128i lm = _mm_cmpeq_epi8(_mm_and_si128(l, bit), bit);
    const __m128i hm = _mm_cmpeq_epi8(_mm_and_si128(h, bit), bit);
    const __m128i any = _mm_or_si128(lm, hm);
    *op = _mm_and_si128(any, one);
    // Attributes are 0-3: the 16-bit shift moves no bit across bytes.
    const __m128i pattern = _mm_or_si128(_mm_and_si128(lm, one), _mm_and_si128(hm, two));
    return _mm_or_si128(pattern, _mm_and_si128(_mm_slli_epi16(a, 2), any));
}

// Tiles t to the row's end two at a time, a last odd tile half-stored.
__attribute__((target("ssse3"), always_inline)) static inline void tiles_from(unsigned t, const uint8_t* lo,
                                                                             const uint8_t* hi, const uint8_t* at,
                                                                             __m128i pick, __m128i bit, unsigned tiles,
                                                                             uint8_t* index, uint8_t* opaque) {
    __m128i op;
    for (; t + 2 <= tiles; t += 2) {
        const __m128i idx = two_tiles(lo + t, hi + t, at + t, pick, bit, &op);
        _mm_storeu_si128((__m128i*)(index + 8 * t), idx);
        _mm_storeu_si128((__m128i*)(opaque + 8 * t), op);
    }
    if (t < tiles) {
        const __m128i idx = two_tiles(lo + t, hi + t, at + t, pick, bit, &op);
        _mm_storel_epi64((__m128i*)(index + 8 * t), idx);
        _mm_storel_epi64((__m128i*)(opaque + 8 * t), op);
    }
}

__attribute__((target("ssse3"))) static void tile_row_shuffle(const uint8_t* lo, const uint8_t* hi, const uint8_t* at,
                                                              unsigned fx, unsigned tiles, uint8_t* index,
                                                              uint8_t* opaque) {
    tiles_from(0, lo, hi, at, _mm_load_si128((const __m128i*)kLanes.pick[fx]),
               _mm_load_si128((const __m128i*)kLanes.bit[fx]), tiles, index, opaque);
}

// Entries p[0-15] in the low half, p[2-17] in the high half.
__attribute__((target("avx2"), always_inline)) static inline __m256i halves(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)p)),
                                   _mm_loadu_si128((const __m128i*)(p + 2)), 1);
}

// Four tiles at a time: tiles t and t+1 in the low half, t+2 and t+3 in the
// high half, each half as two_tiles takes them; the last tiles as above.
__attribute__((target("avx2"))) static void tile_row_wide(const uint8_t* lo, const uint8_t* hi, const uint8_t* at,
                                                          unsigned fx, unsigned tiles, uint8_t* index,
                                                          uint8_t* opaque) {
    const __m128i pick = _mm_load_si128((const __m128i*)kLanes.pick[fx]);
    const __m128i bit = _mm_load_si128((const __m128i*)kLanes.bit[fx]);
    const __m256i pick2 = _mm256_broadcastsi128_si256(pick), bit2 = _mm256_broadcastsi128_si256(bit);
    const __m256i one = _mm256_set1_epi8(1), two = _mm256_set1_epi8(2);
    unsigned t = 0;
    for (; t + 4 <= tiles; t += 4) {
        const __m256i l = _mm256_shuffle_epi8(halves(lo + t), pick2);
        const __m256i h = _mm256_shuffle_epi8(halves(hi + t), pick2);
        const __m256i a = _mm256_shuffle_epi8(halves(at + t), pick2);
        const __m256i lm = _mm256_cmpeq_epi8(_mm256_and_si256(l, bit2), bit2);
        const __m256i hm = _mm256_cmpeq_epi8(_mm256_and_si256(h, bit2), bit2);
        const __m256i any = _mm256_or_si256(lm, hm);
        const __m256i pattern = _mm256_or_si256(_mm256_and_si256(lm, one), _mm256_and_si256(hm, two));
        const __m256i idx = _mm256_or_si256(pattern, _mm256_and_si256(_mm256_slli_epi16(a, 2), any));
        _mm256_storeu_si256((__m256i*)(index + 8 * t), idx);
        _mm256_storeu_si256((__m256i*)(opaque + 8 * t), _mm256_and_si256(any, one));
    }
    tiles_from(t, lo, hi, at, pick, bit, tiles, index, opaque);
}

const PpuTileRow ppu_tile_row_writers[PPU_TILE_ROW_WRITERS] = {
    ppu_tile_row_plain, ppu_cpu_runs(false) ? tile_row_shuffle : nullptr, ppu_cpu_runs(true) ? tile_row_wide : nullptr};
#else
const PpuTileRow ppu_tile_row_writers[PPU_TILE_ROW_WRITERS] = {ppu_tile_row_plain, nullptr, nullptr};
#endif

static PpuTileRow tile_row_choice() {
    for (unsigned k = PPU_TILE_ROW_WRITERS; k-- > 0;)
        if (ppu_tile_row_writers[k]) return ppu_tile_row_writers[k];
    return ppu_tile_row_plain;
}
const PpuTileRow ppu_tile_row = tile_row_choice();
