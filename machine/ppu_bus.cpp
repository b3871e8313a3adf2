// PPU bus: background fetch schedule, commit into the shifters, scroll
// increments, pattern-address register, the $2007 read/write chains and the
// decode of a bus cycle into nametable RAM, palette RAM or the board.
#include "machine/ppu_internal.h"

// The low byte comes from octal_latch, not vbus, because a read overwrites the bus's low half.
// With mirroring 0, vbus 0x2C05 and latch 0x05, bit 11 moves down to give page 0x400 and the
// result is 0x405.
uint32_t ppu_ciram_address() {
    const uint16_t vb = ppu.vbus;
    uint32_t page;
    switch (cart.mapper) {
    // These boards choose the page themselves; the mask keeps them within two 1 KB pages.
    case 19: case 24: case 26: case 95: case 118: case 158: case 207:
        page = cart_ciram_a10(vb) & 0x400;
        break;
    default:
        if (cart.header.four_screen) page = vb & 0x0C00;
        else switch (cart.mirroring) {
            case 0: page = (vb >> 1) & 0x400; break;
            case 1: page = vb & 0x400; break;
            case 2: page = 0; break;
            default: page = 0x400; break;
            }
    }
    return page | (vb & 0x300) | ppu.octal_latch;
}

// The OR equals an addition only while the slot base has its low ten bits clear. The chr_size test
// keeps the wrap from dividing by zero.
static inline uint32_t chr_write_offset(uint16_t address) {
    if (cart.mapper == 5) return cart_chr_offset(address);
    uint32_t off = cart.slots[8 + (address >> 10)] | (address & 0x3FF);
    if (cart.chr_is_ram && cart.chr_size) off %= cart.chr_size;
    return off;
}

// The result starts as the byte already on the bus, so a pattern access with RD low returns that
// byte. The final value goes back into vbus's low half, replacing the address bits there.
uint8_t ppu_bus_read() {
    uint8_t byte = (uint8_t)ppu.vbus;
    if (ppu.vbus & 0x2000) {
        uint8_t b = byte;
        if (cart_nt_read((uint16_t)((ppu.vbus & 0x3F00) | ppu.octal_latch), ppu.rd != 0, &b)) byte = b;
        else byte = ppu.ciram[ppu_ciram_address()];
    } else {
        const uint16_t address = (uint16_t)((ppu.vbus & 0x1F00) | ppu.octal_latch);
        const unsigned slot = address >> 10;
        // With RD and WR both high, the write must store the bus byte from before the read
        // replaced it.
        const uint8_t old = byte;
        if (cart.ciram_slots & (1u << slot)) {
            const uint32_t at = ((cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF);
            if (ppu.rd) byte = ppu.ciram[at];
            if (ppu.wr) ppu.ciram[at] = old;
        } else {
            if (ppu.rd) byte = cart_chr_read(address);
            if (ppu.wr && cart.chr_writable[slot] && cart.chr_mem) cart.chr_mem[chr_write_offset(address)] = old;
        }
    }
    ppu.vbus = (uint16_t)((ppu.vbus & 0xFF00) | byte);
    return byte;
}

// Fills in the row and table bits around the tile number that ppu_commit_fetch placed in par_chr.
// Bit 3, the plane select, is left for the caller to set or clear.
void ppu_pattern_address() {
    const unsigned dot = ppu.dot;
    uint16_t pc = ppu.par_chr;
    if (dot < 256 || dot > 320) {
        pc = (uint16_t)((pc & 0x0FF8) | (ppu.v >> 12 & 7) | ppu.bg_table << 12);
    } else {
        uint16_t row = ppu.sprite_row;
        const bool flip = (ppu.load_attr & 0x80) != 0;
        if (flip) row = (uint16_t)~row;
        if (ppu.sprite16) {
            const unsigned half = ((ppu.sprite_row >> 3) & 1) ^ (flip ? 1 : 0);
            pc = (uint16_t)((pc & 0x0FE8) | half << 4 | (ppu.load_tile & 1) << 12 | (row & 7));
        } else {
            pc = (uint16_t)((pc & 0x0FF8) | (row & 7) | ppu.sprite_table << 12);
        }
    }
    ppu.par_chr = pc;
}

void ppu_increment_y() {
    // A pending copy replaces the increment: v becomes the AND of the new and old values.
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
        // Row 29 wraps to 0 and switches the vertical nametable. Row 31 wraps without switching,
        // and row 30 simply advances to 31.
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

// Even phases drive an address and odd phases read it, flagging the result for ppu_commit_fetch.
// Dots 257-320 are held at phase 1.
void ppu_bg_fetch() {
    const unsigned dot = ppu.dot;
    const unsigned phase = (dot >= 257 && dot <= 320) ? 1 : ((dot - 1) & 7);
    // With both strobes high, the latch must take the old bus value before the switch uses it.
    // With ALE alone, it is loaded after the switch, from the address just driven.
    if (ppu.ale && ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
    const uint16_t v = ppu.v;
    switch (phase) {
    case 0:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0FFF));
        break;
    case 1:
        ppu.vbus = (uint16_t)(0x2000 | (v & 0x0F00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 1;
        break;
    case 2:
        // One attribute byte covers 4 by 4 tiles: column 5, row 9 (v = 0x125) gives 0x23D1.
        ppu.vbus = (uint16_t)(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7));
        break;
    case 3:
        ppu.vbus = (uint16_t)(0x2300 | (v & 0x0C00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 2;
        break;
    case 4:
        ppu_pattern_address();
        ppu.par_chr &= 0x1FF7;
        ppu.vbus = ppu.par_chr;
        break;
    case 5:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 4;
        break;
    case 6:
        ppu_pattern_address();
        ppu.par_chr |= 8;
        ppu.vbus = ppu.par_chr;
        break;
    default:
        ppu.vbus = (uint16_t)((ppu.par_chr & 0xFF00) | ppu.octal_latch);
        ppu.fetch_data = ppu_bus_read();
        ppu.commit |= 8;
        break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

// Dots 0 and 337-340 of a rendering line (and line 240, dot 0).
void ppu_line_end_fetch() {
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
    // This reads the address dot 339 put out and sets no commit flag.
    default:  // 340
        ppu.fetch_data = ppu_bus_read();
        break;
    }
    if (ppu.ale && !ppu.rd) ppu.octal_latch = (uint8_t)ppu.vbus;
}

// Order matters: the low plane must be stored before the high plane's branch loads both shifters,
// and v advances last because the attribute quadrant is chosen from its old value.
void ppu_commit_fetch() {
    const uint8_t c = ppu.commit;
    if (c & 1) {
        const unsigned dot = ppu.dot;
        // Around the sprite fetches the tile number comes from load_tile, and the nametable byte
        // just read is ignored.
        const unsigned tile = (dot >= 256 && dot <= 320) ? ppu.load_tile : (ppu.vbus & 0xFF);
        ppu.par_chr = (uint16_t)((ppu.par_chr & 0x100F) | tile << 4);
    }
    if (c & 2) {
        unsigned a = ppu.fetch_data;
        if (ppu.v & 2) a >>= 2;
        if (ppu.v & 0x40) a >>= 4;
        ppu.attribute = a & 3;
    }
    if (c & 4) ppu.lo_plane = ppu.fetch_data;
    if (c & 8) {
        ppu.hi_plane = ppu.fetch_data;
        ppu.bg_lo = (uint16_t)((ppu.bg_lo & 0xFF00) | ppu.lo_plane);
        ppu.bg_hi = (uint16_t)((ppu.bg_hi & 0xFF00) | ppu.hi_plane);
        ppu.attr_latch = ppu.attribute;
        // Column 31 wraps to 0 and flips the horizontal nametable: 0x001F becomes 0x0400.
        if ((ppu.v & 0x1F) == 0x1F) ppu.v = (uint16_t)((ppu.v ^ 0x0400) & 0xFFE0);
        else ppu.v = (uint16_t)(ppu.v + 1);
        ppu.v &= 0x7FFF;
    }
    ppu.commit = 0;
}

void ppu_bus_signals_a(bool blank) {
    const bool odd = ppu.dot & 1;
    ppu.pal_enable = ((ppu.vbus & 0x3F00) == 0x3F00) && blank;
    ppu.blnk_latch = blank;
    // While quiet, the request chains are not looked at, so whatever sets rd_sr or wr_sr must also
    // clear ppu_bus_quiet.
    if (ppu_bus_quiet) {
        ppu.rd = !blank && !odd;
        if (ppu_read_end_wanted()) cart_ppu_read_end(ppu.rd != 0);
        ppu.ale = !blank && odd;
        return;
    }
    // Even chain stages move here and odd ones in ppu_bus_signals_b. From rest, a set rd_sr raises
    // rd_ale on the second A half and pd_rb on the fourth.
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
    // Palette addresses also have bit 13 set, so they must be tested before the nametable branch.
    if ((vb & 0x3FFF) >= 0x3F00) {
        ppu.palette[ppu_palette_index(vb)] = value & 0x3F;
    } else if (vb & 0x2000) {
        if (!cart_nt_write((uint16_t)((vb & 0x3F00) | ppu.octal_latch), value))
            ppu.ciram[ppu_ciram_address()] = value;
    } else if (ppu.wr) {
        const uint16_t address = (uint16_t)((vb & 0x1F00) | ppu.octal_latch);
        const unsigned slot = address >> 10;
        if (cart.ciram_slots & (1u << slot))
            ppu.ciram[(cart.slots[8 + slot] | (address & 0x3FF)) & 0xFFF] = value;
        else if (cart.chr_writable[slot] && cart.chr_mem)
            cart.chr_mem[chr_write_offset(address)] = value;
    }
}

void ppu_bus_signals_b() {
    if (ppu_bus_quiet) {
        ppu.ale = 0;
        ppu.wr = 0;
        return;
    }
    // Stepping v first does not move the read below, which uses the address already in vbus and
    // octal_latch. During rendering the step is a vertical increment instead of 1 or 32.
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
    // The request is dropped once it reaches stage 2, so it runs through the chain once.
    if (rl[2]) ppu.rd_sr = 0;
    wl[1] = !wl[0];
    wl[3] = !wl[2];
    if (wl[2]) ppu.wr_sr = 0;
    // From rest, a set wr_sr brings db_par up on the third B half; tstep_latch copies it in the
    // next A half, so v steps one dot after the write.
    ppu.db_par = wl[1] && !wl[3];
    ppu.wr = ppu.db_par && !ppu.pal_enable;
    if (ppu.db_par) bus_write_latched();
    // Quiet needs every stage back at its resting level and no strobe or request left, otherwise
    // the early returns would cut off an access midway.
    ppu_bus_quiet = !(rl[0] | rl[2] | rl[4] | wl[0] | wl[2] | wl[4] | ppu.db_par | ppu.rd_sr | ppu.wr_sr |
                      ppu.rd_ale | ppu.wr_ale | ppu.pd_rb | ppu.tstep_latch) &&
                    rl[1] && rl[3] && wl[1] && wl[3];
}
