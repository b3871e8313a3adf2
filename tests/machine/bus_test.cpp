// System bus and master clock: ticks per cycle, alignment, open bus and the
// register conflict, untimed mode, the RAM-write watch and PRG slots.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/ramview.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// Drives the bus from two sides: run() puts machine code in RAM and steps the CPU through it,
// while other tests call the read, write, cycle and span functions directly. Results are read back
// from the globals hw, busctl, cpu and ppu, which outlive a test. SetUp therefore loads the same
// image before each test, TearDown undoes the hook, watch, region, port and untimed settings, and
// running counters are compared as differences from a value saved first.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path("cpu_base"), &err)) << err;
        cpu.reset_request = cpu.reset_sequence = 0;
        cpu.s = 0xFD;
        cpu.i = 1;
        saved_hook_ = ram_write_hook;
    }
    void TearDown() override {
        ram_write_hook = saved_hook_;
        memset(view_watch, 0, 2048);
        busctl.untimed = 0;
        mach_set_region(0);
        mach_zapper_port(0);
    }
    // Runs code placed at $0300 for `steps` instructions.
    static void run(const std::vector<uint8_t>& code, int steps) {
        // The bytes go straight into hw.ram, so placing them costs no cycles and calls no write
        // hook. A later run() overwrites them and sets pc again, but registers and the clock carry
        // over.
        for (size_t i = 0; i < code.size(); i++) hw.ram[0x300 + i] = code[i];
        cpu.pc = 0x300;
        for (int i = 0; i < steps; i++) cpu_step();
    }
    // Stays null when the load in SetUp fails, since ASSERT_TRUE returns before the save and
    // TearDown still runs.
    void (*saved_hook_)(uint16_t, uint8_t) = nullptr;
};

// The PPU counts dots in zapper_clock while a Zapper port is selected.
TEST_F(BusTest, NtscCycleIsThreeDots) {
    EXPECT_EQ(hw.tick, 1);
    mach_zapper_port(1);
    uint64_t dots = mach_extras.zapper_clock, cyc = hw.cycles;
    for (int i = 0; i < 100; i++) cpu_read(0x0000, 0);
    EXPECT_EQ(hw.cycles - cyc, 100u);
    EXPECT_EQ(mach_extras.zapper_clock - dots, 300u);
    EXPECT_EQ(hw.tick, 1);
}

TEST_F(BusTest, PalFiveCyclesAreSixteenDots) {
    ASSERT_TRUE(mach_set_region(1));
    romrun_power_on(0);
    EXPECT_EQ(mach_region(), 1);
    mach_zapper_port(1);
    uint64_t dots = mach_extras.zapper_clock;
    // PAL gives 3.2 dots per cycle. 500 is a multiple of 5, so the total is exactly 1600 wherever
    // in the five-cycle pattern the count starts.
    for (int i = 0; i < 500; i++) cpu_read(0x0000, 0);
    EXPECT_EQ(mach_extras.zapper_clock - dots, 1600u);
    // 26601712.5 Hz divided by 16. The fraction is 1/32, which a double holds exactly, so plain
    // equality works.
    EXPECT_EQ(mach_cpu_clock_rate(), 1662607.03125);
}

TEST_F(BusTest, ExtraTicksMoveTheAccessNotTheTotal) {
    mach_zapper_port(1);
    uint64_t dots = mach_extras.zapper_clock;
    // One read cycle split into its steps, with ticks run by hand before the access. The cycle
    // ends at tick 8, the next ordinary read brings the tick back to 1, and the two cycles
    // together still take 2 * 3 = 6 dots.
    bus_cycle_begin(0x0000, BUS_READ);
    bus_clock_run_ticks(7);
    EXPECT_EQ(hw.tick, 7);
    bus_read(0x0000);
    bus_cycle_end(false);
    EXPECT_EQ(hw.tick, 8);
    cpu_read(0x0000, 0);
    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(mach_extras.zapper_clock - dots, 6u);
}

// Each alignment gives its own, repeatable machine.
TEST_F(BusTest, AlignmentsAreRepeatable) {
    std::vector<uint64_t> hashes;
    for (int a = 0; a < 4; a++) {
        uint64_t h[2];
        for (int run = 0; run < 2; run++) {
            std::string err;
            ASSERT_TRUE(romrun_load(asm_image_path("smoke"), &err)) << err;
            romrun_power_on((uint8_t)a);
            EXPECT_EQ(hw.align, a);
            romrun_frames(3);
            h[run] = mach_state_hash() ^ mach_mem_hash();
        }
        EXPECT_EQ(h[0], h[1]) << "alignment " << a;
        // Compares with the alignments already done, so the four of them are checked as six
        // distinct pairs.
        for (uint64_t o : hashes) EXPECT_NE(o, h[0]);
        hashes.push_back(h[0]);
    }
}

TEST_F(BusTest, OpenBusReads) {
    // The last byte fetched is the operand's high byte, $40. It is still on the bus when the
    // undriven read happens, so A receives it.
    run({0xAD, 0x18, 0x40}, 1);  // LDA $4018: nothing answers
    EXPECT_EQ(cpu.a, 0x40);
    EXPECT_EQ(hw.data_driven, 0);
    run({0xAD, 0x00, 0x50}, 1);  // LDA $5000: no board register
    EXPECT_EQ(cpu.a, 0x50);
    run({0xAD, 0x16, 0x40}, 1);  // LDA $4016: bits 5-7 from the operand's high byte
    // Bit 0 is left open, so both values pass.
    EXPECT_TRUE(cpu.a == 0x40 || cpu.a == 0x41) << (int)cpu.a;
}

TEST_F(BusTest, StatusReadLeavesDataBus) {
    hw.ram[0x10] = 0x5A;
    cpu_read(0x0010, 0);
    EXPECT_EQ(hw.data_bus, 0x5A);
    cpu_read(0x4015, 0);
    EXPECT_EQ(hw.data_bus, 0x5A);
    // An undriven read returns what data_bus holds, which shows that the $4015 read did not
    // replace the $5A.
    EXPECT_EQ(cpu_read(0x4018, 0), 0x5A);
}

TEST_F(BusTest, WritesTo4018OnlyTouchTheBus) {
    uint8_t ram[2048];
    memcpy(ram, hw.ram, sizeof ram);
    cpu_write(0x401A, 0x77, 0);
    EXPECT_EQ(hw.data_bus, 0x77);
    EXPECT_EQ(hw.internal_bus, 0x77);
    EXPECT_EQ(memcmp(ram, hw.ram, sizeof ram), 0);
}

TEST_F(BusTest, OpenPrgSlotReadsTheBus) {
    uint32_t saved = cart.slots[5];
    // Slots cover 4 KB each from $8000, so slot 5 is $D000-$DFFF and holds $D123.
    cart.slots[5] = CART_SLOT_OPEN;
    hw.ram[0x10] = 0x3C;
    cpu_read(0x0010, 0);
    EXPECT_EQ(cpu_read(0xD123, 0), 0x3C);
    EXPECT_EQ(hw.data_driven, 0);
    uint8_t v;
    EXPECT_FALSE(mach_peek(0xD123, &v));
    cart.slots[5] = saved;
    cpu_read(0xD123, 0);
    EXPECT_EQ(hw.data_driven, 1);
}

TEST_F(BusTest, RamMirrorsAndWatch) {
    // Static because a lambda converts to the plain function pointer only without captures. It
    // outlives the test, hence the clear().
    static std::vector<std::pair<int, int>> calls;
    calls.clear();
    ram_write_hook = [](uint16_t i, uint8_t v) { calls.push_back({i, v}); };
    view_watch[0x123] = 1;
    hw.ram[0x123] = 0x11;
    // $1923 and $0923 both fold to $123 in the 2 KB RAM. The hook receives that folded index, not
    // the mirror address.
    cpu_write(0x1923, 0x11, 0);  // same value: no call
    EXPECT_TRUE(calls.empty());
    cpu_write(0x0923, 0x22, 0);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 0x123);
    EXPECT_EQ(calls[0].second, 0x22);
    EXPECT_EQ(hw.ram[0x123], 0x22);
    cpu_write(0x0124, 0x33, 0);  // unwatched
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(cpu_read(0x1924, 0), 0x33);
}

TEST_F(BusTest, UntimedBudget) {
    uint64_t cycles = hw.cycles, dots = mach_extras.zapper_clock;
    uint16_t dot = ppu.dot, line = ppu.scanline;
    busctl.untimed = 1;
    busctl.untimed_budget = 10;
    busctl.untimed_cycles = 0;
    busctl.untimed_io_writes = 0;
    busctl.frame_done = 0;
    // STA $10 (RAM), STA $6000 (work RAM), STA $2001 (I/O): 3 + 4 + 4 = 11 cycles
    run({0x85, 0x10, 0x8D, 0x00, 0x60, 0x8D, 0x01, 0x20}, 2);
    // 3 + 4 cycles stay within the budget, and the store to $6000 does not count as an I/O write.
    EXPECT_EQ(busctl.untimed_cycles, 7u);
    EXPECT_EQ(busctl.frame_done, 0);
    EXPECT_EQ(busctl.untimed_io_writes, 0u);
    cpu_step();
    EXPECT_EQ(busctl.untimed_cycles, 11u);
    EXPECT_EQ(busctl.frame_done, 1) << "the 11th cycle exceeds a budget of 10";
    EXPECT_EQ(busctl.untimed_io_writes, 1u);
    EXPECT_EQ(hw.cycles, cycles);
    EXPECT_EQ(mach_extras.zapper_clock, dots);
    EXPECT_EQ(ppu.dot, dot);
    EXPECT_EQ(ppu.scanline, line);
}

TEST_F(BusTest, NativeReadTakesTheKnownByte) {
    bus_cycle_begin(0xC010, BUS_READ);
    // The caller supplies the byte, and the bus ends up as if the cartridge had driven it.
    EXPECT_EQ(bus_read_native(0xC010, 0x9A), 0x9A);
    bus_cycle_end(false);
    EXPECT_EQ(hw.data_bus, 0x9A);
    EXPECT_EQ(hw.internal_bus, 0x9A);
    EXPECT_EQ(hw.data_driven, 1);
}

// A span catches the devices up by its pending cycles and leaves the bus as
// its last access did.
TEST_F(BusTest, SpanFlush) {
    mach_zapper_port(1);
    uint64_t cycles = hw.cycles, spans = busctl.spans_flushed;
    bus_span_begin();
    EXPECT_EQ(busctl.span.mem, hw.ram);
    // Filled in by hand as ten cycles of direct accesses would leave it. bus_span_end must move
    // pending into hw.cycles and copy the last access to the bus latches.
    busctl.span.pending = 10;
    busctl.span.last_addr = 0x0123;
    busctl.span.last_value = 0x45;
    busctl.span.last_kind = BUS_WRITE;
    busctl.span.last_driven = 1;
    bus_span_end();
    EXPECT_EQ(hw.cycles - cycles, 10u);
    EXPECT_EQ(busctl.spans_flushed - spans, 1u);
    EXPECT_EQ(hw.cpu_addr, 0x0123);
    EXPECT_EQ(hw.cpu_reading, 0);
    EXPECT_EQ(hw.data_bus, 0x45);
    EXPECT_EQ(hw.internal_bus, 0x45);
    EXPECT_EQ(busctl.span.pending, 0u);
    EXPECT_EQ(busctl.span.active, 0);
    bus_span_flush();  // nothing pending: nothing changes
    EXPECT_EQ(hw.cycles - cycles, 10u);
    EXPECT_EQ(busctl.spans_flushed - spans, 1u);
}

TEST_F(BusTest, PrgPage) {
    // PRG slots hold byte offsets, so shifting by 12 gives the 4 KB page number. An address in RAM
    // has none and gives -1.
    EXPECT_EQ(bus_prg_page(0xC000), (int)(cart.slots[4] >> 12));
    EXPECT_EQ(bus_prg_page(0x1234), -1);
}


// A one-cycle DMA request (implicit abort) through the real cycle functions:
// a read cycle gives it one stolen cycle; a write cycle cannot be halted,
// and its end drops the request's abort flag, so the read after it runs
// unhalted. The sample request itself stays pending either way.
TEST_F(BusTest, ImplicitAbortEndsWithTheCycleThatCarriesIt) {
    struct Case {
        bool write_first;
        uint32_t stolen;
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        SCOPED_TRACE(c.write_first ? "write first" : "read first");
        // The block is the storage behind apu, so what is set here shows up in the apu fields
        // checked below.
        ApuState* s = static_cast<ApuState*>(apu_state_block(nullptr));
        s->dmc_dma = s->dmc_dma_halt = 1;
        s->implicit_abort = 1;
        s->dmc_playing = 0;
        if (c.write_first) {
            cpu_write(0x0010, 0x55, 0);
            EXPECT_EQ(busctl.dma_cycles, 0u);
        }
        const uint64_t before = hw.cycles;
        cpu_read(0x0000, 0);
        EXPECT_EQ(busctl.dma_cycles, c.stolen);
        // The read itself plus the stolen cycle: 2 when the read comes first, 1 after a write.
        EXPECT_EQ(hw.cycles - before, 1u + c.stolen);
        EXPECT_EQ(apu.implicit_abort, 0);
        EXPECT_EQ(apu.dmc_dma, 1);
        // dmc_dma is still set, yet nothing is stolen now that the abort flag is gone.
        cpu_read(0x0000, 0);
        EXPECT_EQ(busctl.dma_cycles, 0u);
    }
}

}  // namespace
