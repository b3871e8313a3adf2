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
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct FrameRecord {
    uint64_t state, mem, cycles;
    ApuState apu_block;
    size_t samples;  // samples drained up to the end of the frame
};

struct CreditRun {
    std::vector<FrameRecord> frames;
    std::vector<int16_t> samples;
    uint64_t grants = 0;
};

CreditRun run(const std::string& path, int frames, bool credit, int alignment) {
    CreditRun out;
    std::vector<uint8_t> image;
    if (!read_file(path, &image) || image.size() < 16) return out;
    if ((image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    bus_credit_enabled = credit;
    romrun_power_on((uint8_t)alignment);
    memset(&apu_out, 0, sizeof apu_out);  // filters and ring from a clean start
    mach_audio_enable(48000);
    const uint64_t g0 = bus_credit_grants;
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        const uint64_t state = mach_state_hash(), mem = mach_mem_hash();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) out.samples.insert(out.samples.end(), buf, buf + n);
        out.frames.push_back({state, mem, hw.cycles, apu, out.samples.size()});
    }
    out.grants = bus_credit_grants - g0;
    mach_audio_enable(0);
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
    ASSERT_EQ(off.frames.size(), (size_t)c.frames) << c.rom;
    ASSERT_EQ(on.frames.size(), (size_t)c.frames) << c.rom;
    EXPECT_EQ(off.grants, 0u);
    if (c.credited) {
        EXPECT_GT(on.grants, 0u) << c.rom << " never ran on credit";
    }
    for (int f = 0; f < c.frames; f++) {
        ASSERT_EQ(off.frames[f].cycles, on.frames[f].cycles) << c.rom << " cycle count differs after frame " << f + 1;
        ASSERT_EQ(off.frames[f].state, on.frames[f].state) << c.rom << " state differs after frame " << f + 1;
        ASSERT_EQ(off.frames[f].mem, on.frames[f].mem) << c.rom << " memory differs after frame " << f + 1;
        ASSERT_EQ(0, memcmp(&off.frames[f].apu_block, &on.frames[f].apu_block, sizeof(ApuState)))
            << c.rom << " APU block differs after frame " << f + 1;
        ASSERT_EQ(off.frames[f].samples, on.frames[f].samples)
            << c.rom << " sample count differs after frame " << f + 1;
    }
    EXPECT_EQ(off.samples, on.samples) << c.rom;
}

// Rendering programs with NMIs, sprite DMA, DMC fetches, IRQs and register
// races; programs that leave rendering off; the two multi-test images run on
// an M2-clocked board, where no credit is granted.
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
    {"cpu_interrupts_v2/cpu_interrupts.nes", 300, 1, false},
    {"apu_test/apu_test.nes", 300, 3, false},
};

INSTANTIATE_TEST_SUITE_P(Roms, RomCredit, ::testing::ValuesIn(kCases), [](const auto& info) {
    return romrun_test_name(info.param.rom) + "_a" + std::to_string(info.param.alignment);
});

}  // namespace
