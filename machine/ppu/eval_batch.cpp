// Sprite evaluation and the secondary-OAM clear over the tile kernel's
// dots: a whole line at once when it takes no quirk, else dot by dot.
#include "machine/ppu/eval_batch.h"
#include "machine/ppu/fast_steps.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#include "machine/ppu/vector_support.h"
#endif

// Bit j set when sprite j is in range of line: Y at most line and line - Y
// below h, as the evaluation's test (line - Y, unsigned, below h) finds it.
static inline uint64_t oam_in_range(const uint8_t* oam, unsigned line, unsigned h) {
    uint64_t bits = 0;
#if defined(__SSE2__)
    // Sixteen sprites at a time: their Y bytes packed into one vector.
    const __m128i y_byte = _mm_set1_epi32(0xFF), l = _mm_set1_epi8((char)line), top = _mm_set1_epi8((char)(h - 1));
    for (unsigned q = 0; q < 4; q++) {
        const __m128i* p = (const __m128i*)(oam + 64 * q);
        const __m128i a = _mm_and_si128(_mm_loadu_si128(p), y_byte), b = _mm_and_si128(_mm_loadu_si128(p + 1), y_byte);
        const __m128i c = _mm_and_si128(_mm_loadu_si128(p + 2), y_byte), d = _mm_and_si128(_mm_loadu_si128(p + 3), y_byte);
        const __m128i ys = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        const __m128i row = _mm_sub_epi8(l, ys);
        const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(row, top), row);
        const __m128i above = _mm_cmpeq_epi8(_mm_min_epu8(ys, l), ys);
        bits |= (uint64_t)(uint16_t)_mm_movemask_epi8(_mm_and_si128(within, above)) << (16 * q);
    }
#else
    for (unsigned j = 0; j < 64; j++) bits |= (uint64_t)((uint16_t)(line - oam[4 * j]) < h) << j;
#endif
    return bits;
}

static uint64_t oam_in_range_plain(const uint8_t* oam, unsigned line, unsigned h) {
    return oam_in_range(oam, line, h);
}

#if defined(__x86_64__) || defined(__i386__)
// The same thirty-two sprites at a time. The packs work within each 128-bit
// half: the Y bytes come out in groups of four, put back in order by one
// permute.
__attribute__((target("avx2"))) static uint64_t oam_in_range_wide(const uint8_t* oam, unsigned line, unsigned h) {
    const __m256i y_byte = _mm256_set1_epi32(0xFF), l = _mm256_set1_epi8((char)line);
    const __m256i top = _mm256_set1_epi8((char)(h - 1)), order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    uint64_t bits = 0;
    for (unsigned q = 0; q < 2; q++) {
        const __m256i* p = (const __m256i*)(oam + 128 * q);
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(p), y_byte);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(p + 1), y_byte);
        const __m256i c = _mm256_and_si256(_mm256_loadu_si256(p + 2), y_byte);
        const __m256i d = _mm256_and_si256(_mm256_loadu_si256(p + 3), y_byte);
        const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
        const __m256i ys = _mm256_permutevar8x32_epi32(packed, order);
        const __m256i row = _mm256_sub_epi8(l, ys);
        const __m256i within = _mm256_cmpeq_epi8(_mm256_min_epu8(row, top), row);
        const __m256i above = _mm256_cmpeq_epi8(_mm256_min_epu8(ys, l), ys);
        bits |= (uint64_t)(uint32_t)_mm256_movemask_epi8(_mm256_and_si256(within, above)) << (32 * q);
    }
    return bits;
}

const PpuOamInRange ppu_oam_in_range_ways[PPU_OAM_IN_RANGE_WAYS] = {oam_in_range_plain,
                                                                   ppu_cpu_runs(true) ? oam_in_range_wide : nullptr};
#else
const PpuOamInRange ppu_oam_in_range_ways[PPU_OAM_IN_RANGE_WAYS] = {oam_in_range_plain, nullptr};
#endif

static PpuOamInRange oam_in_range_choice() {
    for (unsigned k = PPU_OAM_IN_RANGE_WAYS; k-- > 0;)
        if (ppu_oam_in_range_ways[k]) return ppu_oam_in_range_ways[k];
    return oam_in_range_plain;
}
static const PpuOamInRange oam_in_range_fastest = oam_in_range_choice();

// Set bits of x, counted in place (no library call where the build does not
// assume the CPU's count instruction).
static inline unsigned bit_count(uint64_t x) {
#if defined(__POPCNT__)
    return (unsigned)__builtin_popcountll(x);
#else
    x -= x >> 1 & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + (x >> 2 & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return (unsigned)((x * 0x0101010101010101ull) >> 56);
#endif
}

bool ppu_oam_whole_line(BatchLast* last) {
    // The clear's countdown at rest, OAMADDR on a sprite's first byte, and at
    // most seven sprites in range from there: secondary OAM never fills, so
    // neither the overflow search nor its misaligned steps come into play.
    if (ppu.oam2_reset || (ppu.oam_addr & 3)) return false;
    const unsigned h = ppu.sprite16 ? 16 : 8, line = ppu.scanline & 0xFF, first = ppu.oam_addr >> 2;
    const uint8_t* const oam = ppu.oam;
    uint8_t* const oam2 = ppu.oam2;
    const uint64_t in = oam_in_range_fastest(oam, line, h) >> first;  // bit k: sprite first + k
    const unsigned count = bit_count(in);
    if (count > 7) return false;
    // Dots 1-64 write $FF from the first byte of secondary OAM, to its end
    // (a full one keeps its address: only the first byte).
    if (ppu.oam2_full) oam2[0] = 0xFF;
    else memset(oam2, 0xFF, 32);
    // Dots 65-256, 96 dot pairs: one per sprite out of range (its Y lands in
    // the next free byte), four per sprite in range (copied there); then,
    // past the end of OAM, the address steps by 4 a pair and the free byte
    // is read.
    unsigned o = 0;
    for (uint64_t bits = in; bits; bits &= bits - 1) {
        memcpy(oam2 + o, oam + 4 * (first + (unsigned)__builtin_ctzll(bits)), 4);
        o += 4;
    }
    if (!(in >> (63 - first) & 1)) oam2[o] = oam[252];  // sprite 63's Y is the last written
    const unsigned pairs = 64 - first + 3 * count;     // the evaluation's, up to the wrap
    last->overflow_before_a = ppu.overflow;
    last->buffer_before_a = oam[(uint8_t)(4 * (95 - pairs))];  // dot 255's read
    ppu.oam_addr = (uint8_t)(4 * (96 - pairs));
    ppu.oam_buffer = ppu.oam_buffer_in = oam2[o];  // dot 256's read
    ppu.sprite_row = (uint16_t)(line - oam[252]);
    ppu.next_has_s0 = (uint8_t)(in & 1);
    ppu.eval_tick = 0;
    ppu.eval_wrapped = 1;
    ppu.eval_nine = 0;
    ppu.eval_odd_corrupt = 0;
    // Dots 255-256 count the clear's reset down: secondary OAM from its start.
    ppu.oam2_addr = 0;
    ppu.oam2_full = 0;
    return true;
}

// The steps of ppu_fast_oam_step and ppu_sprite_eval<true> with the
// evaluation state in locals, from w over dots d0+1..d1 of scanline with
// secondary OAM at oam2. Returns the dot that sets the overflow flag (0:
// none). Dry: only that dot is wanted; w and last are left as they were.
template <bool Dry>
static unsigned oam_walk(OamWalk* w, uint8_t* const oam2, int scanline, unsigned h, unsigned d0, unsigned d1,
                         BatchLast* last) {
    uint8_t oam_addr = w->oam_addr, oam2_addr = w->oam2_addr, full = w->full, reset = w->reset;
    uint8_t tick = w->tick, wrapped = w->wrapped, nine = w->nine, corrupt = w->corrupt;
    uint8_t overflow = w->overflow, next_s0 = w->next_s0, buffer = w->buffer, buffer_in = w->buffer_in;
    uint16_t sprite_row = w->sprite_row;
    const unsigned line = (unsigned)scanline & 0xFF;
    const uint8_t* const oam = ppu.oam;
    unsigned overflow_dot = 0;
    uint64_t maybe = 0;  // oam_in_range, found when first needed
    bool have_maybe = false;
    auto step_oam2 = [&]() __attribute__((always_inline)) {
        if (++oam2_addr >= 32) {
            oam2_addr = 0;
            full = 1;
        }
    };
    // Even evaluation dot (66-256): ppu_sprite_eval<true> (false).
    auto eval_even = [&](unsigned d) __attribute__((always_inline)) {
        const uint8_t a0 = oam_addr;
        const bool advance = corrupt == 0;
        if (wrapped) {
            if (advance) oam_addr = (uint8_t)((oam_addr + 4) & 0xFC);
            buffer_in = oam2[oam2_addr & 31];
            return;
        }
        if (!full) oam2[oam2_addr & 31] = buffer;
        buffer_in = oam2[oam2_addr & 31];
        if (tick == 0) {
            sprite_row = (uint16_t)(line - buffer);
            const bool in_range = !nine && sprite_row < h;
            if (in_range && !full) {
                if (advance) {
                    oam_addr++;
                    step_oam2();
                }
                if (d == 66) next_s0 = 1;
                tick = 1;
            } else if (in_range) {
                oam_addr++;
                nine = 1;
                if (!overflow) overflow_dot = d;
                overflow = 1;
                tick = 1;
            } else {
                if (d == 66) next_s0 = 0;
                if (advance) {
                    if (!full || nine) oam_addr = (uint8_t)((oam_addr + 4) & 0xFC);
                    else oam_addr = (uint8_t)(oam_addr + ((oam_addr & 3) == 3 ? 1 : 5));
                }
            }
        } else {
            if (tick == 3) {
                const int dy = scanline - (int)buffer;
                if (dy < 0 || dy >= (int)h) {
                    if (full || advance) oam_addr = (uint8_t)((oam_addr + 1) & 0xFC);
                } else if (advance) {
                    oam_addr = (uint8_t)(oam_addr + (full ? 4 : 1));
                }
            } else if (advance) {
                oam_addr++;
            }
            tick = (tick + 1) & 3;
            if (!full) step_oam2();
        }
        corrupt = 0;
        if (oam_addr < a0 && oam_addr < 4) wrapped = 1;
    };
    // One dot, A and B halves, anywhere in the stretch.
    auto any_dot = [&](unsigned d) __attribute__((always_inline)) {
        if (d == d1) {
            last->overflow_before_a = overflow;
            last->buffer_before_a = buffer;
        }
        if (reset > 0) reset--;
        if (d > 64) {
            if (d & 1) {
                if (d == 65) {
                    nine = 0;
                    corrupt = 0;
                    wrapped = 0;
                }
                buffer_in = oam[oam_addr];
            } else {
                eval_even(d);
            }
        } else if (d & 1) {
            buffer_in = 0xFF;
        } else {
            oam2[oam2_addr & 31] = buffer;
            if (!full) step_oam2();
        }
        if (d == 63 || d == 255) reset = 3;
        if (reset > 0 && --reset == 0) {
            oam2_addr = 0;
            full = 0;
        }
        buffer = buffer_in;
    };
    // Dot 1 starts the clear of secondary OAM from its first byte.
    if (d0 == 0) {
        oam2_addr = 0;
        tick = 0;
        wrapped = 0;
    }
    unsigned d = d0 + 1;
    // Clearing secondary OAM in dot pairs up to dot 62 while the reset
    // countdown rests: every even dot writes the $FF its odd dot read.
    if ((d & 1) && reset == 0 && d < 62 && d < d1) {
        const unsigned end = d1 < 62 ? d1 : 62;
        const unsigned pairs = (end + 1 - d) / 2;
        if (d + 2 * pairs - 1 == d1) {
            last->overflow_before_a = overflow;
            last->buffer_before_a = 0xFF;
        }
        if (!full && oam2_addr < 32) {
            // Up to the end of secondary OAM, then the last byte written again.
            const unsigned run = pairs < 32u - oam2_addr ? pairs : 32u - oam2_addr;
            memset(oam2 + oam2_addr, 0xFF, run);
            oam2_addr = (uint8_t)(oam2_addr + run);
            if (oam2_addr == 32) {
                oam2_addr = 0;
                full = 1;
            }
            if (pairs > run) oam2[0] = 0xFF;
        } else {
            for (unsigned k = 0; k < pairs; k++) {
                oam2[oam2_addr & 31] = 0xFF;
                if (!full) step_oam2();
            }
        }
        buffer = buffer_in = 0xFF;
        d += 2 * pairs;
    }
    while (d <= d1 && !(d > 65 && (d & 1) && reset == 0)) any_dot(d++);
    // Evaluation in dot pairs from dot 67 to dot 254 (the countdown stays at
    // rest until dot 255 restarts the clear).
    const unsigned pair_end = d1 < 254 ? d1 : 254;
    while (d + 1 <= pair_end) {
        if (d + 1 < pair_end && corrupt == 0) {
            if (wrapped) {
                // Past the end of OAM the address steps by 4 a pair and
                // secondary OAM is read: all pairs but the last at once.
                const unsigned k = (pair_end - d) / 2;
                oam_addr = (uint8_t)((oam_addr + 4 * k) & 0xFC);
                buffer = buffer_in = oam2[oam2_addr & 31];
                d += 2 * k;
                continue;
            }
            if (tick == 0 && !nine && !full) {
                // Scanning past sprites out of range: each one's Y lands in
                // the same secondary-OAM byte and the address moves on.
                // Eight sprites at once from an aligned address while none
                // is in range; the one that is is tested alone.
                const unsigned kmax = (pair_end - d) / 2;
                unsigned k = 0, a = oam_addr;
                uint8_t y = 0;
                if (!have_maybe) {
                    maybe = oam_in_range(oam, line, h);
                    have_maybe = true;
                }
                while (k < kmax) {
                    if (!(a & 3)) {
                        // From an aligned address: up to the next sprite that
                        // may be in range (or the end of OAM or of the pairs).
                        const unsigned s = a >> 2, left = kmax - k < 64 - s ? kmax - k : 64 - s;
                        const uint64_t ahead = maybe >> s;
                        const unsigned j = ahead ? (unsigned)__builtin_ctzll(ahead) : 64;
                        const unsigned skip = j < left ? j : left;
                        if (skip) {
                            y = oam[a + 4 * (skip - 1)];
                            k += skip;
                            a += 4 * skip;
                            if (a == 256) {
                                a = 0;
                                wrapped = 1;
                                break;
                            }
                            if (k == kmax) break;
                        }
                    }
                    const uint8_t b = oam[a];
                    if ((uint16_t)(line - b) < h) break;
                    y = b;
                    k++;
                    a = (a + 4) & 0xFC;
                    if (a == 0) {
                        wrapped = 1;
                        break;
                    }
                }
                oam_addr = (uint8_t)a;
                d += 2 * k;
                if (k) {
                    oam2[oam2_addr & 31] = y;
                    sprite_row = (uint16_t)(line - y);
                    buffer = buffer_in = y;
                    continue;
                }
            }
        }
        buffer = buffer_in = oam[oam_addr];
        if (d + 1 == d1) {
            last->overflow_before_a = overflow;
            last->buffer_before_a = buffer;
        }
        eval_even(d + 1);
        buffer = buffer_in;
        d += 2;
    }
    while (d <= d1) any_dot(d++);
    if (Dry) return overflow_dot;
    *w = OamWalk{oam_addr, oam2_addr, full, reset, tick, wrapped, nine, corrupt, overflow, next_s0, buffer, buffer_in,
                 sprite_row};
    return overflow_dot;
}

OamWalk ppu_oam_walk_now() {
    return OamWalk{ppu.oam_addr,     ppu.oam2_addr, ppu.oam2_full, ppu.oam2_reset,   ppu.eval_tick,
                   ppu.eval_wrapped, ppu.eval_nine, ppu.eval_odd_corrupt, ppu.overflow, ppu.next_has_s0,
                   ppu.oam_buffer,   ppu.oam_buffer_in, ppu.sprite_row};
}

void ppu_oam_steps(unsigned d0, unsigned d1, BatchLast* last) {
    OamWalk w = ppu_oam_walk_now();
    oam_walk<false>(&w, ppu.oam2, ppu.scanline, ppu.sprite16 ? 16 : 8, d0, d1, last);
    ppu.oam_addr = w.oam_addr;
    ppu.oam2_addr = w.oam2_addr;
    ppu.oam2_full = w.full;
    ppu.oam2_reset = w.reset;
    ppu.eval_tick = w.tick;
    ppu.eval_wrapped = w.wrapped;
    ppu.eval_nine = w.nine;
    ppu.eval_odd_corrupt = w.corrupt;
    ppu.overflow = w.overflow;
    ppu.next_has_s0 = w.next_s0;
    ppu.oam_buffer = w.buffer;
    ppu.oam_buffer_in = w.buffer_in;
    ppu.sprite_row = w.sprite_row;
}

unsigned ppu_oam_overflow_dot(const OamWalk& from, const uint8_t* oam2_now, int scanline, unsigned d0) {
    OamWalk w = from;
    uint8_t oam2[32];
    memcpy(oam2, oam2_now, sizeof oam2);
    BatchLast last;
    return oam_walk<true>(&w, oam2, scanline, ppu.sprite16 ? 16 : 8, d0, 256, &last);
}

void ppu_batch_oam(unsigned d0, unsigned d1, BatchLast* last) {
    if (d0 == 0 && d1 == 256 && ppu_oam_whole_line(last)) return;
    ppu_oam_steps(d0, d1, last);
}
