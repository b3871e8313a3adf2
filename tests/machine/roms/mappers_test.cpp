// Public test ROMs on MMC1 and MMC3 boards: the MMC3 scanline-counter
// singles, the mapper-1 combined CPU/PPU/APU ROMs and the MMC1 A12 picture.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <tuple>
#include "engine/trace.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "platform/png.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct Rom {
    const char* path;
    int frames;
    // The modelled timing rules are alignment-dependent: bit n set when the
    // ROM passes at alignment n; elsewhere it gives `elsewhere`.
    unsigned passing = 0xF;
    int elsewhere = 0;
};

// $6000 protocol from a zero-filled RAM: the combined ROMs keep their test
// index in RAM that only some of their banks clear, so they assume RAM
// starts at zero.
RomResult run_6000_zero_ram(const std::string& path, uint8_t alignment, int max_frames) {
    RomResult r;
    std::string err;
    if (!romrun_load(path, &err)) {
        r.text = err;
        return r;
    }
    mach_set_ram_fill(MACH_RAM_ZEROS);
    romrun_power_on(alignment);
    r = romrun_6000_run(max_frames);
    mach_set_ram_fill(MACH_RAM_PATTERN);
    return r;
}

// A ROM and the CPU/PPU alignment chosen at power-on.
using RomAtAlignment = std::tuple<Rom, int>;

void PrintTo(const Rom& r, std::ostream* os) { *os << r.path; }

std::string name_of(const ::testing::TestParamInfo<RomAtAlignment>& info) {
    return romrun_test_name(std::get<0>(info.param).path) + "_a" + std::to_string(std::get<1>(info.param));
}

class RomMapper6000 : public ::testing::TestWithParam<RomAtAlignment> {};

TEST_P(RomMapper6000, Passes) {
    REQUIRE_TESTROMS();
    const auto [rom, alignment] = GetParam();
    RomResult r = run_6000_zero_ram(testrom_path(rom.path), (uint8_t)alignment, rom.frames);
    EXPECT_TRUE(r.finished) << "no result after " << r.frames << " frames\n" << r.text;
    EXPECT_EQ(r.status, (rom.passing >> alignment & 1) ? 0 : rom.elsewhere) << r.text;
}

// The modelled MMC3 is the later revision (IRQ also when the counter is
// reloaded to 0), so 6-MMC3_alt, which expects the earlier revision, is
// left out here and checked below. The IRQ line is updated at tick 7 and
// the line-0 A12 edge falls before it at alignments 0, 2 and 3, so the IRQ
// lands a cycle before the test's window there (#2).
const Rom kMmc3Singles[] = {
    {"mmc3_test_2/rom_singles/1-clocking.nes", 3600},
    {"mmc3_test_2/rom_singles/2-details.nes", 3600},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 3600},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 3600, 1u << 1, 2},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 3600},
};

const Rom kMmc1Combined[] = {
    {"instr_test-v5/all_instrs.nes", 6000},
    {"instr_test-v5/official_only.nes", 6000},
    {"instr_misc/instr_misc.nes", 6000},
    {"instr_timing/instr_timing.nes", 6000},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 6000},
    {"apu_test/apu_test.nes", 6000},
};

// Its part 10 passes only at alignment 2, like the single (see ppu_test.cpp);
// the combined ROM reports any failed part as 1.
const Rom kMmc1CombinedPpu[] = {
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 6000, 1u << 2, 1},
};

INSTANTIATE_TEST_SUITE_P(Mmc3Singles, RomMapper6000,
                         ::testing::Combine(::testing::ValuesIn(kMmc3Singles), ::testing::Range(0, 4)), name_of);
INSTANTIATE_TEST_SUITE_P(Mmc1Combined, RomMapper6000,
                         ::testing::Combine(::testing::ValuesIn(kMmc1Combined), ::testing::Values(0)), name_of);
INSTANTIATE_TEST_SUITE_P(Mmc1CombinedPpu, RomMapper6000,
                         ::testing::Combine(::testing::ValuesIn(kMmc1CombinedPpu), ::testing::Range(0, 4)),
                         name_of);

TEST(RomMapperMmc3, AltRevisionSingleFailsOnTheModelledRevision) {
    REQUIRE_TESTROMS();
    RomResult r = romrun_6000(testrom_path("mmc3_test_2/rom_singles/6-MMC3_alt.nes"), 3600);
    ASSERT_TRUE(r.finished) << r.text;
    EXPECT_NE(r.status, 0) << "the earlier revision's behaviour is not modelled\n" << r.text;
}

uint64_t frame_hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint16_t px : ppu_frame) h = (h ^ px) * 1099511628211ull;
    return h;
}

// Golden picture after 120 frames, checked by eye when it was recorded. The
// program is built for SNROM (8 KB work RAM disabled through CHR bit 4), so
// byte 8 declares that RAM; the iNES default for mapper 1 would be 32 KB.
TEST(RomMapperMmc1, A12PictureMatchesGolden) {
    REQUIRE_TESTROMS();
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(testrom_path("MMC1_A12/mmc1_a12.nes"), &img));
    img[8] = 1;
    std::string err;
    ASSERT_TRUE(romrun_load_image(img, &err)) << err;
    ASSERT_TRUE(cart_mmc1_snrom());
    romrun_frames(120);
    if (const char* out = getenv("CYC_MMC1_A12_PNG")) cyc_png_write(out, mach_frame_rgba(), 256, 240);
    EXPECT_EQ(frame_hash(), 0xa693c6e818582c3dull) << std::hex << "frame hash " << frame_hash();
}

}  // namespace
