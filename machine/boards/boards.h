// Bank-slot helpers shared by the board families and the per-family entry
// points that cart.cpp dispatches to by mapper number.
#pragma once
#include "machine/cart.h"

// 4 KB PRG page / 1 KB CHR page offsets, wrapped to the buffers.
inline uint32_t prg_page_off(uint32_t page) { return (page & (cart.prg_pages - 1)) << 12; }
inline uint32_t chr_page_off(uint32_t page) {
    uint32_t off = (page & (cart.chr_pages - 1)) << 10;
    if (cart.chr_is_ram && cart.chr_size) off %= cart.chr_size;
    return off;
}
inline void set_prg4(int slot, uint32_t page) { cart.slots[slot] = prg_page_off(page); }
inline void set_prg8(int slot, uint32_t bank) {
    set_prg4(slot, bank * 2);
    set_prg4(slot + 1, bank * 2 + 1);
}
inline void set_prg16(int slot, uint32_t bank) {
    for (int i = 0; i < 4; i++) set_prg4(slot + i, bank * 4 + i);
}
inline void set_prg32(uint32_t bank) {
    for (int i = 0; i < 8; i++) set_prg4(i, bank * 8 + i);
}
inline void set_chr1(int slot, uint32_t page) { cart.slots[8 + slot] = chr_page_off(page); }
inline void set_chr4(int slot, uint32_t bank) {
    for (int i = 0; i < 4; i++) set_chr1(slot + i, bank * 4 + i);
}
inline void set_chr8(uint32_t bank) {
    for (int i = 0; i < 8; i++) set_chr1(i, bank * 8 + i);
}
inline void set_prg_linear() {
    for (int i = 0; i < 8; i++) set_prg4(i, i);
}
inline void set_chr_linear() {
    for (int i = 0; i < 8; i++) set_chr1(i, i);
}
// Last 16 KB bank number of the PRG buffer.
inline uint32_t last_prg16() { return (cart.prg_pages - 1) >> 2; }

// Value the PRG side drives at a $8000-$FFFF address during a write.
uint8_t cart_prg_byte(uint16_t addr);
// Work-RAM store through the common $6000-$7FFF path.
void cart_wram_write(uint16_t addr, uint8_t value);
uint64_t cart_cycle();

// Discrete-logic boards.
bool disc_is_board(uint32_t mapper);
void disc_reset();
bool disc_write(uint16_t addr, uint8_t v);  // true: a window below $8000 claimed it
void disc_ppu_addr(uint16_t addr);
bool disc_chr_override(uint16_t addr, uint8_t* byte);
void disc_ppudata_read();

// MMC1 (1, 155).
void mmc1_reset();
void mmc1_write(uint16_t addr, uint8_t v);
void mmc1_ppu_addr(uint16_t addr);
bool mmc1_is_1a();

// MMC3 family (4, 118, 119, 206, 88, 95, 154, 76, 64, 158, 33, 48).
bool mmc3_is_board(uint32_t mapper);
void mmc3_reset();
void mmc3_write(uint16_t addr, uint8_t v);
void mmc3_ppu_addr(uint16_t addr);
void mmc3_m2_clock();
uint16_t mmc3_ciram_a10(uint16_t addr);
// Board registers of a loaded state that the family uses as indexes.
bool mmc3_regs_valid(const BoardRegs& r, uint32_t mapper);
