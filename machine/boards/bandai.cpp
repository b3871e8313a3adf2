// Bandai FCG / LZ93D50 family: 16, 159 (with 24C02/24C01 EEPROMs), 153
// (BA-JUMP2, outer PRG bank from the CHR registers) and 157 (Datach: two
// EEPROMs and the barcode reader), with the 16-bit cycle IRQ counter.
#include "machine/boards/boards.h"
#include <cstring>

// Maps the register writes of four related boards onto bank slots, a cycle-counting IRQ and serial
// EEPROM lines. bandai_write stores a register and then calls bandai_banks, the EEPROM stepper or
// both, depending on what that register drives on the board. The PPU address matters too:
// bandai_ppu_addr tracks which CHR register is selected, and on 153 and 157 that register's bits
// drive a PRG bank line or an EEPROM clock. bandai_read returns the EEPROM data line, and for 157
// a barcode level timed from the cycle at which cart_datach_barcode_load stored it.
static BoardRegs& r = cart.regs;

static void bandai_banks() {
    const uint32_t m = cart.mapper;
    if (m == 153) {
        // Bit 0 of the CHR register chosen by the PPU address becomes bit 4 of both PRG banks.
        // With r.prg = 3 and that bit set, the banks are 19 and 31.
        const uint32_t o = r.reg[r.bank_select & 7] & 1u;
        set_prg16(0, (r.prg & 15u) | o << 4);
        set_prg16(4, o << 4 | 15u);
        set_chr_linear();
        cart.wram_readable = cart.wram_writable = cart.has_wram && (r.ctrl & 0x20);
    } else {
        set_prg16(0, r.prg & 15u);
        set_prg16(4, last_prg16());
        if (m == 157) set_chr_linear();
        else
            for (int i = 0; i < 8; i++) set_chr1(i, r.reg[i]);
    }
    static const uint8_t modes[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    cart.mirroring = modes[r.mirror_reg & 3];
}

void bandai_reset() { bandai_banks(); }

// Board 157: both chips share SDA; stepped three times so that one chip's
// drive change reaches the other.
static void datach_eeproms() {
    // Bit 7, which enables reading, also counts as high here; otherwise the host would hold the
    // line low and hide the chip's answer.
    const uint8_t sda_out = (r.ctrl & 0xC0) != 0;
    const uint8_t scl0 = (r.ctrl >> 5) & 1;
    // The second chip's clock sits in bit 3 of the selected CHR register, so a CHR write or a PPU
    // address change can clock it. Both paths therefore call this function.
    const uint8_t scl1 = (r.reg[r.bank_select & 7] >> 3) & 1;
    const uint64_t now = cart_cycle();
    for (int pass = 0; pass < 3; pass++) {
        for (int k = 0; k < 2; k++) {
            // The line is high only if nobody pulls it low. It is worked out again before every
            // step because the previous step may have changed a chip's drive.
            const uint8_t line = sda_out && !eeprom_pulls_sda(&cart.eeprom[0]) && !eeprom_pulls_sda(&cart.eeprom[1]);
            eeprom_step(&cart.eeprom[k], k ? scl1 : scl0, line, now);
        }
    }
}

static bool decodes(uint16_t addr) {
    // On mapper 16, submapper 4 takes registers only at $6000-$7FFF and submapper 5 only at $8000
    // and above; others take both. The remaining boards use the upper range alone.
    if (addr >= 0x8000) return !(cart.mapper == 16 && cart.header.submapper == 4);
    if (addr < 0x6000) return false;
    return cart.mapper == 16 && cart.header.submapper != 5;
}

bool bandai_write(uint16_t addr, uint8_t v) {
    const bool high = addr >= 0x8000;
    if (!decodes(addr)) {
        if (cart.mapper == 153 && addr >= 0x6000 && addr < 0x8000) {
            if (cart.wram_writable && cart.has_wram) cart.wram[addr & 0x1FFF] = v;
            return true;
        }
        return addr >= 0x6000 && addr < 0x8000;
    }
    const unsigned n = addr & 15;
    switch (n) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7:
        r.reg[n] = v;
        bandai_banks();
        if (cart.mapper == 157) datach_eeproms();
        break;
    case 8: r.prg = v; bandai_banks(); break;
    case 9: r.mirror_reg = v; bandai_banks(); break;
    case 10:
        r.irq_enable = v & 1;
        r.irq_out = 0;
        // Marks the next cycle, which bandai_m2_clock then skips without counting.
        r.write_mark = cart_cycle() + 1;
        if (high) r.irq_counter16 = r.irq_latch16;
        break;
    case 11: case 12: {
        // Upper-range writes fill the latch, which reaches the counter only through register 10;
        // lower-range writes change the running counter directly.
        uint16_t& t = high ? r.irq_latch16 : r.irq_counter16;
        t = n == 11 ? (uint16_t)((t & 0xFF00) | v) : (uint16_t)((t & 0x00FF) | v << 8);
        break;
    }
    case 13:
        if (!high) break;
        r.ctrl = v;
        if (cart.mapper == 153) bandai_banks();
        else if (cart.mapper == 157) datach_eeproms();
        else eeprom_step(&cart.eeprom[0], (v >> 5) & 1, (v & 0xC0) != 0, cart_cycle());
        break;
    }
    return true;
}

static uint8_t barcode_bit() {
    const DatachBarcode& d = cart.datach;
    const uint64_t now = cart_cycle();
    if (!d.module_count || !d.cycles_per_module || now < d.start_cycle) return 0;
    // With a start at 1000 and 1000 cycles per module, cycle 3500 falls in module 2. Past the last
    // module the level is 0, as it is before the start.
    const uint64_t i = (now - d.start_cycle) / d.cycles_per_module;
    return i < d.module_count ? d.modules[i] : 0;
}

AsicRead bandai_read(uint16_t addr, uint8_t* byte) {
    if (addr < 0x6000 || addr >= 0x8000) return ASIC_OPEN_BUS;
    const uint32_t m = cart.mapper;
    if (m == 153) {
        if (!cart.has_wram || !cart.wram_readable) return ASIC_OPEN_BUS;
        *byte = cart.wram[addr & 0x1FFF];
        if (r.ctrl & 0x80) *byte &= (uint8_t)~0x10;
        return ASIC_DRIVEN;
    }
    if ((m == 16 && cart.header.submapper == 4) || !(r.ctrl & 0x80)) return ASIC_OPEN_BUS;
    bool low = eeprom_pulls_sda(&cart.eeprom[0]);
    if (m == 157) low = low || eeprom_pulls_sda(&cart.eeprom[1]);
    *byte = low ? (uint8_t)(*byte & ~0x10) : (uint8_t)(*byte | 0x10);
    if (m == 157) *byte = (uint8_t)((*byte & ~0x08) | barcode_bit() << 3);
    return ASIC_DRIVEN;
}

void bandai_m2_clock() {
    const uint64_t now = cart_cycle();
    // EEPROM commits come before the early return, so they go on while the IRQ is disabled.
    eeprom_commit(&cart.eeprom[0], now);
    eeprom_commit(&cart.eeprom[1], now);
    if (!r.irq_enable || now == r.write_mark) return;
    // The old value is tested, so a count of n fires on counted cycle n + 1; the counter then
    // wraps to $FFFF and keeps running.
    if (r.irq_counter16-- == 0) r.irq_out = 1;
}

void bandai_ppu_addr(uint16_t addr) {
    const uint8_t region = (addr >> 10) & 3;
    if (region == r.bank_select) return;
    r.bank_select = region;
    if (cart.mapper == 153) bandai_banks();
    else if (cart.mapper == 157) datach_eeproms();
}

// EAN / UPC symbol codes, 7 modules each, most significant first (1 = dark).
static const uint8_t code_l[10] = {0x0D, 0x19, 0x13, 0x3D, 0x23, 0x31, 0x2F, 0x3B, 0x37, 0x0B};
static const uint8_t code_g[10] = {0x27, 0x33, 0x1B, 0x21, 0x1D, 0x39, 0x05, 0x11, 0x09, 0x17};
static const uint8_t code_r[10] = {0x72, 0x66, 0x6C, 0x42, 0x5C, 0x4E, 0x50, 0x44, 0x48, 0x74};
// EAN-13 first-digit parity: bit 5 - k set = digit k+2 in G code.
static const uint8_t parity13[10] = {0x00, 0x0B, 0x0D, 0x0E, 0x13, 0x19, 0x1C, 0x15, 0x16, 0x1A};

bool cart_datach_barcode_load(const char* digits, uint32_t module_cycles, uint64_t now) {
    if (!digits || module_cycles < 1 || module_cycles > 1000000) return false;
    const size_t len = strlen(digits);
    if (len != 8 && len != 12 && len != 13) return false;
    uint8_t d[13];
    size_t count = 0;
    if (len == 12) d[count++] = 0;  // UPC-A is EAN-13 with a leading 0
    for (size_t i = 0; i < len; i++) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        d[count++] = (uint8_t)(digits[i] - '0');
    }
    unsigned sum = 0;
    // Weights run 1, 3, 1, 3 from the check digit leftwards. The digits 12345670 sum to 60, a
    // multiple of 10, and are accepted.
    for (size_t i = 0; i < count; i++) sum += d[count - 1 - i] * ((i & 1) ? 3u : 1u);
    if (sum % 10) return false;

    // The longest symbol is 33 + 3 + 42 + 5 + 42 + 3 + 32 = 160 modules, so it fits; longer
    // margins must respect this size.
    uint8_t out[192];
    uint32_t k = 0;
    auto put = [&](uint8_t dark) { out[k++] = dark ? 0 : 1; };
    auto put_code = [&](uint8_t code) {
        for (int b = 6; b >= 0; b--) put((code >> b) & 1);
    };
    for (int i = 0; i < 33; i++) out[k++] = 1;
    put(1), put(0), put(1);
    const bool ean8 = count == 8;
    const size_t half = ean8 ? 4 : 6, first = ean8 ? 0 : 1;
    for (size_t i = 0; i < half; i++) {
        const uint8_t digit = d[first + i];
        // The first of 13 digits is not drawn but sets the L and G pattern of the next six. A
        // 12-digit code gets a leading 0, whose pattern is all L.
        const bool g = !ean8 && ((parity13[d[0]] >> (5 - i)) & 1);
        put_code(g ? code_g[digit] : code_l[digit]);
    }
    put(0), put(1), put(0), put(1), put(0);
    for (size_t i = 0; i < half; i++) put_code(code_r[d[first + half + i]]);
    put(1), put(0), put(1);
    for (int i = 0; i < 32; i++) out[k++] = 1;

    // Stored only after all checks pass, so a rejected string leaves the previous barcode in
    // place.
    memset(&cart.datach, 0, sizeof cart.datach);
    memcpy(cart.datach.modules, out, k);
    cart.datach.module_count = k;
    cart.datach.cycles_per_module = module_cycles;
    cart.datach.start_cycle = now;
    return true;
}
