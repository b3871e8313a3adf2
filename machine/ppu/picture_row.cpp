// The tile kernel's picture-row writers, and the choice among them at start.
#include "machine/ppu/picture_row.h"
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include "machine/ppu/vector_support.h"
#endif

// Turns a row of palette indices into 16-bit picture entries, each the colour byte of its index
// with out_hi ORed in. Three writers of different widths give the same entries; a table holds
// those this CPU can run, and the choice made at start takes the widest. Indices must be below 32:
// here they go unchecked into a 32-entry table, filled beforehand so that out_hi is merged once
// per colour, not per pixel. The four-byte load takes its lowest byte as the first pixel, so it
// relies on little-endian order.
void ppu_picture_row_plain(uint16_t* f, const uint8_t* index, unsigned n, const uint8_t* colour, unsigned out_hi) {
    uint16_t out[32];
    for (unsigned k = 0; k < 32; k++) out[k] = (uint16_t)(out_hi | colour[k]);
    unsigned i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t p;
        memcpy(&p, index + i, 4);
        f[i] = out[p & 0xFF];
        f[i + 1] = out[p >> 8 & 0xFF];
        f[i + 2] = out[p >> 16 & 0xFF];
        f[i + 3] = out[p >> 24];
    }
    for (; i < n; i++) f[i] = out[index[i]];
}

#if defined(__x86_64__) || defined(__i386__)
// The same sixteen entries at a time: two byte shuffles look the colours up.
__attribute__((target("ssse3"))) static void picture_row_shuffle(uint16_t* f, const uint8_t* index, unsigned n,
                                                                 const uint8_t* colour, unsigned out_hi) {
    const __m128i low = _mm_loadu_si128((const __m128i*)colour), high = _mm_loadu_si128((const __m128i*)(colour + 16));
    const __m128i fifteen = _mm_set1_epi8(15), zero = _mm_setzero_si128(), hi = _mm_set1_epi16((short)out_hi);
    unsigned i = 0;
    if (n >= 16) {
        for (;;) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(index + i));
            // For an index below 128 a byte shuffle looks only at the low four bits, so both table
            // halves are looked up and this mask picks one: index 19 finds colour[3] in low and
            // colour[19] in high, and takes the second.
            const __m128i upper = _mm_cmpgt_epi8(x, fifteen);
            const __m128i c = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high, x)),
                                           _mm_andnot_si128(upper, _mm_shuffle_epi8(low, x)));
            _mm_storeu_si128((__m128i*)(f + i), _mm_or_si128(_mm_unpacklo_epi8(c, zero), hi));
            _mm_storeu_si128((__m128i*)(f + i + 8), _mm_or_si128(_mm_unpackhi_epi8(c, zero), hi));
            // The loop's only exit, so the steps must land exactly on n - 16: for n = 40 the
            // blocks start at 0, 16 and 24.
            if (i + 16 == n) return;
            // The last sixteen end at the row's end, writing again entries
            // already written (with the same values).
            i = i + 32 <= n ? i + 16 : n - 16;
        }
    }
    // Reached only when n is below 16, where n - 16 would wrap.
    for (; i < n; i++) f[i] = (uint16_t)(out_hi | colour[index[i]]);
}

// Thirty-two at a time, the colour table in both halves of each shuffle;
// rows shorter than that take the sixteens.
__attribute__((target("avx2"))) static void picture_row_wide(uint16_t* f, const uint8_t* index, unsigned n,
                                                             const uint8_t* colour, unsigned out_hi) {
    if (n < 32) {
        picture_row_shuffle(f, index, n, colour, out_hi);
        return;
    }
    const __m256i low = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)colour));
    const __m256i high = _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)(colour + 16)));
    const __m256i fifteen = _mm256_set1_epi8(15), hi = _mm256_set1_epi16((short)out_hi);
    for (unsigned i = 0;;) {
        const __m256i x = _mm256_loadu_si256((const __m256i*)(index + i));
        const __m256i c = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, x), _mm256_shuffle_epi8(high, x),
                                             _mm256_cmpgt_epi8(x, fifteen));
        // Widening each 128-bit half separately keeps the pixels in order; a 256-bit unpack works
        // inside the halves and would put pixels 16-23 before 8-15.
        _mm256_storeu_si256((__m256i*)(f + i), _mm256_or_si256(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(c)), hi));
        _mm256_storeu_si256((__m256i*)(f + i + 16),
                            _mm256_or_si256(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(c, 1)), hi));
        if (i + 32 == n) return;
        // The last thirty-two end at the row's end, as above.
        i = i + 64 <= n ? i + 32 : n - 32;
    }
}

const PpuPictureRow ppu_picture_row_writers[PPU_PICTURE_ROW_WRITERS] = {
    ppu_picture_row_plain, ppu_cpu_runs(false) ? picture_row_shuffle : nullptr, ppu_cpu_runs(true) ? picture_row_wide : nullptr};
#else
const PpuPictureRow ppu_picture_row_writers[PPU_PICTURE_ROW_WRITERS] = {ppu_picture_row_plain, nullptr, nullptr};
#endif

static PpuPictureRow picture_row_choice() {
    for (unsigned k = PPU_PICTURE_ROW_WRITERS; k-- > 0;)
        if (ppu_picture_row_writers[k]) return ppu_picture_row_writers[k];
    return ppu_picture_row_plain;
}
// Must stay below the table: on x86 both are filled at start in order of definition.
const PpuPictureRow ppu_picture_row = picture_row_choice();
