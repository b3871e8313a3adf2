// The A12 boards' count of counter clocks before one may raise the IRQ (the
// owed PPU stretch stops short of that clock): for MMC3, TC0690 and RAMBO-1,
// over latch values and counter states, cart_a12_clocks_to_irq() equals the
// filtered A12 rises, handed over as the batch hands them, until the IRQ
// output or the board's IRQ delay starts.
#include <gtest/gtest.h>
#include <cstdint>
#include "support/cart_image.h"

namespace {

uint64_t cyc = 1000;

struct A12Board {
    const char* name;
    uint16_t mapper;
    uint16_t enable;     // the register that enables the IRQ
    uint8_t latch_xor;   // TC0690 keeps the latch inverted
};

const A12Board kBoards[] = {
    {"MMC3", 4, 0xE001, 0x00},
    {"TC0690", 48, 0xC002, 0xFF},
    {"RAMBO-1", 64, 0xE001, 0x00},
};

// The board started its way to the IRQ line.
bool irq_started() {
    const BoardRegs& r = cart.regs;
    return r.irq_out || r.latch || r.rambo.delay;
}

// One A12 fall and a rise past the filter, as the batch replays them.
void a12_rise() {
    cyc += 8;
    cart_a12_edge(false, cyc);
    cyc += 8;
    cart_a12_edge(true, cyc);
}

void set_latch(const A12Board& b, uint8_t latch) { cart_cpu_write(0xC000, (uint8_t)(latch ^ b.latch_xor)); }

TEST(A12Clocks, CountMatchesClockingTheBoard) {
    const uint8_t latches[] = {0, 1, 2, 5, 6, 200, 255};
    for (const A12Board& b : kBoards) {
        for (uint8_t latch : latches) {
            for (int before : {0, 1, 2, 4}) {
                for (int relatch : {-1, 0, 3, 8}) {
                    SCOPED_TRACE(::testing::Message() << b.name << " latch " << (int)latch << " clocks before "
                                                      << before << " new latch " << relatch);
                    ImageSpec s;
                    s.mapper = b.mapper;
                    s.prg16 = 16;
                    s.chr8 = 32;
                    ASSERT_TRUE(load_spec(s)) << cart_load_error();
                    ASSERT_TRUE(cart_watch_rule & CART_WATCH_A12);
                    set_latch(b, latch);
                    cart_cpu_write(0xC001, 0);  // reload (RAMBO-1: A12 mode)
                    for (int i = 0; i < before; i++) a12_rise();
                    if (relatch >= 0) set_latch(b, (uint8_t)relatch);
                    cart_cpu_write(b.enable, 0);
                    const uint32_t expect = cart_a12_clocks_to_irq();
                    ASSERT_NE(expect, UINT32_MAX);
                    uint32_t clocks = 0;
                    while (!irq_started() && clocks < 600) {
                        a12_rise();
                        clocks++;
                    }
                    EXPECT_EQ(clocks, expect);
                }
            }
        }
    }
}

// No clock can raise the line while the IRQ is disabled, already out, or
// (RAMBO-1) the counter runs on CPU cycles.
TEST(A12Clocks, NoneWhileNothingCanRaiseTheLine) {
    for (const A12Board& b : kBoards) {
        SCOPED_TRACE(b.name);
        ImageSpec s;
        s.mapper = b.mapper;
        s.prg16 = 16;
        s.chr8 = 32;
        ASSERT_TRUE(load_spec(s)) << cart_load_error();
        set_latch(b, 3);
        cart_cpu_write(0xC001, 0);
        EXPECT_EQ(cart_a12_clocks_to_irq(), UINT32_MAX) << "disabled";
        cart_cpu_write(b.enable, 0);
        EXPECT_NE(cart_a12_clocks_to_irq(), UINT32_MAX) << "enabled";
        cart.regs.irq_out = 1;
        EXPECT_EQ(cart_a12_clocks_to_irq(), UINT32_MAX) << "line out";
        cart.regs.irq_out = 0;
        if (b.mapper == 64) {
            cart_cpu_write(0xC001, 1);  // cycle mode
            EXPECT_EQ(cart_a12_clocks_to_irq(), UINT32_MAX) << "cycle mode";
        }
    }
}

}  // namespace
