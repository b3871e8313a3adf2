// Taito X1-005 (80, 207) and X1-017 (82, 552): registers at $7EF0-$7EFF,
// three 8 KB PRG banks, 2 KB + 1 KB CHR banks and the internal RAM that
// answers only behind its enable values.
#include "machine/boards/boards.h"

// A write to $7EF0-$7EFF stores one register and then x1_banks rebuilds the PRG, CHR and mirroring
// state from all of them. Both chips keep their values in the same BoardRegs fields but decode the
// addresses differently. Reads and writes of the internal RAM both go through ram_index, so one
// enable check governs both directions.
static BoardRegs& r = cart.regs;

static bool is_x1017() { return cart.mapper == 82 || cart.mapper == 552; }

static uint32_t prg_bank(uint8_t v) {
    switch (cart.mapper) {
    case 82: return (v >> 2) & 15u;
    case 552: {
        uint32_t p = 0;
        // Board 552 wires the six bank bits in reverse order: $01 selects bank 32, $03 bank 48.
        for (int b = 0; b < 6; b++) p |= ((v >> b) & 1u) << (5 - b);
        return p;
    }
    default: return v & 0x3Fu;
    }
}

static void x1_banks() {
    set_prg8(0, prg_bank(r.reg[6]));
    set_prg8(2, prg_bank(r.reg[7]));
    set_prg8(4, prg_bank(r.chr0));
    set_prg8(6, (cart.prg_pages - 1) >> 1);
    // On X1-017, ctrl bit 1 swaps the CHR halves: the 2 KB pairs move to slots 4-7 and the four 1
    // KB banks to 0-3.
    const int lo = (is_x1017() && (r.ctrl & 2)) ? 4 : 0;
    set_chr1(lo + 0, r.reg[0] & ~1u);
    set_chr1(lo + 1, r.reg[0] | 1u);
    set_chr1(lo + 2, r.reg[1] & ~1u);
    set_chr1(lo + 3, r.reg[1] | 1u);
    for (int i = 0; i < 4; i++) set_chr1((lo ^ 4) + i, r.reg[2 + i]);
    // Board 207 is left out because its nametable page comes from bit 7 of the 2 KB CHR registers,
    // see x1_ciram_a10.
    if (cart.mapper != 207) cart.mirroring = (r.ctrl & 1) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
}

void x1_reset() { x1_banks(); }

// Internal-RAM index of a $6000-$7FFF address, -1 when nothing answers.
static int32_t ram_index(uint16_t addr) {
    if (is_x1017()) {
        static const uint8_t keys[3] = {0xCA, 0x69, 0x84};
        // Windows of 2, 2 and 1 KB each need their own enable value; from $7400 on nothing
        // answers.
        const unsigned w = addr < 0x6800 ? 0 : addr < 0x7000 ? 1 : addr < 0x7400 ? 2 : 3;
        return (w < 3 && r.vrc_chr[w] == keys[w]) ? addr - 0x6000 : -1;
    }
    // X1-005 has 128 bytes, seen twice in $7F00-$7FFF: $7F80 reads index 0.
    return (addr >= 0x7F00 && r.vrc_chr[0] == 0xA3) ? addr & 0x7F : -1;
}

bool x1_write(uint16_t addr, uint8_t v) {
    if (addr < 0x6000 || addr >= 0x8000) return false;
    if (addr >= 0x7EF0 && addr <= 0x7EFF) {
        const unsigned n = addr & 15;
        if (n < 6) {
            r.reg[n] = v;
        } else if (n == 6) {
            r.ctrl = v;
        } else if (is_x1017()) {
            if (n <= 9) r.vrc_chr[n - 7] = v;
            else if (n == 10) r.reg[6] = v;
            else if (n == 11) r.reg[7] = v;
            else if (n == 12) r.chr0 = v;
        } else {
            if (n == 8 || n == 9) r.vrc_chr[0] = v;
            else if (n >= 10) {
                // Each PRG register answers at two addresses: n = 12 and 13 both give 1, the
                // second bank.
                const unsigned which = (n - 10) >> 1;
                if (which == 0) r.reg[6] = v;
                else if (which == 1) r.reg[7] = v;
                else r.chr0 = v;
            }
        }
        x1_banks();
        return true;
    }
    const int32_t index = ram_index(addr);
    if (index >= 0 && cart.has_wram && cart.wram_size) cart.wram[(uint32_t)index % cart.wram_size] = v;
    // The whole $6000-$7FFF window counts as handled, even when the RAM is disabled and the byte
    // is dropped.
    return true;
}

AsicRead x1_read(uint16_t addr, uint8_t* byte) {
    if (addr < 0x6000) return ASIC_OPEN_BUS;
    if (addr >= 0x7EF0 && addr <= 0x7EFF) return ASIC_OPEN_BUS;
    const int32_t index = ram_index(addr);
    if (index < 0 || !cart.has_wram || !cart.wram_size) return ASIC_OPEN_BUS;
    *byte = cart.wram[(uint32_t)index % cart.wram_size];
    return ASIC_DRIVEN;
}

// $2000-$27FF follows the first 2 KB CHR register, $2800-$2FFF the second.
uint16_t x1_ciram_a10(uint16_t addr) { return (r.reg[(addr >> 11) & 1] & 0x80) ? 0x400 : 0; }
