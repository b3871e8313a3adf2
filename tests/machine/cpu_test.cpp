// 6502 core: bus-cycle sequences per addressing mode, interrupt timing,
// reset, JAM, undocumented immediates and the unstable stores.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "engine/ramview.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

using Mem = std::vector<std::pair<uint16_t, uint8_t>>;

// Reads a little-endian vector through mach_peek: low byte at the given address, high byte one
// above. Both bytes start at 0, so a peek that stores nothing contributes 0 instead of garbage.
uint16_t vec(uint16_t at) {
    uint8_t lo = 0, hi = 0;
    mach_peek(at, &lo);
    mach_peek(at + 1, &hi);
    return (uint16_t)(hi << 8 | lo);
}

// Loads the base image, powers on and leaves the CPU ready to run code in RAM.
class CpuTest : public ::testing::Test {
protected:
    // A failed load is a fatal assertion, so the test body does not run, though gtest still calls
    // TearDown.
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(romrun_load(asm_image_path("cpu_base"), &err)) << err;
        // The tests set pc themselves, so any pending reset is cancelled here. S=$FD and I=1 are
        // the values PowerUpResetSequence expects once a reset has finished.
        cpu.reset_request = 0;
        cpu.reset_sequence = 0;
        cpu.s = 0xFD;
        cpu.i = 1;
        saved_hook_ = ram_write_hook;
        // One watch byte per address of the 2 KB RAM; a test marks only the address whose write
        // should trigger its hook.
        memset(view_watch, 0, 2048);
    }
    // The hook, the watch bytes and the interrupt sources are globals that outlive the fixture. A
    // line left raised by raise_line would interrupt whichever test runs next.
    void TearDown() override {
        ram_write_hook = saved_hook_;
        memset(view_watch, 0, 2048);
        cart.regs.irq_out = 0;
        ppu.vblank = 0;
        ppu.nmi_enable = 0;
    }
    // Stores straight into hw.ram instead of going through cpu_write, so setting up code costs no
    // CPU cycle. The mask folds addresses into 2 KB: $0800 would land on $0000.
    static void poke(uint16_t at, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); i++) hw.ram[(at + i) & 0x7FF] = bytes[i];
    }
    static void poke(const Mem& mem) {
        for (auto& m : mem) hw.ram[m.first & 0x7FF] = m.second;
    }
    void (*saved_hook_)(uint16_t, uint8_t) = nullptr;
};

// ------------------------------------------------------------ cycle table

struct CycleCase {
    // Doubles as the gtest parameter name, so it must be unique within the table and use only
    // letters, digits and underscores.
    const char* name;
    uint16_t at;
    std::vector<uint8_t> code;
    uint8_t x, y, s, p;
    Mem mem;
    // One token per CPU cycle: R or W and the address in hex. A star ends the last token of a
    // completed instruction; the jam row has none.
    const char* expected;
};

// Indexed rows show the dummy read made before the carry reaches the high byte: $04F0+$20 reads
// $0410, then $0510. Loads skip that read when no page is crossed; stores and read-modify-write
// rows keep it, and the latter also write twice. Zero page wraps, so $FF+2 reads $0001, and JMP
// ($04FF) takes its high byte from $0400. A taken branch from $03F0 by $20 targets $0412, so its
// extra cycle reads $0312.
const CycleCase kCycles[] = {
    {"imm", 0x300, {0xA9, 0x42}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301*"},
    {"implied", 0x300, {0xEA}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301*"},
    {"accumulator", 0x300, {0x0A}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301*"},
    {"zp", 0x300, {0xA5, 0x10}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0010*"},
    {"zp_x_wraps", 0x300, {0xB5, 0xFF}, 2, 0, 0xFD, 0x24, {}, "R0300 R0301 R00FF R0001*"},
    {"zp_y", 0x300, {0xB6, 0x10}, 0, 3, 0xFD, 0x24, {}, "R0300 R0301 R0010 R0013*"},
    {"abs", 0x300, {0xAD, 0x34, 0x05}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0534*"},
    {"abs_x", 0x300, {0xBD, 0x00, 0x05}, 5, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0505*"},
    {"abs_x_cross", 0x300, {0xBD, 0xF0, 0x04}, 0x20, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0410 R0510*"},
    {"abs_y_cross", 0x300, {0xB9, 0xF0, 0x04}, 0, 0x20, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0410 R0510*"},
    {"abs_x_dummy_on_ppu", 0x300, {0xBD, 0xF0, 0x20}, 0x20, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R2010 R2110*"},
    {"ind_x", 0x300, {0xA1, 0x10}, 4, 0, 0xFD, 0x24, {{0x14, 0x56}, {0x15, 0x04}},
     "R0300 R0301 R0010 R0014 R0015 R0456*"},
    {"ind_x_pointer_wraps", 0x300, {0xA1, 0xFE}, 1, 0, 0xFD, 0x24, {{0xFF, 0x56}, {0x00, 0x04}},
     "R0300 R0301 R00FE R00FF R0000 R0456*"},
    {"ind_y", 0x300, {0xB1, 0x20}, 0, 5, 0xFD, 0x24, {{0x20, 0x00}, {0x21, 0x05}},
     "R0300 R0301 R0020 R0021 R0505*"},
    {"ind_y_cross", 0x300, {0xB1, 0x20}, 0, 0xFF, 0xFD, 0x24, {{0x20, 0x10}, {0x21, 0x04}},
     "R0300 R0301 R0020 R0021 R040F R050F*"},
    {"sta_zp", 0x300, {0x85, 0x10}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 W0010*"},
    {"sta_abs_x_always_dummy", 0x300, {0x9D, 0x00, 0x05}, 5, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0505 W0505*"},
    {"sta_ind_x", 0x300, {0x81, 0x10}, 4, 0, 0xFD, 0x24, {{0x14, 0x56}, {0x15, 0x04}},
     "R0300 R0301 R0010 R0014 R0015 W0456*"},
    {"sta_ind_y_always_dummy", 0x300, {0x91, 0x20}, 0, 5, 0xFD, 0x24, {{0x20, 0x00}, {0x21, 0x05}},
     "R0300 R0301 R0020 R0021 R0505 W0505*"},
    {"asl_zp", 0x300, {0x06, 0x10}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0010 W0010 W0010*"},
    {"inc_zp_x", 0x300, {0xF6, 0x10}, 1, 0, 0xFD, 0x24, {}, "R0300 R0301 R0010 R0011 W0011 W0011*"},
    {"rol_abs", 0x300, {0x2E, 0x34, 0x05}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0534 W0534 W0534*"},
    {"dec_abs_x", 0x300, {0xDE, 0x00, 0x05}, 1, 0, 0xFD, 0x24, {},
     "R0300 R0301 R0302 R0501 R0501 W0501 W0501*"},
    {"dcp_abs_y", 0x300, {0xDB, 0x00, 0x05}, 0, 1, 0xFD, 0x24, {},
     "R0300 R0301 R0302 R0501 R0501 W0501 W0501*"},
    {"slo_ind_x", 0x300, {0x03, 0x10}, 4, 0, 0xFD, 0x24, {{0x14, 0x56}, {0x15, 0x04}},
     "R0300 R0301 R0010 R0014 R0015 R0456 W0456 W0456*"},
    {"isc_ind_y", 0x300, {0xF3, 0x20}, 0, 5, 0xFD, 0x24, {{0x20, 0x00}, {0x21, 0x05}},
     "R0300 R0301 R0020 R0021 R0505 R0505 W0505 W0505*"},
    {"nop_zp", 0x300, {0x04, 0x10}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0010*"},
    {"nop_abs_x_cross", 0x300, {0x1C, 0xF0, 0x04}, 0x20, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0410 R0510*"},
    {"pha", 0x300, {0x48}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 W01FD*"},
    {"php", 0x300, {0x08}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 W01FD*"},
    {"pla", 0x300, {0x68}, 0, 0, 0xFC, 0x24, {}, "R0300 R0301 R01FC R01FD*"},
    {"plp", 0x300, {0x28}, 0, 0, 0xFC, 0x24, {}, "R0300 R0301 R01FC R01FD*"},
    {"jsr", 0x300, {0x20, 0x00, 0x05}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R01FD W01FD W01FC R0302*"},
    {"rts", 0x300, {0x60}, 0, 0, 0xFB, 0x24, {{0x1FC, 0xFF}, {0x1FD, 0x04}},
     "R0300 R0301 R01FB R01FC R01FD R04FF*"},
    {"rti", 0x300, {0x40}, 0, 0, 0xFA, 0x24, {{0x1FB, 0x20}, {0x1FC, 0x00}, {0x1FD, 0x05}},
     "R0300 R0301 R01FA R01FB R01FC R01FD*"},
    {"jmp_abs", 0x300, {0x4C, 0x00, 0x05}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302*"},
    {"jmp_ind_no_carry", 0x300, {0x6C, 0xFF, 0x04}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302 R04FF R0400*"},
    {"brk", 0x300, {0x00, 0x00}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 W01FD W01FC W01FB RFFFE RFFFF*"},
    {"branch_not_taken", 0x300, {0xD0, 0x05}, 0, 0, 0xFD, 0x26, {}, "R0300 R0301*"},
    {"branch_taken", 0x300, {0xD0, 0x05}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 R0302*"},
    {"branch_taken_cross", 0x3F0, {0xD0, 0x20}, 0, 0, 0xFD, 0x24, {}, "R03F0 R03F1 R03F2 R0312*"},
    {"branch_back_cross", 0x300, {0xF0, 0xF0}, 0, 0, 0xFD, 0x26, {}, "R0300 R0301 R0302 R03F2*"},
    {"sha_abs_y", 0x300, {0x9F, 0x00, 0x05}, 0, 1, 0xFD, 0x24, {}, "R0300 R0301 R0302 R0501 W0501*"},
    {"jam", 0x300, {0x02}, 0, 0, 0xFD, 0x24, {}, "R0300 R0301 RFFFF RFFFE RFFFE"},
};

// gtest finds this overload by argument-dependent lookup, so it must stay in the same namespace as
// the struct. Failure messages then show the row's name instead of a dump of its bytes.
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class CpuCycles : public CpuTest, public ::testing::WithParamInterface<CycleCase> {};

TEST_P(CpuCycles, BusSequence) {
    const CycleCase& c = GetParam();
    poke(c.at, c.code);
    // Placed after the code, so a data byte given for the same address would win.
    poke(c.mem);
    cpu.pc = c.at;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.s = c.s;
    cpu_set_p(c.p);
    uint64_t before = hw.cycles;
    // The lambda captures nothing and runs exactly one step, so the trace holds a single
    // instruction.
    std::string got = romrun_trace_cycles([] { cpu_step(); });
    EXPECT_EQ(got, c.expected);
    // Tokens are separated by single spaces, so the cycle count is the spaces plus one. Comparing
    // it with hw.cycles checks that the clock advanced once for each traced cycle: "R0300 R0301*"
    // must cost 2.
    size_t n = 1;
    for (char ch : got) n += ch == ' ';
    EXPECT_EQ(hw.cycles - before, n);
}

INSTANTIATE_TEST_SUITE_P(Modes, CpuCycles, ::testing::ValuesIn(kCycles),
                         [](const ::testing::TestParamInfo<CycleCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ interrupts

enum Trigger { IRQ_ASSERTED, IRQ_ON_WRITE, NMI_ON_WRITE };

struct IrqCase {
    const char* name;
    std::vector<uint8_t> code;  // at $0300
    uint8_t i;
    uint8_t s;
    Mem mem;
    Trigger trigger;
    // Used only by the two write triggers; the IRQ_ASSERTED rows leave it 0.
    uint16_t watch;         // RAM address whose write raises the line
    bool nmi;               // expected kind
    // 0 means that no interrupt may be latched at all; the test then returns before it compares
    // the instruction count.
    uint16_t return_addr;   // PC when the interrupt sequence starts
    int instructions;       // instructions completed before it
};

const IrqCase kIrq[] = {
    {"irq_after_first_instruction", {0xEA, 0xEA, 0xEA}, 0, 0xFD, {}, IRQ_ASSERTED, 0, false, 0x301, 1},
    {"cli_delays_by_one", {0x58, 0xEA, 0xEA}, 1, 0xFD, {}, IRQ_ASSERTED, 0, false, 0x302, 2},
    {"sei_still_takes_one", {0x78, 0xEA, 0xEA}, 0, 0xFD, {}, IRQ_ASSERTED, 0, false, 0x301, 1},
    {"plp_acts_like_cli", {0x28, 0xEA, 0xEA}, 1, 0xFC, {{0x1FD, 0x20}}, IRQ_ASSERTED, 0, false, 0x302, 2},
    {"rti_clearing_i_takes_at_once", {0x40}, 1, 0xFA, {{0x1FB, 0x20}, {0x1FC, 0x10}, {0x1FD, 0x03},
     {0x310, 0xEA}, {0x311, 0xEA}}, IRQ_ASSERTED, 0, false, 0x310, 1},
    {"i_set_blocks", {0xEA, 0xEA, 0xEA, 0xEA}, 1, 0xFD, {}, IRQ_ASSERTED, 0, false, 0, 4},
    {"irq_from_store_seen_by_next", {0x85, 0x80, 0xEA, 0xEA}, 0, 0xFD, {}, IRQ_ON_WRITE, 0x80, false, 0x303, 2},
    {"irq_seen_by_branch_operand", {0x85, 0x80, 0xD0, 0x02, 0xEA, 0xEA, 0xEA}, 0, 0xFD, {}, IRQ_ON_WRITE,
     0x80, false, 0x306, 2},
    {"nmi_from_store_after_next", {0x85, 0x80, 0xEA, 0xEA}, 1, 0xFD, {}, NMI_ON_WRITE, 0x80, true, 0x303, 2},
    {"nmi_ignores_i", {0xEA, 0x85, 0x80, 0xEA, 0xEA}, 1, 0xFD, {}, NMI_ON_WRITE, 0x80, true, 0x304, 3},
};

void PrintTo(const IrqCase& c, std::ostream* os) { *os << c.name; }

class CpuIrq : public CpuTest, public ::testing::WithParamInterface<IrqCase> {};

// The write hook is a plain function pointer taking only address and value, so the kind of line to
// raise has to reach raise_line through a global.
static Trigger g_trigger;
static void raise_line(uint16_t, uint8_t) {
    // NMI needs both the enable bit and the vblank flag. Neither is lowered again here, so the
    // line stays up until TearDown and only its rising edge can count.
    if (g_trigger == NMI_ON_WRITE) {
        ppu.nmi_enable = 1;
        ppu.vblank = 1;
    } else {
        cart.regs.irq_out = 1;
    }
}

TEST_P(CpuIrq, TakenAtTheRightInstruction) {
    const IrqCase& c = GetParam();
    poke(0x300, c.code);
    poke(c.mem);
    cpu.pc = 0x300;
    cpu.s = c.s;
    cpu.i = c.i;
    g_trigger = c.trigger;
    if (c.trigger == IRQ_ASSERTED) {
        cart.regs.irq_out = 1;
    } else {
        // The hook is installed after the RAM setup, leaving the program's own store as the write
        // meant to raise the line.
        view_watch[c.watch] = 1;
        hw.ram[c.watch] = 0xEE;  // the store writes a different value
        ram_write_hook = raise_line;
    }
    uint16_t handler = vec(c.nmi ? 0xFFFA : 0xFFFE);
    int done = 0;
    // The pending flags are tested before each step, so done counts completed instructions and the
    // loop stops with pc still at the return address. The limit of 8 ends the rows where nothing
    // is latched.
    for (; done < 8; done++) {
        if (cpu.irq_pending || cpu.nmi_pending) break;
        cpu_step();
    }
    if (c.return_addr == 0) {
        EXPECT_EQ(done, 8) << "no interrupt expected";
        return;
    }
    ASSERT_LT(done, 8) << "no interrupt was latched";
    EXPECT_EQ(done, c.instructions);
    EXPECT_EQ(cpu.pc, c.return_addr);
    EXPECT_EQ(cpu.nmi_pending != 0, c.nmi);
    // With an interrupt latched, this step performs the interrupt sequence instead of an
    // instruction and stops at the handler's first byte.
    cpu_step();
    EXPECT_EQ(cpu.pc, handler);
    EXPECT_EQ(cpu.i, 1);
    // The sequence pushes PC high, PC low, then P, leaving S three lower. From S=$FD it ends at
    // $FA, so the bytes are at $01FD, $01FC and $01FB. The casts keep the index inside page 1 if S
    // wraps.
    uint16_t pushed = (uint16_t)(hw.ram[0x100 + (uint8_t)(cpu.s + 3)] << 8 | hw.ram[0x100 + (uint8_t)(cpu.s + 2)]);
    EXPECT_EQ(pushed, c.return_addr);
    EXPECT_EQ(hw.ram[0x100 + (uint8_t)(cpu.s + 1)] & 0x30, 0x20) << "B clear for hardware interrupts";
}

INSTANTIATE_TEST_SUITE_P(Timing, CpuIrq, ::testing::ValuesIn(kIrq),
                         [](const ::testing::TestParamInfo<IrqCase>& i) { return std::string(i.param.name); });

// BRK hijacked by an NMI whose edge arrives by the P push; one cycle later it
// stays pending and is taken after the handler's first instruction.
struct HijackCase {
    const char* name;
    uint16_t watch;    // stack byte whose push raises NMI
    bool hijacked;
};

// With S=$FD, BRK pushes PC high to $01FD, PC low to $01FC and P to $01FB. The vector is settled
// around the last push, so an edge raised by that push itself comes too late to redirect it.
const HijackCase kHijack[] = {
    {"edge_during_pch_push", 0x1FD, true},
    {"edge_during_pcl_push", 0x1FC, true},
    {"edge_during_p_push", 0x1FB, false},
};

void PrintTo(const HijackCase& c, std::ostream* os) { *os << c.name; }

class CpuBrkHijack : public CpuTest, public ::testing::WithParamInterface<HijackCase> {};

TEST_P(CpuBrkHijack, Vector) {
    const HijackCase& c = GetParam();
    poke(0x300, {0x00, 0x00});
    cpu.pc = 0x300;
    cpu.s = 0xFD;
    cpu.i = 0;
    // Seeded with a value BRK cannot push here: the PC bytes are $03 and $02, and the pushed P has
    // bit 4 set, which $EE lacks. The watched push therefore changes the byte.
    hw.ram[c.watch] = 0xEE;
    view_watch[c.watch] = 1;
    g_trigger = NMI_ON_WRITE;
    ram_write_hook = raise_line;
    cpu_step();
    EXPECT_EQ(hw.ram[0x1FB] & 0x30, 0x30) << "BRK pushes B set";
    // BRK returns past its padding byte, so the saved address is $0300+2, with or without the
    // hijack.
    EXPECT_EQ(hw.ram[0x1FD] << 8 | hw.ram[0x1FC], 0x302);
    uint16_t nmi = vec(0xFFFA), irq = vec(0xFFFE);
    if (c.hijacked) {
        EXPECT_EQ(cpu.pc, nmi);
        // The hijack must consume the edge; otherwise the same NMI would be served a second time
        // after the handler's first instruction.
        EXPECT_EQ(cpu.nmi_edge, 0);
        cpu_step();
        // Expecting exactly one byte of progress relies on the handler in the base image starting
        // with a one-byte instruction. The IRQ branch below relies on the same.
        EXPECT_EQ(cpu.pc, nmi + 1) << "no second NMI";
    } else {
        EXPECT_EQ(cpu.pc, irq);
        // The edge is remembered but not yet pending. It becomes pending during the handler's
        // first instruction, and the step after that enters the NMI handler.
        EXPECT_EQ(cpu.nmi_edge, 1);
        cpu_step();
        EXPECT_EQ(cpu.pc, irq + 1) << "handler's first instruction runs";
        EXPECT_EQ(cpu.nmi_pending, 1);
        cpu_step();
        EXPECT_EQ(cpu.pc, nmi);
    }
}

INSTANTIATE_TEST_SUITE_P(Nmi, CpuBrkHijack, ::testing::ValuesIn(kHijack),
                         [](const ::testing::TestParamInfo<HijackCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ reset, JAM

TEST_F(CpuTest, PowerUpResetSequence) {
    // Powers on again because SetUp cancelled the reset request that this test needs.
    romrun_power_on(0);
    EXPECT_EQ(cpu.reset_request, 1);
    uint64_t before = hw.cycles;
    std::string got = romrun_trace_cycles([] { cpu_reset(); });
    // Reset goes through the three stack cycles as reads, not writes. They touch $0100, $01FF and
    // $01FE, so S counts down from $00 to the $FD checked below.
    EXPECT_EQ(got, "- R0000 R0100 R01FF R01FE RFFFC RFFFD*");
    EXPECT_EQ(hw.cycles - before, 7u);
    EXPECT_EQ(cpu.s, 0xFD);
    EXPECT_EQ(cpu.i, 1);
    // ORing the registers gives 0 only if each of them is 0.
    EXPECT_EQ(cpu.a | cpu.x | cpu.y, 0);
    EXPECT_EQ(cpu.pc, vec(0xFFFC));
    EXPECT_EQ(cpu.reset_request | cpu.reset_sequence, 0);
    EXPECT_EQ(hw.ram[0x1FD], 0x0F) << "stack untouched (RAM pattern kept)";
}

TEST_F(CpuTest, JamHoldsUntilPowerUp) {
    poke(0x300, {0x92});
    cpu.pc = 0x300;
    cpu_step();
    EXPECT_EQ(cpu.jammed, 1);
    // pc stays on the JAM opcode even though the step goes on to read beyond it.
    EXPECT_EQ(cpu.pc, 0x300);
    // Once jammed, time passes through cpu_jam_cycle, one read of $FFFF per call.
    EXPECT_EQ(romrun_trace_cycles([] { cpu_jam_cycle(); }), "RFFFF");
    romrun_frame();  // only jam cycles, the frame still ends
    EXPECT_EQ(cpu.pc, 0x300);
    EXPECT_EQ(cpu.jammed, 1);
    cpu_power_up();
    EXPECT_EQ(cpu.jammed, 0);
}

// ----------------------------------------------- undocumented immediates

struct ImmCase {
    const char* name;
    // c is the carry going in. It is passed to cpu_set_p as the whole status, so the other flags
    // start clear and rp shows what the instruction set.
    uint8_t op, a, x, c, imm;
    uint8_t ra, rx, rp;  // expected A, X and P (bits 4, 5 clear)
};

// ANE starts with A=$FF, which leaves X AND the operand: $5A AND $0F = $0A. ARR on $C0 with carry
// clear rotates to $60; bit 6 gives C=1, and bits 6 and 5 are equal, so V=0. AXS computes (A AND
// X) minus the operand into X without borrowing the carry: $F0 AND $3F = $30, less $10 is $20,
// with C=1 and A unchanged.
const ImmCase kImm[] = {
    {"ane_x_and_imm", 0x8B, 0xFF, 0x5A, 0, 0x0F, 0x0A, 0x5A, 0x00},
    {"lxa_loads_both", 0xAB, 0x12, 0x34, 0, 0x80, 0x80, 0x80, 0x80},
    {"sbc_eb_like_e9", 0xEB, 0x50, 0x00, 1, 0x10, 0x40, 0x00, 0x01},
    {"arr", 0x6B, 0xFF, 0x00, 1, 0xFF, 0xFF, 0x00, 0x81},
    {"arr_v_c", 0x6B, 0xC0, 0x00, 0, 0xC0, 0x60, 0x00, 0x01},
    {"axs", 0xCB, 0xF0, 0x3F, 0, 0x10, 0xF0, 0x20, 0x01},
    {"alr", 0x4B, 0x03, 0x00, 0, 0xFF, 0x01, 0x00, 0x01},
    {"anc_sets_c_from_n", 0x0B, 0x80, 0x00, 0, 0xFF, 0x80, 0x00, 0x81},
};

void PrintTo(const ImmCase& c, std::ostream* os) { *os << c.name; }

class CpuImm : public CpuTest, public ::testing::WithParamInterface<ImmCase> {};

TEST_P(CpuImm, Result) {
    const ImmCase& c = GetParam();
    poke(0x300, {c.op, c.imm});
    cpu.pc = 0x300;
    cpu.a = c.a;
    cpu.x = c.x;
    cpu_set_p(c.c);
    cpu_step();
    EXPECT_EQ(cpu.a, c.ra);
    EXPECT_EQ(cpu.x, c.rx);
    // The mask removes bits 4 and 5, which are not stored flags.
    EXPECT_EQ(cpu_get_p(false) & 0xCF, c.rp);
    EXPECT_EQ(cpu.pc, 0x302);
}

INSTANTIATE_TEST_SUITE_P(Undocumented, CpuImm, ::testing::ValuesIn(kImm),
                         [](const ::testing::TestParamInfo<ImmCase>& i) { return std::string(i.param.name); });

// --------------------------------------------------------- unstable stores

struct UnstableCase {
    const char* name;
    std::vector<uint8_t> code;
    uint8_t a, x, y;
    Mem mem;
    uint16_t addr;    // expected target
    uint8_t value;    // expected value without DMA
};

// H is the high byte of the base address, here 4, so H+1 is 5. Crossing from $04F0 by $20 would
// reach $0510, but the high byte is also ANDed with the register: for SHY 5 AND 3 = 1, hence
// $0110. In sha_ind_y_cross it is 5 AND X=6, which gives 4 and so $0410. In the SHA and TAS rows X
// is first ORed with $F5, the constant this core is expected to use.
const UnstableCase kUnstable[] = {
    // SHY $04F0,X, X=$20: page crossed, high byte ANDed with Y; value Y AND (H+1)
    {"shy_cross", {0x9C, 0xF0, 0x04}, 0x00, 0x20, 0x03, {}, 0x0110, 0x03 & 0x05},
    {"shy_no_cross", {0x9C, 0x00, 0x04}, 0x00, 0x20, 0xFF, {}, 0x0420, 0x05},
    {"shx_cross", {0x9E, 0xF0, 0x04}, 0x00, 0x03, 0x20, {}, 0x0110, 0x03 & 0x05},
    {"shx_no_cross", {0x9E, 0x00, 0x04}, 0x00, 0xFF, 0x10, {}, 0x0410, 0x05},
    {"sha_abs_y", {0x9F, 0x00, 0x04}, 0xFF, 0x0F, 0x10, {}, 0x0410, 0xFF & (0x0F | 0xF5) & 0x05},
    {"sha_ind_y_cross", {0x93, 0x20}, 0xFF, 0x06, 0x20, {{0x20, 0xF0}, {0x21, 0x04}}, 0x0410,
     0xFF & (0x06 | 0xF5) & 0x05},
    {"tas_sets_s", {0x9B, 0x00, 0x04}, 0xF3, 0x3F, 0x10, {}, 0x0410, 0xF3 & (0x3F | 0xF5) & 0x05},
};

void PrintTo(const UnstableCase& c, std::ostream* os) { *os << c.name; }

class CpuUnstable : public CpuTest, public ::testing::WithParamInterface<UnstableCase> {};

TEST_P(CpuUnstable, WithoutDma) {
    const UnstableCase& c = GetParam();
    poke(0x300, c.code);
    poke(c.mem);
    // $AA differs from each expected value in the table, so a store that goes elsewhere or never
    // happens is noticed.
    hw.ram[c.addr & 0x7FF] = 0xAA;
    cpu.pc = 0x300;
    cpu.a = c.a;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu_step();
    EXPECT_EQ(hw.ram[c.addr & 0x7FF], c.value);
    // TAS also loads S with A AND X, without the constant or H+1: $F3 AND $3F = $33.
    if (c.code[0] == 0x9B) {
        EXPECT_EQ(cpu.s, c.a & c.x);
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, CpuUnstable, ::testing::ValuesIn(kUnstable),
                         [](const ::testing::TestParamInfo<UnstableCase>& i) { return std::string(i.param.name); });

// A DMC fetch that steals cycles during the dummy read drops the H+1 term.
TEST_F(CpuTest, UnstableStoreWithDmcDma) {
    // loop: SHY $04F0,X ; NOP ; JMP loop (X=$20, Y=$03)
    poke(0x300, {0x9C, 0xF0, 0x04, 0xEA, 0x4C, 0x00, 0x03});
    cpu.pc = 0x300;
    cpu.x = 0x20;
    cpu.y = 0x03;
    // Rate, address and length are set before $4015 enables the channel, because enabling it
    // starts playback from those values. Looping keeps the fetches coming, so they drift across
    // the loop's instructions.
    cpu_write(0x4010, 0x4F, 0);  // loop, fastest rate
    cpu_write(0x4012, 0x00, 0);  // samples from $C000
    cpu_write(0x4013, 0x01, 0);
    cpu_write(0x4015, 0x10, 0);
    int with_dma = 0, without = 0, any_dma = 0;
    // Stops as soon as both outcomes have been seen; 3000 steps bound the search if one never
    // turns up.
    for (int n = 0; n < 3000 && !(with_dma && without); n++) {
        bool shy = cpu.pc == 0x300;
        // Refilled before each step, so a value left by an earlier pass cannot satisfy the checks.
        hw.ram[0x110] = 0xAA;
        std::string t = romrun_trace_cycles([] { cpu_step(); });
        // An H token or a lowercase r in the trace marks cycles taken by DMA rather than by the
        // CPU.
        bool dma = t.find('H') != std::string::npos || t.find('r') != std::string::npos;
        any_dma += dma;
        if (!shy) continue;
        // the dummy read is the fourth CPU cycle; DMA cycles come right before it
        std::vector<std::string> items;
        size_t p = 0;
        while (p < t.size()) {
            size_t e = t.find(' ', p);
            items.push_back(t.substr(p, e == std::string::npos ? std::string::npos : e - p));
            p = e == std::string::npos ? t.size() : e + 1;
        }
        int cpu_cycles = 0;
        bool dma_before_dummy = false;
        for (auto& it : items) {
            bool is_dma = it == "H" || (!it.empty() && islower((unsigned char)it[0]));
            // Three CPU cycles have passed when the opcode and both operand bytes are read, so a
            // DMA token at count 3 sits directly before the dummy read of $0410.
            if (is_dma && cpu_cycles == 3) dma_before_dummy = true;
            if (!is_dma) cpu_cycles++;
        }
        if (dma_before_dummy) {
            with_dma++;
            EXPECT_EQ(hw.ram[0x110], 0x03) << "value Y without the H+1 term: " << t;
        } else if (t.find('H') == std::string::npos && t.find('r') == std::string::npos) {
            without++;
            EXPECT_EQ(hw.ram[0x110], 0x03 & 0x05) << t;
        }
    }
    // any_dma also counts fetches during NOP and JMP. Zero therefore means that DMA never ran,
    // whereas DMA that merely missed the dummy read fails below.
    if (!any_dma) GTEST_SKIP() << "no DMC DMA cycles seen: the DMA unit is not built yet";
    EXPECT_GT(with_dma, 0) << "no DMA landed on the dummy read";
    EXPECT_GT(without, 0);
}

// The traced status byte is the pushed one without bits 4 and 5, for every
// combination of the six flags, whatever the bytes around them hold.
TEST_F(CpuTest, TracedStatusByteIsThePushedOneWithoutBitsFourAndFive) {
    // cpu is a global, so the whole register set is copied here and put back after the loop. The
    // checks in between are non-fatal, so a mismatch cannot skip the restore.
    const CpuRegs saved = cpu;
    // Six bits enumerate the 64 flag combinations. V and N come from bits 4 and 5 of the counter
    // but belong at bits 6 and 7 of P, so bits=$30 should trace as $C0.
    for (int bits = 0; bits < 64; ++bits) {
        cpu.c = bits & 1;
        cpu.z = (bits >> 1) & 1;
        cpu.i = (bits >> 2) & 1;
        cpu.d = (bits >> 3) & 1;
        cpu.v = (bits >> 4) & 1;
        cpu.n = (bits >> 5) & 1;
        // Fills the neighbouring NMI fields with nonzero values, alternating $FF and $01, so that
        // anything leaking from them into the traced byte shows up as a mismatch.
        cpu.nmi_line = cpu.nmi_edge = static_cast<uint8_t>(bits & 1 ? 0xFF : 0x01);
        EXPECT_EQ(cpu_traced_p(), cpu_get_p(false) & 0xCF) << "flags " << bits;
        EXPECT_EQ(cpu_traced_p() & 0x30, 0) << "flags " << bits;
    }
    cpu = saved;
}

}  // namespace
