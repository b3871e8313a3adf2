// Plain-board reads through what a board lends a batched stretch: the
// nametable page of each quadrant (ppu_step.nt_pages: MMC5's view, or the
// page map of a board that picks pages by quadrant), and the background
// fetches' extended attributes and vertical split (ppu_step.ext_bytes,
// ext_chr, split_chr). Shared by the fast, steady and batched steps
// through fast_steps.h.
#pragma once
#include "machine/ppu/internal.h"
#include "machine/ppu/step_state.h"

#ifndef PPU_HOT
#define PPU_HOT inline __attribute__((always_inline))
#endif

// The 1 KB nametable page of bus address vb on a plain board: the page the
// batch was lent for its quadrant (ppu_step.nt_pages) when it was, else
// nametable RAM under the mirroring.
static PPU_HOT const uint8_t* plain_nt_page(uint16_t vb) {
    if (ppu_step.nt_pages) return ppu_step.nt_pages[(vb >> 10) & 3];
    return ppu.ciram + ppu_mirror_page(vb);
}

// The split's row on the PPU's line (next: for a fetch of the line
// after), stepping as the board steps it: past 239 to 0, from 240 on
// up to 255 and over to 0.
static inline unsigned split_row(bool next) {
    unsigned y = ppu_step.split_y0, n = (unsigned)(ppu.scanline - ppu_step.split_line0) + (next ? 1u : 0u);
    if (y >= 240) {
        if (n < 256 - y) return y + n;
        n -= 256 - y;
        y = 0;
    }
    return (y + n) % 240;
}

// A background name read's split pick for screen column g: whether the
// tile is the split's, and its byte index there.
static inline bool split_pick(unsigned g, bool next) {
    const unsigned edge = ppu_step.split_ctrl & 31;
    const bool side = (ppu_step.split_ctrl & 0x40) ? g >= edge : g < edge;
    ppu_step.split_on = (ppu_step.split_ctrl & 0x80) && side;
    if (ppu_step.split_on) ppu_step.split_index = (uint16_t)(((split_row(next) >> 3) * 32 + (g & 31)) & 0x3FF);
    return ppu_step.split_on;
}

// The split tile's attribute, in all four places.
static inline uint8_t split_attribute() {
    const unsigned row = (ppu_step.split_index >> 5) & 31, col = ppu_step.split_index & 31;
    const uint8_t a = ppu_step.ext_bytes[0x3C0 + (row / 4) * 8 + col / 4];
    return (uint8_t)(((a >> (((row & 2) << 1) | (col & 2))) & 3) * 0x55);
}

// A nametable read of a viewed batch under lent extended attributes or
// split, at PPU dot p: background name reads pick the tile's byte and the
// split's choice (the split's column from the dot); attribute reads
// (offset 960 on) take the split's attribute or the picked byte's top two
// bits; the sprite fetches' reads (dots 256-319) are plain.
static uint8_t view_bg_nt(uint8_t byte, unsigned offset) {
    const unsigned p = ppu.dot;
    if (p >= 256 && p < 320) return byte;
    if (offset < 960) {
        ppu_step.ext_last = ppu_step.ext_bytes[offset];
        if (!ppu_step.split_chr) return byte;
        const unsigned g = p >= 320 ? (p < 336 ? (p - 320) / 8 : 2) : ((p - 1) / 8 + 2) & 31;
        return split_pick(g, p >= 320) ? ppu_step.ext_bytes[ppu_step.split_index] : byte;
    }
    if (ppu_step.split_on) return split_attribute();
    if (ppu_step.ext_chr) return (uint8_t)((ppu_step.ext_last >> 6) * 0x55);
    return byte;
}

// A nametable byte through a viewed batch's pages.
static PPU_HOT uint8_t view_nt_byte(uint16_t vb, unsigned offset) {
    const uint8_t byte = ppu_step.nt_pages[(vb >> 10) & 3][offset];
    return ppu_step.ext_bytes ? view_bg_nt(byte, offset) : byte;
}

// A background pattern byte under a lent split tile or extended
// attributes: the split's page, or the page of the last picked byte's bank.
static PPU_HOT bool view_bg_chr_lent() {
    return ppu_step.ext_bytes && (ppu_step.split_on || ppu_step.ext_chr);
}
static PPU_HOT uint8_t view_bg_chr(uint16_t address) {
    const unsigned e = address >> 10 & 3;
    const uint32_t off = ppu_step.split_on ? ppu_step.split_chr[e] : ppu_step.ext_chr[(ppu_step.ext_last & 0x3Fu) << 2 | e];
    return cart.chr_mem[off + (address & 0x3FFu)];
}
