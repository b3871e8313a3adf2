// Sunsoft FME-7 / 5B: command/parameter banking, $6000 ROM/RAM, the cycle
// IRQ counter, the 5B tone/noise/envelope generators and its output levels.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "machine/machine.h"
#include "support/capture_text.h"
#include "support/cart_image.h"

namespace {

void load69() {
    ImageSpec s;
    s.mapper = 69;
    s.prg16 = 16;  // 256 KB
    s.chr8 = 16;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
}

void param(uint8_t command, uint8_t v) {
    cart_cpu_write(0x8000, command);
    cart_cpu_write(0xA000, v);
}

void s5b(uint8_t reg, uint8_t v) {
    cart_cpu_write(0xC000, reg);
    cart_cpu_write(0xE000, v);
}

double level(int j) { return j < 2 ? 0.0 : std::pow(10.0, (j - 31) * 1.5 / 20); }

TEST(Fme7, ResetAndBanks) {
    load69();
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 0, 1, 0, 1, 62, 63}));
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_EQ(cart.regs.fme7.lfsr, 1u);
    param(9, 3);
    param(10, 0x45);  // masked to $3F: 5
    param(11, 7);
    EXPECT_EQ(prg_pages_now(), (Pages{6, 7, 10, 11, 14, 15, 62, 63}));
    for (int i = 0; i < 8; i++) param((uint8_t)i, (uint8_t)(0x70 + i));
    EXPECT_EQ(chr_pages_now(), (Pages{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77}));
    const uint8_t modes[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    for (int m = 0; m < 4; m++) {
        param(12, (uint8_t)m);
        EXPECT_EQ(cart.mirroring, modes[m]);
    }
    // The ports decode A13-A15 only: the last address of each window answers too.
    cart_cpu_write(0x9FFF, 0);
    cart_cpu_write(0xBFFF, 0x55);
    EXPECT_EQ(chr_pages_now()[0], 0x55);
    cart_cpu_write(0xDFFF, 6);
    cart_cpu_write(0xFFFF, 0x1F);
    EXPECT_EQ(cart.regs.fme7.s5b[6], 0x1F);
}

TEST(Fme7, Window6000RomOrRam) {
    load69();
    uint8_t b = 0;
    param(8, 0x03);  // ROM bank 3
    ASSERT_TRUE(cart_cpu_read(0x6010, &b));
    EXPECT_EQ(b, 6) << "marker of 4 KB page 6";
    ASSERT_TRUE(cart_cpu_read(0x7010, &b));
    EXPECT_EQ(b, 7);
    param(8, 0xC0);
    cart_cpu_write(0x6123, 0x5A);
    ASSERT_TRUE(cart_cpu_read(0x6123, &b));
    EXPECT_EQ(b, 0x5A);
    param(8, 0x40);  // RAM selected, disabled
    cart_cpu_write(0x6123, 0x11);
    b = 0xEE;
    EXPECT_FALSE(cart_cpu_read(0x6123, &b)) << "open bus";
    param(8, 0xC0);
    ASSERT_TRUE(cart_cpu_read(0x6123, &b));
    EXPECT_EQ(b, 0x5A) << "the disabled write was dropped";
    param(8, 0x00);
    ASSERT_TRUE(cart_cpu_read(0x6010, &b));
    EXPECT_EQ(b, 0);
}

TEST(Fme7, IrqCounter) {
    load69();
    param(14, 0);
    param(15, 0);
    param(13, 0x81);
    cart_m2_clock();
    EXPECT_TRUE(cart_irq_line()) << "decrement from 0";
    EXPECT_EQ(cart.regs.fme7.counter, 0xFFFF);
    param(13, 0x81);  // acknowledge, still enabled
    EXPECT_FALSE(cart_irq_line());
    cart_m2_clock();
    EXPECT_EQ(cart.regs.fme7.counter, 0xFFFE);
    param(13, 0x80);  // counting without IRQ
    param(14, 0);
    param(15, 0);
    cart_m2_clock();
    EXPECT_FALSE(cart_irq_line());
    param(13, 0x01);  // IRQ on, counter stopped
    cart_m2_clock();
    EXPECT_EQ(cart.regs.fme7.counter, 0xFFFF);
}

// Bit 7 of command 13 runs the counter, bit 0 lets it raise the IRQ: the
// four settings told apart by a count that does not reach $FFFF and by the
// line at the wrap.
TEST(Fme7, CounterAndIrqEnableBits) {
    for (uint8_t ctrl : {0x00, 0x01, 0x80, 0x81}) {
        SCOPED_TRACE(testing::Message() << "control $" << std::hex << (int)ctrl);
        const bool counts = ctrl & 0x80;
        load69();
        param(14, 5);
        param(15, 0);
        param(13, ctrl);
        for (int i = 0; i < 3; i++) cart_m2_clock();
        EXPECT_EQ(cart.regs.fme7.counter, counts ? 2 : 5);
        EXPECT_FALSE(cart_irq_line());
        param(14, 1);
        for (int i = 0; i < 2; i++) cart_m2_clock();
        EXPECT_EQ(cart.regs.fme7.counter, counts ? 0xFFFF : 1);
        EXPECT_EQ(cart_irq_line(), ctrl == 0x81);
    }
}

// Command 14 sets the counter's low byte and 15 its high byte, each
// leaving the other: the IRQ comes on the clock that decrements from 0.
TEST(Fme7, CounterBytesEachLeaveTheOther) {
    struct Case {
        uint8_t first, first_value, second, second_value;
        int clocks;  // to the IRQ
    };
    const Case cases[] = {
        {15, 0x01, 14, 0x00, 257},
        {14, 0x00, 15, 0x01, 257},
        {15, 0x01, 14, 0x05, 262},
        {14, 0x05, 15, 0x01, 262},
        {14, 0x05, 15, 0x00, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "command " << (int)c.first << " then " << (int)c.second << ", "
                                        << c.clocks << " clocks");
        load69();
        param(14, 0xFF);
        param(15, 0xFF);
        param(c.first, c.first_value);
        param(c.second, c.second_value);
        param(13, 0x81);
        for (int i = 1; i < c.clocks; i++) cart_m2_clock();
        EXPECT_FALSE(cart_irq_line()) << "a clock early";
        cart_m2_clock();
        EXPECT_TRUE(cart_irq_line());
    }
}

TEST(Fme7, OutputLevels) {
    load69();
    s5b(7, 0x3F);  // tone and noise off on all: constant output
    s5b(8, 1);
    EXPECT_NEAR(cart_audio_sample(), 0.1488 * level(3), 1e-12);
    s5b(8, 0);
    EXPECT_EQ(cart_audio_sample(), 0.0) << "volume 0 is silent";
    cart_cpu_write(0xC000, 8);
    EXPECT_EQ(cart_audio_sample(), 0.0) << "the address write alone stores nothing";
    param(9, 2);  // a bank write leaves the sound address alone
    cart_cpu_write(0xE000, 1);
    EXPECT_EQ(cart.regs.fme7.s5b[8], 1);
    EXPECT_EQ(cart.regs.fme7.s5b[2], 0);
    s5b(8, 0);
    s5b(8, 15);
    s5b(9, 15);
    EXPECT_NEAR(cart_audio_sample(), 0.1488 * 2 * level(31), 1e-12);
    EXPECT_NEAR(level(31), 1.0, 1e-12);
    s5b(0x10, 0xFF);  // address 16 and above: ignored
    EXPECT_EQ(cart.regs.fme7.s5b[0], 0);
}

TEST(Fme7, ToneTogglesEvery16TimesPeriodCycles) {
    load69();
    s5b(0, 3);
    s5b(7, 0x3E);  // tone A on, noise off
    s5b(8, 15);
    int toggles = 0;
    uint8_t last = cart.regs.fme7.tone_bits & 1;
    for (int c = 0; c < 16 * 3 * 4; c++) {
        cart_m2_clock();
        uint8_t now = cart.regs.fme7.tone_bits & 1;
        toggles += now != last;
        last = now;
    }
    EXPECT_EQ(toggles, 4);
    EXPECT_EQ(cart_audio_sample() != 0.0, (cart.regs.fme7.tone_bits & 1) != 0);
}

TEST(Fme7, EnvelopeShapes) {
    struct Case {
        uint8_t shape;
        int after_ramp;   // level after 32 steps
        bool hold;
    } cases[] = {
        {0x00, 0, true},    // fall, then 0 and hold
        {0x04, 0, true},    // rise, then 0 and hold
        {0x0B, 31, true},   // fall, hold high
        {0x0D, 31, true},   // rise, hold at top
        {0x0E, 31, false},  // rise, alternate: turns at the top
        {0x0C, 0, false},   // rise, restart from 0
        {0x14, 0, true},    // bits 4-7 are no part of the shape: as $04
    };
    for (const Case& c : cases) {
        load69();
        s5b(11, 1);
        s5b(12, 0);
        s5b(13, c.shape);
        EXPECT_EQ(cart.regs.fme7.env_level, (c.shape & 4) ? 0 : 31);
        for (int step = 0; step < 32; step++)
            for (int k = 0; k < 16; k++) cart_m2_clock();
        EXPECT_EQ(cart.regs.fme7.env_level, c.after_ramp) << std::hex << +c.shape;
        EXPECT_EQ(cart.regs.fme7.env_hold != 0, c.hold) << std::hex << +c.shape;
    }
}

TEST(Fme7, NoiseStepsAtHalfRate) {
    load69();
    s5b(6, 1);
    for (int c = 0; c < 16 * 2; c++) cart_m2_clock();
    EXPECT_EQ(cart.regs.fme7.lfsr, 0x10000u) << "one step: bit 0 ^ bit 3 into bit 16";
    for (int c = 0; c < 16 * 2; c++) cart_m2_clock();
    EXPECT_EQ(cart.regs.fme7.lfsr, 0x08000u);
}

std::string dump() { return capture_text(cart_state_dump); }

TEST(Fme7, StateLinesAndHash) {
    load69();
    param(9, 2);
    s5b(13, 4);
    std::string t = dump();
    EXPECT_EQ(t.rfind("cart.fme7.command 9\ncart.fme7.prg 00 02 00 00\ncart.fme7.mirror 0\n", 0), 0u) << t;
    EXPECT_NE(t.find("cart.5b.address 0D\ncart.5b.env 0 up=1 hold=0 count=0\ncart.5b.lfsr 00001\n"),
              std::string::npos);
    EXPECT_NE(t.find("cart.5b.regD 04\ncart.5b.regE 00\ncart.5b.regF 00\ncart.prg_off[0]"), std::string::npos);
    uint64_t h = cart_state_hash(0);
    cart.regs.fme7.env_count = 3;
    EXPECT_NE(h, cart_state_hash(0));
    EXPECT_TRUE(cart_regs_valid(&cart));
    cart.regs.fme7.command = 0x80;  // a loaded state must not index past the CHR registers
    EXPECT_FALSE(cart_regs_valid(&cart));
}

}  // namespace
