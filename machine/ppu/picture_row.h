// The tile kernel's picture-row writers: palette indices of a row through
// the colour table into the picture, eight, sixteen or thirty-two at a time.
#pragma once
#include <cstdint>

// Picture entries out_hi | colour[index[i]] at f[i] for i < n (indices
// below 32): the fastest writer this CPU runs, and the plain one.
using PpuPictureRow = void (*)(uint16_t* f, const uint8_t* index, unsigned n, const uint8_t* colour, unsigned out_hi);
extern const PpuPictureRow ppu_picture_row;
void ppu_picture_row_plain(uint16_t* f, const uint8_t* index, unsigned n, const uint8_t* colour, unsigned out_hi);

// Every writer, the plain one first and the fastest last; null where this
// CPU lacks the instructions (the tests hold the others equal).
constexpr unsigned PPU_PICTURE_ROW_WRITERS = 3;
extern const PpuPictureRow ppu_picture_row_writers[PPU_PICTURE_ROW_WRITERS];
