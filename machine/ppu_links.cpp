// Default board and presentation hooks used by the PPU until the board
// framework and the presentation layer provide theirs.
#include "machine/ppu_internal.h"

__attribute__((weak)) uint32_t cart_chr_offset(uint16_t addr) {
    return cart.slots[8 + ((addr >> 10) & 7)] | (addr & 0x3FF);
}
__attribute__((weak)) uint16_t cart_ciram_a10(uint16_t) { return 0; }
__attribute__((weak)) bool cart_nt_read(uint16_t, bool, uint8_t*) { return false; }
__attribute__((weak)) bool cart_nt_write(uint16_t, uint8_t) { return false; }
__attribute__((weak)) void cart_ppu_read_end(bool) {}
__attribute__((weak)) void cart_ppudata_read_notify() {}
__attribute__((weak)) bool cyc_present_background_pixel(uint32_t, uint8_t, uint8_t) { return false; }
