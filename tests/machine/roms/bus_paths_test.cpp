// The common-case bus paths inlined into the interpreter against the full
// ones: a ROM run with bus_full_paths (every part of every cycle then takes
// the full path) and without gives the same machine hashes and APU block
// after every frame.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct FrameRecord {
    uint64_t state, mem, cycles;
    ApuState apu_block;
};

std::vector<FrameRecord> run(const std::string& path, int frames, bool full_paths, int alignment) {
    std::vector<FrameRecord> out;
    std::vector<uint8_t> image;
    if (!read_file(path, &image) || image.size() < 16) return out;
    if ((image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    romrun_power_on((uint8_t)alignment);
    trace_file = nullptr;
    bus_full_paths = full_paths ? 1 : 0;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back({mach_state_hash(), mach_mem_hash(), hw.cycles, apu});
    }
    bus_full_paths = 0;
    cyc_trace_reset();
    return out;
}

struct PathCase {
    const char* rom;
    int frames;
    int alignment;
};

class RomBusPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(RomBusPaths, InlinedPathsMatchFullPaths) {
    REQUIRE_TESTROMS();
    const PathCase& c = GetParam();
    const std::string path = testrom_path(c.rom);
    const std::vector<FrameRecord> full = run(path, c.frames, true, c.alignment);
    const std::vector<FrameRecord> hot = run(path, c.frames, false, c.alignment);
    ASSERT_EQ(full.size(), (size_t)c.frames) << c.rom;
    ASSERT_EQ(hot.size(), (size_t)c.frames) << c.rom;
    for (int f = 0; f < c.frames; f++) {
        ASSERT_EQ(full[f].cycles, hot[f].cycles) << c.rom << " cycle count differs after frame " << f + 1;
        ASSERT_EQ(full[f].state, hot[f].state) << c.rom << " state differs after frame " << f + 1;
        ASSERT_EQ(full[f].mem, hot[f].mem) << c.rom << " memory differs after frame " << f + 1;
        ASSERT_EQ(0, memcmp(&full[f].apu_block, &hot[f].apu_block, sizeof(ApuState)))
            << c.rom << " APU block differs after frame " << f + 1;
    }
}

// DMA against register reads, open bus, interrupts and PPU timing.
const PathCase kCases[] = {
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 0},
    // Controller reads answered on credit between sample fetches.
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 1},
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 3},
    {"dmc_dma_during_read4/double_2007_read.nes", 120, 3},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 300, 1},
    {"cpu_dummy_reads/cpu_dummy_reads.nes", 120, 2},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 200, 0},
    {"spritecans-2011/spritecans.nes", 200, 2},
    // Busy code with few waiting loops: most cycles are credited.
    {"nes15-1.0.0/nes15-NTSC.nes", 200, 1},
    // Its controller polling loop reads $4016 all frame long on credit.
    {"nes15-1.0.0/nes15-NTSC.nes", 200, 2},
    // Work RAM reads on MMC1 whose SNROM enable follows PPU A12: credited
    // with A12 learnt ahead of the owed half-dots.
    {"MMC1_A12/mmc1_a12.nes", 200, 0},
    {"MMC1_A12/mmc1_a12.nes", 200, 1},
    {"MMC1_A12/mmc1_a12.nes", 200, 2},
    {"MMC1_A12/mmc1_a12.nes", 200, 3},
};

INSTANTIATE_TEST_SUITE_P(Roms, RomBusPaths, ::testing::ValuesIn(kCases), [](const auto& info) {
    return romrun_test_name(info.param.rom) + "_a" + std::to_string(info.param.alignment);
});

}  // namespace
