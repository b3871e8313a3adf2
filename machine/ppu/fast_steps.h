// Inline steps of the fast PPU variants, shared by the fast, steady and
// batched stepping files: fast-mode bus reads and fetches, the background
// pixel tap, the plain half-dot A and the fast half-dot B.
#pragma once
#include "machine/ppu/internal.h"
#include "machine/ppu/shortcut_rules.h"
#include <cstddef>
#include <cstring>

#define PPU_HOT inline __attribute__((always_inline))

#include "machine/ppu/view_reads.h"

// Bus reads of the fast mode: RD is high and WR low at every read dot.
// Plain: the board passes plain_board_reads, so no board call is needed.
template <bool Plain>
static PPU_HOT uint8_t fast_nt_read() {
    const uint16_t vb = ppu.vbus;
    uint8_t byte = (uint8_t)vb;
    if (Plain) {
        const unsigned offset = (vb & 0x300) | ppu.octal_latch;
        byte = ppu_step.nt_pages ? view_nt_byte(vb, offset) : ppu.ciram[ppu_mirror_page(vb) | offset];
    } else if (!(cart_nt_supplier() && cart_nt_read((uint16_t)((vb & 0x3F00) | ppu.octal_latch), true, &byte))) {
        byte = ppu.ciram[ppu_ciram_address()];
    }
    ppu.vbus = (uint16_t)((vb & 0xFF00) | byte);
    return byte;
}

// The CHR slots sprite pattern reads of a plain board take.
static PPU_HOT const uint32_t* plain_sprite_slots() {
    return ppu_step.sprite_slots ? ppu_step.sprite_slots : cart.slots + 8;
}

// A sprite pattern byte of a plain board at a known address through those
// slots; the caller records the address of its last one for the view's
// watch (ppu_step.sprite_read).
static PPU_HOT uint8_t plain_sprite_chr(uint16_t address, const uint32_t* slots) {
    const unsigned slot = address >> 10;
    if (cart.ciram_slots & (1u << slot)) return ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    return cart.chr_mem[slots[slot] + (address & 0x3FFu)];
}

template <bool Plain>
static PPU_HOT uint8_t fast_chr_read() {
    const uint16_t vb = ppu.vbus;
    const uint16_t address = (uint16_t)((vb & 0x1F00) | ppu.octal_latch);
    const unsigned slot = address >> 10;
    uint8_t byte;
    if (Plain && view_bg_chr_lent()) byte = view_bg_chr(address);
    else if (cart.ciram_slots & (1u << slot)) byte = ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    else if (Plain) byte = cart.chr_mem[cart.slots[8 + slot] + (address & 0x3FFu)];
    else byte = cart_chr_read_plain(address);
    ppu.vbus = (uint16_t)((vb & 0xFF00) | byte);
    return byte;
}

// A sprite pattern byte: fast_chr_read, on a plain board through the slots
// a viewed batch lends sprite fetches (ppu_step.sprite_slots) when it does.
template <bool Plain>
static PPU_HOT uint8_t sprite_chr_read() {
    if (!Plain) return fast_chr_read<false>();
    const uint16_t vb = ppu.vbus;
    const uint16_t address = (uint16_t)((vb & 0x1F00) | ppu.octal_latch);
    const uint8_t byte = plain_sprite_chr(address, plain_sprite_slots());
    ppu_step.sprite_read = address;
    ppu.vbus = (uint16_t)((vb & 0xFF00) | byte);
    return byte;
}

// ppu_bg_fetch at dots 1-255 with the fast-mode strobes: the address phases
// fall on odd dots (ALE high, RD low), the reads on even dots (RD high).
template <bool Plain = false>
static PPU_HOT void fast_bg_fetch(unsigned dot) {
    const uint16_t v = ppu.v;
    uint16_t a;
    switch ((dot - 1) & 7) {
    case 0:
        a = (uint16_t)(0x2000 | (v & 0x0FFF));
        break;
    case 1:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = fast_nt_read<Plain>();
        ppu.commit |= 1;
        return;
    case 2:
        a = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        break;
    case 3:
        ppu.vbus = (uint16_t)(0x2300 | (v & 0x0C00) | ppu.octal_latch);
        ppu.fetch_data = fast_nt_read<Plain>();
        ppu.commit |= 2;
        return;
    case 4:
        a = (uint16_t)((ppu.par_chr & 0x0FF0) | (v >> 12 & 7) | ppu.bg_table << 12);
        ppu.par_chr = a;
        break;
    case 5:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = fast_chr_read<Plain>();
        ppu.commit |= 4;
        return;
    case 6:
        a = (uint16_t)((ppu.par_chr & 0x0FF0) | 8 | (v >> 12 & 7) | ppu.bg_table << 12);
        ppu.par_chr = a;
        break;
    default:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = fast_chr_read<Plain>();
        ppu.commit |= 8;
        return;
    }
    ppu.vbus = a;
    ppu.octal_latch = (uint8_t)a;
}


// Background pixel at the fine-x tap (0 transparent) and, when opaque, its
// attribute group. bg_lo/bg_hi and attr_lo/attr_hi are adjacent: one shift
// per pair.
static inline unsigned fast_bg_pixel(unsigned* group) {
    const unsigned fx = ppu.fine_x;
    uint32_t w;
    memcpy(&w, &ppu.bg_lo, 4);
    w >>= 15 - fx;
    const unsigned p = (w & 1) | (w >> 15 & 2);
    if (p) {
        memcpy(&w, &ppu.attr_lo, 4);
        w >>= 7 - fx;
        *group = (w & 1) | (w >> 15 & 2);
    }
    return p;
}

// Fast half-dot A when nothing outside the PPU takes part: NTSC, no Zapper,
// a board that neither watches the PPU bus, tracks its reads, supplies
// nametable bytes nor has pattern-read side effects. The background layer,
// when on, takes the background's colour of the dot beside the picture.
// out_hi is the emphasis part of the picture entry, grey the colour mask.
// The open-bus decay tick is left to the caller. Batch leaves the latches
// and strobes that nothing here reads to the end of the batch.
template <bool PlainBoard, bool Batch = false>
static PPU_HOT void plain_half_a(unsigned out_hi, unsigned grey) {
    const unsigned dot = ppu.dot + 1u;
    ppu.dot = (uint16_t)dot;
    if (!Batch) {
        ppu.overflow_late = ppu.overflow;
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        const uint8_t rd = !(dot & 1);
        ppu.rd = rd;
        ppu.oam_latch = ppu.oam_buffer;
        ppu.ale = rd ^ 1;
        ppu.copy_v = 0;
    }
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    ppu_fast_oam_step();
    if (dot == 63) ppu.oam2_reset = 3;
    fast_bg_fetch<PlainBoard>(dot);
    unsigned group = 0;
    const unsigned p = ppu.show_bg ? fast_bg_pixel(&group) : 0;
    unsigned index = p ? p | group << 2 : 0;
    const unsigned bg_index = index;
    ppu_sprite_map_buf[ppu.scanline * 256 + dot - 1] = p != 0;
    uint64_t a, b, c;
    memcpy(&a, ppu.spr_lo, 8);
    memcpy(&b, ppu.spr_hi, 8);
    memcpy(&c, ppu.spr_x, 8);
    if (a | b | c) {
        const uint64_t zero = ppu_zero_bytes(c);
        const uint64_t m = zero & (a | b) & kSprHigh;
        if (m && ppu.show_spr) {
            const int i = __builtin_ctzll(m) >> 3;
            const unsigned s = (unsigned)((b >> (8 * i + 7)) & 1) << 1 | (unsigned)((a >> (8 * i + 7)) & 1);
            if (i == 0 && ppu.can_s0hit && ppu.cur_has_s0 && p && dot != 256) {
                ppu.s0hit_pending1 = 1;
                ppu.can_s0hit = 0;
            }
            const uint8_t attr = ppu.spr_attr[i];
            if (!(p && (attr & 0x20))) index = s | ((attr & 3) | 4) << 2;
        }
        if (!zero) {
            // Every counter still running: nothing shifts.
            c -= 0x0101010101010101ull;
            memcpy(ppu.spr_x, &c, 8);
        } else if (!c) {
            // Every slot active: all patterns shift, the counters stay 0.
            a = (a << 1) & 0xFEFEFEFEFEFEFEFEull;
            b = (b << 1) & 0xFEFEFEFEFEFEFEFEull;
            memcpy(ppu.spr_lo, &a, 8);
            memcpy(ppu.spr_hi, &b, 8);
        } else {
            ppu_sprite_units_step(a, b, c, zero);
        }
    }
    // Colour pipeline: stage 0 takes the new colour, stage 3 leaves for the picture.
    uint32_t colors;
    memcpy(&colors, ppu.color, 4);
    const unsigned out = colors >> 16 & 0xFF;
    colors = colors << 8 | (ppu.palette[index] & 0x3F);
    memcpy(ppu.color, &colors, 4);
    const uint32_t idx = ppu.scanline * 256 + dot - 4;
    ppu_frame[idx] = (uint16_t)(out_hi | (out & grey));
    if (ppu_bg_layer.enabled) {
        const unsigned layer_out = ppu_layer_shift<false>(ppu.palette[bg_index] & 0x3F);
        ppu_layer_store(idx, (uint16_t)(out_hi | (layer_out & grey)));
    }
}

// The four background shifters side by side (bg_lo, bg_hi, attr_lo, attr_hi).
static PPU_HOT void shift_bg_registers() {
    static_assert(offsetof(PpuState, bg_hi) == offsetof(PpuState, bg_lo) + 2 &&
                      offsetof(PpuState, attr_lo) == offsetof(PpuState, bg_lo) + 4 &&
                      offsetof(PpuState, attr_hi) == offsetof(PpuState, bg_lo) + 6,
                  "shifters are adjacent");
    uint64_t x;
    memcpy(&x, &ppu.bg_lo, 8);
    const uint64_t latch = ppu.attr_latch;
    x = ((x << 1) & 0xFFFEFFFEFFFEFFFEull) | 0x10000ull | (latch & 1) << 32 | (latch >> 1 & 1) << 48;
    memcpy(&ppu.bg_lo, &x, 8);
}

// ppu_commit_fetch at dots 1-253, where each read is committed alone.
static PPU_HOT void fast_commit() {
    switch (ppu.commit) {
    case 0:
        return;
    case 1:
        ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | (ppu.vbus & 0xFF) << 4);
        break;
    case 4:
        ppu.lo_plane = ppu.fetch_data;
        break;
    default:
        ppu_commit_fetch();
        return;
    }
    ppu.commit = 0;
}

// The core of a rendering half-dot B: the secondary OAM reset countdown, the
// fetch commit (Fast: dots 1-253), the OAM buffer and the sprite-0 hit pipeline.
template <bool Fast>
static PPU_HOT void half_b_core() {
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    if (Fast) fast_commit();
    else if (ppu.commit) ppu_commit_fetch();
    ppu.oam_buffer = ppu.oam_buffer_in;
    ppu_s0hit_pipeline();
}

// Half-dot B after the shifters: Batch leaves the latches and strobes that
// nothing in a batch reads to the end of the batch.
template <bool Fast, bool Batch>
static PPU_HOT void half_b_after_shift() {
    if (!Batch) {
        ppu.s0hit_late = ppu.s0hit;
        ppu.vset_latch2 = 0;
    }
    half_b_core<Fast>();
    if (!Batch) {
        ppu.ale = 0;
        ppu.wr = 0;
    }
}

template <bool Batch = false>
static PPU_HOT void ppu_fast_half_b() {
    shift_bg_registers();
    half_b_after_shift<true, Batch>();
}

// Takes the owed half-dots for a batch and counts the batch.
static inline uint32_t batch_take_owed() {
    const uint32_t n = ppu_step.owed;
    ppu_step.owed = 0;
    ppu_batches++;
    ppu_batch_halves += n;
    ppu_kind_halves[ppu_step.owe_kind & 3] += n;
    return n;
}

// Values some latches take from the state just before the last A or B half
// of a batch.
struct BatchLast {
    uint8_t overflow_before_a, buffer_before_a, s0hit_before_b;
};

// The latches and strobes a batch of n half-dots leaves to its end, as its
// last A and B halves would have left them. VsetLatch1: the A halves set it.
// Whole tiles of a fast stretch from ppu.dot (a multiple of 8, the tiles
// ending by dot 256) in the tile kernel: sprite evaluation, fetches, pixels
// and sprite-0 hits; from dot 0 also the line record and the left-column
// masks. The open-bus decay of their A halves is left to the caller.
constexpr unsigned PPU_TILE_KERNEL_LAST = 256;
void batch_whole_tiles(unsigned tiles, BatchLast* last, unsigned out_hi, unsigned grey);

template <bool VsetLatch1>
static inline void batch_end_latches(const BatchLast* last, bool first_a, uint32_t n) {
    const bool last_a = first_a == ((n & 1) != 0);
    const bool any_a = first_a || n >= 2, any_b = !first_a || n >= 2;
    if (any_a) {
        const uint8_t rd = !(ppu.dot & 1);
        ppu.overflow_late = last->overflow_before_a;
        ppu.oam_latch = last->buffer_before_a;
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        ppu.copy_v = 0;
        if (VsetLatch1) ppu.vset_latch1 = 1;
        ppu.rd = rd;
        ppu.ale = last_a ? rd ^ 1 : 0;
    } else {
        ppu.ale = 0;
    }
    if (any_b) {
        ppu.s0hit_late = last->s0hit_before_b;
        ppu.vset_latch2 = 0;
        ppu.wr = 0;
    }
}
