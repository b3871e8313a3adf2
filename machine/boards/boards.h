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
void mmc3_a12_edge(bool high, uint64_t cycle);  // boards with CART_WATCH_A12
uint32_t mmc3_clocks_to_irq();
void mmc3_m2_clock();
uint16_t mmc3_ciram_a10(uint16_t addr);
// Board registers of a loaded state that the family uses as indexes.
bool mmc3_regs_valid(const BoardRegs& r, uint32_t mapper);

// ASIC boards (Namco 163/175/340, FME-7/5B, Bandai FCG, Taito X1, MMC2/MMC4,
// SS88006, Irem G-101/H3001, Sunsoft-3/4, NTDEC 2722): one dispatch per
// board operation, to the family files below.
enum AsicRead { ASIC_NOT_DECODED = 0, ASIC_OPEN_BUS, ASIC_DRIVEN };
bool asic_is_board(uint32_t mapper);
void asic_reset();
AsicRead asic_cpu_read(uint16_t addr, uint8_t* byte);
bool asic_cpu_write(uint16_t addr, uint8_t v);  // true: a $6000-$7FFF write was claimed
void asic_m2_clock();
void asic_ppu_addr(uint16_t addr);
bool asic_chr_read(uint16_t addr, uint8_t* byte);
bool asic_ciram_a10(uint16_t addr, uint16_t* page);
bool asic_nt_read(uint16_t addr, uint8_t* byte);
bool asic_nt_write(uint16_t addr);
void asic_ppu_read_end(bool strobe);
double asic_audio_sample();
void asic_state_dump(FILE* f);
void asic_state_hash(uint64_t* x);
bool asic_regs_valid(const CartState* c);

// Namco 163 (19) and 175/340 (210).
void n163_reset();
AsicRead n163_read(uint16_t addr, uint8_t* byte);
bool n163_write(uint16_t addr, uint8_t v);
void n163_m2_clock();
uint16_t n163_ciram_a10(uint16_t addr);
bool n163_nt_read(uint16_t addr, uint8_t* byte);
bool n163_nt_write(uint16_t addr);
double n163_audio_sample();

// Sunsoft FME-7 / 5B (69).
void fme7_reset();
AsicRead fme7_read(uint16_t addr, uint8_t* byte);
void fme7_write(uint16_t addr, uint8_t v);
void fme7_m2_clock();
double fme7_audio_sample();
void fme7_state_dump(FILE* f);

// Bandai FCG / LZ93D50 family (16, 153, 157, 159).
void bandai_reset();
AsicRead bandai_read(uint16_t addr, uint8_t* byte);
bool bandai_write(uint16_t addr, uint8_t v);
void bandai_m2_clock();
void bandai_ppu_addr(uint16_t addr);

// 24C01/24C02 serial EEPROM.
void eeprom_step(EepromState* e, uint8_t scl, uint8_t sda, uint64_t now);
void eeprom_commit(EepromState* e, uint64_t now);
inline bool eeprom_pulls_sda(const EepromState* e) { return e->size && e->sda_drive; }

// Taito X1-005 (80, 207) and X1-017 (82, 552).
void x1_reset();
AsicRead x1_read(uint16_t addr, uint8_t* byte);
bool x1_write(uint16_t addr, uint8_t v);
uint16_t x1_ciram_a10(uint16_t addr);

// MMC2/MMC4 (9, 10), SS88006 (18), G-101 (32), H3001 (65), Sunsoft-3 (67),
// Sunsoft-4 (68), NTDEC 2722 (40).
void other_reset();
AsicRead other_read(uint16_t addr, uint8_t* byte);
bool other_write(uint16_t addr, uint8_t v);
void other_m2_clock();
void other_chr_arm(uint16_t addr);
void other_ppu_read_end(bool strobe);
bool other_nt_read(uint16_t addr, uint8_t* byte);
bool other_nt_write(uint16_t addr);
// Work-RAM store at a wram index, with the RAM-write watch.
void cart_wram_store(uint32_t index, uint8_t value);

// MMC5 (5).
void mmc5_reset();
bool mmc5_read(uint16_t addr, uint8_t* byte);
void mmc5_read_notify(uint16_t addr, uint8_t value);
void mmc5_write(uint16_t addr, uint8_t v);  // every CPU write, also below $4020
void mmc5_m2_clock();
uint8_t mmc5_chr_read(uint16_t addr);
uint32_t mmc5_chr_offset(uint16_t addr);
bool mmc5_nt_read(uint16_t addr, bool strobe, uint8_t* byte);
bool mmc5_nt_write(uint16_t addr, uint8_t v);
void mmc5_ppu_read_end(bool strobe);
bool mmc5_irq_line();
double mmc5_audio_sample();
uint32_t mmc5_audio_steady();                          // M2 clocks ahead with the level as it is
void mmc5_catch_up(uint64_t first, uint64_t last);     // mmc5_m2_clock of credited cycles first..last
uint32_t mmc5_irq_quiet(uint32_t max);                 // clocks ahead (at most max) with the IRQ line as it is
bool mmc5_regs_valid(const BoardRegs& r);

// VRC family (21-26, 73, 75, 85).
bool vrc_is_board(uint32_t mapper);
bool vrc_is_vrc2();
bool vrc_is_vrc4();
void vrc_reset();
void vrc_write(uint16_t addr, uint8_t v);
// $6000-$7FFF decodes of VRC2/VRC4 (2 KB work RAM, the VRC2 latch).
bool vrc_low_read(uint16_t addr, uint8_t* byte, bool* claimed);
bool vrc_low_write(uint16_t addr, uint8_t v);  // true: claimed
void vrc_m2_clock();
void vrc_m2_catch_up(uint64_t first, uint64_t last);  // vrc_m2_clock of cycles first..last
uint32_t vrc_irq_quiet(uint32_t max);  // cycles ahead in which the IRQ output cannot rise
uint32_t vrc7_audio_steady();          // cycles ahead in which the FM output stays as it is
uint16_t vrc6_ciram_a10(uint16_t addr);
bool vrc6_nt_read(uint16_t addr, uint8_t* byte);
bool vrc6_nt_write(uint16_t addr, uint8_t v);
double vrc6_audio_sample();
bool vrc_regs_valid(const BoardRegs& r);

// VRC7 sound: the FM core behind the register glue.
void vrc7_core_reset();
void vrc7_core_write(uint8_t address, uint8_t value);
void vrc7_core_sound_reset();  // $E000 bit 6 rising: reset keeping the vibrato phase
void vrc7_core_clock();        // per CPU cycle
void vrc7_core_run(uint64_t first, uint32_t n);  // the clocks of cycles first..first+n-1
double vrc7_audio_sample();
// The next logged chip step at a cycle <= last: its cycle and level.
bool vrc7_audio_change(uint64_t last, uint64_t* cycle, double* level);
extern bool vrc7_span_steps;  // off: audio batches end at each chip step
void vrc7_core_drop();                    // any other board: no core
uint64_t vrc7_core_fingerprint(uint64_t h);  // the core's fields, when one exists
bool vrc7_fm_register(uint8_t address);   // the chip takes writes to this register
