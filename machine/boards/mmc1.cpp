// MMC1 boards (1, 155): serial port, PRG/CHR modes, mirroring and the
// SNROM/SOROM/SUROM/SXROM wiring of CHR register bits to PRG and work RAM.
#include "machine/boards/boards.h"
#include "machine/boards/mmc1_window.h"

bool mmc1_is_1a() { return cart.mapper == 155 || (cart.mapper == 1 && cart.header.submapper == 3); }

static uint8_t active_chr() {
    const BoardRegs& r = cart.regs;
    return ((r.ctrl & 0x10) && r.a12) ? r.chr1 : r.chr0;
}

// SNROM wiring: CHR register bit 4 disables the work RAM.
static bool snrom_like() { return cart.chr_size <= 8192 && cart.prg_size <= 256u * 1024 && cart.wram_size == 8192; }

// The work RAM enable: PRG register bit 4 (not on MMC1A), SNROM's bit 4 of
// the active CHR register A.
static void wram_enable(uint8_t A) {
    const BoardRegs& r = cart.regs;
    const bool disabled = ((r.prg & 0x10) && !mmc1_is_1a()) || (snrom_like() && (A & 0x10));
    cart.wram_readable = cart.wram_writable = !disabled;
}

static void mmc1_banks() {
    BoardRegs& r = cart.regs;
    uint8_t A = active_chr();
    uint32_t P = cart.prg_pages;
    static const uint8_t mirror_map[4] = {MIRROR_ONE_LOWER, MIRROR_ONE_UPPER, MIRROR_VERTICAL, MIRROR_HORIZONTAL};
    if (cart.header.submapper == 7)
        cart.mirroring = cart.header.vertical ? MIRROR_VERTICAL : MIRROR_HORIZONTAL;
    else
        cart.mirroring = mirror_map[r.ctrl & 3];

    uint32_t o = P > 64 ? (A & 0x10) : 0;
    uint32_t b = (r.prg & 0x0F) | o;
    uint32_t F = o, L = o | 15;
    if (mmc1_is_1a() && (r.prg & 0x10)) {
        F = o | (r.prg & 8);
        if (!(r.prg & 8)) L = o | 7;
    }
    switch ((r.ctrl >> 2) & 3) {
    case 0: case 1: set_prg32(b >> 1); break;
    case 2: set_prg16(0, F); set_prg16(4, b); break;
    case 3: set_prg16(0, b); set_prg16(4, L); break;
    }
    if (cart.header.submapper == 5) set_prg_linear();

    if (r.ctrl & 0x10) {
        set_chr4(0, r.chr0);
        set_chr4(4, r.chr1);
    } else {
        set_chr8(r.chr0 >> 1);
    }

    uint32_t W = cart.wram_size;
    uint32_t page;
    if (cart.chr_size > 8192 && W >= 16384) page = (A >> 4) & 1;
    else if (W == 32768) page = (A >> 2) & 3;
    else if (W == 16384) page = (A >> 3) & 1;
    else page = 0;
    cart.wram_base = page * 8192;

    wram_enable(A);
}

// Bits of the active CHR register that mmc1_banks wires to the PRG bank or
// the work RAM page on this board: the PPU bus watch matters only while the
// two registers differ in them. SNROM's work RAM enable (bit 4) is not among
// them: only CPU accesses to $6000-$7FFF see it, and those bring the PPU up
// to date and tell the board the last bus address first (bus_read_full,
// write_decode).
static uint8_t chr_bits_wired() {
    const uint32_t W = cart.wram_size;
    uint8_t bits = cart.prg_pages > 64 ? 0x10 : 0;
    if (cart.chr_size > 8192 && W >= 16384) bits |= 0x10;
    else if (W == 32768) bits |= 0x0C;
    else if (W == 16384) bits |= 0x08;
    return bits;
}

uint8_t cart_window_chr_bits;

void mmc1_reset() {
    BoardRegs& r = cart.regs;
    cart_watch_rule = CART_WATCH_BY_CHR | chr_bits_wired();
    cart_window_chr_bits = snrom_like() ? 0x10 : 0;
    r.shift = r.shift_count = r.chr0 = r.chr1 = r.prg = 0;
    r.ctrl = 0x0C;
    mmc1_banks();
}

void mmc1_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = cart.regs;
    if (addr < 0x8000) return;
    uint64_t n = cart_cycle();
    if (n == r.write_mark + 1) return;
    r.write_mark = n;
    if (v & 0x80) {
        r.ctrl |= 0x0C;
        r.shift = r.shift_count = 0;
        mmc1_banks();
        return;
    }
    r.shift = (uint8_t)(((v & 1) << 4) | (r.shift >> 1));
    if (++r.shift_count < 5) return;
    uint8_t value = r.shift;
    r.shift = r.shift_count = 0;
    switch ((addr >> 13) & 3) {
    case 0: r.ctrl = value; break;
    case 1: r.chr0 = value; break;
    case 2: r.chr1 = value; break;
    case 3: r.prg = value; break;
    }
    mmc1_banks();
}

void mmc1_ppu_addr(uint16_t addr) {
    BoardRegs& r = cart.regs;
    uint8_t a12 = (addr >> 12) & 1;
    if (a12 == r.a12) return;
    r.a12 = a12;
    if (!(r.ctrl & 0x10) || !((r.chr0 ^ r.chr1) & 0x1C)) return;
    // Registers that differ only outside the bits wired to PRG and the work
    // RAM page can change nothing but SNROM's work RAM enable.
    if ((r.chr0 ^ r.chr1) & cart_watch_rule & 0x1F) mmc1_banks();
    else wram_enable(active_chr());
}
