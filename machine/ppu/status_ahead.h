// What a $2002 read answered ahead of an owed visible stretch must know of
// the stretch's sprites without running it: the earliest dot a sprite-0
// hit may start at, and the dot the evaluation sets the overflow flag at.
// Dots count on past 340 from the PPU's line, as ppu_step.lazy_dot does,
// over the visible lines the stretch reaches. Also the read of a polling
// loop that repeats an earlier read's flags, inline where the bus asks.
#pragma once
#include <cstdint>
#include "machine/bus.h"
#include "machine/ppu.h"
#include "machine/ppu/step_state.h"
#include "machine/ppu/tick_order.h"

constexpr unsigned PPU_NO_DOT = ~0u;

// How far the stretch owed under serial (ppu_owe_serial) has been looked at
// for one of the two: the first dot found (PPU_NO_DOT: none yet) or else
// where the next line to look at begins, and how many lines were looked at.
struct PpuLookedAt {
    uint64_t serial;
    unsigned dot, next_first, lines;
};
extern PpuLookedAt ppu_s0_seen, ppu_overflow_seen;
unsigned ppu_s0hit_first_dot_walk(unsigned to);
unsigned ppu_overflow_set_dot_walk(unsigned to);

// The first dot the looking at has not ruled out: the dot found, or where
// the next line to look at begins (PPU_NO_DOT: none can come).
inline unsigned ppu_looked_bound(const PpuLookedAt& seen) {
    return seen.dot != PPU_NO_DOT ? seen.dot : seen.next_first;
}

// The flags of the exact $2002 reads answered ahead of the stretch owed
// under serial, while a read's catch-up dot (ppu_step.lazy_dot at its tick
// 0) stays below `below`: no sprite-0 hit or overflow flag can reach a read
// before then, so consecutive polls take them with one compare.
struct PpuStatusSeen {
    uint64_t serial;
    unsigned below;
    uint8_t flags;
};
extern PpuStatusSeen ppu_status_seen;

// Answered from what was looked at when that covers `to`.
inline unsigned ppu_looked_at(const PpuLookedAt& seen, unsigned to, unsigned (*walk)(unsigned)) {
    if (seen.serial == ppu_owe_serial && (seen.dot != PPU_NO_DOT || to < seen.next_first)) return seen.dot;
    return walk(to);
}

// A dot no sprite-0 hit of the stretch starts before, looking up to dot
// `to`; PPU_NO_DOT when none can start by then.
inline unsigned ppu_s0hit_first_dot(unsigned to) { return ppu_looked_at(ppu_s0_seen, to, ppu_s0hit_first_dot_walk); }

// The dot the stretch's evaluations set the overflow flag at, looking at
// the dots up to `to`; PPU_NO_DOT when they do not set it by then. The
// flag must be clear.
inline unsigned ppu_overflow_set_dot(unsigned to) {
    return ppu_looked_at(ppu_overflow_seen, to, ppu_overflow_set_dot_walk);
}

// [SECTION] The repeated poll

// What a $2002 read of `result` leaves in the latch. a_halves: the A halves
// owed up to its catch-up point, which the decay clock counts only while
// the bus holds a bit. The next deadline stays with bits 0-4 unless one of
// bits 5-7 held it; then it is the earliest still ahead (ppu_decay_next).
inline void ppu_status_latch(uint8_t result, unsigned a_halves) {
    const bool counting = ppu.io_bus != 0;
    ppu.addr_latch = 0;
    ppu.io_bus = result;
    const uint64_t at = ppu.io_decay_clock + (counting ? a_halves : 0) + OPEN_BUS_DECAY_DOTS;
    uint64_t* const d = ppu.io_decay_deadline;
    const uint64_t next = ppu.decay_next;
    const bool held = d[5] == next || d[6] == next || d[7] == next;
    d[5] = d[6] = d[7] = at;
    if (!held) {
        ppu.decay_next = next < at ? next : at;
        return;
    }
    uint64_t best = at;  // bits 5-7, all ahead of the clock
    for (int k = 0; k < 5; k++)
        if (d[k] > ppu.io_decay_clock && d[k] < best) best = d[k];
    ppu.decay_next = best;
}

// The steps of a credited $2002 read per alignment, from the owed half-dots
// of ticks 1-11 of its cycle (ppu_owe_cycle_ticks_1_11), the read's ticks
// 0-6 (kPpuReadA, kPpuReadB) and tick 7 (A at alignment 1, B at 3), as
// ppu_status_read_credited owes them one by one.
struct PpuPollSteps {
    uint8_t tick0_dots;     // dots owed before the read's tick 0
    uint8_t tick0_halves;   // half-dots owed before the read's tick 0
    uint8_t reach;          // dots past ppu_step.lazy_dot the stretch must hold
    uint8_t catchup_halves; // half-dots owed up to the read's catch-up point
    uint8_t dots, halves;   // all the read owes
};
constexpr PpuPollSteps ppu_poll_steps(unsigned al) {
    const unsigned t0 = 2 + (al != 0), h0 = 5 + (al & 1);
    return PpuPollSteps{(uint8_t)t0, (uint8_t)h0, (uint8_t)(t0 + kPpuReadA[al] + 1),
                        (uint8_t)(h0 + kPpuReadA[al] + kPpuReadB[al]), (uint8_t)(t0 + kPpuReadA[al] + (al == 1)),
                        (uint8_t)(h0 + kPpuReadA[al] + kPpuReadB[al] + (al & 1))};
}
constexpr PpuPollSteps kPpuPollSteps[4] = {ppu_poll_steps(0), ppu_poll_steps(1), ppu_poll_steps(2),
                                           ppu_poll_steps(3)};

// A credited $2002 read at tick 0 that the flags an earlier read of the same
// stretch found still answer (ppu_status_seen): owed as
// ppu_status_read_credited owes it, the latch taken, nothing else looked at.
// False, with nothing changed, when that read must decide. The polling
// loop's read: inline, no walk.
inline __attribute__((always_inline)) bool ppu_status_poll_again(uint8_t* out) {
    const PpuStatusSeen& seen = ppu_status_seen;
    if (seen.serial != ppu_owe_serial) return false;  // no read answered for this stretch
    if (busctl.untimed) return false;                 // untimed runs take the full read
    const PpuPollSteps& st = kPpuPollSteps[hw.align & 3];
    const unsigned dot = ppu_step.lazy_dot;
    if (dot + st.tick0_dots >= seen.below) return false;   // a flag may reach the read from its catch-up dot
    if (dot + st.reach > ppu_step.owe_end) return false;    // the stretch ends within the read
    const uint8_t io = ppu.io_bus, result = (uint8_t)(seen.flags | (io & 0x1F));
    if ((io != 0) != (result != 0)) return false;  // the decay clock would start or stop
    const uint32_t owed = ppu_step.owed + (ppu_step.owed_next_a ? 1u : 0u);
    if (io && ppu.decay_next != ~0ull && ppu.decay_next - ppu.io_decay_clock <= (owed + st.tick0_halves) / 2 + 4)
        return false;  // an open-bus bit decays before the catch-up point
    ppu_step.owed += st.halves;
    ppu_step.lazy_dot = (uint16_t)(dot + st.dots);
    ppu_status_latch(result, (owed + st.catchup_halves) / 2);
    *out = result;
    return true;
}
