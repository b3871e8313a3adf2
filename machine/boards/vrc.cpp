// VRC family: VRC2/VRC4 (21, 22, 23, 25) with their per-board register
// address lines, VRC6 (24, 26) banking, nametables and audio, the VRC7
// register glue (85), VRC3 (73), VRC1 (75) and the shared VRC IRQ counter.
#include "machine/boards/boards.h"
#include "machine/ppu.h"

// Decodes CPU writes to the VRC boards' registers, turns them into PRG, CHR, nametable and work
// RAM mappings, and runs their IRQ counters and VRC6 sound. vrc_reset and vrc_write pick a handler
// by mapper number; a handler stores the value in the shared cart.regs and then has a *_banks
// function rebuild the mapping from those registers, so the stored registers are the source of
// truth. Time advances either cycle by cycle through vrc_m2_clock or in stretches through
// vrc_m2_catch_up, and both must leave the same state. vrc_irq_quiet tells how far a stretch may
// go before the IRQ output could rise.
static BoardRegs& R() { return cart.regs; }

// [SECTION] Board identity and IRQ counter

static unsigned A(uint16_t addr, int line) { return (addr >> line) & 1u; }

bool vrc_is_board(uint32_t m) {
    switch (m) {
    case 21: case 22: case 23: case 24: case 25: case 26: case 73: case 75: case 85:
        return true;
    }
    return false;
}

bool vrc_is_vrc2() {
    // Mapper 22 counts as VRC2 whatever its submapper, while 23 and 25 do so only with submapper
    // 3; other submappers of those two are handled as VRC4.
    const uint32_t m = cart.mapper;
    return m == 22 || ((m == 23 || m == 25) && cart.header.submapper == 3);
}

bool vrc_is_vrc4() {
    const uint32_t m = cart.mapper;
    return (m == 21 || m == 23 || m == 25) && !vrc_is_vrc2();
}

// ------------------------------------------------------------ VRC IRQ

static void irq_control(uint8_t v) {
    BoardRegs& r = R();
    // A control write drops a pending IRQ and restarts the prescaler even when it leaves the
    // counter disabled; the counter itself is reloaded only when bit 1 enables it.
    r.irq_out = 0;
    r.irq_mode = v & 7;
    r.irq_enable = (v >> 1) & 1;
    r.irq_prescaler = 341;
    if (v & 2) {
        r.irq_counter = r.irq_latch;
        // irq_clock_at skips the cycle stored here, so the counter's first clock comes one cycle
        // later than it otherwise would.
        r.write_mark = cart_cycle() + 1;
    }
}

static void irq_ack() {
    R().irq_out = 0;
    // Bit 0 of the last control write decides whether counting goes on after an acknowledge.
    // Counter and prescaler keep their values, so a repeating IRQ does not lose its phase.
    R().irq_enable = R().irq_mode & 1;
}

// The IRQ counter's clock of cycle `cycle`.
static inline void irq_clock_at(uint64_t cycle) {
    BoardRegs& r = R();
    if (!r.irq_enable || cycle == r.write_mark) return;
    // With mode bit 2 clear, the prescaler divides the clock by 341/3: each clock takes 3 off, and
    // a tick adds 341 back. From 341 the ticks come after 114, 114 and 113 clocks, leaving 340,
    // 339 and 341 again, so three ticks take exactly 341 clocks.
    if (!(r.irq_mode & 4)) {
        const int16_t old = r.irq_prescaler;
        r.irq_prescaler = (int16_t)(old - 3);
        if (old >= 4) return;
        r.irq_prescaler = (int16_t)(old + 338);
    }
    // The tick that finds 255 reloads and raises the output, so a latch of L gives a period of 256
    // - L ticks.
    if (r.irq_counter == 255) {
        r.irq_counter = r.irq_latch;
        r.irq_out = 1;
    } else {
        r.irq_counter++;
    }
}

static void irq_clock() { irq_clock_at(cart_cycle()); }

// n clocks of an enabled counter, none of them on the write mark, in jumps
// from one counter tick to the next.
static void irq_run(uint64_t n) {
    // Must give the same result as n calls of irq_clock_at. The caller has checked irq_enable, and
    // nothing in here changes it.
    BoardRegs& r = R();
    while (n) {
        uint64_t j = 1;  // the clock that ticks the counter
        if (!(r.irq_mode & 4)) {
            const int p = r.irq_prescaler;
            // Clocks until the prescaler is found below 4, that one included: p = 341 gives 337 /
            // 3 + 2 = 114, p = 4 gives 2, and p = 3 gives 1.
            j = p >= 4 ? (uint64_t)(p - 4) / 3 + 2 : 1;
            if (j > n) {
                r.irq_prescaler = (int16_t)(p - 3 * (int)n);
                return;
            }
            // The first j - 1 clocks each take 3 off, and the ticking one adds 338 net: 341 with j
            // = 114 becomes 341 - 339 + 338 = 340.
            r.irq_prescaler = (int16_t)(p - 3 * (int)(j - 1) + 338);
        } else {
            // Without the prescaler each clock is a tick, so the jump goes straight to the wrap. A
            // counter of 250 wraps on the 6th clock: it is set to 255 here, and the shared code
            // below does the reload.
            const uint64_t to_wrap = 256u - r.irq_counter;
            if (to_wrap > n) {
                r.irq_counter = (uint8_t)(r.irq_counter + n);
                return;
            }
            r.irq_counter = (uint8_t)(r.irq_counter + to_wrap - 1);
            j = to_wrap;
        }
        n -= j;
        if (r.irq_counter == 255) {
            r.irq_counter = r.irq_latch;
            r.irq_out = 1;
        } else {
            r.irq_counter++;
        }
    }
}

// irq_clock_at of cycles first..last.
static void irq_catch_up(uint64_t first, uint64_t last) {
    const uint64_t mark = R().write_mark;
    if (!R().irq_enable || first > last) return;
    // The marked cycle does not clock the counter, so the stretch is split around it. A mark on
    // the first or last cycle makes one half zero clocks long, which irq_run accepts.
    if (mark >= first && mark <= last) {
        irq_run(mark - first);
        irq_run(last - mark);
    } else {
        irq_run(last - first + 1);
    }
}

// [SECTION] VRC2 and VRC4

static void set_mirror4(uint8_t v) {
    static const uint8_t kMirror[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    cart.mirroring = kMirror[v & 3];
}

// Reading and writing are switched together, and a board without work RAM stays off whatever its
// enable bit says.
static void set_wram_enabled(bool on) { cart.wram_readable = cart.wram_writable = cart.has_wram && on; }

// ------------------------------------------------------------ VRC2 / VRC4

// Register select r (r1 r0) from the board's address lines.
static unsigned vrc24_select(uint16_t a) {
    const unsigned sub = cart.header.submapper;
    unsigned r0 = 0, r1 = 0;
    switch (cart.mapper) {
    case 21:
        // Submappers 1 and 2 name one pair of address lines. Without either, both pairs are ORed,
        // so a game written for either wiring reaches its registers.
        if (sub == 1) r0 = A(a, 1), r1 = A(a, 2);
        else if (sub == 2) r0 = A(a, 6), r1 = A(a, 7);
        else r0 = A(a, 1) | A(a, 6), r1 = A(a, 2) | A(a, 7);
        break;
    case 22: r0 = A(a, 1), r1 = A(a, 0); break;
    case 23:
        if (sub == 1 || sub == 3) r0 = A(a, 0), r1 = A(a, 1);
        else if (sub == 2) r0 = A(a, 2), r1 = A(a, 3);
        else r0 = A(a, 0) | A(a, 2), r1 = A(a, 1) | A(a, 3);
        break;
    default:  // 25
        if (sub == 1 || sub == 3) r0 = A(a, 1), r1 = A(a, 0);
        else if (sub == 2) r0 = A(a, 3), r1 = A(a, 2);
        else r0 = A(a, 1) | A(a, 3), r1 = A(a, 0) | A(a, 2);
        break;
    }
    return r1 << 1 | r0;
}

static void vrc24_banks() {
    const BoardRegs& r = R();
    // prg_pages counts 4 KB pages, so half of it is the number of 8 KB banks: 32 pages make 16
    // banks, and the fixed ones are 14 and 15.
    const uint32_t second_last = (cart.prg_pages >> 1) - 2;
    // On VRC4, control bit 1 exchanges $8000 and $C000: the switchable bank moves to $C000 and the
    // second-last bank to $8000. $A000 and $E000 are not affected.
    const bool swap = vrc_is_vrc4() && (r.ctrl & 2);
    set_prg8(swap ? 4 : 0, r.reg[0]);
    set_prg8(swap ? 0 : 4, second_last);
    set_prg8(2, r.reg[1]);
    set_prg8(6, second_last + 1);
    // Mapper 22 ignores the lowest bit of its CHR registers, so a value of 11 selects 1 KB page 5.
    for (int i = 0; i < 8; i++) set_chr1(i, cart.mapper == 22 ? r.vrc_chr[i] >> 1 : r.vrc_chr[i]);
    if (vrc_is_vrc2()) cart.mirroring = (r.mirror_reg & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
    else set_mirror4(r.mirror_reg);
    // VRC2 has no enable bit here, so its work RAM, if present, is always on; VRC4 needs control
    // bit 0.
    set_wram_enabled(vrc_is_vrc2() || (r.ctrl & 1));
}

static void vrc24_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = R();
    const unsigned sel = vrc24_select(addr);
    const bool vrc2 = vrc_is_vrc2();
    switch (addr & 0xF000) {
    case 0x8000: r.reg[0] = v & 31; break;
    case 0xA000: r.reg[1] = v & 31; break;
    case 0x9000:
        // VRC2 takes the whole $9000 range as mirroring. VRC4 tells mirroring (select 0) from
        // control (select 2) and ignores selects 1 and 3.
        if (vrc2 || sel == 0) r.mirror_reg = v;
        else if (sel == 2) r.ctrl = v & 3;
        break;
    case 0xF000:
        if (vrc2) return;
        // The 8-bit latch arrives as two nibbles, and each write keeps the other half. IRQ writes
        // return early because they do not change the mapping.
        if (sel == 0) r.irq_latch = (uint8_t)((r.irq_latch & 0xF0) | (v & 15));
        else if (sel == 1) r.irq_latch = (uint8_t)((r.irq_latch & 0x0F) | (v & 15) << 4);
        else if (sel == 2) irq_control(v);
        else irq_ack();
        return;
    default: {  // $B000-$EFFF
        // Two CHR registers per 4 KB of address: $D000 with select 2 gives 2 * 2 + 1 = 5. Select
        // bit 0 then chooses the low or high part, where VRC4 supplies five high bits for a 9-bit
        // page and VRC2 four.
        const unsigned i = 2 * ((addr >> 12) - 11) + (sel >> 1);
        if (sel & 1) r.vrc_chr[i] = (uint16_t)((r.vrc_chr[i] & 15) | (v & (vrc2 ? 15 : 31)) << 4);
        else r.vrc_chr[i] = (uint16_t)((r.vrc_chr[i] & 0x1F0) | (v & 15));
        break;
    }
    }
    vrc24_banks();
}

// $6000-$7FFF on VRC2/VRC4: 2 KB work RAM leaves $7000 unmapped; a VRC2
// without work RAM has a one-bit latch at $6000-$6FFF.
static bool vrc24_low_read(uint16_t addr, uint8_t* byte, bool* claimed) {
    *claimed = true;
    // A false result with claimed left true marks an address the board handles but does not drive;
    // clearing claimed below leaves the access to the caller. The latch drives only bit 0, and the
    // other seven bits stay as the caller passed them in.
    if (vrc_is_vrc2() && !cart.has_wram) {
        if (addr >= 0x7000) return false;
        *byte = (uint8_t)((*byte & 0xFE) | (R().latch & 1));
        return true;
    }
    if (cart.wram_size == 2048 && addr >= 0x7000) return false;
    *claimed = false;
    return false;
}

static bool vrc24_low_write(uint16_t addr, uint8_t v) {
    // True means the write is used up here, also where nothing is stored, as at $7000 and above.
    if (vrc_is_vrc2() && !cart.has_wram) {
        if (addr < 0x7000) R().latch = v & 1;
        return true;
    }
    return cart.wram_size == 2048 && addr >= 0x7000;
}

// ------------------------------------------------------------ VRC6

// [SECTION] VRC6 and its audio

static uint8_t vrc6_chr_2k(uint16_t reg, unsigned i) {
    // With control bit 5 set, the two pages form an even/odd pair: register 7 gives pages 6 and 7.
    // With it clear, both show page 7.
    return (R().ctrl & 0x20) ? (uint8_t)((reg & 0xFE) | (i & 1)) : (uint8_t)reg;
}

static void vrc6_banks() {
    const BoardRegs& r = R();
    set_prg16(0, r.prg & 15);
    // chr0 holds a PRG bank number on this board, the 8 KB bank at $C000.
    set_prg8(4, r.chr0 & 31);
    set_prg8(6, (cart.prg_pages >> 1) - 1);
    for (unsigned i = 0; i < 8; i++) {
        uint32_t page;
        // Mode 0 uses eight 1 KB registers, mode 1 spreads registers 0-3 over 2 KB each, and modes
        // 2 and 3 keep 1 KB pages in the lower half and use registers 4 and 5 for the upper; page
        // 6 there comes from register 5.
        switch (r.ctrl & 3) {
        case 0: page = r.vrc_chr[i] & 0xFF; break;
        case 1: page = vrc6_chr_2k(r.vrc_chr[i >> 1], i); break;
        default: page = i < 4 ? (r.vrc_chr[i] & 0xFF) : vrc6_chr_2k(r.vrc_chr[4 + ((i - 4) >> 1)], i); break;
        }
        set_chr1((int)i, page);
    }
    set_wram_enabled((r.ctrl & 0x80) != 0);
}

// Nametable register value of quadrant q.
static uint8_t vrc6_nt_value(unsigned q) {
    const BoardRegs& r = R();
    const uint16_t* c = r.vrc_chr;
    uint16_t v;
    // Picks the register by mode: one per quadrant, or registers 6 and 7 shared by left/right or
    // by top/bottom.
    switch (r.ctrl & 7) {
    case 1: case 5: v = c[q + 4]; break;
    case 2: case 3: case 4: v = c[6 + (q & 1)]; break;
    default: v = c[6 + (q >> 1)]; break;
    }
    const unsigned mode = r.ctrl & 3;
    if ((r.ctrl & 0x20) && (mode == 0 || mode == 3)) {
        const unsigned f = mode == 3;
        // In modes 0 and 3, bit 5 replaces the low bit of the value by a mirroring choice from
        // control bits 2-3. In mode 0 those bits give left/right, top/bottom, all 0 or all 1; mode
        // 3 flips the lowest bit of the choice. With control $20 the quadrants get 0, 1, 0, 1, and
        // with $24 they get 0, 0, 1, 1.
        const uint16_t base = (f ^ ((r.ctrl >> 2) & 1)) ? c[6 + (q & 1)] : c[6 + (q >> 1)];
        const unsigned d = ((r.ctrl >> 2) & 3) ^ f;
        const unsigned x = d == 0 ? (q & 1) : d == 1 ? (q >> 1) : d == 2 ? 0 : 1;
        v = (uint16_t)((base & 0xFE) | x);
    }
    return (uint8_t)v;
}

// Only bit 0 of the register value matters here, as it picks one of two 1 KB halves.
uint16_t vrc6_ciram_a10(uint16_t addr) { return (vrc6_nt_value((addr >> 10) & 3) & 1) ? 0x400 : 0; }

// CHR offset of a nametable byte while $B003 bit 4 maps nametables to CHR.
static bool vrc6_nt_chr(uint16_t addr, uint32_t* off) {
    // The page count check also keeps the modulo below from dividing by zero.
    if (!(R().ctrl & 0x10) || !cart.chr_mem || !cart.chr_pages) return false;
    *off = (vrc6_nt_value((addr >> 10) & 3) % cart.chr_pages) * 1024u + (addr & 0x3FFu);
    return true;
}

bool vrc6_nt_read(uint16_t addr, uint8_t* byte) {
    uint32_t off;
    if (!vrc6_nt_chr(addr, &off)) return false;
    *byte = cart.chr_mem[off];
    return true;
}

bool vrc6_nt_write(uint16_t addr, uint8_t v) {
    uint32_t off;
    if (!vrc6_nt_chr(addr, &off)) return false;
    // A write aimed at CHR ROM is dropped but still reported as handled, so it does not fall
    // through to nametable RAM.
    if (cart.chr_is_ram) cart.chr_mem[off] = v;
    return true;
}

static void vrc6_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = R();
    Vrc6Audio& a = r.vrc6;
    // Mapper 26 has A0 and A1 exchanged compared with mapper 24.
    const unsigned sel = cart.mapper == 24 ? (A(addr, 1) << 1 | A(addr, 0)) : (A(addr, 0) << 1 | A(addr, 1));
    const unsigned hi = addr >> 12;
    switch (hi) {
    case 0x8: r.prg = v & 15; break;
    case 0xC: r.chr0 = v & 31; break;
    case 0x9: case 0xA: case 0xB: {
        const unsigned ch = hi - 9;
        if (sel == 3) {
            if (ch == 0) a.freq_ctrl = v & 7;
            else if (ch == 2) r.ctrl = v;
            break;
        }
        a.r[ch * 3 + sel] = v;
        // Clearing a channel's enable bit also resets its phase, so the next enable starts the
        // waveform from its beginning.
        if (sel == 2 && !(v & 0x80)) {
            if (ch < 2) a.step[ch] = 15;
            else a.saw_step = a.saw_acc = 0;
        }
        break;
    }
    case 0xD: r.vrc_chr[sel] = v; break;
    case 0xE: r.vrc_chr[4 + sel] = v; break;
    case 0xF:
        if (sel == 0) r.irq_latch = v;
        else if (sel == 1) irq_control(v);
        else if (sel == 2) irq_ack();
        return;
    }
    vrc6_banks();
}

static void vrc6_audio_clock() {
    Vrc6Audio& a = R().vrc6;
    // Bit 0 freezes all three channels with their timers kept. Bits 2 and 1 shorten the periods by
    // 8 or 4 bits, and bit 2 wins when both are set.
    if (a.freq_ctrl & 1) return;
    const unsigned s = (a.freq_ctrl & 4) ? 8 : (a.freq_ctrl & 2) ? 4 : 0;
    for (unsigned ch = 0; ch < 3; ch++) {
        const uint8_t* reg = &a.r[ch * 3];
        if (a.timer[ch]) {
            a.timer[ch]--;
            continue;
        }
        // A period of P gives one step every P + 1 clocks. A disabled channel still reloads its
        // timer but takes no step.
        a.timer[ch] = (uint16_t)(((((reg[2] & 15u) << 8) | reg[1])) >> s);
        if (!(reg[2] & 0x80)) continue;
        if (ch < 2) {
            a.step[ch] = (a.step[ch] - 1) & 15;
        } else if (a.saw_step == 13) {
            a.saw_step = 0;
            a.saw_acc = 0;
        } else {
            // The saw has 14 steps and adds its rate on odd ones, six times in all. A rate of 42
            // peaks at 252, while 43 reaches 258 and wraps to 2 in the 8-bit accumulator.
            if (a.saw_step & 1) a.saw_acc = (uint8_t)(a.saw_acc + (a.r[6] & 63));
            a.saw_step++;
        }
    }
}

static unsigned vrc6_pulse_level(unsigned ch) {
    const Vrc6Audio& a = R().vrc6;
    const uint8_t* reg = &a.r[ch * 3];
    if (!(reg[2] & 0x80)) return 0;
    // Bit 7 ignores the duty and holds the volume. Otherwise a duty field of D sounds on steps 0
    // to D, so 3 gives 4 of 16 steps.
    if ((reg[0] & 0x80) || ((reg[0] >> 4) & 7) >= a.step[ch]) return reg[0] & 15;
    return 0;
}

double vrc6_audio_sample() {
    // The channel sum is at most 15 + 15 + 31 = 61, which gives about -0.605.
    return -0.00992 * (vrc6_pulse_level(0) + vrc6_pulse_level(1) + (R().vrc6.saw_acc >> 3));
}

// ------------------------------------------------------------ VRC7 glue

// [SECTION] VRC7, VRC3 and VRC1

bool vrc7_fm_register(uint8_t a) {
    // The highest accepted number is $35, so accepted registers fit the 64-entry copy in the glue.
    // That copy is what cart_vrc7_restore replays into the FM core, using this same test.
    return a <= 0x07 || a == 0x0F || (a >= 0x10 && a <= 0x15) || (a >= 0x20 && a <= 0x25) ||
           (a >= 0x30 && a <= 0x35);
}

static void vrc7_banks() {
    const BoardRegs& r = R();
    set_prg8(0, r.reg[0]);
    set_prg8(2, r.reg[1]);
    set_prg8(4, r.reg[2]);
    set_prg8(6, (cart.prg_pages >> 1) - 1);
    for (int i = 0; i < 8; i++) set_chr1(i, r.vrc_chr[i]);
    set_mirror4(r.ctrl);
    set_wram_enabled((r.ctrl & 0x80) != 0);
}

static void vrc7_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = R();
    const unsigned sub = cart.header.submapper;
    // Submapper 1 uses A3, submapper 2 uses A4, and others accept either line.
    const unsigned sel = sub == 1 ? A(addr, 3) : sub == 2 ? A(addr, 4) : (A(addr, 3) | A(addr, 4));
    const unsigned hi = addr >> 12;
    if (hi == 0x9 && sel) {
        // While control bit 6 holds the sound in reset, both the address and the data port ignore
        // writes. Otherwise A5 tells them apart, clear for address and set for data.
        if (r.ctrl & 0x40) return;
        Vrc7Glue& g = r.vrc7;
        if (!A(addr, 5)) {
            g.address = v;
        } else if (vrc7_fm_register(g.address)) {
            g.reg[g.address & 63] = v;
            vrc7_core_write(g.address, v);
        }
        return;
    }
    if (A(addr, 5)) return;
    switch (hi) {
    case 0x8: r.reg[sel] = v & 63; break;
    case 0x9: r.reg[2] = v & 63; break;
    case 0xA: case 0xB: case 0xC: case 0xD: r.vrc_chr[2 * (hi - 0xA) + sel] = v; break;
    case 0xE:
        if (sel) {
            r.irq_latch = v;
            return;
        }
        // The core is reset only when bit 6 goes from 0 to 1, so this has to look at the old
        // control value before it is replaced.
        if (!(r.ctrl & 0x40) && (v & 0x40)) vrc7_core_sound_reset();
        r.ctrl = v;
        break;
    default:
        if (sel) irq_ack();
        else irq_control(v);
        return;
    }
    vrc7_banks();
}

// ------------------------------------------------------------ VRC3, VRC1

static void vrc3_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = R();
    const unsigned hi = addr >> 12;
    if (hi >= 0x8 && hi <= 0xB) {
        // The 16-bit latch is written a nibble at a time, lowest first: 5 written to $A000 sets
        // bits 8-11, giving $0500.
        const unsigned shift = 4 * (hi - 8);
        r.irq_latch16 = (uint16_t)((r.irq_latch16 & ~(15u << shift)) | (v & 15u) << shift);
    } else if (hi == 0xC) {
        r.irq_out = 0;
        r.irq_mode = v & 7;
        r.irq_enable = (v >> 1) & 1;
        if (v & 2) {
            r.irq_counter16 = r.irq_latch16;
            r.write_mark = cart_cycle() + 1;
        }
    } else if (hi == 0xD) {
        irq_ack();
    } else if (hi == 0xF) {
        set_prg16(0, v & 7);
    }
}

static inline void vrc3_clock_at(uint64_t cycle) {
    BoardRegs& r = R();
    if (!r.irq_enable || cycle == r.write_mark) return;
    if (r.irq_mode & 4) {
        // In 8-bit mode only the low byte counts and reloads. The test for $FF also keeps the
        // increment below from carrying into the high byte.
        if ((r.irq_counter16 & 0xFF) == 0xFF) {
            r.irq_out = 1;
            r.irq_counter16 = (uint16_t)((r.irq_counter16 & 0xFF00) | (r.irq_latch16 & 0xFF));
        } else {
            r.irq_counter16++;
        }
    } else if (r.irq_counter16 == 0xFFFF) {
        r.irq_out = 1;
        r.irq_counter16 = r.irq_latch16;
    } else {
        r.irq_counter16++;
    }
}

static void vrc3_clock() { vrc3_clock_at(cart_cycle()); }

static void vrc1_banks() {
    const BoardRegs& r = R();
    set_prg8(0, r.reg[0]);
    set_prg8(2, r.reg[1]);
    set_prg8(4, r.reg[2]);
    set_prg8(6, (cart.prg_pages >> 1) - 1);
    // Control bits 1 and 2 are the fifth bits of the two 4 KB CHR banks: control 2 with chr0 at 5
    // selects bank 21.
    set_chr4(0, ((r.ctrl & 2u) << 3) | r.chr0);
    set_chr4(4, ((r.ctrl & 4u) << 2) | r.chr1);
    cart.mirroring = (r.ctrl & 1) ? MIRROR_HORIZONTAL : MIRROR_VERTICAL;
}

static void vrc1_write(uint16_t addr, uint8_t v) {
    BoardRegs& r = R();
    switch (addr >> 12) {
    case 0x8: r.reg[0] = v & 15; break;
    case 0x9: r.ctrl = v; break;
    case 0xA: r.reg[1] = v & 15; break;
    case 0xC: r.reg[2] = v & 15; break;
    case 0xE: r.chr0 = v & 15; break;
    case 0xF: r.chr1 = v & 15; break;
    default: return;
    }
    vrc1_banks();
}

// ------------------------------------------------------------ entry points

// [SECTION] The board's entry points

void vrc_reset() {
    BoardRegs& r = R();
    r.irq_prescaler = 341;
    // Registers get their start values before the bank function reads them; setting them
    // afterwards would leave the old mapping in place until the next register write.
    switch (cart.mapper) {
    case 24: case 26:
        r.vrc6.step[0] = r.vrc6.step[1] = 15;
        r.ctrl = 0x20;
        vrc6_banks();
        break;
    case 85:
        r.reg[1] = 1;
        r.reg[2] = 2;
        vrc7_core_reset();
        vrc7_banks();
        break;
    case 73:
        set_prg16(0, 0);
        // vrc3_write only ever switches the lower 16 KB, so the last bank set here stays put.
        set_prg16(4, last_prg16());
        set_chr_linear();
        break;
    case 75:
        r.reg[0] = 0;
        r.reg[1] = 1;
        r.reg[2] = 2;
        vrc1_banks();
        break;
    default:
        r.reg[1] = 1;
        vrc24_banks();
        break;
    }
}

void vrc_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return;
    switch (cart.mapper) {
    case 24: case 26: vrc6_write(addr, v); break;
    case 85: vrc7_write(addr, v); break;
    case 73: vrc3_write(addr, v); break;
    case 75: vrc1_write(addr, v); break;
    default: vrc24_write(addr, v); break;
    }
}

bool vrc_low_read(uint16_t addr, uint8_t* byte, bool* claimed) {
    *claimed = false;
    if (cart.mapper == 21 || cart.mapper == 22 || cart.mapper == 23 || cart.mapper == 25)
        return vrc24_low_read(addr, byte, claimed);
    return false;
}

bool vrc_low_write(uint16_t addr, uint8_t v) {
    if (cart.mapper == 21 || cart.mapper == 22 || cart.mapper == 23 || cart.mapper == 25)
        return vrc24_low_write(addr, v);
    return false;
}

void vrc_m2_clock() {
    switch (cart.mapper) {
    case 24: case 26:
        irq_clock();
        vrc6_audio_clock();
        break;
    case 85:
        irq_clock();
        vrc7_core_clock();
        break;
    case 73: vrc3_clock(); break;
    default: irq_clock(); break;  // VRC4 (VRC2 is not M2-clocked)
    }
}

// The clocks of cycles first..last in one go: the IRQ counter and the sound
// do not depend on each other, so each runs its stretch alone.
void vrc_m2_catch_up(uint64_t first, uint64_t last) {
    const uint32_t n = (uint32_t)(last - first + 1);
    if (cart.mapper == 73) {
        // VRC3 has no jump version of its counter, so its cycles run one by one; a disabled
        // counter ends the loop at once.
        for (uint64_t c = first; c <= last && R().irq_enable; c++) vrc3_clock_at(c);
        return;
    }
    irq_catch_up(first, last);
    if (cart.mapper == 85) {
        vrc7_core_run(first, n);
    } else if (cart.mapper == 24 || cart.mapper == 26) {
        for (uint32_t i = 0; i < n; i++) vrc6_audio_clock();
    }
}

// A lower bound on the clocks before irq_clock (or vrc3_clock) raises the
// output, less one, at most max. A raised output stays until a write.
uint32_t vrc_irq_quiet(uint32_t max) {
    const BoardRegs& r = R();
    if (r.irq_out || !r.irq_enable) return max;
    // No forecast is made for VRC3; an enabled counter reports no quiet clocks.
    if (cart.mapper == 73) return 0;
    uint64_t rise;  // clock on which the output rises at the earliest
    if (r.irq_mode & 4) {
        rise = 256u - r.irq_counter;
    } else {
        // First counter tick when the old prescaler is below 4, then one at
        // least every 112 clocks (the prescaler reloads to old + 338 >= 335).
        const int p = r.irq_prescaler;
        const uint64_t first = p < 4 ? 1 : (uint64_t)(p - 4) / 3 + 2;
        rise = first + (uint64_t)(255u - r.irq_counter) * 112u;
    }
    // rise counts the raising clock itself, hence the minus one. In cycle mode a counter of 250
    // rises on clock 6, leaving 5 quiet. With the prescaler at 341 and the counter at 254 the
    // bound is 114 + 112 - 1 = 225, just under the real 227.
    return rise - 1 < max ? (uint32_t)(rise - 1) : max;
}

bool vrc_regs_valid(const BoardRegs& r) {
    // The lower limit keeps a reload at 335 or more, which the 112-clock spacing in vrc_irq_quiet
    // relies on.
    return r.irq_prescaler >= -3 && r.irq_prescaler <= 341 + 3;
}
