// The background layer on the fast paths: with the layer switched on (at
// power-on and again halfway), each of our programs gives the same layer
// (entries, pipeline, completion), picture and machine state after every
// frame whichever stepping runs it, and the batched run still owes its
// stretches instead of leaving them for the half-dot model.
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>
#include "engine/present.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

struct LayerFrame {
    FrameHashes hashes;
    uint64_t layer;     // entries and pipeline
    bool complete;
    int differing;      // entries where the layer and the picture differ
    bool operator==(const LayerFrame& o) const {
        return hashes == o.hashes && layer == o.layer && complete == o.complete && differing == o.differing;
    }
};

LayerFrame layer_frame() {
    ppu_sync();
    LayerFrame f{frame_hashes(), 1469598103934665603ull, cyc_background.complete, 0};
    for (int i = 0; i < 256 * 240; i++) {
        f.layer = (f.layer ^ cyc_background.layer[i]) * 1099511628211ull;
        f.differing += cyc_background.layer[i] != mach_frame_pixels()[i];
    }
    for (uint8_t c : ppu_bg_layer.pipeline) f.layer = (f.layer ^ c) * 1099511628211ull;
    return f;
}

struct LayerRun {
    std::vector<LayerFrame> frames;
    uint64_t batches = 0;
};

// Switches the layer on at power-on, and off again at the end, also when an
// assertion ends the test early.
struct LayerOn {
    LayerOn() { cyc_present_background_enable(true); }
    ~LayerOn() { cyc_present_background_enable(false); }
};

LayerRun run(const char* rom, int alignment, Stepping s, int frames) {
    LayerRun r;
    SteppingGuard guard;
    std::string err;
    if (!romrun_load(asm_image_path(rom), &err)) {
        ADD_FAILURE() << rom << ": " << err;
        return r;
    }
    romrun_power_on((uint8_t)alignment);
    LayerOn layer;
    set_stepping(s);
    const uint64_t b0 = ppu_batches;
    for (int f = 0; f < frames; f++) {
        if (f == frames / 2) {
            // Switched on again halfway: the layer starts empty and the
            // next frame alone has to complete it.
            ppu_sync();
            cyc_present_background_enable(true);
        }
        romrun_frame();
        r.frames.push_back(layer_frame());
    }
    r.batches = ppu_batches - b0;
    return r;
}

struct LayerCase {
    const char* rom;
    int frames;
    std::initializer_list<Stepping> steppings;  // the first is the reference
    std::initializer_list<int> alignments;
    uint64_t min_batches;  // owed stretches the batched run must reach
    bool sprites_differ;   // sprites make the picture differ from the layer
    const char* what;
};

const std::initializer_list<int> kAll = {0, 1, 2, 3};

// ppu_batch_sprites: sprites over every priority, greyscale, emphasis and
// hidden layers inside long stretches. ppu_midline: register traffic in
// rendered lines. ppu_scroll_h/v: long quiet stretches. ppu_idle: rendering
// switched off and on, v into palette RAM (the backdrop enters the layer).
// ppu_lineend: accesses swept over the line ends. ppu_left_column: the
// left-column masks. cpu_bench: rendering never on.
const LayerCase kCases[] = {
    {"ppu_batch_sprites", 72, {FULL_MODEL, BATCHED, UNBATCHED}, kAll, 5000, true, "sprites, greyscale, emphasis"},
    {"ppu_batch_sprites", 40, {FULL_MODEL, CREDIT_OFF}, {1}, 2000, true, "sprites, greyscale, emphasis"},
    {"ppu_midline", 60, {FULL_MODEL, BATCHED, UNBATCHED}, {0, 3}, 500, true, "mid-line traffic"},
    {"ppu_scroll_h", 30, {FULL_MODEL, BATCHED}, {1, 2}, 500, false, "scroller, horizontal"},
    {"ppu_scroll_v", 30, {FULL_MODEL, BATCHED}, {0}, 500, false, "scroller, vertical"},
    {"ppu_idle", 110, {FULL_MODEL, BATCHED, UNBATCHED}, {0, 2}, 100 * 110, true, "rendering switched"},
    {"ppu_lineend", 60, {FULL_MODEL, BATCHED, UNBATCHED}, kAll, 1000, true, "line ends"},
    {"ppu_left_column", 64, {FULL_MODEL, BATCHED, CREDIT_OFF}, {1, 3}, 2000, true, "left column"},
    {"cpu_bench", 12, {FULL_MODEL, BATCHED}, {1}, 200 * 12, false, "rendering off"},
};

class PpuLayerEqual : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(PpuLayerEqual, EveryFrameMatchesTheFullModel) {
    const LayerCase& c = kCases[GetParam()];
    for (int align : c.alignments) {
        SCOPED_TRACE(std::string(c.rom) + " (" + c.what + ") alignment " + std::to_string(align));
        const Stepping ref_stepping = *c.steppings.begin();
        const LayerRun ref = run(c.rom, align, ref_stepping, c.frames);
        ASSERT_EQ(ref.frames.size(), (size_t)c.frames);
        EXPECT_TRUE(ref.frames.back().complete) << "the layer never filled";
        bool differ = false;
        for (const LayerFrame& f : ref.frames) differ = differ || f.differing > 0;
        EXPECT_EQ(differ, c.sprites_differ) << "sprites in the picture and not in the layer";
        for (Stepping s : c.steppings) {
            if (s == ref_stepping) continue;
            const LayerRun got = run(c.rom, align, s, c.frames);
            ASSERT_EQ(got.frames.size(), (size_t)c.frames) << stepping_name(s);
            if (s == BATCHED || s == CREDIT_OFF) {
                EXPECT_GT(got.batches, c.min_batches) << stepping_name(s) << ": the layer keeps stretches from being owed";
            } else {
                EXPECT_EQ(got.batches, 0u) << stepping_name(s) << " ran owed stretches";
            }
            for (int f = 0; f < c.frames; f++) {
                const LayerFrame& a = got.frames[f];
                const LayerFrame& b = ref.frames[f];
                ASSERT_TRUE(a == b) << stepping_name(s) << " differs from " << stepping_name(ref_stepping)
                                    << " after frame " << f + 1 << ": machine " << (a.hashes == b.hashes)
                                    << ", layer " << (a.layer == b.layer) << ", complete " << a.complete << "/"
                                    << b.complete << ", differing entries " << a.differing << "/" << b.differing;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, PpuLayerEqual, ::testing::Range<size_t>(0, sizeof kCases / sizeof kCases[0]),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             const LayerCase& c = kCases[i.param];
                             std::string name = c.rom;
                             for (Stepping s : c.steppings) name += std::string("_") + stepping_name(s);
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

// With the layer off the runs leave it alone: nothing is written into it.
TEST(PpuLayerEqual, OffLeavesTheLayerAlone) {
    cyc_present_background_enable(true);
    cyc_present_background_enable(false);
    SteppingGuard guard;
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path("ppu_batch_sprites"), &err)) << err;
    romrun_power_on(0);
    romrun_frames(4);
    ppu_sync();
    for (int i = 0; i < 256 * 240; i++) ASSERT_EQ(cyc_background.layer[i], 0) << "entry " << i;
    EXPECT_FALSE(cyc_background.complete);
}
