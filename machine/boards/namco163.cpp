// Namco 163 (19) and Namco 175/340 (210): 8 KB PRG and 1 KB CHR banking,
// CHR slots and nametables from console RAM or CHR ROM, the 15-bit cycle
// IRQ counter, the work-RAM protect and the wavetable sound channels.
#include "machine/boards/boards.h"

// Writes from $8000 up are stored as registers, and n163_banks then rebuilds the whole memory map
// from them, so the order of register writes does not matter. On board 19 the M2 clock advances
// both the cycle IRQ and the sound, one channel per sound step. Channel registers, phases and
// waveforms share the 128 bytes of cart.extra_ram behind the CPU's sound port, so a write there
// acts on playback directly. n163_audio_sample only scales the output the latest step left.
static N163Regs& n = cart.regs.n163;

static bool is_163() { return cart.mapper == 19; }

static void n163_banks() {
    const uint8_t* R = n.regs;
    set_prg8(0, R[12] & 0x3F);
    set_prg8(2, R[13] & 0x3F);
    set_prg8(4, R[14] & 0x3F);
    // No register reaches the last slot: it holds the highest bank, 15 when prg_pages is 32.
    set_prg8(6, (cart.prg_pages - 1) >> 1);
    // The loop only sets bits, so those of the previous map must be cleared first.
    cart.ciram_slots = 0;
    for (int i = 0; i < 8; i++) {
        // R13 bit 6 keeps slots 0-3 on CHR banks, bit 7 slots 4-7. With the bit clear, a board 19
        // value from $E0 up picks a console RAM page by its bit 0: $E1 gives offset $400.
        const bool nt_enabled = !(R[13] & (i < 4 ? 0x40 : 0x80));
        if (is_163() && R[i] >= 0xE0 && nt_enabled) {
            cart.slots[8 + i] = (R[i] & 1u) << 10;
            cart.ciram_slots |= (uint8_t)(1u << i);
            cart.chr_writable[i] = 1;
        } else {
            set_chr1(i, R[i]);
            cart.chr_writable[i] = 0;
        }
    }
    if (is_163()) return;
    cart.wram_readable = cart.wram_writable = cart.has_wram && (n.ram_enable & 1);
    if (cart.header.submapper == 2) {
        // The two bits above R12's bank number choose the mirroring: $80 gives index 2, the upper
        // single screen.
        static const uint8_t modes[4] = {MIRROR_ONE_LOWER, MIRROR_VERTICAL, MIRROR_ONE_UPPER, MIRROR_HORIZONTAL};
        cart.mirroring = modes[R[12] >> 6];
    }
}

void n163_reset() {
    n.channel = 7;
    n163_banks();
}

static uint8_t sound_port() {
    uint8_t v = cart.extra_ram[n.sound_addr & 0x7F];
    // The address stops at 127 instead of wrapping, so further accesses stay on the last byte.
    if (n.auto_inc && n.sound_addr < 127) n.sound_addr++;
    return v;
}

AsicRead n163_read(uint16_t addr, uint8_t* byte) {
    if (addr >= 0x6000) return ASIC_NOT_DECODED;  // the common work-RAM window
    if (!is_163() || addr < 0x4800) return ASIC_OPEN_BUS;
    if (addr < 0x5000) *byte = sound_port();
    else if (addr < 0x5800) *byte = (uint8_t)n.irq_counter;
    else *byte = (uint8_t)(n.irq_counter >> 8);
    return ASIC_DRIVEN;
}

// Board 19 stores a $6000-$7FFF write only while R15 is $40-$4F with the
// 2 KB window's protect bit clear.
static void n163_wram_write(uint16_t addr, uint8_t v) {
    const uint8_t p = n.regs[15];
    const unsigned w = (addr >> 11) & 3;
    // R15 = $42 opens the RAM but sets the bit of window 1, so writes to $6800-$6FFF are dropped.
    if ((p & 0xF0) != 0x40 || (p >> w) & 1) return;
    if (!cart.has_wram || !cart.wram_size) return;
    cart.wram[(cart.wram_base + (addr & 0x1FFFu)) % cart.wram_size] = v;
}

bool n163_write(uint16_t addr, uint8_t v) {
    if (addr < 0x6000) {
        if (!is_163() || addr < 0x4800) return false;
        if (addr < 0x5000) {
            cart.extra_ram[n.sound_addr & 0x7F] = v;
            if (n.auto_inc && n.sound_addr < 127) n.sound_addr++;
        } else if (addr < 0x5800) {
            n.irq_counter = (uint16_t)((n.irq_counter & 0xFF00) | v);
            cart.regs.irq_out = 0;
        } else {
            n.irq_counter = (uint16_t)((n.irq_counter & 0x00FF) | v << 8);
            cart.regs.irq_out = 0;
        }
        return false;
    }
    if (addr < 0x8000) {
        if (!is_163()) return false;  // board 210: the common path with the enable
        n163_wram_write(addr, v);
        return true;
    }
    // Each register spans 2 KB: $E800 gives 13.
    const unsigned c = (addr >> 11) & 15;
    if (addr < 0xC000) {
        n.regs[c] = v;
    } else if (addr < 0xE000) {
        if (is_163()) n.regs[c] = v;
        else if (cart.header.submapper == 1 && addr < 0xC800) n.ram_enable = v;
    } else if (addr < 0xF800) {
        n.regs[c] = v;
    } else if (is_163()) {
        // One write sets both the work-RAM protect and the sound port's address and
        // auto-increment.
        n.regs[15] = v;
        n.auto_inc = v >> 7;
        n.sound_addr = v & 0x7F;
    }
    n163_banks();
    return false;
}

// Runs once every 15 M2 clocks and updates a single channel, whose phase is written back to the
// sound RAM.
static void n163_sound_step() {
    if (++n.divider < 15) return;
    n.divider = 0;
    uint8_t* ram = cart.extra_ram;
    const unsigned d = n.channel & 7;
    uint8_t* ch = ram + 0x40 + 8 * d;
    const uint32_t freq = ch[0] | ch[2] << 8 | (ch[4] & 3u) << 16;
    uint32_t phase = ch[1] | ch[3] << 8 | (uint32_t)ch[5] << 16;
    // The length runs from 4 to 256 samples in steps of 4 ($F0 gives 16), so the modulo below
    // never divides by zero.
    const uint32_t length = 256u - (ch[4] & 0xFC);
    phase = (phase + freq) % (length << 16);
    ch[1] = (uint8_t)phase;
    ch[3] = (uint8_t)(phase >> 8);
    ch[5] = (uint8_t)(phase >> 16);
    // The phase's top 8 bits count samples of 4 bits each, two to a byte with the low nibble
    // first: p = 5 reads the high nibble of byte 2.
    const unsigned p = ((phase >> 16) + ch[6]) & 0xFF;
    const uint8_t pair = ram[(p >> 1) & 0x7F];
    const int sample = (p & 1) ? pair >> 4 : pair & 15;
    n.output = (int16_t)((sample - 8) * (ch[7] & 15));
    const unsigned enabled = (ram[0x7F] >> 4) & 7;
    // Channels run from 7 down to 7 - enabled, then start over: with enabled = 3 the order is 7,
    // 6, 5, 4, 7.
    n.channel = (uint8_t)(d > 7 - enabled ? d - 1 : 7);
}

void n163_m2_clock() {
    if (!is_163()) return;
    // Bit 15 enables counting, and the count stops at $7FFF. The IRQ rises only on the step that
    // reaches it, so loading $FFFF directly raises none; a write to either half clears it.
    if ((n.irq_counter & 0x8000) && (n.irq_counter & 0x7FFF) != 0x7FFF) {
        n.irq_counter++;
        if ((n.irq_counter & 0x7FFF) == 0x7FFF) cart.regs.irq_out = 1;
    }
    if (!(n.regs[12] & 0x40)) n163_sound_step();
}

uint16_t n163_ciram_a10(uint16_t addr) { return (n.regs[8 + ((addr >> 10) & 3)] & 1) ? 0x400 : 0; }

// Selects below $E0 fetch the nametable from a CHR bank. Higher ones return false, and their bit 0
// is the page n163_ciram_a10 gives.
bool n163_nt_read(uint16_t addr, uint8_t* byte) {
    const uint8_t r = n.regs[8 + ((addr >> 10) & 3)];
    if (r >= 0xE0) return false;
    if (cart.chr_mem) *byte = cart.chr_mem[chr_page_off(r) + (addr & 0x3FFu)];
    return true;
}

bool n163_nt_write(uint16_t addr) { return n.regs[8 + ((addr >> 10) & 3)] < 0xE0; }

double n163_audio_sample() {
    // The same R12 bit stops the sound steps, so phases freeze while the output is silent.
    if (n.regs[12] & 0x40) return 0.0;
    double gain;  // 10^(g/20) for the submapper's mix level g
    switch (cart.header.submapper) {
    case 0: case 1: case 3: gain = 3.9810717055349722; break;  // 12 dB
    case 4: gain = 6.6834391756861455; break;                   // 16.5 dB
    case 5: gain = 8.659643233600654; break;                    // 18.75 dB
    default: return 0.0;
    }
    return n.output * gain * (0.1488 / 225.0);
}
