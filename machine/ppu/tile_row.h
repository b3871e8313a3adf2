// The background side of the tile kernel: the pixels of whole tiles from the
// pattern bytes and attributes the fetches brought, in the order the
// shifters take them, eight, sixteen or thirty-two pixels at a time.
#pragma once
#include <cstdint>

// The streams are read up to this many entries past the first one a call uses.
constexpr unsigned PPU_TILE_STREAM_READ = 16;

// For tiles t < tiles: the eight pixels of tile t come from stream entries t
// and t+1 (lo, hi: pattern planes; at: attribute, 0-3), starting fx (0-7)
// pixels into entry t, as the shifters put them out. Writes index[8t+m]
// (pattern in bits 0-1, attribute in bits 2-3 where opaque) and
// opaque[8t+m] (1 where the pattern is opaque), nothing past 8*tiles: the
// fastest this CPU runs, and the plain one.
using PpuTileRow = void (*)(const uint8_t* lo, const uint8_t* hi, const uint8_t* at, unsigned fx, unsigned tiles,
                            uint8_t* index, uint8_t* opaque);
extern const PpuTileRow ppu_tile_row;
void ppu_tile_row_plain(const uint8_t* lo, const uint8_t* hi, const uint8_t* at, unsigned fx, unsigned tiles,
                        uint8_t* index, uint8_t* opaque);
// Every writer, the plain one first and the fastest last; null where this
// CPU lacks the instructions (the tests hold the others equal).
constexpr unsigned PPU_TILE_ROW_WRITERS = 3;
extern const PpuTileRow ppu_tile_row_writers[PPU_TILE_ROW_WRITERS];

// The attribute (0-3) of each of the 32 columns of a nametable row, from
// the row's eight attribute bytes; shift: 4 on the lower half of the
// attribute block (coarse y bit 1), else 0.
void ppu_column_attributes(const uint8_t* at_row, unsigned shift, uint8_t* out);
