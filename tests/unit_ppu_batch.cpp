// Batched fast stretches against the PPU stepped at every half-dot: programs
// that reach the PPU and the board in the middle of rendered lines give the
// same machine state, memory, picture, line records and sprite map after
// every frame, at every alignment, and readers mid-stretch see caught-up state.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

void restore_stepping() { set_stepping(BATCHED); }

bool load(const char* name, int alignment) {
    std::string err;
    if (!romrun_load(asm_image_path(name), &err)) return false;
    romrun_power_on((uint8_t)alignment);
    return true;
}

std::vector<FrameHashes> run(const char* name, int alignment, Stepping s, int frames, uint64_t* batches) {
    std::vector<FrameHashes> out;
    if (!load(name, alignment)) return out;
    set_stepping(s);
    const uint64_t b0 = ppu_batches;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(frame_hashes());
    }
    *batches = ppu_batches - b0;
    restore_stepping();
    return out;
}

}  // namespace

TEST(PpuBatching, MatchesHalfDotSteppingEveryFrame) {
    struct Case { const char* rom; int frames; };
    // Mid-line register traffic and CHR bank writes; a scroller that only
    // touches the PPU in vertical blank (long batches, both mirrorings).
    for (Case c : {Case{"ppu_midline", 90}, Case{"ppu_scroll_h", 40}, Case{"ppu_scroll_v", 40}}) {
        for (int align = 0; align < 4; align++) {
            uint64_t batched_runs = 0, unbatched_runs = 0, full_runs = 0;
            const auto batched = run(c.rom, align, BATCHED, c.frames, &batched_runs);
            const auto unbatched = run(c.rom, align, UNBATCHED, c.frames, &unbatched_runs);
            ASSERT_EQ(batched.size(), (size_t)c.frames) << c.rom;
            ASSERT_EQ(unbatched.size(), (size_t)c.frames) << c.rom;
            EXPECT_GT(batched_runs, 1000u) << c.rom << " a" << align << ": no batching reached";
            EXPECT_EQ(unbatched_runs, 0u) << c.rom << " a" << align;
            for (int f = 0; f < c.frames; f++)
                ASSERT_TRUE(batched[f] == unbatched[f]) << c.rom << " a" << align << " differs after frame " << f + 1;
            if (align == 1) {
                const auto full = run(c.rom, align, FULL_MODEL, c.frames, &full_runs);
                ASSERT_EQ(full.size(), (size_t)c.frames);
                for (int f = 0; f < c.frames; f++)
                    ASSERT_TRUE(batched[f] == full[f]) << c.rom << " full model differs after frame " << f + 1;
            }
        }
    }
}

// Readers between instructions, with half-dots still owed, see the state the
// unbatched machine has after the same instructions: checked at owed points
// spread over a frame of the mid-line program.
TEST(PpuBatching, ReadersMidStretchSeeCaughtUpState) {
    for (int align = 0; align < 4; align++) {
        StepHashes seen;
        ASSERT_TRUE(load("ppu_midline", align));
        romrun_frames(20);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        int owed_points = 0;
        for (int step = 0; step < 12000; step++) {
            cpu_step();
            if (ppu_step.owed == 0 || ++owed_points % 5) continue;
            const uint16_t lazy_dot = ppu_step.lazy_dot;
            seen.push_back({step, frame_hashes()});
            ASSERT_EQ(ppu_step.owed, 0u);
            ASSERT_EQ(ppu.dot, lazy_dot > 340 ? lazy_dot - 341 : lazy_dot);  // line ends count on over the wrap
        }
        ASSERT_GT(seen.size(), 200u) << "too few owed stretches reached";

        ASSERT_TRUE(load("ppu_midline", align));
        set_stepping(UNBATCHED);
        romrun_frames(20);
        expect_steps_match(seen, align);
        restore_stepping();
    }
}
