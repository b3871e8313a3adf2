// Fast paths against the full half-dot model: the same ROM run with the PPU's
// fast paths on and forced off gives identical machine state and memory
// hashes, line records and sprite map after every frame.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

std::vector<FrameHashes> run(const std::string& path, int frames, bool fast, int alignment, int region) {
    std::vector<FrameHashes> out;
    std::vector<uint8_t> image;
    if (!read_file(path, &image) || image.size() < 16) return out;
    if (image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    if (!mach_set_region(region)) return out;
    romrun_power_on((uint8_t)alignment);
    mach_set_region(0);  // later loads start as NTSC again
    ppu_fast_paths = fast ? 1 : 0;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(frame_hashes());
    }
    ppu_fast_paths = 1;
    return out;
}

struct EquivCase {
    const char* rom;
    int frames;
    int alignment;
    int region = 0;  // 1: PAL
};

class RomPpuEquivalence : public ::testing::TestWithParam<EquivCase> {};

TEST_P(RomPpuEquivalence, FastPathsMatchFullModel) {
    REQUIRE_TESTROMS();
    const EquivCase& c = GetParam();
    const std::string path = testrom_path(c.rom);
    const std::vector<FrameHashes> fast = run(path, c.frames, true, c.alignment, c.region);
    const std::vector<FrameHashes> full = run(path, c.frames, false, c.alignment, c.region);
    ASSERT_EQ(fast.size(), (size_t)c.frames) << c.rom;
    ASSERT_EQ(full.size(), (size_t)c.frames) << c.rom;
    for (int f = 0; f < c.frames; f++) {
        ASSERT_EQ(fast[f].state, full[f].state) << c.rom << " state differs after frame " << f + 1;
        ASSERT_EQ(fast[f].mem, full[f].mem) << c.rom << " memory differs after frame " << f + 1;
        ASSERT_EQ(fast[f].extra, full[f].extra) << c.rom << " line records or sprite map differ after frame " << f + 1;
    }
}

const EquivCase kCases[] = {
    {"spritecans-2011/spritecans.nes", 600, 0},
    {"spritecans-2011/spritecans.nes", 300, 1},
    {"spritecans-2011/spritecans.nes", 300, 2},
    {"spritecans-2011/spritecans.nes", 300, 3},
    {"nes15-1.0.0/nes15-NTSC.nes", 600, 0},
    {"nes15-1.0.0/nes15-NTSC.nes", 300, 2},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 200, 0},
    {"ppu_vbl_nmi/rom_singles/10-even_odd_timing.nes", 200, 3},
    {"ppu_open_bus/ppu_open_bus.nes", 200, 0},
    {"oam_read/oam_read.nes", 100, 1},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 200, 0},
    {"sprite_hit_tests_2005.10.05/11.edge_timing.nes", 200, 2},
    {"sprite_overflow_tests/3.Timing.nes", 200, 0},
    {"sprite_overflow_tests/5.Emulator.nes", 200, 3},
    // A board that watches the PPU bus (scanline counter) and a PAL machine.
    {"mmc3_test_2/rom_singles/5-MMC3.nes", 200, 1},
    {"nes15-1.0.0/nes15-PAL.nes", 300, 0, 1},
    // A sprite-0 poll of $2002 over whole lines (reads at every line end)
    // while the CHR registers switch work RAM with A12.
    {"MMC1_A12/mmc1_a12.nes", 90, 0},
    {"MMC1_A12/mmc1_a12.nes", 90, 3},
    // A board that supplies nametable bytes and tracks every fetch.
    {"mmc5test_v2/mmc5test.nes", 120, 1},
};

std::string case_name(const ::testing::TestParamInfo<EquivCase>& info) {
    std::string s = info.param.rom;
    s = s.substr(s.find('/') + 1);
    std::string out;
    for (char ch : s) out += isalnum((unsigned char)ch) ? ch : '_';
    return out + "_a" + std::to_string(info.param.alignment) + (info.param.region ? "_pal" : "");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Roms, RomPpuEquivalence, ::testing::ValuesIn(kCases), case_name);
