// PPU bus: background fetch schedule, commit into the shifters, scroll
// increments, pattern-address register, the $2007 read/write chains and the
// decode of a bus cycle into nametable RAM, palette RAM or the board.
#include "machine/ppu/internal.h"

// Scroll stepping, line-end fetches and the $2007 access pipeline share v, vbus and the low
// address byte held in octal_latch. A dot's first half calls ppu_bus_signals_a, which works out
// the read, write and address strobes and may drive v onto the bus. Its second half ends with
// ppu_bus_signals_b, which moves v on, refills the read buffer and performs writes. Even rl and wl
// entries are set in the first half from the odd ones, and the odd ones in the second from the
// even, so neither call can be left out or swapped.
void ppu_increment_y() {
    if (ppu.copy_v) {
        ppu.v = ppu.w2006_value & ppu.w2006_old_v & 0x7FFF;
        return;
    }
    uint16_t v = ppu.v;
    if ((v & 0x7000) != 0x7000) {
        v = (uint16_t)((v + 0x1000) & 0x7FFF);
    } else {
        v &= 0x0FFF;
        unsigned cy = (v >> 5) & 31;
        if (cy == 29) {
            cy = 0;
            v ^= 0x0800;
        } else if (cy == 31) {
            cy = 0;
        } else {
            cy++;
        }
        v = (uint16_t)((v & ~0x03E0) | cy << 5);
    }
    ppu.v = v;
}

// Dots 0 and 337-340 of a rendering line (and line 240, dot 0).
void ppu_line_end_fetch() {
    // Latched before the switch moves vbus, so a read still in progress keeps the low byte of the
    // previous address; the matching line at the end takes the new address when ale is up without
    // rd.
    if (ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
    switch (ppu.dot) {
    case 0:
        ppu_pattern_address();
        ppu.par_chr &= 0x1FF7;
        if (!ppu_is_pre_line()) ppu.vbus = ppu.par_chr;
        break;
    case 337:
    case 339:
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        break;
    case 338:
        ppu.vbus = (uint16_t)(0x2000 | (ppu.v & 0x0FFF));
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 1;
        break;
    default:  // 340
        ppu.fetch_data = ppu_bus_read();
        break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

void ppu_bus_signals_a(bool blank) {
    const bool odd = ppu.dot & 1;
    ppu.pal_enable = ((ppu.vbus & 0x3F00) == 0x3F00) && blank;
    ppu.blnk_latch = blank;
    // With the chains at rest, every stage would come out unchanged, so dot parity and blanking
    // alone decide rd and ale.
    if (ppu_step.bus_quiet) {
        ppu.rd = !blank && !odd;
        if (ppu_read_end_wanted()) cart_ppu_read_end(ppu.rd != 0);
        ppu.ale = !blank && odd;
        return;
    }
    // From rest, an rd_sr raised before a first half gives rd_ale in the second such half and
    // pd_rb in the fourth. A wr_sr gives wr_ale in the second, db_par in the third second half
    // and, through tstep_latch, the v step one dot after that.
    uint8_t* rl = ppu.rl;
    rl[2] = !rl[1];
    rl[0] = ppu.rd_sr;
    rl[4] = !rl[3];
    ppu.pd_rb = !rl[3] && !rl[2];
    ppu.rd_ale = rl[3] && rl[2];
    ppu.rd = ppu.pd_rb || (!blank && !odd);
    if (ppu_read_end_wanted()) cart_ppu_read_end(ppu.rd != 0);
    uint8_t* wl = ppu.wl;
    wl[2] = !wl[1];
    wl[0] = ppu.wr_sr;
    wl[4] = !wl[3];
    ppu.wr_ale = wl[3] && wl[2];
    ppu.tstep_latch = ppu.db_par;
    ppu.ale = ppu.rd_ale || ppu.wr_ale || (!blank && odd);
    if ((ppu.rd_ale || ppu.wr_ale) && !ppu.rd) {
        ppu.vbus = ppu.v;
        ppu.octal_latch = (uint8_t)ppu.v;
    }
}

static void bus_write_latched() {
    const uint8_t value = ppu.write_data;
    const uint16_t vb = ppu.vbus;
    if ((vb & 0x3FFF) >= 0x3F00) {
        ppu.palette[ppu_palette_index(vb)] = value & 0x3F;
    } else if (vb & 0x2000) {
        if (!cart_nt_write((uint16_t)((vb & 0x3F00) | ppu.octal_latch), value))
            ppu.ciram[ppu_ciram_address()] = value;
    } else if (ppu.wr) {
        const uint16_t address = (uint16_t)((vb & 0x1F00) | ppu.octal_latch);
        // Slots are 1 KB each: address 0x1400 gives slot 5. A slot mapped to ciram takes the write
        // there; otherwise it lands only if the slot is writable and chr_mem exists.
        const unsigned slot = address >> 10;
        if (cart.ciram_slots & (1u << slot))
            ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF] = value;
        else if (cart.chr_writable[slot] && cart.chr_mem)
            cart.chr_mem[ppu_chr_write_offset(address)] = value;
    }
}

void ppu_bus_signals_b() {
    if (ppu_step.bus_quiet) {
        ppu.ale = 0;
        ppu.wr = 0;
        return;
    }
    // During blanking v moves linearly by 1 or 32; while rendering, the same access steps the
    // vertical scroll instead.
    if (ppu.tstep_latch || ppu.pd_rb) {
        if (ppu.blnk_latch) ppu.v = (uint16_t)((ppu.v + (ppu.inc32 ? 32 : 1)) & 0x7FFF);
        else ppu_increment_y();
    }
    ppu.ale = ppu.rd_ale || ppu.wr_ale;
    if (ppu.pd_rb) {
        ppu.read_buffer = ppu_bus_read();
        if (ppu.ale) ppu.octal_latch = (uint8_t)ppu.vbus;
    }
    uint8_t* rl = ppu.rl;
    uint8_t* wl = ppu.wl;
    rl[1] = !rl[0];
    rl[3] = !rl[2];
    if (rl[2]) ppu.rd_sr = 0;
    wl[1] = !wl[0];
    wl[3] = !wl[2];
    if (wl[2]) ppu.wr_sr = 0;
    ppu.db_par = wl[1] && !wl[3];
    ppu.wr = ppu.db_par && !ppu.pal_enable;
    if (ppu.db_par) bus_write_latched();
    ppu_step.bus_quiet = !(rl[0] | rl[2] | rl[4] | wl[0] | wl[2] | wl[4] | ppu.db_par | ppu.rd_sr | ppu.wr_sr |
                      ppu.rd_ale | ppu.wr_ale | ppu.pd_rb | ppu.tstep_latch) &&
                    rl[1] && rl[3] && wl[1] && wl[3];
}
