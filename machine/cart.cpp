// Placeholder board: linear NROM-style slots until the board framework lands.
#include "machine/cart.h"
#include <cstring>

CartState cart;

bool cart_is_supported(uint32_t mapper) { return mapper == 0; }

void cart_reset() {
    memset(&cart.regs, 0, sizeof cart.regs);
    for (int i = 0; i < 8; i++) {
        cart.slots[i] = cart.prg_pages ? ((uint32_t)i & (cart.prg_pages - 1)) << 12 : 0;
        cart.slots[8 + i] = cart.chr_pages ? ((uint32_t)i & (cart.chr_pages - 1)) << 10 : 0;
        cart.chr_writable[i] = cart.chr_is_ram;
    }
}
bool cart_cpu_read(uint16_t addr, uint8_t* byte) {
    if (addr >= 0x6000 && cart.has_wram && cart.wram_readable && cart.wram_size) {
        *byte = cart.wram[(cart.wram_base + (addr & 0x1FFF)) % cart.wram_size];
        return true;
    }
    return false;
}
void cart_cpu_read_notify(uint16_t, uint8_t) {}
void cart_cpu_write(uint16_t addr, uint8_t value) {
    if (addr >= 0x6000 && addr < 0x8000 && cart.has_wram && cart.wram_writable && cart.wram_size)
        cart.wram[(cart.wram_base + (addr & 0x1FFF)) % cart.wram_size] = value;
}
void cart_m2_clock() {}
void cart_disk_cycle() {}
void cart_ppu_addr(uint16_t) {}
uint8_t cart_chr_read(uint16_t addr) {
    return cart.chr_mem ? cart.chr_mem[cart.slots[8 + ((addr >> 10) & 7)] + (addr & 0x3FF)] : 0;
}
bool cart_irq_line() { return cart.regs.irq_out != 0; }
double cart_audio_sample() { return 0.0; }
bool cart_famicom_audio() { return false; }
void cart_state_dump(FILE*) {}
uint64_t cart_state_hash(uint64_t h) { return h; }
bool cart_pc_in_rom(uint16_t addr) {
    return addr >= 0x8000 && !(cart.slots[addr >> 12 & 7] & (CART_SLOT_WRAM | CART_SLOT_OPEN));
}
size_t mach_save_data_size(int) { return 0; }
bool mach_save_data_read(int, uint8_t*, size_t) { return false; }
bool mach_save_data_write(int, const uint8_t*, size_t) { return false; }
