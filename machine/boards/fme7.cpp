// Sunsoft FME-7 / 5B (69): command/parameter banking with ROM or RAM at
// $6000, the 16-bit cycle IRQ counter and the 5B tone/noise/envelope sound.
#include "machine/boards/boards.h"
#include <cmath>

// Keeps the banking, cycle counter and sound state of one cartridge chip, all in f. CPU writes
// first pick a register through f.command or f.s5b_addr and then send its data; bank and mirroring
// changes go through fme7_banks, which rebuilds the whole map. fme7_m2_clock advances the
// interrupt counter and the sound dividers together, and fme7_audio_sample only reads the
// resulting levels. fme7_reset has to run first, as it fills the level table and seeds the noise
// register.
static Fme7Regs& f = cart.regs.fme7;
static double level_table[32];

static void build_level_table() {
    if (level_table[31] != 0.0) return;
    level_table[0] = level_table[1] = 0.0;
    // Steps of 1.5 dB below full scale: entry 31 is 1.0 and entry 2 is -43.5 dB. A nonzero entry
    // 31 also marks the table as built.
    for (int j = 2; j < 32; j++) level_table[j] = std::pow(10.0, (j - 31) * 1.5 / 20.0);
}

static void fme7_banks() {
    for (int i = 0; i < 8; i++) set_chr1(i, f.chr[i]);
    for (int i = 0; i < 3; i++) set_prg8(2 * i, f.prg[1 + i] & 0x3F);
    set_prg8(6, (cart.prg_pages - 1) >> 1);
    const uint8_t r8 = f.prg[0];
    cart.wram_base = cart.wram_size ? ((r8 & 0x3Fu) * 8192u) % cart.wram_size : 0;
    // Work RAM needs both bits: bit 6 selects RAM over ROM and bit 7 enables it.
    cart.wram_readable = cart.wram_writable = cart.has_wram && (r8 & 0xC0) == 0xC0;
    static const uint8_t modes[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    cart.mirroring = modes[f.mirror & 3];
}

void fme7_reset() {
    build_level_table();
    // An all-zero register would feed back only zeros and the noise would never start.
    f.lfsr = 1;
    fme7_banks();
}

AsicRead fme7_read(uint16_t addr, uint8_t* byte) {
    if (addr < 0x6000) return ASIC_OPEN_BUS;
    const uint8_t r8 = f.prg[0];
    if (!(r8 & 0x40)) {
        // PRG ROM 8 KB bank at $6000, masked by the number of 8 KB banks.
        const uint32_t banks8 = cart.prg_pages >> 1 ? cart.prg_pages >> 1 : 1;
        // The bank wraps at the ROM size: register value 0x13 with 16 banks reads bank 3.
        const uint32_t off = ((r8 & 0x3Fu) % banks8) * 8192u + (addr & 0x1FFFu);
        *byte = cart.prg_rom[off & (cart.prg_pages * 4096u - 1)];
        return ASIC_DRIVEN;
    }
    return ASIC_NOT_DECODED;  // work RAM through the common window, or open bus
}

static void restart_envelope() {
    f.env_count = 0;
    f.env_up = (f.s5b[13] >> 2) & 1;
    f.env_hold = 0;
    f.env_level = f.env_up ? 0 : 31;
}

void fme7_write(uint16_t addr, uint8_t v) {
    if (addr < 0x8000) return;
    switch (addr & 0xE000) {
    case 0x8000: f.command = v & 15; break;
    case 0xA000:
        switch (f.command) {
        case 8: case 9: case 10: case 11: f.prg[f.command - 8] = v; break;
        case 12: f.mirror = v & 3; break;
        // A control write also clears a pending interrupt. The timer commands return early since
        // they move no bank.
        case 13: f.irq_ctrl = v; cart.regs.irq_out = 0; return;
        case 14: f.counter = (uint16_t)((f.counter & 0xFF00) | v); return;
        case 15: f.counter = (uint16_t)((f.counter & 0x00FF) | v << 8); return;
        default: f.chr[f.command] = v; break;
        }
        fme7_banks();
        break;
    case 0xC000: f.s5b_addr = v; break;
    default:
        // The whole byte is kept as the address, so a value of 16 or more blocks data writes until
        // another address is chosen.
        if (f.s5b_addr >= 16) break;
        f.s5b[f.s5b_addr] = v;
        if (f.s5b_addr == 13) restart_envelope();
        break;
    }
}

static void envelope_step() {
    const uint32_t period = f.s5b[11] | f.s5b[12] << 8;
    if (++f.env_count < (period ? period : 1)) return;
    f.env_count = 0;
    if (f.env_hold) return;
    // One ramp covers 32 levels; the shape bits below matter only once it reaches its end.
    if (f.env_up ? f.env_level < 31 : f.env_level > 0) {
        f.env_level = (uint8_t)(f.env_up ? f.env_level + 1 : f.env_level - 1);
        return;
    }
    const uint8_t s = f.s5b[13];
    if (!(s & 8)) {
        f.env_level = 0;
        f.env_hold = 1;
    } else if (s & 1) {
        f.env_hold = 1;
        // Holds at the last level, or at the opposite one if bit 1 is set: shape 13 rises and
        // stays at 31, shape 15 rises and drops to 0.
        f.env_level = f.env_up == ((s >> 1) & 1) ? 0 : 31;
    } else if (s & 2) {
        f.env_up ^= 1;
    } else {
        f.env_level = f.env_up ? 0 : 31;
    }
}

static void s5b_step() {
    // Tone and envelope advance every 16 clocks and noise every 32. A tone period of 254 flips the
    // output each 254 * 16 = 4064 clocks.
    if (++f.divider < 16) return;
    f.divider = 0;
    for (int i = 0; i < 3; i++) {
        const uint32_t period = f.s5b[2 * i] | (f.s5b[2 * i + 1] & 15u) << 8;
        if (++f.tone_count[i] >= (period ? period : 1)) {
            f.tone_count[i] = 0;
            f.tone_bits ^= (uint8_t)(1u << i);
        }
    }
    envelope_step();
    f.noise_half ^= 1;
    if (!f.noise_half) {
        const uint32_t period = f.s5b[6] & 31u;
        if (++f.noise_div >= (period ? period : 1)) {
            f.noise_div = 0;
            const uint32_t bit = (f.lfsr ^ (f.lfsr >> 3)) & 1;
            f.lfsr = (f.lfsr >> 1) | bit << 16;
        }
    }
}

void fme7_m2_clock() {
    if (f.irq_ctrl & 0x80) {
        // The interrupt comes on the wrap from 0 to 0xFFFF, so a counter of 3 fires on the fourth
        // clock. With bit 0 clear it still counts, silently.
        if (f.counter-- == 0 && (f.irq_ctrl & 1)) cart.regs.irq_out = 1;
    }
    s5b_step();
}

double fme7_audio_sample() {
    double sum = 0;
    const uint8_t mix = f.s5b[7];
    for (int i = 0; i < 3; i++) {
        // A set mixer bit holds that source high. With both sources off the channel therefore
        // gives a constant level, not silence.
        const bool tone = (mix >> i & 1) || (f.tone_bits >> i & 1);
        const bool noise = (mix >> (i + 3) & 1) || (f.lfsr & 1);
        if (!tone || !noise) continue;
        const uint8_t v = f.s5b[8 + i];
        if (v & 0x10) sum += level_table[f.env_level & 31];
        else if (v & 15) sum += level_table[2 * (v & 15) + 1];
    }
    return 0.1488 * sum;
}

void fme7_state_dump(FILE* out) {
    fprintf(out, "cart.fme7.command %X\ncart.fme7.prg %02X %02X %02X %02X\ncart.fme7.mirror %u\n", f.command,
            f.prg[0], f.prg[1], f.prg[2], f.prg[3], f.mirror);
    fprintf(out, "cart.fme7.irq_ctrl %02X\ncart.fme7.counter %04X\n", f.irq_ctrl, f.counter);
    for (unsigned i = 0; i < 8; i++) fprintf(out, "cart.fme7.chr[%u] %02X\n", i, f.chr[i]);
    fprintf(out, "cart.5b.address %02X\ncart.5b.env %u up=%u hold=%u count=%u\ncart.5b.lfsr %05X\n", f.s5b_addr,
            f.env_level, f.env_up, f.env_hold, f.env_count, f.lfsr);
    for (unsigned i = 0; i < 16; i++) fprintf(out, "cart.5b.reg%X %02X\n", i, f.s5b[i]);
}
