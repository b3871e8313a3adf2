// Presentation helpers for frame composers: per-line PPU facts, palette,
// pattern and nametable reads without side effects, and the sprite painter.
#include "engine/present.h"
#include "machine/cart.h"
#include "machine/ppu.h"

// Gives frame composers the facts the PPU recorded for each line, and paints sprites from OAM. The
// line readers go through line_info, which clamps the line to 0 to 239, and decode the control,
// mask and scroll bits found there. The painter combines those records with the pattern and
// palette readers, which work on the current palette and cartridge banks.
static const PpuLineInfo& line_info(int line) {
    if (line < 0) line = 0;
    if (line > 239) line = 239;
    return ppu_line_info[line];
}

uint32_t cyc_present_line_bg_table(int line) { return (line_info(line).ctrl & 0x10) ? 0x1000 : 0; }
uint32_t cyc_present_line_sprite_table(int line) { return (line_info(line).ctrl & 0x08) ? 0x1000 : 0; }
int cyc_present_line_tall_sprites(int line) { return (line_info(line).ctrl & 0x20) ? 1 : 0; }
uint8_t cyc_present_line_mask(int line) { return line_info(line).mask; }

int cyc_present_line_scroll_x(int line) {
    const PpuLineInfo& r = line_info(line);
    // Position in a plane 64 tiles wide, with bit 10 of v choosing the right half. Adding 64 keeps
    // the sum positive: tile 0 becomes 62, so the line starts at 496 plus the fine scroll.
    int coarse = (r.v & 0x1F) + 32 * ((r.v >> 10) & 1);
    // The -2 undoes the two tiles fetched ahead at the end of the previous line.
    return ((coarse - 2 + 64) % 64) * 8 + (r.fine_x & 7);
}

// Nametables are 30 rows high: row 5 in the lower one with fine scroll 3 gives (5 + 30) * 8 + 3 =
// 283.
int cyc_present_line_scroll_y(int line) {
    const PpuLineInfo& r = line_info(line);
    return (((r.v >> 5) & 0x1F) + 30 * ((r.v >> 11) & 1)) * 8 + ((r.v >> 12) & 7);
}

uint8_t cyc_present_palette_ram(int index) { return ppu.palette[index & 0x1F] & 0x3F; }

// The last line's emphasis stands for the whole picture; each of its 8 values selects a block of
// 64 colours.
static uint32_t emphasis_base() { return (uint32_t)(line_info(239).mask >> 5) * 64; }

uint32_t cyc_present_palette_rgb(int index) {
    return ppu_palette_rgb[emphasis_base() + cyc_present_palette_ram(index)];
}

uint32_t cyc_present_color_rgb(int colour) { return ppu_palette_rgb[emphasis_base() + (colour & 0x3F)]; }

uint8_t cyc_present_chr_read(uint32_t address) {
    if (!cart.chr_mem || cart.chr_size == 0) return 0;
    uint16_t a = (uint16_t)(address & 0x1FFF);
    uint32_t offset = cart.chr_banked_by_board ? cart_chr_offset(a) : cart.slots[8 + (a >> 10)] + (a & 0x3FF);
    if (cart.chr_is_ram) offset %= cart.chr_size;
    if (offset >= cart.chr_size) return 0;
    return cart.chr_mem[offset];
}

uint8_t cyc_present_nt_read(uint32_t address) {
    uint16_t a = (uint16_t)(address & 0xFFF);
    uint32_t page;
    if (cart.nt_page_picker) {
        page = cart_ciram_a10((uint16_t)(0x2000 | a)) & 0x400;
    } else {
        if (cart.header.four_screen) return ppu.ciram[a];
        switch (cart.mirroring) {
        // Bit 11 selects the page, moved down to bit 10: 0x2800 reads page 0x400, 0x2400 page 0.
        case MIRROR_HORIZONTAL: page = (a >> 1) & 0x400; break;
        case MIRROR_VERTICAL: page = a & 0x400; break;
        case MIRROR_ONE_LOWER: page = 0; break;
        default: page = 0x400; break;
        }
    }
    return ppu.ciram[page + (a & 0x3FF)];
}

// coverage, if given, has one byte per frame pixel, nonzero where the background is opaque.
void cyc_present_draw_sprites(uint32_t* frame, int width, int line_limit, int left, const uint8_t* coverage,
                              PresentSpriteFn callback, void* data) {
    if (!frame || width <= 0) return;
    // Painting from 63 down lets lower indexes land on top.
    for (int s = 63; s >= 0; s--) {
        const uint8_t* o = &ppu.oam[s * 4];
        int y = o[0], tile = o[1], attr = o[2], x = o[3];
        if (y >= 239) continue;
        int top = y + 1;
        const PpuLineInfo& info = line_info(top);
        if (!(info.mask & 0x10)) continue;
        bool tall = info.ctrl & 0x20;
        int height = tall ? 16 : 8;
        uint32_t table = (info.ctrl & 0x08) ? 0x1000 : 0;
        int column = left + x;
        int original = column;
        if (callback && !callback(s, x, top, &column, data)) continue;
        // A sprite the callback moved is exempt from the left-column clip below, which goes by the
        // original x.
        bool moved = column != original;
        for (int r = 0; r < height; r++) {
            int line = top + r;
            if (line < 0 || line >= line_limit || line >= 240) continue;
            int t = (attr & 0x80) ? height - 1 - r : r;
            // Tall sprites take the table from tile bit 0 and rows 8 to 15 from the next tile:
            // tile 0x25, row 10 reads 0x1000 + 0x25 * 16 + 2 = 0x1252.
            uint32_t address = tall ? (uint32_t)(tile & 1) * 0x1000 + (uint32_t)((tile & 0xFE) + (t > 7)) * 16 + (t & 7)
                                    : table + (uint32_t)tile * 16 + (t & 7);
            uint8_t lo = cyc_present_chr_read(address), hi = cyc_present_chr_read(address + 8);
            uint8_t line_mask = cyc_present_line_mask(line);
            for (int k = 0; k < 8; k++) {
                int bit = (attr & 0x40) ? k : 7 - k;
                int value = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                int dx = column + k;
                if (dx < 0 || dx >= width || value == 0) continue;
                if (x + k < 8 && !(line_mask & 0x04) && !moved) continue;  // left-column clip
                size_t at = (size_t)line * (size_t)width + (size_t)dx;
                if ((attr & 0x20) && coverage && coverage[at]) continue;  // behind opaque background
                frame[at] = cyc_present_palette_rgb(0x10 + (attr & 3) * 4 + value);
            }
        }
    }
}
