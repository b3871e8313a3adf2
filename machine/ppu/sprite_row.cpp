// The tile kernel's sprite row and its merge over the background.
#include "machine/ppu/sprite_row.h"
#include <cstring>
#include "machine/ppu.h"
#include "machine/ppu/pattern_pixels.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static constexpr uint64_t kOnes = 0x0101010101010101ull;

// Bit s set when byte s of x is not 0.
static inline unsigned nonzero_byte_bits(uint64_t x) {
    const uint64_t high = (((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & 0x8080808080808080ull;
    return (unsigned)((high >> 7) * 0x0102040810204080ull >> 56);
}

// The counters after n dots: each counts down to 0 and stays there.
static inline void counters_after(unsigned n) {
    const unsigned step = n < 255 ? n : 255;
#if defined(__SSE2__)
    const __m128i x = _mm_loadl_epi64((const __m128i*)ppu.spr_x);
    _mm_storel_epi64((__m128i*)ppu.spr_x, _mm_subs_epu8(x, _mm_set1_epi8((char)step)));
#else
    for (unsigned s = 0; s < 8; s++) ppu.spr_x[s] = ppu.spr_x[s] > step ? (uint8_t)(ppu.spr_x[s] - step) : 0;
#endif
}

bool ppu_sprite_row(unsigned n, uint8_t* row) {
    uint64_t lo8, hi8;
    memcpy(&lo8, ppu.spr_lo, 8);
    memcpy(&hi8, ppu.spr_hi, 8);
    uint8_t x[8];
    memcpy(x, ppu.spr_x, 8);
    counters_after(n);
    // Slots with pattern bits left, the highest first: a lower slot's
    // opaque pixels then cover it.
    unsigned live = nonzero_byte_bits(lo8 | hi8);
    bool any = false;
    while (live) {
        const unsigned s = 31u - (unsigned)__builtin_clz(live);
        live &= ~(1u << s);
        if (x[s] >= n) continue;  // starts after the stretch
        const unsigned lo = ppu.spr_lo[s], hi = ppu.spr_hi[s], k = n - x[s];
        ppu.spr_lo[s] = k < 8 ? (uint8_t)(lo << k) : 0;
        ppu.spr_hi[s] = k < 8 ? (uint8_t)(hi << k) : 0;
        if (!ppu.show_spr) continue;
        if (!any) {
            memset(row, 0, n + PPU_SPRITE_ROW_PAD);
            any = true;
        }
        // All eight pixels from the counter's end (those past the stretch
        // land in the pad): the pattern, and where it is opaque the palette,
        // priority and slot-0 bits.
        const unsigned attr = ppu.spr_attr[s];
        const unsigned tag = ((attr & 3) | 4) << 2 | (attr & 0x20) << 1 | (s == 0 ? PPU_SPR_SLOT0 : 0);
        const uint64_t opaque = kSpread.t[lo | hi];
        const uint64_t pixels = kSpread.t[lo] | kSpread.t[hi] << 1 | opaque * tag;
        uint64_t w;
        memcpy(&w, row + x[s], 8);
        w = (w & ~(opaque * 0xFF)) | pixels;
        memcpy(row + x[s], &w, 8);
    }
    return any;
}

// Eight pixels in one word: where the sprite pixel is shown, where it is
// behind an opaque background, and the slot-0 pixels over one.
unsigned ppu_sprite_merge_plain(const uint8_t* bg, const uint8_t* spr, uint8_t* index, unsigned n) {
    unsigned hit = n;
    for (unsigned i = 0; i < n; i += 8) {
        uint64_t b, s;
        memcpy(&b, bg + i, 8);
        memcpy(&s, spr + i, 8);
        const uint64_t opaque = opaque_bytes(b);
        const uint64_t shown = ((((s & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | s) >> 7) & kOnes;
        const uint64_t behind = s >> 6 & kOnes;
        const uint64_t take = (shown & ~(opaque & behind)) * 0xFF;
        const uint64_t out = (b & ~take) | (s & take & (kOnes * PPU_SPR_INDEX));
        memcpy(index + i, &out, 8);
        const uint64_t hits = s >> 7 & opaque;
        if (hits && hit == n) hit = i + (unsigned)__builtin_ctzll(hits) / 8;
    }
    return hit;
}

#if defined(__SSE2__)
// The same sixteen pixels at a time (the last eight alone when n is not a
// multiple of 16), with compares and masks in place of the word tricks.
static unsigned sprite_merge_vector(const uint8_t* bg, const uint8_t* spr, uint8_t* index, unsigned n) {
    const __m128i zero = _mm_setzero_si128(), pattern = _mm_set1_epi8(3);
    const __m128i behind_bit = _mm_set1_epi8((char)PPU_SPR_BEHIND), index_bits = _mm_set1_epi8(PPU_SPR_INDEX);
    // The merged pixels, and bit m set where pixel m is a slot-0 hit.
    auto merge = [&](__m128i b, __m128i s, unsigned* hits) __attribute__((always_inline)) {
        const __m128i clear = _mm_cmpeq_epi8(_mm_and_si128(b, pattern), zero);
        const __m128i none = _mm_cmpeq_epi8(s, zero);
        const __m128i behind = _mm_cmpeq_epi8(_mm_and_si128(s, behind_bit), behind_bit);
        const __m128i keep = _mm_or_si128(none, _mm_andnot_si128(clear, behind));
        *hits = (unsigned)_mm_movemask_epi8(_mm_andnot_si128(clear, s));
        return _mm_or_si128(_mm_and_si128(keep, b), _mm_andnot_si128(keep, _mm_and_si128(s, index_bits)));
    };
    unsigned hit = n, i = 0, hits;
    for (; i + 16 <= n; i += 16) {
        const __m128i out = merge(_mm_loadu_si128((const __m128i*)(bg + i)),
                                  _mm_loadu_si128((const __m128i*)(spr + i)), &hits);
        _mm_storeu_si128((__m128i*)(index + i), out);
        if (hits && hit == n) hit = i + (unsigned)__builtin_ctz(hits);
    }
    if (i < n) {
        const __m128i out = merge(_mm_loadl_epi64((const __m128i*)(bg + i)),
                                  _mm_loadl_epi64((const __m128i*)(spr + i)), &hits);
        _mm_storel_epi64((__m128i*)(index + i), out);
        hits &= 0xFF;
        if (hits && hit == n) hit = i + (unsigned)__builtin_ctz(hits);
    }
    return hit;
}
const PpuSpriteMerge ppu_sprite_merge = sprite_merge_vector;
#else
const PpuSpriteMerge ppu_sprite_merge = ppu_sprite_merge_plain;
#endif
