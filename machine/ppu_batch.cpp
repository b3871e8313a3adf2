// Batched PPU catch-up: the owed half-dots of fast stretches, run when
// something reaches the PPU or the stretch ends. Whole background tiles run
// in a tight kernel; partial tiles at either end take the per-half-dot steps.
#include "machine/ppu_fast_inl.h"

// The owed half-dots alternate A and B. The latches the batch variants skip
// take the values the last half-dots would have left.
static void batch_visible();

void ppu_sync_owed() {
    switch (ppu_owe_kind) {
    default:
        batch_visible();
        break;
    }
}

// Values some latches take from the state just before the last A or B half.
struct BatchLast {
    uint8_t overflow_before_a, buffer_before_a, s0hit_before_b;
};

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

// Sprite evaluation and the secondary-OAM clear of dots d0+1..d1 (A and B
// halves each), apart from the pixels: nothing here reads the background or
// the sprite shifters, nor does the pixel path read what this writes.
static void batch_oam(unsigned d0, unsigned d1, BatchLast* last) {
    for (unsigned d = d0 + 1; d <= d1; d++) {
        if (d == d1) {
            last->overflow_before_a = ppu.overflow;
            last->buffer_before_a = ppu.oam_buffer;
        }
        ppu.dot = (uint16_t)d;
        if (ppu.oam2_reset > 0) ppu.oam2_reset--;
        ppu_fast_oam_step();
        if (d == 63) ppu.oam2_reset = 3;
        if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
            ppu.oam2_addr = 0;
            ppu.oam2_full = 0;
        }
        ppu.oam_buffer = ppu.oam_buffer_in;
    }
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

static PPU_HOT uint8_t batch_chr_byte(unsigned address) {
    const unsigned slot = address >> 10;
    if (cart.ciram_slots & (1u << slot)) return ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    return cart.chr_mem[cart.slots[8 + slot] + (address & 0x3FFu)];
}

// Whole tiles from dot d0+1 (d0 a multiple of 8): each tile's four fetches
// at once, then its eight pixels and background shifts.
template <bool Sprites>
static void batch_tiles(unsigned tiles, const uint8_t* codes, BatchLast* last, unsigned out_hi, unsigned grey) {
    const unsigned d0 = ppu.dot, nd = tiles * 8;
    // Nametable page of each value of v bits 10-11, as fast_nt_read picks it.
    unsigned pages[4];
    for (unsigned k = 0; k < 4; k++) {
        const unsigned vb = k << 10;
        if (cart.header.four_screen) pages[k] = vb & 0x0C00;
        else switch (cart.mirroring) {
            case 0: pages[k] = (vb >> 1) & 0x400; break;
            case 1: pages[k] = vb & 0x400; break;
            case 2: pages[k] = 0; break;
            default: pages[k] = 0x400; break;
            }
    }
    uint64_t x;
    memcpy(&x, &ppu.bg_lo, 8);
    unsigned latch = ppu.attr_latch;
    uint16_t v = ppu.v;
    const unsigned fx = ppu.fine_x, show_bg = ppu.show_bg, bg_base = (unsigned)ppu.bg_table << 12;
    uint8_t p1 = ppu.s0hit_pending1, p2 = ppu.s0hit_pending2, hit = ppu.s0hit, can = ppu.can_s0hit;
    const uint8_t cur_s0 = ppu.cur_has_s0;
    uint32_t colors;
    memcpy(&colors, ppu.color, 4);
    const unsigned row = ppu.scanline * 256u;
    uint8_t* map = ppu_sprite_map_buf + row;
    uint16_t* frame = ppu_frame + row;
    uint8_t attribute = 0, lo = 0, hi = 0, nt = 0;
    unsigned pat = 0;
    for (unsigned t = 0; t < tiles; t++) {
        // Nametable, attribute and both pattern bytes of the tile.
        const unsigned page = pages[(v >> 10) & 3];
        nt = ppu.ciram[page | (v & 0x3FF)];
        const unsigned at_low = 0xC0 | ((v >> 4) & 0x38) | ((v >> 2) & 7);
        unsigned at = ppu.ciram[page | 0x300 | at_low];
        if (v & 2) at >>= 2;
        if (v & 0x40) at >>= 4;
        attribute = (uint8_t)(at & 3);
        pat = bg_base | (unsigned)nt << 4 | (v >> 12 & 7);
        lo = batch_chr_byte(pat);
        hi = batch_chr_byte(pat | 8);
        const unsigned dt = d0 + t * 8;
        for (unsigned m = 1; m <= 8; m++) {
            const unsigned d = dt + m;
            // Half-dot A: the pixel.
            unsigned index = 0, p = 0;
            if (show_bg) {
                p = (unsigned)(x >> (15 - fx)) & 1;
                p |= (unsigned)(x >> (30 - fx)) & 2;
                if (p) index = p | ((unsigned)(x >> (39 - fx)) & 1) << 2 | ((unsigned)(x >> (54 - fx)) & 2) << 2;
            }
            map[d - 1] = p != 0;
            if (Sprites) {
                const unsigned code = codes[d - d0 - 1];
                if (code) {
                    const unsigned slot = code >> 2;
                    if (slot == 0 && can && cur_s0 && p && d != 256) {
                        p1 = 1;
                        can = 0;
                    }
                    const uint8_t attr = ppu.spr_attr[slot];
                    if (!(p && (attr & 0x20))) index = (code & 3) | ((attr & 3) | 4) << 2;
                }
            }
            const unsigned out = colors >> 16 & 0xFF;
            colors = colors << 8 | (ppu.palette[index] & 0x3F);
            frame[d - 4] = (uint16_t)(out_hi | (out & grey));
            // Half-dot B: the background shift and the sprite-0 pipeline.
            x = ((x << 1) & 0xFFFEFFFEFFFEFFFEull) | 0x10000ull | (uint64_t)(latch & 1) << 32 |
                (uint64_t)(latch >> 1 & 1) << 48;
            if (d == d0 + nd) last->s0hit_before_b = hit;
            if (p2) {
                p2 = 0;
                hit = 1;
            }
            if (p1) {
                p1 = 0;
                p2 = 1;
            }
        }
        // The tile's commit at the B half of its eighth dot.
        x = (x & 0xFFFFFFFFFF00FF00ull) | lo | (uint64_t)hi << 16;
        latch = attribute;
        if ((v & 0x1F) == 0x1F) v = (uint16_t)((v ^ 0x0400) & 0xFFE0);
        else v = (uint16_t)(v + 1);
        v &= 0x7FFF;
    }
    memcpy(&ppu.bg_lo, &x, 8);
    ppu.attr_latch = (uint8_t)latch;
    ppu.v = v;
    ppu.s0hit_pending1 = p1;
    ppu.s0hit_pending2 = p2;
    ppu.s0hit = hit;
    ppu.can_s0hit = can;
    memcpy(ppu.color, &colors, 4);
    // Bus latches as the last tile's fetches leave them.
    const unsigned pat_hi = pat | 8;
    ppu.par_chr = (uint16_t)pat_hi;
    ppu.octal_latch = (uint8_t)pat_hi;
    ppu.vbus = (uint16_t)((pat_hi & 0xFF00) | hi);
    ppu.fetch_data = hi;
    ppu.lo_plane = lo;
    ppu.hi_plane = hi;
    ppu.attribute = attribute;
    ppu.commit = 0;
    (void)nt;
}

static void batch_visible() {
    uint32_t n = ppu_owed;
    ppu_owed = 0;
    ppu_batches++;
    ppu_batch_halves += n;
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    const bool first_a = ppu_owed_next_a != 0;
    const bool last_a = first_a == ((n & 1) != 0);
    const bool any_a = first_a || n >= 2, any_b = !first_a || n >= 2;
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
        const unsigned d0 = ppu.dot, nd = tiles * 8;
        uint8_t codes[256];
        const bool sprites = batch_sprite_codes(nd, codes);
        batch_oam(d0, d0 + nd, &last);
        ppu.dot = (uint16_t)d0;
        if (sprites) batch_tiles<true>(tiles, codes, &last, out_hi, grey);
        else batch_tiles<false>(tiles, codes, &last, out_hi, grey);
        ppu.dot = (uint16_t)(d0 + nd);
        ppu_decay_run(nd);
        n -= tiles * 16;
    }
    for (; n >= 2; n -= 2) {
        step_a(&last, out_hi, grey);
        step_b(&last);
    }
    if (n) step_a(&last, out_hi, grey);
    if (any_a) {
        const uint8_t rd = !(ppu.dot & 1);
        ppu.overflow_late = last.overflow_before_a;
        ppu.oam_latch = last.buffer_before_a;
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        ppu.copy_v = 0;
        ppu.rd = rd;
        ppu.ale = last_a ? rd ^ 1 : 0;
    } else {
        ppu.ale = 0;
    }
    if (any_b) {
        ppu.s0hit_late = last.s0hit_before_b;
        ppu.vset_latch2 = 0;
        ppu.wr = 0;
    }
}
