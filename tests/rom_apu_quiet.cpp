// Quiet APU steps and quiet audio cycles on whole programs: the same ROM run
// with both quiet paths forced off and on, and with batching of quiet
// stretches off and on, audio on, gives the same machine hashes, the same
// APU block (channel area included) and the same samples after every frame.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "machine/apu.h"
#include "machine/audio_stage.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct FrameRecord {
    uint64_t state, mem;
    ApuState apu_block;
    size_t samples;  // samples drained up to the end of the frame
};

struct QuietRun {
    std::vector<FrameRecord> frames;
    std::vector<int16_t> samples;
};

QuietRun run(const std::string& path, int frames, bool quiet_path, bool batch, int alignment) {
    QuietRun out;
    std::vector<uint8_t> image;
    if (!read_file(path, &image) || image.size() < 16) return out;
    if ((image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    apu_quiet_step_path = quiet_path;
    apu_audio_quiet_path = quiet_path;
    apu_lazy_path = batch;
    romrun_power_on((uint8_t)alignment);
    memset(&apu_out, 0, sizeof apu_out);  // filters and ring from a clean start
    mach_audio_enable(48000);
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        const uint64_t state = mach_state_hash(), mem = mach_mem_hash();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) out.samples.insert(out.samples.end(), buf, buf + n);
        out.frames.push_back({state, mem, apu, out.samples.size()});
    }
    mach_audio_enable(0);
    apu_quiet_step_path = true;
    apu_audio_quiet_path = true;
    apu_lazy_path = true;
    return out;
}

struct QuietCase {
    const char* rom;
    int frames;
    int alignment;
};

class RomApuQuiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(RomApuQuiet, QuietStepsMatchFullRules) {
    REQUIRE_TESTROMS();
    const QuietCase& c = GetParam();
    const std::string path = testrom_path(c.rom);
    const QuietRun full = run(path, c.frames, false, false, c.alignment);
    ASSERT_EQ(full.frames.size(), (size_t)c.frames) << c.rom;
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "quiet stretches batched" : "quiet steps one by one");
        const QuietRun quiet = run(path, c.frames, true, batch, c.alignment);
        ASSERT_EQ(quiet.frames.size(), (size_t)c.frames) << c.rom;
        for (int f = 0; f < c.frames; f++) {
            ASSERT_EQ(full.frames[f].state, quiet.frames[f].state) << c.rom << " state differs after frame " << f + 1;
            ASSERT_EQ(full.frames[f].mem, quiet.frames[f].mem) << c.rom << " memory differs after frame " << f + 1;
            ASSERT_EQ(0, memcmp(&full.frames[f].apu_block, &quiet.frames[f].apu_block, sizeof(ApuState)))
                << c.rom << " APU block differs after frame " << f + 1;
            ASSERT_EQ(full.frames[f].samples, quiet.frames[f].samples)
                << c.rom << " sample count differs after frame " << f + 1;
        }
        EXPECT_EQ(full.samples, quiet.samples) << c.rom;
    }
}

const QuietCase kCases[] = {
    {"apu_test/apu_test.nes", 600, 0},
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 1},
    {"nes-audio-tests/dac_tnd0.nes", 300, 0},
    {"nes15-1.0.0/nes15-NTSC.nes", 300, 2},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 300, 3},
};

INSTANTIATE_TEST_SUITE_P(Roms, RomApuQuiet, ::testing::ValuesIn(kCases), [](const auto& info) {
    return romrun_test_name(info.param.rom) + "_a" + std::to_string(info.param.alignment);
});

}  // namespace
