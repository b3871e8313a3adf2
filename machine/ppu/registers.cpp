// PPU registers $2000-$2007: reads and writes with their timing, delayed
// write effects, the open-bus latch with its decay, palette corruption.
#include "machine/ppu/internal.h"
#include "machine/bus.h"
#include "machine/bus_hot.h"
#include "machine/ppu/owe.h"
#include "machine/ppu/shortcut_rules.h"

// Carries out CPU reads and writes of the PPU registers at the right point within the bus cycle. A
// status read may be answered while the PPU still owes half-dots; other accesses first bring it up
// to date, then run ticks before or after touching its state. Writes to $2001, $2005 and $2006
// leave a value and a countdown that the ppu_delayed functions finish. Bytes read or written also
// pass through io_bus, whose bits expire by their own deadlines; decay_next caches the earliest
// one still ahead of the decay clock, or ~0 if none is, and must be recomputed whenever a deadline
// changes.
uint64_t ppu_decay_next() {
    uint64_t best = ~0ull;
    for (int k = 0; k < 8; k++) {
        const uint64_t d = ppu.io_decay_deadline[k];
        if (d > ppu.io_decay_clock && d < best) best = d;
    }
    return best;
}

// Renews the deadlines of the bits in mask, counted from the decay clock, and leaves the other
// bits their older ones.
void ppu_decay_refresh(uint8_t mask) {
    const uint64_t at = ppu.io_decay_clock + OPEN_BUS_DECAY_DOTS;
    if (mask == 0xFF) {
        // Every register write and most reads: one deadline, the next.
        for (int k = 0; k < 8; k++) ppu.io_decay_deadline[k] = at;
        ppu.decay_next = at;
        return;
    }
    for (int k = 0; k < 8; k++)
        if (mask & (1u << k)) ppu.io_decay_deadline[k] = at;
    // Bits outside the mask may expire sooner than the renewed ones, so the earliest deadline has
    // to be searched for again.
    ppu.decay_next = ppu_decay_next();
}

// Advances the decay clock by n dots, stopping at each deadline on the way. With the clock at 100,
// a deadline at 130 and n = 50, it moves 30, clears the bits due at 130, then spends the other 20
// only if a bit is still set. An empty bus stops the clock.
void ppu_decay_run(uint64_t n) {
    while (ppu.io_bus) {
        // A deadline exactly n dots away is not passed over: it expires in this call.
        if (ppu.decay_next == ~0ull || ppu.decay_next - ppu.io_decay_clock > n) {
            ppu.io_decay_clock += n;
            return;
        }
        const uint64_t moved = ppu.decay_next - ppu.io_decay_clock;
        ppu.io_decay_clock = ppu.decay_next;
        for (int k = 0; k < 8; k++)
            if (ppu.io_decay_deadline[k] == ppu.io_decay_clock) ppu.io_bus &= (uint8_t)~(1u << k);
        n -= moved;
        // The search takes only deadlines later than the clock, so those just served drop out and
        // the loop moves on.
        ppu.decay_next = ppu_decay_next();
    }
}

// While this holds, a $2004 read returns the OAM latch instead of the byte at oam_addr.
static inline bool oam_busy() {
    return (ppu_rendering() && ppu.scanline < 240) || ppu_is_pal_refresh();
}

// A $2002 read answered while the PPU goes on owing its stretch: the read's
// ticks are owed like any others, and the open-bus deadlines count from the
// decay clock the PPU reaches once caught up (no bit decays before then).
// The clock runs only while the bus holds a bit, so the owed half-dots
// before the read count alike only when the bus is empty both before and
// after it, or holds a bit both times.
// Ticks 0-6 of a register read whose half-dots all join the owed stretch:
// the APU step of tick 0 and the NMI sample of tick 4, as the tick loop runs
// them (the owed half-dots change nothing until the batch). Else the loop.
static void read_ticks() {
    const uint8_t* const kA = kPpuReadA;
    const uint8_t* const kB = kPpuReadB;
    const unsigned al = hw.align & 3;
    // The shortcut needs a read starting at tick 0, none of the special conditions, and a stretch
    // long enough for the read's A halves.
    if (hw.tick != 0 || busctl.untimed | mach_extras.region | cart.m2_clocked | busctl.frame_done ||
        !ppu_step.owed || ppu_step.lazy_dot + kA[al] > ppu_step.owe_end) {
        bus_clock_run_ticks(7);
        return;
    }
    // Both kinds of half-dot are owed, but only the A halves move the dot.
    ppu_step.owed += kA[al] + kB[al];
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + kA[al]);
    if (!mach_extras.extra_active) apu_step_inline();
    bus_nmi_sample();
    // Where the seven ticks of the loop would have ended, so the rest of the cycle goes on alike.
    hw.tick = 7;
}

// The value of a $2002 read answered ahead (exact: from its tick 0); false
// when it is not known or the open-bus decay clock would start or stop
// with it. Nothing changes.
static bool status_value_ahead(bool exact, uint8_t* out) {
    uint8_t flags;
    if (!ppu_status_known_ahead(&flags, exact)) return false;
    const uint8_t result = (uint8_t)(flags | (ppu.io_bus & 0x1F));
    // With an empty bus and flags 0x80 the result is 0x80, which would start the clock; with bus
    // 0x40 and no flags it is 0, which would stop it. Both are refused.
    if ((ppu.io_bus != 0) != (result != 0)) return false;
    *out = result;
    return true;
}

static bool status_read_ahead(uint8_t* out) {
    uint8_t result;
    // The value must be settled before read_ticks, which moves the tick and the owed count it is
    // judged from. The latch comes after, so its A-half count includes the read's own.
    if (!status_value_ahead(hw.tick == 0, &result)) return false;
    read_ticks();
    ppu_status_latch(result, ppu_owed_a_halves());
    *out = result;
    return true;
}

// Ticks 1-11 of the read's cycle, the read's ticks 0-6 and tick 7 owed as
// the full cycle owes them (bus_cycle_begin_hot, read_ticks, the cycle end);
// the stretch must hold tick 7's A half too.
bool ppu_status_read_credited(uint8_t* out) {
    const unsigned al = hw.align & 3;
    // Kept so that a refusal can undo the ticks owed below and leave the caller to run the cycle
    // in full.
    const uint32_t owed = ppu_step.owed;
    const uint16_t dot = ppu_step.lazy_dot;
    ppu_owe_cycle_ticks_1_11(al);
    uint8_t result;
    // The extra 1 is room for tick 7's A half, asked for at every alignment although only
    // alignment 1 uses it.
    if (ppu_step.lazy_dot + kPpuReadA[al] + 1u > ppu_step.owe_end || !status_value_ahead(true, &result)) {
        ppu_step.owed = owed;
        ppu_step.lazy_dot = dot;
        return false;
    }
    ppu_step.owed += kPpuReadA[al] + kPpuReadB[al];
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + kPpuReadA[al]);
    // Latched before tick 7 is owed, so the A-half count stops at the read itself.
    ppu_status_latch(result, ppu_owed_a_halves());
    ppu_step.owed += al & 1;                                          // tick 7: A at alignment 1, B at 3
    ppu_step.lazy_dot = (uint16_t)(ppu_step.lazy_dot + (al == 1));
    *out = result;
    return true;
}

// Registers repeat every eight addresses, so only the low three bits count.
uint8_t ppu_reg_read(uint16_t address) {
    if ((address & 7) == 2 && ppu_step.owed) {
        uint8_t result;
        if (status_read_ahead(&result)) return result;
    }
    ppu_sync();
    // Set again at the end, so that a step mode left by the ticks inside the read does not outlast
    // it.
    ppu_step.mode = PPU_MODE_UNDECIDED;
    uint8_t result;
    switch (address & 7) {
    case 2: {
        // Vblank is sampled before the seven ticks, the sprite-0 and overflow flags after them.
        // With vblank and the hit set and 0x15 on the bus, the result is 0xD5.
        const uint8_t b = ppu.vblank ? 0x80 : 0;
        ppu.read2002 = 1;
        bus_clock_run_ticks(7);
        ppu.addr_latch = 0;
        result = (uint8_t)(b | (ppu.s0hit_late ? 0x40 : 0) | (ppu.overflow_late ? 0x20 : 0) | (ppu.io_bus & 0x1F));
        ppu.io_bus = result;
        // Only the three flag bits are driven by the read; the low five came from the bus itself
        // and keep their old deadlines.
        ppu_decay_refresh(0xE0);
        break;
    }
    case 4:
        bus_clock_run_ticks(7);
        result = oam_busy() ? ppu.oam_latch : ppu.oam[ppu.oam_addr];
        ppu.io_bus = result;
        ppu_decay_refresh(0xFF);
        break;
    case 7:
        cart_ppudata_read_notify();
        // Below $3F00 the read returns the buffered byte. Palette reads answer directly with six
        // bits, the top two coming from the bus: entry 0x2C in greyscale with 0xC0 on the bus
        // gives 0xE0.
        if ((ppu.vbus & 0x3FFF) < 0x3F00)
            result = ppu.read_buffer;
        else
            result = (uint8_t)((ppu.palette[ppu_palette_index(ppu.v)] & (ppu.greyscale ? 0x30 : 0x3F)) |
                               (ppu.io_bus & 0xC0));
        ppu.io_bus = result;
        ppu_decay_refresh(0xFF);
        bus_clock_run_ticks(7);
        ppu.rd_sr = 1;
        ppu_step.bus_quiet = 0;
        break;
    // The remaining registers return the bus latch and do not renew its deadlines.
    default:
        result = ppu.io_bus;
        break;
    }
    ppu_step.mode = PPU_MODE_UNDECIDED;
    return result;
}

// Some registers first act on hw.data_bus and only later on value, so the two must not be merged:
// code running in between sees the first.
static void reg_write_apply(uint16_t address, uint8_t value) {
    ppu.io_bus = value;
    ppu_decay_refresh(0xFF);
    const bool ntsc = !mach_extras.region;
    const uint8_t align = hw.align;
    switch (address & 7) {
    case 0:
        // The nametable bits of t come from the data bus during the two ticks, and from the
        // written value after them.
        ppu.t = (uint16_t)((ppu.t & ~0x0C00) | (hw.data_bus & 3) << 10);
        bus_clock_run_ticks(2);
        ppu.nmi_enable = value >> 7;
        ppu.inc32 = (value >> 2) & 1;
        ppu.sprite16 = (value >> 5) & 1;
        ppu.sprite_table = (value >> 3) & 1;
        ppu.bg_table = (value >> 4) & 1;
        ppu.t = (uint16_t)((ppu.t & ~0x0C00) | (value & 3) << 10);
        break;
    case 1: {
        static const uint8_t kDelay[4] = {2, 2, 3, 2};
        static const uint8_t kOamDelay[4] = {2, 3, 3, 2};
        // Taken before the enables change; ppu_delayed_2001 needs the old state too, through
        // w2001_was_rendering.
        const bool was = ppu_rendering();
        ppu.w2001_was_rendering = was;
        ppu.w2001_delay = ntsc ? kDelay[align & 3] : 2;
        ppu.w2001_oam_delay = ntsc ? kOamDelay[align & 3] : 2;
        // The OAM logic sees the new enables at once; show_* follow after the delay.
        ppu.instant_bg = (value >> 3) & 1;
        ppu.instant_spr = (value >> 4) & 1;
        const bool line_ok = ppu.scanline <= 240 || ppu_is_pre_line();
        // Rendering is being switched off on a line up to 240 or the pre-render line. The palette
        // flag also needs one of the first two dots of a tile, before dot 251, with v at $3C00 or
        // above.
        if (was && !(value & 0x18) && line_ok) {
            ppu.oamc_disabled_now = 1;
            if ((ppu.dot & 7) < 2 && ppu.dot < 251 && (ppu.v & 0x3FFF) >= 0x3C00) ppu.palc_disabled = 1;
        }
        if (!was && (value & 0x18) && line_ok && ppu.oamc_pending && (align == 1 || align == 2))
            ppu.oamc_reenabled = 1;
        if (align == 0 || align == 3) {
            ppu.greyscale = hw.data_bus & 1;
            ppu.emphasis = (uint8_t)((ppu.emphasis & 3) | (hw.data_bus >> 7) << 2);
        }
        ppu.w2001_emph_delay = 2;
        ppu.w2001_value = value;
        // Two emphasis bits change at once; the third and greyscale get their final values when
        // the emphasis countdown ends. Writing 0xE0 over emphasis 0 at alignment 1 gives 3 now and
        // 7 later.
        ppu.emphasis = (uint8_t)((ppu.emphasis & 4) | ((value >> 5) & 3));
        break;
    }
    case 2:
        break;
    case 3:
        ppu.oam_addr = value;
        break;
    case 4:
        // During rendering nothing is stored; the address moves to the next group of four, as 0x05
        // becomes 0x08. Otherwise the third byte of a group loses bits 2-4, so 0xFF is stored as
        // 0xE3.
        if ((ppu_rendering() && ppu_is_render_line()) || ppu_is_pal_refresh()) {
            ppu.oam_addr = (uint8_t)((ppu.oam_addr + 4) & 0xFC);
        } else {
            ppu.oam[ppu.oam_addr] = (ppu.oam_addr & 3) == 2 ? (value & 0xE3) : value;
            ppu.oam_addr++;
        }
        break;
    case 5: {
        ppu.w2005_delay = (ntsc && align == 2) ? 2 : 1;
        ppu.w2005_value = value;
        const uint8_t d = hw.data_bus;
        // Sets the scroll from the data bus now; ppu_delayed_2005 repeats it with the written
        // value. addr_latch must not flip here, or the repeat would take the other half.
        if (ppu.addr_latch) {
            ppu.t = (uint16_t)((ppu.t & 0x0C1F) | (d & 7) << 12 | (d & 0xF8) << 2);
        } else {
            ppu.fine_x = d & 7;
            ppu.t = (uint16_t)((ppu.t & 0x7FE0) | d >> 3);
        }
        break;
    }
    case 6:
        // The first write also clears bit 14 of t. Writing 0x3F then 0x10 gives t = 0x3F10; here
        // the latch flips at once, while v waits for the countdown.
        if (!ppu.addr_latch) {
            ppu.t = (uint16_t)((ppu.t & 0x00FF) | (value & 0x3F) << 8);
            ppu.addr_latch = 1;
        } else {
            ppu.t = (uint16_t)((ppu.t & 0x7F00) | value);
            if (ppu_write_observer && !busctl.untimed)
                ppu_write_observer(6, (uint16_t)((ppu.t & 0x3F00) | value), value, ppu.inc32 ? 32 : 1);
            ppu.w2006_old_v = ppu.v;
            ppu.w2006_value = ppu.t;
            ppu.w2006_delay = (ntsc && align == 2) ? 5 : 4;
            ppu.addr_latch = 0;
        }
        break;
    default:
        // The observer gets the address from v as it stands before the seven ticks.
        if (ppu_write_observer && !busctl.untimed)
            ppu_write_observer(7, ppu.v & 0x3FFF, value, ppu.inc32 ? 32 : 1);
        ppu.write_data = value;
        bus_clock_run_ticks(7);
        ppu.wr_sr = 1;
        ppu_step.bus_quiet = 0;
        break;
    }
}

void ppu_reg_write(uint16_t address, uint8_t value) {
    ppu_sync();
    ppu_step.mode = PPU_MODE_UNDECIDED;
    reg_write_apply(address, value);
    ppu_step.mode = PPU_MODE_UNDECIDED;
}

void ppu_delayed_2005() {
    // Call only while the countdown is running: the decrement comes before the test, so a call at
    // zero would step past it.
    if (--ppu.w2005_delay) return;
    const uint8_t w = ppu.w2005_value;
    if (!ppu.addr_latch) {
        ppu.fine_x = w & 7;
        ppu.t = (uint16_t)((ppu.t & 0x7FE0) | w >> 3);
    } else {
        ppu.t = (uint16_t)((ppu.t & 0x0C1F) | (w & 7) << 12 | (w & 0xF8) << 2);
    }
    // Flipped last, since the latch chose which half of the scroll was written.
    ppu.addr_latch ^= 1;
}

void ppu_delayed_2006() {
    if (--ppu.w2006_delay) return;
    ppu.copy_v = 1;
    const uint16_t old = ppu.v;
    // v takes t as it is when the countdown ends, including changes made to t meanwhile.
    ppu.v = ppu.t;
    ppu.vbus = ppu.t;
    if ((old & 0x3FFF) >= 0x3F00 && (ppu.t & 0x3FFF) < 0x3F00 && ppu.scanline < 240 && ppu.dot <= 256 &&
        (old & 0xF))
        ppu.palc_v_left = 1;
}

void ppu_delayed_2001() {
    const uint8_t w = ppu.w2001_value;
    // The three countdowns end independently, and each is tested before it is decremented, so a
    // finished one stays at zero while the others run.
    if (ppu.w2001_delay && --ppu.w2001_delay == 0) {
        ppu.show_bg8 = (w >> 1) & 1;
        ppu.show_spr8 = (w >> 2) & 1;
        ppu.show_bg = ppu.instant_bg = (w >> 3) & 1;
        ppu.show_spr = ppu.instant_spr = (w >> 4) & 1;
    }
    if (ppu.w2001_oam_delay && --ppu.w2001_oam_delay == 0) {
        if (ppu.w2001_was_rendering && !(w & 0x18) && ppu_is_render_line() && !ppu.oamc_pending)
            ppu.oamc_disabled = 1;
    }
    if (ppu.w2001_emph_delay && --ppu.w2001_emph_delay == 0) {
        ppu.greyscale = w & 1;
        ppu.emphasis = w >> 5;
    }
}

// Palette RAM rewrite seen with alignment 2 when rendering is switched off
// while v points into the palette, or v leaves it during the visible part.
void ppu_palette_corrupt(unsigned pixel) {
    if (hw.align != 2) return;
    uint8_t P[32], N[32];
    // The formulas read only the old copy P and write only N, so their order does not matter. Only
    // entries 0-15 are altered, and none when pixel and v agree in their low two bits.
    for (int i = 0; i < 32; i++) P[i] = N[i] = ppu.palette[i];
    const unsigned b = ppu.v & 0xF;
    switch (pixel & 3) {
    case 0:
        // A bitwise majority of three entries: with b = 5 and P[5], P[0], P[4] at 0x30, 0x0F,
        // 0x21, the new entry is 0x21.
        N[b] = (uint8_t)((P[b] & P[0]) | (P[ppu.v & 0xC] & (P[b] | P[0])));
        break;
    case 1: {
        const uint8_t A = P[13];
        switch (b) {
        case 0: N[0] = (A & P[1]) | P[0]; N[4] = P[5]; N[8] = P[9]; N[12] = A; break;
        case 2:
            N[2] = (A | P[2]) & P[3]; N[3] = (P[2] | P[1]) & P[3]; N[6] = (P[6] | P[5]) & P[7];
            N[10] = (P[9] | P[10]) & P[11]; N[14] = A; N[15] = A; break;
        case 3: N[3] = P[3] & (A | P[1]); N[15] = A; break;
        case 4: N[0] = P[1]; N[4] = (A & P[5]) | P[4]; N[8] = P[9]; N[12] = A; break;
        case 6:
            N[2] = (P[2] | P[1]) & P[3]; N[6] = A & (P[6] | P[7]); N[7] = (P[6] | P[7]) & P[5];
            N[10] = (P[9] | P[10]) & P[11]; N[14] = A; N[15] = A; break;
        case 7: N[7] = P[7] & (A | P[5]); N[15] = A; break;
        case 8: N[0] = P[1]; N[4] = P[5]; N[8] = (A & P[9]) | P[8]; N[12] = A; break;
        case 10:
            N[2] = (P[2] | P[1]) & P[3]; N[6] = (A | P[6]) & P[7]; N[10] = P[10] & (A | P[11]);
            N[11] = (P[10] | P[9]) & P[11]; N[14] = A; N[15] = A; break;
        case 11: N[11] = P[11] & (A | P[9]); N[15] = A; break;
        // The plainest case of this column: entries 0, 4, 8 and 12 each take the entry one above.
        case 12: N[0] = P[1]; N[4] = P[5]; N[8] = P[9]; N[12] = A; break;
        case 14:
            N[2] = (P[2] | P[1]) & P[3]; N[6] = (A | P[6]) & P[7]; N[10] = (P[9] | P[10]) & P[11];
            N[14] = A; N[15] = A; break;
        case 15: N[15] = A; break;
        default: break;
        }
        break;
    }
    case 2: {
        const uint8_t B = P[14];
        switch (b) {
        case 0: N[0] = (B & P[2]) | P[0]; N[4] = P[6]; N[8] = P[10]; N[12] = B; break;
        case 1:
            N[1] = B | ((P[2] | P[1]) & P[3]); N[3] = (B | P[2] | 0x3C) & P[3]; N[5] = (P[6] | P[7]) & P[5];
            N[9] = (P[10] | P[11]) & P[9]; N[13] = B; N[15] = B; break;
        case 3: N[3] = P[3] & (B | P[2]); N[15] = B; break;
        case 4: N[0] = P[2]; N[4] = (B & P[6]) | P[4]; N[8] = P[10]; N[12] = B; break;
        case 5:
            N[1] = (P[2] | P[1]) & P[3]; N[5] = (B | P[6]) & P[5]; N[7] = (B | P[6]) & P[7]; N[13] = B;
            N[15] = B; break;
        case 7: N[7] = P[7] & (B | P[6]); break;
        case 8: N[0] = P[2]; N[4] = P[6]; N[8] = (B & P[10]) | P[8]; N[12] = B; break;
        case 9:
            N[1] = (P[2] | P[1]) & P[3]; N[5] = (P[6] | P[5]) & P[7]; N[9] = (B | P[10] | 1) & P[9];
            N[11] = (B | P[10] | 0x31) & P[11]; N[13] = B; N[15] = B; break;
        case 11: N[11] = P[11] & (B | P[10]); N[15] = B; break;
        case 12: N[0] = P[2]; N[4] = P[6]; N[8] = P[10]; N[12] = B; break;
        case 13:
            N[1] = (P[2] | P[1]) & P[3]; N[5] = (P[6] | P[5]) & P[7]; N[9] = (P[10] | P[9]) & P[11];
            N[13] = B; N[15] = B; break;
        case 15: N[15] = B; break;
        default: break;
        }
        break;
    }
    default: {
        const uint8_t C = P[15];
        // The cast drops the high bits that ~ sets when it widens the byte to int.
        const uint8_t nC = (uint8_t)~C;
        switch (b) {
        case 0:
            N[0] = (C & P[0]) | P[3]; N[4] = P[4] & P[7]; N[8] = P[8] & (C | P[9] | P[10] | P[11] | 0x22);
            N[12] = C; break;
        case 1: N[1] = (C | P[1]) & P[3]; N[5] = P[7]; N[9] = P[11]; N[13] = C; break;
        case 2:
        case 14: N[2] = P[3]; N[6] = P[7]; N[10] = P[11]; N[14] = C; break;
        case 4:
            N[0] = P[0] & (nC | P[2] | P[1] | P[3] | 7); N[4] = P[4] & (C | P[7]);
            N[8] = P[8] & ((uint8_t)~P[12] | C | P[11]); N[12] = (C & P[7]) | P[12]; break;
        case 5: N[1] = P[3]; N[5] = (C | P[5]) & P[7]; N[9] = P[11]; N[13] = C; break;
        case 6: N[2] = P[3]; N[6] = (C | P[6]) & P[7]; N[10] = P[11]; N[14] = C; break;
        case 8:
            N[0] = P[0] & (nC | P[2] | P[1] | P[3] | 0x23); N[4] = P[7];
            N[8] = P[8] & ((uint8_t)~P[12] | C | P[11]); N[12] = (C & P[11]) | P[12]; break;
        case 9: N[1] = P[3]; N[5] = P[7]; N[9] = (C | P[9]) & P[11]; N[13] = C; break;
        case 10: N[2] = P[3]; N[6] = P[7]; N[10] = (C | P[10]) & P[11]; N[14] = C; break;
        case 12:
            N[0] = P[0] & (nC | P[2] | P[1] | P[3] | 0x37); N[4] = P[7]; N[8] = P[8] & (P[11] | 0x2F);
            N[12] = C; break;
        case 13: N[1] = P[3]; N[5] = P[7]; N[9] = P[11]; N[13] = C; break;
        default: break;
        }
        break;
    }
    }
    // Keeps palette entries to six bits.
    for (int i = 0; i < 32; i++) ppu.palette[i] = N[i] & 0x3F;
}
