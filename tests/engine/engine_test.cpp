// Frame runner, native dispatch and the runtime hooks of translated code,
// checked against the interpreter on tests/asm/engine_slice.s.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/hooks.h"
#include "engine/native.h"
#include "engine/ring.h"
#include "engine/rt.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "engine/wait_loop.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

// Defined in engine_slices_test.cpp and declared by hand, so both signatures must change together.
void engine_slice_tables(const NativeWindow** windows, const NativeEdge** edges);

namespace {

// Zero-page counters of the fixture program. The translated loop compares $12 with 3 on each pass,
// and once it is reached goes on to the cli, sei and brk and clears it.
enum : uint16_t { ZP_NMIS = 0x12, ZP_IRQS = 0x13, ZP_BRKS = 0x14 };

void use_slice_tables() {
    const NativeWindow* w;
    const NativeEdge* e;
    engine_slice_tables(&w, &e);
    cyc_native_set_tables(w, e);
}

// Loads the fixture and powers on; false (with a failure) when the machine
// cannot run it yet.
bool power_on_fixture() {
    std::vector<uint8_t> image;
    if (!read_file(asm_image_path("engine_slice"), &image)) {
        ADD_FAILURE() << "fixture image missing";
        return false;
    }
    if (!cart_load_ines(image.data(), image.size())) {
        ADD_FAILURE() << "fixture image refused";
        return false;
    }
    mach_power_on(0);
    cyc_cpu_power_up();
    // Trace and ring state is global, so it starts afresh here; otherwise the hash of a second run
    // in the same process could not be compared with the first.
    cyc_trace_reset();
    cyc_ring_reset();
    hooks_active = 0;
    hook_exit = 0;
    // -1 lies outside the 16-bit address range, so no hook site can match it.
    last_hook_pc = -1;
    // The reset is still pending on return. The first frame carries it out, or the test calls
    // cpu_reset itself.
    if (!cpu.reset_request) {
        ADD_FAILURE() << "power-up did not request a reset";
        return false;
    }
    return true;
}

std::string file_text(FILE* f) {
    std::string out;
    // The stream was just written to; C requires a repositioning call before reading it, and this
    // one also goes back to the first byte.
    rewind(f);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

std::string first_difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) i++;
    size_t start = a.rfind('\n', i);
    start = start == std::string::npos ? 0 : start + 1;
    // Without a newline after start, find gives npos and the length becomes huge; substr then cuts
    // it to the rest of the string.
    auto line = [&](const std::string& s) { return s.substr(start, s.find('\n', start) - start); };
    return "interpreter: " + line(a) + "\nnative:      " + line(b);
}

// The cycle fields are differences over one run, not running totals. Registers, RAM and the PPU
// position are copies taken after the last frame.
struct RunResult {
    std::string trace;
    uint64_t trace_hash = 0;
    uint64_t cycles = 0;
    uint64_t native = 0;
    uint64_t interp = 0;
    CpuRegs regs{};
    std::vector<uint8_t> ram;
    uint16_t scanline = 0, dot = 0;
};

// Runs the fixture from power-on for the given number of frames with the trace on. If power-on
// fails the result stays empty and a failure is recorded, so callers check HasFailure before they
// compare anything.
RunResult run_fixture(bool native, int frames) {
    RunResult r;
    if (!power_on_fixture()) return r;
    if (native) use_slice_tables();
    native_enabled = native ? 1 : 0;
    FILE* f = tmpfile();
    trace_on = 1;
    trace_file = f;
    // The counters are read after power-on and again after the last frame, because they are global
    // and other tests add to them too.
    uint64_t c0 = hw.cycles, n0 = native_cycles;
    uint64_t i0 = interp_ram_cycles + interp_rom_cycles + interp_cart_ram_cycles + interp_io_cycles;
    for (int i = 0; i < frames; i++) cyc_run_frame();
    trace_on = 0;
    trace_file = nullptr;
    r.trace = file_text(f);
    fclose(f);
    r.trace_hash = trace_hash;
    r.cycles = hw.cycles - c0;
    r.native = native_cycles - n0;
    r.interp = interp_ram_cycles + interp_rom_cycles + interp_cart_ram_cycles + interp_io_cycles - i0;
    r.regs = cpu;
    r.ram.assign(hw.ram, hw.ram + sizeof hw.ram);
    r.scanline = ppu.scanline;
    r.dot = ppu.dot;
    // Takes the tables out again, so a later run that installs none does not execute translated
    // code by accident.
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = 1;
    return r;
}

class Engine : public ::testing::Test {
protected:
    // The tests work on global engine state. TearDown also runs when an ASSERT leaves a test
    // early, so no setting leaks into the next test.
    void TearDown() override {
        cyc_native_set_tables(nullptr, nullptr);
        native_enabled = 1;
        trace_on = 0;
        trace_file = nullptr;
        stop_line = -1;
        line_callback = nullptr;
        line_callback_pending = 0;
        hooks_active = 0;
        hook_exit = 0;
        last_hook_pc = -1;
        busctl.frame_done = 0;
    }
};

// The same program runs twice from power-on, once with the interpreter alone and once with the
// slices installed. Trace, hash, cycles, registers, RAM and PPU position must all agree.
TEST_F(Engine, NativeSlicesMatchTheInterpreter) {
    const int frames = 14;
    RunResult interp = run_fixture(false, frames);
    ASSERT_FALSE(HasFailure());
    RunResult native = run_fixture(true, frames);
    ASSERT_FALSE(HasFailure());

    // The program did what the comparison relies on: NMIs, and BRK both
    // replaced by a pending IRQ and on its own.
    EXPECT_GE(interp.ram[ZP_BRKS], 3);
    EXPECT_GE(interp.ram[ZP_IRQS], 3);
    EXPECT_EQ(interp.native, 0u);
    // Keeps the comparison from passing for nothing: without translated code both runs would be
    // the interpreter. A run of 400000 cycles needs more than 300000 native ones.
    EXPECT_GT(native.native, native.cycles * 3 / 4);

    EXPECT_EQ(interp.trace.size(), native.trace.size());
    // Compared inside EXPECT_TRUE so that a failure prints the first differing line of each trace
    // and not both traces in full.
    EXPECT_TRUE(interp.trace == native.trace) << first_difference(interp.trace, native.trace);
    EXPECT_EQ(interp.trace_hash, native.trace_hash);
    EXPECT_EQ(interp.cycles, native.cycles);
    // A byte comparison covers the whole struct, so a register added to CpuRegs is checked without
    // a change here.
    EXPECT_EQ(0, memcmp(&interp.regs, &native.regs, sizeof(CpuRegs)));
    EXPECT_TRUE(interp.ram == native.ram);
    EXPECT_EQ(interp.scanline, native.scanline);
    EXPECT_EQ(interp.dot, native.dot);

    // Every cycle after the reset sequence lands in exactly one bucket.
    EXPECT_EQ(interp.interp, interp.cycles - 7);
    // Both terms matter in this run: the slices cover a few addresses only, and the rest of the
    // program is interpreted.
    EXPECT_EQ(native.native + native.interp, native.cycles - 7);
}

TEST_F(Engine, TraceHashWithoutFileMatches) {
    RunResult with_file = run_fixture(true, 4);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(power_on_fixture());
    use_slice_tables();
    // trace_file is null here, so the hash has to build up without any output. native_enabled was
    // set back to 1 by run_fixture, so this run uses the slices as well.
    trace_on = 1;
    for (int i = 0; i < 4; i++) cyc_run_frame();
    EXPECT_EQ(trace_hash, with_file.trace_hash);
}

TEST_F(Engine, NativeRunContinuesAcrossSlicesUntilTheFrameEnds) {
    ASSERT_TRUE(power_on_fixture());
    // A reset loads pc from its vector, so it has to come before the assignment to cpu.pc.
    cpu_reset();  // NMI stays off: nothing leaves the translated loop
    use_slice_tables();
    // With $12 below 3 the bcs at $C3F9 is not taken, so the jmp at $C3FB closes the loop and the
    // brk in slice 1 stays out of reach.
    hw.ram[ZP_NMIS] = 0;
    cpu.pc = 0xC3E0;
    uint64_t c0 = hw.cycles;
    ASSERT_TRUE(cyc_native_covers(cpu.pc));
    // Has to be 0 on entry, because cyc_native_run returns at once when it is set.
    busctl.frame_done = 0;
    cyc_native_run();
    EXPECT_EQ(busctl.frame_done, 1);
    EXPECT_GT(hw.cycles - c0, 1000u);
    EXPECT_TRUE(cyc_native_covers(cpu.pc)) << std::hex << cpu.pc;
    // The loop increments $10 before it copies $C1F0+x to $0300+x, so from 0 the first x is 1 and
    // the last is 0x40. The expected bytes wrap at 256: x = 7 gives 259, stored as 3.
    for (int x = 1; x <= 0x40; x++) EXPECT_EQ(hw.ram[0x300 + x], (uint8_t)(x * 37)) << x;
}

// Sets the two stop conditions one after the other. Each alone must end the run before a cycle is
// spent or pc moves.
TEST_F(Engine, NativeRunStopsAtOnceOnFrameDoneOrHookExit) {
    ASSERT_TRUE(power_on_fixture());
    cpu_reset();
    use_slice_tables();
    cpu.pc = 0xC3E0;
    uint64_t c0 = hw.cycles;
    busctl.frame_done = 1;
    cyc_native_run();
    EXPECT_EQ(hw.cycles, c0);
    EXPECT_EQ(cpu.pc, 0xC3E0);
    // Cleared so that the second call can only be stopped by hook_exit.
    busctl.frame_done = 0;
    hook_exit = 1;
    cyc_native_run();
    EXPECT_EQ(hw.cycles, c0);
    EXPECT_EQ(cpu.pc, 0xC3E0);
}

// Coverage tables for window-edge cases: page 0 at $C000 with starts at
// $FFE (not straddling), $FFF (straddling into page 1) and $3E0.
void edge_slice() {}
// All four slices point to the same empty function. The tests that install these tables only look
// code up and never run it.
const NativeSliceFn edge_slices[4] = {edge_slice, edge_slice, edge_slice, edge_slice};
uint8_t edge_starts[512];
NativeWindow edge_windows[NATIVE_ENTRIES];
NativeEdge edge_rows[NATIVE_EDGE_ROWS];

// Rebuilds the shared tables and installs them. Tests that change an entry must undo it
// themselves, since only page 0's entry at window 4 and its two edge rows are written here.
void use_edge_tables() {
    memset(edge_starts, 0, sizeof edge_starts);
    // Offsets $FFE and $FFF share the last byte, 0x1FF, as bits 6 and 7.
    for (uint16_t o : {0x3E0, 0xFFE, 0xFFF}) edge_starts[o >> 3] |= (uint8_t)(1u << (o & 7));
    edge_windows[0 * 8 + 4] = NativeWindow{edge_starts, edge_slices};
    // There are two edge rows per pair of page and window, so page 0 at window 4 owns rows 8 and
    // 9. These two differ only in their third field.
    edge_rows[(0 * 8 + 4) * 2 + 0] = NativeEdge{0x1000, 1, 0, 0, 0};
    edge_rows[(0 * 8 + 4) * 2 + 1] = NativeEdge{0x1000, 1, 1, 0, 0};
    cyc_native_set_tables(edge_windows, edge_rows);
}

// One lookup. The slot change is made first and then setup, so setup can override the mapping as
// well as the registers.
struct CoverCase {
    const char* what;
    uint16_t pc;
    int window;          // CPU window whose slot is remapped, or -1
    uint32_t slot;       // new slot value
    bool covered;
    void (*setup)() = nullptr;  // further board state
};

// A large MMC1 board in 4 KB CHR mode whose CHR registers select different
// outer PRG banks: the bank under PC depends on the PPU's fetches.
void outer_bank_follows_chr() {
    cart.mapper = 1;
    cart.prg_size = 512u * 1024;
    cart.regs.ctrl = 0x10;
    cart.regs.chr0 = 0x00;
    // On an MMC1 board with 512 KB of PRG, bit 4 of the CHR register in use picks the 256 KB half.
    // 0x00 and 0x10 differ in that bit, and ctrl 0x10 selects 4 KB CHR mode, where both registers
    // are live.
    cart.regs.chr1 = 0x10;
}

TEST_F(Engine, CoverageFollowsTheLiveMapping) {
    const CoverCase cases[] = {
        {"instruction start", 0xC3E0, -1, 0, true},
        {"byte inside an instruction", 0xC3E1, -1, 0, false},
        {"same page through an untranslated window", 0x83E0, -1, 0, false},
        {"straddling, next window maps page + 1", 0xCFFF, -1, 0, true},
        {"straddling, next window maps another page", 0xCFFF, 5, 2u << 12, false},
        {"not straddling at $FFE, next window remapped", 0xCFFE, 5, 2u << 12, true},
        {"another page mapped at the window", 0xC3E0, 4, 1u << 12, false},
        {"page 32 mapped at the window", 0xC3E0, 4, 32u << 12, false},
        {"page 40 mapped at the window", 0xC3E0, 4, 40u << 12, false},
        {"work RAM mapped at the window", 0xC3E0, 4, CART_SLOT_WRAM, false},
        {"RAM", 0x03E0, -1, 0, false},
        {"outer PRG bank not fixed", 0xC3E0, -1, 0, false, outer_bank_follows_chr},
    };
    for (const CoverCase& c : cases) {
        // Loads the fixture again for each case, because the one before may have changed slots,
        // the mapper number or the MMC1 registers.
        ASSERT_TRUE(power_on_fixture());
        use_edge_tables();
        // A slot holds a PRG page as a byte offset, so 2u << 12 is page 2. At window 5 it replaces
        // page 1, which holds the rest of an instruction that starts at $CFFF.
        if (c.window >= 0) cart.slots[c.window] = c.slot;
        if (c.setup) c.setup();
        EXPECT_EQ(cyc_native_covers(c.pc), c.covered) << c.what;
        // No lookup can give this value, so an offset that was never written fails the check
        // below. The offset is expected for uncovered addresses too, even in RAM.
        uint32_t offset = 0xFFFFFFFF;
        const NativeWindow* entry = cyc_native_entry(c.pc, &offset);
        EXPECT_EQ(offset, c.pc & 0xFFFu) << c.what;
        if (c.covered) {
            // Index 4 is page 0 at window 4. For uncovered addresses the entry is left unchecked.
            EXPECT_EQ(entry, &edge_windows[4]) << c.what;
        }
    }
}

// Bank switches between lookups under the same installed tables: the
// answer follows the slot each time, including back to the first mapping.
TEST_F(Engine, CoverageFollowsRemapsBetweenLookups) {
    ASSERT_TRUE(power_on_fixture());
    use_edge_tables();
    // The slots as loaded, used by the later steps to return to the first mapping.
    const uint32_t slot4 = cart.slots[4], slot5 = cart.slots[5];
    struct Step {
        const char* what;
        int window;
        uint32_t slot;
        uint16_t pc;
        bool covered;
    };
    const Step steps[] = {
        {"as loaded", -1, 0, 0xC3E0, true},
        {"another page", 4, 1u << 12, 0xC3E0, false},
        {"work RAM", 4, CART_SLOT_WRAM, 0xC3E0, false},
        {"back to the translated page", 4, slot4, 0xC3E0, true},
        {"straddling, next window remapped", 5, 2u << 12, 0xCFFF, false},
        {"straddling, next window restored", 5, slot5, 0xCFFF, true},
        {"open bus", 4, CART_SLOT_OPEN, 0xC3E0, false},
        {"restored again", 4, slot4, 0xC3E0, true},
    };
    for (const Step& s : steps) {
        // Nothing is reloaded between steps, so each one builds on the mapping the previous steps
        // left. The test at $CFFF with window 5 remapped needs window 4 to be back on page 0.
        if (s.window >= 0) cart.slots[s.window] = s.slot;
        EXPECT_EQ(cyc_native_covers(s.pc), s.covered) << s.what;
    }
}

// The interpreter's quick test before each instruction: never false where
// translated code may run now, false where no page has code at the
// address, and built again for every table set.
TEST_F(Engine, MayStartNeverMissesCoveredCode) {
    ASSERT_TRUE(power_on_fixture());
    static uint8_t other_starts[512];
    memset(other_starts, 0, sizeof other_starts);
    // Byte 0xA0, bit 0.
    other_starts[0x500 >> 3] |= 1u << (0x500 & 7);  // page 1 at $C500
    struct PageOneGuard {  // the shared edge tables lose page 1 even when an assertion fails
        // A static function, so the test can drop page 1 early by name. The destructor repeats it,
        // which changes nothing the second time.
        static void drop() { edge_windows[1 * 8 + 4] = NativeWindow{}; }
        ~PageOneGuard() { drop(); }
    } guard;
    use_edge_tables();
    edge_windows[1 * 8 + 4] = NativeWindow{other_starts, edge_slices};
    // The quick test is built when tables are set, so changing the array after use_edge_tables is
    // not enough; the same pointers are installed once more.
    cyc_native_set_tables(edge_windows, edge_rows);
    ASSERT_TRUE(cyc_native_has_code());
    const uint32_t slot4 = cart.slots[4];
    const struct {
        const char* what;
        uint16_t pc;
        uint32_t slot;  // at $C000
        bool may;       // what may_start says where nothing covers
    } cases[] = {
        {"start of the mapped page", 0xC3E0, slot4, true},
        {"byte inside an instruction", 0xC3E1, slot4, false},
        {"start only in a page not mapped", 0xC500, slot4, false},
        {"start of the page now mapped", 0xC500, 1u << 12, true},
        {"no page starts there", 0xC600, 1u << 12, false},
        {"another window", 0xD3E0, slot4, false},
        {"RAM", 0x03E0, slot4, false},
    };
    for (const auto& c : cases) {
        cart.slots[4] = c.slot;
        const bool covered = cyc_native_covers(c.pc);
        // Where code is covered the answer has to be true whatever the row says; elsewhere the row
        // decides. $C500 with page 0 mapped is uncovered and expected false, and with page 1
        // mapped it is covered and expected true.
        EXPECT_EQ(cyc_native_may_start(c.pc), covered || c.may) << c.what;
    }
    // Page 0 has to be back at $C000, or the last check at $C3E0 would ask about the wrong page.
    cart.slots[4] = slot4;
    PageOneGuard::drop();
    use_edge_tables();
    ASSERT_TRUE(cyc_native_has_code());
    EXPECT_FALSE(cyc_native_may_start(0xC500)) << "page 1's start after a table set without it";
    EXPECT_TRUE(cyc_native_may_start(0xC3E0));
}

// Whether any code is installed is found again for every table set.
TEST_F(Engine, TableSwitchesRescanForCode) {
    ASSERT_TRUE(power_on_fixture());
    use_edge_tables();
    EXPECT_TRUE(cyc_native_has_code());
    cyc_native_set_tables(nullptr, nullptr);  // this binary's tables are empty
    EXPECT_FALSE(cyc_native_has_code());
    EXPECT_FALSE(cyc_native_covers(0xC3E0));
    // The same arrays as before must be scanned again: an answer kept from the empty tables would
    // leave this false.
    use_edge_tables();
    EXPECT_TRUE(cyc_native_has_code());
    EXPECT_TRUE(cyc_native_covers(0xC3E0));
}

TEST_F(Engine, StopLineCallsBackOncePerFrameAndTheFrameGoesOn) {
    struct Seen {
        int calls;
        int scanline;
        int frame_ended;
    };
    // Static because a lambda that converts to a plain function pointer cannot capture locals. It
    // is set again below, since a static keeps its value when the test is repeated in one process.
    static Seen seen;
    seen = Seen{0, -1, -1};
    ASSERT_TRUE(power_on_fixture());
    line_callback = [] {
        seen.calls++;
        seen.scanline = ppu.scanline;
        seen.frame_ended = frame_ended;
    };
    // With stop_line at -1 the callback is installed but must not be called, and the frames still
    // end on scanline 241.
    stop_line = -1;
    for (int i = 0; i < 3; i++) cyc_run_frame();
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(frame_ended, 1);
    EXPECT_EQ(ppu.scanline, 241);

    stop_line = 240;
    uint32_t f0 = frame_counter;
    for (int i = 1; i <= 3; i++) {
        cyc_run_frame();
        EXPECT_EQ(seen.calls, i);
        EXPECT_EQ(seen.scanline, 240);
        EXPECT_EQ(seen.frame_ended, 0);
        EXPECT_EQ(frame_ended, 1);
        EXPECT_EQ(ppu.scanline, 241);
    }
    EXPECT_EQ(frame_counter, f0 + 3);
}

// A short program in RAM and the way cyc_run_until must end on it. Targets of $0310 lie past the
// code, so those cases have to end for another reason.
struct UntilCase {
    const char* what;
    std::vector<uint8_t> code;  // at $0300
    uint16_t target_pc;
    int result;
};

TEST_F(Engine, RunUntilResults) {
    const UntilCase cases[] = {
        {"already there", {0xEA}, 0x0300, CYC_UNTIL_REACHED},
        {"reached", {0xEA, 0xEA, 0xEA}, 0x0302, CYC_UNTIL_REACHED},
        {"one RTS too many", {0xEA, 0x60}, 0x0310, CYC_UNTIL_STACK_ROSE},
        {"jam", {0xEA, 0x02}, 0x0310, CYC_UNTIL_JAMMED},
        {"frame ends first", {0x4C, 0x00, 0x03}, 0x0310, CYC_UNTIL_FRAME_DONE},
    };
    for (const UntilCase& c : cases) {
        ASSERT_TRUE(power_on_fixture());
        // The first frame uses up the pending reset, which would otherwise replace the pc and s
        // set below.
        cyc_run_frame();
        busctl.frame_done = 0;
        memcpy(&hw.ram[0x300], c.code.data(), c.code.size());
        cpu.pc = 0x0300;
        cpu.s = 0xF0;
        cpu.nmi_pending = cpu.irq_pending = cpu.nmi_edge = 0;
        cpu.i = 1;
        ppu.nmi_enable = 0;
        uint64_t c0 = hw.cycles;
        EXPECT_EQ(cyc_run_until(c.target_pc, 0xF0), c.result) << c.what;
        if (c.result == CYC_UNTIL_REACHED) {
            EXPECT_EQ(cpu.pc, c.target_pc) << c.what;
            // The code up to the target is made of one-byte NOPs of 2 cycles each: target $0302
            // costs 4 cycles. Target $0300 costs 0, so nothing may run when pc is already there.
            EXPECT_EQ(hw.cycles - c0, (uint64_t)(c.target_pc - 0x300) * 2) << c.what;
        }
        if (c.result == CYC_UNTIL_STACK_ROSE) {
            // RTS pulls two bytes, so s goes from 0xF0 to 0xF2, above the limit passed in.
            EXPECT_EQ(cpu.s, 0xF2) << c.what;
        }
    }
}

TEST_F(Engine, JammedCpuStillEndsTheFrame) {
    ASSERT_TRUE(power_on_fixture());
    cyc_run_frame();
    // Opcode 0x02 halts an NMOS 6502 until the next reset.
    hw.ram[0x300] = 0x02;
    cpu.pc = 0x0300;
    cyc_run_frame();
    EXPECT_EQ(cpu.jammed, 1);
    uint64_t c0 = hw.cycles;
    uint32_t f0 = frame_counter;
    cyc_run_frame();
    EXPECT_EQ(frame_counter, f0 + 1);
    // An NTSC frame has about 29780 CPU cycles. Time must go on for the halted CPU, or
    // cyc_run_frame would never return.
    EXPECT_GT(hw.cycles - c0, 29000u);
}

TEST_F(Engine, MissCountersAndCycleBuckets) {
    ASSERT_TRUE(power_on_fixture());
    std::vector<uint32_t> rom(cyc_miss_index_size()), ram(65536);
    // 32 bytes for each address make a set of 256 bits, one for each opcode seen there. The cast
    // below views the flat buffer as rows, so the row for address a begins at a * 32.
    std::vector<uint8_t> ops(65536 * 32);
    miss_rom_counts = rom.data();
    miss_ram_counts = ram.data();
    miss_ram_opcodes = reinterpret_cast<uint8_t(*)[32]>(ops.data());
    // Runs with the counters already installed, so the reset handler's first instruction at $C000
    // is counted.
    cyc_run_frame();
    // RAM code: NOP, NOP, JMP back into ROM (main).
    const uint8_t code[] = {0xEA, 0xEA, 0x4C, 0xE0, 0xC3};
    memcpy(&hw.ram[0x400], code, sizeof code);
    cpu.pc = 0x0400;
    uint64_t ram0 = interp_ram_cycles, rom0 = interp_rom_cycles;
    cyc_step();
    cyc_step();
    cyc_step();
    // The buffers are locals, so the engine's pointers are cleared before the vectors go away;
    // TearDown does not do it.
    miss_rom_counts = nullptr;
    miss_ram_counts = nullptr;
    miss_ram_opcodes = nullptr;
    // Two NOPs of 2 cycles and a JMP of 3. The bucket follows the address of the instruction, so
    // the jump into ROM still counts as RAM.
    EXPECT_EQ(interp_ram_cycles - ram0, 7u);
    EXPECT_EQ(interp_rom_cycles - rom0, 0u);
    EXPECT_EQ(cpu.pc, 0xC3E0);
    EXPECT_EQ(ram[0x400], 1u);
    EXPECT_EQ(ram[0x402], 1u);
    // Opcode 0xEA is bit 2 of byte 0x1D, and 0x4C below is bit 4 of byte 9.
    EXPECT_EQ(ops[0x400 * 32 + (0xEA >> 3)], 1u << (0xEA & 7));
    EXPECT_EQ(ops[0x402 * 32 + (0x4C >> 3)], 1u << (0x4C & 7));
    // The reset handler ran from page 0 at $C000 on the interpreter.
    uint32_t page;
    uint16_t address;
    // Index 0x4000 is the distance of $C000 from $8000, so it stands for that address in page 0.
    cyc_miss_index_split(0x4000, &page, &address);
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(address, 0xC000);
    EXPECT_EQ(rom[0x4000], 1u);
    EXPECT_EQ(cyc_miss_index_size(), 4u * 32768);
}

// The frame runner interprets runs of ROM instructions in one go while
// nothing else may take a turn; miss counting forces one instruction per
// turn. Both give the same machine, cycle buckets and trace hash on
// programs that call a RAM routine from ROM over and over, jam in ROM,
// switch banks and wait in loops (offered to the waiting-loop credit), and
// with the trace turned on in the middle of a run: by a return's callback
// (which keeps every cycle full) or by the hook of a watched RAM write (the
// run's reads stay on credit, and the steps after it must fold them).
enum TraceStart { TRACE_OFF, TRACE_AT_RETURN, TRACE_AT_WRITE };
int hooks_left;  // returns or watched writes until the trace turns on
// Turns the trace on at exactly the call that brings hooks_left to 0. A count that starts at 0, or
// has run out, does nothing more.
void trace_on_at_return() {
    if (hooks_left && --hooks_left == 0) trace_on = 1;
}
void trace_on_at_write(uint16_t, uint8_t) { trace_on_at_return(); }

// Runs each program twice from a fresh load, once freely and once with miss counting, and compares
// the results. The trigger counts in the table depend on the programs and on the frames given.
TEST_F(Engine, RomRunsMatchOneInstructionPerTurn) {
    struct Case {
        const char* image;
        int frames;
        TraceStart start;
        int hooks;  // returns or watched writes before the trace turns on
        bool ram_code, jams, waits;
    };
    const Case cases[] = {
        {"views_code", 3, TRACE_OFF, 0, true, false, false},
        {"views_code", 3, TRACE_AT_RETURN, 100, true, false, false},
        {"views_code", 3, TRACE_AT_WRITE, 302, true, false, false},  // a write in ROM, not in the RAM routine
        {"gen_cpu", 33, TRACE_OFF, 0, false, true, false},
        {"gen_cpu", 6, TRACE_AT_RETURN, 40, false, false, false},
        {"gen_cpu", 6, TRACE_AT_WRITE, 150, false, false, false},
        {"gen_uxrom", 20, TRACE_OFF, 0, false, false, false},
        {"gen_wait", 24, TRACE_OFF, 0, false, false, true},
    };
    struct Run {
        uint64_t cycles = 0, ram = 0, rom = 0, cart_ram = 0, io = 0, trace = 0, waited = 0;
        CpuRegs regs{};
        std::vector<uint8_t> mem;
    };
    auto run = [](const Case& c, bool one_by_one) {
        Run r;
        std::string err;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // Run.
        EXPECT_TRUE(romrun_load(asm_image_path(c.image), &err)) << err;
        native_enabled = 0;
        hooks_left = c.hooks;
        mach_extras.jump_callback = c.start == TRACE_AT_RETURN ? trace_on_at_return : nullptr;
        const auto saved_hook = ram_write_hook;
        if (c.start == TRACE_AT_WRITE) {
            ram_write_hook = trace_on_at_write;
            // Watches all 2 KB of RAM, so the hook counts writes to any address.
            memset(view_watch, 1, 2048);
        }
        std::vector<uint32_t> rom_counts(cyc_miss_index_size()), ram_counts(65536);
        // The counts themselves are not looked at; having the buffers installed is what forces one
        // instruction per turn.
        if (one_by_one) {
            miss_rom_counts = rom_counts.data();
            miss_ram_counts = ram_counts.data();
        }
        const uint64_t c0 = hw.cycles, ram0 = interp_ram_cycles, rom0 = interp_rom_cycles,
                       cart0 = interp_cart_ram_cycles, io0 = interp_io_cycles, w0 = wait_credit_cycles;
        for (int f = 0; f < c.frames; f++) cyc_run_frame();
        miss_rom_counts = nullptr;
        miss_ram_counts = nullptr;
        mach_extras.jump_callback = nullptr;
        if (c.start == TRACE_AT_WRITE) {
            ram_write_hook = saved_hook;
            memset(view_watch, 0, 2048);
        }
        // The hash is kept only if the trace came on. A trigger that never fired leaves 0, which
        // the check on single.trace below reports.
        r.trace = trace_on ? trace_hash : 0;
        trace_on = 0;
        r.cycles = hw.cycles - c0;
        r.ram = interp_ram_cycles - ram0;
        r.rom = interp_rom_cycles - rom0;
        r.cart_ram = interp_cart_ram_cycles - cart0;
        r.io = interp_io_cycles - io0;
        r.waited = wait_credit_cycles - w0;
        r.regs = cpu;
        r.mem.assign(hw.ram, hw.ram + sizeof hw.ram);
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.image) + " trace start " + std::to_string(c.start) + " after " +
                     std::to_string(c.hooks));
        const Run runs = run(c, false), single = run(c, true);
        // Lower limits make sure the programs really spent time in RAM and ROM code, so equal
        // results are not just equal zeros.
        if (c.ram_code) EXPECT_GT(single.ram, 10000u);
        EXPECT_GT(single.rom, 10000u);
        EXPECT_EQ(runs.regs.jammed, c.jams ? 1 : 0);
        if (c.start != TRACE_OFF) EXPECT_NE(single.trace, 0u);
        // The credit is not compared between the two runs, only required in the free one: waiting
        // loops must have been credited there, yet every total has to match.
        if (c.waits) EXPECT_GT(runs.waited, 0u);
        EXPECT_EQ(runs.cycles, single.cycles);
        EXPECT_EQ(runs.ram, single.ram);
        EXPECT_EQ(runs.rom, single.rom);
        EXPECT_EQ(runs.cart_ram, single.cart_ram);
        EXPECT_EQ(runs.io, single.io);
        EXPECT_EQ(runs.trace, single.trace);
        EXPECT_EQ(0, memcmp(&runs.regs, &single.regs, sizeof(CpuRegs)));
        EXPECT_TRUE(runs.mem == single.mem);
    }
}

TEST(RuntimeHooks, InterruptPoll) {
    struct Case {
        uint8_t edge, line, i, nmi_before, irq_before;
        uint32_t flags;
        uint8_t nmi_after, irq_after;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0, CPU_POLL, 1, 1},
        {0, 1, 1, 0, 0, CPU_POLL, 0, 0},       // I set masks the line
        {0, 0, 0, 0, 1, CPU_POLL, 0, 0},       // CPU_POLL re-evaluates a latched IRQ
        {0, 0, 0, 0, 1, CPU_POLL_KEEP, 0, 1},  // CPU_POLL_KEEP keeps it
        {0, 1, 0, 0, 0, CPU_POLL_KEEP, 0, 1},
        {1, 0, 0, 0, 0, CPU_POLL_KEEP | CPU_LAST, 1, 0},
        {0, 0, 0, 1, 0, CPU_POLL, 1, 0},       // a poll never clears NMI
    };
    // A plain TEST has no TearDown from the Engine class, so the registers and the IRQ line are
    // saved and put back by hand.
    CpuRegs saved = cpu;
    uint8_t saved_line = hw.irq_line;
    for (const Case& c : cases) {
        cpu.nmi_edge = c.edge;
        hw.irq_line = c.line;
        cpu.i = c.i;
        cpu.nmi_pending = c.nmi_before;
        cpu.irq_pending = c.irq_before;
        // In the rows, edge alone sets the NMI latch, while the IRQ result comes from line and I.
        // With CPU_POLL it replaces the old latch; with CPU_POLL_KEEP an IRQ latched before stays
        // even though the line has dropped.
        cyc_rt_poll_irq(c.flags);
        EXPECT_EQ(cpu.nmi_pending, c.nmi_after);
        EXPECT_EQ(cpu.irq_pending, c.irq_after);
    }
    cpu = saved;
    hw.irq_line = saved_line;
}

TEST(RuntimeHooks, HookCheck) {
    CpuRegs saved = cpu;
    cpu.reset_sequence = cpu.irq_pending = cpu.nmi_pending = 0;
    hooks_active = 0;
    hook_exit = 0;
    last_hook_pc = -1;
    // The low byte of the result says whether to leave translated code: 0 means carry on. With
    // hooks_active at 0 it has to be 0 at any site.
    EXPECT_EQ(cyc_rt_hook_check(0xC219) & 0xFF, 0u);
    EXPECT_EQ(hook_exit, 0);

    hooks_active = 1;
    // Sets each latch alone. A pending reset or interrupt goes before the instruction at this
    // address, so the hook must not be reported yet.
    for (uint8_t CpuRegs::*latch : {&CpuRegs::reset_sequence, &CpuRegs::irq_pending, &CpuRegs::nmi_pending}) {
        cpu.*latch = 1;
        EXPECT_EQ(cyc_rt_hook_check(0xC219) & 0xFF, 0u);
        cpu.*latch = 0;
    }
    EXPECT_EQ(hook_exit, 0);

    last_hook_pc = 0xC219;  // the runner just dispatched this site
    EXPECT_EQ(cyc_rt_hook_check(0xC219) & 0xFF, 0u);
    // The mark is used up by one check, so the next check at the same address leaves again;
    // otherwise a loop back to the site would miss its hook.
    EXPECT_EQ(last_hook_pc, -1);
    EXPECT_EQ(hook_exit, 0);

    uint32_t r = cyc_rt_hook_check(0xC219);
    EXPECT_NE(r & 0xFF, 0u);
    // Bits 8 to 15 carry the high byte of the address passed in: 0xC219 gives 0xC200.
    EXPECT_EQ(r & 0xFF00, 0xC200u);
    EXPECT_EQ(hook_exit, 1);
    hooks_active = 0;
    hook_exit = 0;
    cpu = saved;
}

}  // namespace
