// Batched PPU catch-up: the owed half-dots of fast stretches, run when
// something reaches the PPU or the stretch ends. Whole background tiles run
// in a tight kernel; partial tiles at either end take the per-half-dot steps.
#include "machine/ppu/fast_steps.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/a12_edges.h"
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The owed half-dots alternate A and B. The latches the batch variants skip
// take the values the last half-dots would have left.
static void batch_visible();

void ppu_sync_owed() {
    // A board with the A12 watch alone gets the stretch's edges (from the
    // position before the batch); the others learn the last address.
    const bool a12 = ppu_step.owe_a12;
    if (a12) ppu_a12_replay(ppu_step.owed);
    switch (ppu_step.owe_kind) {
    case PPU_OWE_IDLE:
        ppu_idle_batch();
        break;
    case PPU_OWE_LINE_END:
        ppu_batch_line_end();
        break;
    case PPU_OWE_SKIP:
        ppu_skip_batch();
        break;
    default:
        batch_visible();
        break;
    }
    if (!a12) ppu_tell_board_bus();
}

static PPU_HOT void step_a(BatchLast* last, unsigned out_hi, unsigned grey) {
    last->overflow_before_a = ppu.overflow;
    last->buffer_before_a = ppu.oam_buffer;
    plain_half_a<true, true>(out_hi, grey);
    ppu_decay_tick();
}

static PPU_HOT void step_b(BatchLast* last) {
    last->s0hit_before_b = ppu.s0hit;
    ppu_fast_half_b<true>();
}

// Bit j set when sprite j may be in range of line (Y mod 256 within h
// lines above it; a superset of the sprites in range).
static inline uint64_t oam_maybe_in_range(const uint8_t* oam, unsigned line, unsigned h) {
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
        const __m128i in = _mm_cmpeq_epi8(_mm_min_epu8(row, top), row);
        bits |= (uint64_t)(uint16_t)_mm_movemask_epi8(in) << (16 * q);
    }
#else
    for (unsigned j = 0; j < 64; j++) bits |= (uint64_t)((uint8_t)(line - oam[4 * j]) < h) << j;
#endif
    return bits;
}

// Sprite evaluation and the secondary-OAM clear of dots d0+1..d1 (A and B
// halves each), apart from the pixels: nothing here reads the background or
// the sprite shifters, nor does the pixel path read what this writes. The
// steps of ppu_fast_oam_step and ppu_sprite_eval<true> with the evaluation
// state in locals.
static void batch_oam(unsigned d0, unsigned d1, BatchLast* last) {
    uint8_t oam_addr = ppu.oam_addr, oam2_addr = ppu.oam2_addr, full = ppu.oam2_full, reset = ppu.oam2_reset;
    uint8_t tick = ppu.eval_tick, wrapped = ppu.eval_wrapped, nine = ppu.eval_nine, corrupt = ppu.eval_odd_corrupt;
    uint8_t overflow = ppu.overflow, next_s0 = ppu.next_has_s0, buffer = ppu.oam_buffer, buffer_in = ppu.oam_buffer_in;
    uint16_t sprite_row = ppu.sprite_row;
    const unsigned h = ppu.sprite16 ? 16 : 8, line = ppu.scanline & 0xFF;
    const int scanline = ppu.scanline;
    uint8_t* const oam2 = ppu.oam2;
    const uint8_t* const oam = ppu.oam;
    uint64_t maybe = 0;  // oam_maybe_in_range, found when first needed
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
                // may be in range; the one that may be is tested alone.
                const unsigned kmax = (pair_end - d) / 2;
                unsigned k = 0, a = oam_addr;
                uint8_t y = 0;
                if (!have_maybe) {
                    maybe = oam_maybe_in_range(oam, line, h);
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
    ppu.oam_addr = oam_addr;
    ppu.oam2_addr = oam2_addr;
    ppu.oam2_full = full;
    ppu.oam2_reset = reset;
    ppu.eval_tick = tick;
    ppu.eval_wrapped = wrapped;
    ppu.eval_nine = nine;
    ppu.eval_odd_corrupt = corrupt;
    ppu.overflow = overflow;
    ppu.next_has_s0 = next_s0;
    ppu.oam_buffer = buffer;
    ppu.oam_buffer_in = buffer_in;
    ppu.sprite_row = sprite_row;
}

// Sprite pixel codes (slot * 4 + pixel, 0 none) of the next n dots, and the
// slots' counters and patterns after them.
static bool batch_sprite_codes(unsigned n, uint8_t* codes) {
    uint64_t a, b, c;
    memcpy(&a, ppu.spr_lo, 8);
    memcpy(&b, ppu.spr_hi, 8);
    memcpy(&c, ppu.spr_x, 8);
    if (!(a | b | c)) return false;
    bool any = false;
    for (int slot = 7; slot >= 0; slot--) {
        const unsigned x = ppu.spr_x[slot];
        const uint8_t lo = ppu.spr_lo[slot], hi = ppu.spr_hi[slot];
        if (x < n && (lo | hi)) {
            if (ppu.show_spr) {
                if (!any) {
                    memset(codes, 0, n);
                    any = true;
                }
                const unsigned count = n - x < 8 ? n - x : 8;
                for (unsigned j = 0; j < count; j++) {
                    const unsigned pix = ((hi >> (7 - j)) & 1) << 1 | ((lo >> (7 - j)) & 1);
                    if (pix) codes[x + j] = (uint8_t)(slot * 4 + pix);
                }
            }
        }
        ppu.spr_x[slot] = x > n ? (uint8_t)(x - n) : 0;
        const unsigned k = x < n ? n - x : 0;
        ppu.spr_lo[slot] = k < 8 ? (uint8_t)(lo << k) : 0;
        ppu.spr_hi[slot] = k < 8 ? (uint8_t)(hi << k) : 0;
    }
    return any;
}

// Byte m of kSpread[b] is bit 7-m of b: a pattern byte as eight pixels.
struct SpreadTable {
    uint64_t t[256];
    constexpr SpreadTable() : t() {
        for (unsigned b = 0; b < 256; b++)
            for (unsigned m = 0; m < 8; m++) t[b] |= (uint64_t)((b >> (7 - m)) & 1) << (8 * m);
    }
};
static constexpr SpreadTable kSpread;

// The eight pixels of one fetched tile, one byte each: the pattern value in
// bits 0-1 and, where it is opaque, the attribute in bits 2-3.
static PPU_HOT uint64_t tile_pixels(unsigned lo, unsigned hi, unsigned at) {
    return kSpread.t[lo] | kSpread.t[hi] << 1 | kSpread.t[lo | hi] * (at << 2);
}

// 1 in each byte of x whose bits 0-1 are not both 0.
static PPU_HOT uint64_t opaque_bytes(uint64_t x) { return (x | x >> 1) & 0x0101010101010101ull; }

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
__attribute__((target("ssse3"))) static void batch_picture_row_shuffle(uint16_t* f, const uint8_t* index,
                                                                       unsigned n, const uint8_t* colour,
                                                                       unsigned out_hi) {
    const __m128i low = _mm_loadu_si128((const __m128i*)colour), high = _mm_loadu_si128((const __m128i*)(colour + 16));
    const __m128i fifteen = _mm_set1_epi8(15), zero = _mm_setzero_si128(), hi = _mm_set1_epi16((short)out_hi);
    unsigned i = 0;
    if (n >= 16) {
        for (;;) {
            const __m128i x = _mm_loadu_si128((const __m128i*)(index + i));
            const __m128i upper = _mm_cmpgt_epi8(x, fifteen);
            const __m128i c = _mm_or_si128(_mm_and_si128(upper, _mm_shuffle_epi8(high, x)),
                                           _mm_andnot_si128(upper, _mm_shuffle_epi8(low, x)));
            _mm_storeu_si128((__m128i*)(f + i), _mm_or_si128(_mm_unpacklo_epi8(c, zero), hi));
            _mm_storeu_si128((__m128i*)(f + i + 8), _mm_or_si128(_mm_unpackhi_epi8(c, zero), hi));
            if (i + 16 == n) return;
            // The last sixteen end at the row's end, writing again entries
            // already written (with the same values).
            i = i + 32 <= n ? i + 16 : n - 16;
        }
    }
    for (; i < n; i++) f[i] = (uint16_t)(out_hi | colour[index[i]]);
}

static PpuPictureRow picture_row_choice() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") ? batch_picture_row_shuffle : ppu_picture_row_plain;
}
const PpuPictureRow ppu_picture_row = picture_row_choice();
#else
const PpuPictureRow ppu_picture_row = ppu_picture_row_plain;
#endif

// Pattern bytes of the background table as the fetches read them: one base
// per 1 KB slot, or none (the per-byte read) for a nametable-RAM slot that
// does not start on a page.
struct PatternSlots {
    const uint8_t* base[4];
    bool direct;
    explicit PatternSlots(unsigned table) : direct(true) {
        for (unsigned k = 0; k < 4; k++) {
            const unsigned slot = table * 4 + k, at = cart.slots[8 + slot];
            if (cart.ciram_slots & (1u << slot)) {
                if (at & 0x3FF) direct = false;
                base[k] = ppu.ciram + (at & 0xC00);
            } else {
                base[k] = cart.chr_mem + at;
            }
        }
    }
};

static uint8_t batch_chr_byte(unsigned address) {
    const unsigned slot = address >> 10;
    if (cart.ciram_slots & (1u << slot)) return ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    return cart.chr_mem[cart.slots[8 + slot] + (address & 0x3FFu)];
}

// Whole tiles from dot d0+1 (d0 a multiple of 8), one tile at a time: its
// eight background pixels from the two fetched tiles in the shifters at its
// start (the first tile from the shifters as they stand, masked in the left
// column), the sprites over them where the tile has any, its palette
// indices, then its four fetches (the eight shifts and the commit at its
// end at once). The colour pipeline then takes the row into the picture.
static void batch_tiles(unsigned tiles, const uint8_t* codes, bool sprites, BatchLast* last, unsigned out_hi,
                        unsigned grey) {
    const unsigned d0 = ppu.dot, nd = tiles * 8;
    const unsigned fx = ppu.fine_x, fy = ppu.v >> 12 & 7;
    const bool show_bg = ppu.show_bg != 0;
    const unsigned row = ppu.scanline * 256u;
    uint8_t* const map = ppu_sprite_map_buf + row + d0;  // dot d0+1 + i at map[i]
    uint16_t* const frame = ppu_frame + row + d0;       // x = d0 + i at frame[i]
    const PatternSlots pattern(ppu.bg_table);
    // Palette index of each dot, and of its background alone for the layer.
    alignas(16) uint8_t index[PPU_TILE_KERNEL_LAST];
    alignas(16) uint8_t bg_index[PPU_TILE_KERNEL_LAST];
    // The colour pipeline's three colours land before the stretch's pixels
    // (from dot 0: they fall outside the picture). Dot 1 records the line.
    if (d0) {
        frame[-3] = (uint16_t)(out_hi | (ppu.color[2] & grey));
        frame[-2] = (uint16_t)(out_hi | (ppu.color[1] & grey));
        frame[-1] = (uint16_t)(out_hi | (ppu.color[0] & grey));
    } else {
        ppu_record_line();
    }
    // The left column (dots 1-8) shows each layer only where its mask allows.
    const bool bg_left = d0 || ppu.show_bg8, spr_left = d0 || ppu.show_spr8;
    // The pixels of the two fetched tiles in the shifters (a: high bytes,
    // b: low bytes) and the last two tiles' pattern bytes.
    const unsigned latch0 = ppu.attr_latch;
    unsigned lo_a = ppu.bg_lo >> 8, hi_a = ppu.bg_hi >> 8, lo_b = ppu.bg_lo & 0xFF, hi_b = ppu.bg_hi & 0xFF;
    uint64_t word_a = 0, word_b = tile_pixels(lo_b, hi_b, latch0 & 3);
    // Attribute latched at the start of each tile, and the one after the last.
    uint8_t latched[PPU_TILE_KERNEL_LAST / 8 + 1];
    latched[0] = (uint8_t)latch0;
    // Nametable row of v (the page switches when coarse x wraps).
    uint16_t v = ppu.v;
    unsigned page = ppu_mirror_page(v);
    unsigned cx = v & 0x1F;
    const uint8_t* nt_row = ppu.ciram + page + (v & 0x3E0);
    const uint8_t* at_row = ppu.ciram + page + 0x3C0 + ((v >> 4) & 0x38);
    const unsigned at_shift = (v >> 4) & 4;
    unsigned hit_dot = 0;
    uint8_t can = ppu.can_s0hit;
    const uint8_t cur_s0 = ppu.cur_has_s0;
    uint8_t nt = 0, lo = 0, hi = 0, at = 0;
    // One tile from its background pixels: the sprites, the palette
    // indices, then the tile's fetches.
    auto run_tile = [&](unsigned t, uint64_t pix, bool with_sprites) __attribute__((always_inline)) {
        const uint64_t opaque = opaque_bytes(pix);
        memcpy(map + t * 8, &opaque, 8);
        memcpy(bg_index + t * 8, &pix, 8);
        uint64_t code8 = 0;
        if (with_sprites) memcpy(&code8, codes + t * 8, 8);
        if (code8) {
            // Sprites over the background; the first slot-0 pixel over an
            // opaque background starts the sprite-0 hit pipeline.
            uint8_t px[8];
            memcpy(px, &pix, 8);
            for (unsigned m = 0; m < 8; m++) {
                const unsigned code = codes[t * 8 + m];
                if (!code) continue;
                const unsigned slot = code >> 2, d = d0 + 1 + t * 8 + m;
                const bool p = (px[m] & 3) != 0;
                if (slot == 0 && can && cur_s0 && p && d != 256) {
                    hit_dot = d;
                    can = 0;
                }
                const uint8_t attr = ppu.spr_attr[slot];
                if (!(p && (attr & 0x20))) px[m] = (uint8_t)((code & 3) | ((attr & 3) | 4) << 2);
            }
            memcpy(&pix, px, 8);
        }
        memcpy(index + t * 8, &pix, 8);
        // Nametable, attribute and both pattern bytes of the tile.
        nt = nt_row[cx];
        at = (uint8_t)(at_row[cx >> 2] >> (at_shift | (cx & 2)) & 3);
        const unsigned off = (nt & 0x3Fu) << 4 | fy;
        if (pattern.direct) {
            lo = pattern.base[nt >> 6][off];
            hi = pattern.base[nt >> 6][off | 8];
        } else {
            const unsigned pat = (unsigned)ppu.bg_table << 12 | (unsigned)nt << 4 | fy;
            lo = batch_chr_byte(pat);
            hi = batch_chr_byte(pat | 8);
        }
        latched[t + 1] = at;
        lo_a = lo_b;
        hi_a = hi_b;
        lo_b = lo;
        hi_b = hi;
        word_a = word_b;
        word_b = tile_pixels(lo, hi, at);
        if (++cx == 32) {
            cx = 0;
            v ^= 0x0400;
            page = ppu_mirror_page(v);
            nt_row = ppu.ciram + page + (v & 0x3E0);
            at_row = ppu.ciram + page + 0x3C0 + ((v >> 4) & 0x38);
        }
    };
    uint64_t first = 0;
    if (show_bg && bg_left) {
        // The shifters as they stand: bit 15-fx-m for pixel m; past bit 0
        // of an attribute shifter the latch's bit comes in.
        const unsigned l = (ppu.bg_lo << fx) >> 8 & 0xFF, h = (ppu.bg_hi << fx) >> 8 & 0xFF;
        const unsigned al = (((ppu.attr_lo & 0xFF) << 8 | (latch0 & 1) * 0xFF) << fx) >> 8 & 0xFF;
        const unsigned ah = (((ppu.attr_hi & 0xFF) << 8 | (latch0 >> 1 & 1) * 0xFF) << fx) >> 8 & 0xFF;
        const uint64_t opaque = kSpread.t[l | h];
        first = kSpread.t[l] | kSpread.t[h] << 1 | ((kSpread.t[al] << 2 | kSpread.t[ah] << 3) & opaque * 0x0C);
    }
    run_tile(0, first, sprites && spr_left);
    // The rest from the two fetched tiles in the shifters.
    for (unsigned t = 1; t < tiles; t++)
        run_tile(t, show_bg ? word_a >> (8 * fx) | (word_b << (63 - 8 * fx)) << 1 : 0, sprites);
    if (sprites) ppu.can_s0hit = can;
    // Colour pipeline: the colour of dot d reaches the picture at dot d+3,
    // at x = d-1; the last three stay in the pipeline.
    uint8_t colour[32];
    for (unsigned k = 0; k < 32; k++) colour[k] = (uint8_t)(ppu.palette[k] & grey & 0x3F);
    ppu_picture_row(frame, index, nd - 3, colour, out_hi);
    for (unsigned k = 0; k < 4; k++) ppu.color[k] = ppu.palette[index[nd - 1 - k]] & 0x3F;
    if (ppu_bg_layer.enabled) {
        // The layer's pipeline the same way (the kernel ends by dot 256: never its last entry).
        uint16_t* const layer = ppu_bg_layer.layer + row + d0;
        if (d0) {
            layer[-3] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[2] & grey));
            layer[-2] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[1] & grey));
            layer[-1] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[0] & grey));
        }
        ppu_picture_row(layer, bg_index, nd - 3, colour, out_hi);
        for (unsigned k = 0; k < 4; k++) ppu_bg_layer.pipeline[k] = ppu.palette[bg_index[nd - 1 - k]] & 0x3F;
    }
    // Sprite-0 pipeline over the stretch's B halves (at least eight): a
    // pending2 lands at the first, a pending1 at the second, a hit at dot h
    // two B halves later (h+1), or stays pending2 when h is the last dot.
    const uint8_t hit0 = ppu.s0hit | ppu.s0hit_pending1 | ppu.s0hit_pending2;
    const unsigned d1 = d0 + nd;
    last->s0hit_before_b = hit0 | (hit_dot && hit_dot + 2 <= d1);
    ppu.s0hit = hit0 | (hit_dot && hit_dot + 1 <= d1);
    ppu.s0hit_pending1 = 0;
    ppu.s0hit_pending2 = hit_dot == d1;
    // Shifters after the last tile's eight shifts and commit.
    ppu.bg_lo = (uint16_t)(lo_a << 8 | lo_b);
    ppu.bg_hi = (uint16_t)(hi_a << 8 | hi_b);
    const unsigned at_hi = tiles >= 2 ? latched[tiles - 2] : 0, at_lo = latched[tiles - 1];
    const unsigned attr_lo_hi = tiles >= 2 ? (at_hi & 1) * 0xFF : ppu.attr_lo & 0xFF;
    const unsigned attr_hi_hi = tiles >= 2 ? (at_hi >> 1 & 1) * 0xFF : ppu.attr_hi & 0xFF;
    ppu.attr_lo = (uint16_t)(attr_lo_hi << 8 | (at_lo & 1) * 0xFF);
    ppu.attr_hi = (uint16_t)(attr_hi_hi << 8 | (at_lo >> 1 & 1) * 0xFF);
    ppu.attr_latch = at;
    ppu.v = (uint16_t)(((v & ~0x1Fu) | cx) & 0x7FFF);
    // Bus latches as the last tile's fetches leave them.
    const unsigned pat_hi = (unsigned)ppu.bg_table << 12 | (unsigned)nt << 4 | fy | 8;
    ppu.par_chr = (uint16_t)pat_hi;
    ppu.octal_latch = (uint8_t)pat_hi;
    ppu.vbus = (uint16_t)((pat_hi & 0xFF00) | hi);
    ppu.fetch_data = hi;
    ppu.lo_plane = lo;
    ppu.hi_plane = hi;
    ppu.attribute = at;
    ppu.commit = 0;
}

void batch_whole_tiles(unsigned tiles, BatchLast* last, unsigned out_hi, unsigned grey) {
    const unsigned d0 = ppu.dot, nd = tiles * 8;
    uint8_t codes[256];
    const bool sprites = batch_sprite_codes(nd, codes);
    batch_oam(d0, d0 + nd, last);
    ppu.dot = (uint16_t)d0;
    batch_tiles(tiles, codes, sprites, last, out_hi, grey);
    ppu.dot = (uint16_t)(d0 + nd);
    ppu.copy_v = 0;  // every A half clears it; the increment of y at dot 256 reads it
}

static void batch_visible() {
    uint32_t n = batch_take_owed();
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    const uint32_t owed = n;
    const bool first_a = ppu_step.owed_next_a != 0;
    BatchLast last = {0, 0, 0};
    if (!first_a) {
        step_b(&last);
        n--;
    }
    // Whole dots (A then B) up to the next tile boundary.
    while (n >= 2 && (ppu.dot & 7)) {
        step_a(&last, out_hi, grey);
        step_b(&last);
        n -= 2;
    }
    if (const unsigned tiles = n / 16) {
        batch_whole_tiles(tiles, &last, out_hi, grey);
        ppu_decay_run(tiles * 8);
        n -= tiles * 16;
    }
    for (; n >= 2; n -= 2) {
        step_a(&last, out_hi, grey);
        step_b(&last);
    }
    if (n) step_a(&last, out_hi, grey);
    batch_end_latches<false>(&last, first_a, owed);
}
