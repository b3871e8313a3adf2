// MMC1 boards: serial port timing, PRG/CHR modes, mirroring, the outer PRG
// bank and work-RAM page/enable wired to the CHR registers, and MMC1A.
#include <gtest/gtest.h>
#include "support/cart_image.h"

namespace {

// Cycle clock shared by the tests in this file. It only moves forward and is not rewound between
// tests, so each helper write lands on a later cycle than the one before.
uint64_t cyc = 1000;

// One register load: five serial writes on separate instructions.
void mmc1_load(uint16_t addr, uint8_t value) {
    // Bits go in lowest first: 0x13 is sent as 1, 1, 0, 0, 1. Masking to one bit keeps bit 7
    // clear, so none of the five writes can act as a reset.
    for (int i = 0; i < 5; i++) {
        // The gap matters: the board drops a serial write that comes one cycle after an accepted
        // one, which would leave the load incomplete.
        cyc += 6;
        set_cycle(cyc);
        cart_cpu_write(addr, (uint8_t)((value >> i) & 1));
    }
}

// Sizes are in units of 16 KB PRG and 8 KB CHR, and chr8 = 0 gives a CHR RAM board. In these tests
// byte8 sets the work RAM: 1, 2 and 4 stand for 8, 16 and 32 KB.
ImageSpec mmc1(uint32_t prg16, uint32_t chr8, uint8_t byte8 = 0, uint16_t mapper = 1) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = chr8;
    s.byte8 = byte8;
    return s;
}

TEST(Mmc1, PowerUpIsPrgMode3AndOneScreenLower) {
    ASSERT_TRUE(load_spec(mmc1(16, 16)));
    // 0x0C sets only bits 2-3, which is PRG mode 3: bank 0 is switchable and the last of the 16
    // banks, 15, is fixed. Bit 4 clear means 8 KB CHR banks.
    EXPECT_EQ(cart.regs.ctrl, 0x0C);
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_LOWER);
    EXPECT_EQ(prg_pages_now(), P16(0, 15));
    EXPECT_EQ(chr_pages_now(), C8(0));
    EXPECT_TRUE(cart.watches_ppu_bus);
}

TEST(Mmc1, ConsecutiveCycleWriteIsIgnored) {
    ASSERT_TRUE(load_spec(mmc1(16, 16)));
    set_cycle(500);
    cart_cpu_write(0xE000, 1);
    set_cycle(501);  // second write of a read-modify-write
    cart_cpu_write(0xE000, 1);
    EXPECT_EQ(cart.regs.shift_count, 1);
    // The ignored write must not move the mark. If it did, the write at 502 would count as
    // adjacent to 501 and be dropped as well.
    EXPECT_EQ(cart.regs.write_mark, 500u);
    set_cycle(502);
    cart_cpu_write(0xE000, 0);
    EXPECT_EQ(cart.regs.shift_count, 2);
    // A reset write one cycle after a serial write is ignored too.
    set_cycle(503);
    cart_cpu_write(0x8000, 0x80);
    EXPECT_EQ(cart.regs.shift_count, 2);
}

TEST(Mmc1, ResetWriteKeepsMirroringAndChrModeBits) {
    ASSERT_TRUE(load_spec(mmc1(16, 16)));
    mmc1_load(0x8000, 0x13);  // 4 KB CHR, PRG mode 0, one-screen upper
    EXPECT_EQ(cart.regs.ctrl, 0x13);
    cyc += 6;
    set_cycle(cyc);
    // Leaves a partial load behind, so that the shift_count check below proves the reset discards
    // it.
    cart_cpu_write(0x8000, 0x01);  // one pending bit
    cyc += 6;
    set_cycle(cyc);
    cart_cpu_write(0x8000, 0x80);
    // The reset ORs in 0x0C: 0x13 | 0x0C = 0x1F. Bit 4 and the mirroring bits keep their values,
    // and only the PRG mode is forced to 3.
    EXPECT_EQ(cart.regs.ctrl, 0x1F);
    EXPECT_EQ(cart.regs.shift_count, 0);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
}

TEST(Mmc1, PrgModesChrModesAndMirroring) {
    // PRG modes 0 and 1 ignore bit 0 of the bank, so 5 selects 32 KB bank 2. Mode 2 fixes bank 0
    // in the lower half and mode 3 fixes bank 15 in the upper. With 8 KB CHR, chr0 = 3 likewise
    // gives bank 1 and chr1 is unused; with 4 KB CHR both registers count.
    struct {
        uint8_t ctrl, prg, chr0, chr1;
        Pages prg_pages, chr_pages;
        uint8_t mirroring;
    } rows[] = {
        {0x00, 0x05, 0x03, 0x00, P32(2), C8(1), MIRROR_ONE_LOWER},
        {0x05, 0x05, 0x03, 0x00, P32(2), C8(1), MIRROR_ONE_UPPER},
        {0x0A, 0x05, 0x03, 0x00, P16(0, 5), C8(1), MIRROR_VERTICAL},
        {0x0F, 0x05, 0x03, 0x00, P16(5, 15), C8(1), MIRROR_HORIZONTAL},
        {0x1C, 0x02, 0x03, 0x09, P16(2, 15), C4(3, 9), MIRROR_ONE_LOWER},
    };
    for (auto& r : rows) {
        ASSERT_TRUE(load_spec(mmc1(16, 16)));
        mmc1_load(0x8000, r.ctrl);
        mmc1_load(0xA000, r.chr0);
        mmc1_load(0xC000, r.chr1);
        mmc1_load(0xE000, r.prg);
        // The cast prints a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(prg_pages_now(), r.prg_pages) << "ctrl " << (int)r.ctrl;
        EXPECT_EQ(chr_pages_now(), r.chr_pages) << "ctrl " << (int)r.ctrl;
        EXPECT_EQ(cart.mirroring, r.mirroring) << "ctrl " << (int)r.ctrl;
    }
}

TEST(Mmc1, OuterBankFollowsPpuA12In4kChrMode) {
    ASSERT_TRUE(load_spec(mmc1(32, 0)));  // 512 KB PRG, 8 KB CHR RAM
    mmc1_load(0x8000, 0x1C);              // 4 KB CHR, PRG mode 3
    mmc1_load(0xA000, 0x00);              // chr0: outer bank 0
    // Bit 4 of the CHR register in use picks the 256 KB half of PRG. It moves the fixed bank too:
    // with A12 high, banks 2 and 15 become 18 and 31.
    mmc1_load(0xC000, 0x10);              // chr1: outer bank 1
    mmc1_load(0xE000, 0x02);
    cart_ppu_addr(0x0000);
    EXPECT_EQ(prg_pages_now(), P16(2, 15));
    EXPECT_FALSE(cart_native_bank_ok());
    cart_ppu_addr(0x1000);
    EXPECT_EQ(cart.regs.a12, 1);
    EXPECT_EQ(prg_pages_now(), P16(18, 31));
    cart_ppu_addr(0x0FF0);
    EXPECT_EQ(prg_pages_now(), P16(2, 15));
    // 8 KB CHR mode: chr0 alone selects, A12 no longer matters.
    mmc1_load(0x8000, 0x0C);
    // chr1 still holds 0x10, so banks 18 and 31 would show up here if A12 were still consulted.
    cart_ppu_addr(0x1000);
    EXPECT_EQ(prg_pages_now(), P16(2, 15));
    EXPECT_TRUE(cart_native_bank_ok());
}

TEST(Mmc1, SnromChrBit4DisablesWorkRam) {
    ASSERT_TRUE(load_spec(mmc1(16, 0, 1)));  // 256 KB PRG, 8 KB CHR RAM, 8 KB work RAM
    ASSERT_TRUE(cart_mmc1_snrom());
    EXPECT_TRUE(cart_mmc1_snrom_wram_on());
    cart_cpu_write(0x6000, 0x12);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x12);
    mmc1_load(0xA000, 0x10);
    EXPECT_FALSE(cart.wram_readable);
    EXPECT_FALSE(cart.wram_writable);
    EXPECT_FALSE(cart_mmc1_snrom_wram_on());
    b = 0xEE;
    EXPECT_FALSE(cart_cpu_read(0x6000, &b));
    cart_cpu_write(0x6000, 0x34);
    // The RAM has to be enabled again before the dropped write can be checked; 0x34 here would
    // mean it got through.
    mmc1_load(0xA000, 0x00);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x12) << "write while disabled was dropped";
    // chr0 bit 4 is clear at this point, so the PRG register alone closes the RAM.
    mmc1_load(0xE000, 0x10);  // PRG bit 4 disables on MMC1B
    EXPECT_FALSE(cart.wram_readable);
}

TEST(Mmc1, Mmc1aPrgBit4NeverDisablesAndFixesBanks) {
    ASSERT_TRUE(load_spec(mmc1(16, 16, 0, 155)));
    // 0x13 has bit 4 set and bit 3 clear. On this variant bit 3 also reaches the fixed bank, so
    // the upper half is 7 where the ordinary board would give 15.
    mmc1_load(0xE000, 0x13);
    EXPECT_TRUE(cart.wram_readable);
    // PRG mode 3 with prg bit 4 and bit 3 clear: last bank is o | 7.
    EXPECT_EQ(prg_pages_now(), P16(3, 7));
    mmc1_load(0x8000, 0x08);  // mode 2: first bank F = o | (prg & 8)
    // 0x1B has bit 3 set, so the fixed lower bank is 8, and its low four bits select bank 11
    // above.
    mmc1_load(0xE000, 0x1B);
    EXPECT_EQ(prg_pages_now(), P16(8, 11));
    // Mapper 1 with submapper 3 must give the same banks and RAM behaviour source as mapper 155.
    ImageSpec s = mmc1(16, 16);
    s.nes2 = true;
    s.submapper = 3;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    mmc1_load(0xE000, 0x13);
    EXPECT_EQ(prg_pages_now(), P16(3, 7));
}

TEST(Mmc1, WorkRamPageFromChrRegister) {
    // Which chr0 bits form the page depends on the board: bits 2-3 with 32 KB (0x08 is page 2),
    // bit 3 with 16 KB and CHR RAM, bit 4 with 16 KB and CHR ROM. With 8 KB there is only page 0.
    struct {
        const char* name;
        uint32_t chr8;
        uint8_t byte8;
        uint8_t chr0;
        uint32_t base;
    } rows[] = {
        {"32k_wram", 0, 4, 0x08, 2 * 8192},
        {"32k_wram_page3", 0, 0, 0x0C, 3 * 8192},
        {"16k_wram", 0, 2, 0x08, 8192},
        {"16k_wram_big_chr_bit4", 2, 2, 0x10, 8192},
        {"16k_wram_big_chr_bit3_ignored", 2, 2, 0x08, 0},
        {"8k_wram", 0, 1, 0x0C, 0},
    };
    for (auto& r : rows) {
        ASSERT_TRUE(load_spec(mmc1(8, r.chr8, r.byte8))) << r.name << " " << cart_load_error();
        mmc1_load(0xA000, r.chr0);
        EXPECT_EQ(cart.wram_base, r.base) << r.name;
        cart_cpu_write(0x6001, 0x5C);
        if (cart.wram_writable) EXPECT_EQ(cart.wram[r.base + 1], 0x5C) << r.name;
    }
}

// In 4 KB CHR mode A12 picks the CHR register whose bits reach the work RAM:
// SNROM's enable (bit 4) and, with 32 KB, the page (bits 2-3).
TEST(Mmc1, WorkRamEnableAndPageFollowA12In4kMode) {
    // chr0 stays 0 in each row, so the low side is page 0 and only the PRG register can close it.
    // For 0x18 with 32 KB, bits 2-3 give page 2 and bit 4 has no effect.
    struct {
        const char* name;
        uint8_t byte8;
        uint8_t chr1;
        uint8_t prg;
        bool open_low, open_high;
        uint32_t base_low, base_high;
    } rows[] = {
        {"snrom_bit4", 1, 0x10, 0x00, true, false, 0, 0},
        {"snrom_bit4_prg_disabled", 1, 0x10, 0x10, false, false, 0, 0},
        {"32k_page_bits", 4, 0x04, 0x00, true, true, 0, 8192},
        {"32k_bit4_not_an_enable", 4, 0x10, 0x00, true, true, 0, 0},
        {"32k_page_and_bit4", 4, 0x18, 0x00, true, true, 0, 2 * 8192},
    };
    for (auto& r : rows) {
        ASSERT_TRUE(load_spec(mmc1(8, 0, r.byte8))) << r.name << " " << cart_load_error();
        mmc1_load(0x8000, 0x1C);  // 4 KB CHR, PRG mode 3
        mmc1_load(0xA000, 0x00);
        mmc1_load(0xC000, r.chr1);
        mmc1_load(0xE000, r.prg);
        // The second pass shows that the switch still works after A12 has returned low, not just
        // on the first rise.
        for (int pass = 0; pass < 2; pass++) {
            cart_ppu_addr(0x1FF0);
            EXPECT_EQ(cart.wram_readable != 0, r.open_high) << r.name << " pass " << pass;
            EXPECT_EQ(cart.wram_writable != 0, r.open_high) << r.name << " pass " << pass;
            EXPECT_EQ(cart.wram_base, r.base_high) << r.name << " pass " << pass;
            cart_ppu_addr(0x0FF0);
            EXPECT_EQ(cart.wram_readable != 0, r.open_low) << r.name << " pass " << pass;
            EXPECT_EQ(cart.wram_base, r.base_low) << r.name << " pass " << pass;
        }
    }
}

TEST(Mmc1, Submapper5FixedPrgAndSubmapper7FixedMirroring) {
    ImageSpec s = mmc1(2, 1);
    s.nes2 = true;
    s.submapper = 5;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    // Under the power-up mode an ordinary board would now show bank 1 in both halves; submapper 5
    // keeps the 32 KB in straight order.
    mmc1_load(0xE000, 0x01);
    EXPECT_EQ(prg_pages_now(), P32(0));
    s = mmc1(8, 1);
    s.nes2 = true;
    s.submapper = 7;
    s.flags6 = 1;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    // Control bits 0-1 = 3 would select horizontal mirroring on an ordinary board; here the
    // header's setting must survive.
    mmc1_load(0x8000, 0x03);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
}

}  // namespace
