// Public PPU test ROMs: vertical blank and NMI timing, open bus, OAM reads,
// sprite-0 hit and sprite overflow, and nestest's PPU column.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// The suites run at CPU/PPU alignment 2: there the model passes every one of
// them; 10-even_odd_timing and 5.Emulator depend on the alignment through the
// $2001 delays and the OAM-corruption re-enable rule.
constexpr uint8_t kAlignment = 2;

// Reads a byte through mach_peek. A refused read gives -1, which no byte from 0 to 255 can be
// mistaken for.
int peek(uint16_t a) {
    uint8_t v;
    return mach_peek(a, &v) ? v : -1;
}

// The $6000 protocol; the images are iNES 1.0 files that expect 8 KB of work
// RAM at $6000, so the header asks for it (byte 8) when it does not already.
RomResult run_6000(const std::string& rel, int max_frames) {
    RomResult r;
    std::vector<uint8_t> image;
    // The size check covers the 16-byte iNES header, so reading and writing byte 8 below stays in
    // range.
    if (!read_file(testrom_path(rel.c_str()), &image) || image.size() < 16) {
        r.text = "cannot read " + rel;
        return r;
    }
    // Only a zero is replaced: an image that already states a RAM size in byte 8 keeps it.
    if (image[8] == 0) image[8] = 1;
    std::string err;
    if (!romrun_load_image(image, &err)) {
        r.text = err;
        return r;
    }
    // Power on comes after the image is loaded and before the protocol run, and it is what fixes
    // the alignment for this run.
    romrun_power_on(kAlignment);
    r = romrun_6000_run(max_frames);
    return r;
}

// For ROMs that leave their result in a memory byte instead of using the $6000 protocol. Nothing
// signals the end, so the ROM gets a fixed number of frames and must be done by then. A load
// failure and an unreadable address both give -1, which cannot equal the expected pass value of 1.
int run_zeropage(const std::string& rel, int frames, uint16_t address) {
    std::string err;
    if (!romrun_load(testrom_path(rel.c_str()), &err)) return -1;
    romrun_power_on(kAlignment);
    romrun_frames(frames);
    return peek(address);
}

void expect_6000_pass(const std::string& rel, int frames) {
    RomResult r = run_6000(rel, frames);
    // Checked apart from the status, so a ROM that ran out of frames is reported differently from
    // one that finished with an error code.
    EXPECT_TRUE(r.finished) << rel << " did not finish in " << frames << " frames\n" << r.text;
    EXPECT_EQ(r.status, 0) << rel << "\n" << r.text;
}

}  // namespace

class RomPpuVblNmi : public ::testing::TestWithParam<const char*> {};

TEST_P(RomPpuVblNmi, Passes) {
    REQUIRE_TESTROMS();
    // The 3600 frames are an upper limit, about one minute of NTSC time.
    expect_6000_pass(std::string("ppu_vbl_nmi/rom_singles/") + GetParam(), 3600);
}

INSTANTIATE_TEST_SUITE_P(Singles, RomPpuVblNmi,
                         ::testing::Values("01-vbl_basics.nes", "02-vbl_set_time.nes", "03-vbl_clear_time.nes",
                                           "04-nmi_control.nes", "05-nmi_timing.nes", "06-suppression.nes",
                                           "07-nmi_on_timing.nes", "08-nmi_off_timing.nes",
                                           "09-even_odd_frames.nes", "10-even_odd_timing.nes"));

TEST(RomPpu, OpenBus) {
    REQUIRE_TESTROMS();
    expect_6000_pass("ppu_open_bus/ppu_open_bus.nes", 3600);
}

TEST(RomPpu, OamRead) {
    REQUIRE_TESTROMS();
    expect_6000_pass("oam_read/oam_read.nes", 3600);
}

class RomPpuSpriteHit : public ::testing::TestWithParam<const char*> {};

TEST_P(RomPpuSpriteHit, Passes) {
    REQUIRE_TESTROMS();
    const std::string rel = std::string("sprite_hit_tests_2005.10.05/") + GetParam();
    // These ROMs keep their result code at $F8, where 1 means passed; other values name the failed
    // check. The comparison therefore prints the failing number as the actual value.
    EXPECT_EQ(run_zeropage(rel, 600, 0x00F8), 1) << rel;
}

INSTANTIATE_TEST_SUITE_P(All, RomPpuSpriteHit,
                         ::testing::Values("01.basics.nes", "02.alignment.nes", "03.corners.nes", "04.flip.nes",
                                           "05.left_clip.nes", "06.right_edge.nes", "07.screen_bottom.nes",
                                           "08.double_height.nes", "09.timing_basics.nes",
                                           "10.timing_order.nes", "11.edge_timing.nes"));

class RomPpuSpriteOverflow : public ::testing::TestWithParam<const char*> {};

TEST_P(RomPpuSpriteOverflow, Passes) {
    REQUIRE_TESTROMS();
    const std::string rel = std::string("sprite_overflow_tests/") + GetParam();
    // Same convention as the sprite-hit ROMs: 600 frames, then 1 at $F8 for a pass.
    EXPECT_EQ(run_zeropage(rel, 600, 0x00F8), 1) << rel;
}

INSTANTIATE_TEST_SUITE_P(All, RomPpuSpriteOverflow,
                         ::testing::Values("1.Basics.nes", "2.Details.nes", "3.Timing.nes", "4.Obscure.nes",
                                           "5.Emulator.nes"));

// nestest's PPU column ("PPU:line,dot") before every instruction.
TEST(RomPpu, NestestPpuColumn) {
    REQUIRE_TESTROMS();
    std::string err;
    ASSERT_TRUE(romrun_nestest_start(testrom_path("nestest/nestest.nes"), &err)) << err;
    FILE* f = fopen(testrom_path("nestest/nestest.log").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char buf[256];
    int line_no = 0;
    while (fgets(buf, sizeof buf, f)) {
        const std::string l(buf);
        const size_t at = l.find("PPU:");
        // A line without the column is skipped without stepping the CPU, so only lines that
        // describe an instruction use one up.
        if (at == std::string::npos) continue;
        line_no++;
        // The line number takes three characters after "PPU:", then a comma, then the dot. For
        // "PPU: 12,345", offset 4 reads " 12" (atoi skips the blank and stops at the comma) and
        // offset 8 reads "345".
        const int line = atoi(l.c_str() + at + 4);
        const int dot = atoi(l.c_str() + at + 8);
        // The log gives the state before each instruction, so the comparison has to come before
        // cpu_step; stepping first would shift every line by one instruction.
        if (ppu.scanline != line || ppu.dot != dot) {
            // FAIL returns from the test at once, so the log is closed first.
            fclose(f);
            FAIL() << "line " << line_no << ": expected PPU " << line << "," << dot << " got " << ppu.scanline
                   << "," << ppu.dot << "\n" << l;
        }
        cpu_step();
    }
    fclose(f);
    // Guards against an empty or shortened log, with which the loop would end early and find no
    // difference.
    EXPECT_EQ(line_no, 8991);
}
