// Owed line ends (dots 250-340 of a rendered line and the start of the next)
// against the PPU stepped at every half-dot: the program sweeps its register
// accesses over the line ends; readers inside the stretch, before and after
// the line wrap, see caught-up state; a stop line fires in the same cycle
// (the frame-by-frame runs are in stepping_equal_test.cpp).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "engine/runner.h"
#include "machine/bus.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

// Loads the program at an alignment with the given stepping; the guard puts
// the switches back.
struct Session {
    Session(const char* rom, int alignment, Stepping s) {
        std::string err;
        ok = romrun_load(asm_image_path(rom), &err);
        if (ok) romrun_power_on((uint8_t)alignment);
        set_stepping(s);
    }
    SteppingGuard guard;
    bool ok = false;
};

// Hashes after the instructions of a batched run that `pick` chooses among
// those that leave an owed line end, each caught up by the hashing, then the
// same instructions of an unbatched run. Returns the readers after a wrap
// (and in `several` those after more than one).
int readers_match(const char* rom, int align, bool (*pick)(unsigned lazy_dot, int point), int* several = nullptr,
                  size_t min_readers = 100) {
    StepHashes seen;
    int wrapped = 0;
    {
        Session run(rom, align, BATCHED);
        EXPECT_TRUE(run.ok);
        if (!run.ok) return 0;
        romrun_frames(5);
        busctl.frame_done = 0;
        int owed_points = 0;
        for (int step = 0; step < 30000; step++) {
            cpu_step();
            if (ppu_step.owed == 0 || ppu_step.owe_kind != PPU_OWE_LINE_END) continue;
            const unsigned lazy = ppu_step.lazy_dot, line = ppu.scanline;
            if (!pick(lazy, ++owed_points)) continue;
            // The stretch counts on over each wrap, one line length a wrap.
            const unsigned wraps = lazy / 341;
            seen.push_back({step, frame_hashes()});
            EXPECT_EQ(ppu_step.owed, 0u);
            EXPECT_EQ(ppu.dot, lazy % 341);
            EXPECT_EQ(ppu.scanline, line + wraps);
            if (wraps) wrapped++;
            if (several && wraps > 1) ++*several;
        }
    }
    EXPECT_GE(seen.size(), min_readers) << rom << ": too few owed line ends reached";
    Session run(rom, align, UNBATCHED);
    romrun_frames(5);
    SCOPED_TRACE(rom);
    expect_steps_match(seen, align);
    return wrapped;
}


}  // namespace

// The fixture does what the other tests rely on: every register is reached
// at line-end dots of rendered lines, before and after the wrap, and the
// sprite-0 hit and the overflow flag rise near the end of a line.
TEST(PpuLineEnd, ProgramSweepsRegistersOverLineEnds) {
    Session run("ppu_lineend", 0, UNBATCHED);
    ASSERT_TRUE(run.ok);
    romrun_frames(3);
    busctl.frame_done = 0;
    int before_wrap[8] = {}, after_wrap[8] = {}, late_hits = 0, late_overflows = 0;
    uint8_t hit = ppu.s0hit, overflow = ppu.overflow;
    for (int step = 0; step < 400000; step++) {
        cpu_step();
        if (ppu.s0hit && !hit && ppu.dot >= 240) late_hits++;
        if (ppu.overflow && !overflow && ppu.dot >= 230) late_overflows++;
        hit = ppu.s0hit;
        overflow = ppu.overflow;
        const uint16_t a = hw.cpu_addr;
        if (a < 0x2000 || a > 0x2007 || ppu.scanline >= 240 || ppu.scanline < 42) continue;
        if (ppu.dot >= 253) before_wrap[a & 7]++;
        else if (ppu.dot < 8) after_wrap[a & 7]++;
    }
    EXPECT_GT(late_hits, 10);
    EXPECT_GT(late_overflows, 10);
    for (int r = 0; r < 8; r++) {
        EXPECT_GT(before_wrap[r], 100) << "register $200" << r;
        EXPECT_GT(after_wrap[r], 5) << "register $200" << r;
    }
}

// Readers between instructions inside an owed line end, before and after
// the wrap into the next line, see the state of the unbatched machine.
TEST(PpuLineEnd, ReadersInsideTheStretchSeeCaughtUpState) {
    for (const char* rom : {"ppu_lineend", "ppu_midline"}) {
        for (int align = 0; align < 4; align++) {
            const int wrapped = readers_match(rom, align, [](unsigned, int point) { return point % 3 == 0; });
            ASSERT_GT(wrapped, 10) << rom << ": too few readers after the wrap";
        }
    }
}

// Readers just after the pieces of the line end that run in one go (the
// sprite fetches up to dot 320, the tile prefetches up to 336, the dummy
// fetches up to 340) see the latches and bus those pieces leave.
TEST(PpuLineEnd, ReadersAfterTheWholePiecesSeeCaughtUpState) {
    for (int align = 0; align < 4; align++) {
        readers_match("ppu_lineend", align, [](unsigned lazy, int) {
            const unsigned d = lazy % 341;
            return (d >= 319 && d <= 324) || (d >= 335 && d <= 340) || (d >= 256 && d <= 259);
        });
    }
}

namespace {

// Runs three frames of `rom` at an alignment, batched and unbatched, with a
// stop line that the callback moves from `first` on to `last` and round
// again; the stops fall after the same cycle with the same hashes.
void stops_match(const char* rom, unsigned first, unsigned last, size_t min_stops) {
    static std::vector<std::pair<uint64_t, FrameHashes>>* seen;
    static unsigned from, to;
    from = first;
    to = last;
    for (int align = 0; align < 4; align++) {
        std::vector<std::pair<uint64_t, FrameHashes>> at[2];
        for (int batched = 0; batched < 2; batched++) {
            Session run(rom, align, batched ? BATCHED : UNBATCHED);
            ASSERT_TRUE(run.ok);
            romrun_frames(5);
            seen = &at[batched];
            stop_line = (int32_t)from;
            line_callback = [] {
                seen->push_back({hw.cycles, frame_hashes()});
                stop_line = ppu.scanline >= to ? (int32_t)from : ppu.scanline + 1;
            };
            romrun_frames(3);
        }
        ASSERT_GT(at[0].size(), min_stops);
        ASSERT_EQ(at[1].size(), at[0].size());
        for (size_t i = 0; i < at[0].size(); i++) {
            ASSERT_EQ(at[1][i].first, at[0][i].first) << rom << " alignment " << align << ", stop " << i;
            ASSERT_TRUE(at[1][i].second == at[0][i].second) << rom << " alignment " << align << ", stop " << i;
        }
    }
}

}  // namespace

// A stop line is raised at the wrap into it: the line end before it keeps
// the wrap out of the owed stretch, so the run stops after the same
// instruction. The callback moves the stop to the next line each time.
TEST(PpuLineEnd, StopLineFiresInTheSameCycle) { stops_match("ppu_lineend", 1, 240, 700); }

// The same in the vertical blank, where quiet stretches run on over the wrap
// between blank lines unless the run stops at the next one.
TEST(PpuLineEnd, StopLineInTheBlankFiresInTheSameCycle) { stops_match("ppu_scroll_h", 242, 260, 50); }

// A stretch runs on over the ends of several lines when nothing reaches the
// PPU in between: readers after two or more wraps see the unbatched state.
TEST(PpuLineEnd, ReadersAfterSeveralWrapsSeeCaughtUpState) {
    for (const char* rom : {"ppu_batch_sprites", "ppu_scroll_v"}) {
        int several = 0;
        for (int align = 0; align < 4; align++)
            readers_match(rom, align, [](unsigned lazy, int) { return lazy > 2 * 341; }, &several, 0);
        EXPECT_GT(several, 40) << rom << ": too few readers after several wraps";
    }
}
