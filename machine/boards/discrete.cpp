// Discrete-logic boards: plain latches that select whole PRG and CHR banks
// and sometimes the mirroring, with the bus conflicts of their wiring.
#include "machine/boards/boards.h"

// Turns CPU writes and PPU bus activity into bank, mirroring and CHR access settings in the shared
// cart for the mappers listed here. disc_reset lays down the starting banks; after that disc_write
// decodes $8000 and up and hands lower addresses to write_low. Both keep what they latch in
// cart.regs, so that helpers can rebuild the banks from several registers when only one has
// changed. Mappers 96, 93 and 185 also need the PPU side: disc_ppu_addr follows its address bus,
// and disc_chr_override can replace the byte of a pattern fetch.
bool disc_is_board(uint32_t m) {
    switch (m) {
    case 0: case 2: case 3: case 7: case 11: case 13: case 31: case 34: case 41: case 66: case 70:
    case 71: case 72: case 77: case 78: case 79: case 86: case 87: case 89: case 92: case 93:
    case 94: case 96: case 97: case 101: case 113: case 140: case 144: case 146: case 148:
    case 152: case 180: case 184: case 185: case 228: case 232:
        return true;
    }
    return false;
}

// One register block serves all these boards, so a field's meaning depends on cart.mapper: ctrl is
// the CHR enable on 93 but a bank block on 232.
static BoardRegs& r = cart.regs;

// Tells apart the two kinds of board that share mapper 34. Submapper 1 settles it; submapper 0, or
// a header with no prg_size, falls back on whether CHR exceeds 8 KB.
static bool is_nina001() {
    const CartHeader& h = cart.header;
    if (!h.prg_size) return h.chr_size > 8192;
    return h.submapper == 1 || (h.submapper == 0 && h.chr_size > 8192);
}

// The ROM drives the bus during the write too, and a 0 from either side wins: 0x35 written over a
// ROM byte of 0x13 latches 0x11. Callers apply it before they switch PRG, while the address still
// selects the old bank.
static uint8_t conflict(uint16_t addr, uint8_t v) { return v & cart_prg_byte(addr); }

static void one_screen(bool upper) { cart.mirroring = upper ? MIRROR_ONE_UPPER : MIRROR_ONE_LOWER; }

// ctrl bit 2 picks one of two 16 KB halves. The upper 4 KB window stays on the last bank of that
// half (3 or 7), while chr0, taken from the PPU address, moves the lower one.
static void oeka_chr() {
    set_chr4(0, r.chr0 | (r.ctrl & 4));
    set_chr4(4, (r.ctrl & 4) ? 7 : 3);
}

static void lrog017_chr(uint8_t v) {
    set_chr1(0, (v >> 4) * 2);
    set_chr1(1, (v >> 4) * 2 + 1);
    // $0800-$1FFF: the CHR RAM after the CHR ROM.
    for (int i = 2; i < 8; i++) {
        uint32_t off = (uint32_t)(i - 2) << 10;
        // The modulo repeats a RAM smaller than the 6 KB window and is skipped for size 0, where
        // the pages are left read-only.
        if (cart.chr_ram_size) off %= cart.chr_ram_size;
        cart.slots[8 + i] = cart.chr_ram_offset + off;
        cart.chr_writable[i] = cart.chr_ram_size != 0;
    }
}

// The board latches the write address itself, rebuilt here as A. In a 1536 KB image chip 2 is an
// empty socket and chip 3 is stored third: A = 0x9865 selects chip 3, taken as 2, so n = 1 + 64 =
// 65, and as bit 5 is set both 16 KB halves show bank 65.
static void aenterprise_banks() {
    uint32_t A = ((uint32_t)r.chr1 << 8) | r.latch;
    uint32_t chip = (A >> 11) & 3;
    bool big = cart.prg_size == 1536u * 1024;
    if (big && chip == 2) {
        for (int i = 0; i < 8; i++) cart.slots[i] = CART_SLOT_OPEN;
    } else {
        if (big && chip == 3) chip = 2;
        uint32_t n = ((A >> 6) & 0x1F) | (chip << 5);
        if (A & 0x20) {
            set_prg16(0, n);
            set_prg16(4, n);
        } else {
            set_prg32(n >> 1);
        }
    }
    cart.mirroring = (A & 0x2000) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
    set_chr8(((A & 0x0F) << 2) | r.chr0);
}

// ctrl holds the block already shifted to bits 2-3 and prg the page within it. The upper half
// stays on page 3 of the current block, so a block change moves both halves.
static void quattro_banks() {
    set_prg16(0, r.ctrl | r.prg);
    set_prg16(4, r.ctrl | 3);
}

static void caltron_banks() {
    set_prg32(r.prg);
    set_chr8((uint32_t)(r.chr0 << 2) | r.latch);
}

void disc_reset() {
    uint32_t m = cart.mapper;
    set_prg_linear();
    set_chr_linear();
    switch (m) {
    case 2: case 70: case 71: case 72: case 78: case 89: case 92: case 94: case 152: case 93:
        set_prg16(0, 0);
        set_prg16(4, last_prg16());
        if (m == 152) one_screen(false);
        // Starts with CHR enabled; with 0 here disc_chr_override would replace every fetch until
        // the first write.
        if (m == 93) r.ctrl = 1;
        break;
    case 7:
        set_prg32(0);
        one_screen(false);
        break;
    case 13:
        set_chr4(4, 0);
        cart.mirroring = MIRROR_VERTICAL;
        break;
    case 31:
        for (int i = 0; i < 7; i++) set_prg4(i, 0);
        // The last 4 KB page has to be in place at reset because it holds the CPU vectors. The
        // mask keeps the number within the 8-bit bank registers.
        set_prg4(7, (cart.prg_pages - 1) & 0xFF);
        set_chr8(0);
        break;
    case 41:
        cart.mirroring = MIRROR_VERTICAL;
        break;
    case 77:
        set_prg32(0);
        lrog017_chr(0);
        break;
    case 96:
        set_prg32(0);
        r.pattern_addr = 0;
        oeka_chr();
        break;
    case 97:
        set_prg16(0, last_prg16());
        set_prg16(4, 0);
        set_chr8(0);
        break;
    case 180:
        set_prg16(0, 0);
        set_prg16(4, 0);
        set_chr8(0);
        break;
    case 184:
        set_chr4(4, 4);
        break;
    case 228:
        r.latch = 0;
        r.chr0 = 0;
        r.chr1 = 0x80;
        aenterprise_banks();
        break;
    case 232:
        set_prg16(0, 0);
        set_prg16(4, 3);
        set_chr8(0);
        break;
    }
}

// Boards 72 and 92: banks switch on a rising edge of bits 7 (PRG) and 6 (CHR).
static void jaleco_edge(uint8_t v, int prg_slot) {
    // The previous value in latch makes the edge: 0x83 followed by 0x85 leaves PRG bank 3 in
    // place, since bit 7 never fell. latch must therefore be updated last.
    if ((v & 0x80) && !(r.latch & 0x80)) set_prg16(prg_slot, v & 15);
    if ((v & 0x40) && !(r.latch & 0x40)) set_chr8(v & 15);
    r.latch = v;
}

static bool write_low(uint16_t addr, uint8_t v) {
    uint32_t m = cart.mapper;
    switch (m) {
    case 31:
        if (addr >= 0x5000 && addr < 0x6000) {
            r.reg[addr & 7] = v;
            set_prg4(addr & 7, v);
            return true;
        }
        return false;
    case 34:
        if (is_nina001() && addr >= 0x7FFD) {
            if (addr == 0x7FFD) set_prg32(v & 1);
            else if (addr == 0x7FFE) set_chr4(0, v & 15);
            else set_chr4(4, v & 15);
            return false;  // the byte also lands in work RAM
        }
        return false;
    case 41:
        if (addr >= 0x6000 && addr < 0x6800) {
            r.prg = addr & 7;
            r.chr0 = (addr >> 3) & 3;
            cart.mirroring = (addr & 0x20) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
            caltron_banks();
            return true;
        }
        return false;
    case 79: case 146: case 113:
        // Only A15-A13 and A8 are decoded, so the register repeats through $4100-$5FFF wherever A8
        // is set; $5F00 hits it, $4200 does not.
        if ((addr & 0xE100) == 0x4100) {
            r.latch = v;
            if (m == 113) {
                set_prg32((v >> 3) & 7);
                // CHR bit 3 comes from data bit 6: v = 0x4D gives PRG bank 1 and CHR bank 8 + 5 =
                // 13.
                set_chr8(((v >> 3) & 8) | (v & 7));
                cart.mirroring = (v & 0x80) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
            } else {
                set_prg32((v >> 3) & 1);
                set_chr8(v & 7);
            }
            return true;
        }
        return false;
    case 86:
        if (addr >= 0x6000 && addr < 0x7000) {
            set_prg32((v >> 4) & 3);
            set_chr8(((v >> 4) & 4) | (v & 3));
            return true;
        }
        // $7000-$7FFF is reported as handled although it changes no bank here.
        return addr >= 0x7000 && addr < 0x8000;
    case 87:
        if (addr >= 0x6000) {
            // The two bank bits are swapped: writing 1 selects bank 2 and writing 2 selects bank
            // 1.
            set_chr8(((v & 1) << 1) | ((v >> 1) & 1));
            return true;
        }
        return false;
    case 101:
        if (addr >= 0x6000) {
            set_chr8(v);
            return true;
        }
        return false;
    case 140:
        if (addr >= 0x6000) {
            set_prg32((v >> 4) & 3);
            set_chr8(v & 15);
            return true;
        }
        return false;
    case 184:
        if (addr >= 0x6000) {
            set_chr4(0, v & 7);
            set_chr4(4, 4 + ((v >> 4) & 3));
            return true;
        }
        return false;
    }
    return false;
}

bool disc_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return write_low(addr, v);
    uint32_t m = cart.mapper;
    uint8_t sub = cart.header.submapper;
    switch (m) {
    case 2:
        if (sub == 2) v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, v);
        break;
    case 3:
        if (sub == 2) v = conflict(addr, v);
        r.latch = v;
        set_chr8(v);
        break;
    case 7:
        if (sub == 2) v = conflict(addr, v);
        r.latch = v;
        set_prg32(v & 7);
        one_screen(v & 0x10);
        break;
    case 11: case 144:
        // Forcing bit 0 high before the AND leaves that bit to the ROM byte alone.
        if (m == 144) v |= 1;
        v = conflict(addr, v);
        r.latch = v;
        set_prg32(v & 3);
        set_chr8(v >> 4);
        break;
    case 13:
        v = conflict(addr, v);
        r.latch = v;
        set_chr4(4, v & 3);
        break;
    case 34:
        if (!is_nina001()) {
            v = conflict(addr, v);
            r.latch = v;
            set_prg32(v);
        }
        break;
    case 41:
        // The inner CHR bits can be written only while bit 2 of the PRG register is set, that is,
        // while one of banks 4-7 is selected.
        if (r.prg & 4) {
            v = conflict(addr, v);
            r.latch = v & 3;
            caltron_banks();
        }
        break;
    case 66:
        r.latch = v;
        set_prg32((v >> 4) & 3);
        set_chr8(v & 3);
        break;
    case 70: case 152:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, (v >> 4) & (m == 70 ? 15 : 7));
        set_chr8(v & 15);
        if (m == 152) one_screen(v & 0x80);
        break;
    case 71:
        // Only $C000 and up switches PRG. The mirroring range depends on the header: $9000-$9FFF
        // without NES 2.0, $8000-$9FFF with it and submapper 1, and none for its other submappers.
        if (addr >= 0xC000) set_prg16(0, v & 15);
        else if ((!cart.header.nes2 && addr >= 0x9000 && addr < 0xA000) ||
                 (cart.header.nes2 && sub == 1 && addr < 0xA000))
            one_screen(v & 0x10);
        break;
    case 72: case 92:
        jaleco_edge(conflict(addr, v), m == 72 ? 0 : 4);
        break;
    case 77:
        v = conflict(addr, v);
        r.latch = v;
        set_prg32(v & 15);
        lrog017_chr(v);
        break;
    case 78:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, v & 7);
        set_chr8(v >> 4);
        if (sub == 3) cart.mirroring = (v & 8) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
        else one_screen(v & 8);
        break;
    case 89:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, (v >> 4) & 7);
        set_chr8(((v >> 4) & 8) | (v & 7));
        one_screen(v & 8);
        break;
    case 93:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, (v >> 4) & 7);
        r.ctrl = v & 1;
        for (int i = 0; i < 8; i++) cart.chr_writable[i] = cart.chr_is_ram && r.ctrl;
        break;
    case 94:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(0, (v >> 2) & 7);
        break;
    case 96:
        v = conflict(addr, v);
        r.latch = v;
        set_prg32(v & 3);
        r.ctrl = v & 4;
        oeka_chr();
        break;
    case 97:
        if (addr < 0xC000) {
            r.latch = v;
            set_prg16(4, v & 31);
            cart.mirroring = (v & 0x80) ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
        }
        break;
    case 148:
        v = conflict(addr, v);
        r.latch = v;
        set_prg32((v >> 3) & 1);
        set_chr8(v & 7);
        break;
    case 180:
        v = conflict(addr, v);
        r.latch = v;
        set_prg16(4, v & 7);
        break;
    case 185:
        r.latch = conflict(addr, v);
        break;
    case 228:
        r.latch = addr & 0xFF;
        r.chr1 = addr >> 8;
        r.chr0 = v & 3;
        aenterprise_banks();
        break;
    case 232:
        // Submapper 1 swaps the two block bits: v = 0x10 gives block bits 4 there and 8 elsewhere.
        if (addr < 0xC000)
            r.ctrl = sub == 1 ? (uint8_t)((((v >> 4) & 1) << 2) | (v & 8)) : (uint8_t)((v >> 1) & 0x0C);
        else
            r.prg = v & 3;
        quattro_banks();
        break;
    }
    return false;
}

void disc_ppu_addr(uint16_t addr) {
    if (cart.mapper != 96) return;
    bool nt = addr >= 0x2000 && addr < 0x3000;
    bool prev_nt = r.pattern_addr >= 0x2000 && r.pattern_addr < 0x3000;
    // Only entry into $2000-$2FFF from outside latches A8-A9. From $1FF0 to $2155 sets chr0 to 1,
    // and a following $23C0 changes nothing. pattern_addr must be stored on each call, or the next
    // entry would be missed.
    if (nt && !prev_nt) {
        r.chr0 = (addr >> 8) & 3;
        oeka_chr();
    }
    r.pattern_addr = addr;
}

bool disc_chr_override(uint16_t addr, uint8_t* byte) {
    if (cart.mapper == 185) {
        uint8_t sub = cart.header.submapper;
        // Submappers 4-7 name the latch value, 0-3, that enables CHR. For the others the latch is
        // ignored and CHR opens once three PPU data reads have been counted.
        bool enabled = sub >= 4 ? (r.latch & 3) == sub - 4 : r.latch2 > 2;
        if (!enabled) {
            *byte = (uint8_t)((addr & 0xFF) | 1);
            return true;
        }
    } else if (cart.mapper == 93 && !r.ctrl) {
        *byte = addr & 0xFF;
        return true;
    }
    return false;
}

void disc_ppudata_read() {
    // Stops at 255 because a wrap to 0 would disable CHR again.
    if (cart.mapper == 185 && r.latch2 < 255) r.latch2++;
}
