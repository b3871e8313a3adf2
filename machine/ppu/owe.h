// The bus's side of the PPU's owed stretch: whether the half-dots a CPU
// cycle brings are owed instead of run.
#pragma once
#include "machine/bus.h"
#include "machine/ppu.h"

// The half-dots of ticks 1-11 of a CPU cycle at alignment al, owed when the
// owed stretch goes on (the same test ppu_fast_cycle makes first).
inline bool ppu_owe_ticks_1_11(unsigned al) {
    if (__builtin_expect(!ppu_step.owed || ppu_step.lazy_dot + 4 > ppu_step.owe_end || busctl.frame_done, 1)) return false;
    ppu_step.owed += 5 + (al & 1);
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + 2 + (al != 0));
    return true;
}
// Tick 0's half-dot (A at alignment 0, B at 2), owed as ppu_half_a and
// ppu_half_b would owe it.
inline bool ppu_owe_tick_0_a() {
    if (!(ppu_step.owed && ppu_step.lazy_dot < ppu_step.owe_end && !busctl.frame_done)) return false;
    ppu_step.owed++;
    ppu_step.lazy_dot++;
    return true;
}
inline bool ppu_owe_tick_0_b() {
    if (!(ppu_step.owed && !busctl.frame_done)) return false;
    ppu_step.owed++;
    return true;
}

// Ticks 8-11, which finish a cycle a register read began: one A and one B
// half at any alignment, owed when the stretch goes on.
inline bool ppu_owe_ticks_8_11() {
    if (!ppu_step.owed || ppu_step.lazy_dot >= ppu_step.owe_end || busctl.frame_done) return false;
    ppu_step.owed += 2;
    ppu_step.lazy_dot++;
    return true;
}

// The cycle after a register read, which the read left at tick 8: ticks
// 8-11 (one A and one B half), then tick 0's half (A at alignment 0, B at
// 2), owed together as ppu_owe_ticks_8_11 and the tick-0 tests would owe
// them one by one; the caller knows the stretch holds them.
inline void ppu_owe_read_rest(unsigned al) {
    ppu_step.owed += 3 - (al & 1);
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + 1 + (al == 0));
}

// Whole CPU cycles owed from here on: each owes 6 half-dots and 3 dots at
// any alignment, as the tests above would owe them one by one.
constexpr uint32_t PPU_OWE_CYCLE_HALVES = 6;
inline uint32_t ppu_owe_cycles_ahead() {
    if (!ppu_step.owed || busctl.frame_done || ppu_step.lazy_dot + 4 > ppu_step.owe_end) return 0;
    return (uint32_t)(ppu_step.owe_end - ppu_step.lazy_dot - 4) / 3 + 1;
}
inline __attribute__((always_inline)) void ppu_owe_cycles(uint32_t n) {
    ppu_step.owed += n * PPU_OWE_CYCLE_HALVES;
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + 3 * n);
}
inline void ppu_owe_cycle() { ppu_owe_cycles(1); }
// One whole cycle's half-dots in two parts around its access, as a full
// cycle at alignment al owes them: ticks 1-11, then tick 0 (together
// ppu_owe_cycles(1)).
inline __attribute__((always_inline)) void ppu_owe_cycle_ticks_1_11(unsigned al) {
    ppu_step.owed += 5 + (al & 1);
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + 2 + (al != 0));
}
inline __attribute__((always_inline)) void ppu_owe_cycle_tick_0(unsigned al) {
    ppu_step.owed += 1 - (al & 1);
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + (al == 0));
}
