// Owed idle stretches against the idle half-dots run one by one: a batch at
// every kind of place in a line leaves the same state, picture, line records
// and sprite map, and readers in the middle of a stretch see the caught-up
// state (the frame-by-frame runs of rendering-off programs are in
// stepping_equal_test.cpp).
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "ppu_harness.h"
#include "machine/cpu.h"
#include "machine/ppu/internal.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

struct Snapshot {
    PpuState state;
    std::vector<uint16_t> frame;
    std::vector<uint8_t> map;
    std::vector<uint8_t> lines;
};

Snapshot take() {
    Snapshot s;
    s.state = ppu;
    s.frame.assign(ppu_frame, ppu_frame + 256 * 240);
    s.map.assign(ppu_sprite_map(), ppu_sprite_map() + 256 * 240);
    const uint8_t* li = reinterpret_cast<const uint8_t*>(ppu_line_info);
    s.lines.assign(li, li + sizeof ppu_line_info);
    return s;
}

void put(const Snapshot& s) {
    ppu = s.state;
    memcpy(ppu_frame, s.frame.data(), sizeof ppu_frame);
    memcpy(ppu_sprite_map(), s.map.data(), 256 * 240);
    memcpy(ppu_line_info, s.lines.data(), sizeof ppu_line_info);
}

// The first differing PpuState byte, or -1.
int first_difference(const PpuState& a, const PpuState& b) {
    const uint8_t* x = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* y = reinterpret_cast<const uint8_t*>(&b);
    for (size_t i = 0; i < sizeof a; i++)
        if (x[i] != y[i]) return (int)i;
    return -1;
}

// Runs the rig's ticks up to and including its next half-dot B.
void after_b(PpuRig& rig) {
    while (((rig.tick + hw.align) & 3) != 2) rig.one_tick();
    rig.one_tick();
}

struct BatchCase {
    int line, dot;      // where the stretch starts
    int halves;         // owed half-dots
    bool first_a;       // the first owed half-dot is an A half
    const char* what;
};

}  // namespace

TEST(PpuIdleBatch, MatchesIdleHalfDots) {
    // Stretches that start, cross or end on every dot where the idle step
    // changes what it does: the line record (1), the picture's first and last
    // column (4, 259), the sprite map and backdrop (1-256), the sprite-0 flag
    // copy (257-320), the OAM read (257-340) and the X counter clear (339).
    const BatchCase kCases[] = {
        {10, 0, 1, true, "one A half from dot 0"},
        {10, 0, 1, false, "one B half"},
        {10, 0, 12, true, "line start: record and first columns"},
        {10, 0, 681, false, "a whole visible line"},
        {10, 0, 680, true, "a whole visible line, A first"},
        {20, 2, 9, false, "dot 3 to 7"},
        {30, 250, 20, true, "across dot 256 and 259"},
        {30, 255, 134, false, "sprite-0 copy dots to 320 and beyond"},
        {40, 318, 6, true, "across dot 320"},
        {40, 330, 20, true, "across dot 339 to the line end"},
        {239, 100, 479, false, "last visible line to its end"},
        {250, 5, 660, true, "a vertical-blank line"},
        {261, 1, 600, false, "pre-render line: counters run, no picture"},
        {241, 4, 600, true, "after the vertical-blank start"},
        {0, 5, 200, true, "first line"},
    };
    struct Setup {
        uint16_t v;
        uint8_t greyscale, emphasis;
        bool fresh_colors;  // a palette write just before: the colour stages differ
        bool decay_soon;    // open-bus bits decay inside the stretch
        const char* what;
    };
    const Setup kSetups[] = {
        {0x2400, 0, 0, false, false, "v outside palette RAM"},
        {0x3F05, 1, 5, true, true, "v into palette RAM, greyscale, emphasis, decay"},
        {0x3F10, 0, 2, true, false, "v on a mirrored backdrop entry"},
        {0x3F1B, 0, 0, false, true, "v on a sprite palette entry"},
    };
    for (const Setup& s : kSetups) {
        for (const BatchCase& c : kCases) {
            PpuRig rig(0, 0);
            for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(i * 3 + 1);
            for (int i = 0; i < 256; i++) ppu.oam[i] = (uint8_t)(i * 11 + 7);
            rig.write(0, 0x00);
            rig.write(1, (uint8_t)(s.greyscale | s.emphasis << 5));
            rig.set_addr(s.v);
            rig.run_to(c.line, c.dot);
            ASSERT_TRUE(rig.step_to(c.line, c.dot)) << c.what;
            // Half-dot A just reached the dot: a B half comes next.
            if (c.first_a) ppu_half_b();
            ppu.oam_addr = 0x35;
            ppu.next_has_s0 = 1;
            ppu.cur_has_s0 = 0;
            const uint8_t xs[8] = {0, 1, 3, 8, 100, 200, 255, 37};
            memcpy(ppu.spr_x, xs, 8);
            if (s.fresh_colors) {
                ppu.color[0] = 0x11;
                ppu.color[1] = 0x22;
                ppu.color[2] = 0x33;
                ppu.color[3] = 0x04;
            }
            ppu.vbus = 0x0123;  // the first A half sees the bus before v returns to it
            ppu.wr = 1;
            ppu.io_bus = 0xA5;
            for (int k = 0; k < 8; k++) ppu.io_decay_deadline[k] = ppu.io_decay_clock + (s.decay_soon ? 40 + k * 70 : 900000);
            ppu.decay_next = ppu_decay_next();
            // Marks in the picture, sprite map and line records show every write.
            for (uint16_t& e : ppu_frame) e = 0xFFFF;
            memset(ppu_sprite_map(), 0xAA, 256 * 240);
            memset(ppu_line_info, 0xEE, sizeof ppu_line_info);
            ASSERT_TRUE(ppu_can_idle()) << c.what;
            ASSERT_EQ(ppu_step.mode, PPU_MODE_IDLE) << c.what;
            const uint16_t end = ppu_idle_owe_end();
            ASSERT_NE(end, 0) << c.what;
            const int as = c.first_a ? (c.halves + 1) / 2 : c.halves / 2;
            ASSERT_LE(c.dot + as, (int)end) << c.what << ": case leaves the stretch";

            const Snapshot start = take();
            bool a = c.first_a;
            for (int i = 0; i < c.halves; i++, a = !a) a ? ppu_idle_half_a() : ppu_idle_half_b();
            const Snapshot stepped = take();

            put(start);
            ppu_step.owed = (uint32_t)c.halves;
            ppu_step.owed_next_a = c.first_a;
            ppu_step.lazy_dot = (uint16_t)(c.dot + as);
            ppu_step.owe_end = end;
            ppu_step.owe_kind = PPU_OWE_IDLE;
            ppu_sync();
            EXPECT_EQ(ppu_step.owed, 0u);
            const Snapshot batched = take();
            const std::string where = std::string(s.what) + ", " + c.what;
            EXPECT_EQ(first_difference(stepped.state, batched.state), -1) << where << ": state";
            EXPECT_TRUE(stepped.frame == batched.frame) << where << ": picture";
            EXPECT_TRUE(stepped.map == batched.map) << where << ": sprite map";
            EXPECT_TRUE(stepped.lines == batched.lines) << where << ": line records";
        }
    }
}

TEST(PpuIdleBatch, StretchStopsShortOfLineEvents) {
    // No stretch may run the vertical-blank set or clear, the odd-frame
    // toggle or the wrap into the next line, and none starts while the flag
    // pipelines are moving.
    struct Case { int line, dot; uint16_t end; };
    for (Case c : {Case{10, 0, 340}, Case{10, 336, 340}, Case{10, 337, 0}, Case{260, 200, 339},
                   Case{260, 336, 0}, Case{261, 1, 340}, Case{241, 3, 340}, Case{240, 300, 340}}) {
        PpuRig rig(0, 0);
        ASSERT_TRUE(rig.step_to(c.line, c.dot));
        after_b(rig);
        EXPECT_EQ(ppu_idle_owe_end(), c.end) << c.line << ":" << c.dot;
    }
    PpuRig rig(0, 0);
    ASSERT_TRUE(rig.step_to(241, 0));
    EXPECT_EQ(ppu_idle_owe_end(), 0) << "vertical blank pending";
    after_b(rig);
    EXPECT_EQ(ppu_idle_owe_end(), 0) << "vertical blank about to be set";
    rig.cycles(2);
    EXPECT_NE(ppu_idle_owe_end(), 0) << "flag pipelines at rest";
    busctl.untimed = 1;
    ppu_reg_read(0x2002);
    busctl.untimed = 0;
    EXPECT_EQ(ppu_idle_owe_end(), 0) << "$2002 read clearing the flag";
    ASSERT_TRUE(rig.step_to(261, 0));
    after_b(rig);
    EXPECT_EQ(ppu_idle_owe_end(), 0) << "flags cleared at dot 1";
}

namespace {

bool load(const char* name, int alignment, int region) {
    std::string err;
    if (!romrun_load(asm_image_path(name), &err)) return false;
    if (!mach_set_region(region)) return false;
    romrun_power_on((uint8_t)alignment);
    mach_set_region(0);
    return true;
}

}  // namespace

TEST(PpuIdleBatching, ReadersMidStretchSeeCaughtUpState) {
    // FrameHashes taken between instructions while idle half-dots are owed equal
    // the unbatched machine's after the same instructions.
    for (int align = 0; align < 4; align++) {
        SteppingGuard guard;
        StepHashes seen;
        ASSERT_TRUE(load("ppu_idle", align, 0));
        romrun_frames(30);
        busctl.frame_done = 0;  // as the frame runner leaves it inside a frame
        int owed_points = 0;
        for (int step = 0; step < 40000; step++) {
            cpu_step();
            if (ppu_step.owed == 0 || ppu_step.owe_kind != PPU_OWE_IDLE || ++owed_points % 7) continue;
            const uint16_t lazy_dot = ppu_step.lazy_dot;
            seen.push_back({step, frame_hashes()});
            ASSERT_EQ(ppu_step.owed, 0u);
            ASSERT_EQ(ppu.dot, lazy_dot);
        }
        ASSERT_GT(seen.size(), 300u) << "too few idle stretches reached";

        ASSERT_TRUE(load("ppu_idle", align, 0));
        set_stepping(UNBATCHED);
        romrun_frames(30);
        expect_steps_match(seen, align);
    }
}
