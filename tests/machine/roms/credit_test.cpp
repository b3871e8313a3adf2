// Cycle credit on public ROMs: the same ROM run with the credit forced off
// and on, audio on, gives the same cycle count, machine hashes, APU block and
// samples after every frame, at several CPU/PPU alignments.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "machine/apu.h"
#include "machine/audio_stage.h"
#include "machine/bus_credit.h"
#include "machine/machine.h"
#include "support/audio_run.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct CreditRun {
    AudioRun run;
    uint64_t grants = 0;
};

CreditRun run(const std::string& path, int frames, bool credit, int alignment) {
    CreditRun out;
    bus_credit_enabled = credit;
    const uint64_t g0 = bus_credit_grants;
    out.run = audio_run(path, frames, alignment);
    out.grants = bus_credit_grants - g0;
    bus_credit_enabled = 1;
    return out;
}

struct CreditCase {
    const char* rom;
    int frames;
    int alignment;
    bool credited;  // the PPU owes stretches and the APU batches here: credit must be granted
};

class RomCredit : public ::testing::TestWithParam<CreditCase> {};

TEST_P(RomCredit, CreditedCyclesMatchFullCycles) {
    REQUIRE_TESTROMS();
    const CreditCase& c = GetParam();
    const std::string path = testrom_path(c.rom);
    const CreditRun off = run(path, c.frames, false, c.alignment);
    const CreditRun on = run(path, c.frames, true, c.alignment);
    ASSERT_EQ(off.run.frames.size(), (size_t)c.frames) << c.rom;
    ASSERT_EQ(on.run.frames.size(), (size_t)c.frames) << c.rom;
    EXPECT_EQ(off.grants, 0u);
    if (c.credited) {
        EXPECT_GT(on.grants, 0u) << c.rom << " never ran on credit";
    }
    expect_same_audio_runs(off.run, on.run, c.rom);
}

// Rendering programs with NMIs, sprite DMA, DMC fetches, IRQs and register
// races; MMC5, whose board work runs late; programs that leave rendering
// off; the two multi-test images run on an M2-clocked board, where no
// credit is granted.
const CreditCase kCases[] = {
    {"spritecans-2011/spritecans.nes", 300, 2, true},
    {"nes15-1.0.0/nes15-NTSC.nes", 300, 1, true},
    {"accuracycoin/AccuracyCoin.nes", 200, 3, true},
    {"sprite_hit_tests_2005.10.05/09.timing_basics.nes", 200, 0, true},
    {"ppu_vbl_nmi/rom_singles/05-nmi_timing.nes", 200, 0, true},
    {"dmc_dma_during_read4/dma_4016_read.nes", 120, 2, true},
    {"instr_test-v5/rom_singles/07-abs_xy.nes", 200, 1, true},
    {"cpu_interrupts_v2/rom_singles/1-cli_latency.nes", 200, 2, true},
    {"cpu_interrupts_v2/rom_singles/4-irq_and_dma.nes", 200, 3, true},
    {"mmc5test_v2/mmc5test.nes", 200, 1, true},
    {"mmc5test_v2/mmc5test.nes", 200, 2, true},
    {"cpu_interrupts_v2/cpu_interrupts.nes", 300, 1, false},
    {"apu_test/apu_test.nes", 300, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Roms, RomCredit, ::testing::ValuesIn(kCases), [](const auto& info) {
    return romrun_test_name(info.param.rom) + "_a" + std::to_string(info.param.alignment);
});

}  // namespace
