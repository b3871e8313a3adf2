// What a $2002 read answered ahead of an owed visible stretch must know of
// the stretch's sprites without running it: the earliest dot a sprite-0
// hit may start at, and the dot the evaluation sets the overflow flag at.
// Dots count on past 340 from the PPU's line, as ppu_step.lazy_dot does,
// over the visible lines the stretch reaches.
#pragma once
#include <cstdint>
#include "machine/ppu/step_state.h"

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
