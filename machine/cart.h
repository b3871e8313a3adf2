// Cartridge block (CartState), header and ROM database rows, image loading,
// battery save regions and the board operations the bus, PPU and APU call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CartHeader {
    uint32_t prg_size;
    uint32_t chr_size;
    uint32_t prg_ram;
    uint32_t prg_nvram;
    uint32_t chr_ram;
    uint32_t chr_nvram;
    uint16_t mapper;
    uint8_t submapper;
    uint8_t nes2;
    uint8_t four_screen;
    uint8_t vertical;
    uint8_t battery;
    uint8_t trainer;
    uint8_t timing;
    uint8_t console_type;
    uint64_t data_offset;
};

// Board registers shared by all families; family areas follow.
struct BoardRegs {
    uint8_t shift, shift_count, ctrl, chr0, chr1, prg;
    uint64_t write_mark;
    uint8_t bank_select;
    uint8_t reg[8];
    uint8_t mirror_reg, ram_protect, irq_latch, irq_counter, irq_reload, irq_enable, irq_out, a12;
    uint64_t a12_low_since;
    uint8_t latch;
    uint8_t latch2;
    uint8_t pattern_pending;
    uint16_t pattern_addr;
    uint16_t vrc_chr[8];
    uint16_t irq_latch16;
    uint16_t irq_counter16;
    int16_t irq_prescaler;
    uint8_t irq_mode;
};

struct CartState {
    uint8_t* prg_rom;
    uint32_t prg_size;
    uint32_t prg_pages;
    uint8_t* chr_mem;
    uint32_t chr_size;
    uint32_t chr_pages;
    uint8_t chr_is_ram;
    uint32_t chr_ram_offset;
    uint32_t chr_ram_size;
    uint8_t chr_writable[8];
    uint8_t ciram_slots;
    uint32_t slots[16];
    CartHeader header;
    uint8_t extra_ram[1024];
    uint32_t wram_size;
    uint32_t wram_base;
    uint16_t mapper;
    uint8_t mirroring;
    uint8_t watches_ppu_bus;
    uint8_t m2_clocked;
    uint8_t is_disk;
    uint8_t wram[131072];
    uint8_t has_wram, wram_readable, wram_writable;
    BoardRegs regs;
};

extern CartState cart;

enum : uint32_t { CART_SLOT_WRAM = 0x80000000u, CART_SLOT_OPEN = 0x40000000u };

// Image loading and the ROM database.
uint32_t rom_crc32(uint32_t crc, const uint8_t* bytes, size_t length);
bool cart_parse_header(const uint8_t* file, size_t length, CartHeader* out);
bool cart_load_image_header(const uint8_t* file, size_t length, CartHeader* out);
bool cart_validate(const CartHeader* h);
bool cart_load_ines(const uint8_t* file, size_t length);

// Board operations.
bool cart_is_supported(uint32_t mapper);
void cart_reset();
bool cart_cpu_read(uint16_t addr, uint8_t* byte);
void cart_cpu_read_notify(uint16_t addr, uint8_t value);
void cart_cpu_write(uint16_t addr, uint8_t value);
void cart_m2_clock();
void cart_disk_cycle();
void cart_ppu_addr(uint16_t addr);
uint8_t cart_chr_read(uint16_t addr);
bool cart_irq_line();
double cart_audio_sample();
bool cart_famicom_audio();
void cart_state_dump(FILE* f);
uint64_t cart_state_hash(uint64_t h);
bool cart_pc_in_rom(uint16_t addr);

// Battery-backed save regions.
size_t mach_save_data_size(int region);
bool mach_save_data_read(int region, uint8_t* dst, size_t size);
bool mach_save_data_write(int region, const uint8_t* src, size_t size);
