// VRC family: the VRC2/VRC4 address-line matrix, banks and work RAM, the
// shared IRQ counter, VRC6 banking, nametables and audio, the VRC7 register
// glue, VRC3 and VRC1.
#include <cmath>
#include <gtest/gtest.h>
#include "machine/boards/boards.h"
#include "support/cart_image.h"

namespace {

uint64_t cyc = 7000;

void m2(int n) {
    for (int i = 0; i < n; i++) {
        set_cycle(++cyc);
        cart_m2_clock();
    }
}

ImageSpec vrc(uint16_t mapper, uint8_t sub = 0, uint32_t prg16 = 16, uint32_t chr8 = 32) {
    ImageSpec s;
    s.mapper = mapper;
    s.submapper = sub;
    s.nes2 = true;
    s.prg16 = prg16;
    s.chr8 = chr8;
    s.byte10 = 7;  // 8 KB work RAM
    return s;
}

TEST(Vrc, AddressLineMatrixPerBoardAndSubmapper) {
    // Addresses that select r = 1, 2, 3 at $B000 (the CHR 0 high nibble, CHR 1 low, CHR 1 high).
    struct Case {
        uint16_t mapper;
        uint8_t sub;
        uint16_t r1, r2, r3;
    };
    const Case cases[] = {
        {21, 1, 0x02, 0x04, 0x06}, {21, 2, 0x40, 0x80, 0xC0}, {21, 0, 0x02, 0x80, 0xC0}, {21, 0, 0x40, 0x04, 0x06},
        {22, 0, 0x02, 0x01, 0x03}, {23, 1, 0x01, 0x02, 0x03}, {23, 2, 0x04, 0x08, 0x0C}, {23, 3, 0x01, 0x02, 0x03},
        {23, 0, 0x04, 0x02, 0x03}, {25, 1, 0x02, 0x01, 0x03}, {25, 2, 0x08, 0x04, 0x0C}, {25, 3, 0x02, 0x01, 0x03},
        {25, 0, 0x08, 0x01, 0x03},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_spec(vrc(c.mapper, c.sub)));
        cart_cpu_write(0xB000, 0x05);
        cart_cpu_write((uint16_t)(0xB000 | c.r1), 0x01);
        cart_cpu_write((uint16_t)(0xB000 | c.r2), 0x03);
        cart_cpu_write((uint16_t)(0xB000 | c.r3), 0x00);
        EXPECT_EQ(cart.regs.vrc_chr[0], 0x15) << c.mapper << "." << (int)c.sub;
        EXPECT_EQ(cart.regs.vrc_chr[1], 0x03) << c.mapper << "." << (int)c.sub;
    }
}

TEST(Vrc, Vrc24BanksSwapMirroringAndWorkRam) {
    ASSERT_TRUE(load_spec(vrc(21, 1)));  // 256 KB: 32 banks of 8 KB
    EXPECT_TRUE(cart.m2_clocked);
    Pages power = {0, 1, 2, 3, 60, 61, 62, 63};
    EXPECT_EQ(prg_pages_now(), power);
    EXPECT_FALSE(cart.wram_readable) << "VRC4 work RAM starts disabled";
    cart_cpu_write(0xA000, 0x17);
    cart_cpu_write(0x8000, 0xF5);  // 5 bits: $15
    Pages normal = {42, 43, 46, 47, 60, 61, 62, 63};
    EXPECT_EQ(prg_pages_now(), normal);
    // r = 2 one bit at a time: bit 1 swaps $8000 and $C000, bit 0 turns work RAM on.
    Pages swapped = {60, 61, 46, 47, 42, 43, 62, 63};
    const struct {
        uint8_t v;
        bool swap, ram;
    } ctrl[] = {{0x02, true, false}, {0x01, false, true}, {0x00, false, false}, {0x03, true, true}};
    for (const auto& c : ctrl) {
        cart_cpu_write(0x9004, c.v);
        EXPECT_EQ(prg_pages_now(), c.swap ? swapped : normal) << +c.v;
        EXPECT_EQ(cart.wram_writable, c.ram) << +c.v;
    }
    const uint8_t mirrors[4] = {MIRROR_VERTICAL, MIRROR_HORIZONTAL, MIRROR_ONE_LOWER, MIRROR_ONE_UPPER};
    for (uint8_t v = 0; v < 4; v++) {
        cart_cpu_write(0x9000, v);
        EXPECT_EQ(cart.mirroring, mirrors[v]);
    }
    // A 9-bit CHR bank from two nibble writes.
    cart_cpu_write(0xE004, 0x0A);
    cart_cpu_write(0xE006, 0x1F);
    EXPECT_EQ(cart.regs.vrc_chr[7], 0x1FA);
    cart_cpu_write(0xE006, 0x1E);
    cart_cpu_write(0xE004, 0xF5);  // four bits of the low write; the high five bits stay
    EXPECT_EQ(cart.regs.vrc_chr[7], 0x1E5);
    // 512 KB: the PRG registers stay 5 bits.
    ASSERT_TRUE(load_spec(vrc(21, 1, 32)));
    cart_cpu_write(0x8000, 0x35);
    cart_cpu_write(0xA000, 0x37);
    EXPECT_EQ(prg_pages_now(), (Pages{42, 43, 46, 47, 124, 125, 126, 127}));
}

TEST(Vrc, Vrc2IgnoresIrqRegistersAndHasLatchWithoutRam) {
    ImageSpec s = vrc(23, 3);
    s.byte10 = 0;
    ASSERT_TRUE(load_spec(s));
    EXPECT_FALSE(cart.m2_clocked);
    cart_cpu_write(0xF000, 0x0F);
    cart_cpu_write(0xF002, 0x02);
    EXPECT_EQ(cart.regs.irq_enable, 0);
    EXPECT_EQ(cart.regs.irq_latch, 0);
    cart_cpu_write(0x9000, 0x03);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL) << "VRC2 uses bit 0 only";
    cart_cpu_write(0x6000, 0xFF);
    uint8_t b = 0xA4;
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0xA5);
    b = 0xA4;
    EXPECT_FALSE(cart_cpu_read(0x7000, &b));
    // VRC2 CHR banks are 8 bits: a 4-bit high nibble.
    cart_cpu_write(0xB000, 0x05);
    cart_cpu_write(0xB001, 0x1C);
    EXPECT_EQ(chr_pages_now()[0], 0xC5);
    // Board 22 shifts its CHR banks right by one.
    ASSERT_TRUE(load_spec(vrc(22)));
    cart_cpu_write(0xB000, 0x06);
    EXPECT_EQ(chr_pages_now()[0], 3);
}

TEST(Vrc, TwoKilobyteWorkRamLeavesUpperHalfOpen) {
    ImageSpec s = vrc(25, 1);
    s.byte10 = 5;  // 2 KB
    ASSERT_TRUE(load_spec(s));
    cart_cpu_write(0x9001, 0x01);  // 25 sub 1: A1 = r0, A0 = r1 -> $9001 is r = 2
    ASSERT_TRUE(cart.wram_writable);
    cart_cpu_write(0x6800, 0x42);
    cart_cpu_write(0x7000, 0x43);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x42) << "2 KB repeats over $6000-$6FFF";
    EXPECT_FALSE(cart_cpu_read(0x7000, &b));
}

// Cycles between IRQs, acknowledged at once.
std::vector<int> irq_gaps(int count) {
    std::vector<int> out;
    int since = 0;
    while ((int)out.size() < count && since < 100000) {
        m2(1);
        since++;
        if (cart_irq_line()) {
            out.push_back(since);
            since = 0;
            cart_cpu_write(0xF00C, 0);  // 23 sub 0: r = 3 acknowledge
        }
    }
    return out;
}

TEST(Vrc, IrqScanlinePrescalerAndCycleMode) {
    ASSERT_TRUE(load_spec(vrc(23)));
    cart_cpu_write(0xF000, 0x0F);
    cart_cpu_write(0xF001, 0x0F);  // latch $FF: every clock fires
    set_cycle(cyc);
    cart_cpu_write(0xF008, 0x03);  // enable, re-enable on acknowledge, scanline mode
    const std::vector<int> gaps = irq_gaps(7);
    // The cycle after the write does not step; then 114, 113, 114 ... in turn.
    const std::vector<int> expect = {115, 114, 113, 114, 114, 113, 114};
    EXPECT_EQ(gaps, expect);
    // Cycle mode: latch $FA counts 6 clocks per IRQ.
    cart_cpu_write(0xF000, 0x0A);
    set_cycle(cyc);
    cart_cpu_write(0xF008, 0x07);
    const std::vector<int> fast = irq_gaps(3);
    const std::vector<int> fast_expect = {7, 6, 6};  // the write's next cycle does not step
    EXPECT_EQ(fast, fast_expect);
    // Acknowledge without bit 0 stops the counter.
    cart_cpu_write(0xF008, 0x06);
    m2(1000);
    EXPECT_TRUE(cart_irq_line());
    cart_cpu_write(0xF00C, 0);
    m2(1000);
    EXPECT_FALSE(cart_irq_line());
    // Control without bit 1 stops the counter where it is; an acknowledge with bit 0 goes on from there.
    cart_cpu_write(0xF000, 0x00);  // latch $F0
    set_cycle(cyc);
    cart_cpu_write(0xF008, 0x07);
    m2(9);  // $F8: the write's next cycle does not step
    cart_cpu_write(0xF008, 0x05);
    cart_cpu_write(0xF00C, 0);
    EXPECT_EQ(irq_gaps(1), std::vector<int>{8});
}

TEST(Vrc, Vrc6BanksChrModesAndNametables) {
    ASSERT_TRUE(load_spec(vrc(24)));
    EXPECT_EQ(cart.regs.ctrl, 0x20);
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0xC000, 9);
    Pages prg = {12, 13, 14, 15, 18, 19, 62, 63};
    EXPECT_EQ(prg_pages_now(), prg);
    for (int i = 0; i < 4; i++) {
        cart_cpu_write((uint16_t)(0xD000 + i), (uint8_t)(0x20 + i));
        cart_cpu_write((uint16_t)(0xE000 + i), (uint8_t)(0x30 + i));
    }
    Pages one_k = {0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33};
    EXPECT_EQ(chr_pages_now(), one_k);
    // $20: nametables from R6/R7 with A10 as the low bit -> vertical.
    const uint16_t expect_v[4] = {0, 0x400, 0, 0x400};
    for (int q = 0; q < 4; q++) EXPECT_EQ(cart_ciram_a10((uint16_t)(0x2000 + q * 0x400)), expect_v[q]);
    // Mode 1, bit 5: 2 KB banks with the slot's A10.
    cart_cpu_write(0xB003, 0x21);
    Pages two_k = {0x20, 0x21, 0x20, 0x21, 0x22, 0x23, 0x22, 0x23};
    EXPECT_EQ(chr_pages_now(), two_k);
    // Mode 1 without bit 5: both slots show the register's page.
    cart_cpu_write(0xB003, 0x01);
    Pages same = {0x20, 0x20, 0x21, 0x21, 0x22, 0x22, 0x23, 0x23};
    EXPECT_EQ(chr_pages_now(), same);
    // Nametables from CHR (bit 4): quadrant q reads CHR page R(q + 4) with ctrl & 7 = 1.
    cart_cpu_write(0xB003, 0x11);
    uint8_t b = 0;
    ASSERT_TRUE(cart_nt_read(0x2400, true, &b));
    EXPECT_EQ(b, 0x31) << "the page marker of CHR page $31";
    EXPECT_TRUE(cart_nt_write(0x2400, 0x00)) << "a CHR ROM write is dropped";
    ASSERT_TRUE(cart_nt_read(0x2400, true, &b));
    EXPECT_EQ(b, 0x31);
    // Board 26 swaps A0 and A1.
    ASSERT_TRUE(load_spec(vrc(26)));
    cart_cpu_write(0xB002, 0xA0);  // r = 1 on board 26: saw period low, not control
    EXPECT_EQ(cart.regs.ctrl, 0x20);
    cart_cpu_write(0xB003, 0xA0);
    EXPECT_EQ(cart.regs.ctrl, 0xA0);
    EXPECT_TRUE(cart.wram_readable);
}

// Rising edges of the VRC6 output over n cycles, with the level seen.
int count_rises(int n, double* level) {
    int rises = 0;
    bool high = false;
    for (int i = 0; i < n; i++) {
        m2(1);
        const double v = cart_audio_sample();
        const bool h = v < -1e-9;
        if (h) *level = v;
        if (h && !high) rises++;
        high = h;
    }
    return rises;
}

TEST(Vrc, Vrc6PulseAndSawPitchAndLevel) {
    ASSERT_TRUE(load_spec(vrc(24)));
    cart_cpu_write(0x9000, 0x7F);  // duty 7 (8/16), volume 15
    cart_cpu_write(0x9001, 99);    // period 99: 100 cycles per step, 1600 per wave
    cart_cpu_write(0x9002, 0x80);
    double level = 0;
    EXPECT_NEAR(count_rises(16000, &level), 10, 1);
    EXPECT_NEAR(level, -0.00992 * 15, 1e-12);
    // Duty d sounds d + 1 of 16 steps, bit 7 all 16; two whole waves of 1600 cycles.
    const struct {
        uint8_t reg0;
        int steps;
    } duty[] = {{0x0A, 1}, {0x35, 4}, {0x6C, 7}, {0x7F, 8}, {0x83, 16}, {0xF1, 16}};
    for (const auto& d : duty) {
        cart_cpu_write(0x9000, d.reg0);
        int high = 0, off_level = 0;
        for (int i = 0; i < 3200; i++) {
            m2(1);
            const double v = cart_audio_sample();
            high += v < -1e-9;
            off_level += v < -1e-9 && std::abs(v + 0.00992 * (d.reg0 & 15)) > 1e-12;
        }
        EXPECT_EQ(high, d.steps * 200) << std::hex << +d.reg0;
        EXPECT_EQ(off_level, 0) << "the volume is the low nibble; " << std::hex << +d.reg0;
    }
    cart_cpu_write(0x9000, 0x7F);
    // Frequency control: halt stops the timers; bit 1 shifts the period by 4.
    cart_cpu_write(0x9003, 0x01);
    const uint16_t t = cart.regs.vrc6.timer[0];
    m2(50);
    EXPECT_EQ(cart.regs.vrc6.timer[0], t);
    // Bit 2 shifts the 12-bit period by 8 and wins over bit 1.
    const struct {
        uint8_t ctrl, lo, hi;
        int per_step;
    } freq[] = {
        {0x02, 0x00, 0x81, 17},  // $100 >> 4 = 16
        {0x04, 0x00, 0x88, 9},   // $800 >> 8 = 8
        {0x06, 0x00, 0x82, 3},   // $200 >> 8 = 2
        {0x00, 0x3F, 0x90, 64},  // bit 4 of the high byte is not period
    };
    for (const auto& f : freq) {
        cart_cpu_write(0x9003, f.ctrl);
        cart_cpu_write(0x9001, f.lo);
        cart_cpu_write(0x9002, f.hi);
        EXPECT_NEAR(count_rises(f.per_step * 16 * 20, &level), 20, 1) << std::hex << +f.ctrl;
    }
    // Pulse off, saw on: six additions of rate $2A (6 bits of $EA) per 14 steps, 0 to 252.
    cart_cpu_write(0x9003, 0x00);
    cart_cpu_write(0x9002, 0x00);
    cart_cpu_write(0xB000, 0xEA);
    cart_cpu_write(0xB001, 9);
    cart_cpu_write(0xB002, 0x80);
    int peak = 0;
    for (int i = 0; i < 10 * 14 * 10; i++) {
        m2(1);
        if (cart.regs.vrc6.saw_acc > peak) peak = cart.regs.vrc6.saw_acc;
    }
    EXPECT_EQ(peak, 252);
    cart_cpu_write(0xB002, 0x00);
    EXPECT_EQ(cart.regs.vrc6.saw_acc, 0);
    EXPECT_EQ(cart_audio_sample(), 0.0);
}

TEST(Vrc, Vrc7RegisterGlue) {
    for (uint8_t sub : {0, 1, 2}) {
        ASSERT_TRUE(load_spec(vrc(85, sub)));
        const uint16_t sel = sub == 2 ? 0x10 : 0x08;
        cart_cpu_write(0x8000, 4);
        cart_cpu_write((uint16_t)(0x8000 | sel), 5);
        cart_cpu_write(0x9000, 6);
        Pages prg = {8, 9, 10, 11, 12, 13, 62, 63};
        EXPECT_EQ(prg_pages_now(), prg) << (int)sub;
        for (int i = 0; i < 8; i++)
            cart_cpu_write((uint16_t)(0xA000 + (i >> 1) * 0x1000 + ((i & 1) ? sel : 0)), (uint8_t)(0x40 + i));
        Pages chr = {0x40, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47};
        EXPECT_EQ(chr_pages_now(), chr) << (int)sub;
        // Audio: address latch, data with A5; $16 is not a chip register.
        cart_cpu_write((uint16_t)(0x9000 | sel), 0x10);
        cart_cpu_write((uint16_t)(0x9020 | sel), 0x99);
        EXPECT_EQ(cart.regs.vrc7.reg[0x10], 0x99);
        cart_cpu_write((uint16_t)(0x9000 | sel), 0x16);
        cart_cpu_write((uint16_t)(0x9020 | sel), 0x77);
        EXPECT_EQ(cart.regs.vrc7.reg[0x16], 0);
        // Sound reset blocks the audio ports.
        cart_cpu_write(0xE000, 0x40);
        cart_cpu_write((uint16_t)(0x9000 | sel), 0x11);
        EXPECT_EQ(cart.regs.vrc7.address, 0x16);
        cart_cpu_write(0xE000, 0x83);
        EXPECT_EQ(cart.mirroring, MIRROR_ONE_UPPER);
        EXPECT_TRUE(cart.wram_writable);
        // A5 set outside $9000 does nothing.
        cart_cpu_write(0x8020, 1);
        EXPECT_EQ(cart.regs.reg[0], 4);
        if (sub == 1) continue;  // no FM chip on that board
        // A 0->1 edge of the sound-reset bit resets the chip: a note keyed
        // before it stays silent once the bit clears again (after the few
        // samples the chip's output filter still holds). The level is looked
        // at from the first chip step on (one every 36 or 37 cycles): until
        // then it is the one from before the last write.
        auto sounds = [](int cycles) {
            m2(37);
            bool heard = false;
            for (int i = 0; i < cycles; i++, m2(1)) heard |= cart.regs.vrc7.output != 0;
            return heard;
        };
        const uint8_t fm[][2] = {{0x30, 0x10}, {0x10, 0x80}, {0x20, 0x18}};  // channel 0 keyed
        for (const auto& w : fm) {
            cart_cpu_write((uint16_t)(0x9000 | sel), w[0]);
            cart_cpu_write((uint16_t)(0x9020 | sel), w[1]);
        }
        EXPECT_TRUE(sounds(4000)) << (int)sub;
        for (const uint8_t other : {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x80}) {
            cart_cpu_write(0xE000, other);
            EXPECT_TRUE(sounds(2000)) << "only bit 6 silences, not " << (int)other;
        }
        cart_cpu_write(0xE000, 0x00);
        // Chip register $0F one bit at a time: only bit 2 silences it.
        for (int bit = 0; bit < 8; bit++) {
            cart_cpu_write((uint16_t)(0x9000 | sel), 0x0F);
            cart_cpu_write((uint16_t)(0x9020 | sel), (uint8_t)(1 << bit));
            EXPECT_EQ(sounds(2000), bit != 2) << "$0F bit " << bit;
        }
        cart_cpu_write((uint16_t)(0x9000 | sel), 0x0F);
        cart_cpu_write((uint16_t)(0x9020 | sel), 0x00);
        EXPECT_TRUE(sounds(2000)) << (int)sub;
        cart_cpu_write(0xE000, 0x40);
        EXPECT_FALSE(sounds(2000)) << "silent while bit 6 holds";
        cart_cpu_write(0xE000, 0x00);
        m2(1000);
        EXPECT_FALSE(sounds(4000)) << (int)sub;
    }
}

// Late clocks (the IRQ counter and FM chip stretches run in jumps) against
// one clock per cycle, in scanline and cycle mode, with the write mark at
// the start of a stretch and inside one, chip steps and IRQs on the way.
TEST(Vrc, Vrc7LateClocksMatchCycleByCycle) {
    struct Seen {
        int counter, prescaler, out;
        uint64_t phase;
        int output;
        uint64_t core;
        bool operator==(const Seen&) const = default;
    };
    std::vector<int> stretches = {1, 2, 35, 36, 37, 113, 500, 3000, 7};
    for (uint32_t x = 1, i = 0; i < 400; i++) {  // then stretches of 1-256 cycles
        x = x * 1103515245u + 12345u;
        stretches.push_back(1 + (int)(x >> 24));
    }
    for (const uint8_t mode : {0x03, 0x07}) {
        std::vector<Seen> seen[2];
        for (const bool late : {false, true}) {
            ASSERT_TRUE(load_spec(vrc(85)));
            cyc = 7000;
            set_cycle(cyc);
            const uint8_t fm[][2] = {{0x30, 0x10}, {0x10, 0x80}, {0x20, 0x18}};  // channel 0 sounding
            for (const auto& w : fm) {
                cart_cpu_write(0x9010, w[0]);
                cart_cpu_write(0x9030, w[1]);
            }
            cart_cpu_write(0xE008, mode == 0x03 ? 0xFC : 0x40);
            cart_cpu_write(0xF000, mode);  // the next cycle is the write mark
            for (size_t i = 0; i < stretches.size(); i++) {
                const int n = stretches[i];
                if (i == 6) cart.regs.write_mark = cyc + 100;  // inside the next stretch
                if (late) {
                    vrc_m2_catch_up(cyc + 1, cyc + (uint64_t)n);
                    cyc += (uint64_t)n;
                    set_cycle(cyc);
                } else {
                    m2(n);
                }
                const BoardRegs& r = cart.regs;
                seen[late].push_back({r.irq_counter, r.irq_prescaler, r.irq_out, r.vrc7.phase, r.vrc7.output,
                                      vrc7_core_fingerprint(1)});
                if (r.irq_out) cart_cpu_write(0xF008, 0);  // acknowledge, counting on
            }
        }
        EXPECT_TRUE(seen[0] == seen[1]) << "mode " << (int)mode;
        EXPECT_NE(seen[0].back().output, 0) << "the chip sounds";
    }
}

TEST(Vrc, Vrc3EightAndSixteenBitCounters) {
    ASSERT_TRUE(load_spec(vrc(73, 0, 8, 1)));
    Pages power = {0, 1, 2, 3, 28, 29, 30, 31};
    EXPECT_EQ(prg_pages_now(), power);
    cart_cpu_write(0xF000, 2);
    EXPECT_EQ(prg_pages_now()[0], 8);
    // Latch $FFF0, 16-bit: 16 steps to $FFFF then the IRQ.
    const uint8_t nibbles[4] = {0x0, 0xF, 0xF, 0xF};
    for (int i = 0; i < 4; i++) cart_cpu_write((uint16_t)(0x8000 + i * 0x1000), nibbles[i]);
    set_cycle(cyc);
    cart_cpu_write(0xC000, 0x03);
    m2(16);
    EXPECT_FALSE(cart_irq_line());
    m2(1);
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_counter16, 0xFFF0);
    cart_cpu_write(0xD000, 0);
    EXPECT_FALSE(cart_irq_line());
    // 8-bit mode: only the low byte wraps and reloads.
    set_cycle(cyc);
    cart_cpu_write(0xC000, 0x06);
    cart.regs.irq_counter16 = 0x12FE;
    m2(2);
    EXPECT_FALSE(cart_irq_line());
    m2(1);
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_counter16, 0x12F0);
    // Late clocks count a stretch in one go and stop at its end.
    vrc_m2_catch_up(cyc + 1, cyc + 5);
    cyc += 5;
    set_cycle(cyc);
    EXPECT_EQ(cart.regs.irq_counter16, 0x12F5);
}

TEST(Vrc, Vrc1Banks) {
    ASSERT_TRUE(load_spec(vrc(75, 0, 8, 16)));
    Pages prg = {0, 1, 2, 3, 4, 5, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0xA000, 4);
    cart_cpu_write(0xC000, 5);
    cart_cpu_write(0x9000, 0x07);
    cart_cpu_write(0xE000, 0x02);
    cart_cpu_write(0xF000, 0x03);
    Pages after = {6, 7, 8, 9, 10, 11, 30, 31};
    EXPECT_EQ(prg_pages_now(), after);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    EXPECT_EQ(chr_pages_now()[0], (0x12 * 4) & 127);
    EXPECT_EQ(chr_pages_now()[4], 0x13 * 4 & 127);
}

}  // namespace
