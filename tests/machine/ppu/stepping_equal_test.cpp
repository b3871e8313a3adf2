// One table of equality runs for the PPU and bus stepping: each of our
// programs, at the listed alignments and region, gives the same machine
// state, memory, sprite map and line records after every frame whichever
// stepping runs it (full model, unbatched shortcuts, owed stretches, owed
// stretches without cycle credit). The point tests (spans, cut stretches,
// readers inside a stretch, random states) stay beside their shortcut.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/shortcut_rules.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

struct SteppingRun {
    std::vector<FrameHashes> frames;
    uint64_t batches = 0;
};

SteppingRun run(const char* rom, int region, int alignment, Stepping s, int frames) {
    SteppingRun r;
    SteppingGuard guard;
    std::string err;
    if (!romrun_load(asm_image_path(rom), &err) || !mach_set_region(region)) {
        ADD_FAILURE() << rom << ": " << err;
        return r;
    }
    romrun_power_on((uint8_t)alignment);
    set_stepping(s);
    const uint64_t b0 = ppu_batches;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        r.frames.push_back(frame_hashes());
    }
    r.batches = ppu_batches - b0;
    return r;
}

struct EqualCase {
    const char* rom;
    int frames;
    int region;  // 0 NTSC, 1 PAL
    std::initializer_list<Stepping> steppings;  // the first is the reference
    std::initializer_list<int> alignments;
    uint64_t min_batches;  // owed stretches a batched run must reach (0: not checked)
    const char* what;
};

const std::initializer_list<int> kAll = {0, 1, 2, 3};

// ppu_midline: register traffic and CHR bank writes in the middle of rendered
// lines. ppu_scroll_h/v: a scroller that touches the PPU only in vertical
// blank (long stretches, both mirrorings). cpu_bench: rendering never on.
// ppu_idle: rendering switched at random places, v into palette RAM, $2002
// racing the vertical blank, NMI enable inside it, open-bus decay.
// ppu_lineend: register accesses swept over the line ends, with sprite-0
// hits, overflow and 8x16 sprites there. board_mmc3: a board watching the PPU
// bus never owes its line ends. ppu_left_column: the left-column masks, fine
// x and sprites at x 0-15 changing every frame, sprite-0 hits there.
// ppu_status_decay: $2002 polled on credit while the latch's low bits decay,
// against the half-dot model (the other steppings share the latch's paths).
// ppu_status_s0: polls answered ahead from stretches that start on sprite
// 0's line before its hit, the read landing at every dot around the hit.
// board_mmc3_idle_a12: rendering off on MMC3, $2006 writes moving v across
// $1000 and back between idle loops: A12 from v clocks the IRQ counter.
// wait_mmc3_irq: the MMC3 scanline IRQ rising inside a credited waiting
// loop, where an owed stretch must stop short of the clock that raises it.
const EqualCase kCases[] = {
    {"ppu_midline", 90, 0, {BATCHED, UNBATCHED}, kAll, 1000, "mid-line traffic"},
    {"ppu_scroll_h", 40, 0, {BATCHED, UNBATCHED}, kAll, 1000, "scroller, horizontal"},
    {"ppu_scroll_v", 40, 0, {BATCHED, UNBATCHED}, kAll, 1000, "scroller, vertical"},
    {"ppu_midline", 90, 0, {BATCHED, FULL_MODEL}, {1}, 0, "mid-line traffic"},
    {"ppu_scroll_h", 40, 0, {BATCHED, FULL_MODEL}, {1}, 0, "scroller, horizontal"},
    {"ppu_scroll_v", 40, 0, {BATCHED, FULL_MODEL}, {1}, 0, "scroller, vertical"},
    {"cpu_bench", 12, 0, {BATCHED, UNBATCHED}, kAll, 200 * 12, "rendering off"},
    {"ppu_idle", 110, 0, {BATCHED, UNBATCHED}, kAll, 200 * 110, "rendering switched"},
    {"cpu_bench", 12, 0, {BATCHED, FULL_MODEL}, {1}, 0, "rendering off"},
    {"ppu_idle", 110, 0, {BATCHED, FULL_MODEL}, {1}, 0, "rendering switched"},
    {"ppu_idle", 60, 1, {BATCHED, UNBATCHED, FULL_MODEL}, kAll, 0, "rendering switched"},
    {"ppu_lineend", 60, 0, {BATCHED, UNBATCHED, FULL_MODEL}, kAll, 0, "line ends"},
    {"board_mmc3", 40, 0, {BATCHED, FULL_MODEL}, kAll, 0, "watched PPU bus"},
    {"ppu_midline", 90, 0, {BATCHED, CREDIT_OFF}, {0, 3}, 0, "mid-line traffic"},
    {"cpu_bench", 30, 0, {BATCHED, CREDIT_OFF}, {1}, 0, "rendering off"},
    {"ppu_scroll_h", 40, 0, {BATCHED, CREDIT_OFF}, {2}, 0, "scroller, horizontal"},
    {"ppu_lineend", 60, 0, {BATCHED, CREDIT_OFF}, kAll, 0, "line ends"},
    {"ppu_idle", 60, 1, {BATCHED, CREDIT_OFF}, {0, 2}, 0, "rendering switched"},
    {"ppu_left_column", 64, 0, {BATCHED, UNBATCHED, FULL_MODEL}, kAll, 2000, "left column"},
    {"ppu_left_column", 64, 0, {BATCHED, CREDIT_OFF}, {1, 3}, 0, "left column"},
    {"ppu_status_decay", 200, 0, {BATCHED, FULL_MODEL}, kAll, 0, "status polls over the open-bus decay"},
    {"ppu_status_s0", 64, 0, {BATCHED, UNBATCHED, FULL_MODEL}, kAll, 0, "sprite-0 polls on its own line"},
    {"board_mmc3_idle_a12", 40, 0, {BATCHED, UNBATCHED, FULL_MODEL}, kAll, 200 * 40, "A12 from v, rendering off"},
    {"wait_mmc3_irq", 40, 0, {BATCHED, UNBATCHED, CREDIT_OFF}, kAll, 1000, "MMC3 IRQ inside a credited loop"},
};

class PpuSteppingEqual : public ::testing::TestWithParam<size_t> {};

}  // namespace

// One test per row of the table, so the rows run side by side.
TEST_P(PpuSteppingEqual, EveryFrameMatchesAcrossSteppings) {
    const EqualCase& c = kCases[GetParam()];
    for (int align : c.alignments) {
        const std::string where = std::string(c.rom) + " (" + c.what + ")" + (c.region ? " PAL" : "") +
                                  " alignment " + std::to_string(align);
        SCOPED_TRACE(where);
        const Stepping ref_stepping = *c.steppings.begin();
        const SteppingRun ref = run(c.rom, c.region, align, ref_stepping, c.frames);
        ASSERT_EQ(ref.frames.size(), (size_t)c.frames);
        if (ref_stepping == BATCHED && c.min_batches) {
            EXPECT_GT(ref.batches, c.min_batches) << "no batching reached";
        }
        for (Stepping s : c.steppings) {
            if (s == ref_stepping) continue;
            const SteppingRun got = run(c.rom, c.region, align, s, c.frames);
            ASSERT_EQ(got.frames.size(), (size_t)c.frames) << stepping_name(s);
            if (s == UNBATCHED || s == FULL_MODEL) {
                EXPECT_EQ(got.batches, 0u) << stepping_name(s) << " ran owed stretches";
            }
            for (int f = 0; f < c.frames; f++)
                ASSERT_TRUE(got.frames[f] == ref.frames[f])
                    << stepping_name(s) << " differs from " << stepping_name(ref_stepping) << " after frame "
                    << f + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PpuSteppingEqual, ::testing::Range<size_t>(0, sizeof kCases / sizeof kCases[0]),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             const EqualCase& c = kCases[i.param];
                             std::string name = std::string(c.rom) + (c.region ? "_pal" : "");
                             for (Stepping s : c.steppings) name += std::string("_") + stepping_name(s);
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// The guard puts every switch back when a run ends early.
TEST(PpuSteppingGuard, RestoresSwitches) {
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("cpu_bench"), &err)) << err;
    const uint8_t fast = ppu_fast_paths, batching = ppu_batching, credit = bus_credit_enabled;
    const int32_t stop = stop_line;
    {
        SteppingGuard guard;
        set_stepping(FULL_MODEL);
        set_stepping(CREDIT_OFF);
        stop_line = 7;
        mach_set_region(1);
    }
    EXPECT_EQ(ppu_fast_paths, fast);
    EXPECT_EQ(ppu_batching, batching);
    EXPECT_EQ(bus_credit_enabled, credit);
    EXPECT_EQ(stop_line, stop);
    romrun_power_on(0);
    EXPECT_EQ(mach_region(), 0) << "the configured region went back";
}

// Quiet vertical-blank dots with rendering on are owed as stretches of their
// own on NTSC; the table's rows compare those runs with the unbatched and
// full ones. PAL never owes them.
TEST(PpuSteppingEqual, VerticalBlankStretchesAreOwed) {
    struct Case {
        const char* rom;
        int region;
        bool owed;
    };
    for (const Case& c : {Case{"ppu_scroll_h", 0, true}, Case{"ppu_midline", 0, true}, Case{"ppu_idle", 1, false}}) {
        SCOPED_TRACE(c.rom);
        const uint64_t h0 = ppu_kind_halves[PPU_OWE_SKIP];
        run(c.rom, c.region, 1, BATCHED, 10);
        const uint64_t halves = ppu_kind_halves[PPU_OWE_SKIP] - h0;
        if (c.owed) EXPECT_GT(halves, 10u * 5000) << "several blank lines a frame";
        else EXPECT_EQ(halves, 0u);
    }
}
