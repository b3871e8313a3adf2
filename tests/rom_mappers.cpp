// Public test ROMs on MMC1 and MMC3 boards: the MMC3 scanline-counter
// singles, the mapper-1 combined CPU/PPU/APU ROMs and the MMC1 A12 picture.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "engine/trace.h"
#include "host/files.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct Rom {
    const char* path;
    int frames;
    // Non-null: the model is known to fail this ROM at alignment 0, for this
    // reason. The case then reports a skip while it fails, and fails once it
    // passes, so the note is dropped when the fault is mended.
    const char* known_failure = nullptr;
};


// $6000 protocol from a zero-filled RAM: the combined ROMs keep their test
// index in RAM that only some of their banks clear, so they assume RAM
// starts at zero.
RomResult run_6000_zero_ram(const std::string& path, int max_frames) {
    RomResult r;
    std::string err;
    if (!romrun_load(path, &err)) {
        r.text = err;
        return r;
    }
    mach_set_ram_fill(MACH_RAM_ZEROS);
    romrun_power_on(0);
    r = romrun_6000_run(max_frames);
    mach_set_ram_fill(MACH_RAM_PATTERN);
    return r;
}

void PrintTo(const Rom& r, std::ostream* os) { *os << r.path; }

std::string name_of(const ::testing::TestParamInfo<Rom>& info) { return romrun_test_name(info.param.path); }

class RomMapper6000 : public ::testing::TestWithParam<Rom> {};

TEST_P(RomMapper6000, Passes) {
    REQUIRE_TESTROMS();
    RomResult r = run_6000_zero_ram(testrom_path(GetParam().path), GetParam().frames);
    if (const char* why = GetParam().known_failure) {
        ASSERT_FALSE(r.finished && r.status == 0) << "passes now: remove its known-failure note";
        GTEST_SKIP() << "known failure (status " << r.status << "): " << why << "\n" << r.text;
    }
    EXPECT_TRUE(r.finished) << "no result after " << r.frames << " frames\n" << r.text;
    EXPECT_EQ(r.status, 0) << r.text;
}

// The modelled MMC3 is the later revision (IRQ also when the counter is
// reloaded to 0), so 6-MMC3_alt, which expects the earlier revision, is
// left out here and checked below.
const Rom kMmc3Singles[] = {
    {"mmc3_test_2/rom_singles/1-clocking.nes", 3600},
    {"mmc3_test_2/rom_singles/2-details.nes", 3600},
    {"mmc3_test_2/rom_singles/3-A12_clocking.nes", 3600},
    {"mmc3_test_2/rom_singles/4-scanline_timing.nes", 3600,
     "#2, the scanline-0 IRQ comes one CPU cycle early; passes only at alignment 1"},
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 3600},
};

const Rom kMmc1Combined[] = {
    {"instr_test-v5/all_instrs.nes", 6000},
    {"instr_test-v5/official_only.nes", 6000},
    {"instr_misc/instr_misc.nes", 6000},
    {"instr_timing/instr_timing.nes", 6000},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 6000},
    {"ppu_vbl_nmi/ppu_vbl_nmi.nes", 6000,
     "its part 10 (even_odd_timing #3, odd-frame dot skipped too late) passes only at alignment 2"},
    {"apu_test/apu_test.nes", 6000},
};

INSTANTIATE_TEST_SUITE_P(Mmc3Singles, RomMapper6000, ::testing::ValuesIn(kMmc3Singles), name_of);
INSTANTIATE_TEST_SUITE_P(Mmc1Combined, RomMapper6000, ::testing::ValuesIn(kMmc1Combined), name_of);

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
