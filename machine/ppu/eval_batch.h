// Sprite evaluation and the secondary-OAM clear of the tile kernel's dots
// d0+1..d1 (A and B halves each), apart from the pixels: nothing there reads
// the background or the sprite shifters, nor does the pixel path read what
// it writes.
#pragma once
#include <cstdint>

struct BatchLast;

// The dots' evaluation: the whole line at once when it may be, else dot by dot.
void ppu_batch_oam(unsigned d0, unsigned d1, BatchLast* last);

// The two ways it runs (the tests hold them equal). The whole line, dots
// 1-256: false, and nothing changed, when a quirk may fall inside (the
// clear's countdown running, OAMADDR off a sprite's first byte, eight or
// more sprites in range). Dot by dot: any dots of a visible line's fast range.
bool ppu_oam_whole_line(BatchLast* last);
void ppu_oam_steps(unsigned d0, unsigned d1, BatchLast* last);

// Bit j set when sprite j of oam (256 bytes) is in range of line for
// sprites h (8 or 16) high: Y at most line and line - Y below h. Every way,
// the one without wide vectors first; null where this CPU lacks the
// instructions (the tests hold the others equal). The whole line takes the
// last one this CPU runs.
using PpuOamInRange = uint64_t (*)(const uint8_t* oam, unsigned line, unsigned h);
constexpr unsigned PPU_OAM_IN_RANGE_WAYS = 2;
extern const PpuOamInRange ppu_oam_in_range_ways[PPU_OAM_IN_RANGE_WAYS];

// The evaluation's state between two dots.
struct OamWalk {
    uint8_t oam_addr, oam2_addr, full, reset, tick, wrapped, nine, corrupt, overflow, next_s0, buffer, buffer_in;
    uint16_t sprite_row;
};
OamWalk ppu_oam_walk_now();

// The dot at which the evaluation of scanline, going on from w and
// secondary OAM oam2 after dot d0 (its A and B halves run) to dot 256,
// sets the overflow flag; 0 when it does not. Nothing changes.
unsigned ppu_oam_overflow_dot(const OamWalk& w, const uint8_t* oam2, int scanline, unsigned d0);
