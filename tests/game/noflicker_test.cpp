// No-flicker sprites on the bench, natively and interpreted: the crowded
// line drawn whole, the capture only from the main loop's build, the
// drawing rules on a record of our own, the section's refusals, the report
// line and one golden wide frame.
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/noflicker.h"
#include "game/widescreen/widescreen.h"
#include "machine/machine.h"
#include "platform/png.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

// One more than the eight sprites the PPU can show on a scanline, so a plain run loses exactly one
// object, the one with index 8.
const int kCrowd = 9;
const uint16_t kStageBuild = 0x07E2;

class NoFlicker : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    // These options are process-wide, so they have to go back off here or the next test would
    // start with them.
    void TearDown() override {
        bk1_noflicker_parse_option(nullptr, "--no-flicker", "off");
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        bk1_rook_set_settings(0, 1, 1);
        bk1_ws_parse_option(nullptr, "--widescreen", "fit");
        bk1_ws_set_enabled(false);
        bk1_noflicker_start(nullptr);
        cyc_present_reset();
    }
};

// Nine one-sprite objects (slots 2..10) on lines 101..108: the bench builds
// them in slot order, so the PPU drops the ninth.
void crowded(bool native, bool on) {
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    ASSERT_TRUE(bk1_noflicker_parse_option(nullptr, "--no-flicker", on ? "on" : "off"));
    bk1_noflicker_start(nullptr);
    bench_frames(8);  // rendering on
    // Parks slots 1 to 31 at y 248, below the 240 visible lines, so that only the crowd and the
    // player put sprites on screen. This has to come before the next loop, which reuses slots 2 to
    // 10.
    for (int slot = 1; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    // Objects stand 24 pixels apart, at x 20, 44 and so on up to 20 + 24 * 8 = 212, so their
    // 8-pixel boxes never overlap and `shown` can judge each one alone.
    for (int i = 0; i < kCrowd; i++) bench_object(2 + i, 20 + 24 * i, 100, 0x20);
    bench_poke({{0x00BB, 0x80}, {0x003E, 1}});  // no status display, no spawning
    bench_frames(2);
}

std::vector<uint32_t> presented(int width = 256) {
    cyc_present_invalidate();
    int w = 0, h = 0;
    const uint32_t* p = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(w, width);
    return std::vector<uint32_t>(p, p + width * 240);
}

std::vector<uint32_t> background() {
    std::vector<uint32_t> b(256 * 240);
    EXPECT_TRUE(cyc_present_background_rgba(b.data()));
    return b;
}

// Pixels of the 8 x 8 box at (x, top) that differ from the background.
int shown(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& bg, int x, int top) {
    // The test on `c` ends a box at the right edge, where the index would run on into the next
    // row: at x 250 only columns 250 to 255 count. Rows are not clipped, so callers keep `top` at
    // 232 or less.
    int n = 0;
    for (int y = top; y < top + 8; y++)
        for (int c = x; c < x + 8 && c < 256; c++) n += frame[y * 256 + c] != bg[y * 256 + c];
    return n;
}

// A ready record of the current stage holding the given parts (status
// display none), loaded as the section.
void load_record(const std::vector<Bk1NfPart>& parts) {
    static Bk1NfRecord records[2];
    memset(records, 0, sizeof records);
    // The section holds two records in a row: index 0 is the pending one and index 1 the active
    // one, which drawing reads. The pending one stays zero but for its magic, which the check
    // wants there too.
    Bk1NfRecord& r = records[1];
    r.ready = 1;
    r.stage = cyc_mod_peek(0x0031);
    r.seats = 1;
    r.part_count = (uint16_t)parts.size();
    for (size_t i = 0; i < parts.size(); i++) r.parts[i] = parts[i];
    for (Bk1NfRecord& x : records) memcpy(x.magic, "B1S1", 4);
    ASSERT_TRUE(bk1_noflicker_load((const uint8_t*)records, BK1_NF_SECTION_SIZE));
    ASSERT_TRUE(bk1_noflicker_active());
}

Bk1NfPart solid(int slot, int x, uint8_t colour, uint8_t attributes = 0) {
    Bk1NfPart p{};
    p.x = (int16_t)x;
    p.y = 99;  // lines 100..107
    p.height = 8;
    p.attributes = attributes;
    p.slot = (uint8_t)slot;
    p.colours[1] = colour;
    memset(p.pattern, 0xFF, 8);  // every pixel colour 1
    return p;
}

}  // namespace

TEST_F(NoFlicker, CrowdedLineShowsAllNineSprites) {
    BENCH_BOTH_WAYS([](bool native) {
        crowded(native, true);
        ASSERT_TRUE(bk1_noflicker_active());
        const Bk1NfRecord* r = bk1_noflicker_active_record();
        // The record has 9 + 2 = 11 parts, so nothing was dropped at capture; the loop then passes
        // over the player's parts by their slot number and looks for pixels of the other nine.
        ASSERT_EQ(r->part_count, kCrowd + 2);  // and the player's two
        std::vector<uint32_t> frame = presented(), bg = background();
        for (int i = 0; i < r->part_count; i++) {
            const Bk1NfPart& p = r->parts[i];
            if (p.slot >= 2) EXPECT_GT(shown(frame, bg, p.x, 101), 0) << "object " << (int)p.slot;
        }
        // The plain run of the same frame shows eight.
        crowded(native, false);
        const uint32_t* ppu = mach_frame_rgba();
        std::vector<uint32_t> plain(ppu, ppu + 256 * 240);
        int objects_shown = 0;
        for (int i = 0; i < kCrowd; i++) {
            int x = cyc_mod_peek((uint16_t)(0x0480 + 2 + i)) - 1;  // drawn one step back
            if (shown(plain, bg, x, 101) > 0) objects_shown++;
            else EXPECT_EQ(i, kCrowd - 1) << "the ninth is the one dropped";
        }
        EXPECT_EQ(objects_shown, 8);
    });
}

TEST_F(NoFlicker, BuildFromTheSecondCallerCapturesNothing) {
    BENCH_BOTH_WAYS([](bool native) {
        crowded(native, true);
        ASSERT_TRUE(bk1_noflicker_active());
        bench_poke({{kStageBuild, 1}, {0x0011, 0}});  // the stage starts again next frame
        ASSERT_TRUE(bench_run_to_site(0xD131, 2));
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        // The 6502 stack grows down and S points at the next free byte, so the return address lies
        // at S + 1 (low) and S + 2 (high), with the mask keeping both in page 1. JSR pushes the
        // address of its own last byte, so 0x91C1 would mean a call from 0x91BF.
        int back = cyc_mod_peek((uint16_t)(0x0100 + ((regs.s + 1) & 255))) |
                   cyc_mod_peek((uint16_t)(0x0100 + ((regs.s + 2) & 255))) << 8;
        ASSERT_NE(back, 0x91C1);
        // Stops before the transfer, where the empty capture can be seen as pending: it waits to
        // be published but is not ready and has no parts.
        ASSERT_TRUE(bench_run_to_site(0xD4C1, 2));
        EXPECT_EQ(bk1_noflicker_pending()->pending, 1);
        EXPECT_EQ(bk1_noflicker_pending()->ready, 0);
        EXPECT_EQ(bk1_noflicker_pending()->part_count, 0);
        bench_frames(1);  // the transfer publishes it
        EXPECT_FALSE(bk1_noflicker_active());
        std::vector<uint32_t> frame = presented();
        EXPECT_EQ(0, memcmp(frame.data(), mach_frame_rgba(), 256 * 240 * 4)) << "the game's own sprites";
        bench_poke({{kStageBuild, 0}});
        bench_frames(2);
        EXPECT_TRUE(bk1_noflicker_active()) << "the main loop's build captures again";
    });
}

TEST_F(NoFlicker, DrawingRulesOnARecord) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(8);  // rendering on
    ASSERT_TRUE(bk1_noflicker_parse_option(nullptr, "--no-flicker", "on"));
    uint32_t out[256 * 240];
    uint8_t coverage[256 * 240] = {};
    uint32_t c16 = cyc_present_color_rgb(0x16), c2a = cyc_present_color_rgb(0x2A);
    // Overlapping parts: slot 2 is drawn first and wins; an earlier slot
    // wins whatever the part order.
    load_record({solid(3, 54, 0x2A), solid(2, 50, 0x16)});
    // Slot 3 covers columns 54 to 61 and slot 2 covers 50 to 57. They share 54 to 57, where slot 2
    // wins although it comes second in the list; from 58 on only slot 3 is left.
    std::fill(out, out + 256 * 240, 0u);
    bk1_noflicker_draw(out, 256, 0, 0, -2, 0, nullptr);
    EXPECT_EQ(out[100 * 256 + 53], c16);
    EXPECT_EQ(out[100 * 256 + 57], c16) << "overlap: the first drawn wins";
    EXPECT_EQ(out[100 * 256 + 58], c2a);
    EXPECT_EQ(out[99 * 256 + 53], 0u);
    EXPECT_EQ(out[108 * 256 + 53], 0u);
    // Camera and stock column move parts.
    std::fill(out, out + 256 * 240, 0u);
    // The third argument is added and the fourth taken away: 50 + 16 - 10 = 56 is now the first
    // column of slot 2, and 55 stays empty.
    bk1_noflicker_draw(out, 256, 16, 10, -2, 0, nullptr);
    EXPECT_EQ(out[100 * 256 + 56], c16);
    EXPECT_EQ(out[100 * 256 + 55], 0u);
    // Behind the background: hidden where the coverage is opaque.
    load_record({solid(2, 50, 0x16, 0x20)});
    // Attribute bit 0x20 puts the part behind the background. Coverage begins at column 54, in the
    // middle of a part that spans 50 to 57, so one part shows both results: 53 is drawn and 54 is
    // hidden.
    for (int y = 0; y < 240; y++)
        for (int x = 54; x < 256; x++) coverage[y * 256 + x] = 1;
    std::fill(out, out + 256 * 240, 0u);
    bk1_noflicker_draw(out, 256, 0, 0, -2, 0, coverage);
    EXPECT_EQ(out[100 * 256 + 53], c16);
    EXPECT_EQ(out[100 * 256 + 54], 0u);
    // Width 256 with the left-column clip on: nothing in columns 0..7.
    ASSERT_FALSE(cyc_present_line_mask(100) & 0x04);
    // The part spans columns 2 to 9. With bit 0x04 of the line mask clear, sprites are clipped in
    // the first eight columns, so only 8 and 9 are left of it.
    load_record({solid(2, 2, 0x16)});
    std::fill(out, out + 256 * 240, 0u);
    bk1_noflicker_draw(out, 256, 0, 0, -2, 0, nullptr);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 8; x++) ASSERT_EQ(out[y * 256 + x], 0u) << x << "," << y;
    EXPECT_EQ(out[100 * 256 + 8], c16);
    // The same at a wider output draws the left columns.
    std::vector<uint32_t> wide(300 * 240, 0u);
    bk1_noflicker_draw(wide.data(), 300, 0, 0, -2, 0, nullptr);
    EXPECT_EQ(wide[100 * 300 + 2], c16);
}

TEST_F(NoFlicker, StatusSpriteRule) {
    struct Case {
        int x, y, tile, attributes;
        bool status;
    } cases[] = {
        {24, 30, 250, 1, true},  {40, 72, 254, 2, true},  {16, 24, 219, 0, true},  {16, 40, 223, 0, true},
        {24, 23, 250, 1, false}, {24, 73, 250, 1, false}, {24, 30, 250, 2, false}, {40, 30, 255, 2, false},
        {16, 30, 224, 0, false}, {17, 30, 219, 0, false}, {24, 30, 219, 1, false},
    };
    // The table holds values on both sides of a limit: tile 223 passes and 224 fails at x 16, tile
    // 254 passes and 255 fails at x 40, and x 17 fails where 16 passes. Heights 24 and 72 pass,
    // with 23 and 73 refused.
    for (const Case& c : cases)
        EXPECT_EQ(bk1_is_status_sprite(c.x, c.y, c.tile, c.attributes), c.status)
            << c.x << " " << c.y << " " << c.tile << " " << c.attributes;
}

TEST_F(NoFlicker, SectionRefusals) {
    crowded(true, true);
    std::vector<uint8_t> good(BK1_NF_SECTION_SIZE);
    EXPECT_EQ(bk1_noflicker_save(good.data(), (int)good.size() - 1), -1);
    ASSERT_EQ(bk1_noflicker_save(good.data(), (int)good.size()), BK1_NF_SECTION_SIZE);
    EXPECT_EQ(memcmp(good.data(), "B1S1", 4), 0);
    EXPECT_TRUE(bk1_noflicker_check(good.data(), (int)good.size()));
    EXPECT_FALSE(bk1_noflicker_check(nullptr, 0)) << "absent while on";
    EXPECT_FALSE(bk1_noflicker_load(nullptr, 0));
    EXPECT_FALSE(bk1_noflicker_check(good.data(), (int)good.size() - 1));
    // The pending record comes first, so the active one starts one record size in. The offsets 4,
    // 5 and 15 below are bytes of the record itself, and the part count is little-endian: 1025 is
    // stored as 1, 4.
    const int active = BK1_NF_RECORD_SIZE;
    std::vector<uint8_t> bad = good;
    bad[active + 4] = 1025 & 0xFF;  // part count 1025
    bad[active + 5] = 1025 >> 8;
    EXPECT_FALSE(bk1_noflicker_check(bad.data(), (int)bad.size()));
    bad = good;
    bad[active + 15] = 1;  // one overlay of width 65
    const int overlay = active + (int)offsetof(Bk1NfRecord, overlays);
    bad[overlay + 4] = 64;
    bad[overlay + 5] = 1;
    EXPECT_TRUE(bk1_noflicker_check(bad.data(), (int)bad.size())) << "width 64 is the limit";
    bad[overlay + 4] = 65;
    EXPECT_FALSE(bk1_noflicker_check(bad.data(), (int)bad.size()));
    // Starts again from the good section, so a refusal can only come from the one change made to
    // it. This magic is the pending record's, at offset 0, which is therefore checked as well as
    // the active one.
    bad = good;
    memcpy(bad.data(), "B1S0", 4);
    EXPECT_FALSE(bk1_noflicker_check(bad.data(), (int)bad.size()));
    ASSERT_TRUE(bk1_noflicker_load(good.data(), (int)good.size()));
    EXPECT_TRUE(bk1_noflicker_active());
    bk1_noflicker_parse_option(nullptr, "--no-flicker", "off");
    EXPECT_TRUE(bk1_noflicker_check(nullptr, 0));
    EXPECT_FALSE(bk1_noflicker_parse_option(nullptr, "--no-flicker", "yes"));
}

TEST_F(NoFlicker, ReportLine) {
    std::string path = fresh_temp_dir("noflicker") + "/report.jsonl";
    ASSERT_TRUE(bk1_noflicker_parse_option(nullptr, "--flicker-report", path.c_str()));
    crowded(true, true);
    bk1_noflicker_report_frame(nullptr);
    std::ifstream f(path);
    std::string line;
    ASSERT_TRUE(std::getline(f, line));
    char want[200];
    snprintf(want, sizeof want,
             "\"on\":1,\"ready\":1,\"parts\":11,\"overlays\":0,\"native_parts\":[11,0],\"hud\":[0,0],\"anchor\":0}");
    EXPECT_EQ(line.rfind("{\"frame\":", 0), 0u) << line;
    EXPECT_NE(line.find(want), std::string::npos) << line;
    EXPECT_FALSE(bk1_noflicker_parse_option(nullptr, "--flicker-report", "/nonexistent/dir/x"));
}

// With Ironrook on, the player's picture becomes an overlay of the capture.
TEST_F(NoFlicker, PlayerPictureIsCapturedAsAnOverlay) {
    BENCH_BOTH_WAYS([](bool native) {
        ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
        bk1_rook_start(nullptr);
        crowded(native, true);
        const Bk1NfRecord* r = bk1_noflicker_active_record();
        ASSERT_TRUE(bk1_noflicker_active());
        // The player moves from parts to overlays, so the part count falls from the 11 of the
        // plain capture to 9.
        ASSERT_EQ(r->overlay_count, 1);
        EXPECT_EQ(r->overlays[0].slot, 0);
        EXPECT_EQ(r->part_count, kCrowd) << "the player's sprites became the overlay";
        EXPECT_TRUE(bk1_video_player_valid()) << "the overlay's own state is put back";
    });
}

// One wide frame of the crowded scene with no-flicker and Ironrook on.
TEST_F(NoFlicker, GoldenWideFrame) {
    uint32_t crcs[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
        bk1_rook_start(nullptr);
        crowded(native, true);
        ASSERT_TRUE(bk1_ws_parse_option(nullptr, "--widescreen", "16:9"));
        cyc_present_set_width(864);
        bench_frames(2);
        ASSERT_TRUE(bk1_noflicker_active());
        std::vector<uint32_t> frame = presented(864);
        crcs[k++] = bench_pixels_crc32(frame);
        const uint32_t kGolden = 0x20BC1C98u;
        // A mismatch is recorded without stopping, so the second way still runs. If both CRCs
        // agree with each other below, the picture itself changed; if they differ, the native and
        // interpreted runs have drifted apart.
        if (crcs[k - 1] != kGolden) {
            std::string png = fresh_temp_dir("noflicker_golden") + "/frame.png";
            cyc_png_write(png.c_str(), frame.data(), 864, 240);
            ADD_FAILURE() << "CRC " << std::hex << crcs[k - 1] << ", picture in " << png;
        }
    });
    EXPECT_EQ(crcs[0], crcs[1]);
}
