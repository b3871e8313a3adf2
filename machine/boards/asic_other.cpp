// The other ASIC boards: MMC2/MMC4 (9, 10) with their pattern-fetch CHR
// latches, Jaleco SS88006 (18), Irem G-101 (32) and H3001 (65), Sunsoft-3
// (67), Sunsoft-4 (68, nametables from CHR ROM) and NTDEC 2722 (40).
#include "machine/boards/boards.h"

// Turns CPU writes into register values, and those into the PRG and CHR slot offsets, mirroring
// and work-RAM flags held in cart. other_write picks a handler by mapper; several handlers store
// the register and then rerun a bank function that rebuilds the map, and other_reset calls the
// same functions for the starting map. other_m2_clock advances the IRQ counters and raises
// r.irq_out, which only register writes lower here. On 9 and 10 the CHR map also follows PPU
// fetches, through other_chr_arm and then other_ppu_read_end. The boards share the generic
// BoardRegs fields, so r.reg, r.ctrl and r.prg mean different things on each.
static BoardRegs& r = cart.regs;
static Ss88006Regs& ss = cart.regs.ss88006;

static const uint8_t kMirror4[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};

// ------------------------------------------------------------ MMC2 / MMC4

static void mmc24_chr() {
    // Each 4 KB half has two bank registers, 0 and 1 for the lower and 2 and 3 for the upper; the
    // half's latch picks which one is mapped.
    set_chr4(0, r.reg[r.chr0 & 1]);
    set_chr4(4, r.reg[2 + (r.chr1 & 1)]);
}

static void mmc24_write(uint16_t addr, uint8_t v) {
    if (addr < 0xA000) return;
    if (addr < 0xB000) {
        r.prg = v & 15;
        // Mapper 9 switches only 8 KB at $8000, mapper 10 a full 16 KB; the windows above keep
        // what other_reset set.
        if (cart.mapper == 9) set_prg8(0, r.prg);
        else set_prg16(0, r.prg);
    } else if (addr < 0xF000) {
        // $B000, $C000, $D000 and $E000 land in registers 0 to 3. A write to $D000 gives 13 - 11 =
        // 2, the upper half's bank for latch 0.
        r.reg[(addr >> 12) - 11] = v & 31;
        mmc24_chr();
    } else {
        cart.mirroring = (v & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
    }
}

void other_chr_arm(uint16_t addr) {
    // While a fetch is pending, its first address stands until other_ppu_read_end clears the flag.
    if (r.pattern_pending) return;
    r.pattern_pending = 1;
    r.pattern_addr = addr;
}

void other_ppu_read_end(bool strobe) {
    if (strobe || !r.pattern_pending) return;
    r.pattern_pending = 0;
    const uint16_t a = r.pattern_addr & 0x1FFF;
    const bool exact_low = cart.mapper == 9 && a < 0x1000;
    // Mapper 9 needs the exact address in the lower half; otherwise the low three bits are
    // ignored. A fetch at $0FDB becomes $0FD8 and sets the latch on mapper 10, but matches nothing
    // on mapper 9.
    const uint16_t key = exact_low ? a : (uint16_t)(a & 0x1FF8);
    switch (key) {
    case 0x0FD8: r.chr0 = 0; break;
    case 0x0FE8: r.chr0 = 1; break;
    case 0x1FD8: r.chr1 = 0; break;
    case 0x1FE8: r.chr1 = 1; break;
    default: return;
    }
    mmc24_chr();
}

// ------------------------------------------------------------ SS88006

static void ss88006_banks() {
    for (int i = 0; i < 3; i++) set_prg8(2 * i, ss.prg[i] & 0x3F);
    // prg_pages counts 4 KB pages, so halving the last page number gives the last 8 KB bank: 32
    // pages give 31 >> 1 = 15.
    set_prg8(6, (cart.prg_pages - 1) >> 1);
    for (int i = 0; i < 8; i++) set_chr1(i, ss.chr[i]);
    static const uint8_t modes[4] = {MIRROR_HORIZONTAL, MIRROR_VERTICAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    cart.mirroring = modes[ss.mirror & 3];
    cart.wram_readable = cart.has_wram && (ss.ram_ctrl & 1);
    // Writing needs both low bits. A ram_ctrl of 1 makes the RAM read-only, and 2 leaves it closed
    // to reads as well.
    cart.wram_writable = cart.has_wram && (ss.ram_ctrl & 3) == 3;
}

static void nibble(uint8_t* reg, bool high, uint8_t v) {
    *reg = high ? (uint8_t)((*reg & 0x0F) | (v & 15) << 4) : (uint8_t)((*reg & 0xF0) | (v & 15));
}

static void ss88006_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return;
    // Address bits 12-14 and bit 1 select a register, and bit 0 selects its high nibble. $B003
    // gives n = 7 with high set, so the value goes to the upper half of chr[3].
    const unsigned n = ((addr >> 12) & 7) << 1 | ((addr >> 1) & 1);
    const bool high = addr & 1;
    if (n <= 2) nibble(&ss.prg[n], high, v);
    else if (n == 3) { if (!high) ss.ram_ctrl = v & 15; }
    else if (n <= 11) nibble(&ss.chr[n - 4], high, v);
    else if (n <= 13) ss.reload[addr & 3] = v & 15;
    else {
        switch (addr & 3) {
        case 0:
            r.irq_out = 0;
            // Four nibbles form the counter, reload[3] on top: reload values 1, 2, 3, 4 load
            // $4321. Writing the reload registers alone leaves the running counter as it is.
            ss.counter = (uint16_t)(ss.reload[3] << 12 | ss.reload[2] << 8 | ss.reload[1] << 4 | ss.reload[0]);
            break;
        case 1: ss.irq_ctrl = v & 15; r.irq_out = 0; break;
        case 2: ss.mirror = v & 3; break;
        default: break;
        }
        // In this group only the mirroring register feeds ss88006_banks; the IRQ registers need no
        // remap.
        if ((addr & 3) != 2) return;
    }
    ss88006_banks();
}

static void ss88006_clock() {
    const uint8_t c = ss.irq_ctrl;
    if (!(c & 1)) return;
    // The control bits narrow the counter to 4, 8 or 12 bits, and the narrowest one set wins.
    const uint16_t mask = (c & 8) ? 0x000F : (c & 4) ? 0x00FF : (c & 2) ? 0x0FFF : 0xFFFF;
    const uint16_t low = ss.counter & mask;
    // Zero is tested before the decrement, so a count of n fires on clock n + 1. Bits above the
    // mask stay put: $1230 in 4-bit mode fires and becomes $123F.
    if (!low) r.irq_out = 1;
    ss.counter = (uint16_t)((ss.counter & ~mask) | ((low - 1) & mask));
}

// ------------------------------------------------------------ Irem G-101 / H3001

static void g101_prg() {
    const uint32_t second_last = ((cart.prg_pages - 1) >> 1) - 1;
    // The swap exchanges the $8000 and $C000 windows, so the second-last bank moves to $8000.
    // Submapper 1 ignores the bit and has fixed mirroring.
    const bool swap = (r.ctrl & 2) && cart.header.submapper != 1;
    set_prg8(swap ? 4 : 0, r.reg[0] & 31u);
    set_prg8(swap ? 0 : 4, second_last);
    set_prg8(2, r.reg[1] & 31u);
    set_prg8(6, (cart.prg_pages - 1) >> 1);
    if (cart.header.submapper == 1) cart.mirroring = MIRROR_ONE_UPPER;
    else cart.mirroring = (r.ctrl & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

static void g101_write(uint16_t addr, uint8_t v) {
    switch (addr & 0xF000) {
    case 0x8000: r.reg[0] = v; break;
    case 0x9000: r.ctrl = v; break;
    case 0xA000: r.reg[1] = v; break;
    // set_chr1 has already updated its slot, and g101_prg does not touch CHR, so nothing is left
    // to rebuild.
    case 0xB000: set_chr1(addr & 7, v); return;
    default: return;
    }
    g101_prg();
}

static void h3001_banks() {
    const uint32_t P = cart.prg_pages - 1;
    const int lo = (r.ctrl & 0x80) ? 4 : 0;
    set_prg8(lo, r.reg[0]);
    // The window not taken by register 0 gets the second-last 8 KB and $E000 the last. With 32
    // pages P is 31, and the four masks give pages 28, 29, 30 and 31.
    set_prg4(lo ^ 4, P & 0x7C);
    set_prg4((lo ^ 4) + 1, P & 0x7D);
    set_prg8(2, r.reg[1]);
    set_prg4(6, P & 0x7E);
    set_prg4(7, P & 0x7F);
    const uint8_t m = r.mirror_reg >> 6;
    cart.mirroring = m == 0 ? MIRROR_VERTICAL : m == 2 ? MIRROR_HORIZONTAL : MIRROR_ONE_LOWER;
}

static void h3001_write(uint16_t addr, uint8_t v) {
    switch (addr & 0xF000) {
    case 0x8000: r.reg[0] = v; break;
    case 0xA000: r.reg[1] = v; break;
    case 0xB000: set_chr1(addr & 7, v); return;
    case 0x9000:
        switch (addr & 7) {
        case 0: r.ctrl = v; break;
        case 1: r.mirror_reg = v; break;
        case 3: r.irq_enable = v >> 7; r.irq_out = 0; return;
        // The counter changes only here, as a whole copy of the latch, so the two latch bytes can
        // be written in either order without disturbing a running count.
        case 4: r.irq_counter16 = r.irq_latch16; r.irq_out = 0; return;
        case 5: r.irq_latch16 = (uint16_t)((r.irq_latch16 & 0x00FF) | v << 8); return;
        case 6: r.irq_latch16 = (uint16_t)((r.irq_latch16 & 0xFF00) | v); return;
        default: return;
        }
        break;
    default: return;
    }
    h3001_banks();
}

// ------------------------------------------------------------ Sunsoft-3 / Sunsoft-4

static void sunsoft3_write(uint16_t addr, uint8_t v) {
    const uint16_t w = addr & 0xF800;
    switch (w) {
    case 0x8000: r.irq_out = 0; break;
    case 0x8800: case 0x9800: case 0xA800: case 0xB800: {
        // Each register maps a 2 KB bank as two 1 KB slots: $A800 - $8800 = $2000, which gives
        // slot 4.
        const int slot = ((w - 0x8800) >> 12) * 2;
        set_chr1(slot, v * 2u);
        set_chr1(slot + 1, v * 2u + 1);
        break;
    }
    case 0xC800:
        // The counter is written through one address, high byte first; irq_mode remembers which
        // byte is next. A $D800 write resets it, so the following write is a high byte again.
        if (r.irq_mode) r.irq_counter16 = (uint16_t)((r.irq_counter16 & 0xFF00) | v);
        else r.irq_counter16 = (uint16_t)((r.irq_counter16 & 0x00FF) | v << 8);
        r.irq_mode ^= 1;
        break;
    case 0xD800: r.irq_mode = 0; r.irq_enable = (v >> 4) & 1; break;
    case 0xE800: cart.mirroring = kMirror4[v & 3]; break;
    case 0xF800: set_prg16(0, v); break;
    }
}

static void sunsoft4_banks() {
    for (int i = 0; i < 4; i++) {
        set_chr1(2 * i, r.reg[i] * 2u);
        set_chr1(2 * i + 1, r.reg[i] * 2u + 1);
    }
    set_prg16(0, r.prg & 15u);
    set_prg16(4, last_prg16());
    cart.wram_readable = cart.wram_writable = cart.has_wram && (r.prg & 0x10);
    cart.mirroring = kMirror4[r.ctrl & 3];
}

static void sunsoft4_write(uint16_t addr, uint8_t v) {
    switch (addr & 0xF000) {
    case 0x8000: case 0x9000: case 0xA000: case 0xB000: r.reg[(addr >> 12) - 8] = v; break;
    // Setting bit 7 takes nametables from CHR page 128 upwards: a value of 5 selects page 133,
    // before chr_page_off wraps it to the CHR size.
    case 0xC000: case 0xD000: r.reg[4 + ((addr >> 12) - 0xC)] = v | 0x80; break;
    case 0xE000: r.ctrl = v; break;
    default: r.prg = v; break;
    }
    sunsoft4_banks();
}

bool other_nt_read(uint16_t addr, uint8_t* byte) {
    if (cart.mapper != 68 || !(r.ctrl & 0x10)) return false;
    const unsigned q = (addr >> 10) & 3;
    unsigned upper;
    // With four_screen only the first nametable uses register 4, and the other three share
    // register 5.
    if (cart.header.four_screen) upper = q != 0;
    else switch (cart.mirroring) {
        case MIRROR_HORIZONTAL: upper = q >> 1; break;
        case MIRROR_VERTICAL: upper = q & 1; break;
        case MIRROR_ONE_LOWER: upper = 0; break;
        default: upper = 1; break;
        }
    if (cart.chr_mem) *byte = cart.chr_mem[chr_page_off(r.reg[4 + upper]) + (addr & 0x3FFu)];
    return true;
}

bool other_nt_write(uint16_t) { return cart.mapper == 68 && (r.ctrl & 0x10); }

// ------------------------------------------------------------ NTDEC 2722

static void ntdec_write(uint16_t addr, uint8_t v) {
    switch (addr & 0xE000) {
    case 0x8000: r.irq_counter16 = 0; r.irq_enable = 0; r.irq_out = 0; break;
    case 0xA000:
        // The cycle after the enabling write is not counted. Repeating the write while already
        // enabled leaves the mark alone, so no further cycle is lost.
        if (!r.irq_enable) r.write_mark = cart_cycle() + 1;
        r.irq_enable = 1;
        break;
    case 0xE000: r.prg = v & 7; set_prg8(4, r.prg); break;
    }
}

// ------------------------------------------------------------ entry points

void other_reset() {
    const uint32_t m = cart.mapper;
    const uint32_t last8 = (cart.prg_pages - 1) >> 1;
    switch (m) {
    case 9: case 10:
        r.chr0 = r.chr1 = 1;
        if (m == 9) {
            set_prg8(0, 0);
            // The three upper windows hold the last three 8 KB banks: with last8 = 15 they are 13,
            // 14 and 15.
            for (int i = 1; i < 4; i++) set_prg8(2 * i, last8 - 3 + i);
        } else {
            set_prg16(0, 0);
            set_prg16(4, last_prg16());
        }
        mmc24_chr();
        break;
    case 18: ss88006_banks(); break;
    case 32: g101_prg(); set_chr8(0); break;
    case 65: r.reg[1] = 1; h3001_banks(); set_chr8(0); break;
    case 67:
        set_prg16(0, 0);
        set_prg16(4, last_prg16());
        set_chr_linear();
        break;
    case 68: sunsoft4_banks(); break;
    case 40:
        // Only the $C000 window is switchable later, by ntdec_write. Bank 6 is absent here because
        // other_read serves it at $6000 as 4 KB pages 12 and 13.
        set_prg8(0, 4);
        set_prg8(2, 5);
        set_prg8(4, 0);
        set_prg8(6, 7);
        set_chr8(0);
        break;
    }
}

bool other_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return false;
    switch (cart.mapper) {
    case 9: case 10: mmc24_write(addr, v); break;
    case 18: ss88006_write(addr, v); break;
    case 32: g101_write(addr, v); break;
    case 65: h3001_write(addr, v); break;
    case 67: sunsoft3_write(addr, v); break;
    case 68: sunsoft4_write(addr, v); break;
    case 40: ntdec_write(addr, v); break;
    }
    return false;
}

AsicRead other_read(uint16_t addr, uint8_t* byte) {
    if (cart.mapper != 40 || addr < 0x6000) return ASIC_NOT_DECODED;
    const uint32_t P = cart.prg_pages - 1;
    const uint32_t page = (addr < 0x7000 ? 12u : 13u) & P;
    *byte = cart.prg_rom[(page << 12) + (addr & 0xFFFu)];
    return ASIC_DRIVEN;
}

void other_m2_clock() {
    switch (cart.mapper) {
    case 18: ss88006_clock(); break;
    case 65:
        // A latch of 3 fires on the third clock. The counter then rests at zero, with no second
        // IRQ until it is reloaded.
        if (r.irq_enable && r.irq_counter16 && --r.irq_counter16 == 0) r.irq_out = 1;
        break;
    case 67:
        // The test precedes the decrement, so a count of n fires on clock n + 1. The counter wraps
        // to $FFFF and then stops, since firing clears the enable.
        if (r.irq_enable && r.irq_counter16-- == 0) {
            r.irq_out = 1;
            r.irq_enable = 0;
        }
        break;
    case 40:
        // Fires on the 4096th counted cycle and holds there, so a write to $8000 must clear the
        // count before it can fire again.
        if (r.irq_enable && cart_cycle() != r.write_mark && r.irq_counter16 < 4096 && ++r.irq_counter16 == 4096)
            r.irq_out = 1;
        break;
    }
}
