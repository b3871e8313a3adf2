// Bandai FCG / LZ93D50 boards: register decode, banking and the cycle IRQ,
// the 24C01/24C02 transaction machine driven through $800D, the save
// regions, BA-JUMP2's outer bank and the Datach barcode stream.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "support/cart_image.h"

namespace {

void load16(uint8_t flags6 = 2, uint8_t submapper = 0) {
    ImageSpec s;
    s.mapper = 16;
    s.flags6 = flags6;  // battery: 24C02
    s.prg16 = 16;
    s.chr8 = 32;
    if (submapper) {
        s.nes2 = true;
        s.submapper = submapper;
        s.byte10 = 0;
    }
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
}

// Serial bus master through $800D: SCL bit 5, SDA bit 6, read enable bit 7.
// With scl_register set (board 157's external 24C01) SCL is bit 3 of that
// CHR register instead, lowered before and raised after SDA moves.
struct Bus {
    uint64_t now = 1000;
    int scl_register = -1;
    void set(int scl, int sda, bool read = false) {
        set_cycle(now++);
        if (scl_register < 0) {
            cart_cpu_write(0x800D, (uint8_t)(scl << 5 | sda << 6 | (read ? 0x80 : 0)));
            return;
        }
        if (!scl) cart_cpu_write((uint16_t)(0x8000 + scl_register), 0x00);
        cart_cpu_write(0x800D, (uint8_t)(sda << 6 | (read ? 0x80 : 0)));
        if (scl) cart_cpu_write((uint16_t)(0x8000 + scl_register), 0x08);
    }
    int sda_in() {
        uint8_t b = 0;
        cart_cpu_read(0x6000, &b);
        return (b >> 4) & 1;
    }
    void start() { set(1, 1); set(1, 0); set(0, 0); }
    void stop() { set(0, 0); set(1, 0); set(1, 1); }
    // Sends a byte; returns the acknowledge bit (0 = acknowledged).
    int send(uint8_t v) {
        for (int b = 7; b >= 0; b--) {
            int bit = (v >> b) & 1;
            set(0, bit);
            set(1, bit);
            set(0, bit);
        }
        set(0, 0, true);
        set(1, 0, true);
        int ack = sda_in();
        set(0, 0, true);
        return ack;
    }
    uint8_t recv(bool ack) {
        uint8_t v = 0;
        for (int b = 0; b < 8; b++) {
            set(0, 0, true);
            set(1, 0, true);
            v = (uint8_t)(v << 1 | sda_in());
            set(0, 0, true);
        }
        set(0, ack ? 0 : 1);
        set(1, ack ? 0 : 1);
        set(0, ack ? 0 : 1);
        return v;
    }
    void wait(uint64_t cycles) {
        now += cycles;
        set_cycle(now);
        cart_m2_clock();
    }
};

TEST(BandaiEeprom, PageWriteWrapsAndCommitsAfterStop) {
    for (const uint8_t word : {0x06, 0xFE}) {  // a low page and the top one
        SCOPED_TRACE((int)word);
        load16();
        const uint8_t page = word & 0xFC;
        Bus bus;
        bus.start();
        EXPECT_EQ(bus.send(0xA0), 0);
        EXPECT_EQ(bus.send(word), 0);
        for (uint8_t v : {0x10, 0x11, 0x12, 0x13, 0x14}) EXPECT_EQ(bus.send(v), 0);
        bus.stop();
        EXPECT_EQ(cart.eeprom[0].data[word], 0xFF) << "nothing written before the write cycle ends";
        bus.wait(8947);  // the STOP was at now - 1: the write ends at STOP + 8949
        EXPECT_EQ(cart.eeprom[0].data[word], 0xFF);
        bus.wait(1);
        const uint8_t* d = cart.eeprom[0].data;
        EXPECT_EQ(d[page], 0x12);
        EXPECT_EQ(d[page + 1], 0x13);
        EXPECT_EQ(d[page + 2], 0x14);
        EXPECT_EQ(d[page + 3], 0x11);
        EXPECT_EQ(d[(page + 4) & 0xFF], 0xFF);
    }
}

TEST(BandaiEeprom, BusyChipIgnoresTheBus) {
    load16();
    Bus bus;
    bus.start();
    bus.send(0xA0);
    bus.send(0x00);
    bus.send(0x42);
    bus.stop();
    bus.start();
    EXPECT_EQ(bus.send(0xA0), 1) << "no acknowledge during the write cycle";
    bus.stop();
    bus.wait(9000);
    EXPECT_EQ(cart.eeprom[0].data[0], 0x42);
}

TEST(BandaiEeprom, RandomReadWrapsToZero) {
    load16();
    cart.eeprom[0].data[0xFF] = 0xAB;
    cart.eeprom[0].data[0x00] = 0xCD;
    Bus bus;
    bus.start();
    bus.send(0xA0);
    bus.send(0xFF);
    bus.start();  // repeated start
    EXPECT_EQ(bus.send(0xA1), 0);
    EXPECT_EQ(bus.recv(true), 0xAB);
    EXPECT_EQ(bus.recv(false), 0xCD);
    bus.stop();
    EXPECT_EQ(cart.eeprom[0].state, 0);
}

TEST(BandaiEeprom, OtherDeviceAddressStaysSilent) {
    load16();
    Bus bus;
    bus.start();
    EXPECT_EQ(bus.send(0xA2), 1);
    EXPECT_EQ(bus.send(0x00), 1) << "silent until the next START";
    bus.stop();
    bus.start();
    EXPECT_EQ(bus.send(0xA0), 0);
}

TEST(BandaiEeprom, X24C01AddressInDeviceByte) {
    ImageSpec s;
    s.mapper = 159;
    s.prg16 = 8;
    s.chr8 = 16;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    ASSERT_EQ(cart.eeprom[0].size, 128);
    // Addresses and data that read differently bit-reversed: a chip taking
    // the address, R/W bit or data in the wrong order lands elsewhere.
    Bus bus;
    bus.start();
    EXPECT_EQ(bus.send((uint8_t)(0x2C << 1)), 0);  // write at $2C
    EXPECT_EQ(bus.send(0xC5), 0);
    bus.stop();
    bus.wait(8949);
    const uint8_t* d = cart.eeprom[0].data;
    EXPECT_EQ(d[0x2C], 0xC5);
    EXPECT_EQ(std::count(d, d + 256, 0xFF), 255) << "one byte written";
    cart.eeprom[0].data[0x13] = 0x6A;
    cart.eeprom[0].data[0x14] = 0x3B;
    bus.start();
    EXPECT_EQ(bus.send((uint8_t)(0x13 << 1 | 1)), 0);  // read at $13
    EXPECT_EQ(bus.recv(true), 0x6A);
    EXPECT_EQ(bus.recv(false), 0x3B);
    bus.stop();
    cart.eeprom[0].data[0x7F] = 0x4D;
    cart.eeprom[0].data[0x00] = 0xB2;
    bus.start();
    EXPECT_EQ(bus.send((uint8_t)(0x7F << 1 | 1)), 0);
    EXPECT_EQ(bus.recv(true), 0x4D);
    EXPECT_EQ(bus.recv(false), 0xB2) << "wraps to address 0";
    bus.stop();
}

TEST(BandaiEeprom, SaveRegionRoundTrip) {
    load16();
    ASSERT_EQ(mach_save_data_size(0), 256u);
    std::vector<uint8_t> in(256);
    for (int i = 0; i < 256; i++) in[i] = (uint8_t)(i * 7);
    ASSERT_TRUE(mach_save_data_write(0, in.data(), in.size()));
    Bus bus;
    bus.start();
    bus.send(0xA0);
    bus.send(0x10);
    bus.start();
    bus.send(0xA1);
    EXPECT_EQ(bus.recv(false), 0x70);
    bus.stop();
    std::vector<uint8_t> out(256);
    ASSERT_TRUE(mach_save_data_read(0, out.data(), out.size()));
    EXPECT_EQ(in, out);
    EXPECT_FALSE(mach_save_data_write(0, in.data(), 128)) << "size must match";
}

TEST(BandaiFcg, RegistersBanksAndDecodeBySubmapper) {
    load16();
    cart_cpu_write(0x8008, 3);
    EXPECT_EQ(prg_pages_now(), P16(3, 15));
    for (int i = 0; i < 8; i++) cart_cpu_write((uint16_t)(0x8000 + i), (uint8_t)(0x20 + i));
    EXPECT_EQ(chr_pages_now(), (Pages{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27}));
    cart_cpu_write(0x6009, 1);  // submapper 0 decodes $6000 too
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    cart_cpu_write(0x600B, 0x34);
    EXPECT_EQ(cart.regs.irq_counter16, 0x34) << "$600B sets the counter directly";
    cart_cpu_write(0x800B, 0x56);
    EXPECT_EQ(cart.regs.irq_latch16, 0x56) << "$800B sets the latch";
    uint8_t b = 0x2F;
    EXPECT_FALSE(cart_cpu_read(0x6000, &b)) << "read enable clear: open bus";
    cart_cpu_write(0x800D, 0x80);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x3F) << "bit 4 released high over open bus";
    load16(2, 5);
    cart_cpu_write(0x6008, 3);
    EXPECT_EQ(prg_pages_now(), P16(0, 15)) << "submapper 5 ignores $6000";
    load16(2, 4);
    cart_cpu_write(0x8008, 3);
    EXPECT_EQ(prg_pages_now(), P16(0, 15)) << "submapper 4 ignores $8000";
    cart_cpu_write(0x6008, 3);
    EXPECT_EQ(prg_pages_now(), P16(3, 15));
}

TEST(BandaiFcg, IrqCounterSkipsTheWriteCycle) {
    load16();
    cart_cpu_write(0x800B, 2);
    cart_cpu_write(0x800C, 0);
    set_cycle(100);
    cart_cpu_write(0x800A, 1);  // counter <- latch, counts from cycle 102
    // The line rises on the decrement from 0 to $FFFF, not on 1 to 0.
    const struct {
        uint64_t cycle;
        uint16_t counter;
        bool irq;
    } steps[] = {{101, 2, false}, {102, 1, false}, {103, 0, false}, {104, 0xFFFF, true}, {105, 0xFFFE, true}};
    for (const auto& s : steps) {
        set_cycle(s.cycle);
        cart_m2_clock();
        EXPECT_EQ(cart.regs.irq_counter16, s.counter) << "cycle " << s.cycle;
        EXPECT_EQ(cart_irq_line(), s.irq) << "cycle " << s.cycle;
    }
    cart_cpu_write(0x800A, 0);
    EXPECT_FALSE(cart_irq_line());
}

TEST(BandaiJump2, OuterBankFollowsThePpuRegion) {
    ImageSpec s;
    s.mapper = 153;
    s.prg16 = 32;  // 512 KB
    s.chr8 = 0;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    cart_cpu_write(0x8008, 2);
    EXPECT_EQ(prg_pages_now(), P16(2, 15));
    cart_cpu_write(0x8001, 1);
    cart_ppu_addr(0x0400);  // region 1
    EXPECT_EQ(prg_pages_now(), P16(18, 31));
    EXPECT_FALSE(cart_native_bank_ok());
    cart_ppu_addr(0x0000);
    EXPECT_EQ(prg_pages_now(), P16(2, 15));
    cart_cpu_write(0x6000, 0x55);
    uint8_t b = 0;
    EXPECT_FALSE(cart_cpu_read(0x6000, &b)) << "work RAM off until $800D bit 5";
    for (const uint8_t other : {0x01, 0x02, 0x04, 0x08, 0x10, 0x40, 0x80}) {
        cart_cpu_write(0x800D, other);
        EXPECT_FALSE(cart_cpu_read(0x6000, &b)) << "only bit 5 opens work RAM, not " << (int)other;
    }
    cart_cpu_write(0x800D, 0x20);
    cart_cpu_write(0x6000, 0x55);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x55);
    cart_cpu_write(0x800D, 0xA0);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x45) << "bit 4 forced low with bit 7 set";
}

void load157(bool external) {
    ImageSpec s;
    s.mapper = 157;
    s.prg16 = 16;
    s.chr8 = 0;
    s.flags6 = external ? 2 : 0;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
}

TEST(Datach, SaveRegions) {
    load157(true);
    EXPECT_EQ(mach_save_data_size(0), 128u) << "external 24C01";
    EXPECT_EQ(mach_save_data_size(1), 256u) << "internal 24C02";
    std::vector<uint8_t> a(128, 0x5A), b(256, 0xA5);
    ASSERT_TRUE(mach_save_data_write(0, a.data(), a.size()));
    ASSERT_TRUE(mach_save_data_write(1, b.data(), b.size()));
    EXPECT_EQ(cart.eeprom[1].data[0], 0x5A);
    EXPECT_EQ(cart.eeprom[0].data[0], 0xA5);
    load157(false);
    EXPECT_EQ(mach_save_data_size(0), 0u);
}

TEST(Datach, InternalEepromThroughSharedLine) {
    load157(true);
    cart.eeprom[0].data[3] = 0x3C;
    Bus bus;
    bus.start();
    EXPECT_EQ(bus.send(0xA0), 0);
    bus.send(0x03);
    bus.start();
    bus.send(0xA1);
    EXPECT_EQ(bus.recv(false), 0x3C);
    bus.stop();
}

// The external 24C01 is clocked by bit 3 of the CHR register of the PPU
// region last seen; the internal chip, whose SCL stays low, hears nothing.
TEST(Datach, ExternalEepromClockedByTheChrRegisterOfTheLastRegion) {
    load157(true);
    ASSERT_EQ(cart.eeprom[1].size, 128);
    cart_ppu_addr(0x0800);  // region 2
    Bus bus;
    bus.scl_register = 2;
    bus.start();
    EXPECT_EQ(bus.send((uint8_t)(0x2C << 1)), 0);
    EXPECT_EQ(bus.send(0xC5), 0);
    bus.stop();
    bus.wait(8949);
    EXPECT_EQ(cart.eeprom[1].data[0x2C], 0xC5);
    const uint8_t* internal = cart.eeprom[0].data;
    EXPECT_EQ(std::count(internal, internal + 256, 0xFF), 256) << "the internal chip is untouched";
    cart.eeprom[1].data[0x13] = 0x6A;
    cart.eeprom[1].data[0x14] = 0x3B;
    bus.start();
    EXPECT_EQ(bus.send((uint8_t)(0x13 << 1 | 1)), 0);
    EXPECT_EQ(bus.recv(true), 0x6A);
    EXPECT_EQ(bus.recv(false), 0x3B);
    bus.stop();
    // Bit 3 of another region's register clocks nothing.
    cart_cpu_write(0x8002, 0x00);
    Bus other = bus;
    other.scl_register = 0;
    other.start();
    EXPECT_EQ(other.send((uint8_t)(0x2C << 1)), 1) << "no acknowledge";
    EXPECT_EQ(cart.eeprom[1].state, 0);
}

// Both chips hear one SDA line: the external chip's acknowledge pulls it
// low within the same register write, and the internal chip, its SCL held
// high, takes the fall for a START.
TEST(Datach, OneChipsDriveReachesTheOtherInTheSameWrite) {
    load157(true);
    cart_ppu_addr(0x0800);
    auto sda = [](int v) { cart_cpu_write(0x800D, (uint8_t)(0x20 | v << 6)); };  // SCL of the internal chip high
    auto scl = [](int v) { cart_cpu_write(0x8002, (uint8_t)(v << 3)); };
    set_cycle(1000);
    sda(1);
    scl(1);
    sda(0);  // START
    scl(0);
    const uint8_t device = 0x13 << 1 | 1;  // ends with SDA rising: the internal chip saw a STOP
    for (int b = 7; b >= 0; b--) {
        sda((device >> b) & 1);
        scl(1);
        if (b) scl(0);
    }
    ASSERT_EQ(cart.eeprom[0].state, 0);
    ASSERT_FALSE(cart.eeprom[1].sda_drive);
    scl(0);  // the external chip acknowledges
    EXPECT_TRUE(cart.eeprom[1].sda_drive);
    EXPECT_EQ(cart.eeprom[0].state, 1) << "the internal chip saw SDA fall while its SCL was high";
    EXPECT_EQ(cart.eeprom[0].prev_sda, 0);
}

std::vector<uint8_t> modules_of(const char* digits) {
    if (!cart_datach_barcode_load(digits, 100, 0)) return {};
    return std::vector<uint8_t>(cart.datach.modules, cart.datach.modules + cart.datach.module_count);
}

TEST(Datach, BarcodeStreams) {
    load157(false);
    struct Case {
        const char* digits;
        size_t modules;
    } cases[] = {
        {"4901234567894", 160}, {"96385074", 132}, {"036000291452", 160},
        {"4901234567895", 0},  // check digit
        {"123", 0},            // length
        {"49012345678a4", 0},  // not a digit
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(modules_of(c.digits).size(), c.modules) << c.digits;
    EXPECT_FALSE(cart_datach_barcode_load(nullptr, 100, 0));
    EXPECT_FALSE(cart_datach_barcode_load("96385074", 0, 0));
    EXPECT_FALSE(cart_datach_barcode_load("96385074", 1000001, 0));
    EXPECT_EQ(modules_of("036000291452"), modules_of("0036000291452")) << "UPC-A is EAN-13 with a leading 0";

    std::vector<uint8_t> m = modules_of("96385074");
    ASSERT_EQ(m.size(), 132u);
    for (int i = 0; i < 33; i++) EXPECT_EQ(m[i], 1);
    // Start guard, then digit 9 in the L code (0001011) inverted.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 33, m.begin() + 43), (std::vector<uint8_t>{0, 1, 0, 1, 1, 1, 0, 1, 0, 0}));
    // Centre guard after 4 digits; then digit 5 in the R code (1001110) inverted.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 64, m.begin() + 76),
              (std::vector<uint8_t>{1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1}));
    // EAN-13 with first digit 4: digits 2-7 in L G L L G G; digit 2 (9) in L.
    m = modules_of("4901234567894");
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 36, m.begin() + 43), (std::vector<uint8_t>{1, 1, 1, 0, 1, 0, 0}));
    // digit 3 (0) in G (0100111) inverted.
    EXPECT_EQ(std::vector<uint8_t>(m.begin() + 43, m.begin() + 50), (std::vector<uint8_t>{1, 0, 1, 1, 0, 0, 0}));
    EXPECT_FALSE(cart_datach_barcode_load("123", 100, 0));
    EXPECT_EQ(cart.datach.module_count, 160u) << "a refused code leaves the stream";
}

// EAN-13: the first digit picks L or G for digits 2-7 by the standard's
// parity table; every first digit, the digits after it rising from it so each
// digit meets the L, G and R codes.
TEST(Datach, BarcodeFirstDigitParity) {
    load157(false);
    static const char* const l_code[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                           "0110001", "0101111", "0111011", "0110111", "0001011"};
    static const char* const g_code[10] = {"0100111", "0110011", "0011011", "0100001", "0011101",
                                           "0111001", "0000101", "0010001", "0001001", "0010111"};
    static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    for (int first = 0; first <= 9; first++) {
        std::string digits = std::to_string(first);
        for (int j = 1; j <= 11; j++) digits += (char)('0' + (first + j) % 10);
        unsigned sum = 0;
        for (size_t i = 0; i < digits.size(); i++) sum += (unsigned)(digits[i] - '0') * (i & 1 ? 3 : 1);
        digits += (char)('0' + (10 - sum % 10) % 10);
        std::vector<uint8_t> m = modules_of(digits.c_str());
        ASSERT_EQ(m.size(), 160u) << digits;
        for (int i = 0; i < 6; i++) {
            const int digit = digits[1 + i] - '0';
            const char* code = parity[first][i] == 'G' ? g_code[digit] : l_code[digit];
            std::string seen;
            for (int k = 0; k < 7; k++) seen += m[36 + 7 * i + k] ? '0' : '1';  // 1 is a light module
            EXPECT_EQ(seen, code) << digits << " digit " << i + 2;
            std::string right;  // digits 8-13 after the centre guard: the L code inverted
            for (int k = 0; k < 7; k++) right += m[83 + 7 * i + k] ? '1' : '0';
            EXPECT_EQ(right, l_code[digits[7 + i] - '0']) << digits << " digit " << i + 8;
        }
    }
}

TEST(Datach, BarcodeBitOnRead) {
    load157(false);
    set_cycle(5000);
    ASSERT_TRUE(mach_barcode_scan("96385074", 10));
    EXPECT_EQ(cart.datach.start_cycle, 5000u);
    const uint64_t start = cart.datach.start_cycle;
    cart_cpu_write(0x800D, 0x80);
    auto bit3 = [](uint64_t at) {
        set_cycle(at);
        uint8_t b = 0;
        cart_cpu_read(0x6000, &b);
        return (b >> 3) & 1;
    };
    EXPECT_EQ(bit3(start + 33 * 10), 0) << "start guard dark";
    EXPECT_EQ(bit3(start + 34 * 10 + 9), 1);
    EXPECT_EQ(bit3(start + 35 * 10), 0);
    EXPECT_EQ(bit3(start + 132 * 10), 0) << "past the stream";
    EXPECT_EQ(bit3(start + 5), 1);
}

}  // namespace
