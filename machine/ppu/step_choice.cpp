// PPU stepping modes: the choice in front of each half-dot, the fast steps
// inside visible lines, the quiet vertical blank, the one-call fast CPU cycle
// and span catch-up. Each leaves the state the full model would.
#include "machine/ppu/fast_steps.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/owe.h"
#include "machine/ppu/tick_order.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/engine_calls.h"
#include <cstring>

uint8_t ppu_fast_paths = 1;
uint8_t ppu_batching = 1;
uint64_t ppu_batches;
uint64_t ppu_batch_halves;
uint64_t ppu_kind_halves[4];

PpuStepping ppu_step;

uint64_t ppu_owe_serial;

void ppu_stepping_reset() {
    ppu_step = PpuStepping{};
    ppu_owe_serial++;
}

bool ppu_can_fast() { return ppu_fast_allowed(); }
bool ppu_can_skip() { return ppu_skip_allowed(); }

// [SECTION] Fast dot steps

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
    ppu_copy_strobe_end_and_oam2_count();
    ppu_fast_oam_step();
    if (dot == 63) ppu.oam2_reset = 3;
    ppu_pipelines_shift();
    fast_bg_fetch(dot);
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
    ppu_sprite_units_step(a, b, c, zero);
}

// ppu_output_pixel at dots 9..253, inside the picture.
static PPU_HOT void fast_output_pixel() { ppu_output_pixel_at(ppu.dot - 4u, ppu.scanline); }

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

// [SECTION] Mode choice and the skip batch

// A line end goes on with the steady steps (ppu_steady_resumes).
static inline void steady_resumes() {
    ppu_step.mode = PPU_MODE_FULL;
    ppu_step.line_steady = true;
}
// The mode after a full half-dot A with rendering on: fast inside the fast
// range, the steady steps at a line end, else the full model again.
static inline void full_mode_choice() {
    if (ppu_can_fast()) ppu_step.mode = PPU_MODE_FAST;
    else if (ppu_steady_resumes()) steady_resumes();
    else ppu_step.mode = PPU_MODE_FULL;
}

static inline uint8_t decide_mode() {
    ppu_step.line_steady = false;
    return ppu_can_idle() ? PPU_MODE_IDLE : PPU_MODE_FULL;
}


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

// na skip half-dots A and nb B (alternating) in closed form: the A halves
// touch the counters, bus strobes and colour pipeline, the B halves only
// the flag latches, and no field of one is read by the other.
static void skip_run(unsigned na, unsigned nb) {
    if (nb) ppu_skip_half_b();
    if (!na) return;
    ppu.dot = (uint16_t)(ppu.dot + na);
    if (ppu.dot > PPU_DOT_LAST) {
        // The wrap into the next blank line (ppu_skip_stretch_end).
        ppu.dot = (uint16_t)(ppu.dot - PPU_DOTS_PER_LINE);
        ppu.scanline++;
        mach_extras.extra_line = 0;
        mach_extras.extra_active = 0;
    }
    if (mach_extras.zapper_port) mach_extras.zapper_clock += na;
    ppu.vset_latch1 = 1;
    ppu.overflow_late = ppu.overflow;
    ppu.blnk_latch = 1;
    ppu.rd = ppu.ale = 0;
    ppu.oam_latch = ppu.oam_buffer;
    ppu.copy_v = 0;
    if (ppu_rendering()) {
        ppu.pal_enable = (ppu.vbus & 0x3F00) == 0x3F00;
    } else {
        // Every A half but the first sees the bus at v.
        ppu.pal_enable = ((na == 1 ? ppu.vbus : ppu.v) & 0x3F00) == 0x3F00;
        ppu.vbus = ppu.v;
        ppu.render_count = 0;
    }
    for (unsigned k = 0; k < na && k < 3; k++) ppu_pipelines_shift();
    ppu_decay_run(na);
}

// The owed half-dots of a quiet vertical-blank stretch (PPU_OWE_SKIP).
void ppu_skip_batch() {
    const uint32_t n = batch_take_owed();
    const unsigned na = ppu_step.owed_next_a ? (n + 1) / 2 : n / 2;
    skip_run(na, n - na);
}

// [SECTION] Half-cycle steps

void ppu_half_a() {
    if (__builtin_expect(ppu_step.owed != 0, 0)) {
        // Inside the owed stretch this half-dot would be a plain fast one.
        if (ppu_owe_tick_0_a()) return;
        ppu_sync_owed();
    }
    // Most calls come inside a fast stretch: test for it first.
    if (ppu_step.mode == PPU_MODE_FAST && ppu.dot < PPU_FAST_END && ppu_fast_paths) {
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
        ppu_step.mode = PPU_MODE_FULL;
        ppu_step.line_steady = false;
        ppu_half_a_full();
        if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
        return;
    }
    if (ppu_step.mode == PPU_MODE_UNDECIDED || (mach_extras.region && ppu.scanline > 263)) ppu_step.mode = decide_mode();
    if (ppu_step.mode == PPU_MODE_IDLE) {
        ppu_idle_half_a();
    } else if (ppu_step.mode == PPU_MODE_FAST && ppu.dot < PPU_FAST_END) {
        ppu_fast_half_a();
    } else if ((ppu_step.mode == PPU_MODE_FAST || (ppu_step.mode == PPU_MODE_FULL && ppu_step.line_steady)) && ppu_steady_allowed()) {
        ppu_steady_a_and_mode();
    } else if (ppu_step.mode == PPU_MODE_SKIP && ppu_step.skip_live && ppu.dot <= PPU_SKIP_LAST && !cart.regs.pattern_pending) {
        ppu_skip_half_a();
    } else {
        ppu_step.line_steady = false;
        ppu_half_a_full();
        ppu_step.skip_live = ppu_can_skip();
        if (ppu_step.skip_live) ppu_step.mode = PPU_MODE_SKIP;
        else if (ppu_rendering()) full_mode_choice();
        else ppu_step.mode = PPU_MODE_UNDECIDED;
    }
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

void ppu_half_b() {
    if (__builtin_expect(ppu_step.owed != 0, 0)) {
        if (ppu_owe_tick_0_b()) return;
        ppu_sync_owed();
    }
    if (ppu_step.mode == PPU_MODE_FAST && ppu_fast_paths) {
        ppu_fast_half_b();
        return;
    }
    if (!ppu_fast_paths) {
        ppu_step.mode = PPU_MODE_FULL;
        ppu_step.line_steady = false;
        ppu_half_b_full();
        return;
    }
    if (ppu_step.mode == PPU_MODE_UNDECIDED) ppu_step.mode = decide_mode();
    if (ppu_step.mode == PPU_MODE_IDLE) {
        ppu_idle_half_b();
    } else if (ppu_step.mode == PPU_MODE_FAST) {
        ppu_fast_half_b();
    } else if (ppu_step.mode == PPU_MODE_FULL && ppu_step.line_steady) {
        ppu_steady_half_b();
    } else if (ppu_step.mode == PPU_MODE_SKIP && ppu_step.skip_live && !cart.regs.pattern_pending) {
        ppu_skip_half_b();
    } else {
        ppu_half_b_full();
        ppu_step.skip_live = ppu_can_skip();
        if (ppu_step.skip_live) ppu_step.mode = PPU_MODE_SKIP;
        else if (!ppu_rendering()) ppu_step.mode = PPU_MODE_UNDECIDED;
        else if (ppu_can_fast()) ppu_step.mode = PPU_MODE_FAST;
        else if (ppu_steady_resumes()) steady_resumes();
    }
}

// [SECTION] Owed stretches and the fast cycle

static inline void fast_a_watched() {
    ppu_fast_half_a();
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

static inline void nmi_sample() { cpu_set_nmi_line(ppu.nmi_enable & ppu.vblank); }

// Half-dots of one CPU cycle's ticks 1-11 per alignment, and how many are A halves.
static constexpr uint8_t kCycleHalves[4] = {ppu_cycle_count(0, false), ppu_cycle_count(1, false),
                                            ppu_cycle_count(2, false), ppu_cycle_count(3, false)};
static constexpr uint8_t kCycleAs[4] = {ppu_cycle_count(0, true), ppu_cycle_count(1, true), ppu_cycle_count(2, true),
                                       ppu_cycle_count(3, true)};

static inline void owe_cycle(int al) {
    ppu_step.owed += kCycleHalves[al];
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + kCycleAs[al]);
}

// Opens an owed stretch of `kind` up to `end` (0: none) with this cycle in it.
static bool owe_stretch(unsigned end, uint8_t kind, int al) {
    if (!end) return false;
    nmi_sample();
    apu_update_irq();
    ppu_step.owed_next_a = al >= 2;
    ppu_step.lazy_dot = ppu.dot;
    ppu_step.owe_end = (uint16_t)end;
    ppu_step.owe_kind = kind;
    ppu_step.owe_a12 = false;
    owe_cycle(al);
    return true;
}

// The same on a board with the A12 watch alone (a12_cycle): the stretch
// stops before a counter clock that may raise the IRQ, and must still hold
// this cycle and the next tick 0.
static bool owe_a12_stretch(unsigned end, uint8_t kind, int al) {
    if (!end) return false;
    ppu_step.owe_cycle = hw.cycles;
    ppu_step.owe_a_skew = 3 - kCycleAs[al];  // tick 0's A half of this cycle ran before the stretch
    end = ppu_a12_owe_end(end);
    if (ppu.dot + 4u > end || !owe_stretch(end, kind, al)) return false;
    ppu_step.owe_a12 = true;
    return true;
}

// The same through the plain view a board lends (view_cycle): the stretch
// stops where the board's watch says (cart_view_reach), at the latest at
// `end`. A visible stretch that stops inside the fast range stays one.
static bool owe_view_stretch(unsigned end, uint8_t kind, int al) {
    end = cart_view_reach(end);
    if (ppu.dot + 4u > end) return false;
    if (kind == PPU_OWE_VISIBLE && end > PPU_FAST_END) kind = PPU_OWE_LINE_END;
    if (!owe_stretch(end, kind, al)) return false;
    ppu_step.owe_view = true;
    cart_view_open();
    return true;
}

// The end of a visible line on a plain board, owed as a stretch of its own:
// from dot 250 (or dots 0-7) over the wraps into the next visible lines
// (ppu_line_end_stretch_end). A wrap stays outside when it leaves the
// visible lines, stops the frame or ends an inserted line. The NMI level
// cannot change there and the IRQ line is sampled as in the visible stretch.
static bool owe_line_end(int al) {
    if (!ppu_line_end_mode() || !ppu_fast_paths || !batch_allowed()) return false;
    if (plain_cycle()) return owe_stretch(ppu_line_end_stretch_end(), PPU_OWE_LINE_END, al);
    if (view_cycle()) return owe_view_stretch(ppu_line_end_stretch_end(), PPU_OWE_LINE_END, al);
    return a12_cycle() && owe_a12_stretch(ppu_line_end_stretch_end(), PPU_OWE_LINE_END, al);
}

// Half-dot A of a line end as ppu_half_a picks it: fast up to dot 253, the
// steady step with its mode choice after that.
static inline void line_end_a() {
    if (ppu_step.mode == PPU_MODE_FAST && ppu.dot < PPU_FAST_END) ppu_fast_half_a();
    else ppu_steady_a_and_mode();
    if (cart.watches_ppu_bus) cart_ppu_addr(ppu.vbus);
}

// One CPU cycle of a visible line end with the steady steps where it cannot
// be owed (the board takes part, or batching is off): the half-dots, NMI
// sample and IRQ update of the tick order without the mode choice in front
// of each half-dot. The wrap into line 240 stays with the full model.
static bool steady_cycle(int al) {
    if (!ppu_line_end_mode() || !ppu_fast_paths || (ppu.scanline == 239 && ppu.dot >= 337)) return false;
    ppu_cycle_ticks(
        al, [] { line_end_a(); }, [] { ppu_steady_half_b(); }, [] { nmi_sample(); }, [] { apu_update_irq(); });
    return true;
}

bool ppu_fast_cycle(int alignment) {
    if (ppu_owe_ticks_1_11(alignment & 3)) {
        nmi_sample();
        apu_update_irq();
        return true;
    }
    ppu_sync();
    if (ppu_step.mode == PPU_MODE_IDLE) {
        // Idle half-dots never touch the PPU bus: only the pixel watchers and
        // the board's bus watch keep them from being owed.
        if (!(idle_dot() && (!cart_watching_now() || a12_still()) && batch_allowed())) return false;
        return owe_stretch(ppu_idle_stretch_end(), PPU_OWE_IDLE, alignment & 3);
    }
    if (ppu_step.mode == PPU_MODE_SKIP) {
        // Quiet vertical-blank half-dots: owed on the same terms as idle ones.
        if (!(ppu_fast_paths && idle_dot() && (!cart_watching_now() || a12_still()) && batch_allowed())) return false;
        return owe_stretch(ppu_skip_stretch_end(), PPU_OWE_SKIP, alignment & 3);
    }
    if (ppu_step.mode != PPU_MODE_FAST || ppu.dot >= PPU_LINE_END_OWE_FIRST) return owe_line_end(alignment & 3) || steady_cycle(alignment & 3);
    if (plain_cycle()) {
        // Nothing in these half-dots reaches the NMI or IRQ lines, and the
        // NMI level cannot change inside a visible line: sample both first.
        nmi_sample();
        apu_update_irq();
        if (batch_allowed()) {
            // Over the line end into the next lines when the wraps allow,
            // else to the end of the fast range.
            const unsigned end = ppu_visible_stretch_end();
            ppu_step.owed_next_a = (alignment & 3) >= 2;
            ppu_step.lazy_dot = ppu.dot;
            ppu_step.owe_end = (uint16_t)(end ? end : PPU_FAST_END);
            ppu_step.owe_kind = end ? PPU_OWE_LINE_END : PPU_OWE_VISIBLE;
            ppu_step.owe_a12 = false;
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
        ppu_tell_board_bus();
        return true;
    }
    if (batch_allowed() && a12_cycle()) {
        const unsigned end = ppu_visible_stretch_end();
        if (owe_a12_stretch(end ? end : PPU_FAST_END, end ? PPU_OWE_LINE_END : PPU_OWE_VISIBLE, alignment & 3))
            return true;
    }
    if (batch_allowed() && view_cycle()) {
        // Over the line end as a plain board's stretch would go, or to the
        // fast range's end.
        const unsigned end = ppu_visible_stretch_end();
        if (owe_view_stretch(end ? end : PPU_FAST_END, PPU_OWE_VISIBLE, alignment & 3)) return true;
    }
    ppu_cycle_ticks(
        alignment, [] { fast_a_watched(); }, [] { ppu_fast_half_b(); }, [] { nmi_sample(); }, [] { apu_update_irq(); });
    return true;
}

// [SECTION] Spans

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
    if (cart.ppu_watch_timed) {
        // The board's watch reads the cycle count: keep it moving as the bus would.
        const uint64_t saved = hw.cycles;
        const int al = alignment & 3;
        auto none = [] {};
        for (uint32_t c = 0; c < cycles; c++) {
            ppu_cycle_ticks(al, A, B, none, none);
            hw.cycles++;
            if (kPpuTick0[al] == PPU_TICK_A) A();
            else if (kPpuTick0[al] == PPU_TICK_B) B();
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
    if (ppu_step.mode == PPU_MODE_SKIP) {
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
