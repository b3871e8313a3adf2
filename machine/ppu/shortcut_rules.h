// Every condition under which the PPU and the bus may leave the full
// half-dot model for a shortcut, one line and one reason each. The files
// that execute a shortcut ask here; nothing else decides.
//
// Words used across the stepping code:
//   full model   ppu_half_a_full / ppu_half_b_full: every step of every half-dot.
//   idle         rendering off and every pipeline at rest: a half-dot reduces
//                to the counters, the backdrop pixel and the open-bus decay.
//   fast         dots 8-252 of a visible line with rendering on and nothing
//                pending: the fetch and pixel steps without their tests.
//   steady       the line end (dots 253-340 and 0-7) while the fast-mode
//                conditions still hold: the full steps without the mode choice.
//   skip         the quiet vertical blank: counters and blanked bus strobes.
//   plain        nothing outside the PPU takes part: no board call, no Zapper,
//                NTSC (the background layer is fed inside the PPU).
//   owed         half-dots the bus counts instead of running (ppu_step.owed);
//                the PPU runs them before anything can see or change its state.
//   batch        the run of an owed stretch in one call (ppu_sync_owed).
//   closed form  a batch step that writes the end state of many half-dots at
//                once instead of stepping them (tile kernel, OAM batch, idle batch).
//   credit       whole CPU cycles after a full one that only count (bus_credit.h).
#pragma once
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/internal.h"
#include "machine/ppu/a12_edges.h"
#include "machine/ppu/eval_batch.h"
#include "machine/ppu/status_ahead.h"
#include "machine/ppu/tick_order.h"

extern uint8_t bus_credit_enabled;  // 0: never grant (equality runs)

// ------------------------------------------------------------ PPU at rest

// The register-write delays and corruption windows are all closed.
inline bool ppu_no_delays_pending() {
    return !(ppu.w2001_delay | ppu.w2001_oam_delay | ppu.w2001_emph_delay | ppu.w2005_delay | ppu.w2006_delay |
             ppu.oamc_disabled | ppu.oamc_disabled_now | ppu.palc_disabled | ppu.palc_v_left | ppu.skipped_dot);
}

// The read and write strobe chains of the PPU bus are at rest.
inline bool ppu_chains_at_rest() {
    const uint8_t* rl = ppu.rl;
    const uint8_t* wl = ppu.wl;
    return !(ppu.rd_sr | ppu.wr_sr | ppu.pd_rb | ppu.rd_ale | ppu.wr_ale | ppu.db_par | ppu.tstep_latch | rl[0] |
             rl[2] | rl[4] | wl[0] | wl[2] | wl[4]) &&
           rl[1] && rl[3] && wl[1] && wl[3];
}

// The three copies of the $2001 enables (shown, evaluated, instant) agree.
inline bool ppu_enable_copies_agree() {
    return ppu.show_bg == ppu.eval_bg && ppu.eval_bg == ppu.instant_bg && ppu.show_spr == ppu.eval_spr &&
           ppu.eval_spr == ppu.instant_spr;
}

// ------------------------------------------------------------ mode choice

// Idle mode (rendering off).
inline bool ppu_idle_allowed() {
    if (ppu_is_pal_refresh()) return false;  // the PAL refresh lines fetch with rendering off
    if (mach_extras.region && ppu.scanline == 264 && ppu.dot == 340) return false;  // the wrap into the refresh runs its OAM step
    if (ppu.show_bg | ppu.show_spr | ppu.eval_bg | ppu.eval_spr | ppu.instant_bg | ppu.instant_spr)
        return false;                         // some copy of the enables is on
    if (ppu.commit) return false;             // a fetched byte is still to be committed
    if (!ppu_no_delays_pending()) return false;  // a register write is still taking effect
    if (!ppu_chains_at_rest()) return false;  // a CPU access is still on the PPU bus
    return true;
}

// The fast-mode conditions but the dot range (inside a visible line).
inline bool ppu_fast_conditions() {
    if (ppu.scanline >= 240) return false;                   // visible lines only
    if (!ppu_rendering()) return false;                      // rendering on
    if (!ppu_step.bus_quiet) return false;                   // a CPU access is on the PPU bus
    if (ppu.render_count != 5) return false;                 // rendering has not settled since it was enabled
    if (!ppu_enable_copies_agree()) return false;            // a $2001 write is still spreading
    if (!ppu.vset_latch1) return false;                      // the vertical-blank pipeline is moving
    if (ppu.vblank_pending | ppu.vset | ppu.read2002 | ppu.oamc_pending) return false;  // a flag change is in flight
    if (!ppu_no_delays_pending()) return false;              // a register write is still taking effect
    return true;
}

// Fast mode (inside a visible line).
inline bool ppu_fast_allowed() {
    if (ppu.dot < PPU_FAST_FIRST || ppu.dot > PPU_FAST_LAST) return false;  // the line end takes the steady steps
    return ppu_fast_conditions();
}

// Skip mode (quiet NTSC vertical blank).
inline bool ppu_skip_allowed() {
    if (mach_extras.region) return false;                                 // NTSC only
    if (ppu.scanline < 240 || ppu.scanline > 260) return false;           // the blank lines only
    if (ppu.dot < 8 || ppu.dot > 336) return false;                       // away from the line events
    if (!ppu_step.bus_quiet) return false;                                // a CPU access is on the PPU bus
    if (ppu_rendering() && ppu.render_count != 5) return false;           // rendering has not settled
    if (!ppu_enable_copies_agree()) return false;                         // a $2001 write is still spreading
    if (ppu.oam_buffer_in != ppu.oam_buffer) return false;                // an OAM byte is moving
    if (!ppu.vset_latch1 || ppu.vset_latch2) return false;                // the vertical-blank pipeline is moving
    if (cart.regs.pattern_pending) return false;                          // the board waits for a pattern read
    if (ppu.s0hit_pending1 | ppu.s0hit_pending2) return false;            // a sprite-0 hit is on its way
    if (ppu.commit | ppu.oam2_reset) return false;                        // a fetch or OAM clear is in flight
    if (ppu.vblank_pending | ppu.vset | ppu.read2002 | ppu.oamc_pending) return false;  // a flag change is in flight
    if (!ppu_no_delays_pending()) return false;                           // a register write is still taking effect
    return true;
}

// Steady steps at the line end; the wrap out of the last visible line stays
// with the full model.
inline bool ppu_steady_allowed() { return ppu.scanline != 239 || ppu.dot != PPU_DOT_LAST; }

// The full model hands a line end back to the steady steps (a register
// access sent it there): the fast-mode conditions hold again outside the
// fast range.
inline bool ppu_steady_resumes() {
    if (ppu.dot >= PPU_FAST_FIRST && ppu.dot <= PPU_FAST_LAST) return false;  // fast mode takes it
    return ppu_fast_conditions();
}

// The line end may take the steady steps (or be owed): fast mode past dot
// 249, or full mode kept only because the dot left the fast range.
inline bool ppu_line_end_mode() {
    if (ppu_step.mode == PPU_MODE_FAST) return ppu.dot >= PPU_LINE_END_OWE_FIRST;
    return ppu_step.mode == PPU_MODE_FULL && ppu_step.line_steady;
}

// --------------------------------------------------- plain dots and cycles

// Boards whose nametable and pattern reads need no board call.
static inline bool plain_board_reads() {
    return !(ppu_board_picks_nt_page()   // the board picks the nametable page
             || !cart_chr_reads_plain()  // pattern reads have side effects
             || cart_nt_supplier());     // the board may supply nametable bytes
}

// A half-dot A may take the plain variant (the caller tells the board the address).
static inline bool plain_dot() {
    return !(mach_extras.region          // PAL: the picture and refresh timing differ
             | mach_extras.zapper_port)  // the Zapper reads the picture as it is drawn
           && !ppu_read_end_wanted();    // the board acts on the end of each PPU read
}

// An idle or quiet vertical-blank half-dot may be owed: no read is on the
// PPU bus there, so a board's read-end notice only tells it that again.
static inline bool idle_dot() {
    return !(mach_extras.region          // PAL: the picture and refresh timing differ
             | mach_extras.zapper_port)  // the Zapper reads the picture as it is drawn
           && !cart.regs.pattern_pending // the board waits for a pattern read
           && (!cart.read_end_notice || cart_read_end_at_rest());  // the notice would still change the board
}

// A whole CPU cycle of plain half-dots.
static inline bool plain_cycle() {
    return plain_dot()                   // see above
           && !cart_watching_now()       // the board watches every PPU bus address
           && plain_board_reads();       // see above
}

// A whole CPU cycle of half-dots the batch may run on a board whose watch
// is the A12 filter alone: the batch hands it the edges afterwards.
static inline bool a12_cycle() {
    return plain_dot()                                  // see above
           && (plain_board_reads() || cart_nt_map_board)  // see above, or the batch reads the board's page map
           && cart.watches_ppu_bus && (cart_watch_rule & CART_WATCH_A12)  // the board watches A12 alone
           && !ppu.sprite16                             // each 8x16 sprite's tile picks its table
           && !ppu_a12_carried_over();                  // the first A half goes on with an earlier address
}

// A whole CPU cycle of visible-line half-dots (the fast range or the line
// end) the batch may run through the plain view a board lends it
// (cart_view_board); the board's watch catches up over the stretch's reads
// around the batch, which stops where the board says (cart_view_reach).
static inline bool view_cycle() {
    return !(mach_extras.region          // PAL: the picture and refresh timing differ
             | mach_extras.zapper_port)  // the Zapper reads the picture as it is drawn
           && !cart.regs.pattern_pending // the board waits for a pattern read
           && cart_view_board && cart_view_allowed();  // the board's registers keep the view
}

// Idle and quiet vertical-blank half-dots on such a board: they put v on the
// bus (rendering off) or leave it, so the board sees no edge while A12 of
// both is where it saw it last.
static inline bool a12_still() {
    if (!cart.watches_ppu_bus || !(cart_watch_rule & CART_WATCH_A12)) return false;  // the board watches more
    const unsigned seen = cart.regs.a12;
    if ((unsigned)(ppu.vbus >> 12 & 1) != seen) return false;  // the bus moved since the board looked
    return ppu_rendering() || (unsigned)(ppu.v >> 12 & 1) == seen;  // v would bring an edge
}

// ------------------------------------------------------------ owed stretches

// The bus may owe a cycle's half-dots (besides a plain cycle or idle dots).
static inline bool batch_allowed() {
    return ppu_batching                  // switched off by equality runs
           && !bus_full_paths            // equality runs step the PPU one half-dot at a time
           && (!cart.m2_clocked || cart_m2_beside_ppu || (cart_watch_rule & CART_WATCH_A12) || cart_view_board)  // the board's cycle work looks at the PPU
           && !busctl.frame_done;        // the frame stops: readers look between steps
}

// End dot of an idle stretch starting now, 0 when none may start. A stretch
// stays inside the line and stops short of the line events (vertical blank
// set and clear, the odd-frame toggle) and of the wrap into the next line.
inline uint16_t ppu_idle_stretch_end() {
    if (mach_extras.region) return 0;  // NTSC only
    if (ppu.vset | ppu.vblank_pending | ppu.read2002 | ppu.s0hit_pending1 | ppu.s0hit_pending2 | ppu.oam2_reset)
        return 0;                      // a flag change or OAM clear is in flight
    if (!ppu.vset_latch1) return 0;    // the vertical-blank pipeline is moving
    const unsigned line = ppu.scanline, dot = ppu.dot;
    const int pre = ppu_pre_line();
    if ((line == 241 || (int)line == pre) && dot < 1) return 0;  // vertical blank set or cleared at dot 1
    const unsigned end = (int)line == pre - 1 ? PPU_DOT_LAST - 1 : PPU_DOT_LAST;  // the odd-frame skip
    return dot + 4 <= end ? (uint16_t)end : 0;  // at least one whole cycle fits
}

// End dot of a quiet vertical-blank stretch starting now, 0 when none may
// start: skip mode steps a half-dot A only up to dot 335, so the stretch
// ends at dot 336 and takes no line event. The wrap out of lines 241-259
// has none either: there the stretch runs on to dot 336 of the next line
// (counted on past 340), unless the frame runner stops at that line.
inline uint16_t ppu_skip_stretch_end() {
    if (mach_extras.region) return 0;                  // NTSC only
    if (!ppu_step.skip_live) return 0;                 // skip mode rests on no passed test
    if (cart.regs.pattern_pending) return 0;           // the board waits for a pattern read
    const unsigned line = ppu.scanline;
    const bool wrap = line >= 241 && line <= 259       // the next line is blank and keeps no event in dots 0-7
                      && (int32_t)line + 1 != stop_line;  // the frame runner stops there
    const unsigned end = PPU_SKIP_LAST + 1 + (wrap ? PPU_DOTS_PER_LINE : 0);
    return (unsigned)ppu.dot + 4 <= end ? (uint16_t)end : 0;  // at least one whole cycle fits
}

// Wraps a stretch of visible lines may take from the current line: each
// stays inside the visible lines, short of the line the frame runner stops
// at and of the end of an inserted line. At most PPU_OWE_WRAPS_MAX, so the
// end dot fits the stretch's counter.
constexpr unsigned PPU_OWE_WRAPS_MAX = 64;
inline unsigned ppu_visible_wraps() {
    if (mach_extras.extra_active) return 0;  // an inserted line ends here
    const int32_t line = (int32_t)ppu.scanline;
    int32_t last = 239;                                          // the last visible line
    if (stop_line > line && stop_line <= last) last = stop_line - 1;  // the frame runner stops at the next
    if (last <= line) return 0;
    return (unsigned)(last - line) < PPU_OWE_WRAPS_MAX ? (unsigned)(last - line) : PPU_OWE_WRAPS_MAX;
}

// End dot of a line-end stretch starting now, 0 when none may start: from
// dot 250 (or a line's dots 0-7) to dot 340 of the line the last allowed
// wrap reaches (counted on past 340, one line length a wrap).
inline unsigned ppu_line_end_stretch_end() {
    const unsigned dot = ppu.dot;
    if (dot >= PPU_FAST_FIRST && dot < PPU_LINE_END_OWE_FIRST) return 0;  // the fast range: a visible stretch owes it
    const unsigned end = PPU_DOT_LAST + ppu_visible_wraps() * PPU_DOTS_PER_LINE;
    return dot + 4 <= end ? end : 0;  // at least one whole cycle fits
}

// End dot of a stretch starting inside the fast range that runs on over the
// line end: as a line-end stretch would, 0 when it cannot wrap (then the
// visible stretch stops at the fast range's end).
inline unsigned ppu_visible_stretch_end() {
    const unsigned wraps = ppu_visible_wraps();
    return wraps ? PPU_DOT_LAST + wraps * PPU_DOTS_PER_LINE : 0;
}

// ------------------------------------------------------- status read ahead

// A $2002 read while the PPU owes a stretch may be answered without running
// it when the flags it returns are known at the point it takes them (the
// window: from the PPU's dot to ppu_step.lazy_dot, counted on past 340 over
// the stretch's lines, then the read's ticks 0-6). On success *flags holds
// bits 5-7.
// The read takes the late copies after its tick 6: the overflow flag's as
// its last A half leaves it (set at dot e: seen from dot e+1), sprite 0's
// as its last B half does (a hit starting at dot h: seen from dot h+2).
// From tick 0 those dots are known (exact); from a later tick, within three
// dots. The read's own marker needs no step: it clears a vertical-blank flag that is
// already clear, and no stretch holds the dot that sets it. Idle and quiet
// vertical-blank stretches hold no pixel and no sprite evaluation.
inline unsigned ppu_owed_a_halves() { return (ppu_step.owed + (ppu_step.owed_next_a ? 1u : 0u)) / 2; }
// An open-bus bit decays before the read's catch-up point.
inline bool ppu_status_decay_due() {
    return ppu.io_bus && ppu.decay_next != ~0ull && ppu.decay_next - ppu.io_decay_clock <= ppu_owed_a_halves() + 4;
}
inline bool ppu_status_known_ahead(uint8_t* flags, bool exact) {
    const unsigned to = ppu_step.lazy_dot;
    PpuStatusSeen& seen = ppu_status_seen;
    if (exact && seen.serial == ppu_owe_serial && to < seen.below && !busctl.untimed && !ppu_status_decay_due()) {
        *flags = seen.flags;  // an earlier poll passed the tests below that hold for the stretch and looked this far
        return true;
    }
    const bool visible = ppu_step.owe_kind == PPU_OWE_VISIBLE || ppu_step.owe_kind == PPU_OWE_LINE_END;
    if (ppu_step.owe_a12) return false;            // the board learns A12 edges by CPU cycle, as the read shifts them
    if (mach_extras.region | busctl.untimed) return false;  // NTSC, timed runs
    if (ppu.vblank | ppu.vset | ppu.vblank_pending | ppu.read2002) return false;  // a vertical-blank flag is live
    if (ppu.s0hit_pending1 | ppu.s0hit_pending2) return false;  // a sprite-0 hit is on its way
    if (ppu_status_decay_due()) return false;      // an open-bus bit decays before the read's catch-up point
    const unsigned al = hw.align & 3;
    const unsigned a_hi = to + (exact ? kPpuReadA[al] : 3u), a_lo = exact ? a_hi : to;
    const unsigned b_hi = exact ? a_hi - kPpuReadEndsA[al] : to + 3;
    uint8_t s0 = ppu.s0hit, ov = ppu.overflow;
    unsigned below = PPU_NO_DOT;                   // for exact reads: a_hi - to and b_hi - to stay fixed
    if (visible && !s0 && ppu.can_s0hit) {
        const unsigned h = ppu_s0hit_first_dot(b_hi);
        if (h != PPU_NO_DOT && h + 2 <= b_hi) return false;  // a hit may reach the read
        const unsigned bound = ppu_looked_bound(ppu_s0_seen);
        if (bound != PPU_NO_DOT) below = bound + 2 - (b_hi - to);  // a later read may see a hit from there
    }
    if (visible && !ov) {
        const unsigned e = ppu_overflow_set_dot(a_hi);
        if (e != PPU_NO_DOT && e + 1 <= a_hi) {
            if (e + 1 > a_lo) return false;        // the read's tick decides whether it sees the flag
            ov = 1;
        } else {
            const unsigned bound = ppu_looked_bound(ppu_overflow_seen);
            if (bound != PPU_NO_DOT && bound + 1 - (a_hi - to) < below) below = bound + 1 - (a_hi - to);
        }
    }
    *flags = (uint8_t)((s0 ? 0x40 : 0) | (ov ? 0x20 : 0));
    if (exact) seen = PpuStatusSeen{ppu_owe_serial, below, *flags};
    return true;
}

// ----------------------------------------------------- board read ahead

// A CPU read of $4020-$7FFF while the PPU owes a stretch may go without
// running it on a board whose answer there follows the PPU only through A12
// of the bus it last saw (CART_WATCH_BY_CHR while not watching: MMC1, whose
// SNROM work RAM enable is bit 4 of the CHR register A12 picks), when that
// A12 after the owed half-dots is known. *a12 holds it: the board is told
// it as the catch-up would tell it the last address.
//
// ppu_board_a12_ahead_stretch: the part that holds for the whole owed
// stretch; ppu_board_a12_known_ahead succeeds whenever it does and at least
// two A halves are owed, and ppu_board_a12_owed then gives that A12.
inline bool ppu_board_a12_ahead_stretch() {
    if (!(cart_watch_rule & CART_WATCH_BY_CHR) || cart_watching_now()) return false;  // the read needs more than A12
    if (ppu_step.owe_kind == PPU_OWE_IDLE || ppu_step.owe_kind == PPU_OWE_SKIP) return true;  // v or the bus as it stays
    return !ppu.sprite16;  // each 8x16 sprite's tile picks its table
}
inline unsigned ppu_board_a12_owed() {
    switch (ppu_step.owe_kind) {
    case PPU_OWE_IDLE: return ppu.v >> 12 & 1;  // rendering off puts v on the bus
    case PPU_OWE_SKIP: return (ppu_rendering() ? ppu.vbus : ppu.v) >> 12 & 1;  // the bus stays, or shows v with rendering off
    default: return ppu_a12_at(ppu_step.lazy_dot % PPU_DOTS_PER_LINE, ppu.bg_table, ppu.sprite_table);
    }
}
inline bool ppu_board_a12_known_ahead(unsigned* a12) {
    if (!ppu_board_a12_ahead_stretch()) return false;  // see above
    const unsigned a_halves = ppu_owed_a_halves();
    if (!a_halves) return false;  // only B halves: the catch-up tells the address of an A half before the stretch
    const bool visible = ppu_step.owe_kind != PPU_OWE_IDLE && ppu_step.owe_kind != PPU_OWE_SKIP;
    if (visible && a_halves == 1 && ppu_a12_carried_over()) return false;  // the only A half goes on with an earlier address
    *a12 = ppu_board_a12_owed();
    return true;
}

// ------------------------------------------------------------ cycle credit

// A cycle credit may be granted at the end of a full NTSC cycle: the PPU
// owes, the APU's quiet batch covers the steps, the NMI and IRQ samples
// would leave the lines as they are, and nothing else runs per cycle.
inline bool bus_credit_allowed() {
    if (!bus_credit_enabled) return false;                     // switched off by equality runs
    if (busctl.untimed | bus_full_paths) return false;        // untimed and equality runs see every cycle
    if (mach_extras.region) return false;                      // NTSC only
    if (mach_extras.extra_active) return false;                // inserted lines step the APU apart
    if ((cart.m2_clocked | cart.is_disk) && !cart_lazy_board) return false;  // the board works in each cycle
    if (cart.cpu_read_notice && !cart_notice_spanned()) return false;  // the board sees each read (else: bus_credit_prg_span)
    if (rom_patch_list) return false;                          // patched ROM reads take the full path
    if (mach_extras.ram_read_hook || mach_extras.jump_callback) return false;  // hooks watch the accesses
    if (busctl.dma_cycles) return false;                       // DMA stole this cycle
    if (apu.oam_dma | apu.dmc_dma) return false;               // a DMA is pending
    if (cpu.nmi_line != ppu_nmi_level()) return false;         // the NMI sample would change the line
    const uint8_t line = (cart_irq_line() || apu.dmc_irq || apu.frame_irq_out) ? 1 : 0;
    if (hw.irq_line != line) return false;                     // the IRQ sample would change the line
    if (apu.frame_irq && !apu.irq_inhibit && !apu.frame_irq_out) return false;  // the frame IRQ is about to rise
    return true;
}

// A granted credit still holds: ppu_step.owed has not gone past the span
// (a PPU sync or reset sets it back to 0, which ends the credit), the APU
// batch is still open and no equality run began.
inline __attribute__((always_inline)) bool bus_credit_live() {
    return (uint32_t)(ppu_step.owed - ppu_step.credit_base) < ppu_step.credit_span && apu_lazy_left && !bus_full_paths;
}
