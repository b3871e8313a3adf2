// MMC5 under batched PPU stretches. Every fetch of a visible line reads
// the bytes a plain board with one 1 KB page per nametable quadrant would
// (CIRAM, ExRAM or the fill page), background pattern bytes from one CHR
// set and sprite pattern bytes from one set; in a counted frame the
// extended attributes and the vertical split, lent to the batch, replace
// background tiles' attributes, names and pattern pages as the board's
// reads would. The batch may run such a stretch (the fast range, the line
// end, over the following lines) through that view, and the board's fetch
// watch and M2 idle count then catch up over the stretch's reads in their
// order.
#pragma once
#include <cstdint>

// The board's registers allow a viewed stretch now.
bool mmc5_view_allowed();
// How far a viewed stretch from the PPU's dot may go, given its own end
// (counted on past 340, one line length a wrap): short of the scanline
// count that would move the IRQ line or change the CHR sets; 0 when the
// watch's state cannot be followed ahead.
unsigned mmc5_view_reach(unsigned end);
// A viewed stretch opens: the M2 rises inside it are recorded, not run.
void mmc5_view_open();
// An M2 rise while a viewed stretch is owed (halves: half-dots owed so far).
void mmc5_view_m2(uint32_t halves);
// Before the batch of `halves` owed half-dots (first_a: the first is an A
// half): the watch runs over the stretch's reads and the M2 rises between
// them, then the plain view goes in.
void mmc5_view_begin(uint32_t halves, bool first_a);
// After the batch: the board's own slots and mirroring come back, and
// nothing lent (pages, slots, extended attributes, the split) outlives it.
void mmc5_view_end();
