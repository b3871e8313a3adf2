// CPU test ROMs that need no PPU or APU accuracy: instruction behaviour
// singles ($6000 protocol) and the dummy-read screen test.
#include <gtest/gtest.h>
#include <string>
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// Runs CPU test ROMs and turns each one's own verdict into a test result. Most report a status
// code and text through romrun_6000, and one parameterized test body serves all the path tables,
// each table being instantiated as its own group. A separate test repeats a few of the instruction
// ROMs with a different clock argument. The last test has no status code to read, so it steps
// frame by frame and searches the screen text for a verdict.
struct Single {
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Single.
// Without it a failing parameter would be printed as the raw bytes of a pointer instead of the
// path.
void PrintTo(const Single& s, std::ostream* os) { *os << s.path; }

class RomCpu6000 : public ::testing::TestWithParam<Single> {};

TEST_P(RomCpu6000, Passes) {
    REQUIRE_TESTROMS();
    RomResult r = romrun_6000(testrom_path(GetParam().path), 3600);
    // A ROM that gives no result within 3600 frames, about a minute of NTSC time, fails here. The
    // checks are EXPECT, so the status, its text and the frame count are still reported after a
    // failure.
    EXPECT_TRUE(r.finished) << "no result after " << r.frames << " frames\n" << r.text;
    EXPECT_EQ(r.status, 0) << r.text;
    RecordProperty("frames", r.frames);
}

const Single kInstrSingles[] = {
    {"instr_test-v5/rom_singles/01-basics.nes"},    {"instr_test-v5/rom_singles/02-implied.nes"},
    {"instr_test-v5/rom_singles/03-immediate.nes"}, {"instr_test-v5/rom_singles/04-zero_page.nes"},
    {"instr_test-v5/rom_singles/05-zp_xy.nes"},     {"instr_test-v5/rom_singles/06-absolute.nes"},
    {"instr_test-v5/rom_singles/07-abs_xy.nes"},    {"instr_test-v5/rom_singles/08-ind_x.nes"},
    {"instr_test-v5/rom_singles/09-ind_y.nes"},     {"instr_test-v5/rom_singles/10-branches.nes"},
    {"instr_test-v5/rom_singles/11-stack.nes"},     {"instr_test-v5/rom_singles/12-jmp_jsr.nes"},
    {"instr_test-v5/rom_singles/13-rts.nes"},       {"instr_test-v5/rom_singles/14-rti.nes"},
    {"instr_test-v5/rom_singles/15-brk.nes"},       {"instr_test-v5/rom_singles/16-special.nes"},
};

const Single kMiscSingles[] = {
    {"instr_misc/rom_singles/01-abs_x_wrap.nes"},
    {"instr_misc/rom_singles/02-branch_wrap.nes"},
    {"instr_misc/rom_singles/03-dummy_reads.nes"},
    {"instr_misc/rom_singles/04-dummy_reads_apu.nes"},
};

// These also lean on the APU (frame IRQ, DMC DMA, length timer) and the PPU (NMI).
const Single kInterrupts[] = {
    {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes"},
    {"cpu_interrupts_v2/rom_singles/2-nmi_and_brk.nes"},
    {"cpu_interrupts_v2/rom_singles/3-nmi_and_irq.nes"},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes"},
    {"cpu_interrupts_v2/rom_singles/5-branch_delays_irq.nes"},
};

const Single kTiming[] = {
    {"instr_timing/rom_singles/1-instr_timing.nes"},
    {"instr_timing/rom_singles/2-branch_timing.nes"},
};

// Both ask for a reset press ($81) part-way.
const Single kReset[] = {
    {"cpu_reset/ram_after_reset.nes"},
    {"cpu_reset/registers.nes"},
};

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique within an instantiation, so a raw path cannot serve.
std::string name_of(const ::testing::TestParamInfo<Single>& info) { return romrun_test_name(info.param.path); }

// A table runs only through a line like this one; the prefix lets a test filter pick one group.
INSTANTIATE_TEST_SUITE_P(InstrTestV5, RomCpu6000, ::testing::ValuesIn(kInstrSingles), name_of);
INSTANTIATE_TEST_SUITE_P(InstrMisc, RomCpu6000, ::testing::ValuesIn(kMiscSingles), name_of);
INSTANTIATE_TEST_SUITE_P(CpuInterrupts, RomCpu6000, ::testing::ValuesIn(kInterrupts), name_of);
INSTANTIATE_TEST_SUITE_P(InstrTiming, RomCpu6000, ::testing::ValuesIn(kTiming), name_of);
INSTANTIATE_TEST_SUITE_P(CpuReset, RomCpu6000, ::testing::ValuesIn(kReset), name_of);

// Instruction tests that do not time the PPU also pass on the PAL clock
// (16 ticks per cycle, 3.2 dots).
TEST(RomCpuPal, InstructionSinglesPass) {
    REQUIRE_TESTROMS();
    for (const char* path : {"instr_test-v5/rom_singles/01-basics.nes", "instr_test-v5/rom_singles/10-branches.nes",
                             "instr_test-v5/rom_singles/15-brk.nes"}) {
        RomResult r = romrun_6000(testrom_path(path), 3600, 1);
        // EXPECT lets the loop go on to the remaining ROMs, and the path in the message tells
        // which one failed.
        EXPECT_TRUE(r.finished) << path << ": no result after " << r.frames << " frames";
        EXPECT_EQ(r.status, 0) << path << "\n" << r.text;
    }
}

TEST(RomCpuScreen, DummyReads) {
    REQUIRE_TESTROMS();
    std::string err;
    ASSERT_TRUE(romrun_load(testrom_path("cpu_dummy_reads/cpu_dummy_reads.nes"), &err)) << err;
    std::string text;
    // Stops at the first frame showing a verdict, or after 600 frames without one. The last screen
    // read stays in text, so a timeout fails below with that screen as its message.
    for (int i = 0; i < 600; i++) {
        romrun_frame();
        text = romrun_screen_text();
        if (text.find("Passed") != std::string::npos || text.find("Failed") != std::string::npos ||
            text.find("Error") != std::string::npos)
            break;
    }
    EXPECT_NE(text.find("Passed"), std::string::npos) << text;
}

}  // namespace
