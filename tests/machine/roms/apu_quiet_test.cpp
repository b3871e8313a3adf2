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
#include "support/audio_run.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

AudioRun run(const std::string& path, int frames, bool quiet_path, bool batch, int alignment) {
    apu_quiet_step_path = quiet_path;
    apu_audio_quiet_path = quiet_path;
    apu_lazy_path = batch;
    AudioRun out = audio_run(path, frames, alignment);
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
    const AudioRun full = run(path, c.frames, false, false, c.alignment);
    ASSERT_EQ(full.frames.size(), (size_t)c.frames) << c.rom;
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "quiet stretches batched" : "quiet steps one by one");
        const AudioRun quiet = run(path, c.frames, true, batch, c.alignment);
        ASSERT_EQ(quiet.frames.size(), (size_t)c.frames) << c.rom;
        expect_same_audio_runs(full, quiet, c.rom);
    }
}

const QuietCase kCases[] = {
    {"apu_test/apu_test.nes", 600, 0},
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 1},
    {"nes-audio-tests/dac_tnd0.nes", 300, 0},
    {"nes15-1.0.0/nes15-NTSC.nes", 300, 2},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 300, 3},
    {"spritecans-2011/spritecans.nes", 120, 1},  // sprite DMA in every frame
    {"oam_read/oam_read.nes", 120, 0},
};

INSTANTIATE_TEST_SUITE_P(Roms, RomApuQuiet, ::testing::ValuesIn(kCases), [](const auto& info) {
    return romrun_test_name(info.param.rom) + "_a" + std::to_string(info.param.alignment);
});

}  // namespace
