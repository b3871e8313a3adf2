// MMC3-type boards: MMC3 banks and work-RAM protection, the A12 counter and
// its filter, TxSROM/TQROM, the Namco 108/109 family, RAMBO-1 and the Taito
// TC0190/TC0690 boards.
#include <gtest/gtest.h>
#include "support/cart_image.h"

namespace {

// Shared cycle clock. The A12 filter measures the time between bus changes, so a test that sets
// cycles by hand must move this past them before it ends.
uint64_t cyc = 1000;

// Defaults to 256 KB of PRG and 256 KB of CHR; prg16 and chr8 count 16 KB and 8 KB units.
ImageSpec board(uint16_t mapper, uint32_t prg16 = 16, uint32_t chr8 = 32) {
    ImageSpec s;
    s.mapper = mapper;
    s.prg16 = prg16;
    s.chr8 = chr8;
    return s;
}

// A12 low long enough, then high: one filtered rising edge.
void a12_edge() {
    // Eight cycles low is well above the three that the filter asks for. A12 is left high, so the
    // next call begins with the fall that it needs.
    cyc += 8;
    set_cycle(cyc);
    cart_ppu_addr(0x0000);
    cyc += 8;
    set_cycle(cyc);
    cart_ppu_addr(0x1000);
}

// Advances one cycle at a time, setting the cycle before each clock, so that delays counted in CPU
// cycles can be checked on both sides of their last cycle.
void m2(int n) {
    for (int i = 0; i < n; i++) {
        cyc++;
        set_cycle(cyc);
        cart_m2_clock();
    }
}

TEST(Mmc3, PowerUpBanksAndWorkRam) {
    ASSERT_TRUE(load_spec(board(4)));  // 256 KB PRG: 32 banks of 8 KB
    // PRG entries are 4 KB pages, two for each 8 KB bank: banks 0 and 1 are followed by the last
    // two, 30 and 31, as pages 60 to 63.
    Pages prg = {0, 1, 2, 3, 60, 61, 62, 63};
    EXPECT_EQ(prg_pages_now(), prg);
    // CHR entries are 1 KB pages. R0 and R1 each cover two of them, so zeroed registers give 0, 1
    // twice and then four zeros.
    Pages chr = {0, 1, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(chr_pages_now(), chr);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
    EXPECT_TRUE(cart.wram_readable);
    EXPECT_TRUE(cart.wram_writable);
    cart_cpu_write(0x6123, 0x77);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6123, &b));
    EXPECT_EQ(b, 0x77);
}

TEST(Mmc3, BankRegistersPrgModeAndChrInversion) {
    ASSERT_TRUE(load_spec(board(4)));
    // Values for R0 to R7. The 2 KB registers drop bit 0, so R0 = 5 maps pages 4 and 5. R6 = 7 and
    // R7 = 9 are 8 KB banks, which appear as pages 14-15 and 18-19.
    const uint8_t values[8] = {0x05, 0x0A, 0x20, 0x21, 0x22, 0x23, 0x07, 0x09};
    for (int i = 0; i < 8; i++) {
        cart_cpu_write(0x8000, (uint8_t)i);
        cart_cpu_write(0x8001, values[i]);
    }
    Pages prg = {14, 15, 18, 19, 60, 61, 62, 63};
    EXPECT_EQ(prg_pages_now(), prg);
    Pages chr = {4, 5, 10, 11, 0x20, 0x21, 0x22, 0x23};
    EXPECT_EQ(chr_pages_now(), chr);
    // The select write alone must remap the banks from the stored registers, with no new data
    // write. Bit 6 exchanges the $8000 and $C000 windows and leaves $A000 in place; bit 7
    // exchanges the two CHR halves.
    cart_cpu_write(0x9FFE, 0xC0);  // mirror of $8000: PRG mode 1, CHR inversion
    Pages prg_swapped = {60, 61, 18, 19, 14, 15, 62, 63};
    EXPECT_EQ(prg_pages_now(), prg_swapped);
    Pages chr_inv = {0x20, 0x21, 0x22, 0x23, 4, 5, 10, 11};
    EXPECT_EQ(chr_pages_now(), chr_inv);
    cart_cpu_write(0xBFFE, 0x01);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    cart_cpu_write(0xA000, 0x00);
    EXPECT_EQ(cart.mirroring, MIRROR_VERTICAL);
}

TEST(Mmc3, WorkRamProtect) {
    ASSERT_TRUE(load_spec(board(4)));
    cart_cpu_write(0x6000, 0x11);
    // Bit 7 enables the RAM and bit 6 blocks writes, so the read still succeeds and returns the
    // old 0x11.
    cart_cpu_write(0xA001, 0xC0);  // enabled, write-protected
    cart_cpu_write(0x6000, 0x22);
    uint8_t b = 0;
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x11);
    cart_cpu_write(0xA001, 0x00);  // disabled: open bus
    // A refused read must leave the caller's byte alone, because that byte holds the open-bus
    // value.
    b = 0x5A;
    EXPECT_FALSE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x5A);
    cart_cpu_write(0xA001, 0x80);
    cart_cpu_write(0x6000, 0x33);
    ASSERT_TRUE(cart_cpu_read(0x6000, &b));
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(cart.regs.ram_protect, 0x80);
}

TEST(Mmc3, CounterReloadDecrementAndIrq) {
    ASSERT_TRUE(load_spec(board(4)));
    // The first edge after $C001 loads the latch instead of counting down. With a latch of 3 the
    // counter runs 3, 2, 1, 0, so the IRQ comes on the fourth edge.
    cart_cpu_write(0xC000, 3);
    cart_cpu_write(0xC001, 0);
    cart_cpu_write(0xE001, 0);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 3);
    a12_edge();
    a12_edge();
    EXPECT_FALSE(cart_irq_line());
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 0);
    EXPECT_TRUE(cart_irq_line());
    // $E000 does two things: it drops a pending IRQ and disables further ones.
    cart_cpu_write(0xE000, 0);
    EXPECT_FALSE(cart_irq_line());
    EXPECT_EQ(cart.regs.irq_enable, 0);
    a12_edge();  // counter 0: reload to 3, no IRQ while disabled
    EXPECT_EQ(cart.regs.irq_counter, 3);
    EXPECT_FALSE(cart_irq_line());
}

TEST(Mmc3, C001ReloadsEvenWhenCounterNotZero) {
    ASSERT_TRUE(load_spec(board(4)));
    cart_cpu_write(0xC000, 10);
    cart_cpu_write(0xC001, 0);
    a12_edge();
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 9);
    cart_cpu_write(0xC000, 20);
    // The write clears the counter at once, but the new latch value is only loaded by the next
    // edge. Without the reload request that edge would have counted 9 down to 8.
    cart_cpu_write(0xC001, 0);
    EXPECT_EQ(cart.regs.irq_counter, 0);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 20);
}

TEST(Mmc3, LatchZeroRaisesIrqOnEveryClock) {
    ASSERT_TRUE(load_spec(board(4)));
    cart_cpu_write(0xC000, 0);
    cart_cpu_write(0xC001, 0);
    cart_cpu_write(0xE001, 0);
    // Each edge reloads 0 and finds the counter at 0, so each one raises the IRQ. The $E000 and
    // $E001 pair acknowledges and enables again, which must not raise the line by itself.
    for (int i = 0; i < 3; i++) {
        a12_edge();
        EXPECT_TRUE(cart_irq_line()) << i;
        cart_cpu_write(0xE000, 0);
        cart_cpu_write(0xE001, 0);
        EXPECT_FALSE(cart_irq_line());
    }
}

TEST(Mmc3, A12RiseSoonAfterFallIsFiltered) {
    ASSERT_TRUE(load_spec(board(4)));
    cart_cpu_write(0xC000, 5);
    cart_cpu_write(0xC001, 0);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 5);
    // Fall, then rise 2 CPU cycles later: ignored.
    cyc += 10;
    set_cycle(cyc);
    cart_ppu_addr(0x0FF0);
    // Hand-set cycle: cyc itself does not move, so the later offsets in this test are counted from
    // the same point.
    set_cycle(cyc + 2);
    cart_ppu_addr(0x1FF0);
    EXPECT_EQ(cart.regs.irq_counter, 5);
    // A filtered rise is still recorded as the current level. Otherwise the next high address
    // would look like another rise.
    EXPECT_EQ(cart.regs.a12, 1);
    cart_ppu_addr(0x1000);  // staying high: nothing
    EXPECT_EQ(cart.regs.irq_counter, 5);
    // Fall, then rise exactly 3 cycles later: clocked.
    set_cycle(cyc + 10);
    cart_ppu_addr(0x0000);
    // The fall was at cyc + 10, so the low time is exactly 3 cycles, the shortest that counts, and
    // the counter goes from 5 to 4.
    set_cycle(cyc + 13);
    cart_ppu_addr(0x1000);
    EXPECT_EQ(cart.regs.irq_counter, 4);
    // Moves the shared clock past the hand-set cyc + 13, so that time does not run backwards for
    // the tests that follow.
    cyc += 20;
}

TEST(Mmc3, TqromChrRamSlots) {
    ASSERT_TRUE(load_spec(board(119, 8, 8))) << cart_load_error();
    EXPECT_EQ(prg_pages_now(), (Pages{0, 1, 2, 3, 28, 29, 30, 31})) << "MMC3 power-up banks";
    cart_cpu_write(0x8000, 2);
    // Bit 6 of a CHR bank value selects RAM instead of ROM, and the low bits give the page: 0x43
    // is RAM page 3.
    cart_cpu_write(0x8001, 0x43);  // CHR RAM page 3
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0x8001, 0x3F);  // CHR ROM page $3F
    // Entries from slots[8] on hold the byte offsets of the eight 1 KB CHR slots. R2 feeds slot 4
    // while inversion is off.
    EXPECT_EQ(cart.slots[8 + 4], cart.chr_ram_offset + 3 * 1024);
    EXPECT_TRUE(cart.chr_writable[4]);
    EXPECT_EQ(cart.slots[8 + 5], 0x3Fu << 10);
    EXPECT_FALSE(cart.chr_writable[5]);
    EXPECT_FALSE(cart.chr_writable[0]);
    // 0x82 sets the inversion bit and also selects R2, so the data write below goes to the same
    // register as before.
    cart_cpu_write(0x8000, 0x82);  // inversion moves the RAM slot to $0000
    cart_cpu_write(0x8001, 0x43);
    EXPECT_TRUE(cart.chr_writable[0]);
    EXPECT_FALSE(cart.chr_writable[4]);
}

TEST(Mmc3, TxsromNametablesFromChrBit7) {
    ASSERT_TRUE(load_spec(board(118, 8, 16))) << cart_load_error();
    cart_cpu_write(0x8000, 0);
    // Bit 7 of a CHR register drives CIRAM A10. R0 spans 2 KB, so its bit covers both $2000 and
    // $2400, and R1 covers $2800 and $2C00.
    cart_cpu_write(0x8001, 0x80);
    cart_cpu_write(0x8000, 1);
    cart_cpu_write(0x8001, 0x02);
    EXPECT_EQ(cart_ciram_a10(0x2000), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2400), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2800), 0);
    EXPECT_EQ(cart_ciram_a10(0x2C00), 0);
    cart_cpu_write(0xA000, 1);  // ignored
    EXPECT_EQ(cart_ciram_a10(0x2000), 0x400);
    cart_cpu_write(0x8000, 0x80 | 4);  // inverted: quadrant q from R(2 + q)
    cart_cpu_write(0x8001, 0x80);      // R4 -> quadrant 2
    // R0 still has bit 7 set, but with inversion on $2000 follows R2, which is 0.
    EXPECT_EQ(cart_ciram_a10(0x2000), 0);
    EXPECT_EQ(cart_ciram_a10(0x2800), 0x400);
}

TEST(Namco108, MasksWindowAndVariants) {
    ASSERT_TRUE(load_spec(board(206, 8, 8))) << cart_load_error();
    // 0xC6 & 7 = 6: the PRG mode and CHR inversion bits of the MMC3 do not exist here. Data is
    // masked by register as well, R6 to four bits and R0 to six.
    cart_cpu_write(0x8000, 0xC6);  // only bits 0-2 kept
    EXPECT_EQ(cart.regs.bank_select, 6);
    cart_cpu_write(0x8001, 0xF5);
    EXPECT_EQ(cart.regs.reg[6], 0x05);
    cart_cpu_write(0x8000, 0);
    cart_cpu_write(0x8001, 0xFF);
    EXPECT_EQ(cart.regs.reg[0], 0x3F);
    cart_cpu_write(0xA000, 1);  // outside $8000-$9FFF
    cart_cpu_write(0xA001, 0);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    Pages prg = {10, 11, 2, 3, 28, 29, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg);

    // Submapper 1 has a fixed 32 KB of PRG, so selecting bank 3 through R6 changes nothing.
    ImageSpec s = board(206, 2, 8);
    s.nes2 = true;
    s.submapper = 1;
    ASSERT_TRUE(load_spec(s)) << cart_load_error();
    cart_cpu_write(0x8000, 6);
    cart_cpu_write(0x8001, 3);
    EXPECT_EQ(prg_pages_now(), P32(0));

    ASSERT_TRUE(load_spec(board(88, 8, 16))) << cart_load_error();
    cart_cpu_write(0x8000, 0);
    cart_cpu_write(0x8001, 0x04);
    cart_cpu_write(0x8000, 2);
    cart_cpu_write(0x8001, 0x05);
    // Board 88 splits CHR by pattern table: R0 stays in the lower 64 KB, while R2 gets bit 6
    // forced on, so 0x05 becomes page 0x45.
    EXPECT_EQ(cart.slots[8 + 0] >> 10, 4u);
    EXPECT_EQ(cart.slots[8 + 4] >> 10, 0x45u);

    ASSERT_TRUE(load_spec(board(154, 8, 16))) << cart_load_error();
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_LOWER);
    // Bit 6 of the data sets the mirroring even at $E000, outside the bank register window, and
    // the select write to $8000 below changes it back.
    cart_cpu_write(0xE000, 0x40);
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_UPPER);
    cart_cpu_write(0x8000, 0x00);
    EXPECT_EQ(cart.mirroring, MIRROR_ONE_LOWER);

    ASSERT_TRUE(load_spec(board(95, 8, 4))) << cart_load_error();
    cart_cpu_write(0x8000, 0);
    // With 32 KB of CHR, bit 5 lies above the page number and is free to choose the nametable. R0
    // covers both upper quadrants; R1 is still 0.
    cart_cpu_write(0x8001, 0x20);
    EXPECT_EQ(cart_ciram_a10(0x2000), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2400), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2800), 0);
}

TEST(Namco109, ResetLayoutAndBanks) {
    ASSERT_TRUE(load_spec(board(76, 8, 16))) << cart_load_error();
    EXPECT_EQ(prg_pages_now(), P16(0, 7));
    Pages chr0 = {0, 1, 0, 1, 0, 1, 0, 1};
    EXPECT_EQ(chr_pages_now(), chr0);
    cart_cpu_write(0x8000, 6);
    cart_cpu_write(0x8001, 0x13);  // & $0F
    cart_cpu_write(0x8000, 3);
    cart_cpu_write(0x8001, 0x05);
    // $A000 showed bank 1 at reset, yet once registers are written it follows R7, which is still
    // 0, so pages 0 and 1 appear there.
    Pages prg = {6, 7, 0, 1, 28, 29, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg);
    // Registers here count 2 KB units: R3 = 5 puts pages 10 and 11 in the second 2 KB slot.
    Pages chr = {0, 1, 10, 11, 0, 1, 0, 1};
    EXPECT_EQ(chr_pages_now(), chr);
}

TEST(Rambo1, ReloadOrsOneAndDelaysIrq) {
    ASSERT_TRUE(load_spec(board(64, 8, 16))) << cart_load_error();
    EXPECT_TRUE(cart.m2_clocked);
    // The reload ORs in 1, so a latch of 4 loads 5. Four edges then bring it to 1 and a fifth to
    // 0.
    cart_cpu_write(0xC000, 4);
    cart_cpu_write(0xC001, 0);  // A12 mode
    cart_cpu_write(0xE001, 0);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 5);
    for (int i = 0; i < 4; i++) a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 1);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 0);
    EXPECT_FALSE(cart_irq_line()) << "A12-mode IRQ waits 2 cycles";
    m2(1);
    EXPECT_FALSE(cart_irq_line());
    m2(1);
    EXPECT_TRUE(cart_irq_line());
    cart_cpu_write(0xE000, 0);
    EXPECT_FALSE(cart_irq_line());
}

TEST(Rambo1, CycleModeCountsEveryFourCycles) {
    ASSERT_TRUE(load_spec(board(64, 8, 16))) << cart_load_error();
    cart_cpu_write(0xC000, 2);
    // Bit 0 set selects cycle mode, where the counter is clocked once every four CPU cycles and
    // A12 is ignored. The latch of 2 loads as 3.
    cart_cpu_write(0xC001, 1);
    cart_cpu_write(0xE001, 0);
    m2(4);
    EXPECT_EQ(cart.regs.irq_counter, 3);
    a12_edge();  // ignored in cycle mode
    EXPECT_EQ(cart.regs.irq_counter, 3);
    m2(8);
    EXPECT_EQ(cart.regs.irq_counter, 1);
    m2(4);
    EXPECT_EQ(cart.regs.irq_counter, 0);
    EXPECT_FALSE(cart_irq_line());
    // In cycle mode the IRQ follows the zero count by one cycle, against two in A12 mode.
    m2(1);
    EXPECT_TRUE(cart_irq_line());
}

TEST(Rambo1, BanksAndChrA17Mirroring) {
    ASSERT_TRUE(load_spec(board(64, 8, 16))) << cart_load_error();
    // R8 and R9 (0x09, 0x0B) only show in 1 KB mode. R15 is a third switchable PRG bank, so 7
    // gives pages 14 and 15 at $C000.
    const uint8_t regs[16] = {0x04, 0x06, 0x10, 0x11, 0x12, 0x13, 0x03, 0x05,
                              0x09, 0x0B, 0, 0, 0, 0, 0, 0x07};
    for (int i = 0; i < 16; i++) {
        cart_cpu_write(0x8000, (uint8_t)i);
        cart_cpu_write(0x8001, regs[i]);
    }
    cart_cpu_write(0x8000, 0x00);
    Pages prg = {6, 7, 10, 11, 14, 15, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg);
    Pages chr = {4, 5, 6, 7, 0x10, 0x11, 0x12, 0x13};
    EXPECT_EQ(chr_pages_now(), chr);
    // Bit 5 splits the 2 KB slots into R0, R8, R1, R9, giving 4, 9, 6, 11. Bit 6 exchanges R6 and
    // R15 between $8000 and $C000.
    cart_cpu_write(0x8000, 0x60);  // 1 KB mode for the first half, PRG swap
    Pages prg_sw = {14, 15, 10, 11, 6, 7, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg_sw);
    Pages chr1k = {4, 9, 6, 11, 0x10, 0x11, 0x12, 0x13};
    EXPECT_EQ(chr_pages_now(), chr1k);
    cart_cpu_write(0xA000, 1);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);

    ASSERT_TRUE(load_spec(board(158, 8, 16))) << cart_load_error();
    cart_cpu_write(0x8000, 0x20);
    cart_cpu_write(0x8001, 0x80);  // R0 bit 7 -> slot 0
    // 0x28 selects R8 and keeps bit 5 set. Dropping that bit would return to 2 KB slots, where R0
    // covers both nametables.
    cart_cpu_write(0x8000, 0x28);
    cart_cpu_write(0x8001, 0x00);  // R8 -> slot 1
    EXPECT_EQ(cart_ciram_a10(0x2000), 0x400);
    EXPECT_EQ(cart_ciram_a10(0x2400), 0);
}

TEST(Taito, Tc0190BanksMirrorAndAddressMask) {
    ASSERT_TRUE(load_spec(board(33, 8, 16))) << cart_load_error();
    // Bits 0-5 are the PRG bank, so 0x43 gives bank 3 and pages 6 and 7, while bit 6 selects
    // horizontal mirroring.
    cart_cpu_write(0xC000, 0x43);  // mirror of $8000: R0 and mirroring bit 6
    cart_cpu_write(0x8001, 0x05);
    // The 2 KB CHR registers count 2 KB units here, so 2 maps pages 4 and 5; an MMC3 would map 2
    // and 3.
    cart_cpu_write(0x8002, 0x02);
    cart_cpu_write(0xE003, 0x09);  // mirror of $A003: R7
    Pages prg = {6, 7, 10, 11, 28, 29, 30, 31};
    EXPECT_EQ(prg_pages_now(), prg);
    Pages chr = {4, 5, 0, 1, 0, 0, 0, 9};
    EXPECT_EQ(chr_pages_now(), chr);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    EXPECT_FALSE(cart.watches_ppu_bus);
}

TEST(Taito, Tc0690IrqRises22CyclesAfterTheEdge) {
    ASSERT_TRUE(load_spec(board(48, 8, 16))) << cart_load_error();
    // The latch is written inverted: 0xFE gives 1 and the later 0xFC gives 3. $C001 asks for a
    // reload and $C002 enables the IRQ, so the first edge loads 1 and the second reaches 0.
    cart_cpu_write(0xC000, 0xFE);  // latch = 1
    cart_cpu_write(0xC001, 0);
    cart_cpu_write(0xC002, 0);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 1);
    cart_cpu_write(0xC000, 0xFC);  // a new latch waits for the next reload
    EXPECT_EQ(cart.regs.irq_counter, 1);
    a12_edge();
    EXPECT_EQ(cart.regs.irq_counter, 0);
    // On this board the field holds the cycles left before the IRQ line rises. m2(21) stops one
    // cycle short of it.
    EXPECT_EQ(cart.regs.latch, 22);
    m2(21);
    EXPECT_FALSE(cart_irq_line());
    m2(1);
    EXPECT_TRUE(cart_irq_line());
    cart_cpu_write(0xC003, 0);
    EXPECT_FALSE(cart_irq_line());
    cart_cpu_write(0xE000, 0x40);
    EXPECT_EQ(cart.mirroring, MIRROR_HORIZONTAL);
    cart_cpu_write(0xC000 | 0x2000 | 1, 0x00);  // $E001 is not a register
    EXPECT_EQ(cart.regs.mirror_reg, 0x40);
}

}  // namespace

namespace {

// Runs in a fresh process (threadsafe death-test style), so the trace switch
// is read for the first time with the variable defined but empty.
TEST(Mmc3Trace, EmptyVariableTurnsTheTraceOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must exit with 0 and its stderr must match the pattern. Exit code 2 marks a failed
    // load. One edge reloads the counter from the latch, hence ctr=05, and vbus=1000 is the
    // address that raised A12.
    EXPECT_EXIT(
        {
            setenv("CYC_MMC3_TRACE", "", 1);
            ImageSpec s = board(4);
            if (!load_spec(s)) exit(2);
            cart_cpu_write(0xC000, 5);
            cart_cpu_write(0xC001, 0);
            a12_edge();
            exit(0);
        },
        ::testing::ExitedWithCode(0), "MMC3 clk tc=[0-9]+ sl=[0-9]+ dot=[0-9]+ ctr=05 out=0 vbus=1000");
}

}  // namespace
