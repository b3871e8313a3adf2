// PPU stepping modes: the choice in front of each half-dot, the idle steps
// while rendering is off, the fast steps inside visible lines and the steady
// steps of their line ends, the one-call fast CPU cycle and span catch-up.
// Each leaves the state the full model would.
#include "machine/ppu_internal.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "engine/trace.h"
#include <cstring>

uint8_t ppu_fast_paths = 1;
uint32_t ppu_owed;
uint8_t ppu_owed_next_a;
uint16_t ppu_lazy_dot;
uint8_t ppu_batching = 1;
uint64_t ppu_batches;
uint64_t ppu_batch_halves;

#define PPU_HOT inline __attribute__((always_inline))

void ppu_fast_path_reset() {
    ppu_owed = 0;  // the state was replaced
    ppu_mode = PPU_MODE_UNDECIDED;
    ppu_bus_quiet = 0;
}

static inline bool chains_at_rest() {
    const uint8_t* rl = ppu.rl;
    const uint8_t* wl = ppu.wl;
    return !(ppu.rd_sr | ppu.wr_sr | ppu.pd_rb | ppu.rd_ale | ppu.wr_ale | ppu.db_par | ppu.tstep_latch | rl[0] |
             rl[2] | rl[4] | wl[0] | wl[2] | wl[4]) &&
           rl[1] && rl[3] && wl[1] && wl[3];
}

static inline bool no_delays_pending() {
    return !(ppu.w2001_delay | ppu.w2001_oam_delay | ppu.w2001_emph_delay | ppu.w2005_delay | ppu.w2006_delay |
             ppu.oamc_disabled | ppu.oamc_disabled_now | ppu.palc_disabled | ppu.palc_v_left | ppu.skipped_dot);
}

bool ppu_can_idle() {
    if (ppu_is_pal_refresh()) return false;
    // The wrap into the first refresh line runs its dot-0 OAM step.
    if (mach_extras.region && ppu.scanline == 264 && ppu.dot == 340) return false;
    return !(ppu.show_bg | ppu.show_spr | ppu.eval_bg | ppu.eval_spr | ppu.instant_bg | ppu.instant_spr |
             ppu.commit) &&
           no_delays_pending() && chains_at_rest();
}

static inline bool copies_agree() {
    return ppu.show_bg == ppu.eval_bg && ppu.eval_bg == ppu.instant_bg && ppu.show_spr == ppu.eval_spr &&
           ppu.eval_spr == ppu.instant_spr;
}

bool ppu_can_fast() {
    return ppu.scanline < 240 && ppu.dot >= 8 && ppu.dot <= 252 && ppu_rendering() && ppu_bus_quiet &&
           ppu.render_count == 5 && copies_agree() && ppu.vset_latch1 &&
           !(ppu.vblank_pending | ppu.vset | ppu.read2002 | ppu.oamc_pending) && no_delays_pending();
}

bool ppu_can_skip() {
    return !mach_extras.region && ppu.scanline >= 240 && ppu.scanline <= 260 && ppu.dot >= 8 &&
           ppu.dot <= 336 && ppu_bus_quiet && (!ppu_rendering() || ppu.render_count == 5) && copies_agree() &&
           ppu.oam_buffer_in == ppu.oam_buffer && ppu.vset_latch1 && !ppu.vset_latch2 &&
           !cart.regs.pattern_pending &&
           !(ppu.s0hit_pending1 | ppu.s0hit_pending2 | ppu.commit | ppu.oam2_reset | ppu.vblank_pending |
             ppu.vset | ppu.read2002 | ppu.oamc_pending) &&
           no_delays_pending();
}

// Idle half-dot A: rendering off and nothing pending.
static void ppu_dot_advance() {
    ppu_counter_advance();
    ppu.blnk_latch = 1;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.rd = 0;
    if (ppu_read_end_wanted()) cart_ppu_read_end(false);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.ale = 0;
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    const unsigned dot = ppu.dot, line = ppu.scanline;
    const bool render_line = ppu_is_render_line();
    if (render_line && dot >= 257) {
        if (dot <= 320) ppu.cur_has_s0 = ppu.next_has_s0;
        ppu.oam_buffer_in = ppu.oam[ppu.oam_addr];
        if (dot == 339) memset(ppu.spr_x, 0, 8);
    }
    ppu.vbus = ppu.v;
    ppu.render_count = 0;
    ppu_pipelines_shift();
    if (render_line && dot >= 1 && dot <= 256) {
        if (line < 240) {
            if (dot == 1) ppu_record_line();
            ppu_sprite_map()[line * 256 + dot - 1] = 0;
            const unsigned v = ppu.v;
            const unsigned index = (v & 0x3F1F) >= 0x3F00 ? ppu_palette_index(v) : 0;
            ppu.color[0] = ppu.palette[index] & 0x3F;
            if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.color[0];
        }
        for (int i = 0; i < 8; i++)
            if (ppu.spr_x[i]) ppu.spr_x[i]--;
    }
    if (line < 240) ppu_output_pixel();
    ppu_decay_tick();
}

static void ppu_idle_half_b() {
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    ppu.vset = ppu.vblank_pending;
    ppu.vset_latch2 = !ppu.vset_latch1;
    ppu.s0hit_late = ppu.s0hit;
    ppu.vblank_pending = 0;
    ppu_s0hit_pipeline();
    ppu.ale = 0;
    ppu.wr = 0;
}

// Boards whose nametable and pattern reads need no board call: no nametable
// supplier, no board-chosen nametable page, no pattern-read side effects.
static inline bool plain_board_reads() {
    return !ppu_board_picks_nt_page() && cart_chr_reads_plain() && !cart_nt_supplier();
}

// Bus reads of the fast mode: RD is high and WR low at every read dot.
// Plain: the board passes plain_board_reads, so no board call is needed.
template <bool Plain>
static PPU_HOT uint8_t fast_nt_read() {
    const uint16_t vb = ppu.vbus;
    uint8_t byte = (uint8_t)vb;
    if (Plain) {
        unsigned page;
        if (cart.header.four_screen) page = vb & 0x0C00;
        else switch (cart.mirroring) {
            case 0: page = (vb >> 1) & 0x400; break;
            case 1: page = vb & 0x400; break;
            case 2: page = 0; break;
            default: page = 0x400; break;
            }
        byte = ppu.ciram[page | (vb & 0x300) | ppu.octal_latch];
    } else if (!(cart_nt_supplier() && cart_nt_read((uint16_t)((vb & 0x3F00) | ppu.octal_latch), true, &byte))) {
        byte = ppu.ciram[ppu_ciram_address()];
    }
    ppu.vbus = (uint16_t)((vb & 0xFF00) | byte);
    return byte;
}

template <bool Plain>
static PPU_HOT uint8_t fast_chr_read() {
    const uint16_t vb = ppu.vbus;
    const uint16_t address = (uint16_t)((vb & 0x1F00) | ppu.octal_latch);
    const unsigned slot = address >> 10;
    uint8_t byte;
    if (cart.ciram_slots & (1u << slot)) byte = ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF];
    else if (Plain) byte = cart.chr_mem[cart.slots[8 + slot] + (address & 0x3FFu)];
    else byte = cart_chr_read_plain(address);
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

static PPU_HOT void ppu_fast_dot_core() {
    const unsigned dot = ppu.dot + 1u;
    ppu.dot = (uint16_t)dot;
    if (mach_extras.zapper_port) mach_extras.zapper_clock++;
    ppu.overflow_late = ppu.overflow;
    ppu.blnk_latch = 0;
    ppu.pal_enable = 0;
    const uint8_t rd = !(dot & 1);
    ppu.rd = rd;
    if (ppu_read_end_wanted()) cart_ppu_read_end(rd != 0);
    ppu.oam_latch = ppu.oam_buffer;
    ppu.ale = rd ^ 1;
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    ppu_fast_oam_step();
    if (dot == 63) ppu.oam2_reset = 3;
    ppu_pipelines_shift();
    fast_bg_fetch(dot);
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

// ppu_pixel under the fast-mode conditions: dot 9..253 of a visible line,
// rendering on, no skipped dot, no palette corruption pending.
static PPU_HOT void ppu_fast_pixel() {
    const unsigned d = ppu.dot;
    unsigned group = 0;
    const unsigned p = ppu.show_bg ? fast_bg_pixel(&group) : 0;
    ppu_sprite_map_buf[ppu.scanline * 256 + d - 1] = p != 0;
    unsigned pixel = p, pgroup = group;
    if (ppu.show_spr) {
        uint64_t a, b, c;
        memcpy(&a, ppu.spr_lo, 8);
        memcpy(&b, ppu.spr_hi, 8);
        memcpy(&c, ppu.spr_x, 8);
        const uint64_t m = ppu_zero_bytes(c) & (a | b) & kSprHigh;
        if (m) ppu_front_sprite(m, p, d, &pixel, &pgroup);
    }
    ppu.color[0] = ppu.palette[pixel ? (pixel | pgroup << 2) : 0] & 0x3F;
    if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.palette[p ? (p | group << 2) : 0] & 0x3F;
}

// ppu_sprite_shift with rendering on and no skipped dot.
static PPU_HOT void ppu_fast_sprite_shift() {
    uint64_t a, b, c;
    memcpy(&a, ppu.spr_lo, 8);
    memcpy(&b, ppu.spr_hi, 8);
    memcpy(&c, ppu.spr_x, 8);
    if (!(a | b | c)) return;
    const uint64_t zero = ppu_zero_bytes(c);
    c -= (~zero & kSprHigh) >> 7;
    memcpy(ppu.spr_x, &c, 8);
    const uint64_t shift_mask = (zero >> 7) * 0xFF;
    a = (a & ~shift_mask) | ((a << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    b = (b & ~shift_mask) | ((b << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
    memcpy(ppu.spr_lo, &a, 8);
    memcpy(ppu.spr_hi, &b, 8);
}

// ppu_output_pixel at dots 9..253, inside the picture.
static PPU_HOT void fast_output_pixel() { ppu_output_pixel_at(ppu.dot - 4u, ppu.scanline); }

template <bool PlainBoard, bool Batch = false>
static PPU_HOT void plain_half_a(unsigned out_hi, unsigned grey);

// The single half-dot A can take the plain variant when no outside unit
// watches the pixels or the bus strobes (the caller tells the board the address).
static inline bool plain_dot() {
    return !(mach_extras.region | mach_extras.zapper_port | ppu_bg_layer.enabled) && !ppu_read_end_wanted();
}

static __attribute__((noinline)) void ppu_fast_half_a() {
    if (plain_dot()) {
        plain_half_a<false>((unsigned)ppu.emphasis << 6, ppu.greyscale ? 0x30 : 0x3F);
        ppu_decay_tick();
        return;
    }
    ppu_fast_dot_core();
    ppu_fast_pixel();
    ppu_fast_sprite_shift();
    fast_output_pixel();
    ppu_decay_tick();
}

// Fast half-dot A when nothing outside the PPU takes part: NTSC, no Zapper,
// no background layer, a board that neither watches the PPU bus, tracks its
// reads, supplies nametable bytes nor has pattern-read side effects.
// out_hi is the emphasis part of the picture entry, grey the colour mask.
// The open-bus decay tick is left to the caller. Batch leaves the latches
// and strobes that nothing here reads to the end of the batch.
template <bool PlainBoard, bool Batch>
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
            c -= (~zero & kSprHigh) >> 7;
            memcpy(ppu.spr_x, &c, 8);
            const uint64_t shift_mask = (zero >> 7) * 0xFF;
            a = (a & ~shift_mask) | ((a << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
            b = (b & ~shift_mask) | ((b << 1) & 0xFEFEFEFEFEFEFEFEull & shift_mask);
            memcpy(ppu.spr_lo, &a, 8);
            memcpy(ppu.spr_hi, &b, 8);
        }
    }
    // Colour pipeline: stage 0 takes the new colour, stage 3 leaves for the picture.
    uint32_t colors;
    memcpy(&colors, ppu.color, 4);
    const unsigned out = colors >> 16 & 0xFF;
    colors = colors << 8 | (ppu.palette[index] & 0x3F);
    memcpy(ppu.color, &colors, 4);
    ppu_frame[ppu.scanline * 256 + dot - 4] = (uint16_t)(out_hi | (out & grey));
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

template <bool Batch = false>
static PPU_HOT void ppu_fast_half_b() {
    shift_bg_registers();
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    fast_commit();
    ppu.oam_buffer = ppu.oam_buffer_in;
    if (!Batch) {
        ppu.s0hit_late = ppu.s0hit;
        ppu.vset_latch2 = 0;
    }
    ppu_s0hit_pipeline();
    if (!Batch) {
        ppu.ale = 0;
        ppu.wr = 0;
    }
}

// Set while the mode is full only because the dot is outside the fast range
// of a visible line: the fast-mode conditions still hold, so the line end
// (dots 253-340, 0-7 of the next visible line) takes the steady steps below.
static bool line_steady;

static inline uint8_t decide_mode() {
    line_steady = false;
    return ppu_can_idle() ? PPU_MODE_IDLE : PPU_MODE_FULL;
}

// ppu_sprite_fetch_step with fetching on, no OAM corruption pending and the
// strobes of rendering (ALE on odd dots, RD on even dots).
static PPU_HOT void steady_sprite_fetch(unsigned dot) {
    ppu.oam_addr = 0;
    ppu.cur_has_s0 = ppu.next_has_s0;
    const unsigned slot = ((dot - 1) >> 3) & 7;
    ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    const unsigned h = ppu.sprite16 ? 16 : 8;
    uint16_t a;
    uint8_t b;
    switch ((dot - 1) & 7) {
    case 0:
        a = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        if (!ppu.oam2_full) ppu_step_oam2();
        break;
    case 1:
        ppu.octal_latch = (uint8_t)ppu.vbus;
        ppu.sprite_row = (uint16_t)((ppu.scanline & 0xFF) - ppu.oam_buffer);
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = fast_nt_read<false>();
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
        ppu.fetch_data = fast_nt_read<false>();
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
        b = fast_chr_read<false>();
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
        b = fast_chr_read<false>();
        if (ppu.load_attr & 0x40) b = ppu_reverse_bits(b);
        if (ppu.sprite_row >= h) b = 0;
        ppu.spr_hi[slot] = b;
        if (!ppu.oam2_full) ppu_step_oam2();
        return;
    }
    ppu.vbus = a;
    ppu.octal_latch = (uint8_t)a;
}

// The full half-dot A under the fast-mode conditions on a visible line, at
// any dot except the wrap into line 240: no register effect is pending, the
// bus chains rest, rendering is on and the show/eval/instant copies agree.
// The steady half-dot A that moves to dots 257-320: the sprite fetch stretch,
// with no background fetch, pixel or sprite shift.
static PPU_HOT void steady_fetch_half_a(unsigned dot) {
    if (dot == 256) ppu_increment_y();
    else if (dot == 257) ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    if (mach_extras.zapper_port) mach_extras.zapper_clock++;
    dot++;
    ppu.dot = (uint16_t)dot;
    ppu.vset_latch1 = 1;
    ppu.overflow_late = ppu.overflow;
    ppu.pal_enable = 0;
    ppu.blnk_latch = 0;
    const uint8_t rd = !(dot & 1);
    ppu.rd = rd;
    if (ppu_read_end_wanted()) cart_ppu_read_end(rd != 0);
    ppu.ale = rd ^ 1;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    steady_sprite_fetch(dot);
    ppu_pipelines_shift();
    if (dot <= 259) ppu_output_pixel();
    ppu_decay_tick();
}

static inline void ppu_steady_half_a() {
    unsigned dot = ppu.dot;
    if (dot >= 256 && dot < 320) {
        steady_fetch_half_a(dot);
        return;
    }
    if (dot == 256) ppu_increment_y();
    else if (dot == 257) ppu.v = (uint16_t)((ppu.v & 0x7BE0) | (ppu.t & 0x041F));
    if (mach_extras.zapper_port) mach_extras.zapper_clock++;
    if (++dot > 340) {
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
    ppu.vset_latch1 = 1;
    ppu.overflow_late = ppu.overflow;
    if (dot == 1) ppu_record_line();
    ppu.pal_enable = 0;
    ppu.blnk_latch = 0;
    ppu.rd = !(dot & 1);
    if (ppu_read_end_wanted()) cart_ppu_read_end(ppu.rd != 0);
    ppu.ale = dot & 1;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu.oam2_reset > 0) ppu.oam2_reset--;
    if (dot <= 256) {
        ppu_fast_oam_step();
    } else if (dot <= 320) {
        steady_sprite_fetch(dot);
    } else {
        ppu.oam_buffer_in = ppu.oam2[ppu.oam2_addr & 31];
    }
    if (dot == 63 || dot == 255 || dot == 339) ppu.oam2_reset = 3;
    ppu_pipelines_shift();
    if (dot >= 1 && dot <= 256) {
        fast_bg_fetch(dot);
        ppu_pixel();
        ppu_sprite_shift();
    } else if (dot >= 321 && dot <= 336) {
        fast_bg_fetch(dot);
    } else if (dot == 0 || dot >= 337) {
        ppu_line_end_fetch();
    }
    ppu_output_pixel();
    ppu_decay_tick();
}

// The full half-dot B under the same conditions.
static inline void ppu_steady_half_b() {
    const unsigned dot = ppu.dot;
    if ((dot >= 1 && dot <= 257) || (dot >= 321 && dot <= 336)) shift_bg_registers();
    if (ppu.oam2_reset > 0 && --ppu.oam2_reset == 0) {
        ppu.oam2_addr = 0;
        ppu.oam2_full = 0;
    }
    if (ppu.commit) ppu_commit_fetch();
    ppu.oam_buffer = ppu.oam_buffer_in;
    ppu.s0hit_late = ppu.s0hit;
    ppu.vset_latch2 = 0;
    ppu_s0hit_pipeline();
    ppu.ale = 0;
    ppu.wr = 0;
}

// Steady half-dot A with the mode choice the full model would make after it.
static inline void steady_a_and_mode() {
    ppu_steady_half_a();
    const unsigned dot = ppu.dot;
    if (dot >= 8 && dot <= 252) {
        ppu_mode = PPU_MODE_FAST;
        line_steady = false;
    } else {
        ppu_mode = PPU_MODE_FULL;
        line_steady = true;
    }
}

static inline bool steady_applies() { return ppu.scanline != 239 || ppu.dot != 340; }

// Set while skip mode rests on a test that passed; skip mode kept only
// because nothing else was chosen steps the full model.
static bool skip_live;

// Quiet vertical blank (skip conditions hold, dot 8..336 of lines 240-260):
// the full half-dot A reduces to the counters and the blanked bus strobes.
static inline void ppu_skip_half_a() {
    if (mach_extras.zapper_port) mach_extras.zapper_clock++;
    ppu.dot++;
    ppu.vset_latch1 = 1;
    ppu.overflow_late = ppu.overflow;
    ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    ppu.blnk_latch = 1;
    ppu.rd = 0;
    if (ppu_read_end_wanted()) cart_ppu_read_end(false);
    ppu.ale = 0;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (!ppu_rendering()) {
        ppu.vbus = ppu.v;
        ppu.render_count = 0;
    }
    ppu_pipelines_shift();
    ppu_decay_tick();
}

// Half-dot B under the same conditions.
static inline void ppu_skip_half_b() {
    ppu.vset = 0;
    ppu.vset_latch2 = 0;
    ppu.s0hit_late = ppu.s0hit;
    ppu.ale = 0;
    ppu.wr = 0;
}

void ppu_half_a() {
    if (__builtin_expect(ppu_owed != 0, 0)) {
        // Inside the owed stretch this half-dot would be a plain fast one.
        if (ppu_lazy_dot < 253 && !busctl.frame_done) {
            ppu_owed++;
            ppu_lazy_dot++;
            return;
        }
        ppu_sync_owed();
    }
    // Most calls come inside a fast stretch: test for it first.
    if (ppu_mode == PPU_MODE_FAST && ppu.dot < 253 && ppu_fast_paths) {
        if (plain_dot()) {
            plain_half_a<false>((unsigned)ppu.emphasis << 6, ppu.greyscale ? 0x30 : 0x3F);
            ppu_decay_tick();
        } else {
            ppu_fast_half_a();
        }
        if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
        return;
    }
    if (!ppu_fast_paths) {
        ppu_mode = PPU_MODE_FULL;
        line_steady = false;
        ppu_half_a_full();
        if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
        return;
    }
    if (ppu_mode == PPU_MODE_UNDECIDED || (mach_extras.region && ppu.scanline > 263)) ppu_mode = decide_mode();
    if (ppu_mode == PPU_MODE_IDLE) {
        ppu_dot_advance();
    } else if (ppu_mode == PPU_MODE_FAST && ppu.dot < 253) {
        ppu_fast_half_a();
    } else if ((ppu_mode == PPU_MODE_FAST || (ppu_mode == PPU_MODE_FULL && line_steady)) && steady_applies()) {
        steady_a_and_mode();
    } else if (ppu_mode == PPU_MODE_SKIP && skip_live && ppu.dot <= 335 && !cart.regs.pattern_pending) {
        ppu_skip_half_a();
    } else {
        line_steady = false;
        ppu_half_a_full();
        skip_live = ppu_can_skip();
        if (skip_live) ppu_mode = PPU_MODE_SKIP;
        else if (ppu_rendering()) ppu_mode = ppu_can_fast() ? PPU_MODE_FAST : PPU_MODE_FULL;
        else ppu_mode = PPU_MODE_UNDECIDED;
    }
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

void ppu_half_b() {
    if (__builtin_expect(ppu_owed != 0, 0)) {
        if (!busctl.frame_done) {
            ppu_owed++;
            return;
        }
        ppu_sync_owed();
    }
    if (ppu_mode == PPU_MODE_FAST && ppu_fast_paths) {
        ppu_fast_half_b();
        return;
    }
    if (!ppu_fast_paths) {
        ppu_mode = PPU_MODE_FULL;
        line_steady = false;
        ppu_half_b_full();
        return;
    }
    if (ppu_mode == PPU_MODE_UNDECIDED) ppu_mode = decide_mode();
    if (ppu_mode == PPU_MODE_IDLE) {
        ppu_idle_half_b();
    } else if (ppu_mode == PPU_MODE_FAST) {
        ppu_fast_half_b();
    } else if (ppu_mode == PPU_MODE_FULL && line_steady) {
        ppu_steady_half_b();
    } else if (ppu_mode == PPU_MODE_SKIP && skip_live && !cart.regs.pattern_pending) {
        ppu_skip_half_b();
    } else {
        ppu_half_b_full();
        skip_live = ppu_can_skip();
        if (skip_live) ppu_mode = PPU_MODE_SKIP;
        else if (!ppu_rendering()) ppu_mode = PPU_MODE_UNDECIDED;
        else if (ppu_can_fast()) ppu_mode = PPU_MODE_FAST;
    }
}

static inline void fast_a_watched() {
    ppu_fast_half_a();
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

static inline void nmi_sample() { cpu_set_nmi_line(ppu.nmi_enable & ppu.vblank); }

static inline bool plain_cycle() {
    return plain_dot() && !cart.watches_ppu_bus && plain_board_reads();
}

// Half-dots of one CPU cycle's ticks 1-11 per alignment, and how many are A halves.
static const uint8_t kCycleHalves[4] = {5, 6, 5, 6};
static const uint8_t kCycleAs[4] = {2, 3, 3, 3};

static inline void owe_cycle(int al) {
    ppu_owed += kCycleHalves[al];
    ppu_lazy_dot = (uint16_t)(ppu_lazy_dot + kCycleAs[al]);
}

// Batching needs, besides a plain cycle, a board without an M2 clock or disk
// drive, no trace and no frame stop pending (readers look between steps).
static inline bool batch_allowed() {
    return ppu_batching && !trace_on && !cart.m2_clocked && !cart.is_disk && !busctl.frame_done;
}

// The owed half-dots alternate A and B. The latches the batch variants skip
// take the values the last half-dots would have left.
void ppu_sync_owed() {
    uint32_t n = ppu_owed;
    ppu_owed = 0;
    ppu_batches++;
    ppu_batch_halves += n;
    const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
    const bool first_a = ppu_owed_next_a != 0;
    const bool last_a = first_a == ((n & 1) != 0);
    uint8_t overflow_before_a = 0, buffer_before_a = 0, s0hit_before_b = 0;
    const bool any_a = first_a || n >= 2, any_b = !first_a || n >= 2;
    if (first_a) {
        overflow_before_a = ppu.overflow;
        buffer_before_a = ppu.oam_buffer;
        plain_half_a<true, true>(out_hi, grey);
        ppu_decay_tick();
        n--;
    }
    for (; n >= 2; n -= 2) {
        s0hit_before_b = ppu.s0hit;
        ppu_fast_half_b<true>();
        overflow_before_a = ppu.overflow;
        buffer_before_a = ppu.oam_buffer;
        plain_half_a<true, true>(out_hi, grey);
        ppu_decay_tick();
    }
    if (n) {
        s0hit_before_b = ppu.s0hit;
        ppu_fast_half_b<true>();
    }
    if (any_a) {
        const uint8_t rd = !(ppu.dot & 1);
        ppu.overflow_late = overflow_before_a;
        ppu.oam_latch = buffer_before_a;
        ppu.blnk_latch = 0;
        ppu.pal_enable = 0;
        ppu.copy_v = 0;
        ppu.rd = rd;
        ppu.ale = last_a ? rd ^ 1 : 0;
    } else {
        ppu.ale = 0;
    }
    if (any_b) {
        ppu.s0hit_late = s0hit_before_b;
        ppu.vset_latch2 = 0;
        ppu.wr = 0;
    }
}

bool ppu_fast_cycle(int alignment) {
    if (ppu_owed) {
        if (ppu_lazy_dot <= 249 && !busctl.frame_done) {
            owe_cycle(alignment & 3);
            nmi_sample();
            apu_update_irq();
            return true;
        }
        ppu_sync_owed();
    }
    if (ppu_mode != PPU_MODE_FAST || ppu.dot > 249) return false;
    if (plain_cycle()) {
        // Nothing in these half-dots reaches the NMI or IRQ lines, and the
        // NMI level cannot change inside a visible line: sample both first.
        nmi_sample();
        apu_update_irq();
        if (batch_allowed()) {
            ppu_owed_next_a = (alignment & 3) >= 2;
            ppu_lazy_dot = ppu.dot;
            owe_cycle(alignment & 3);
            return true;
        }
        const unsigned out_hi = (unsigned)ppu.emphasis << 6, grey = ppu.greyscale ? 0x30 : 0x3F;
        const int al = alignment & 3;
        if (al < 2) ppu_fast_half_b();
        for (int k = 0; k < 2; k++) {
            plain_half_a<true>(out_hi, grey);
            ppu_decay_tick();
            ppu_fast_half_b();
        }
        if (al != 0) {
            plain_half_a<true>(out_hi, grey);
            ppu_decay_tick();
            if (al == 3) ppu_fast_half_b();
        }
        return true;
    }
    switch (alignment & 3) {
    case 0:
        ppu_fast_half_b(); nmi_sample(); fast_a_watched(); ppu_fast_half_b(); apu_update_irq();
        fast_a_watched(); ppu_fast_half_b();
        break;
    case 1:
        ppu_fast_half_b(); fast_a_watched(); nmi_sample(); ppu_fast_half_b(); apu_update_irq();
        fast_a_watched(); ppu_fast_half_b(); fast_a_watched();
        break;
    case 2:
        fast_a_watched(); nmi_sample(); ppu_fast_half_b(); fast_a_watched(); apu_update_irq();
        ppu_fast_half_b(); fast_a_watched();
        break;
    default:
        fast_a_watched(); ppu_fast_half_b(); nmi_sample(); fast_a_watched(); apu_update_irq();
        ppu_fast_half_b(); fast_a_watched(); ppu_fast_half_b();
        break;
    }
    return true;
}

// Half-dot A of a sprite output span: the sprite pixel comes precomputed.
static void ppu_span_half_a(uint8_t code) {
    ppu_fast_dot_core();
    const unsigned d = ppu.dot;
    unsigned p = 0, group = 0;
    if (ppu.show_bg) {
        const unsigned fx = ppu.fine_x;
        p = ((ppu.bg_hi >> (15 - fx)) & 1) << 1 | ((ppu.bg_lo >> (15 - fx)) & 1);
        if (p) group = ((ppu.attr_hi >> (7 - fx)) & 1) << 1 | ((ppu.attr_lo >> (7 - fx)) & 1);
    }
    ppu_sprite_map()[ppu.scanline * 256 + d - 1] = p != 0;
    unsigned pixel = p, pgroup = group;
    if (code) {
        const unsigned slot = code >> 2, s = code & 3;
        if (slot == 0 && p && ppu.can_s0hit && ppu.cur_has_s0) {
            ppu.s0hit_pending1 = 1;
            ppu.can_s0hit = 0;
        }
        if (!(p && (ppu.spr_attr[slot] & 0x20))) {
            pixel = s;
            pgroup = (ppu.spr_attr[slot] & 3) | 4;
        }
    }
    const unsigned index = pixel ? (pixel | pgroup << 2) : 0;
    ppu.color[0] = ppu.palette[index] & 0x3F;
    if (ppu_bg_layer.enabled) ppu_bg_layer.pipeline[0] = ppu.palette[p ? (p | group << 2) : 0] & 0x3F;
    ppu_output_pixel();
    ppu_decay_tick();
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

static uint8_t span_codes[246];

// Sprites: 0 fast half-dots, 1 sprite-span half-dots, 2 the full model.
template <int Kind>
static void span_steps(uint32_t cycles, int alignment) {
    const uint32_t n = 3 * cycles;
    uint32_t k = 0;
    auto A = [&]() {
        if (Kind == 1) {
            ppu_span_half_a(span_codes[k++]);
        } else if (Kind == 2) {
            ppu_half_a_full();
            if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
        } else {
            fast_a_watched();
        }
    };
    auto B = [&]() {
        if (Kind == 2) ppu_half_b_full();
        else ppu_fast_half_b();
    };
    if (cart.mapper == 4) {
        const uint64_t saved = hw.cycles;
        for (uint32_t c = 0; c < cycles; c++) {
            switch (alignment & 3) {
            case 0: B(); A(); B(); A(); B(); hw.cycles++; A(); break;
            case 1: B(); A(); B(); A(); B(); A(); hw.cycles++; break;
            case 2: A(); B(); A(); B(); A(); hw.cycles++; B(); break;
            default: A(); B(); A(); B(); A(); B(); hw.cycles++; break;
            }
        }
        hw.cycles = saved;
    } else if ((alignment & 3) >= 2) {
        for (uint32_t i = 0; i < n; i++) { A(); B(); }
    } else {
        for (uint32_t i = 0; i < n; i++) { B(); A(); }
    }
}

static void ppu_span_sprites(uint32_t cycles, int alignment) {
    const uint32_t n = 3 * cycles;
    memset(span_codes, 0, n);
    uint8_t new_x[8], new_lo[8], new_hi[8];
    for (int slot = 7; slot >= 0; slot--) {
        const uint32_t x = ppu.spr_x[slot];
        const uint8_t lo = ppu.spr_lo[slot], hi = ppu.spr_hi[slot];
        if (ppu.show_spr && x < n && (lo | hi)) {
            const uint32_t count = (n - x) < 8 ? (n - x) : 8;
            for (uint32_t j = 0; j < count; j++) {
                const unsigned pix = ((hi >> (7 - j)) & 1) << 1 | ((lo >> (7 - j)) & 1);
                if (pix) span_codes[x + j] = (uint8_t)(slot * 4 + pix);
            }
        }
        new_x[slot] = x > n ? (uint8_t)(x - n) : 0;
        const uint32_t k = x < n ? n - x : 0;
        new_lo[slot] = k < 8 ? (uint8_t)(lo << k) : 0;
        new_hi[slot] = k < 8 ? (uint8_t)(hi << k) : 0;
    }
    span_steps<1>(cycles, alignment);
    memcpy(ppu.spr_x, new_x, 8);
    memcpy(ppu.spr_lo, new_lo, 8);
    memcpy(ppu.spr_hi, new_hi, 8);
    sprite_output_spans++;
    sprite_output_dots += n;
}

void ppu_span(uint32_t cycles, int alignment) {
    ppu_sync();
    const uint32_t n = 3 * cycles;
    if (!ppu_fast_paths) {
        span_steps<2>(cycles, alignment);
        return;
    }
    if (ppu_mode == PPU_MODE_SKIP) {
        ppu.dot = (uint16_t)(ppu.dot + n);
        if (mach_extras.zapper_port) mach_extras.zapper_clock += n;
        ppu.overflow_late = ppu.overflow;
        ppu.s0hit_late = ppu.s0hit;
        ppu.blnk_latch = 1;
        ppu.copy_v = 0;
        ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
        ppu.rd = ppu.wr = ppu.ale = 0;
        ppu.oam_latch = ppu.oam_buffer;
        if (ppu_rendering()) {
            ppu.render_count = 5;
        } else {
            ppu.vbus = ppu.v;
            ppu.render_count = 0;
        }
        ppu.color[1] = ppu.color[2] = ppu.color[3] = ppu.color[0];
        if (ppu_bg_layer.enabled)
            ppu_bg_layer.pipeline[1] = ppu_bg_layer.pipeline[2] = ppu_bg_layer.pipeline[3] = ppu_bg_layer.pipeline[0];
        ppu_decay_run(n);
        return;
    }
    // Longer spans than the sprite buffer holds step dot by dot.
    if (cycles > 7 && cycles <= 82) ppu_span_sprites(cycles, alignment);
    else span_steps<0>(cycles, alignment);
}
