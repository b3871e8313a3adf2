// The sprite side of the tile kernel: the row of sprite pixels the eight
// output slots put out over a stretch of dots (and the slots after it), and
// that row merged over the background row eight or sixteen pixels at a time.
#pragma once
#include <cstdint>

// One sprite pixel of a row: 0 where no slot shows one; else its palette
// index (PPU_SPR_INDEX bits, bit 4 always set), PPU_SPR_BEHIND for a sprite
// behind the background and PPU_SPR_SLOT0 when slot 0 shows it.
constexpr uint8_t PPU_SPR_INDEX = 0x1F, PPU_SPR_BEHIND = 0x40, PPU_SPR_SLOT0 = 0x80;
// A row is written up to this many bytes past its n pixels.
constexpr unsigned PPU_SPRITE_ROW_PAD = 8;

// Sprite pixels of the next n dots (n a multiple of 8, at most 256) into
// row[0, n + PPU_SPRITE_ROW_PAD), the lowest showing slot in front, and
// every slot's counter and pattern moved on by n dots. False when no slot
// shows a pixel (sprites hidden, or none in reach): the row is not written.
bool ppu_sprite_row(unsigned n, uint8_t* row);

// index[i] for i < n (a multiple of 8): the sprite pixel spr[i] where there
// is one and it is in front or bg[i] is transparent, else bg[i] (pattern in
// bits 0-1). Returns the first i where a slot-0 pixel meets an opaque
// background pixel, n when none: the fastest this CPU runs, and the plain one.
using PpuSpriteMerge = unsigned (*)(const uint8_t* bg, const uint8_t* spr, uint8_t* index, unsigned n);
extern const PpuSpriteMerge ppu_sprite_merge;
unsigned ppu_sprite_merge_plain(const uint8_t* bg, const uint8_t* spr, uint8_t* index, unsigned n);
