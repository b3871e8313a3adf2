// Bank-switch probe programs of our own (tests/asm/board_*.s) run on the
// interpreter: bank markers read back through the CPU, mirroring checked
// through nametable RAM, MMC1 serial timing, the MMC3 scanline IRQ and the
// FME-7 / Namco 163 cycle IRQs.
#include <gtest/gtest.h>
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include "support/cart_image.h"

namespace {

int peek(uint16_t a) {
    uint8_t v;
    return mach_peek(a, &v) ? v : -1;
}

void run_probe(const char* name, int frames) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(name), &err)) << err << " " << cart_load_error();
    romrun_frames(frames);
    ASSERT_EQ(peek(0x0F), 0xAA) << name << " did not finish";
}

TEST(BoardProbes, UxromBanks) {
    run_probe("board_uxrom", 4);
    for (int k = 0; k < 8; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x18), 7);
}

TEST(BoardProbes, AxromBanksAndOneScreenMirroring) {
    run_probe("board_axrom", 6);
    for (int k = 0; k < 4; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x14), 0x11);
    EXPECT_EQ(peek(0x15), 0x22);
    EXPECT_EQ(peek(0x16), 0x11);
}

TEST(BoardProbes, Mmc1SerialBanksMirroringAndReadModifyWrite) {
    run_probe("board_mmc1", 6);
    for (int k = 0; k < 7; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x17), 0x11) << "vertical $2800";
    EXPECT_EQ(peek(0x18), 0x22) << "vertical $2C00";
    EXPECT_EQ(peek(0x19), 0x11) << "horizontal $2400";
    EXPECT_EQ(peek(0x1A), 0x22) << "horizontal $2800";
    EXPECT_EQ(peek(0x1B), 2) << "second write of INC must not shift";
}

TEST(BoardProbes, Mmc3BanksProtectAndScanlineIrq) {
    run_probe("board_mmc3", 12);
    for (int k = 0; k < 14; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x1E), 5);
    EXPECT_EQ(peek(0x1F), 3);
    EXPECT_EQ(peek(0x20), 14);
    EXPECT_EQ(peek(0x21), 0x5A);
    // Latch 9 reloaded at the pre-render clock: IRQs on lines 8, 18, ... 238.
    EXPECT_EQ(peek(0x30), 24);
    // NMI at line 241 to the IRQ at line 8 (counter clocked near dot 260):
    // 29 lines + ~260 dots = ~3383 CPU cycles, less the NMI entry and
    // handler (~40 cycles), at 8 cycles per loop step.
    int count = peek(0x32) | (peek(0x33) << 8);
    EXPECT_GE(count, 410);
    EXPECT_LE(count, 422);
    RecordProperty("first_irq_loop_count", count);
}

TEST(BoardProbes, Fme7BanksWindowAndCycleIrq) {
    run_probe("board_fme7", 6);
    for (int k = 0; k < 7; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x17), 3) << "ROM bank 3 at $6000";
    EXPECT_EQ(peek(0x18), 0x5A) << "work RAM at $6000";
    EXPECT_EQ(peek(0x19), 0x60) << "disabled RAM reads open bus";
    EXPECT_EQ(peek(0x1A), 1) << "one IRQ";
    // 2000 cycles at 13 cycles per wait-loop step, less the setup after the
    // counter started.
    int count = peek(0x1B) | (peek(0x1C) << 8);
    EXPECT_GE(count, 140);
    EXPECT_LE(count, 156);
}

TEST(BoardProbes, Namco163BanksSoundPortAndIrq) {
    run_probe("board_n163", 6);
    for (int k = 0; k < 7; k++) EXPECT_EQ(peek(0x10 + k), k) << "bank " << k;
    EXPECT_EQ(peek(0x17), 0x11);
    EXPECT_EQ(peek(0x18), 0x33) << "auto-increment stopped at 127";
    EXPECT_EQ(peek(0x19), 0x33);
    EXPECT_EQ(peek(0x1A), 1);
    EXPECT_EQ(peek(0x1B), 0xFF);
    EXPECT_EQ(peek(0x1C), 0xFF) << "enabled, count $7FFF";
}

}  // namespace
