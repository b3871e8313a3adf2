// Routes the board operations of the ASIC boards to their family files.
#include "machine/boards/boards.h"

namespace {
// Sorts the loaded mapper number into one of five chip families and forwards each board operation
// to that family's handler. Reset, CPU reads and writes and the M2 clock go through family(), so a
// mapper number it does not list does nothing there and reads as not decoded. The narrower hooks
// for pattern fetches, nametables, sound and state test cart.mapper directly, because only some
// boards of a family use them: 210 shares a family with 19 but none of its nametable or sound
// hooks.
enum Family { F_NONE, F_N163, F_FME7, F_BANDAI, F_X1, F_OTHER };

Family family(uint32_t m) {
    switch (m) {
    case 19: case 210: return F_N163;
    case 69: return F_FME7;
    case 16: case 153: case 157: case 159: return F_BANDAI;
    case 80: case 82: case 207: case 552: return F_X1;
    case 9: case 10: case 18: case 32: case 40: case 65: case 67: case 68: return F_OTHER;
    }
    return F_NONE;
}
}  // namespace

bool asic_is_board(uint32_t m) { return family(m) != F_NONE; }

void asic_reset() {
    switch (family(cart.mapper)) {
    case F_N163: n163_reset(); break;
    case F_FME7: fme7_reset(); break;
    case F_BANDAI: bandai_reset(); break;
    case F_X1: x1_reset(); break;
    case F_OTHER: other_reset(); break;
    case F_NONE: break;
    }
}

// The caller must set *byte first: bandai_read can change single bits of it and keep the others.
AsicRead asic_cpu_read(uint16_t addr, uint8_t* byte) {
    switch (family(cart.mapper)) {
    case F_N163: return n163_read(addr, byte);
    case F_FME7: return fme7_read(addr, byte);
    case F_BANDAI: return bandai_read(addr, byte);
    case F_X1: return x1_read(addr, byte);
    case F_OTHER: return other_read(addr, byte);
    case F_NONE: break;
    }
    return ASIC_NOT_DECODED;
}

bool asic_cpu_write(uint16_t addr, uint8_t v) {
    switch (family(cart.mapper)) {
    case F_N163: return n163_write(addr, v);
    // fme7_write reports nothing, so its writes count as unclaimed.
    case F_FME7: fme7_write(addr, v); return false;
    case F_BANDAI: return bandai_write(addr, v);
    case F_X1: return x1_write(addr, v);
    case F_OTHER: return other_write(addr, v);
    case F_NONE: break;
    }
    return false;
}

void asic_m2_clock() {
    switch (family(cart.mapper)) {
    case F_N163: n163_m2_clock(); break;
    case F_FME7: fme7_m2_clock(); break;
    case F_BANDAI: bandai_m2_clock(); break;
    case F_OTHER: other_m2_clock(); break;
    default: break;
    }
}

void asic_ppu_addr(uint16_t addr) {
    if (family(cart.mapper) == F_BANDAI) bandai_ppu_addr(addr);
}

bool asic_chr_read(uint16_t addr, uint8_t* byte) {
    if (cart.mapper != 9 && cart.mapper != 10) return false;
    // Arming only records the address. The latch moves in other_ppu_read_end, so this fetch still
    // takes its byte from the old bank.
    other_chr_arm(addr);
    *byte = cart.chr_mem ? cart.chr_mem[cart.slots[8 + ((addr >> 10) & 7)] + (addr & 0x3FFu)] : 0;
    return true;
}

bool asic_ciram_a10(uint16_t addr, uint16_t* page) {
    switch (cart.mapper) {
    case 19: *page = n163_ciram_a10(addr); return true;
    case 207: *page = x1_ciram_a10(addr); return true;
    }
    return false;
}

bool asic_nt_read(uint16_t addr, uint8_t* byte) {
    switch (cart.mapper) {
    case 19: return n163_nt_read(addr, byte);
    case 68: return other_nt_read(addr, byte);
    }
    return false;
}

bool asic_nt_write(uint16_t addr) {
    switch (cart.mapper) {
    case 19: return n163_nt_write(addr);
    case 68: return other_nt_write(addr);
    }
    return false;
}

void asic_ppu_read_end(bool strobe) {
    if (cart.mapper == 9 || cart.mapper == 10) other_ppu_read_end(strobe);
}

double asic_audio_sample() {
    switch (cart.mapper) {
    case 19: return n163_audio_sample();
    case 69: return fme7_audio_sample();
    }
    return 0.0;
}

void asic_state_dump(FILE* f) {
    if (cart.mapper == 69) fme7_state_dump(f);
}

// Order-sensitive fold over raw bytes, wrapping at 64 bits. From x = 1, bytes 2 and 3 give 133,
// then 17426. Reordering or resizing a hashed struct therefore changes the result.
static void fold_area(uint64_t* x, const void* p, size_t n) {
    const uint8_t* b = (const uint8_t*)p;
    for (size_t i = 0; i < n; i++) *x = *x * 131 + b[i];
}

void asic_state_hash(uint64_t* x) {
    const BoardRegs& r = cart.regs;
    switch (cart.mapper) {
    case 19: case 210:
        fold_area(x, &r.n163, sizeof r.n163);
        *x = *x * 131 + cart.ciram_slots;
        break;
    case 18: fold_area(x, &r.ss88006, sizeof r.ss88006); break;
    case 69: fold_area(x, &r.fme7, sizeof r.fme7); break;
    }
}

bool asic_regs_valid(const CartState* c) {
    for (const EepromState& e : c->eeprom)
        if (e.size > 256 || e.bit_count > 8) return false;
    if (c->mapper == 69 && c->regs.fme7.command > 15) return false;  // indexes the CHR registers
    // barcode_bit reads any module index below module_count, so the count may equal the array size
    // but not exceed it.
    return c->datach.module_count <= sizeof c->datach.modules;
}
