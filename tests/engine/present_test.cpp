// Presentation layer: width rule, deferral, composition and screenshots.
#include <gtest/gtest.h>
#include "engine/present.h"
#include "engine/ring.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fixture for the suite: resets the layer, paints a known machine picture and keeps an RGBA copy
// of it in stock, which the composition tests compare against.
class Present : public testing::Test {
protected:
    void SetUp() override {
        cyc_present_reset();
        // The multiplier is odd, so all 512 colours differ in their low 24 bits; larger products
        // spill into the top byte, where the OR keeps alpha at FF.
        for (int i = 0; i < 512; i++) ppu_palette_rgb[i] = 0xFF000000u | (uint32_t)i * 0x010203u;
        // Neighbouring pixels differ by 7 palette steps and a pixel and the one below it by 257,
        // so a picture shifted by a column or a row does not compare equal.
        for (int i = 0; i < 256 * 240; i++) ppu_frame[i] = (uint16_t)((i * 7 + i / 256) & 0x1FF);
        const uint32_t* s = mach_frame_rgba();
        stock.assign(s, s + 256 * 240);
    }
    std::vector<uint32_t> stock;
};

// Video events, when the event ring records them.
bool ring_records() {
    // Probes by pushing an event of kind 0 and seeing whether the count moves. The probe itself
    // may add an entry, so callers take their own baseline count after this call.
    uint64_t before = cyc_ring_count();
    cyc_event(0, 0, 0);
    return cyc_ring_count() != before;
}

}  // namespace

// Fit mode (4) scales 240 lines by the drawable's aspect, takes the nearest even width and clamps
// it to 256..854. For 3840x1080, 240 * 3840 / 1080 = 853.3 gives 854; for 2560x1080, 568.9 gives
// 568. A zero or negative drawable side, or a mode outside 0..4, gives 256.
TEST(PresentWidthRule, Table) {
    struct Case {
        int32_t mode, dw, dh, want;
    } cases[] = {
        {0, 0, 0, 256},        {1, 0, 0, 426},       {2, 0, 0, 560},      {3, 0, 0, 854},
        {4, 0, 0, 256},        {4, 1920, 1080, 426}, {4, 3840, 1080, 854}, {4, 100, 1000, 256},
        {4, 2560, 1080, 568},  {4, 1920, 0, 256},    {4, -5, 100, 256},   {4, 99999, 1, 854},
        {4, 1024, 960, 256},   {4, 1280, 960, 320},  {5, 1920, 1080, 256}, {-1, 0, 0, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cyc_present_width_for_mode(c.mode, c.dw, c.dh), c.want)
            << "mode " << c.mode << " drawable " << c.dw << "x" << c.dh;
}

TEST_F(Present, SetWidthClampsAndZeroReturnsToTheMode) {
    EXPECT_EQ(cyc_present_width(), 256);
    cyc_present_set_mode(CYC_PRESENT_21_9);
    EXPECT_EQ(cyc_present_width(), 560);
    // The steps run in order on one state. Explicit widths stop at 864, above the 854 of the
    // widest mode, and odd ones go down to even (863 to 862). After -1 the width still reads 864
    // from the step before, and 0 drops the explicit width, so the 21:9 mode's 560 returns.
    struct Step {
        int32_t set, want;
    } steps[] = {{1, 256}, {863, 862}, {5000, 864}, {-1, 864}, {301, 300}, {0, 560}};
    for (const Step& s : steps) {
        cyc_present_set_width(s.set);
        EXPECT_EQ(cyc_present_width(), s.want) << "set " << s.set;
    }
    // An explicit width outlives mode changes; the drawable re-applies it.
    cyc_present_set_width(700);
    cyc_present_set_mode(CYC_PRESENT_16_9);
    EXPECT_EQ(cyc_present_width(), 700);
    // An unknown mode is refused and the current one stays.
    cyc_present_set_mode(9);
    EXPECT_EQ(cyc_present_mode(), CYC_PRESENT_16_9);
    // The 16:9 mode chosen while 700 was held takes effect only now. Its margin is (426 - 256) / 2
    // = 85.
    cyc_present_set_width(0);
    EXPECT_EQ(cyc_present_width(), 426);
    EXPECT_EQ(cyc_present_margin(), 85);
}

TEST_F(Present, FitFollowsTheDrawableOnlyInFitMode) {
    cyc_present_set_drawable(3840, 1080);
    EXPECT_EQ(cyc_present_width(), 256);  // stock mode ignores it
    cyc_present_set_mode(CYC_PRESENT_FIT);
    EXPECT_EQ(cyc_present_width(), 854);
    cyc_present_set_drawable(1920, 1080);
    EXPECT_EQ(cyc_present_width(), 426);
    int32_t w = -1, h = -1;
    cyc_present_drawable(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    // Either output may be null when the caller needs just one side.
    cyc_present_drawable(nullptr, &h);
    // A requested width also drops fit mode back to stock. That is why the later drawable change
    // no longer moves the width from 600.
    cyc_present_request_width(601);  // online play imposes a width
    EXPECT_EQ(cyc_present_mode(), CYC_PRESENT_STOCK);
    EXPECT_EQ(cyc_present_width(), 600);
    cyc_present_set_drawable(3840, 1080);
    EXPECT_EQ(cyc_present_width(), 600);
}

TEST_F(Present, DeferredChangesWaitForTheFrameBoundary) {
    bool events = ring_records();
    cyc_present_defer_width();
    // Taken after the probe and before the mode change, so the difference counts only what the
    // change records: one event, however it was deferred.
    uint64_t before = cyc_ring_count();
    cyc_present_set_mode(CYC_PRESENT_16_9);
    EXPECT_EQ(cyc_present_width(), 256);
    EXPECT_TRUE(cyc_present_apply_pending());
    EXPECT_EQ(cyc_present_width(), 426);
    if (events) {
        EXPECT_EQ(cyc_ring_count() - before, 1u);
    }
    // Applying consumes the waiting change, so a second call finds nothing to do.
    EXPECT_FALSE(cyc_present_apply_pending());

    // A request for the current width cancels the waiting change.
    struct Case {
        // The cases build on each other: each starts from the width the previous one left, the
        // first from 426. Within a case the last request wins, so {256, 854, 300} ends at 300
        // without passing through the others.
        std::vector<int32_t> requests;
        bool applied;
        int32_t width;
    } cases[] = {
        {{560, 426}, false, 426},
        {{560}, true, 560},
        {{256, 854, 300}, true, 300},
        {{300}, false, 300},
        {{301}, false, 300},  // clamps to the current width
    };
    for (const Case& c : cases) {
        for (int32_t w : c.requests) cyc_present_request_width(w);
        EXPECT_EQ(cyc_present_apply_pending(), c.applied) << c.width;
        EXPECT_EQ(cyc_present_width(), c.width);
        EXPECT_FALSE(cyc_present_apply_pending());
    }
}

// Without cyc_present_defer_width() a mode change acts inside the call, leaves nothing pending and
// records its event there.
TEST_F(Present, ImmediateChangesWithoutDeferral) {
    bool events = ring_records();
    uint64_t before = cyc_ring_count();
    cyc_present_set_mode(CYC_PRESENT_32_9);
    EXPECT_EQ(cyc_present_width(), 854);
    cyc_present_set_mode(CYC_PRESENT_32_9);  // same width: no event
    EXPECT_FALSE(cyc_present_apply_pending());
    if (events) {
        EXPECT_EQ(cyc_ring_count() - before, 1u);
    }
}

// Replay geometry is accepted or refused as a whole. The mode must be 0..4, the width even and
// within 256..864, and the drawable either 0x0 or positive on both sides. The width is taken as
// given rather than derived: mode 2 is accepted with 864 although the mode alone gives 560.
TEST_F(Present, ReplayGeometry) {
    cyc_present_defer_width();
    struct Case {
        int32_t mode, width, dw, dh;
        bool ok;
    } cases[] = {
        {4, 426, 0, 5, false}, {5, 426, 0, 0, false}, {-1, 426, 0, 0, false},
        {1, 427, 0, 0, false}, {1, 254, 0, 0, false}, {1, 866, 0, 0, false},
        {1, 426, -1, -1, false}, {1, 426, 5, 0, false},
        {4, 426, 0, 0, true},  {2, 864, 1920, 1080, true},
    };
    for (const Case& c : cases) {
        // Read before the call, so that a refused case can be shown to leave both width and mode
        // untouched.
        int32_t w0 = cyc_present_width(), m0 = cyc_present_mode();
        EXPECT_EQ(cyc_present_set_replay_video(c.mode, c.width, c.dw, c.dh), c.ok)
            << c.mode << " " << c.width << " " << c.dw << "x" << c.dh;
        if (c.ok) {
            EXPECT_EQ(cyc_present_width(), c.width);  // at once, even with deferral on
            EXPECT_EQ(cyc_present_mode(), c.mode);
        } else {
            EXPECT_EQ(cyc_present_width(), w0);
            EXPECT_EQ(cyc_present_mode(), m0);
        }
    }
    // The accepted cases went around the deferral, so no change may be left waiting for the frame
    // boundary.
    EXPECT_FALSE(cyc_present_apply_pending());
}

TEST_F(Present, PillarboxColumnsAndOneCountPerFrame) {
    cyc_present_set_mode(CYC_PRESENT_16_9);
    int32_t w = 0, h = 0;
    const uint32_t* px = nullptr;
    // Repeated asks within one frame reuse the finished picture; the statistics below count it
    // once.
    for (int ask = 0; ask < 3; ask++) px = cyc_present_compose_frame(&w, &h);
    ASSERT_EQ(w, 426);
    ASSERT_EQ(h, 240);
    // The step of 239 visits just the first and last rows, which is enough to catch a wrong row
    // stride.
    for (int y = 0; y < 240; y += 239) {
        for (int x = 0; x < 426; x++) {
            // With a margin of 85, output columns 85..340 carry stock columns 0..255, and the 85
            // columns on either side are opaque black.
            uint32_t want = (x < 85 || x > 340) ? 0xFF000000u : stock[y * 256 + x - 85];
            ASSERT_EQ(px[y * 426 + x], want) << "x " << x << " y " << y;
        }
    }
    PresentStats st;
    cyc_present_stats(&st);
    EXPECT_EQ(st.pillarboxed, 1u);
    EXPECT_EQ(st.composed + st.native, 0u);
    cyc_present_invalidate();  // next frame
    cyc_present_compose_frame(&w, &h);
    cyc_present_compose_frame(&w, &h);
    cyc_present_stats(&st);
    EXPECT_EQ(st.pillarboxed, 2u);
    EXPECT_EQ(cyc_present_margin_for_width(426), 85);
    EXPECT_EQ(cyc_present_margin_for_width(256), 0);
    EXPECT_EQ(cyc_present_margin_for_width(560), 152);
}

namespace {

// Shared between a test and test_composer through the data pointer: the test sets result and
// report before composing, and the callback fills in the rest.
struct ComposerLog {
    int calls = 0;
    // Returned by the composer: nonzero accepts its picture, 0 declines it and makes the layer
    // fall back to the stock picture.
    int result = 1;
    int32_t report = -1;  // column to report, or -1
    uint32_t width = 0, left = 0;
    // True if the whole frame was opaque black when the composer was entered.
    bool saw_bars = false;
    const uint32_t* stock = nullptr;
};

// Records its arguments, checks the canvas it was given and leaves a marker in column 0, so tests
// can tell composer output from bars and from the stock picture.
int test_composer(uint32_t* frame, uint32_t width, uint32_t height, uint32_t left, const uint32_t* stock,
                  void* data) {
    ComposerLog* log = (ComposerLog*)data;
    log->calls++;
    log->width = width;
    log->left = left;
    log->stock = stock;
    log->saw_bars = true;
    // This scan has to come before the marker is drawn, or the marker itself would clear saw_bars.
    for (uint32_t i = 0; i < width * height; i++)
        if (frame[i] != 0xFF000000u) log->saw_bars = false;
    for (uint32_t y = 0; y < height; y++) frame[y * width] = 0xFF123456u;  // column 0 marker
    // Reported from inside the callback, while the frame it belongs to is being composed.
    if (log->report >= 0) cyc_present_set_stock_column(log->report);
    return log->result;
}

}  // namespace

TEST_F(Present, ComposerFillsTheWidePicture) {
    ComposerLog log;
    cyc_present_set_composer(test_composer, &log);
    EXPECT_TRUE(cyc_present_has_composer());
    cyc_present_set_mode(CYC_PRESENT_21_9);
    int32_t w, h;
    const uint32_t* px = cyc_present_compose_frame(&w, &h);
    // The second ask in the same frame must not call the composer again, hence calls == 1.
    px = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.width, 560u);
    EXPECT_EQ(log.left, 152u);
    EXPECT_TRUE(log.saw_bars);
    ASSERT_TRUE(log.stock);
    EXPECT_EQ(std::vector<uint32_t>(log.stock, log.stock + 256 * 240), stock);
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[152], 0xFF000000u);  // the composer drew nothing there

    // A declining composer gets bars and the stock picture on top of its work.
    log.result = 0;
    cyc_present_invalidate();
    px = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(log.calls, 2);
    // The marker survives because the stock picture covers only columns 152..407 of the 560.
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[152], stock[0]);
    PresentStats st;
    cyc_present_stats(&st);
    EXPECT_EQ(st.composed, 1u);
    EXPECT_EQ(st.pillarboxed, 1u);

    // A reported stock column holds for that width until the width changes.
    log.result = 1;
    log.report = 0;
    cyc_present_invalidate();
    cyc_present_compose_frame(&w, &h);
    // The reported column replaces the centred margin, which would be 152 here.
    EXPECT_EQ(cyc_present_margin_for_width(560), 0);
    cyc_present_invalidate();
    EXPECT_EQ(cyc_present_margin_for_width(560), 0);
    cyc_present_set_mode(CYC_PRESENT_16_9);
    EXPECT_EQ(cyc_present_margin_for_width(426), 85);

    cyc_present_set_composer(nullptr, nullptr);
    EXPECT_FALSE(cyc_present_has_composer());
    px = cyc_present_compose_frame(&w, &h);
    // With no composer the same call gives plain bars again: column 0 is black, not the marker.
    EXPECT_EQ(px[0], 0xFF000000u);
    EXPECT_EQ(px[85], stock[0]);
}

// At width 256 the machine picture is handed out and counted as native without calling the
// composer, until cyc_present_compose_at_stock() asks for it.
TEST_F(Present, StockWidthUsesTheMachinePictureUnlessComposingAtStock) {
    ComposerLog log;
    cyc_present_set_composer(test_composer, &log);
    int32_t w, h;
    const uint32_t* px = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(log.calls, 0);
    EXPECT_EQ(std::vector<uint32_t>(px, px + 256 * 240), stock);
    cyc_present_compose_frame(&w, &h);
    PresentStats st;
    cyc_present_stats(&st);
    EXPECT_EQ(st.native, 1u);

    cyc_present_compose_at_stock(true);
    // No invalidate comes first: turning the option on must by itself make the layer compose this
    // frame anew.
    px = cyc_present_compose_frame(&w, &h);
    px = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(log.calls, 1);
    EXPECT_EQ(log.left, 0u);
    EXPECT_EQ(px[0], 0xFF123456u);
    EXPECT_EQ(px[1], 0xFF000000u);

    log.result = 0;
    cyc_present_invalidate();
    px = cyc_present_compose_frame(&w, &h);
    px = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(log.calls, 2);
    // At stock width the picture covers every column, so a declined composer's marker is gone, and
    // the frame counts as native rather than pillarboxed.
    EXPECT_EQ(std::vector<uint32_t>(px, px + 256 * 240), stock);
    cyc_present_stats(&st);
    EXPECT_EQ(st.composed, 1u);
    EXPECT_EQ(st.native, 2u);
}

TEST_F(Present, ScreenshotWritesThePresentedPicture) {
    std::string dir = fresh_temp_dir("cyc_present");
    cyc_present_set_mode(CYC_PRESENT_16_9);
    std::string base = dir + "/out.png";
    // With the last argument true the frame number goes in before the extension, giving
    // out_00060.png; with false the path is used as it is.
    cyc_present_screenshot(base.c_str(), 60, 1015.0, true);
    cyc_present_screenshot(base.c_str(), 61, 1031.6, false);
    std::vector<uint8_t> png;
    for (const std::string& name : {dir + "/out_00060.png", base}) {
        ASSERT_TRUE(read_file(name, &png)) << name;
        ASSERT_GT(png.size(), 24u);
        // PNG keeps width and height as big-endian words at bytes 16 and 20, after the signature
        // and the IHDR chunk's length and type. 426 is stored as 00 00 01 AA.
        uint32_t width = (uint32_t)png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
        uint32_t height = (uint32_t)png[20] << 24 | png[21] << 16 | png[22] << 8 | png[23];
        EXPECT_EQ(width, 426u);
        EXPECT_EQ(height, 240u);
    }
    // Uses the file written above as if it were a directory. The second screenshot must have
    // created it, or the system would report a different error.
    std::string bad = dir + "/out.png/x.png";
    testing::internal::CaptureStderr();
    cyc_present_screenshot(bad.c_str(), 0, 0.0, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "cannot write " + bad + ": Not a directory\n");
}
