// MMC5: PRG modes and RAM windows by RAM size, CHR sets A/B, ExRAM modes,
// nametable mapping and fill, scanline detection from fetch patterns, the
// multiplier, timer, PCM channel and the pulse audio.
#include <gtest/gtest.h>
#include <cmath>
#include "machine/ppu.h"
#include "machine/boards/boards.h"
#include "support/cart_image.h"

namespace {

uint64_t cyc = 5000;

void m2(int n) {
    for (int i = 0; i < n; i++) {
        set_cycle(++cyc);
        cart_m2_clock();
    }
}

// 512 KB PRG, 256 KB CHR ROM; work RAM from NES 2.0 shift counts.
ImageSpec mmc5(uint8_t ram_shift = 9, uint8_t nvram_shift = 0) {
    ImageSpec s;
    s.mapper = 5;
    s.nes2 = true;
    s.prg16 = 32;
    s.chr8 = 32;
    s.byte10 = (uint8_t)(ram_shift | nvram_shift << 4);
    return s;
}

int rd(uint16_t a, uint8_t open = 0xEE) {
    uint8_t b = open;
    return cart_cpu_read(a, &b) ? b : -1;
}

TEST(Mmc5, PrgModesMapRomAndRamWindows) {
    struct Case {
        uint8_t mode;
        uint8_t r5114, r5115, r5116, r5117;
        Pages pages;  // 4 KB pages, -2 work RAM
    };
    const Case cases[] = {
        {3, 0x80, 0x81, 0x82, 0xFF, {0, 1, 2, 3, 4, 5, 126, 127}},   // power-up values
        {0, 0x80, 0x81, 0x82, 0x85, {8, 9, 10, 11, 12, 13, 14, 15}},  // 32 KB: $5117 & $7C
        {1, 0x80, 0x87, 0x82, 0x8B, {12, 13, 14, 15, 20, 21, 22, 23}},
        {1, 0x80, 0x02, 0x82, 0x8B, {-2, -2, -2, -2, 20, 21, 22, 23}},  // RAM 16 KB window
        {2, 0x80, 0x83, 0x01, 0x89, {4, 5, 6, 7, -2, -2, 18, 19}},
        {3, 0x90, 0x00, 0xA0, 0x0C, {32, 33, -2, -2, 64, 65, 24, 25}},  // $5117 is ROM even with bit 7 clear
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_spec(mmc5()));
        cart_cpu_write(0x5100, c.mode);
        cart_cpu_write(0x5114, c.r5114);
        cart_cpu_write(0x5115, c.r5115);
        cart_cpu_write(0x5116, c.r5116);
        cart_cpu_write(0x5117, c.r5117);
        EXPECT_EQ(prg_pages_now(), c.pages) << "mode " << (int)c.mode;
    }
    ASSERT_TRUE(load_spec(mmc5()));
    EXPECT_EQ(prg_pages_now(), cases[0].pages) << "power-up, nothing written";
}

TEST(Mmc5, RamBankLocationBySize) {
    struct Case {
        uint8_t ram_shift, nvram_shift;
        uint8_t bank;
        int32_t offset;  // -1: open bus
    };
    const Case cases[] = {
        {7, 0, 0, 0},      {7, 0, 4, -1},        // 8 KB: chip 1 unmapped
        {8, 0, 1, 0},      {8, 0, 4, 8192},      // 16 KB: one chip each
        {9, 0, 3, 24576},  {9, 0, 5, -1},        // 32 KB: chip 0 only
        {10, 0, 9, 8192},  {10, 0, 7, 57344},    // 64 KB: (v & 15) * 8 KB
        {7, 7, 0, 8192},   {7, 7, 4, 0},         // RAM + NVRAM: chip 0 NVRAM, chip 1 RAM
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(load_spec(mmc5(c.ram_shift, c.nvram_shift)));
        for (uint32_t i = 0; i < sizeof cart.wram; i += 8192) cart.wram[i] = (uint8_t)(0x40 + i / 8192);
        cart_cpu_write(0x5113, c.bank);
        const int expect = c.offset < 0 ? -1 : 0x40 + c.offset / 8192;
        EXPECT_EQ(rd(0x6000), expect) << "shift " << (int)c.ram_shift << " bank " << (int)c.bank;
    }
}

TEST(Mmc5, WorkRamWritesNeedBothProtectValues) {
    ASSERT_TRUE(load_spec(mmc5()));
    cart_cpu_write(0x6010, 0x11);
    EXPECT_EQ(rd(0x6010), 0) << "locked at power-up";
    cart_cpu_write(0x5102, 2);
    cart_cpu_write(0x5103, 1);
    cart_cpu_write(0x6010, 0x22);
    cart_cpu_write(0x6011, 0x23);
    EXPECT_EQ(rd(0x6010), 0x22);
    EXPECT_EQ(rd(0x6011), 0x23);
    // A RAM window at $8000 takes writes too; a ROM window does not.
    cart_cpu_write(0x5114, 0x01);
    cart_cpu_write(0x8005, 0x33);
    EXPECT_EQ(cart.wram[8192 + 5], 0x33);
    cart_cpu_write(0xA005, 0x44);
    EXPECT_EQ(cart_prg_byte(0xA005), 0xFF);
    cart_cpu_write(0x5103, 3);
    cart_cpu_write(0x6010, 0x55);
    EXPECT_EQ(rd(0x6010), 0x22);
}

// 1 KB CHR page that a pattern address maps to.
int chr_page(uint16_t a) { return (int)(cart_chr_offset(a) >> 10); }

TEST(Mmc5, ChrModesAndSpriteBackgroundSets) {
    ASSERT_TRUE(load_spec(mmc5()));
    cart_cpu_write(0x5101, 3);
    for (int i = 0; i < 12; i++) cart_cpu_write((uint16_t)(0x5120 + i), (uint8_t)(0x10 + i));
    for (int e = 0; e < 8; e++) EXPECT_EQ(chr_page((uint16_t)(e * 0x400)), 0x10 + e);
    // 8x16 sprites outside rendering: the set last written (B) answers.
    cart_cpu_write(0x2000, 0x20);
    for (int e = 0; e < 8; e++) EXPECT_EQ(chr_page((uint16_t)(e * 0x400)), 0x18 + (e & 3)) << e;
    cart_cpu_write(0x5127, 0x17);
    EXPECT_EQ(chr_page(0x0000), 0x10) << "a set A write brings set A back";
    // 4 KB mode: registers 3 and 7; the upper bits from $5130 at write time.
    cart_cpu_write(0x2000, 0);
    cart_cpu_write(0x5101, 1);
    cart_cpu_write(0x5130, 1);
    cart_cpu_write(0x5123, 0x02);
    cart_cpu_write(0x5127, 0x05);
    EXPECT_EQ(chr_page(0x0C00), (((1 << 8) | 2) << 2 | 3) & 0xFF);  // wrapped to 256 pages
    EXPECT_EQ(chr_page(0x1400), (5 << 2) | 1);
    // 8 KB mode: register 7.
    cart_cpu_write(0x5130, 0);
    cart_cpu_write(0x5101, 0);
    cart_cpu_write(0x5127, 0x03);
    EXPECT_EQ(chr_page(0x1C00), 31);
}

TEST(Mmc5, ExramModesAndNametableSources) {
    ASSERT_TRUE(load_spec(mmc5()));
    cart_cpu_write(0x5104, 1);
    cart_cpu_write(0x5C05, 0x77);
    EXPECT_EQ(cart.extra_ram[5], 0) << "mode 1 outside the frame stores 0";
    EXPECT_EQ(rd(0x5C05), -1) << "modes 0 and 1 read open bus";
    cart_cpu_write(0x5104, 2);
    cart_cpu_write(0x5C05, 0x77);
    EXPECT_EQ(rd(0x5C05), 0x77);
    cart_cpu_write(0x5104, 3);
    cart_cpu_write(0x5C05, 0x12);
    EXPECT_EQ(rd(0x5C05), 0x77) << "mode 3 is read-only";

    // Quadrants: 0 -> page 0, 1 -> page 1, 2 -> ExRAM, 3 -> fill.
    cart_cpu_write(0x5105, 0xE4);
    cart_cpu_write(0x5106, 0x5A);
    cart_cpu_write(0x5107, 2);
    ppu.ciram[0x010] = 0xA0;
    ppu.ciram[0x410] = 0xA1;
    uint8_t b = 0;
    struct NtCase {
        uint16_t addr;
        uint8_t exram_mode;
        uint8_t value;
    };
    const NtCase reads[] = {{0x2010, 3, 0xA0}, {0x2410, 3, 0xA1}, {0x2805, 3, 0x00}, {0x2805, 0, 0x77},
                            {0x2C10, 0, 0x5A}, {0x2FC0, 0, 0xAA}};
    for (const NtCase& c : reads) {
        cart_cpu_write(0x5104, c.exram_mode);
        ASSERT_TRUE(cart_nt_read(c.addr, false, &b));
        EXPECT_EQ(b, c.value) << std::hex << c.addr;
    }
    cart_cpu_write(0x5104, 0);
    EXPECT_TRUE(cart_nt_write(0x2806, 0x99));
    EXPECT_EQ(cart.extra_ram[6], 0x99);
    EXPECT_TRUE(cart_nt_write(0x2411, 0x98));
    EXPECT_EQ(ppu.ciram[0x411], 0x98);
    EXPECT_TRUE(cart_nt_write(0x2C11, 0x97));  // fill: dropped
}

// One PPU read at address a (strobe rises, falls).
void ppu_read(uint16_t a) {
    uint8_t b;
    if (a & 0x2000) cart_nt_read(a, true, &b);
    else cart_chr_read(a);
    cart_ppu_read_end(false);
}

// The reads of one rendered line: 32 tiles from $2002, eight sprites, the
// two tiles fetched for the next line and the two dummy name-table reads of
// the next line's first tile (which the next line reads a third time).
void render_line() {
    auto tile = [](uint16_t nt) {
        ppu_read(nt);
        ppu_read(0x23C0);
        ppu_read(0x0000);
        ppu_read(0x0008);
    };
    for (int t = 0; t < 32; t++) tile((uint16_t)(0x2002 + t));
    for (int s = 0; s < 8; s++) {
        ppu_read(0x2000);
        ppu_read(0x2000);
        ppu_read(0x1000);
        ppu_read(0x1008);
    }
    tile(0x2000);
    tile(0x2001);
    ppu_read(0x2002);
    ppu_read(0x2002);
}

int in_frame() { return (rd(0x5204) & 0x40) ? 1 : 0; }

TEST(Mmc5, ScanlineDetectionAndIrq) {
    ASSERT_TRUE(load_spec(mmc5()));
    cart_cpu_write(0x2001, 0x18);
    cart_cpu_write(0x5203, 5);
    cart_cpu_write(0x5204, 0x80);
    render_line();  // pre-render line: its dummy reads and line 0's first read mark the start
    EXPECT_EQ(in_frame(), 0);
    int irq_line = -1;
    for (int line = 0; line < 240; line++) {
        render_line();
        if (irq_line < 0 && cart_irq_line()) irq_line = line;
        if (line == 0) {
            EXPECT_EQ(in_frame(), 1);
        }
    }
    EXPECT_EQ(irq_line, 5);
    EXPECT_EQ(cart.regs.mmc5.line, 239);
    ppu_read(0x2002);
    ppu_read(0x23C0);
    EXPECT_EQ(in_frame(), 0) << "the mark after line 239 ends the frame";
    EXPECT_FALSE(cart_irq_line());
    render_line();
    ppu_read(0x2002);
    ppu_read(0x23C0);
    EXPECT_EQ(in_frame(), 1) << "the next mark starts a new frame";
    // $5203 = 0 never raises it.
    cart_cpu_write(0x5203, 0);
    for (int line = 0; line < 239; line++) {
        render_line();
        EXPECT_FALSE(cart_irq_line()) << line;
    }
    // No reads for three CPU cycles end the frame.
    ASSERT_EQ(in_frame(), 1);
    m2(2);
    EXPECT_EQ(in_frame(), 1);
    m2(1);
    EXPECT_EQ(in_frame(), 0);
}

TEST(Mmc5, SplitUsesTheFetchedColumn) {
    // The line start reads column 2 of the ExRAM row of the line below split
    // y; ExRAM holds its index's low seven bits, bit 7 set in the upper half.
    const struct { uint8_t scroll; int tile; } rows[] = {{127, 0x82}, {247, 0xE2}, {0, 2}};  // the last one goes on
    uint8_t b = 0;
    for (const auto& row : rows) {
        ASSERT_TRUE(load_spec(mmc5()));
        cart_cpu_write(0x2001, 0x18);
        cart_cpu_write(0x5104, 0);
        cart_cpu_write(0x5200, 0x80 | 4);  // split left of column 4
        cart_cpu_write(0x5201, row.scroll);
        cart_cpu_write(0x5202, 3);
        for (int i = 0; i < 1024; i++) cart.extra_ram[i] = (uint8_t)((i & 0x7F) | (i >> 9) << 7);
        render_line();
        ASSERT_TRUE(cart_nt_read(0x2002, true, &b));
        EXPECT_EQ(cart.regs.mmc5.split_active, 1);
        EXPECT_EQ(b, row.tile) << "split y " << row.scroll + 1;
    }
    ASSERT_TRUE(cart_nt_read(0x23BF, false, &b));
    EXPECT_EQ(b, 2) << "the last tile byte ($3BF) is a tile, not an attribute";
    EXPECT_EQ(chr_page(0x0400), 3 * 4 + 1) << "split CHR bank";
    cart_ppu_read_end(false);
    ppu_read(0x23C0);
    ppu_read(0x0000);
    ppu_read(0x0008);
    ASSERT_TRUE(cart_nt_read(0x2003, true, &b));
    EXPECT_EQ(cart.regs.mmc5.split_active, 1) << "column 3";
    cart_ppu_read_end(false);
    ppu_read(0x23C0);
    ppu_read(0x0000);
    ppu_read(0x0008);
    ASSERT_TRUE(cart_nt_read(0x2004, true, &b));
    EXPECT_EQ(cart.regs.mmc5.split_active, 0) << "column 4";
    cart_ppu_read_end(false);
    EXPECT_EQ(chr_page(0x0400), 1) << "back to the CHR registers";
}

TEST(Mmc5, MultiplierTimerAndPcm) {
    ASSERT_TRUE(load_spec(mmc5()));
    const uint8_t ops[][2] = {{0, 0}, {255, 255}, {12, 34}, {200, 3}};
    for (const auto& o : ops) {
        cart_cpu_write(0x5205, o[0]);
        cart_cpu_write(0x5206, o[1]);
        EXPECT_EQ(rd(0x5205) | rd(0x5206) << 8, o[0] * o[1]);
    }
    // $5208 reads bits 6-7 written there where $5207 leaves them clear; the
    // rest is open bus.
    const uint8_t pins[][2] = {{0x40, 0x80}, {0x80, 0x40}, {0x00, 0xC0}, {0xC0, 0x00}};
    cart_cpu_write(0x5208, 0xFF);
    for (const auto& p : pins) {
        cart_cpu_write(0x5207, p[0]);
        EXPECT_EQ(rd(0x5208, 0x15), p[1] | 0x15) << "$5207 " << (int)p[0];
    }
    // Timer: counts from the second cycle after the write.
    set_cycle(cyc);
    cart_cpu_write(0x5209, 3);
    m2(3);
    EXPECT_FALSE(cart_irq_line());
    m2(1);
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(rd(0x5209), 0x80);
    EXPECT_FALSE(cart_irq_line());
    // PCM: a write of 0 raises the PCM IRQ and keeps the level.
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 255);
    cart_cpu_write(0x5010, 0x80);
    cart_cpu_write(0x5011, 0);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 255);
    EXPECT_TRUE(cart_irq_line());
    EXPECT_EQ(rd(0x5010), 0x81);
    EXPECT_EQ(rd(0x5010), 0x01);
    // Read mode: $5011 ignored, PRG reads of $8000-$BFFF load the level.
    cart_cpu_write(0x5010, 0x01);
    cart_cpu_write(0x5011, 0x40);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 255);
    cart_cpu_read_notify(0x9000, 0x42);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x42);
    cart_cpu_read_notify(0xBFFF, 0x44);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x44);
    cart_cpu_read_notify(0xC000, 0x43);
    EXPECT_EQ(cart.regs.mmc5.pcm_level, 0x44);
}

TEST(Mmc5, PulseLevelPitchAndLength) {
    ASSERT_TRUE(load_spec(mmc5()));
    EXPECT_NEAR(cart_audio_sample(), -0.004420049150665695 * 255, 1e-12) << "PCM starts at 255";
    cart_cpu_write(0x5011, 0);  // level stays, and a write of 0 in any case
    cart_cpu_write(0x5015, 1);
    cart_cpu_write(0x5000, 0xBF);  // duty 2 (4/8 high), halt, constant volume 15
    cart_cpu_write(0x5002, 99);    // period 99: one step every 200 CPU cycles
    cart_cpu_write(0x5003, 0x08);
    EXPECT_EQ(rd(0x5015), 1);
    const double base = -0.004420049150665695 * 255;
    int rises = 0;
    bool high = false;
    for (int i = 0; i < 16000; i++) {
        m2(1);
        const bool h = cart_audio_sample() < base - 0.1;
        if (h && !high) rises++;
        high = h;
        if (h) {
            EXPECT_NEAR(cart_audio_sample(), base - 0.00992 * 15, 1e-9);
        }
    }
    EXPECT_NEAR(rises, 16000 / 1600, 1);  // 8 steps x 200 cycles per period
    // Each duty's share of the 8 steps: 1, 2, 4 and 6; two whole waves.
    const int duty_steps[4] = {1, 2, 4, 6};
    for (int d = 0; d < 4; d++) {
        cart_cpu_write(0x5000, (uint8_t)(d << 6 | 0x3F));
        int high_cycles = 0;
        for (int i = 0; i < 3200; i++) {
            m2(1);
            high_cycles += cart_audio_sample() < base - 0.1;
        }
        EXPECT_EQ(high_cycles, duty_steps[d] * 400) << "duty " << d;
    }
    // Length counter: no halt, index 1 (254) ... a short one, index 3 = 2.
    cart_cpu_write(0x5000, 0x9F);
    cart_cpu_write(0x5003, 0x18);
    m2(7457 * 3);
    EXPECT_EQ(rd(0x5015), 0);
    cart_cpu_write(0x5015, 0);
    cart_cpu_write(0x5003, 0x08);
    EXPECT_EQ(rd(0x5015), 0) << "a disabled channel loads no length";
}

TEST(Mmc5, FramePpuWritesAreSeen) {
    ASSERT_TRUE(load_spec(mmc5()));
    EXPECT_TRUE(cart.cpu_write_notice);
    cart_cpu_write(0x2000, 0xA0);
    cart_cpu_write(0x2009, 0x18);  // a mirror of $2001
    EXPECT_EQ(cart.regs.mmc5.ppuctrl, 0xA0);
    EXPECT_EQ(cart.regs.mmc5.ppumask, 0x18);
    cart_cpu_write(0x4018, 0x01);
    EXPECT_EQ(cart.regs.mmc5.ppumask, 0x18);
}

}  // namespace
