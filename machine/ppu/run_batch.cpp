// Batched PPU catch-up: the owed half-dots of fast stretches, run when
// something reaches the PPU or the stretch ends. Whole background tiles run
// in a tight kernel; partial tiles at either end take the per-half-dot steps.
#include "machine/ppu/fast_steps.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/a12_edges.h"
#include "machine/ppu/eval_batch.h"
#include "machine/ppu/pattern_pixels.h"
#include "machine/ppu/picture_row.h"
#include "machine/ppu/sprite_row.h"
#include "machine/ppu/tile_row.h"

// The owed half-dots alternate A and B. The latches the batch variants skip
// take the values the last half-dots would have left.
static void batch_visible();

void ppu_sync_owed() {
    // A board with the A12 watch alone gets the stretch's edges (from the
    // position before the batch) and lends its nametable page map if it has
    // one (cart_nt_map_board); a board lending its view catches its watch
    // up and lends the view for the batch; the others learn the last address.
    cart_sync();  // late board work of credited cycles first (a viewed stretch records their M2 rises)
    const bool a12 = ppu_step.owe_a12, view = ppu_step.owe_view;
    ppu_owe_serial++;
    if (a12) ppu_a12_replay(ppu_step.owed);
    if (view) cart_view_begin(ppu_step.owed, ppu_step.owed_next_a != 0);
    if (a12 && cart_nt_map_board) ppu_step.nt_pages = cart_nt_page_map();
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
    if (view) {
        cart_view_end();
        ppu_step.owe_view = false;
    }
    if (a12) ppu_step.nt_pages = nullptr;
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

// Pattern bytes of the background table as the fetches read them: one base
// per 1 KB slot, or none (the per-byte read) for a nametable-RAM slot that
// does not start on a page.
// Linear: the four slots follow each other in one run of bytes (a 4 KB
// bank), so a tile's bytes are 16 * name from the first.
struct PatternSlots {
    const uint8_t* base[4];
    bool direct, linear;
    explicit PatternSlots(unsigned table) : direct(true) {
        const uint32_t* const at = cart.slots + 8 + table * 4;
        if (!(cart.ciram_slots >> (table * 4) & 15)) {
            // All four in pattern memory: linear when the offsets follow each other.
            for (unsigned k = 0; k < 4; k++) base[k] = cart.chr_mem + at[k];
            linear = at[1] == at[0] + 0x400 && at[2] == at[0] + 0x800 && at[3] == at[0] + 0xC00;
            return;
        }
        for (unsigned k = 0; k < 4; k++) {
            const unsigned slot = table * 4 + k, at = cart.slots[8 + slot];
            if (cart.ciram_slots & (1u << slot)) {
                if (at & 0x3FF) direct = false;
                base[k] = ppu.ciram + (at & 0xC00);
            } else {
                base[k] = cart.chr_mem + at;
            }
        }
        const uintptr_t first = (uintptr_t)base[0];
        linear = direct && (uintptr_t)base[1] == first + 0x400 && (uintptr_t)base[2] == first + 0x800 &&
                 (uintptr_t)base[3] == first + 0xC00;
    }
};

static uint8_t batch_chr_byte(unsigned address) {
    const unsigned slot = address >> 10;
    if (cart.ciram_slots & (1u << slot)) return ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    return cart.chr_mem[cart.slots[8 + slot] + (address & 0x3FFu)];
}

// A colour pipeline after a row ending at row_end: stage k holds the colour
// of the row's entry k from its end.
static inline void pipeline_after_row(uint8_t* stage, const uint8_t* row_end) {
    uint32_t last4;
    memcpy(&last4, row_end - 4, 4);
    stage[0] = ppu.palette[last4 >> 24] & 0x3F;
    stage[1] = ppu.palette[last4 >> 16 & 0xFF] & 0x3F;
    stage[2] = ppu.palette[last4 >> 8 & 0xFF] & 0x3F;
    stage[3] = ppu.palette[last4 & 0xFF] & 0x3F;
}

// Whole tiles from dot d0+1 (d0 a multiple of 8): first the fetches of
// every tile (four each; the eight shifts and the commit at each tile's end
// at once), collected as the stream of pattern bytes and attributes the
// shifters take; then the background pixels, tile t from the two tiles in
// the shifters at its start (the first from the shifters as they stand,
// masked in the left column). The sprite row (null when no slot shows a
// pixel) is then merged over the background row, and the colour pipeline
// takes the row into the picture. Lent: under lent extended attributes or
// split each tile's name, attribute and pattern bank may come from its
// picked byte or the split.
template <bool Lent>
static void batch_tiles(unsigned tiles, uint8_t* sprites, BatchLast* last, unsigned out_hi, unsigned grey) {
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
    // The stream the shifters take: entries 0-1 the two tiles in the
    // shifters (attribute of entry 1: the latch), entry t+2 fetched tile t.
    constexpr unsigned kStream = PPU_TILE_KERNEL_LAST / 8 + PPU_TILE_STREAM_READ + 2;
    uint8_t lo_s[kStream] = {}, hi_s[kStream] = {}, at_s[kStream] = {};
    const unsigned latch0 = ppu.attr_latch;
    lo_s[0] = (uint8_t)(ppu.bg_lo >> 8);
    lo_s[1] = (uint8_t)ppu.bg_lo;
    hi_s[0] = (uint8_t)(ppu.bg_hi >> 8);
    hi_s[1] = (uint8_t)ppu.bg_hi;
    at_s[1] = (uint8_t)(latch0 & 3);
    // Nametable row of v (the page switches when coarse x wraps).
    uint16_t v = ppu.v;
    const uint8_t* page = plain_nt_page(v);
    unsigned cx = v & 0x1F;
    const uint8_t* nt_row = page + (v & 0x3E0);
    const uint8_t* at_row = page + 0x3C0 + ((v >> 4) & 0x38);
    const unsigned at_shift = (v >> 4) & 4;
    unsigned hit_dot = 0;
    uint8_t nt = 0, lo = 0, hi = 0, at = 0;
    // Nametable, attribute and both pattern bytes of tile t.
    auto fetch_tile = [&](unsigned t) __attribute__((always_inline)) {
        nt = nt_row[cx];
        unsigned off = (nt & 0x3Fu) << 4 | fy;
        const uint8_t ex = Lent ? ppu_step.ext_bytes[(v & 0x3E0) | cx] : 0;
        if (Lent) ppu_step.ext_last = ex;
        // The name read of tile t falls on dot d0 + 8t + 2: screen column d0/8 + t + 2.
        if (Lent && ppu_step.split_chr && split_pick((d0 / 8 + t + 2) & 31, false)) {
            nt = ppu_step.ext_bytes[ppu_step.split_index];
            off = (nt & 0x3Fu) << 4 | fy;
            at = (uint8_t)(split_attribute() & 3);
            const uint8_t* const bank = cart.chr_mem + ppu_step.split_chr[nt >> 6];
            lo = bank[off];
            hi = bank[off | 8];
        } else if (Lent && ppu_step.ext_chr) {
            at = (uint8_t)(ex >> 6);
            const uint8_t* const bank = cart.chr_mem + ppu_step.ext_chr[(ex & 0x3Fu) << 2 | nt >> 6];
            lo = bank[off];
            hi = bank[off | 8];
        } else if (pattern.direct) {
            at = (uint8_t)(at_row[cx >> 2] >> (at_shift | (cx & 2)) & 3);
            const uint8_t* const p = pattern.base[nt >> 6] + off;
            lo = p[0];
            hi = p[8];
        } else {
            at = (uint8_t)(at_row[cx >> 2] >> (at_shift | (cx & 2)) & 3);
            const unsigned pat = (unsigned)ppu.bg_table << 12 | (unsigned)nt << 4 | fy;
            lo = batch_chr_byte(pat);
            hi = batch_chr_byte(pat | 8);
        }
        lo_s[t + 2] = lo;
        hi_s[t + 2] = hi;
        at_s[t + 2] = at;
    };
    if (!Lent && pattern.direct) {
        // The names and column attributes of the nametable row, followed by
        // the next page's when coarse x wraps inside the stretch; then each
        // tile's two pattern bytes from its name.
        alignas(16) uint8_t names[64], attrs[64];
        const unsigned c0 = cx;
        memcpy(names, nt_row, 32);
        ppu_column_attributes(at_row, at_shift, attrs);
        if (c0 + tiles >= 32) {
            v ^= 0x0400;
            if (c0 + tiles > 32) {
                page = plain_nt_page(v);
                memcpy(names + 32, page + (v & 0x3E0), 32);
                ppu_column_attributes(page + 0x3C0 + ((v >> 4) & 0x38), at_shift, attrs + 32);
            }
        }
        if (pattern.linear) {
            const uint8_t* const bank = pattern.base[0] + fy;
            const uint8_t* const name = names + c0;
            uint8_t *const lo_out = lo_s + 2, *const hi_out = hi_s + 2;
#pragma GCC unroll 4
            for (unsigned t = 0; t < tiles; t++) {
                const size_t off = (size_t)name[t] << 4;
                lo_out[t] = bank[off];
                hi_out[t] = bank[off + 8];
            }
        } else {
            const uint8_t* const slot[4] = {pattern.base[0] + fy, pattern.base[1] + fy, pattern.base[2] + fy,
                                            pattern.base[3] + fy};
            for (unsigned t = 0; t < tiles; t++) {
                const unsigned n = names[c0 + t];
                const uint8_t* const p = slot[n >> 6] + ((n & 0x3Fu) << 4);
                lo_s[t + 2] = p[0];
                hi_s[t + 2] = p[8];
            }
        }
        memcpy(at_s + 2, attrs + c0, 32);  // entries past the last tile go unread
        nt = names[c0 + tiles - 1];
        at = attrs[c0 + tiles - 1];
        lo = lo_s[tiles + 1];
        hi = hi_s[tiles + 1];
        cx = (c0 + tiles) & 31;
    } else {
        // Runs of tiles up to the end of the nametable row, then the next page.
        for (unsigned t = 0; t < tiles;) {
            const unsigned run_end = tiles - t < 32 - cx ? tiles : t + 32 - cx;
            for (; t < run_end; t++, cx++) fetch_tile(t);
            if (cx == 32) {
                cx = 0;
                v ^= 0x0400;
                page = plain_nt_page(v);
                nt_row = page + (v & 0x3E0);
                at_row = page + 0x3C0 + ((v >> 4) & 0x38);
            }
        }
    }
    // Background pixels: the first tile from the shifters as they stand (bit
    // 15-fx-m for pixel m; past bit 0 of an attribute shifter the latch's bit
    // comes in), the rest from the stream.
    if (show_bg) {
        uint64_t first = 0;
        if (bg_left) {
            const unsigned l = (ppu.bg_lo << fx) >> 8 & 0xFF, h = (ppu.bg_hi << fx) >> 8 & 0xFF;
            const unsigned al = (((ppu.attr_lo & 0xFF) << 8 | (latch0 & 1) * 0xFF) << fx) >> 8 & 0xFF;
            const unsigned ah = (((ppu.attr_hi & 0xFF) << 8 | (latch0 >> 1 & 1) * 0xFF) << fx) >> 8 & 0xFF;
            first = shifter_pixels(l, h, al, ah);
        }
        const uint64_t opaque = opaque_bytes(first);
        memcpy(map, &opaque, 8);
        memcpy(bg_index, &first, 8);
        ppu_tile_row(lo_s + 1, hi_s + 1, at_s + 1, fx, tiles - 1, bg_index + 8, map + 8);
    } else {
        memset(map, 0, nd);
        memset(bg_index, 0, nd);
    }
    // Palette index of each dot: the sprites over the background. The first
    // slot-0 pixel over an opaque background starts the sprite-0 hit
    // pipeline (never at dot 256).
    const uint8_t* shown = bg_index;
    if (sprites) {
        if (!spr_left) memset(sprites, 0, 8);
        const unsigned m = ppu_sprite_merge(bg_index, sprites, index, nd);
        if (m < nd && ppu.can_s0hit && ppu.cur_has_s0 && d0 + 1 + m != 256) {
            hit_dot = d0 + 1 + m;
            ppu.can_s0hit = 0;
        }
        shown = index;
    }
    // Colour pipeline: the colour of dot d reaches the picture at dot d+3,
    // at x = d-1; the last three stay in the pipeline.
    uint8_t colour[32];
    for (unsigned k = 0; k < 32; k++) colour[k] = (uint8_t)(ppu.palette[k] & grey & 0x3F);
    ppu_picture_row(frame, shown, nd - 3, colour, out_hi);
    pipeline_after_row(ppu.color, shown + nd);
    if (ppu_bg_layer.enabled) {
        // The layer's pipeline the same way (the kernel ends by dot 256: never its last entry).
        uint16_t* const layer = ppu_bg_layer.layer + row + d0;
        if (d0) {
            layer[-3] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[2] & grey));
            layer[-2] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[1] & grey));
            layer[-1] = (uint16_t)(out_hi | (ppu_bg_layer.pipeline[0] & grey));
        }
        ppu_picture_row(layer, bg_index, nd - 3, colour, out_hi);
        pipeline_after_row(ppu_bg_layer.pipeline, bg_index + nd);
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
    // Shifters after the last tile's eight shifts and commit: the last two
    // stream entries, the attribute shifters from the last two attributes.
    ppu.bg_lo = (uint16_t)(lo_s[tiles] << 8 | lo_s[tiles + 1]);
    ppu.bg_hi = (uint16_t)(hi_s[tiles] << 8 | hi_s[tiles + 1]);
    const unsigned at_hi = at_s[tiles - 1], at_lo = at_s[tiles];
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
    alignas(16) uint8_t sprites[PPU_TILE_KERNEL_LAST + PPU_SPRITE_ROW_PAD];
    const bool any = ppu_sprite_row(nd, sprites);
    ppu_batch_oam(d0, d0 + nd, last);
    ppu.dot = (uint16_t)d0;
    if (ppu_step.ext_bytes) batch_tiles<true>(tiles, any ? sprites : nullptr, last, out_hi, grey);
    else batch_tiles<false>(tiles, any ? sprites : nullptr, last, out_hi, grey);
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
