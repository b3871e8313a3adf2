// Translated code against the interpreter: the same program run with native
// dispatch on and off must give identical bus traces and machine hashes.
#include "support/fixtures.h"
#include "support/romrun.h"
#include "engine/modapi.h"
#include "engine/native.h"
#include "engine/ramview.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#define GEN_IMAGE_TABLES(name)                                              \
    extern const NativeWindow name##_native_windows[NATIVE_ENTRIES];      \
    extern const NativeEdge name##_native_edges[NATIVE_EDGE_ROWS];
GEN_IMAGE_TABLES(gen_cpu)
GEN_IMAGE_TABLES(gen_uxrom)
GEN_IMAGE_TABLES(gen_mmc3)
GEN_IMAGE_TABLES(gen_fuzz1)
GEN_IMAGE_TABLES(gen_fuzz2)
GEN_IMAGE_TABLES(gen_fuzz3)
GEN_IMAGE_TABLES(gen_calls)
GEN_IMAGE_TABLES(gen_unmask)

namespace {

struct GenImageTables {
    const char* name;
    const NativeWindow* windows;
    const NativeEdge* edges;
};

struct FrameRecord {
    uint64_t trace_hash;
    uint64_t state_hash;
    uint64_t mem_hash;
    uint16_t pc;
    uint64_t native_cycles;  // translated-code cycles so far
};

struct RunResult {
    std::vector<FrameRecord> frames;
    std::vector<std::string> trace_texts;  // full trace of each chosen frame
    uint64_t native_cycles = 0;
    uint64_t total_cycles = 0;
    std::vector<uint8_t> ram;  // at the end
    uint64_t watched_writes = 0;  // calls of the RAM-write hook and a hash of their arguments
    uint64_t watched_hash = 0;
};

// Every RAM byte watched, as RAM views watch their code: writes that change
// a watched byte reach the hook from translated code as from the interpreter.
uint64_t watch_count, watch_hash;
void watch_hook(uint16_t index, uint8_t value) {
    watch_count++;
    watch_hash = cyc_hash_mix(watch_hash, (uint64_t)index << 8 | value);
}

// Called before each frame of run_image when set (frame index).
std::function<void(int)> before_frame;

// Runs `frames` frames of an image from power-on, the bus trace on all the
// time and written out as text for the frames in `text_frames`.
RunResult run_image(const GenImageTables& img, bool native, int frames, const std::vector<int>& text_frames,
                    int alignment = 0) {
    RunResult r;
    std::string err;
    if (!romrun_load(asm_image_path(img.name), &err)) {
        ADD_FAILURE() << err;
        return r;
    }
    if (alignment) romrun_power_on((uint8_t)alignment);
    cyc_native_set_tables(img.windows, img.edges);
    native_enabled = native ? 1 : 0;
    native_cycles = 0;
    frame_counter = 0;
    cyc_trace_reset();
    trace_on = 1;
    auto saved_hook = ram_write_hook;
    ram_write_hook = watch_hook;
    memset(view_watch, 1, 2048);
    watch_count = watch_hash = 0;
    uint64_t c0 = hw.cycles;
    for (int f = 0; f < frames; f++) {
        char* buf = nullptr;
        size_t len = 0;
        FILE* mem = nullptr;
        if (std::find(text_frames.begin(), text_frames.end(), f) != text_frames.end()) {
            mem = open_memstream(&buf, &len);
            trace_file = mem;
        }
        if (before_frame) before_frame(f);
        cyc_run_frame();
        if (mem) {
            trace_file = nullptr;
            fclose(mem);
            r.trace_texts.emplace_back(buf, len);
            free(buf);
        }
        r.frames.push_back({trace_hash, mach_state_hash(), mach_mem_hash(), cpu.pc, native_cycles});
    }
    trace_on = 0;
    memset(view_watch, 0, 2048);
    ram_write_hook = saved_hook;
    r.watched_writes = watch_count;
    r.watched_hash = watch_hash;
    r.native_cycles = native_cycles;
    r.total_cycles = hw.cycles - c0;
    r.ram.assign(hw.ram, hw.ram + sizeof hw.ram);
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = 1;
    return r;
}

// First differing line of two traces, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t pa = 0, pb = 0;
    int line = 1;
    while (pa < a.size() || pb < b.size()) {
        size_t ea = a.find('\n', pa), eb = b.find('\n', pb);
        std::string la = a.substr(pa, ea == std::string::npos ? std::string::npos : ea - pa);
        std::string lb = b.substr(pb, eb == std::string::npos ? std::string::npos : eb - pb);
        if (la != lb) return "line " + std::to_string(line) + ": interp \"" + la + "\" native \"" + lb + "\"";
        if (ea == std::string::npos || eb == std::string::npos) break;
        pa = ea + 1;
        pb = eb + 1;
        line++;
    }
    return "none";
}

// Runs the image both ways and compares; returns the native run.
RunResult expect_equal_runs(const GenImageTables& img, int frames, const std::vector<int>& text_frames,
                            double min_native_share, int alignment = 0) {
    RunResult interp = run_image(img, false, frames, text_frames, alignment);
    RunResult native = run_image(img, true, frames, text_frames, alignment);
    if (interp.frames.size() != (size_t)frames || native.frames.size() != (size_t)frames) {
        ADD_FAILURE() << img.name << ": runs incomplete";
        return native;
    }
    EXPECT_EQ(interp.total_cycles, native.total_cycles);
    EXPECT_EQ(interp.watched_writes, native.watched_writes);
    EXPECT_EQ(interp.watched_hash, native.watched_hash);
    EXPECT_GT(interp.watched_writes, 0u);
    for (int f = 0; f < frames; f++) {
        const FrameRecord& a = interp.frames[f];
        const FrameRecord& b = native.frames[f];
        if (a.trace_hash != b.trace_hash || a.state_hash != b.state_hash || a.mem_hash != b.mem_hash) {
            ADD_FAILURE() << img.name << ": frame " << f << " differs (pc interp $" << std::hex << a.pc
                          << " native $" << b.pc << std::dec << ")";
            break;
        }
    }
    EXPECT_EQ(interp.trace_texts.size(), text_frames.size());
    for (size_t k = 0; k < interp.trace_texts.size() && k < native.trace_texts.size(); k++) {
        EXPECT_TRUE(interp.trace_texts[k] == native.trace_texts[k])
            << img.name << " frame " << text_frames[k]
            << " trace: " << first_difference(interp.trace_texts[k], native.trace_texts[k]);
        EXPECT_FALSE(interp.trace_texts[k].empty());
    }
    EXPECT_EQ(interp.native_cycles, 0u);
    double share = native.total_cycles ? (double)native.native_cycles / (double)native.total_cycles : 0;
    EXPECT_GE(share, min_native_share) << img.name << ": native share " << share;
    return native;
}

}  // namespace

// Branches in and across slices and windows, JSR/RTS/RTI, JMP ($02FF), BRK,
// unofficial opcodes, dummy reads and writes, straddling instructions,
// NMI and frame IRQ mid-slice, then JAM (frames after it are jam cycles).
TEST(GenEqual, CpuProgramMatchesInterpreter) {
    expect_equal_runs({"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges}, 40, {5}, 0.3);
}

// Other CPU/PPU alignments move every interrupt to another cycle of the slices.
TEST(GenEqual, CpuProgramMatchesInterpreterAtEveryAlignment) {
    for (int alignment = 1; alignment < 4; alignment++) {
        SCOPED_TRACE(alignment);
        expect_equal_runs({"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges}, 34, {12}, 0.3, alignment);
    }
}

// UxROM: code in switched banks, switching banks from the fixed bank and
// from a switched bank, and a straddling instruction whose next window does
// not hold page + 1 (left to the interpreter).
TEST(GenEqual, UxromBankSwitchesMatchInterpreter) {
    expect_equal_runs({"gen_uxrom", gen_uxrom_native_windows, gen_uxrom_native_edges}, 40, {7}, 0.5);
}

// MMC3: banks switched through $8000/$8001 in both PRG modes, code run in
// every switchable window, a trampoline that switches its own window, an
// instruction straddling into $A000 with page + 1 there and without, and
// the scanline IRQ switching R7 and running code there, landing anywhere.
TEST(GenEqual, Mmc3BankSwitchesAndScanlineIrqMatchInterpreter) {
    RunResult native =
        expect_equal_runs({"gen_mmc3", gen_mmc3_native_windows, gen_mmc3_native_edges}, 300, {3, 150, 299}, 0.9);
    ASSERT_EQ(native.ram.size(), 2048u);
    // The program got everywhere it claims to: every bank's marker, the
    // trampoline finished in bank 3, IRQs taken, main-loop passes.
    for (int k = 0; k <= 14; k++) EXPECT_EQ(native.ram[0x10 + k], k) << "bank " << k;
    EXPECT_EQ(native.ram[0x07], 0x23);
    EXPECT_GE(native.ram[0x09], 5) << "IRQs in the last frame";
    EXPECT_GT(native.ram[0x05] | native.ram[0x06] << 8, 300);
}

// Calls and returns that translated code keeps to itself (a JSR into its
// own slice, an RTS back to the return point of a JSR there) against those
// it leaves to the dispatch (other windows, RAM code, code reached only
// indirectly, return addresses rewritten on the stack, a return read from
// open bus, the stack pointer wrapping), with the frame IRQ and NMI landing on every cycle of them
// over the frames, at every alignment.
TEST(GenEqual, CallsAndReturnsMatchInterpreter) {
    for (int alignment = 0; alignment < 4; alignment++) {
        SCOPED_TRACE(alignment);
        RunResult native =
            expect_equal_runs({"gen_calls", gen_calls_native_windows, gen_calls_native_edges}, 40, {9}, 0.5, alignment);
        ASSERT_EQ(native.ram.size(), 2048u);
        // Every kind of call ran, the skipped code never did, and both
        // interrupts were logged.
        for (uint16_t counter : {0x11, 0x14, 0x17, 0x18, 0x19}) EXPECT_NE(native.ram[counter], 0) << "$" << std::hex << counter;
        EXPECT_EQ(native.ram[0x15], 0);
        EXPECT_EQ(native.ram[0x16], 0);
        int kinds[2] = {0, 0};
        for (int i = 0; i < native.ram[0x21]; i++) kinds[native.ram[0x600 + i] & 1]++;
        EXPECT_GT(kinds[0], 0) << "IRQs logged";
        EXPECT_GT(kinds[1], 0) << "NMIs logged";
    }
}

// I cleared inside a credited stretch while the frame IRQ holds the line
// high: by CLI, by PLP and by RTI, CLI followed by SEI, a NOP or a taken
// branch, a PLP that keeps I set, and NMI edges landing in the stretch
// (vertical blank, and the NMI turned off and on in it), each case after a
// delay that moves it across the stretch, at every alignment. Each IRQ is
// logged with its case and the INXs run since the unmask: it must come
// after the instruction that follows CLI or PLP, and right after RTI.
TEST(GenEqual, UnmaskingWithTheIrqLineHighMatchesInterpreter) {
    // INXs run before the IRQ, by case; -1: no IRQ may come.
    const int expected[9] = {-1, 1, 1, 0, 0, 0, 0, -1, -1};
    for (int alignment = 0; alignment < 4; alignment++) {
        SCOPED_TRACE(alignment);
        RunResult native =
            expect_equal_runs({"gen_unmask", gen_unmask_native_windows, gen_unmask_native_edges}, 40, {21}, 0.3,
                              alignment);
        ASSERT_EQ(native.ram.size(), 2048u);
        // Cases an NMI came in (bit 7) may take the IRQ late.
        bool seen[9] = {};
        for (int i = 0; i < 128; i++) {
            const int kind = native.ram[0x300 + i], count = native.ram[0x380 + i];
            if (kind == 0 || kind & 0x80) continue;
            ASSERT_LT(kind, 9) << "log entry " << i;
            seen[kind] = true;
            EXPECT_EQ(count, expected[kind]) << "case " << kind << ", log entry " << i;
        }
        for (int kind = 1; kind < 9; kind++) {
            if (expected[kind] >= 0) {
                EXPECT_TRUE(seen[kind]) << "no IRQ logged in case " << kind;
            }
        }
        bool edge_case_nmi = false;
        for (int i = 0; i < 128; i++) edge_case_nmi |= (native.ram[0x400 + i] & 0x7F) == 8;
        EXPECT_TRUE(edge_case_nmi) << "no NMI came in the case that turns it off and on";
    }
}

// A jump callback that acts on the return it sees: on the first return from
// `near` into `nest` after frame 4 it patches the operand of the LDA that
// follows (LDA $11 becomes LDA $12), so the page runs interpreted from that
// instruction on, in both runs. The patch is undone before each run.
namespace {
uint32_t nest_lda_operand;  // PRG offset of the operand
uint16_t nest_return;       // CPU address of the LDA
bool nest_patched;
void patch_on_return() {
    if (!nest_patched && frame_counter >= 5 && cpu.pc == nest_return)
        nest_patched = cyc_mod_rom_patch_set(nest_lda_operand, 0x11, 0x12);
}
void unpatch_nest() {
    if (nest_patched) cyc_mod_rom_patch_remove(nest_lda_operand);
    nest_patched = false;
}
}  // namespace

TEST(GenEqual, JumpCallbackPatchingTheReturnPointMatchesInterpreter) {
    const GenImageTables img = {"gen_calls", gen_calls_native_windows, gen_calls_native_edges};
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(img.name), &err)) << err;
    // nest: JSR near; LDA $11; JSR far; RTS
    const uint8_t code[] = {0xA5, 0x11, 0x20, 0x00, 0xE8, 0x60};
    nest_lda_operand = 0;
    for (uint32_t i = 3; i + sizeof code <= cart.prg_size && !nest_lda_operand; i++)
        if (memcmp(cart.prg_rom + i, code, sizeof code) == 0 && cart.prg_rom[i - 3] == 0x20) nest_lda_operand = i + 1;
    ASSERT_NE(nest_lda_operand, 0u) << "nest's LDA";
    nest_return = (uint16_t)(0xC000 + nest_lda_operand - 1);
    unpatch_nest();
    before_frame = [](int f) {
        if (f == 0) unpatch_nest();
    };
    mach_extras.jump_callback = patch_on_return;
    expect_equal_runs(img, 12, {5}, 0.1);
    EXPECT_TRUE(nest_patched) << "the callback patched the page";
    mach_extras.jump_callback = nullptr;
    before_frame = nullptr;
    unpatch_nest();
}

// Differential fuzz: random instruction streams (overlapping starts, forward
// branches into operands, random addresses, unstable stores, BRK, NMI and IRQ
// at random points), translated at build time and run both ways.
TEST(GenEqual, RandomStreamsMatchInterpreter) {
    const GenImageTables images[] = {
        {"gen_fuzz1", gen_fuzz1_native_windows, gen_fuzz1_native_edges},
        {"gen_fuzz2", gen_fuzz2_native_windows, gen_fuzz2_native_edges},
        {"gen_fuzz3", gen_fuzz3_native_windows, gen_fuzz3_native_edges},
    };
    for (const GenImageTables& img : images) {
        SCOPED_TRACE(img.name);
        expect_equal_runs(img, 30, {3}, 0.05);
    }
}

// A mod's ROM patch on an opcode byte of translated code: the patched page
// runs interpreted while the patch lives, so both runs obey it; once it is
// removed, translated code runs that page again.
TEST(GenEqual, RomPatchOnTranslatedOpcodeMatchesInterpreter) {
    const GenImageTables img = {"gen_cpu", gen_cpu_native_windows, gen_cpu_native_edges};
    const int kFrames = 25, kSet = 5, kRemove = 15;
    RunResult plain = run_image(img, true, kFrames, {});
    // "lda acc / clc / adc #1 / sta acc" in the branch test: ADC becomes SBC.
    const uint8_t code[] = {0xA5, 0x15, 0x18, 0x69, 0x01, 0x85, 0x15};
    uint32_t opcode = 0;
    for (uint32_t i = 0; i + sizeof code <= cart.prg_size && !opcode; i++)
        if (memcmp(cart.prg_rom + i, code, sizeof code) == 0) opcode = i + 3;
    ASSERT_NE(opcode, 0u) << "the branch test's ADC";
    ASSERT_TRUE(gen_cpu_native_windows[(opcode >> 12) * 8 + ((0x8000 + opcode) >> 12 & 7)].starts)
        << "the patched byte lies in translated code";
    before_frame = [&](int f) {
        if (f == kSet) {
            ASSERT_TRUE(cyc_mod_rom_patch_set(opcode, 0x69, 0xE9));
        }
        if (f == kRemove) {
            ASSERT_TRUE(cyc_mod_rom_patch_remove(opcode));
        }
    };
    RunResult native = expect_equal_runs(img, kFrames, {kSet, kRemove - 1, kRemove}, 0.3);
    before_frame = nullptr;
    ASSERT_EQ(native.frames.size(), (size_t)kFrames);
    EXPECT_EQ(native.frames[kSet - 1].state_hash, plain.frames[kSet - 1].state_hash);
    EXPECT_NE(native.frames[kSet].mem_hash, plain.frames[kSet].mem_hash) << "the patch changed the run";
    auto spent = [&](const RunResult& r, int f) { return r.frames[f].native_cycles - r.frames[f - 1].native_cycles; };
    EXPECT_LT(spent(native, kSet + 2), spent(plain, kSet + 2)) << "the patched page ran interpreted";
    EXPECT_GT(spent(native, kSet + 2), 0u) << "other pages stayed native";
    EXPECT_GT(spent(native, kRemove + 2), spent(native, kSet + 2)) << "native again once the patch is gone";
}
