// A12 edges of owed rendering stretches for a board with the A12 watch
// alone: the edge table of a rendering visible line, the cut of a stretch
// before a clock that may raise the IRQ, and the replay after the batch.
#include "machine/ppu/a12_edges.h"
#include "machine/ppu/internal.h"
#include "machine/bus.h"

namespace {

// Per table pair (bg << 1 | spr): the dots where A12 differs from the dot
// before (dot 0 from dot 340 of the line before), in order.
struct EdgeTable {
    static constexpr unsigned kMax = 96;
    uint16_t dot[4][kMax];
    uint8_t level[4][kMax];
    uint8_t count[4];
    constexpr EdgeTable() : dot(), level(), count() {
        for (unsigned pair = 0; pair < 4; pair++) {
            const unsigned bg = pair >> 1, spr = pair & 1;
            unsigned n = 0;
            for (unsigned d = 0; d < PPU_DOTS_PER_LINE; d++) {
                const unsigned before = ppu_a12_at(d ? d - 1 : PPU_DOT_LAST, bg, spr), now = ppu_a12_at(d, bg, spr);
                if (now == before) continue;
                dot[pair][n] = (uint16_t)d;
                level[pair][n] = (uint8_t)now;
                n++;
            }
            count[pair] = (uint8_t)n;
        }
    }
};
constexpr EdgeTable kEdges;
static_assert(kEdges.count[3] <= EdgeTable::kMax, "every edge of a line fits the table");

// The CPU cycle of the A half moving to counted dot x of a stretch whose
// first A half moves to x0.
struct StretchClock {
    uint64_t first;
    unsigned x0, skew;
    uint64_t at(unsigned x) const { return first + (x - x0 + skew) / 3; }
};

StretchClock stretch_clock() { return {ppu_step.owe_cycle, ppu.dot + 1u, ppu_step.owe_a_skew}; }

// Calls edge(x, level) for each change of A12 from `level` over the n A
// halves moving to counted dots x0 .. x0+n-1 (one line length a wrap), in
// order, until edge returns true.
template <class F>
void walk_edges(unsigned x0, unsigned n, unsigned level, F&& edge) {
    if (!n) return;
    const unsigned pair = (unsigned)ppu.bg_table << 1 | ppu.sprite_table;
    const uint16_t* dots = kEdges.dot[pair];
    const uint8_t* levels = kEdges.level[pair];
    const unsigned count = kEdges.count[pair];
    const unsigned d0 = x0 % PPU_DOTS_PER_LINE;
    const unsigned now = ppu_a12_at(d0, ppu.bg_table, ppu.sprite_table);
    if ((now != level && edge(x0, now)) || !count) return;
    const unsigned last = x0 + n - 1;
    unsigned base = x0 - d0, i = 0;
    while (i < count && dots[i] <= d0) i++;
    for (;;) {
        if (i == count) {
            base += PPU_DOTS_PER_LINE;
            i = 0;
        }
        const unsigned x = base + dots[i];
        if (x > last) return;
        if (edge(x, levels[i])) return;
        i++;
    }
}

}  // namespace

bool ppu_a12_carried_over() {
    const unsigned d = (ppu.dot + 1u) % PPU_DOTS_PER_LINE;
    const bool bg_fetch = (d >= 1 && d <= 256) || (d >= 321 && d <= 336);
    const unsigned phase = (d - 1) & 7;
    return bg_fetch && (phase == 5 || phase == 7) && (unsigned)(ppu.par_chr >> 12 & 1) != ppu.bg_table;
}

unsigned ppu_a12_owe_end(unsigned end) {
    const uint32_t clocks = cart_a12_clocks_to_irq();
    const unsigned x0 = ppu.dot + 1u;
    if (clocks == UINT32_MAX || end < x0) return end;
    const StretchClock clock = stretch_clock();
    uint64_t low_since = cart.regs.a12_low_since;
    uint32_t seen = 0;
    unsigned cut = end;
    walk_edges(x0, end - x0 + 1, cart.regs.a12, [&](unsigned x, unsigned level) {
        const uint64_t cycle = clock.at(x);
        if (!level) {
            low_since = cycle;
            return false;
        }
        if (cycle - low_since < CART_A12_LOW_CYCLES || ++seen < clocks) return false;
        cut = x - 1;  // the stretch stops before this A half
        return true;
    });
    return cut;
}

void ppu_a12_replay(uint32_t halves) {
    const unsigned a_halves = (halves + (ppu_step.owed_next_a ? 1u : 0u)) / 2;
    const StretchClock clock = stretch_clock();
    walk_edges(clock.x0, a_halves, cart.regs.a12, [&](unsigned x, unsigned level) {
        cart_a12_edge(level != 0, clock.at(x));
        return false;
    });
}
