// The A12 watch of a board with CART_WATCH_A12 over owed rendering
// stretches. On a rendering visible line with 8x8 sprites, A12 of the PPU
// bus after each A half follows from the dot and the two pattern tables of
// $2000 alone, so the stretch may run in its batch and the board get the
// edges afterwards, each with its CPU cycle. A stretch stops short of the
// counter clock that may raise the board's IRQ (the CPU samples that line
// every cycle). When each may be owed: ppu/shortcut_rules.h.
#pragma once
#include <cstdint>

// The first A half of a stretch starting now goes on with a background
// pattern address put out before the stretch, from another table.
bool ppu_a12_carried_over();
// `end` (an owe_end, counted on past 340) cut before the A half of the
// first counter clock that may raise the IRQ, for a stretch opening now.
unsigned ppu_a12_owe_end(unsigned end);
// A12 after the A half that moves to dot d of a rendering visible line with
// 8x8 sprites: the background pattern fetches (phases 4-7 of dots 1-256 and
// 321-336, and the fetch at dot 0) put out the background table, those of
// the sprite slots (dots 257-320) the sprite table, nametable reads neither.
constexpr unsigned ppu_a12_at(unsigned d, unsigned bg, unsigned spr) {
    if (d == 0) return bg;
    if (d > 336 || ((d - 1) & 7) < 4) return 0;
    return d >= 257 && d <= 320 ? spr : bg;
}
// The board's A12 edges of the batch that runs `halves` owed half-dots
// from the PPU's position now (before the batch runs).
void ppu_a12_replay(uint32_t halves);
