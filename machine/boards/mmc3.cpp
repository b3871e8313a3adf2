// MMC3-type boards: MMC3 (4), TxSROM (118), TQROM (119), Namco 108 family
// (206, 88, 95, 154), Namco 109 (76), RAMBO-1 (64, 158), Taito TC0190 (33)
// and TC0690 (48), with the A12 and cycle-driven IRQ counters.
#include "machine/boards/boards.h"
#include "machine/engine_calls.h"
#include "machine/ppu.h"
#include <cstdint>
#include <cstdlib>

// Turns register writes into PRG and CHR slot mappings, nametable mirroring and a counter-driven
// interrupt for the MMC3 relatives. mmc3_write sends a write to the decoder for cart.mapper, which
// stores it in cart.regs; the bank functions then rebuild the whole map from those stored
// registers. Separately, PPU addresses reach mmc3_ppu_addr, or ready-made edges reach
// mmc3_a12_edge, and both share one low-time filter before clocking the counter. Boards with
// delayed interrupts also need mmc3_m2_clock on each CPU cycle, since only there does their output
// rise.
bool mmc3_is_board(uint32_t m) {
    switch (m) {
    case 4: case 118: case 119: case 206: case 88: case 95: case 154: case 76: case 64: case 158:
    case 33: case 48:
        return true;
    }
    return false;
}

static bool is_namco108(uint32_t m) { return m == 206 || m == 88 || m == 95 || m == 154; }

// CHR value c for 1 KB slot s (already placed after inversion).
static void mmc3_chr_slot(int s, uint32_t c) {
    uint32_t m = cart.mapper;
    if (m == 88 || m == 154) {
        // The upper four slots can reach only pages 64-127 and the lower four only 0-63: value 5
        // gives page 0x45 in slot 5 but page 5 in slot 1.
        set_chr1(s, s >= 4 ? ((c & 0x3F) | 0x40) : (c & 0x3F));
    } else if (m == 119) {
        // Bit 6 selects CHR RAM, so 0x43 maps RAM page 3 at byte offset 3072. Both branches set
        // chr_writable, because the slot may have held the other kind of memory before.
        if (c & 0x40) {
            cart.slots[8 + s] = cart.chr_ram_offset + (c & 7) * 1024u;
            cart.chr_writable[s] = 1;
        } else {
            set_chr1(s, c & 0x3F);
            cart.chr_writable[s] = 0;
        }
    } else {
        set_chr1(s, c);
    }
}

static void mmc3_banks() {
    const BoardRegs& r = cart.regs;
    uint32_t P = cart.prg_pages - 1;
    if (cart.mapper == 206 && cart.header.submapper == 1) {
        set_prg_linear();
    } else {
        // Bit 6 swaps the switchable window with the fixed second-to-last 8 KB. Slots are 4 KB
        // each, so with P = 31 the fixed window gets pages 28 and 29, and the last window 30 and
        // 31.
        int lo = (r.bank_select & 0x40) ? 4 : 0;
        set_prg8(lo, r.reg[6]);
        set_prg4(lo ^ 4, P & ~3u);
        set_prg4((lo ^ 4) + 1, P & ~2u);
        set_prg8(2, r.reg[7]);
        set_prg4(6, P & ~1u);
        set_prg4(7, P);
    }
    // Registers 0 and 1 each cover 2 KB and their low bit is ignored: a value of 5 gives pages 4
    // and 5.
    uint32_t c[8] = {(uint32_t)(r.reg[0] & 0xFE), (uint32_t)(r.reg[0] | 1), (uint32_t)(r.reg[1] & 0xFE),
                     (uint32_t)(r.reg[1] | 1), r.reg[2], r.reg[3], r.reg[4], r.reg[5]};
    // Bit 7 exchanges the two 4 KB halves, as XOR with 4 sends slots 0-3 to 4-7 and back.
    int inv = (r.bank_select & 0x80) ? 4 : 0;
    for (int i = 0; i < 8; i++) mmc3_chr_slot(i ^ inv, c[i]);
}

static void namco109_banks() {
    const BoardRegs& r = cart.regs;
    set_prg8(0, r.reg[6] & 0x0F);
    set_prg8(2, r.reg[7] & 0x0F);
    set_prg16(4, last_prg16());
    for (int i = 0; i < 4; i++) {
        // Registers 2-5 count in 2 KB units here: register 3 holding 5 puts pages 10 and 11 in
        // slots 2 and 3.
        set_chr1(2 * i, 2u * r.reg[2 + i]);
        set_chr1(2 * i + 1, 2u * r.reg[2 + i] + 1);
    }
}

static void taito_banks() {
    const BoardRegs& r = cart.regs;
    set_prg8(0, r.reg[0] & 0x3F);
    set_prg8(2, r.reg[1] & 0x3F);
    set_prg16(4, last_prg16());
    // Unlike on the MMC3, the 2 KB registers are doubled rather than masked, so a value of 5
    // selects pages 10 and 11.
    set_chr1(0, 2u * r.reg[2]);
    set_chr1(1, 2u * r.reg[2] + 1);
    set_chr1(2, 2u * r.reg[3]);
    set_chr1(3, 2u * r.reg[3] + 1);
    for (int i = 0; i < 4; i++) set_chr1(4 + i, r.reg[4 + i]);
    cart.mirroring = (r.mirror_reg & 0x40) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

static void rambo_banks() {
    BoardRegs& r = cart.regs;
    const uint8_t* R = r.rambo.r;
    if (r.bank_select & 0x40) {
        set_prg8(0, R[15]);
        set_prg8(4, R[6]);
    } else {
        set_prg8(0, R[6]);
        set_prg8(4, R[15]);
    }
    set_prg8(2, R[7]);
    uint32_t P = cart.prg_pages - 1;
    set_prg4(6, P & ~1u);
    set_prg4(7, P);
    uint8_t c[8];
    // Bit 5 splits the two 2 KB banks into four 1 KB ones, with R[8] and R[9] supplying the odd
    // slots.
    if (r.bank_select & 0x20) {
        c[0] = R[0]; c[1] = R[8]; c[2] = R[1]; c[3] = R[9];
    } else {
        c[0] = R[0] & 0xFE; c[1] = R[0] | 1; c[2] = R[1] & 0xFE; c[3] = R[1] | 1;
    }
    c[4] = R[2]; c[5] = R[3]; c[6] = R[4]; c[7] = R[5];
    int inv = (r.bank_select & 0x80) ? 4 : 0;
    for (int i = 0; i < 8; i++) {
        set_chr1(i ^ inv, c[i]);
        // Kept by final slot, after inversion, because mmc3_ciram_a10 looks up slots 0-3 to choose
        // the nametable on board 158.
        r.rambo.chr_a17[i ^ inv] = c[i] >> 7;
    }
    if (cart.mapper == 64) cart.mirroring = (r.mirror_reg & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

static void rebuild() {
    switch (cart.mapper) {
    case 76: namco109_banks(); break;
    case 33: case 48: taito_banks(); break;
    case 64: case 158: rambo_banks(); break;
    default: mmc3_banks(); break;
    }
}

static bool mmc3_trace_on();

void mmc3_reset() {
    BoardRegs& r = cart.regs;
    switch (cart.mapper) {
    case 4: case 118: case 119:
        // The A12 filter is the whole watch; the trace prints the PPU's
        // position at each clock, so it keeps the per-address watch.
        if (!mmc3_trace_on()) cart_watch_rule = CART_WATCH_A12;
        r.bank_select = 0;
        for (int i = 0; i < 7; i++) r.reg[i] = 0;
        // With bank_select at 0, registers 6 and 7 then map 8 KB banks 0 and 1 in order in the
        // first two windows.
        r.reg[7] = 1;
        r.a12 = 0;
        r.a12_low_since = 0;
        cart.wram_readable = cart.wram_writable = 1;
        mmc3_banks();
        cart.mirroring = MIRROR_VERTICAL;
        break;
    case 88: case 95: case 206: case 154:
        r.reg[7] = 1;
        mmc3_banks();
        if (cart.mapper == 154) cart.mirroring = MIRROR_ONE_LOWER;
        break;
    case 76:
        set_prg16(0, 0);
        set_prg16(4, last_prg16());
        // Pages 0 and 1 repeat in each pair, which is what namco109_banks yields when registers
        // 2-5 are zero.
        for (int i = 0; i < 8; i++) set_chr1(i, i & 1);
        break;
    default:
        // TC0690 and RAMBO-1: the A12 filter is the whole watch too; their
        // cycle work counts the IRQ delay (and RAMBO-1's cycle mode) alone.
        if ((cart.mapper == 48 || cart.mapper == 64) && !mmc3_trace_on()) cart_watch_rule = CART_WATCH_A12;
        rebuild();
        break;
    }
}

static bool mmc3_trace_on() {
    static int state = -1;
    // The environment is read once, on the first call; -1 marks that it has not been looked up
    // yet.
    if (state < 0) state = getenv("CYC_MMC3_TRACE") != nullptr;
    return state == 1;
}

// MMC3-style counter clock from an A12 rise (boards 4, 118, 119, 48).
static void mmc3_clock(uint16_t addr) {
    BoardRegs& r = cart.regs;
    // The zero test below sees the value after this step. With latch 3 and a reload pending,
    // successive clocks give 3, 2, 1, 0, so the fourth raises the interrupt; with latch 0 every
    // clock reaches zero.
    if (r.irq_counter == 0 || r.irq_reload) r.irq_counter = r.irq_latch;
    else r.irq_counter--;
    r.irq_reload = 0;
    if (r.irq_counter == 0 && r.irq_enable) {
        if (cart.mapper == 48) {
            // Here r.latch is a countdown that mmc3_m2_clock finishes 22 calls later. It starts
            // only when idle and with the output low, so another zero cannot restart it.
            if (r.latch == 0 && r.irq_out == 0) r.latch = 22;
        } else {
            r.irq_out = 1;
        }
    }
    if (mmc3_trace_on())
        fprintf(stderr, "MMC3 clk tc=%u sl=%u dot=%u ctr=%02X out=%u vbus=%04X\n", (unsigned)trace_counter,
                (unsigned)ppu.scanline, (unsigned)ppu.dot, r.irq_counter, r.irq_out, addr);
}

static void rambo_clock(int d) {
    BoardRegs& r = cart.regs;
    // A requested reload forces the low bit on, unless the latch is 0, while a reload from an
    // empty counter takes the latch unchanged. Latch 4 thus loads as 5 after a request.
    if (r.irq_reload) r.irq_counter = r.irq_latch ? (r.irq_latch | 1) : 0;
    else if (r.irq_counter == 0) r.irq_counter = r.irq_latch;
    else r.irq_counter--;
    r.irq_reload = 0;
    if (r.irq_counter == 0 && r.irq_enable && r.rambo.delay == 0 && r.irq_out == 0) r.rambo.delay = (uint8_t)d;
}

// Tracks A12 seen at CPU cycle `now`; true on a rising edge that passes
// the low filter.
static bool a12_rise_at(bool high, uint64_t now) {
    BoardRegs& r = cart.regs;
    if (!high) {
        if (r.a12) {
            // Stamped only on the falling edge, so further low accesses do not shorten the
            // measured low time.
            r.a12_low_since = now;
            r.a12 = 0;
        }
        return false;
    }
    if (r.a12) return false;
    // Recorded even when the filter rejects the rise; the next fall then starts a new low period,
    // and short dips do not add up.
    r.a12 = 1;
    return now - r.a12_low_since >= CART_A12_LOW_CYCLES;
}

static bool a12_rise(uint16_t addr) { return a12_rise_at(addr & 0x1000, cart_cycle()); }

// The counter clock of a rise of A12 that passed the filter.
static void a12_clock(uint16_t addr) {
    switch (cart.mapper) {
    case 4: case 118: case 119: case 48:
        mmc3_clock(addr);
        break;
    case 64: case 158:
        // In cycle mode the counter is clocked from mmc3_m2_clock instead, so A12 must not clock
        // it as well.
        if (!cart.regs.rambo.cycle_mode) rambo_clock(2);
        break;
    }
}

void mmc3_a12_edge(bool high, uint64_t cycle) {
    // Only the level is known here; the address passed on serves the trace output alone.
    if (a12_rise_at(high, cycle)) a12_clock(0x1000);
}

// Predicts, without changing state, how many filtered A12 rises it takes to bring the counter to
// zero, counting the last one. On boards 48, 64 and 158 the output rises some CPU cycles after
// that clock, once the delay has run out.
uint32_t mmc3_clocks_to_irq() {
    const BoardRegs& r = cart.regs;
    if (!r.irq_enable || r.irq_out) return UINT32_MAX;  // no clock can change the output
    if (cart.mapper == 64 || cart.mapper == 158) {
        if (r.rambo.cycle_mode) return UINT32_MAX;  // A12 clocks nothing
        // A reload sets latch | 1 (0 stays 0), an empty counter takes the
        // latch; the clock that leaves 0 starts the IRQ delay.
        if (r.irq_reload) return r.irq_latch ? (r.irq_latch | 1u) + 1u : 1u;
        if (r.irq_counter == 0) return r.irq_latch ? r.irq_latch + 1u : 1u;
        return r.irq_counter;
    }
    // A clock reloads an empty counter (or one marked for reload), else counts down.
    if (r.irq_counter == 0 || r.irq_reload) return r.irq_latch ? r.irq_latch + 1u : 1u;
    return r.irq_counter;
}

void mmc3_ppu_addr(uint16_t addr) {
    switch (cart.mapper) {
    case 4: case 118: case 119: case 48: case 64: case 158:
        if (a12_rise(addr)) a12_clock(addr);
        break;
    }
}

void mmc3_m2_clock() {
    BoardRegs& r = cart.regs;
    if (cart.mapper == 48) {
        if (r.latch && --r.latch == 0) r.irq_out = 1;
    } else if (cart.mapper == 64 || cart.mapper == 158) {
        // The delay is stepped before the cycle-mode clock, so a delay of 1 started below ends on
        // the next call rather than in this one.
        if (r.rambo.delay && --r.rambo.delay == 0) r.irq_out = 1;
        if (r.rambo.cycle_mode) {
            // The counter is clocked on every fourth call; a $C001 write zeroes the prescaler and
            // so restarts that group of four.
            r.rambo.prescaler = (r.rambo.prescaler + 1) & 3;
            if (r.rambo.prescaler == 0) rambo_clock(1);
        }
    }
}

static void mmc3_reg_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = cart.regs;
    // Only address bits 13-15 and bit 0 are decoded, so a write to $9FFE acts as $8000.
    switch (addr & 0xE001) {
    case 0x8000: r.bank_select = v; mmc3_banks(); break;
    case 0x8001: r.reg[r.bank_select & 7] = v; mmc3_banks(); break;
    case 0xA000:
        r.mirror_reg = v;
        // Board 118 takes its nametable choice from CHR bank bits in mmc3_ciram_a10.
        if (cart.mapper != 118) cart.mirroring = (v & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
        break;
    case 0xA001:
        r.ram_protect = v;
        cart.wram_readable = (v >> 7) & 1;
        // Writing needs bit 7 set and bit 6 clear: 0x80 allows reads and writes, 0xC0 reads only.
        cart.wram_writable = (v & 0x80) && !(v & 0x40);
        break;
    case 0xC000: r.irq_latch = v; break;
    // The latch is not copied here; the next counter clock does that, so a latch written in
    // between still counts.
    case 0xC001: r.irq_counter = 0; r.irq_reload = 1; break;
    // Disabling also drops a raised interrupt, but the counter keeps running.
    case 0xE000: r.irq_enable = 0; r.irq_out = 0; break;
    case 0xE001: r.irq_enable = 1; break;
    }
}

static void rambo_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = cart.regs;
    switch (addr & 0xE001) {
    case 0x8000: r.bank_select = v; rambo_banks(); break;
    // Four index bits are needed to reach R[8], R[9] and R[15].
    case 0x8001: r.rambo.r[r.bank_select & 0x0F] = v; rambo_banks(); break;
    case 0xA000: r.mirror_reg = v; rambo_banks(); break;
    case 0xC000: r.irq_latch = v; break;
    case 0xC001: r.irq_reload = 1; r.rambo.cycle_mode = v & 1; r.rambo.prescaler = 0; break;
    // A pending delay must be cancelled too, or mmc3_m2_clock would raise the output again after
    // this acknowledgement.
    case 0xE000: r.irq_enable = 0; r.irq_out = 0; r.rambo.delay = 0; break;
    case 0xE001: r.irq_enable = 1; break;
    }
}

static void taito_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = cart.regs;
    bool tc0690 = cart.mapper == 48;
    // Board 33 ignores address bit 14, so $C001 acts as $8001; board 48 decodes it to reach its
    // interrupt registers.
    uint16_t a = addr & (tc0690 ? 0xE003 : 0xA003);
    if (a >= 0x8000 && a <= 0x8003) {
        r.reg[a & 3] = v;
        if (a == 0x8000 && !tc0690) r.mirror_reg = v;
    } else if (a >= 0xA000 && a <= 0xA003) {
        r.reg[4 + (a & 3)] = v;
    } else if (tc0690) {
        switch (a) {
        // The value is stored inverted: writing 0xF0 sets a latch of 0x0F.
        case 0xC000: r.irq_latch = v ^ 0xFF; break;
        case 0xC001: r.irq_counter = 0; r.irq_reload = 1; break;
        case 0xC002: r.irq_enable = 1; break;
        case 0xC003: r.irq_enable = r.irq_out = r.latch = 0; break;
        case 0xE000: r.mirror_reg = v; break;
        default: return;
        }
    } else {
        return;
    }
    taito_banks();
}

void mmc3_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return;
    BoardRegs& r = cart.regs;
    uint32_t m = cart.mapper;
    if (is_namco108(m) || m == 76) {
        // This must precede the $A000 check, since a write anywhere from $8000 up sets the
        // mirroring on board 154.
        if (m == 154) cart.mirroring = (v & 0x40) ? MIRROR_ONE_UPPER : MIRROR_ONE_LOWER;
        if (addr >= 0xA000) return;
        if (!(addr & 1)) {
            // Dropping the upper bits keeps mmc3_banks from swapping PRG windows or inverting CHR
            // on these boards.
            r.bank_select = v & 7;
        } else if (m == 76) {
            r.reg[r.bank_select & 7] = v & 0x3F;
        } else {
            r.reg[r.bank_select & 7] = v & ((r.bank_select & 7) < 6 ? 0x3F : 0x0F);
        }
        if (m == 76) namco109_banks();
        else mmc3_banks();
        return;
    }
    switch (m) {
    case 64: case 158: rambo_write(addr, v); break;
    case 33: case 48: taito_write(addr, v); break;
    default: mmc3_reg_write(addr, v); break;
    }
}

bool mmc3_regs_valid(const BoardRegs& r, uint32_t mapper) {
    // Namco 108/109 keep a 3-bit register number.
    return !((is_namco108(mapper) || mapper == 76) && r.bank_select > 7);
}

uint16_t mmc3_ciram_a10(uint16_t addr) {
    const BoardRegs& r = cart.regs;
    unsigned q = (addr >> 10) & 3;
    switch (cart.mapper) {
    // Address bit 11 picks register 0 or 1, so $2000 and $2400 share one choice, and $2800 and
    // $2C00 the other.
    case 95: return ((r.reg[(addr >> 11) & 1] >> 5) & 1) ? 0x400 : 0;
    case 158: return r.rambo.chr_a17[q] ? 0x400 : 0;
    case 118: {
        uint8_t c;
        // Follows the register that maps CHR slot q: for $2800, q is 2, giving register 4 when
        // inverted and register 1 otherwise.
        if (r.bank_select & 0x80) c = r.reg[2 + q];
        else c = r.reg[q >> 1];
        return (c & 0x80) ? 0x400 : 0;
    }
    }
    return 0;
}
