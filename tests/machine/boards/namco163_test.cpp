// Namco 163 / 175 / 340: banking, CHR and nametables from console RAM or
// CHR ROM, the sound port, work-RAM protect, IRQ counter and wavetable sound.
#include <gtest/gtest.h>
#include <cmath>
#include "machine/machine.h"
#include "support/cart_image.h"

namespace {

// Drives a mapper 19 or 210 cartridge through CPU register writes and M2 clocks, then compares the
// shared global cart state, bus reads and audio samples with hand-worked values. Each test builds
// an image and loads it first, because the tests share that one cart and expect registers, RAM and
// counters to start fresh. Registers are then written, cart_m2_clock advances the IRQ counter and
// wavetable, and results are read back through the bus or straight from cart. A failed ASSERT
// inside load19 returns only from load19, so the calling test still runs on.
void load19(uint8_t submapper = 0) {
    ImageSpec s;
    s.mapper = 19;
    s.nes2 = true;
    s.submapper = submapper;
    s.prg16 = 8;
    s.chr8 = 32;  // 256 KB
    s.byte10 = 7;  // 8 KB work RAM
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
}

TEST(Namco163, PrgChrAndCiramSlots) {
    load19();
    // Pages are 4 KB, so 128 KB of PRG has pages 0 to 31. The last 8 KB bank, pages 30 and 31,
    // stays fixed at the top whatever the three bank registers hold.
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 0, 1, 0, 1, 30, 31}));
    // The low six bits pick the 8 KB bank: 0x45 gives bank 5, which is pages 10 and 11.
    cart_cpu_write(0xE000, 0x45);  // bit 6: sound off
    cart_cpu_write(0xE800, 0x06);
    cart_cpu_write(0xF000, 0x07);
    EXPECT_EQ(prg_pages_now(), (Pages{10, 11, 12, 13, 14, 15, 30, 31}));
    cart_cpu_write(0x8000, 0xE1);  // console nametable page 1
    cart_cpu_write(0x8800, 0xE0);
    cart_cpu_write(0xA000, 0xE0);  // high half
    cart_cpu_write(0xB800, 0x13);
    // One bit per CHR slot backed by console RAM: slots 0, 1 and 4 give 0x01 + 0x02 + 0x10. That
    // this equals the page number just written to slot 7 is coincidence.
    EXPECT_EQ(cart.ciram_slots, 0x13);
    // CHR slots follow the eight PRG slots in this array. Bit 0 of the value picks the 1 KB
    // console page, so 0xE1 gives offset 0x400 and 0xE0 gives 0.
    EXPECT_EQ(cart.slots[8], 0x400u);
    EXPECT_EQ(cart.slots[9], 0u);
    EXPECT_TRUE(cart.chr_writable[0]);
    EXPECT_EQ(chr_pages_now()[7], 0x13);
    EXPECT_FALSE(cart.chr_writable[7]);
    cart_cpu_write(0xE800, 0x46);  // low half: CHR RAM disable -> CHR pages
    EXPECT_EQ(cart.ciram_slots, 0x10);
    EXPECT_EQ(chr_pages_now()[0], 0xE1 & 0xFF);
    // Bit 7 does for slots 4-7 what bit 6 does for slots 0-3, so with both set no slot uses
    // console RAM.
    cart_cpu_write(0xE800, 0xC6);
    EXPECT_EQ(cart.ciram_slots, 0);
}

TEST(Namco163, NametablesFromConsoleRamOrChrRom) {
    load19();
    cart_cpu_write(0xC000, 0xE0);
    cart_cpu_write(0xC800, 0xE1);
    // Values from 0xE0 up select console RAM, so 0xDF is the highest page that still comes from
    // CHR ROM.
    cart_cpu_write(0xD000, 0xDF);
    EXPECT_EQ(cart_ciram_a10(0x2000), 0);
    EXPECT_EQ(cart_ciram_a10(0x2400), 0x400);
    uint8_t b = 0x77;
    // A false return means the cartridge leaves the access to console RAM; true means it handled
    // the access itself, even when it drops a write.
    EXPECT_FALSE(cart_nt_read(0x2000, true, &b));
    EXPECT_FALSE(cart_nt_write(0x2400, 1));
    ASSERT_TRUE(cart_nt_read(0x2800, true, &b));
    EXPECT_EQ(b, 0xDF) << "CHR page $DF masked to 256 pages reads its marker";
    EXPECT_TRUE(cart_nt_write(0x2801, 1)) << "writes to a ROM nametable are dropped";
    EXPECT_EQ(cart.chr_mem[0xDF * 1024 + 1], 0);
}

TEST(Namco163, SoundPortAutoIncrementStopsAt127) {
    load19();
    // Bit 7 turns on auto-increment and the low seven bits are the address. 0x11 lands at 0x7E,
    // 0x22 at 0x7F, and 0x33 overwrites 0x22 because the address does not wrap to 0.
    cart_cpu_write(0xF800, 0x80 | 0x7E);
    cart_cpu_write(0x4800, 0x11);
    cart_cpu_write(0x4800, 0x22);
    cart_cpu_write(0x4800, 0x33);
    EXPECT_EQ(cart.extra_ram[0x7E], 0x11);
    EXPECT_EQ(cart.extra_ram[0x7F], 0x33);
    EXPECT_EQ(cart.regs.n163.sound_addr, 127);
    cart_cpu_write(0xF800, 0x7E);  // no increment
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x4800, &b));
    // The second read shows that the address stayed put: with an increment it would return 0x33
    // from 0x7F.
    ASSERT_TRUE(cart_cpu_read(0x4800, &b));
    EXPECT_EQ(b, 0x11);
}

TEST(Namco163, WorkRamProtectWindows) {
    struct Case {
        uint8_t r15;
        // Expected writability of the 2 KB windows at $6000, $6800 and $7800. The high nibble must
        // be 4 for any write to land; then each set low bit protects one window, so 0x48 locks
        // only $7800. Reads work in every case.
        bool w0, w1, w3;
    } cases[] = {{0x40, true, true, true}, {0x41, false, true, true}, {0x48, true, true, false},
                 {0x50, false, false, false}, {0x3F, false, false, false}};
    for (const Case& c : cases) {
        // Reloading clears work RAM, so a blocked write reads back as 0 and not as the previous
        // case's value.
        load19();
        cart_cpu_write(0xF800, c.r15);
        cart_cpu_write(0x6000, 1);
        cart_cpu_write(0x6800, 2);
        cart_cpu_write(0x7800, 3);
        uint8_t b = 0;
        ASSERT_TRUE(cart_cpu_read(0x6000, &b));
        EXPECT_EQ(b, c.w0 ? 1 : 0) << std::hex << +c.r15;
        ASSERT_TRUE(cart_cpu_read(0x6800, &b));
        EXPECT_EQ(b, c.w1 ? 2 : 0) << std::hex << +c.r15;
        ASSERT_TRUE(cart_cpu_read(0x7800, &b));
        EXPECT_EQ(b, c.w3 ? 3 : 0) << std::hex << +c.r15;
    }
}

TEST(Namco163, IrqCounter) {
    load19();
    cart_cpu_write(0x5000, 0xFD);
    // Bit 7 is the enable and the other seven bits are the high part of the count. Two clocks go
    // from $7FFD to $7FFF, where the IRQ is raised; the enable bit reads back too, hence 0xFFFF
    // below.
    cart_cpu_write(0x5800, 0xFF);  // enabled, $7FFD
    cart_m2_clock();
    EXPECT_FALSE(cart_irq_line());
    cart_m2_clock();
    EXPECT_TRUE(cart_irq_line());
    cart_m2_clock();
    uint8_t lo = 0, hi = 0;
    cart_cpu_read(0x5000, &lo);
    cart_cpu_read(0x5800, &hi);
    EXPECT_EQ(lo | hi << 8, 0xFFFF) << "stays at $7FFF";
    cart_cpu_write(0x5000, 0xFF);  // acknowledge; $FFFF never raises it again
    for (int i = 0; i < 10; i++) cart_m2_clock();
    EXPECT_FALSE(cart_irq_line());
    cart_cpu_write(0x5800, 0x7F);  // disabled: no count
    cart_cpu_write(0x5000, 0x00);
    cart_m2_clock();
    cart_cpu_read(0x5000, &lo);
    EXPECT_EQ(lo, 0);
}

TEST(Namco163, SingleChannelUpdatesEveryFifteenCycles) {
    // Wave at nibble 0 and at nibble $A0 (past the first 128): nibbles 0..15
    // over 16 samples; channel 7 length 16.
    for (const uint8_t wave : {0x00, 0xA0}) {
        SCOPED_TRACE(testing::Message() << "wave at nibble " << (int)wave);
        load19();
        uint8_t* ram = cart.extra_ram;
        // Two 4-bit samples per byte, low nibble first: i = 1 stores 0x32, which plays as 2 then
        // 3.
        for (int i = 0; i < 8; i++) ram[wave / 2 + i] = (uint8_t)((2 * i) | (2 * i + 1) << 4);
        ram[0x78] = 0x00;  // frequency $10000: one sample per update
        ram[0x7A] = 0x00;
        // One byte carries both the top frequency bits (0x01) and the length: 0xF0 in bits 2-7
        // means 256 - 240 = 16 samples.
        ram[0x7C] = (uint8_t)(0x01 | (256 - 16));
        ram[0x7E] = wave;  // wave address in nibbles
        ram[0x7F] = 0x0F;  // volume 15, one channel
        std::vector<int> outs;
        for (int c = 0; c < 60; c++) {
            cart_m2_clock();
            outs.push_back(cart.regs.n163.output);
        }
        EXPECT_EQ(cart.regs.n163.channel, 7);
        // Updates at cycles 15, 30, 45, 60: samples 1, 2, 3, 4.
        EXPECT_EQ(outs[13], 0);
        // Index 14 is the fifteenth cycle. The phase advances before the sample is fetched, so
        // sample 1 is heard first; centred on 8 and scaled by the volume it gives -7 * 15 = -105.
        EXPECT_EQ(outs[14], (1 - 8) * 15);
        EXPECT_EQ(outs[28], (1 - 8) * 15);
        EXPECT_EQ(outs[29], (2 - 8) * 15);
        EXPECT_EQ(outs[59], (4 - 8) * 15);
        EXPECT_EQ(ram[0x7D], 4) << "phase high byte written back";
        // The default submapper mixes at +12 dB, a factor of about 3.98, applied here to the last
        // output of -60.
        double expect = (4 - 8) * 15 * std::pow(10.0, 12.0 / 20) * 0.1488 / 225;
        EXPECT_NEAR(cart_audio_sample(), expect, 1e-12);
        cart_cpu_write(0xE000, 0x40);
        EXPECT_EQ(cart_audio_sample(), 0.0) << "sound disabled";
    }
}

// Phase bytes sit at odd offsets between the frequency bytes. The low 16 bits are the fraction, so
// ch[5] is the sample index.
static uint32_t phase_of(const uint8_t* ch) { return ch[1] | ch[3] << 8 | (uint32_t)ch[5] << 16; }

// The wave length is 256 - 4 * (byte 4 bits 2-7) samples, up to the long
// 256-sample wave: the phase wraps there, whatever the frequency bits below.
TEST(Namco163, WaveLengthFromByteFourBitsTwoToSeven) {
    // These give waves of 256, 128, 24 and 4 samples. A hundred updates cover about 395 samples,
    // so even the longest wave wraps.
    for (uint8_t length_bits : {0x00, 0x80, 0xE8, 0xFC}) {
        SCOPED_TRACE(testing::Message() << "byte 4 bits 2-7: $" << std::hex << (int)length_bits);
        load19();
        uint8_t* ch = cart.extra_ram + 0x78;
        const uint32_t freq = 0x3F3A1;  // about four samples per update
        ch[0] = (uint8_t)freq;
        ch[2] = (uint8_t)(freq >> 8);
        ch[4] = (uint8_t)(length_bits | freq >> 16);
        ch[7] = 0x0F;  // one channel
        const uint32_t wrap = (256u - length_bits) << 16;
        uint32_t expect = 0;
        for (int update = 0; update < 100; update++) {
            for (int c = 0; c < 15; c++) cart_m2_clock();
            expect = (expect + freq) % wrap;
            ASSERT_EQ(phase_of(ch), expect) << "update " << update;
        }
        EXPECT_EQ(ch[4], length_bits | freq >> 16) << "byte 4 is not written back";
    }
}

// With sound disabled ($E000 bit 6) no channel moves; enabled again, the
// next update comes after the usual fifteen cycles.
TEST(Namco163, ChannelsStandStillWhileSoundIsDisabled) {
    load19();
    uint8_t* ch = cart.extra_ram + 0x78;
    ch[0] = 0x00;
    ch[2] = 0x00;
    ch[4] = 0x01 | 0xC0;  // frequency $10000, 64 samples
    ch[7] = 0x3F;         // four channels
    // Twenty cycles make one update and leave the divider five cycles into the next period, so the
    // checks below can tell a held divider from a reset one.
    for (int c = 0; c < 20; c++) cart_m2_clock();
    const uint32_t phase = phase_of(ch);
    const uint8_t channel = cart.regs.n163.channel, divider = cart.regs.n163.divider;
    cart_cpu_write(0xE000, 0x40);
    for (int c = 0; c < 600; c++) cart_m2_clock();
    EXPECT_EQ(phase_of(ch), phase);
    EXPECT_EQ(cart.regs.n163.channel, channel);
    EXPECT_EQ(cart.regs.n163.divider, divider);
    cart_cpu_write(0xE000, 0x00);
    for (int c = 0; c < 600; c++) cart_m2_clock();
    // 600 cycles at 15 per update make 40 updates, shared by four channels. Channel 7 therefore
    // gets ten wherever the rotation resumes, and its 64-sample wave is too long to wrap here.
    EXPECT_EQ(phase_of(ch), phase + 10 * 0x10000u) << "every fourth of 40 updates is channel 7's";
}

TEST(Namco163, ChannelRotationAndMixLevels) {
    load19(5);
    cart.extra_ram[0x7F] = 0x30;  // four channels: 7, 6, 5, 4
    std::vector<int> order;
    for (int c = 0; c < 15 * 8; c++) {
        uint8_t before = cart.regs.n163.channel;
        cart_m2_clock();
        // The channel is noted before the clock, since an update moves on to the next one. 120
        // cycles hold exactly eight updates.
        if (cart.regs.n163.channel != before || cart.regs.n163.divider == 0) order.push_back(before);
    }
    ASSERT_GE(order.size(), 8u);
    EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 8)), (std::vector<int>{7, 6, 5, 4, 7, 6, 5, 4}));
    // Setting the output by hand tests the mix level apart from the wavetable: submapper 5 applies
    // +18.75 dB, while submapper 2 gives silence.
    cart.regs.n163.output = 10;
    EXPECT_NEAR(cart_audio_sample(), 10 * std::pow(10.0, 18.75 / 20) * 0.1488 / 225, 1e-12);
    load19(2);
    cart.regs.n163.output = 10;
    EXPECT_EQ(cart_audio_sample(), 0.0);
}

TEST(Namco175, RamEnableAndMirroring) {
    ImageSpec s;
    s.mapper = 210;
    s.nes2 = true;
    s.submapper = 1;
    s.prg16 = 8;
    s.chr8 = 4;
    s.byte10 = 7;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    cart_cpu_write(0x6000, 5);
    uint8_t b = 0x99;
    // Until bit 0 of $C000 is set, the board does not answer work-RAM reads at all, unlike the
    // write protection of mapper 19.
    EXPECT_FALSE(cart_cpu_read(0x6000, &b));
    cart_cpu_write(0xC000, 1);
    cart_cpu_write(0x6000, 5);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 5);
    cart_cpu_write(0x8000, 0xE0);
    EXPECT_EQ(cart.ciram_slots, 0) << "no console-RAM CHR on 175/340";
    cart_cpu_write(0x4800, 1);
    EXPECT_FALSE(cart_cpu_read(0x4800, &b)) << "no sound port";
    s.submapper = 2;
    s.byte10 = 0;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    const uint8_t modes[4] = {MIRROR_ONE_LOWER, MIRROR_VERTICAL, MIRROR_ONE_UPPER, MIRROR_HORIZONTAL};
    for (int m = 0; m < 4; m++) {
        // Bits 6-7 of $E000 choose the mirroring here, so m = 1 writes 0x40 for vertical; on
        // mapper 19 that same bit switches the sound off.
        cart_cpu_write(0xE000, (uint8_t)(m << 6));
        EXPECT_EQ(cart.mirroring, modes[m]);
    }
}

}  // namespace
