// Steady PPU steps: the ends of visible lines (dots 253-340 and 0-7) while
// the fast-mode conditions hold, with the sprite fetch stretch of 257-320,
// and the batch that runs an owed line end on a plain board.
//
// Index (sections below):
//   Steady line steps       steady_half_a / steady_half_b and their parts: one
//                           half-dot at a time, for the full model's line end
//                           and the batch's odd half-dots.
//   Batch fetch slots       closed forms of the batch: sprite slots
//                           (fetch_slot*, slot0_head), the whole sprite fetch
//                           stretch (sprite_fetches), the prefetch tiles and
//                           dots 337-340 (prefetch_tile, dummy_nt_fetches,
//                           line_tail for all three at once).
//   Line start and line end line_start_half_a (dots 0-7) and
//                           ppu_batch_line_end, which picks among the above.
#include "machine/ppu/fast_steps.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif


// [SECTION] Steady line steps

// ppu_sprite_fetch_step with fetching on, no OAM corruption pending and the
// strobes of rendering (ALE on odd dots, RD on even dots), at phase (dot - 1)
// & 7 of sprite slot. Plain: the board passes plain_board_reads.
template <bool Plain>
static PPU_HOT void steady_sprite_fetch_at(unsigned phase, unsigned slot) {
    ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    const unsigned h = ppu.sprite16 ? 16 : 8;
    uint16_t a;
    uint8_t b;
    switch (phase) {
    case 0:
        a = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        if (!ppu.oam2_full) ppu_step_oam2();
        break;
    case 1:
        ppu.octal_latch = (uint8_t)ppu.vbus;
        ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - ppu.oam_buffer);
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = fast_nt_read<Plain>();
        ppu.commit |= 1;
        if (!ppu.oam2_full) ppu_step_oam2();
        return;
    case 2:
        ppu.load_tile = ppu.oam_buffer;
        a = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        if (!ppu.oam2_full) ppu_step_oam2();
        break;
    case 3:
        ppu.octal_latch = (uint8_t)ppu.vbus;
        ppu.spr_attr[slot] = ppu.load_attr = ppu.oam_buffer;
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = fast_nt_read<Plain>();
        ppu.commit |= 1;
        return;
    case 4:
        ppu.spr_x[slot] = ppu.oam_buffer;
        ppu_pattern_address();
        ppu.par_chr &= 0x1FF7;
        a = ppu.par_chr;
        break;
    case 5:
        ppu.octal_latch = (uint8_t)ppu.vbus;
        ppu_pattern_address();
        ppu.vbus = (uint16_t)((ppu.par_chr & 0x1F00) | ppu.octal_latch);
        ppu.par_chr &= 0x1FF7;
        b = sprite_chr_read<Plain>();
        if (ppu.load_attr & 0x40) b = ppu_reverse_bits(b);
        if (ppu.sprite_row >= h) b = 0;
        ppu.spr_lo[slot] = b;
        return;
    case 6:
        ppu_pattern_address();
        ppu.par_chr |= 8;
        a = ppu.par_chr;
        break;
    default:
        ppu.octal_latch = (uint8_t)ppu.vbus;
        ppu_pattern_address();
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.par_chr |= 8;
        b = sprite_chr_read<Plain>();
        if (ppu.load_attr & 0x40) b = ppu_reverse_bits(b);
        if (ppu.sprite_row >= h) b = 0;
        ppu.spr_hi[slot] = b;
        if (!ppu.oam2_full) ppu_step_oam2();
        return;
    }
    ppu.vbus = a;
    ppu.octal_latch = (uint8_t)a;
}

template <bool Plain>
static PPU_HOT void steady_sprite_fetch(unsigned dot) {
    steady_sprite_fetch_at<Plain>((dot - 1) & 7, ((dot - 1) >> 3) & 7);
}

// Plain: besides the board, nothing outside the PPU takes part (plain_dot):
// no Zapper, no board read tracking, NTSC; the background layer's pipeline
// moves with the colour pipeline. Batch: the
// latches and strobes that nothing in a batch reads (A: overflow_late,
// blnk_latch, pal_enable, rd, ale, oam_latch, vset_latch1; B: s0hit_late,
// vset_latch2, ale, wr) are left to the end of the batch. copy_v is cleared
// by every A half: the increment of y at dot 256 reads it.
template <bool Plain>
static PPU_HOT void steady_pipeline_and_pixel(unsigned dot) {
    if (!Plain) {
        ppu_pipelines_shift();
        ppu_output_pixel();
        return;
    }
    uint32_t colors;
    memcpy(&colors, ppu.color, 4);
    const unsigned out = colors >> 16 & 0xFF;
    colors = colors << 8 | (colors & 0xFF);
    memcpy(ppu.color, &colors, 4);
    const unsigned layer_out = ppu_bg_layer.enabled ? ppu_layer_shift<true>() : 0;
    if (dot >= 4 && dot <= 259) {
        const unsigned grey = ppu.greyscale ? 0x30 : 0x3F, out_hi = (unsigned)ppu.emphasis << 6;
        const uint32_t idx = ppu.scanline * 256 + dot - 4;
        ppu_frame[idx] = (uint16_t)(out_hi | (out & grey));
        if (ppu_bg_layer.enabled) ppu_layer_store(idx, (uint16_t)(out_hi | (layer_out & grey)));
    }
}

template <bool Plain, bool Batch>
static PPU_HOT void steady_latches_a(unsigned dot) {
    if (!Batch) {
        ppu.vset_latch1 = 1;
        ppu.overflow_late = ppu.overflow;
        ppu.pal_enable = 0;
        ppu.blnk_latch = 0;
    }
    const uint8_t rd = !(dot & 1);
    if (!Batch) ppu.rd = rd;
    if (!Plain && ppu_read_end_wanted()) cart_ppu_read_end(rd != 0);
    if (!Batch) {
        ppu.ale = rd ^ 1;
        ppu.oam_latch = ppu.oam_buffer;
    }
    ppu.copy_v = 0;
}

// ppu_line_end_fetch at dots 337-340 and 0 of a visible line with the
// steady strobes (ALE on odd dots, RD on even dots, WR low) on a plain board.
static PPU_HOT void plain_line_end_fetch(unsigned dot) {
    if (dot & 1) {  // 337, 339
        const uint16_t a = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        ppu.vbus = a;
        ppu.octal_latch = (uint8_t)a;
        return;
    }
    ppu.octal_latch = (uint8_t)ppu.vbus;
    if (dot == 0) {
        ppu_pattern_address();
        ppu.par_chr &= 0x1FF7;
        ppu.vbus = ppu.par_chr;
    } else if (dot == 338) {
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        ppu.fetch_data = fast_nt_read<true>();
        ppu.commit |= 1;
    } else {
        ppu.fetch_data = fast_nt_read<true>();
    }
}

// The steady half-dot A that moves to dots 257-320: the sprite fetch stretch,
// with no background fetch, pixel or sprite shift.
template <bool Plain, bool Batch = false>
static PPU_HOT void steady_fetch_half_a(unsigned dot) {
    if (dot == 256) ppu_increment_y();
    else if (dot == 257) ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    if (!Plain && mach_extras.zapper_port) mach_extras.zapper_clock++;
    dot++;
    ppu.dot = (uint16_t)dot;
    steady_latches_a<Plain, Batch>(dot);
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    steady_sprite_fetch<Plain>(dot);
    steady_pipeline_and_pixel<Plain>(dot);
    if (!Batch) ppu_decay_tick();
}

// The full half-dot A under the fast-mode conditions on a visible line, at
// any dot except the wrap into line 240: no register effect is pending, the
// bus chains rest, rendering is on and the show/eval/instant copies agree.
template <bool Plain, bool Batch = false>
static PPU_HOT void steady_half_a() {
    unsigned dot = ppu.dot;
    if (dot >= 256 && dot < 320) {
        steady_fetch_half_a<Plain, Batch>(dot);
        return;
    }
    if (!Plain && mach_extras.zapper_port) mach_extras.zapper_clock++;
    if (++dot > PPU_DOT_LAST) {
        dot = 0;
        ppu.scanline++;
        mach_extras.extra_line = 0;
        mach_extras.extra_active = 0;
        if ((int32_t)ppu.scanline == stop_line) {
            busctl.frame_done = 1;
            line_callback_pending = 1;
        }
    }
    ppu.dot = (uint16_t)dot;
    if (dot == 1) ppu_record_line();
    steady_latches_a<Plain, Batch>(dot);
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    if (dot <= 256) {
        ppu_fast_oam_step();
    } else if (dot <= 320) {
        steady_sprite_fetch<Plain>(dot);
    } else {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    }
    if (dot == 63 || dot == 255 || dot == 339) ppu.oam2_reset = 3;
    // The picture takes colour stage 3 after the shift; the pixel below only
    // fills stage 0. From dot 260 to dot 0 the pipeline holds one colour.
    if (!Plain) ppu_pipelines_shift();
    else if (dot - 1 < 259) steady_pipeline_and_pixel<true>(dot);
    if (dot >= 1 && dot <= 256) {
        fast_bg_fetch<Plain>(dot);
        ppu_pixel();
        ppu_sprite_shift();
    } else if (dot >= 321 && dot <= 336) {
        fast_bg_fetch<Plain>(dot);
    } else if (Plain) {
        plain_line_end_fetch(dot);
    } else {
        ppu_line_end_fetch();
    }
    if (!Plain) ppu_output_pixel();
    if (!Batch) ppu_decay_tick();
}

// The full half-dot B under the same conditions.
template <bool Batch = false>
static PPU_HOT void steady_half_b() {
    const unsigned dot = ppu.dot;
    if ((dot >= 1 && dot <= 257) || (dot >= 321 && dot <= 336)) shift_bg_registers();
    half_b_after_shift<false, Batch>();
}

void ppu_steady_half_b() { steady_half_b(); }

// The mode the full model would choose after a steady half-dot A.
static inline void steady_mode() {
    const unsigned dot = ppu.dot;
    if (dot >= PPU_FAST_FIRST && dot <= PPU_FAST_LAST) {
        ppu_step.mode = PPU_MODE_FAST;
        ppu_step.line_steady = false;
    } else {
        ppu_step.mode = PPU_MODE_FULL;
        ppu_step.line_steady = true;
    }
}

// Steady half-dot A with the mode choice the full model would make after it.
void ppu_steady_a_and_mode() {
    steady_half_a<false>();
    steady_mode();
}

// [SECTION] Batch fetch slots

// One A and B pair of a sprite slot after its first dot of 265 (dot is the A's
// new dot, phase its place in the slot), in a plain batch. The colour
// pipeline holds one colour from dot 260 on (no pixel enters it after dot
// 256), so its shift changes nothing here.
template <unsigned Phase>
static PPU_HOT void fetch_pair(unsigned dot, unsigned slot, uint8_t* buffer_before_a, uint8_t* s0hit_before_b) {
    *buffer_before_a = ppu.oam_buffer;
    ppu.dot = (uint16_t)dot;
    ppu_copy_strobe_end_and_oam2_count();
    steady_sprite_fetch_at<true>(Phase, slot);
    *s0hit_before_b = ppu.s0hit;
    half_b_core<false>();
}

// Phases 4-7 of sprite slot `slot` (the eight half-dots up to B of dot
// `end`) in closed form, with no secondary OAM reset, commit or sprite-0 hit
// in flight: only the final latch values are written.
static PPU_HOT void fetch_slot_tail(unsigned end, unsigned slot, BatchLast* last) {
    ppu.spr_x[slot] = ppu.oam_buffer;
    ppu.dot = (uint16_t)end;
    ppu_pattern_address();
    const uint16_t lo_addr = (uint16_t)(ppu.par_chr & 0x1FF7), hi_addr = (uint16_t)(lo_addr | 8);
    const bool in_range = ppu.sprite_row < (ppu.sprite16 ? 16u : 8u);
    ppu.vbus = lo_addr;
    ppu.octal_latch = (uint8_t)lo_addr;
    uint8_t lo = sprite_chr_read<true>();
    ppu.vbus = hi_addr;
    ppu.octal_latch = (uint8_t)hi_addr;
    uint8_t hi = sprite_chr_read<true>();
    if (ppu.load_attr & 0x40) {
        lo = ppu_reverse_bits(lo);
        hi = ppu_reverse_bits(hi);
    }
    ppu.spr_lo[slot] = in_range ? lo : 0;
    ppu.spr_hi[slot] = in_range ? hi : 0;
    ppu.par_chr = hi_addr;
    const uint8_t buffer = ppu.oam2[ppu.oam2_addr & 31];
    if (!ppu.oam2_full) ppu_step_oam2();
    ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    ppu.copy_v = 0;
    ppu.oam_buffer_in = ppu.oam_buffer = buffer;
    last->buffer_before_a = buffer;
    last->s0hit_before_b = ppu.s0hit;
}

static inline bool slot_nothing_in_flight() {
    return !(ppu.oam2_reset | ppu.commit | ppu.s0hit_pending1 | ppu.s0hit_pending2);
}

// Phases 0-3 of sprite slot `slot` in closed form, with nothing in flight:
// the secondary OAM reads, the two nametable reads and the sprite latches.
// The pattern address register is left to the caller.
static PPU_HOT void fetch_slot_head(unsigned slot) {
    // Secondary OAM reads: phases 0-2 step the address when not full.
    unsigned q = ppu.oam2_addr;
    uint8_t full = ppu.oam2_full;
    uint8_t got[4];
    for (unsigned k = 0; k < 4; k++) {
        got[k] = ppu.oam2[q & 31];
        if (k < 3 && !full && ++q >= 32) {
            q = 0;
            full = 1;
        }
    }
    const uint16_t v = ppu.v;
    ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
    ppu.octal_latch = (uint8_t)v;
    ppu.fetch_data = fast_nt_read<true>();
    ppu.oam2_addr = (uint8_t)q;
    ppu.oam2_full = full;
    ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - got[0]);
    ppu.load_tile = got[1];
    ppu.spr_attr[slot] = ppu.load_attr = got[2];
    ppu.oam_buffer_in = ppu.oam_buffer = got[3];
    ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    ppu.copy_v = 0;
}

// The eight half-dots of dots 257-260 from A at dot 256, with nothing in
// flight: the increment of y, the horizontal copy, the last pixels, one
// background shift and phases 0-3 of sprite slot 0.
static PPU_HOT void slot0_head(BatchLast* last) {
    ppu_increment_y();
    ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    for (unsigned d = 257; d <= 260; d++) steady_pipeline_and_pixel<true>(d);
    shift_bg_registers();
    const uint16_t par_chr = ppu.par_chr;
    fetch_slot_head(0);
    ppu.par_chr = (uint16_t)((par_chr & 0x100F) | ppu.load_tile << 4);
    ppu.dot = 260;
    last->buffer_before_a = ppu.load_attr;  // the buffer before A of dot 260
    last->s0hit_before_b = ppu.s0hit;
}

// The sixteen half-dots of one sprite slot from A at dot d (264, 272 ... 312),
// in closed form when nothing is in flight.
static PPU_HOT void fetch_slot(unsigned d, BatchLast* last) {
    const unsigned slot = (d - 256) >> 3;
    if (slot_nothing_in_flight()) {
        fetch_slot_head(slot);
        ppu.par_chr = (uint16_t)(ppu.load_tile << 4);
        fetch_slot_tail(d + 8, slot, last);
        return;
    }
    uint8_t* buffer_before_a = &last->buffer_before_a;
    uint8_t* s0hit_before_b = &last->s0hit_before_b;
    fetch_pair<0>(d + 1, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<1>(d + 2, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<2>(d + 3, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<3>(d + 4, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<4>(d + 5, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<5>(d + 6, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<6>(d + 7, slot, buffer_before_a, s0hit_before_b);
    fetch_pair<7>(d + 8, slot, buffer_before_a, s0hit_before_b);
}

// A and B of the next line's tile prefetch, A moving to dot (321-336), in a
// plain batch; the colour pipeline holds one colour.
static PPU_HOT void prefetch_pair(unsigned dot, uint8_t* s0hit_before_b) {
    ppu.dot = (uint16_t)dot;
    ppu_copy_strobe_end_and_oam2_count();
    ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    fast_bg_fetch<true>(dot);
    *s0hit_before_b = ppu.s0hit;
    shift_bg_registers();
    half_b_core<false>();
}

// Eight background shifts at once (shift_bg_registers eight times over).
static PPU_HOT void shift_bg_registers_8() {
    uint64_t x;
    memcpy(&x, &ppu.bg_lo, 8);
    const uint64_t latch = ppu.attr_latch;
    x = ((x << 8) & 0xFF00FF00FF00FF00ull) | 0xFF0000ull | (latch & 1) * 0xFF00000000ull |
        (latch >> 1 & 1) * 0xFF000000000000ull;
    memcpy(&ppu.bg_lo, &x, 8);
}

// The sixteen half-dots of one prefetch tile from A at dot d (320 or 328) in
// closed form, with no secondary OAM reset, commit or sprite-0 hit in flight.
static PPU_HOT bool prefetch_tile(unsigned d, BatchLast* last) {
    if (ppu.oam2_reset | ppu.commit | ppu.s0hit_pending1 | ppu.s0hit_pending2) return false;
    const uint16_t v = ppu.v;
    ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
    ppu.octal_latch = (uint8_t)v;
    const unsigned tile = fast_nt_read<true>();
    const uint16_t at_addr = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
    ppu.vbus = at_addr;
    ppu.octal_latch = (uint8_t)at_addr;
    unsigned at = fast_nt_read<true>();
    if (v & 2) at >>= 2;
    if (v & 0x40) at >>= 4;
    ppu.attribute = (uint8_t)(at & 3);
    const uint16_t pat = (uint16_t)(tile << 4 | (v >> 12 & 7) | ppu.bg_table << 12);
    ppu.vbus = pat;
    ppu.octal_latch = (uint8_t)pat;
    const uint8_t lo = fast_chr_read<true>();
    const uint16_t pat_hi = (uint16_t)(pat | 8);
    ppu.vbus = pat_hi;
    ppu.octal_latch = (uint8_t)pat_hi;
    const uint8_t hi = fast_chr_read<true>();
    ppu.par_chr = pat_hi;
    ppu.fetch_data = hi;
    ppu.lo_plane = lo;
    ppu.hi_plane = hi;
    shift_bg_registers_8();
    ppu.bg_lo = (uint16_t)((ppu.bg_lo & 0xFF00) | lo);
    ppu.bg_hi = (uint16_t)((ppu.bg_hi & 0xFF00) | hi);
    ppu.attr_latch = ppu.attribute;
    if ((v & 0x1F) == 0x1F) ppu.v = (uint16_t)((v ^ 0x0400) & 0x7FE0);
    else ppu.v = (uint16_t)((v + 1) & 0x7FFF);
    ppu.dot = (uint16_t)(d + 8);
    ppu.copy_v = 0;
    ppu.oam_buffer_in = ppu.oam_buffer = ppu.oam2[ppu.oam2_addr & 31];
    last->buffer_before_a = ppu.oam_buffer;
    last->s0hit_before_b = ppu.s0hit;
    return true;
}

// Dot 340 reached: the secondary OAM reset of dot 339 and the values the
// batch keeps of the line's last half-dots.
static PPU_HOT void line_last_dot(BatchLast* last) {
    ppu.dot = PPU_DOT_LAST;
    ppu.copy_v = 0;
    const uint8_t buffer = ppu.oam2[ppu.oam2_addr & 31];
    ppu.oam_buffer_in = ppu.oam_buffer = buffer;
    ppu.oam2_addr = 0;
    ppu.oam2_full = 0;
    last->buffer_before_a = buffer;
    last->s0hit_before_b = ppu.s0hit;
}

// The eight half-dots of dots 337-340 (two nametable reads, the secondary
// OAM reset of dot 339) from A at dot 336, with nothing in flight.
static PPU_HOT void dummy_nt_fetches(BatchLast* last) {
    const uint16_t v = ppu.v;
    ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
    ppu.octal_latch = (uint8_t)v;
    const unsigned tile = fast_nt_read<true>();
    ppu.fetch_data = (uint8_t)tile;
    ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | tile << 4);
    line_last_dot(last);
}

// The forty half-dots of dots 321-340 from A at dot 320 in closed form,
// with nothing in flight and no lent extended attributes or split: both
// prefetch tiles (prefetch_tile twice) and the two nametable reads of dots
// 337-340 (dummy_nt_fetches).
static PPU_HOT void line_tail(BatchLast* last) {
    uint16_t v = ppu.v;
    const unsigned fy = v >> 12 & 7, table = (unsigned)ppu.bg_table << 12;
    const uint32_t* const slots = cart.slots + 8;
    uint8_t lo[2], hi[2], at[2];
    unsigned pat_hi = 0;
    const uint8_t* page = plain_nt_page(v);
    for (unsigned k = 0; k < 2; k++) {
        const unsigned tile = page[v & 0x3FF];
        const unsigned at_byte = page[0x3C0 | ((v >> 4) & 0x38) | ((v >> 2) & 7)];
        at[k] = (uint8_t)(at_byte >> ((v >> 4 & 4) | (v & 2)) & 3);
        pat_hi = table | tile << 4 | fy | 8;
        lo[k] = plain_sprite_chr((uint16_t)(pat_hi & ~8u), slots);
        hi[k] = plain_sprite_chr((uint16_t)pat_hi, slots);
        // Coarse x steps; past column 31 into the other page.
        if ((v & 0x1F) == 0x1F) {
            v = (uint16_t)((v ^ 0x0400) & 0x7FE0);
            page = plain_nt_page(v);
        } else {
            v++;
        }
    }
    const unsigned latch = ppu.attr_latch;
    ppu.bg_lo = (uint16_t)(lo[0] << 8 | lo[1]);
    ppu.bg_hi = (uint16_t)(hi[0] << 8 | hi[1]);
    ppu.attr_lo = (uint16_t)((latch & 1) * 0xFF00 | (at[0] & 1) * 0xFF);
    ppu.attr_hi = (uint16_t)((latch >> 1 & 1) * 0xFF00 | (at[0] >> 1 & 1) * 0xFF);
    ppu.attr_latch = ppu.attribute = at[1];
    ppu.lo_plane = lo[1];
    ppu.hi_plane = hi[1];
    ppu.v = v;
    // Dots 337-340: the name at v twice, the second one left in the latches.
    const unsigned tile = page[v & 0x3FF];
    ppu.fetch_data = (uint8_t)tile;
    ppu.par_chr = (uint16_t)((pat_hi & 0x100F) | tile << 4);
    ppu.vbus = (uint16_t)((0x2000 | (v & 0x0F00)) | tile);
    ppu.octal_latch = (uint8_t)v;
    line_last_dot(last);
}

// The sprite fetch stretch can run in one go from A at dot 256: nothing in
// flight and secondary OAM read from its start, so the 32 address steps of
// the eight slots read it in order and wrap once, on the last step.
static inline bool sprite_fetches_whole() {
    return slot_nothing_in_flight() && ppu.oam2_addr == 0 && !ppu.oam2_full;
}

// The attribute and X bytes of the eight slots of secondary OAM into attr
// and x; bit s set when slot s is in range of line (Y at most line and line
// - Y below h, as the fetch's test of the 16-bit difference finds it).
static inline unsigned slot_columns(const uint8_t* oam2, unsigned line, unsigned h, uint8_t* attr, uint8_t* x) {
#if defined(__SSE2__)
    const __m128i a = _mm_loadu_si128((const __m128i*)oam2), b = _mm_loadu_si128((const __m128i*)(oam2 + 16));
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto column = [&](int shift) __attribute__((always_inline)) {
        const __m128i p = _mm_and_si128(_mm_srli_epi32(a, shift), byte), q = _mm_and_si128(_mm_srli_epi32(b, shift), byte);
        const __m128i words = _mm_packs_epi32(p, q);
        return _mm_packus_epi16(words, words);
    };
    _mm_storel_epi64((__m128i*)attr, column(16));
    _mm_storel_epi64((__m128i*)x, column(24));
    const __m128i ys = column(0), l = _mm_set1_epi8((char)line), top = _mm_set1_epi8((char)(h - 1));
    const __m128i row = _mm_sub_epi8(l, ys);
    const __m128i within = _mm_cmpeq_epi8(_mm_min_epu8(row, top), row);
    const __m128i above = _mm_cmpeq_epi8(_mm_min_epu8(ys, l), ys);
    return (unsigned)_mm_movemask_epi8(_mm_and_si128(within, above)) & 0xFF;
#else
    unsigned bits = 0;
    for (unsigned s = 0; s < 8; s++) {
        attr[s] = oam2[4 * s + 2];
        x[s] = oam2[4 * s + 3];
        bits |= (unsigned)((uint16_t)(line - oam2[4 * s]) < h) << s;
    }
    return bits;
#endif
}

// The 128 half-dots of dots 257-320 from A at dot 256, in closed form: the
// increment of y, the horizontal copy, the last pixels and one background
// shift, then the eight slots from secondary OAM. All nametable reads of the
// stretch read one byte (v holds still); the bus and pattern register keep
// what slot 7's pattern reads leave.
static PPU_HOT void sprite_fetches(BatchLast* last) {
    ppu_increment_y();
    ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    if (ppu_bg_layer.enabled) {
        for (unsigned d = 257; d <= 260; d++) steady_pipeline_and_pixel<true>(d);
    } else {
        // The pipeline's last three colours reach x 253-255 (dots 257-259)
        // and its first fills it.
        const unsigned grey = ppu.greyscale ? 0x30 : 0x3F, out_hi = (unsigned)ppu.emphasis << 6;
        uint16_t* const f = ppu_frame + ppu.scanline * 256 + 253;
        f[0] = (uint16_t)(out_hi | (ppu.color[2] & grey));
        f[1] = (uint16_t)(out_hi | (ppu.color[1] & grey));
        f[2] = (uint16_t)(out_hi | (ppu.color[0] & grey));
        memset(ppu.color + 1, ppu.color[0], 3);
    }
    shift_bg_registers();
    const uint16_t v = ppu.v;
    const uint8_t nt = plain_nt_page(v)[v & 0x3FF];
    const uint8_t* o = ppu.oam2;
    const unsigned line = ppu.scanline & 0xFF, h = ppu.sprite16 ? 16 : 8;
    const unsigned table = (unsigned)ppu.sprite_table << 12;
    const uint32_t* const slots = plain_sprite_slots();
    // Every slot's attribute and counter at once; the pattern bytes of the
    // slots in range, and slot 7's last read (it leaves the bus latches):
    // the others drop theirs.
    const unsigned in_range = slot_columns(o, line, h, ppu.spr_attr, ppu.spr_x);
    memset(ppu.spr_lo, 0, sizeof ppu.spr_lo);
    memset(ppu.spr_hi, 0, sizeof ppu.spr_hi);
    uint16_t row = 0, hi_addr = 0;
    uint8_t hi_raw = 0;
    for (unsigned left = in_range | 0x80; left; left &= left - 1) {
        const unsigned s = (unsigned)__builtin_ctz(left);
        const uint8_t tile = o[4 * s + 1], attr = o[4 * s + 2];
        row = (uint16_t)(line - o[4 * s]);
        const bool flip = (attr & 0x80) != 0;
        const unsigned r = (flip ? ~row : row) & 7;
        uint16_t lo_addr;
        if (ppu.sprite16) {
            const unsigned half = ((row >> 3) & 1) ^ (flip ? 1u : 0u);
            lo_addr = (uint16_t)(((unsigned)tile << 4 & 0x0FE0) | half << 4 | (tile & 1u) << 12 | r);
        } else {
            lo_addr = (uint16_t)(table | (unsigned)tile << 4 | r);
        }
        hi_addr = (uint16_t)(lo_addr | 8);
        hi_raw = plain_sprite_chr(hi_addr, slots);
        if (!(in_range >> s & 1)) continue;
        uint8_t lo = plain_sprite_chr(lo_addr, slots), hi = hi_raw;
        if (attr & 0x40) {
            lo = ppu_reverse_bits(lo);
            hi = ppu_reverse_bits(hi);
        }
        ppu.spr_lo[s] = lo;
        ppu.spr_hi[s] = hi;
    }
    ppu.sprite_row = row;
    ppu.load_tile = o[29];
    ppu.load_attr = o[30];
    ppu.fetch_data = nt;
    ppu.par_chr = hi_addr;
    ppu.octal_latch = (uint8_t)hi_addr;
    ppu.vbus = (uint16_t)((hi_addr & 0xFF00) | hi_raw);
    ppu_step.sprite_read = hi_addr;
    ppu.oam2_addr = 0;
    ppu.oam2_full = 1;
    ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    ppu.copy_v = 0;
    ppu.oam_buffer_in = ppu.oam_buffer = o[31];
    ppu.dot = 320;
    last->buffer_before_a = o[31];
    last->s0hit_before_b = ppu.s0hit;
}

// [SECTION] Line start and line end

// steady_half_a<true, true> from dot 0-7 of a visible line (to dot 1-8):
// the secondary-OAM clear, the background fetch, the pixel under the
// left-column switches and the sprite shift, with what the steady
// conditions fix (rendering on, no skipped dot, no palette corruption
// pending) left out.
static PPU_HOT void line_start_half_a() {
    const unsigned dot = ppu.dot + 1u;
    ppu.dot = (uint16_t)dot;
    if (dot == 1) ppu_record_line();
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    ppu_fast_oam_step();
    steady_pipeline_and_pixel<true>(dot);
    fast_bg_fetch<true>(dot);
    unsigned p = 0, group = 0;
    if (ppu.show_bg && ppu.show_bg8) p = fast_bg_pixel(&group);
    ppu_sprite_map_buf[ppu.scanline * 256 + dot - 1] = p != 0;
    unsigned index = p ? p | group << 2 : 0;
    uint64_t a, b, c;
    memcpy(&a, ppu.spr_lo, 8);
    memcpy(&b, ppu.spr_hi, 8);
    memcpy(&c, ppu.spr_x, 8);
    if (a | b | c) {
        const uint64_t zero = ppu_zero_bytes(c);
        const uint64_t m = zero & (a | b) & kSprHigh;
        if (m && ppu.show_spr && ppu.show_spr8) {
            unsigned pixel = p, pgroup = group;
            ppu_front_sprite(m, p, dot, &pixel, &pgroup);
            index = pixel ? (pixel | pgroup << 2) : 0;
        }
        ppu_sprite_units_step(a, b, c, zero);
    }
    ppu.color[0] = ppu.palette[index] & 0x3F;
    if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.palette[p ? p | group << 2 : 0] & 0x3F;
}

// The owed line end of a plain board: the half-dots from a fast dot or dot
// 250 of a visible line over the ends of the following visible lines (or a
// part of that stretch), alternating A and B. Whole tiles of a line's fast
// range take the tile kernel.
// A halves from dots 8-254 take the plain fast step (with the secondary OAM
// reset of dot 255); whole sprite slots (or their second halves), prefetch
// tiles and dots 337-340 run in closed form when nothing is in flight; the
// others take the steady step. The latches the batch steps skip take the
// values the last half-dots would have left; the open-bus decay runs once for
// all A halves.
void ppu_batch_line_end() {
    uint32_t n = batch_take_owed();
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    const uint32_t owed = n;
    const bool first_a = ppu_step.owed_next_a != 0;
    const uint32_t a_halves = (n + (first_a ? 1 : 0)) / 2;
    BatchLast last = {0, 0, 0};
    bool steady = false;
    if (!first_a) {
        last.s0hit_before_b = ppu.s0hit;
        steady_half_b<true>();
        n--;
    }
    while (n) {
        unsigned dot = ppu.dot;
        last.overflow_before_a = ppu.overflow;
        if (dot >= 256 && dot < 320) {
            // The sprite fetch stretch: no sprite evaluation changes the
            // overflow flag here.
            steady = true;
            if (dot == 256 && n >= 128 && sprite_fetches_whole()) {
                sprite_fetches(&last);
                n -= 128;
                // Nothing is in flight after it: the prefetches and dummy
                // fetches follow in one go when the batch covers them.
                if (n >= 40) {
                    if (ppu_step.ext_bytes) {
                        prefetch_tile(320, &last);
                        prefetch_tile(328, &last);
                        dummy_nt_fetches(&last);
                    } else {
                        line_tail(&last);
                    }
                    n -= 40;
                }
                continue;
            }
            while (n >= 2 && dot < 320) {
                if (n >= 16 && dot >= 264 && !(dot & 7)) {
                    fetch_slot(dot, &last);
                    n -= 16;
                    dot += 8;
                    continue;
                }
                if (n >= 8 && dot == 256 && slot_nothing_in_flight()) {
                    slot0_head(&last);
                    n -= 8;
                    dot += 4;
                    continue;
                }
                if (n >= 8 && (dot & 7) == 4 && dot >= 260 && slot_nothing_in_flight()) {
                    fetch_slot_tail(dot + 4, (dot - 256) >> 3, &last);
                    n -= 8;
                    dot += 4;
                    continue;
                }
                last.buffer_before_a = ppu.oam_buffer;
                steady_fetch_half_a<true, true>(dot);
                last.s0hit_before_b = ppu.s0hit;
                steady_half_b<true>();
                n -= 2;
                dot++;
            }
            if (n == 1 && dot < 320) {
                last.buffer_before_a = ppu.oam_buffer;
                steady_fetch_half_a<true, true>(dot);
                n = 0;
            }
            continue;
        }
        if (n >= 2 && dot >= 320 && dot < 336) {
            steady = true;
            while (n >= 2 && dot < 336) {
                if (n >= 16 && !(dot & 7) && prefetch_tile(dot, &last)) {
                    n -= 16;
                    dot += 8;
                    continue;
                }
                last.buffer_before_a = ppu.oam_buffer;
                prefetch_pair(dot + 1, &last.s0hit_before_b);
                n -= 2;
                dot++;
            }
            continue;
        }
        if (n >= 8 && dot == 336 && slot_nothing_in_flight()) {
            steady = true;
            dummy_nt_fetches(&last);
            n -= 8;
            continue;
        }
        if (n >= 16 && !(dot & 7) && (dot >= PPU_FAST_FIRST || !ppu.skipped_dot) && dot < PPU_TILE_KERNEL_LAST) {
            // The next line from dot 0: whole tiles in the tile kernel.
            unsigned tiles = n / 16;
            if (tiles > (PPU_TILE_KERNEL_LAST - dot) / 8) tiles = (PPU_TILE_KERNEL_LAST - dot) / 8;
            batch_whole_tiles(tiles, &last, out_hi, grey);
            n -= tiles * 16;
            continue;
        }
        last.buffer_before_a = ppu.oam_buffer;
        // The plain half-dot A serves up to dot 254; past the fast range the
        // stretch counts as steady. At 254 the secondary-OAM clear restarts
        // (dot 255 in the full model, which tests after its advance).
        if (dot >= PPU_FAST_FIRST && dot <= PPU_FAST_END + 1) {
            if (dot > PPU_FAST_LAST) steady = true;
            plain_half_a<true, true>(out_hi, grey);
            ppu.copy_v = 0;
            if (dot == PPU_FAST_END + 1) ppu.oam2_reset = 3;
            if (--n == 0) break;
            last.s0hit_before_b = ppu.s0hit;
            ppu_fast_half_b<true>();
        } else {
            steady = true;
            if (dot < PPU_FAST_FIRST) line_start_half_a();
            else steady_half_a<true, true>();
            if (--n == 0) break;
            last.s0hit_before_b = ppu.s0hit;
            steady_half_b<true>();
        }
        n--;
    }
    if (ppu.io_bus) ppu_decay_run(a_halves);
    batch_end_latches<true>(&last, first_a, owed);
    if (steady) steady_mode();
}
