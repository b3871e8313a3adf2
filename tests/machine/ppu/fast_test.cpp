// Stepping variants against the full model: spans (fast, sprite-output and
// skip) and the one-call fast CPU cycle leave the same state, picture and
// sprite map as the full half-dots in the same order.
#include <gtest/gtest.h>
#include <vector>
#include "ppu_harness.h"
#include "machine/ppu/internal.h"

namespace {

struct Snapshot {
    PpuState state;
    std::vector<uint16_t> frame;
    std::vector<uint8_t> map;
};

Snapshot take() {
    Snapshot s;
    s.state = ppu;
    s.frame.assign(ppu_frame, ppu_frame + 256 * 240);
    s.map.assign(ppu_sprite_map(), ppu_sprite_map() + 256 * 240);
    return s;
}

void put(const Snapshot& s) {
    ppu = s.state;
    memcpy(ppu_frame, s.frame.data(), sizeof ppu_frame);
    memcpy(ppu_sprite_map(), s.map.data(), 256 * 240);
}

void expect_same(const Snapshot& a, const Snapshot& b, const char* what) {
    EXPECT_EQ(memcmp(&a.state, &b.state, sizeof a.state), 0) << what << ": state";
    EXPECT_TRUE(a.frame == b.frame) << what << ": picture";
    EXPECT_TRUE(a.map == b.map) << what << ": sprite map";
}

// A busy scene: random background and eight sprites across line `line`.
void scene(PpuRig& rig, int line) {
    uint32_t s = 77;
    for (auto& b : rig.chr) b = (uint8_t)(s = s * 1103515245 + 12345) >> 3;
    for (int i = 0; i < 2048; i++) ppu.ciram[i] = (uint8_t)((s = s * 1103515245 + 12345) >> 16);
    for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(i * 5 & 0x3F);
    for (int i = 0; i < 64; i++) {
        ppu.oam[i * 4] = (uint8_t)(line - 3 + (i & 1));
        ppu.oam[i * 4 + 1] = (uint8_t)(i * 3);
        ppu.oam[i * 4 + 2] = (uint8_t)(i & 0x23);
        ppu.oam[i * 4 + 3] = (uint8_t)(i * 29);
    }
    rig.run_frame();
    rig.write(1, 0x1E);
    rig.run_frame();
}

}  // namespace

TEST(PpuFastPaths, SpansMatchFullModel) {
    struct Case { int line, dot, cycles, align; };
    for (Case c : {Case{50, 20, 5, 0}, Case{50, 20, 5, 2}, Case{60, 9, 40, 1}, Case{60, 9, 40, 3},
                   Case{100, 12, 78, 0}, Case{7, 30, 20, 2}}) {
        PpuRig rig(0, c.align);
        scene(rig, c.line);
        ASSERT_TRUE(rig.step_to(c.line, c.dot));
        // Let the mode settle into fast stepping.
        ppu_half_b();
        ASSERT_EQ(ppu_step.mode, PPU_MODE_FAST) << c.line << "," << c.dot;
        const Snapshot start = take();
        ppu_span((uint32_t)c.cycles, c.align);
        const Snapshot fast = take();
        put(start);
        ppu_fast_paths = 0;
        ppu_span((uint32_t)c.cycles, c.align);
        ppu_fast_paths = 1;
        expect_same(fast, take(), "span");
        EXPECT_EQ(ppu.dot, c.dot + 3 * c.cycles);
    }
}

TEST(PpuFastPaths, SkipSpanInVerticalBlank) {
    for (uint8_t mask : {0x00, 0x18}) {
        PpuRig rig;
        rig.write(1, mask);
        rig.write(0, 0x00);
        rig.run_frame();
        ASSERT_TRUE(rig.step_to(245, 20));
        ppu_half_b();
        ASSERT_EQ(ppu_step.mode, mask ? PPU_MODE_SKIP : PPU_MODE_IDLE);
        ppu_step.mode = PPU_MODE_SKIP;  // vertical blank with rendering off may skip as well
        if (!mask) {
            ASSERT_TRUE(ppu_can_skip());
        }
        const Snapshot start = take();
        ppu_span(30, 0);
        const Snapshot skip = take();
        put(start);
        ppu_fast_paths = 0;
        ppu_span(30, 0);
        ppu_fast_paths = 1;
        expect_same(skip, take(), mask ? "skip, rendering on" : "skip, rendering off");
    }
}

TEST(PpuFastPaths, FastCycleMatchesHalfDots) {
    // A board that watches the PPU bus takes the general fast cycle, one that
    // does not the variant without outside calls between the half-dots.
    // The cycles here leave out tick 0, so they are run one by one, unbatched.
    ppu_batching = 0;
    for (int watched = 0; watched < 2; watched++)
    for (int align = 0; align < 4; align++) {
        SCOPED_TRACE(watched ? "watched bus" : "plain board");
        PpuRig rig(0, align);
        cart.watches_ppu_bus = (uint8_t)watched;
        scene(rig, 80);
        ASSERT_TRUE(rig.step_to(80, 30));
        ppu_half_b();
        ASSERT_EQ(ppu_step.mode, PPU_MODE_FAST);
        const Snapshot start = take();
        int cycles = 0;
        while (ppu_fast_cycle(align)) cycles++;
        // Line ends take the steady cycle; refused before the wrap into line 240.
        EXPECT_EQ(ppu.scanline, 239);
        EXPECT_GE(ppu.dot, 337);
        EXPECT_LE(ppu.dot, 339);
        const Snapshot fast = take();
        put(start);
        ppu_fast_paths = 0;
        static const char* kOrder[4] = {"BABAB", "BABABA", "ABABA", "ABABAB"};
        for (int i = 0; i < cycles; i++)
            for (const char* o = kOrder[align]; *o; o++) *o == 'A' ? ppu_half_a() : ppu_half_b();
        ppu_fast_paths = 1;
        expect_same(fast, take(), "fast cycle");
        cart.watches_ppu_bus = 0;
    }
    ppu_batching = 1;
}

TEST(PpuFastPaths, StopLineInsideRenderedLines) {
    // Line ends of rendered lines take the steady steps: a stop line there
    // fires in the same cycle and with the same state as in the full model.
    std::vector<uint64_t> at[2];
    uint64_t hash[2] = {0, 0};
    for (int fast = 0; fast < 2; fast++) {
        PpuRig rig(0, 0, 1, fast != 0);
        scene(rig, 100);
        stop_line = 100;
        line_callback_pending = 0;
        for (int c = 0; c < 3 * 29781; c++) {
            rig.cycle();
            if (line_callback_pending) {
                line_callback_pending = 0;
                at[fast].push_back(rig.half_a_count);
                EXPECT_EQ(ppu.scanline, 100);
                hash[fast] = hash[fast] * 31 + ppu_state_hash(1);
            }
        }
    }
    EXPECT_EQ(at[0].size(), 3u);
    EXPECT_EQ(at[0], at[1]);
    EXPECT_EQ(hash[0], hash[1]);
}

TEST(PpuFastPaths, PalRefreshLinesMatchFullModel) {
    // Rendering off on PAL: the refresh lines run sprite evaluation anyway, so
    // the idle steps must hand them to the full model.
    uint64_t hashes[2][4];
    for (int fast = 0; fast < 2; fast++) {
        PpuRig rig(1, 0, 1, fast != 0);
        for (int i = 0; i < 256; i++) ppu.oam[i] = (uint8_t)(i * 7 + 3);
        for (int f = 0; f < 4; f++) {
            rig.run_frame();
            if (f == 1) rig.write(1, 0x18);
            if (f == 2) rig.write(1, 0x00);
            hashes[fast][f] = ppu_state_hash(1) ^ ppu_picture_hash();
        }
    }
    for (int f = 0; f < 4; f++) EXPECT_EQ(hashes[0][f], hashes[1][f]) << "frame " << f;
}

TEST(PpuSprites, PalRefreshLineOamWrites) {
    PpuRig rig(1);
    rig.run_to(280, 325);
    rig.write(3, 0x05);
    const uint8_t before = ppu.oam[5];
    rig.write(4, 0x42);
    EXPECT_EQ(ppu.oam[5], before);
    EXPECT_EQ(ppu.oam_addr, 0x08);
    rig.run_to(300, 280);
    EXPECT_EQ(ppu.oam_addr, 0);  // held at 0 during dots 257-320
    rig.run_to(312 - 1, 0);
    rig.step_to(0, 0);
    rig.run_to(250, 0);
    rig.write(3, 0x05);
    rig.write(4, 0x42);
    EXPECT_EQ(ppu.oam[5], 0x42);
}

TEST(PpuFastPaths, OwedBatchMatchesHalfDotsAtEveryLength) {
    // A batch of owed half-dots ending at any half-dot of a busy line, first
    // half A or B, leaves what the same half-dots stepped one by one leave,
    // latches of the last half-dots included: line 87 sets the overflow flag,
    // line 88 has the sprite 0 hit.
    int s0_edges = 0, overflow_edges = 0;
    for (int line : {87, 88})
    for (int first_b = 0; first_b < 2; first_b++) {
        PpuRig rig(0, 0);
        scene(rig, 90);
        ppu.oam[3] = 100;  // sprite 0 from x = 100 on lines 88-95: the hit falls inside the batch
        ASSERT_TRUE(rig.step_to(line, 8));
        ppu_half_b();
        if (first_b) ppu_half_a();
        ASSERT_EQ(ppu_step.mode, PPU_MODE_FAST);
        const Snapshot start = take();
        const int room = 2 * (252 - ppu.dot) - first_b;
        for (int n = 1; n <= room; n++) {
            put(start);
            ppu_batching = 0;
            for (int k = 0; k < n; k++) ((k & 1) == first_b) ? ppu_half_a() : ppu_half_b();
            ppu_batching = 1;
            const Snapshot stepped = take();
            if (stepped.state.s0hit != stepped.state.s0hit_late) s0_edges++;
            if (stepped.state.overflow != stepped.state.overflow_late) overflow_edges++;
            put(start);
            ppu_step.owed = (uint32_t)n;
            ppu_step.owed_next_a = (uint8_t)!first_b;
            ppu_sync();
            expect_same(stepped, take(), "owed batch");
            if (HasFailure()) {
                ADD_FAILURE() << "line " << line << ", length " << n << (first_b ? ", B first" : ", A first");
                return;
            }
        }
    }
    EXPECT_GT(s0_edges, 0) << "no batch ended on a sprite 0 hit edge";
    EXPECT_GT(overflow_edges, 0) << "no batch ended on an overflow edge";
}
