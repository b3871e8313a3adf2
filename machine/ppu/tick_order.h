// The order of the PPU half-dots, the NMI sample and the IRQ update inside
// ticks 1-11 of one CPU cycle, per alignment (the master-clock phase of the
// CPU cycle against the PPU dot). One table, walked by every path that steps
// a whole cycle: the bus's tick loop, the fast and steady cycles, the spans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

enum : uint8_t { PPU_TICK_A, PPU_TICK_B, PPU_TICK_NMI, PPU_TICK_IRQ, PPU_TICK_NONE };

// Tick 4 samples the NMI line, tick 7 updates the IRQ line; the half-dots
// fall on the ticks the alignment gives them.
constexpr uint8_t kPpuTickOrder[4][8] = {
    {PPU_TICK_B, PPU_TICK_NMI, PPU_TICK_A, PPU_TICK_B, PPU_TICK_IRQ, PPU_TICK_A, PPU_TICK_B, PPU_TICK_NONE},  // B2 N4 A4 B6 I7 A8 B10
    {PPU_TICK_B, PPU_TICK_A, PPU_TICK_NMI, PPU_TICK_B, PPU_TICK_IRQ, PPU_TICK_A, PPU_TICK_B, PPU_TICK_A},     // B1 A3 N4 B5 I7 A7 B9 A11
    {PPU_TICK_A, PPU_TICK_NMI, PPU_TICK_B, PPU_TICK_A, PPU_TICK_IRQ, PPU_TICK_B, PPU_TICK_A, PPU_TICK_NONE},  // A2 N4 B4 A6 I7 B8 A10
    {PPU_TICK_A, PPU_TICK_B, PPU_TICK_NMI, PPU_TICK_A, PPU_TICK_IRQ, PPU_TICK_B, PPU_TICK_A, PPU_TICK_B},     // A1 B3 N4 A5 I7 B7 A9 B11
};

// Half-dots of ticks 1-11 at an alignment, and how many are A halves.
constexpr uint8_t ppu_cycle_count(int al, bool only_a) {
    uint8_t n = 0;
    for (uint8_t s : kPpuTickOrder[al]) n += s == PPU_TICK_A || (!only_a && s == PPU_TICK_B);
    return n;
}
static_assert(ppu_cycle_count(0, false) == 5 && ppu_cycle_count(1, false) == 6 && ppu_cycle_count(0, true) == 2,
              "every alignment owes its half-dots as the table orders them");

// Tick 0's half-dot per alignment (after the cycle count goes up).
constexpr uint8_t kPpuTick0[4] = {PPU_TICK_A, PPU_TICK_NONE, PPU_TICK_B, PPU_TICK_NONE};

// Ticks 0-6 of a cycle (a register read's, up to where it takes its value)
// per alignment: the A halves, the B halves, and whether an A half is last.
constexpr uint8_t kPpuReadA[4] = {2, 1, 2, 2}, kPpuReadB[4] = {2, 2, 2, 1};
constexpr bool kPpuReadEndsA[4] = {false, false, true, true};

template <uint8_t Step, class FA, class FB, class FN, class FI>
inline __attribute__((always_inline)) void ppu_tick_step(FA& a, FB& b, FN& n, FI& i) {
    if constexpr (Step == PPU_TICK_A) a();
    else if constexpr (Step == PPU_TICK_B) b();
    else if constexpr (Step == PPU_TICK_NMI) n();
    else if constexpr (Step == PPU_TICK_IRQ) i();
}

// Ticks 1-11 of one cycle at alignment Al: a() and b() run the half-dots,
// n() samples the NMI line, i() updates the IRQ line.
template <int Al, class FA, class FB, class FN, class FI>
inline __attribute__((always_inline)) void ppu_cycle_ticks(FA&& a, FB&& b, FN&& n, FI&& i) {
    [&]<size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
        (ppu_tick_step<kPpuTickOrder[Al][K]>(a, b, n, i), ...);
    }(std::make_index_sequence<8>{});
}

// The same for an alignment known only at run time.
template <class FA, class FB, class FN, class FI>
inline __attribute__((always_inline)) void ppu_cycle_ticks(int al, FA&& a, FB&& b, FN&& n, FI&& i) {
    switch (al & 3) {
    case 0: ppu_cycle_ticks<0>(a, b, n, i); break;
    case 1: ppu_cycle_ticks<1>(a, b, n, i); break;
    case 2: ppu_cycle_ticks<2>(a, b, n, i); break;
    default: ppu_cycle_ticks<3>(a, b, n, i); break;
    }
}
