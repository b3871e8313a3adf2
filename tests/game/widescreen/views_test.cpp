// Co-op views records on the bench: the status-display hooks and the
// isolated capture of one seat's status display, and the "bk1.coop.views"
// section with its refusals.
#include "game/widescreen/views.h"
#include "game/widescreen/state.h"
#include "game/coop/coop.h"
#include "support/bench.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

class Views : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    // Runs after a fatal failure in a test as well, so co-op and widescreen do not stay on for the
    // next one.
    void TearDown() override {
        bk1_coop_set_for_test(false, false, 0);
        bk1_ws_set_enabled(false);
        bk1_ws_start(nullptr);
        cyc_present_reset();
    }
};

}  // namespace

// Covers two ways a record is filled: the hooks fill the active one as the game builds its
// sprites, and bk1_views_capture_hud fills the pending one on request.
TEST_F(Views, StatusDisplayHooksAndCapture) {
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bk1_ws_start(nullptr);
        bk1_coop_set_for_test(true, false, 0);
        // Comes after co-op is switched on and before any frame runs, so the frames below are
        // built with hooks that match the new setting.
        bk1_ws_refresh_hooks();
        bench_frames(3);
        bench_frames(1);
        ASSERT_TRUE(bench_run_to_site(0xD4C3, 1));  // the build's record is published
        const Bk1ViewsRecord* r = bk1_views_active();
        EXPECT_EQ(r->stage, 1);
        int parts = 0;
        for (int slot = 0; slot < 64; slot++) {
            // Bit n of the mask stands for OAM slot n. Each slot has four bytes with the tile
            // second, so slot 5 has its tile at byte 21.
            if (!((r->hud_mask >> slot) & 1)) continue;
            parts++;
            uint8_t tile = r->hud_oam[4 * slot + 1];
            EXPECT_TRUE(tile == 250 || tile == 251 || tile == 219) << (int)tile;
        }
        EXPECT_EQ(parts, 3);
        // A hidden status display records nothing.
        bench_poke({{0x00BB, 0x80}});
        bench_frames(1);
        // The run has to reach the site again, or the record read next would still be the one from
        // before the poke.
        ASSERT_TRUE(bench_run_to_site(0xD4C3, 1));
        EXPECT_EQ(bk1_views_active()->hud_mask, 0u);
        // Shows the display again and sets two palette bytes that the capture has to pick up.
        bench_poke({{0x00BB, 0}, {0x03E4, 0x21}, {0x03E5, 0x52}});
        // One seat's display, captured in isolation: RAM stays as it was.
        uint64_t before = bench_ram_hash();
        // The hash was taken after the pokes, so it can differ only through what the capture
        // itself changes.
        ASSERT_TRUE(bk1_views_capture_hud(0));
        EXPECT_EQ(bench_ram_hash(), before);
        const Bk1ViewsRecord* p = bk1_views_pending();
        // Fatal because part 2 is read below; the first index of hud is the seat, the second the
        // part.
        ASSERT_EQ(p->parts[0], 3);
        EXPECT_EQ(p->hud[0][0].x, 24);
        EXPECT_EQ(p->hud[0][0].attributes, 1);
        EXPECT_EQ(p->hud[0][0].height, 8);
        EXPECT_EQ(p->hud[0][0].colours[0], 0x21);
        // Colours keep six bits: 0x52 & 0x3F is 0x12.
        EXPECT_EQ(p->hud[0][0].colours[1], 0x12);
        // A tile takes 16 bytes of pattern data, so tile 250 starts at 4000.
        EXPECT_EQ(p->hud[0][0].pattern[0], cyc_present_chr_read(250 * 16));
        EXPECT_EQ(p->hud[0][2].x, 16);
    });
}

// Builds a valid section by patching a saved one, checks that it survives load and save, then
// breaks it one byte at a time.
TEST_F(Views, SectionRoundTripAndRefusals) {
    std::vector<uint8_t> buf(BK1_VIEWS_SECTION_SIZE);
    EXPECT_EQ(bk1_views_save(buf.data(), BK1_VIEWS_SECTION_SIZE - 1), -1);
    ASSERT_EQ(bk1_views_save(buf.data(), (int)buf.size()), BK1_VIEWS_SECTION_SIZE);
    EXPECT_EQ(memcmp(buf.data(), "BV06", 4), 0);
    // A valid record with one part, and a pending scroll.
    Bk1ViewsRecord r = {};
    r.valid = 1;
    r.stage = 3;
    // The part belongs to seat 1, so the bad rows below also prove that the second seat's parts
    // are checked.
    r.parts[1] = 1;
    r.hud[1][0].height = 16;
    // 63 is the highest colour accepted; a row below tries 64.
    r.hud[1][0].colours[2] = 63;
    r.seat_camera[0] = 0x2F00;
    memcpy(&buf[8 + sizeof r], &r, sizeof r);  // the active record
    // The section holds 8 bytes of header, two records with the active one second, then the scroll
    // data.
    const int scroll = 8 + 2 * (int)sizeof r, offset = scroll + 2052;
    buf[scroll] = 1;
    buf[scroll + 1] = 3;
    // The camera is stored low byte first: 0x00, 0x2F reads back as 0x2F00.
    buf[scroll + 2] = 0;
    buf[scroll + 3] = 0x2F;
    buf[offset] = 248;
    buf[offset + 1] = 0;
    ASSERT_TRUE(bk1_views_load(buf.data(), (int)buf.size()));
    EXPECT_EQ(bk1_views_active()->hud[1][0].colours[2], 63);
    EXPECT_TRUE(bk1_ws_state().scroll_pending);
    EXPECT_EQ(bk1_ws_state().scroll_camera, 0x2F00);
    std::vector<uint8_t> again(BK1_VIEWS_SECTION_SIZE);
    ASSERT_EQ(bk1_views_save(again.data(), (int)again.size()), BK1_VIEWS_SECTION_SIZE);
    EXPECT_EQ(again, buf);
    const int active = 8 + (int)sizeof r;
    // Each row changes a single byte of the valid section, so a refusal has just one possible
    // cause.
    struct Bad {
        const char* label;
        // A part is 40 bytes: x, y, attributes, height, 32 of pattern, 4 colours. With 32 parts
        // per seat, seat 1 starts 32 * 40 bytes into hud; its height is at +3 and colours[2] at +4
        // + 32 + 2.
        int at;
        uint8_t value;
    } bad[] = {
        {"another magic", 3, '7'},
        {"offset 6", offset, 6},
        {"part height 12", active + (int)offsetof(Bk1ViewsRecord, hud) + 32 * 40 + 3, 12},
        {"colour 64", active + (int)offsetof(Bk1ViewsRecord, hud) + 32 * 40 + 4 + 32 + 2, 64},
        {"stage 10 while valid", active + 3, 10},
        {"flag 2", active + 1, 2},
        {"palette 4", active + (int)offsetof(Bk1ViewsRecord, palettes) + 5, 4},
        {"scroll stage 10", scroll + 1, 10},
        {"visible 2", offset + 2, 2},
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> c = buf;
        c[b.at] = b.value;
        EXPECT_FALSE(bk1_views_check(c.data(), (int)c.size())) << b.label;
        EXPECT_FALSE(bk1_views_load(c.data(), (int)c.size())) << b.label;
    }
    EXPECT_FALSE(bk1_views_check(buf.data(), BK1_VIEWS_SECTION_SIZE - 1));
    // No section at all is valid, unlike one that is a byte short.
    EXPECT_TRUE(bk1_views_check(nullptr, 0));
    ASSERT_TRUE(bk1_views_load(nullptr, 0));  // an absent section clears
    EXPECT_EQ(bk1_views_active()->valid, 0);
    EXPECT_FALSE(bk1_ws_state().scroll_pending);
}

TEST_F(Views, SharedViewDrawsBothSeatsStatusDisplays) {
    EXPECT_EQ(bk1_ws_tint(0xFF000000u), 0xFF3F1010u);
    // Both values fit three quarters of the pixel plus one quarter of 0xFF4040: for red (0 + 255)
    // / 4 = 63 = 0x3F, for green (765 + 64) / 4 = 207 = 0xCF.
    EXPECT_EQ(bk1_ws_tint(0xFFFFFFFFu), 0xFFFFCFCFu);
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(3);
    std::vector<uint8_t> buf(BK1_VIEWS_SECTION_SIZE);
    ASSERT_EQ(bk1_views_save(buf.data(), (int)buf.size()), BK1_VIEWS_SECTION_SIZE);
    // valid stays 0, and the section still loads.
    Bk1ViewsRecord r = {};
    r.shared = 1;
    r.stage = 1;
    // Marks OAM slot 5 alone, which is why sprite 5 counts as private below and 6 does not.
    r.hud_mask = 1ull << 5;
    for (int seat = 0; seat < 2; seat++) {
        r.parts[seat] = 1;
        Bk1ViewsPart& p = r.hud[seat][0];
        p = {24, 30, 1, 8, {}, {0, 0x16, 0x16, 0x16}};
        p.pattern[0] = 0x80;  // one pixel: row 0, column 0, colour 1
    }
    memcpy(&buf[8 + sizeof r], &r, sizeof r);
    ASSERT_TRUE(bk1_views_load(buf.data(), (int)buf.size()));
    // The record is already shared here, so the co-op switch alone makes the difference.
    EXPECT_FALSE(bk1_ws_private_hud());  // co-op off
    bk1_coop_set_for_test(true, false, 0);
    EXPECT_TRUE(bk1_ws_private_hud());
    EXPECT_TRUE(bk1_ws_is_private_hud_sprite(5));
    EXPECT_FALSE(bk1_ws_is_private_hud_sprite(6));
    std::vector<uint32_t> out(864 * 240, 0);
    // 304 is (864 - 256) / 2, where the stock picture starts.
    bk1_ws_draw_peer_hud(out.data(), 864, 304);
    uint32_t red = cyc_present_color_rgb(0x16);
    EXPECT_EQ(out[(30 + 1 - 5) * 864 + 8], red);                    // seat 0, 16 pixels left
    EXPECT_EQ(out[(30 + 1 + 71) * 864 + 8], bk1_ws_tint(red));      // seat 1, 76 lines lower, tinted
    int drawn = 0;
    for (uint32_t p : out) drawn += p != 0;
    // The buffer began as zeros, so this also proves that transparent pixels were left alone.
    EXPECT_EQ(drawn, 2);
    // TearDown does not clear the views record, so the shared one is dropped here.
    ASSERT_TRUE(bk1_views_load(nullptr, 0));
}
