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
// A12 after the A half that moves to counted dot x (one line length a wrap)
// of a rendering visible line with 8x8 sprites.
unsigned ppu_a12_at_dot(unsigned x);
// The board's A12 edges of the batch that runs `halves` owed half-dots
// from the PPU's position now (before the batch runs).
void ppu_a12_replay(uint32_t halves);
