// DMA unit cycle counts and controller ports, driven by a small model of the
// bus's read/write cycle with its DMA loop.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/engine_calls.h"
#include "machine/machine.h"
#include "support/apu_unit.h"
#include "support/fixtures.h"

namespace {

// Plays the CPU's side of the bus so that the DMA unit can be measured alone: a test sets
// registers or apu fields, runs read or write cycles and counts how many cycles were stolen before
// a read got through. Reads and writes both finish in end_cycle, which moves the shared hw and apu
// globals forward. These outlive a test, so SetUp resets them. Costs depend on apu.put, the parity
// of the coming cycle, so tests that expect an exact transfer length call align_next first.
struct DmaUnit : ::testing::Test {
    void SetUp() override {
        apu_unit_reset();
    }
    void end_cycle() {
        apu_dma_end_cycle();
        hw.cycles++;
        apu_step();
        apu_update_irq();
    }
    // A CPU read cycle; returns the cycles the DMA unit stole before it.
    int read_cycle(uint16_t addr = 0x0000) {
        // Address and direction must be set before the loop: the unit steals nothing from a write,
        // and its halt records carry this address.
        hw.cpu_addr = addr;
        hw.cpu_reading = 1;
        int stolen = 0;
        while (apu_dma_wants_bus()) {
            apu_dma_cycle();
            end_cycle();
            stolen++;
            // A whole sprite transfer needs little more than 500 cycles, so a unit that never
            // releases the bus ends here with 2001 and fails the count instead of hanging the
            // test.
            if (stolen > 2000) break;
        }
        end_cycle();
        return stolen;
    }
    void write_cycle(uint16_t addr, uint8_t value) {
        hw.cpu_addr = addr;
        hw.cpu_reading = 0;
        apu_write(addr, value);
        end_cycle();
    }
    // Leaves the APU so that the next cycle has the given parity.
    void align_next(int put) {
        // Parity flips with each end_cycle, so this runs one cycle or none. No DMA cycle is run
        // here, so a pending request is left untouched.
        while (apu.put != put) {
            hw.cpu_reading = 0;
            end_cycle();
        }
    }
};

TEST_F(DmaUnit, SpriteDmaTakes513Or514Cycles) {
    // The write cycle takes one parity; the first stolen cycle the other.
    for (int first_put = 0; first_put < 2; first_put++) {
        // gtest calls SetUp once per test, so the second round has to reset the unit itself.
        SetUp();
        align_next(!first_put);
        write_cycle(0x4014, 0x02);
        EXPECT_EQ(apu.put, first_put);
        EXPECT_TRUE(apu_oam_dma_active());
        // Starting on a put cycle, one halt is followed by 256 reads and 256 writes, giving 513.
        // Starting on a get cycle, the halt leaves a put, which is spent on alignment because
        // reads need a get: 514.
        EXPECT_EQ(read_cycle(), first_put ? 513 : 514);
        EXPECT_FALSE(apu_oam_dma_active());
        EXPECT_EQ(read_cycle(), 0);
    }
}

TEST_F(DmaUnit, SpriteDmaWaitsForReadCycle) {
    write_cycle(0x4014, 0x02);
    write_cycle(0x0100, 0x00);
    write_cycle(0x0101, 0x00);
    // Still set after two writes: the transfer is pending and has not begun.
    EXPECT_EQ(apu.oam_dma_first, 1);
    int n = read_cycle();
    EXPECT_TRUE(n == 513 || n == 514);
}

// Puts the DMC straight into the state of a playing sample that needs a byte, without waiting for
// its timer. With five bytes left, one fetch cannot reach the end of the sample.
static void request_dmc_fetch() {
    apu.dmc_playing = 1;
    apu.dmc_enable = 1;
    apu.dmc_bytes = 5;
    apu.dmc_dma = 1;
    apu.dmc_dma_halt = 1;
}

TEST_F(DmaUnit, DmcFetchTakes3OnGetAnd4OnPut) {
    for (int put = 0; put < 2; put++) {
        SetUp();
        align_next(put);
        request_dmc_fetch();
        // On a get cycle: halt, dummy, fetch, so 3. On a put cycle the dummy falls on a get, and
        // one more cycle is needed before the next get can fetch, so 4.
        EXPECT_EQ(read_cycle(), put ? 4 : 3);
        EXPECT_EQ(apu.dmc_dma, 0);
        EXPECT_EQ(apu.dmc_have_buffer, 1);
        EXPECT_EQ(apu.dmc_bytes, 4);
        EXPECT_EQ(apu.dmc_addr, 0xC001);
    }
}

TEST_F(DmaUnit, DmcFetchDuringSpriteDmaAddsTwoCycles) {
    for (int first_put = 0; first_put < 2; first_put++) {
        SetUp();
        align_next(!first_put);
        write_cycle(0x4014, 0x02);
        hw.cpu_reading = 1;
        int stolen = 0;
        // The loop is written out because read_cycle offers no way to raise a request in the
        // middle of a transfer.
        while (apu_dma_wants_bus()) {
            if (stolen == 101) request_dmc_fetch();
            apu_dma_cycle();
            end_cycle();
            stolen++;
        }
        // The fetch's halt and dummy cycles overlap sprite copying. Only the fetch itself and one
        // cycle to get back to a read are added.
        EXPECT_EQ(stolen, (first_put ? 513 : 514) + 2);
        EXPECT_EQ(apu.dmc_dma, 0);
        EXPECT_EQ(apu.oam_dma_index, 0);
    }
}

// Each stolen cycle returns the trace record of its one access: halts and
// alignment cycles as halts at the address the CPU holds, then the page's
// bytes read and written to $2004 in order, and a sample fetch at the
// sample's address, at both parities.
TEST_F(DmaUnit, StolenCyclesReturnTheRecordOfTheirAccess) {
    for (int first_put = 0; first_put < 2; first_put++) {
        SCOPED_TRACE(first_put ? "first stolen cycle put" : "first stolen cycle get");
        SetUp();
        // Since 7 is odd, the 256 values are all different, so a skipped, repeated or swapped byte
        // shows up in the records.
        for (int i = 0; i < 256; i++) hw.ram[0x200 + i] = (uint8_t)(i * 7 + 3);
        align_next(!first_put);
        write_cycle(0x4014, 0x02);
        hw.cpu_addr = 0xC123;
        hw.cpu_reading = 1;
        std::vector<uint64_t> records;
        while (apu_dma_wants_bus()) {
            if (records.size() == 101) request_dmc_fetch();
            records.push_back(apu_dma_cycle());
            end_cycle();
        }
        ASSERT_EQ(records.size(), (first_put ? 513u : 514u) + 2);
        EXPECT_TRUE(records[0] & TRACE_DMA_HALT);
        std::vector<uint64_t> copy, halts, fetches;
        for (uint64_t r : records) {
            ASSERT_TRUE(r & TRACE_DMA);
            ASSERT_TRUE(r & TRACE_RECORDED);
            // Halts must be sorted out first: their address, 0xC123, would otherwise pass the
            // 0xC000 test and count as a sample fetch.
            if (r & TRACE_DMA_HALT) halts.push_back(r);
            else if ((uint16_t)(r >> 16) >= 0xC000) fetches.push_back(r);
            else copy.push_back(r);
        }
        // 512 copy accesses and one fetch make 513, so 515 or 516 records leave 2 or 3 halts.
        EXPECT_EQ(halts.size(), records.size() - 513);
        for (uint64_t r : halts) EXPECT_EQ((uint16_t)(r >> 16), 0xC123);
        ASSERT_EQ(fetches.size(), 1u);
        EXPECT_EQ(fetches[0], cyc_trace_access_record(TRACE_DMA, 0xC000, apu.dmc_buffer, false));
        ASSERT_EQ(copy.size(), 512u);
        for (int i = 0; i < 256; i++) {
            const uint8_t v = (uint8_t)(i * 7 + 3);
            EXPECT_EQ(copy[2 * i], cyc_trace_access_record(TRACE_DMA, (uint16_t)(0x200 + i), v, false)) << i;
            EXPECT_EQ(copy[2 * i + 1], cyc_trace_access_record(TRACE_DMA, 0x2004, v, true)) << i;
        }
    }
}

TEST_F(DmaUnit, ImplicitAbortStealsOneCycleAndStaysPending) {
    apu.dmc_dma = 1;
    apu.dmc_dma_halt = 1;
    apu.implicit_abort = 1;
    apu.dmc_playing = 0;
    // The abort is used up by a single halt cycle. The request flag stays set, yet the next read
    // is not delayed.
    EXPECT_EQ(read_cycle(), 1);
    EXPECT_EQ(apu.dmc_dma, 1);
    EXPECT_EQ(apu.implicit_abort, 0);
    EXPECT_EQ(read_cycle(), 0);
}

TEST_F(DmaUnit, WriteCyclesAreNeverHalted) {
    request_dmc_fetch();
    hw.cpu_reading = 0;
    EXPECT_FALSE(apu_dma_wants_bus());
    write_cycle(0x0000, 1);
    EXPECT_EQ(apu.dmc_dma, 1);
    // The write only postponed the request; the first read afterwards pays for it.
    EXPECT_GT(read_cycle(), 0);
}

// A whole one-byte sample without loop raises the DMC IRQ after its fetch.
TEST_F(DmaUnit, OneByteSampleRaisesIrq) {
    // 0x80 enables the IRQ with looping off, a length value of 0 means 0 * 16 + 1 = 1 byte, and
    // bit 4 of $4015 starts the sample.
    write_cycle(0x4010, 0x80);
    write_cycle(0x4013, 0x00);
    write_cycle(0x4015, 0x10);
    int stolen = 0;
    for (int i = 0; i < 20 && !apu.dmc_irq; i++) stolen += read_cycle();
    EXPECT_EQ(apu.dmc_irq, 1);
    EXPECT_EQ(stolen, 3);
    EXPECT_EQ(apu.dmc_playing, 0);
    read_cycle();
    EXPECT_EQ(hw.irq_line, 1);
    hw.internal_bus = 0;
    // Bit 7 is the DMC IRQ and bit 4 tells whether sample bytes remain, so 0x80 means the IRQ is
    // raised and the sample is used up.
    EXPECT_EQ(apu_read_status() & 0x90, 0x80);
    write_cycle(0x4015, 0x00);  // acknowledges
    EXPECT_EQ(apu.dmc_irq, 0);
}

TEST_F(DmaUnit, LoopingSampleRestartsAndFetchesAtTheRate) {
    write_cycle(0x4010, 0x4F);  // loop, rate 54
    write_cycle(0x4012, 0x10);
    write_cycle(0x4013, 0x01);  // 17 bytes
    write_cycle(0x4015, 0x10);
    int fetches = 0;
    uint16_t last_addr = apu.dmc_addr;
    // A byte lasts 8 bits of 54 cycles, or 432 cycles, so this many reads span about 40 fetches.
    // The tolerance of 2 absorbs the start-up fetches and the stolen cycles, which the loop does
    // not count.
    for (int i = 0; i < 54 * 8 * 40; i++) {
        if (read_cycle()) fetches++;
        // The address drops only when the sample restarts, and must then be 0xC000 + 0x10 * 64 =
        // 0xC400.
        if (apu.dmc_addr < last_addr) {
            EXPECT_EQ(apu.dmc_addr, 0xC400);
        }
        last_addr = apu.dmc_addr;
    }
    EXPECT_EQ(apu.dmc_irq, 0);
    EXPECT_EQ(apu.dmc_playing, 1);
    EXPECT_NEAR(fetches, 40, 2);
}

TEST_F(DmaUnit, FetchAddressWrapsToPrgStart) {
    request_dmc_fetch();
    apu.dmc_addr = 0xFFFF;
    read_cycle();
    EXPECT_EQ(apu.dmc_addr, 0x8000);
}

// Controller ports.
TEST_F(DmaUnit, PadShiftsButtonsThenOnes) {
    mach_set_pad(0, 0xA5);
    // Pad number 3 lands on the second port: the call returns 1, and the value is read back
    // through port 1 below.
    EXPECT_EQ(mach_set_pad(3, 0x3C), 1);
    // Strobe high loads the buttons. The two cycles that follow cover both parities, so the load
    // has happened before the strobe drops.
    write_cycle(0x4016, 1);
    read_cycle();
    read_cycle();
    write_cycle(0x4016, 0);
    uint8_t got0 = 0, got1 = 0;
    for (int i = 0; i < 8; i++) {
        // Bits arrive highest first, so shifting left rebuilds the byte: 0xA5 is read as
        // 1,0,1,0,0,1,0,1. The two cycles after each pair of reads let the shift take effect.
        got0 = (uint8_t)(got0 << 1 | apu_pad_read(0));
        got1 = (uint8_t)(got1 << 1 | apu_pad_read(1));
        read_cycle();
        read_cycle();
    }
    EXPECT_EQ(got0, 0xA5);
    EXPECT_EQ(got1, 0x3C);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(apu_pad_read(0), 1);
        read_cycle();
        read_cycle();
    }
}

TEST_F(DmaUnit, PadShiftNeedsTwoSteps) {
    mach_set_pad(0, 0x80);
    write_cycle(0x4016, 1);
    read_cycle();
    read_cycle();
    write_cycle(0x4016, 0);
    EXPECT_EQ(apu_pad_read(0), 1);
    read_cycle();
    EXPECT_EQ(apu.shift[0], 0x80);  // one step: not shifted yet
    read_cycle();
    // The shift moves left and brings in a one at the bottom, so 0x80 becomes 0x01. This is where
    // the ones after the eighth read come from.
    EXPECT_EQ(apu.shift[0], 0x01);
}

TEST_F(DmaUnit, StrobeHighAlwaysReportsA) {
    mach_set_pad(0, 0x80);
    write_cycle(0x4016, 1);
    read_cycle();
    read_cycle();
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(apu_pad_read(0), 1);
        read_cycle();
        read_cycle();
    }
    mach_set_pad(0, 0x00);
    apu_pad_read(0);  // a read while strobe is high reloads at the next get cycle
    read_cycle();
    read_cycle();
    EXPECT_EQ(apu_pad_read(0), 0);
}

TEST_F(DmaUnit, ButtonsClearedAtPowerUp) {
    mach_set_pad(0, 0xFF);
    apu_reset();
    EXPECT_EQ(apu.buttons[0], 0);
}

}  // namespace
