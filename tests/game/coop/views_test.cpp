// Co-op views on the bench: the shared camera's focus and bounds, the leash,
// the drawing of a captured sprite layer, the drawing points' OAM checks, the
// "bk1.coop" state section's rules and the --coop-report line.
#include "game/coop/coop.h"
#include "game/coop/layers.h"
#include "game/coop/play.h"
#include "game/coop/video_links.h"
#include "game/online.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "../coop_bench.h"
#include "game/widescreen/widescreen.h"
#include "game/widescreen/views.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bench scenario switches of the co-op views.
enum : uint16_t { SPRITE_ORDER = 0x07D5, SKIP_OAM = 0x07D6, SEAT_SPOTS = 0x07D7, REWRITE_POSE = 0x07D8 };

// Returns the live state by reference, so tests can both set fields and watch them change as
// frames run.
CoopState& st() { return bk1_coop_state()->s; }

// Reaches a byte in a seat's record, not in RAM, so for the seat currently in RAM it shows the
// last saved value. The address must be a personal one: a shared address maps to 0 and would give
// subscript -1.
uint8_t& personal(int seat, uint16_t address) {
    return st().seats[seat].personal[bk1_coop_personal_index(address) - 1];
}

void reset() {
    coop_reset();
    bk1_coop_set_for_test(false, false, 0);
    bk1_coop_set_anchor_for_test(0, false);
    // wait_both lies outside CoopState, so the memset below would not clear it.
    bk1_coop_state()->wait_both = 0;
    memset(&st(), 0, sizeof(CoopState));
}

// Bench loaded, co-op on and ready in view `view`, a calm scene in stage 0,
// seat 0 in RAM at x0 and seat 1 in its record at x1, both with energy.
void two_seats(bool native, int view, int x0, int x1) {
    reset();
    std::string err;
    // In a helper a failed ASSERT returns only from the helper; the calling test goes on.
    ASSERT_TRUE(bench_load(native, &err)) << err;
    bench_frames(2);
    bk1_coop_set_for_test(true, true, view);
    bench_poke({{0x0031, 0}, {0x001E, 0}, {0x0026, 0}, {0x0068, 0}, {0x003E, 0}, {0x0460, (uint8_t)(x0 >> 8)},
                {0x0480, (uint8_t)x0}, {0x0600, 120}, {0x006A, 20}});
    // Seat 1 starts as a copy of what was just poked, so it shares y 120 and energy 20 with seat 0
    // and differs only in its x.
    bk1_coop_save_personal(&st().seats[1]);
    personal(1, 0x0460) = (uint8_t)(x1 >> 8);
    personal(1, 0x0480) = (uint8_t)x1;
}

class CoopViews : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

}  // namespace

// ---- cameras -------------------------------------------------------------------

TEST_F(CoopViews, SharedFocusWeighsABeamingSeatByItsProgress) {
    // The seats stand at 1000 and 2000, and a beaming seat counts with teleport_y / target_y as
    // its weight. At 60 / 120 the focus is (1000 + 0.5 * 2000) / 1.5 = 1333; at 30 / 120 it is
    // 1500 / 1.25 = 1200. The weight stays between 0 and 1, and a target of 0 gives no weight.
    struct Case {
        const char* name;
        uint8_t teleport, dead, withdrawn;
        int16_t teleport_y, target_y;
        int expect;  // -1: no weight
    } cases[] = {
        {"both standing", 0, 0, 0, 0, 0, 1500},
        {"beaming in halfway", 3, 0, 0, 60, 120, 1333},
        {"beaming out a quarter", 1, 0, 0, 30, 120, 1200},
        {"beam past its target counts whole", 3, 0, 0, 200, 120, 1500},
        {"beam above the top counts nothing", 3, 0, 0, -8, 120, 1000},
        {"no target", 3, 0, 0, 60, 0, 1000},
        {"gone", 2, 0, 0, 0, 0, 1000},
        {"dead", 0, 1, 0, 0, 0, 1000},
        {"withdrawn", 0, 0, 2, 0, 0, 1000},
        {"withdrawn while landing still counts", 4, 0, 2, 0, 0, 1500},
    };
    BENCH_BOTH_WAYS([&](bool native) {
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            two_seats(native, 0, 1000, 2000);
            CoopSeat& r = st().seats[1];
            r.teleport = k.teleport;
            r.dead = k.dead;
            r.teleport_y = k.teleport_y;
            r.target_y = k.target_y;
            st().withdrawn_mask = k.withdrawn;
            int x = -1;
            ASSERT_EQ(bk1_coop_shared_focus(&x), 1);
            EXPECT_EQ(x, k.expect);
        }
        two_seats(native, 0, 1000, 2000);
        // With nobody to follow there is no focus, and the camera call hands back its first
        // argument, 77, as the fallback.
        st().seats[0].dead = st().seats[1].dead = 1;
        int x = 0;
        EXPECT_EQ(bk1_coop_shared_focus(&x), 0);
        EXPECT_EQ(bk1_coop_shared_camera(77, 256, 0, 4096), 77);
        two_seats(native, 1, 1000, 2000);
        EXPECT_EQ(bk1_coop_shared_focus(&x), 0) << "split view has no shared focus";
    });
}

TEST_F(CoopViews, SharedCameraCentresNarrowBoundsAndClampsToThem) {
    struct Case {
        int x0, x1, width, low, high, expect;
    } cases[] = {
        {1000, 2000, 256, 0, 4096, 1372},  // focus 1500
        {1000, 2000, 384, 512, 768, 448},  // bounds narrower than the window: centred
        {100, 100, 256, 0, 4096, 0},
        {4000, 4000, 384, 0, 4096, 3712},
    };
    BENCH_BOTH_WAYS([&](bool native) {
        for (const Case& k : cases) {
            two_seats(native, 0, k.x0, k.x1);
            // The fallback of -5 lies outside the expected results, so getting it back by mistake
            // would be visible.
            EXPECT_EQ(bk1_coop_shared_camera(-5, k.width, k.low, k.high), k.expect) << k.x0 << " " << k.width;
        }
        two_seats(native, 0, 1000, 2000);
        bench_poke({{0x0026, 1}});
        EXPECT_EQ(bk1_coop_shared_camera(-5, 256, 0, 4096), -5) << "a room change keeps the fallback";
    });
}

TEST_F(CoopViews, LeashReachAndPull) {
    struct {
        int width, reach;
    } reaches[] = {{96, 96}, {144, 96}, {512, 464}};
    for (auto& r : reaches) EXPECT_EQ(bk1_coop_leash_reach(r.width), r.reach) << r.width;
    BENCH_BOTH_WAYS([&](bool native) {
        int reach = bk1_coop_leash_reach(bk1_net_width(cyc_present_width()));
        // Seat 0 starts 300 pixels beyond the reach and must be pulled back to its edge. Its byte
        // at 0x04A0, set to 9 below, must be cleared with the pull.
        two_seats(native, 0, 1000 + reach + 300, 1000);
        personal(1, 0x006A) = 20;
        bench_poke({{0x04A0, 9}});
        bk1_coop_leash();
        EXPECT_EQ(cyc_mod_peek(0x0460) * 256 + cyc_mod_peek(0x0480), 1000 + reach);
        EXPECT_EQ(cyc_mod_peek(0x04A0), 0);
        two_seats(native, 0, 1000 + reach + 300, 1000);
        personal(1, 0x006A) = 20;
        // Bit 1 marks seat 1 as withdrawn; with no partner to be tied to, seat 0 stays where it
        // is.
        st().withdrawn_mask = 2;
        bk1_coop_leash();
        EXPECT_EQ(cyc_mod_peek(0x0460) * 256 + cyc_mod_peek(0x0480), 1000 + reach + 300) << "withdrawn: no leash";
    });
}

// ---- layer drawing -----------------------------------------------------------

TEST_F(CoopViews, LayerDrawRules) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bk1_video_reset();
    struct Case {
        const char* name;
        uint8_t attributes, height, line_mask;
        int width, x;
        bool opaque_background;
        int expect_x, expect_y;  // expect_x -1: nothing drawn
    } cases[] = {
        {"plain", 0x00, 8, 0x1E, 256, 20, false, 20, 10},
        {"horizontal flip", 0x40, 8, 0x1E, 256, 20, false, 27, 10},
        {"vertical flip", 0x80, 8, 0x1E, 256, 20, false, 20, 17},
        {"both flips", 0xC0, 8, 0x1E, 256, 20, false, 27, 17},
        {"8x16 vertical flip reaches the first tile", 0x80, 16, 0x1E, 256, 20, false, 20, 25},
        {"left edge hidden at width 256", 0x00, 8, 0x1A, 256, 0, false, -1, 0},
        {"left edge shown by the mask", 0x00, 8, 0x1E, 256, 0, false, 0, 10},
        {"left edge kept in a wide picture", 0x00, 8, 0x1A, 512, 0, false, 0, 10},
        {"sprites off", 0x00, 8, 0x0E, 256, 20, false, -1, 0},
        {"behind an opaque background", 0x20, 8, 0x1E, 256, 20, true, -1, 0},
        {"behind a clear background", 0x20, 8, 0x1E, 256, 20, false, 20, 10},
        {"off the right edge", 0x00, 8, 0x1E, 256, 256, false, -1, 0},
    };
    static CoopSpriteLayer layer;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The mask is looked up per line: bit 0x10 turns sprites on and bit 0x04 shows them in the
        // left eight columns. 0x0E therefore draws nothing, and 0x1A hides x 0 at width 256 only.
        for (int line = 0; line < 240; line++) ppu_line_info[line].mask = k.line_mask;
        memset(&layer, 0, sizeof layer);
        // Bit n of valid switches on records[n]; the other 63 records are ignored.
        layer.valid = 1ull << 5;
        CoopSpriteRecord& r = layer.records[5];
        r.x = (int16_t)k.x;
        r.y = 9;
        r.attributes = k.attributes;
        r.height = k.height;
        r.owner = 2;
        r.pattern[0] = 0x80;  // tile 0 row 0, leftmost pixel, colour 1
        r.palette[1] = 0x16;
        std::vector<uint32_t> pixels((size_t)k.width * 240, 0);
        // The background mask is all opaque or all clear, so only the behind-background bit (0x20)
        // in the record's attributes can make a difference.
        std::vector<uint8_t> mask((size_t)k.width * 240, k.opaque_background ? 1 : 0);
        // The last argument selects the owner to draw: 2 matches the record, and the second call
        // with 3 must leave the picture empty.
        bk1_coop_layer_draw(pixels.data(), k.width, 0, mask.data(), &layer, 0, 2);
        int drawn = 0;
        for (size_t i = 0; i < pixels.size(); i++) {
            if (!pixels[i]) continue;
            drawn++;
            EXPECT_EQ((int)(i % (size_t)k.width), k.expect_x);
            EXPECT_EQ((int)(i / (size_t)k.width), k.expect_y);
            EXPECT_EQ(pixels[i], cyc_present_color_rgb(0x16));
        }
        EXPECT_EQ(drawn, k.expect_x < 0 ? 0 : 1);
        pixels.assign(pixels.size(), 0);
        bk1_coop_layer_draw(pixels.data(), k.width, 0, mask.data(), &layer, 0, 3);
        for (uint32_t p : pixels) EXPECT_EQ(p, 0u) << "another owner is filtered out";
    }
    // A lower record index ends up on top.
    for (int line = 0; line < 240; line++) ppu_line_info[line].mask = 0x1E;
    memset(&layer, 0, sizeof layer);
    layer.valid = 3;
    for (int n = 0; n < 2; n++) {
        // Both records cover the same spot and differ only in colour, 0x10 for record 0 and 0x11
        // for record 1.
        layer.records[n] = CoopSpriteRecord{30, 9, 0, 8, 2, {0x80}, {0, (uint8_t)(0x10 + n), 0, 0}};
    }
    // The layer's own shift is added to the record's x, so 30 - 10 puts the pixel at 20.
    layer.x_shift = -10;
    std::vector<uint32_t> pixels(256 * 240, 0);
    bk1_coop_layer_draw(pixels.data(), 256, 0, nullptr, &layer, 0, 2);
    EXPECT_EQ(pixels[10 * 256 + 20], cyc_present_color_rgb(0x10));
}

// ---- drawing points ------------------------------------------------------------

TEST_F(CoopViews, EndOfDrawingKeepsOnlyUnchangedPlayerSprites) {
    BENCH_BOTH_WAYS([&](bool native) {
        two_seats(native, 0, 1000, 1100);
        // Opens the capture; the sprite notes below are made while it is open, and
        // bk1_coop_end_draw closes it.
        bk1_coop_begin_draw();
        EXPECT_EQ(st().capture_open, 1);
        // Player sprites written to OAM entries 3 and 4 at the sprite-writing hook.
        bench_poke({{0x000C, 0}, {0x000D, 12}});
        bk1_coop_note_player_sprites();
        for (int n : {3, 4}) {
            bench_poke({{(uint16_t)(0x0200 + 4 * n), 100}, {(uint16_t)(0x0201 + 4 * n), (uint8_t)n},
                        {(uint16_t)(0x0202 + 4 * n), 0}, {(uint16_t)(0x0203 + 4 * n), 50}});
            ModRegs regs;
            cyc_mod_get_regs(&regs);
            // The hook finds the written sprite from X, which here stands one entry behind: X = 8
            // goes with entry 3, whose bytes start at offset 12.
            regs.x = (uint8_t)(4 * (n - 1));
            cyc_mod_set_regs(&regs);
            bk1_coop_draw_part_hook(0xD293);
        }
        EXPECT_EQ(st().phase0_drawn, (1ull << 3) | (1ull << 4));
        // 0x0211 is 0x0200 + 4 * 4 + 1, the tile byte of entry 4. It no longer matches what the
        // hook noted, so entry 3 is left as the player's last sprite.
        bench_poke({{0x0211, 0x77}});  // entry 4 rewritten before the end of drawing
        bk1_coop_enter_shown_seat();
        bk1_coop_end_draw();
        EXPECT_EQ(st().player_sprite_index, 3);
        EXPECT_EQ(st().capture_open, 0);
        EXPECT_EQ(memcmp(st().oam_snapshot, mach_oam(), 256) == 0, false) << "the OAM was not transferred yet";
        // Marks a guest record as present, so that only the missing OAM transfer can be the reason
        // for the refusal.
        st().guest_shown.valid = 1;
        EXPECT_EQ(bk1_coop_guest_picture_ready(), 0) << "no guest without an unchanged OAM transfer";
    });
}

// The same rule on the bench's own drawing: the player's last sprite
// rewritten at pose done (after the sprite-writing hook) no longer counts as
// the player's.
TEST_F(CoopViews, PlayerSpriteIndexSkipsASpriteRewrittenAfterTheHook) {
    BENCH_BOTH_WAYS([&](bool native) {
        for (uint8_t rewrite : {0, 1}) {
            SCOPED_TRACE(rewrite);
            coop_ready_bench(native);
            bench_poke({{REWRITE_POSE, rewrite}});
            bench_frames(2);
            const CoopState& s = coop_st();
            // The hook's mask still holds both sprites even when the second is rewritten later;
            // the rewrite only affects the index worked out at the end of drawing.
            ASSERT_EQ(__builtin_popcountll(s.phase0_drawn), 2) << "the player's two sprites";
            // The highest set bit is the player's last OAM entry: a mask with bits 1 and 2 set
            // gives 63 - 61 = 2.
            int last = 63 - __builtin_clzll(s.phase0_drawn);
            // The two sprites sit in neighbouring entries, so dropping the last one moves the
            // index down by one.
            EXPECT_EQ(s.player_sprite_index, rewrite ? last - 1 : last);
        }
    });
}

TEST_F(CoopViews, NoGuestForADeadPartnerWhoseBlastIsOver) {
    BENCH_BOTH_WAYS([&](bool native) {
        two_seats(native, 0, 1000, 1100);
        // Leaves old record bits in the pending layer, so that the zero expected below proves the
        // capture cleared them and did not merely return early.
        st().guest_pending.valid = 0xF0;
        st().seats[1].dead = 1;
        st().seats[1].blast = 0;
        bk1_coop_capture_guest(0);
        EXPECT_EQ(st().guest_pending.valid, 0u);
        // The pending layer still names seat 1 as its owner, although it holds nothing to draw.
        EXPECT_EQ(st().pending_guest_owner, 1);
        // A full drawing pass hands the pending layer over to the shown one; the empty capture has
        // to arrive there as empty.
        bk1_coop_begin_draw();
        bk1_coop_enter_shown_seat();
        bk1_coop_end_draw();
        EXPECT_EQ(st().guest_shown.valid, 0u);
        EXPECT_EQ(bk1_coop_guest_picture_ready(), 0);
    });
}

// ---- state section -----------------------------------------------------------

namespace {

// Saves into a buffer of exactly sizeof(CoopState) and checks that the call reports the same
// number of bytes.
std::vector<uint8_t> saved_block() {
    std::vector<uint8_t> block(sizeof(CoopState));
    EXPECT_EQ(bk1_coop_save(block.data(), (int)block.size()), (int)block.size());
    return block;
}

}  // namespace

TEST_F(CoopViews, SectionRoundTripAndSizes) {
    bk1_coop_set_for_test(true, true, 0);
    st().deaths[1] = 7;
    st().seats[1].teleport_y = -16;
    std::vector<uint8_t> block = saved_block();
    // The block begins with its four-byte tag, followed by the enabled flag at offset 4.
    EXPECT_EQ(memcmp(block.data(), "BCOC", 4), 0);
    EXPECT_EQ(block[4], 1);
    // A buffer one byte short is refused with -1 instead of being filled partly.
    std::vector<uint8_t> small(sizeof(CoopState) - 1);
    EXPECT_EQ(bk1_coop_save(small.data(), (int)small.size()), -1);
    // Changes the live value, so the 7 seen afterwards can only come from the block.
    st().deaths[1] = 0;
    ASSERT_TRUE(bk1_coop_load(block.data(), (int)block.size()));
    EXPECT_EQ(st().deaths[1], 7u);
    // The beam position may be above the screen, so the negative value has to survive the round
    // trip.
    EXPECT_EQ(st().seats[1].teleport_y, -16);
    EXPECT_FALSE(bk1_coop_check(block.data(), (int)block.size() - 1));
    EXPECT_FALSE(bk1_coop_check(nullptr, (int)block.size()));
    EXPECT_FALSE(bk1_coop_check(nullptr, 0)) << "co-op on needs the section";
    bk1_coop_set_for_test(false, false, 0);
    // An absent section is acceptable only while co-op is off.
    EXPECT_TRUE(bk1_coop_check(nullptr, 0));
}

TEST_F(CoopViews, SectionRefusesEveryBrokenCondition) {
    bk1_coop_set_for_test(true, true, 0);
    // Makes the good block store wait_both as 1, so that the case writing 0 at its offset
    // disagrees with the setting.
    bk1_coop_state()->wait_both = 1;
    const std::vector<uint8_t> good = saved_block();
    // Without this check, the refusals below could all come from a block that was bad from the
    // start.
    ASSERT_TRUE(bk1_coop_check(good.data(), (int)good.size()));
    // These are fixed byte offsets into CoopState: seat 1's record, the fourth 2960-byte sprite
    // layer, and record 5 of that layer, with 42 bytes per record after a 268-byte head. A change
    // to the struct's layout means working them out again, together with the numbers in the
    // tables.
    const int seat1 = 800, layer = 1592 + 2960 * 3, record = layer + 268 + 42 * 5;
    // Each row breaks one byte of an otherwise good block. Flags get 2, seat masks get a bit
    // beyond the two seats, and the player sprite index gets 64, one past the last OAM entry.
    struct Case {
        const char* name;
        int offset;
        uint8_t value;
    } cases[] = {
        {"tag", 0, 'X'}, {"enabled", 4, 0}, {"ready", 5, 2}, {"current seat", 7, 2}, {"stepping", 8, 1},
        {"capture phase", 9, 1}, {"p1_rook", 10, 1}, {"anchor", 11, 2}, {"independent", 12, 1},
        {"dead", seat1 + 770, 2}, {"teleport", seat1 + 779, 5}, {"teleport moved", seat1 + 781, 2},
        {"target y", seat1 + 784, 240}, {"teleport y high", seat1 + 782, 249},
        {"split request", 19608, 2}, {"split done", 19609, 2}, {"capture valid", 19610, 2},
        {"room pending", 19611, 4}, {"controller completed", 19612, 2}, {"saved objects", 19613, 4},
        {"wait_both", 19710, 0}, {"link wait", 19711, 3}, {"player sprite index", 20256, 64},
        {"player sprites seen", 20259, 2}, {"capture open", 20260, 2}, {"hand-off phase", 20276, 4},
        {"hand-off done", 20277, 2}, {"boss swap", 20295, 2}, {"draw swap", 20298, 2}, {"draw seat", 20299, 2},
        {"refill swap", 20302, 2}, {"refill bumped", 20303, 2}, {"enemy owner", 20320 + 20, 2},
        {"wiping", 20360, 2}, {"retry", 20361, 2}, {"game over", 20362, 2}, {"checkpoint", 20363, 3},
        {"deferred wipe", 20364, 2}, {"last dead", 20365, 2}, {"shown seat", 20366, 2},
        {"presented seat", 20367, 2}, {"pending guest owner", 20368, 2}, {"guest owner", 20369, 2},
        {"intro", 20370, 2}, {"withdrawn", 20371, 3}, {"revive", 20372, 4}, {"hold", 20374, 91},
        {"released", 20376, 2}, {"select_prev", 20377, 2},
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> bad = good;
        bad[(size_t)k.offset] = k.value;
        EXPECT_FALSE(bk1_coop_check(bad.data(), (int)bad.size())) << k.name;
        // The load has to refuse the same blocks by itself, since a caller might not run the check
        // first.
        EXPECT_FALSE(bk1_coop_load(bad.data(), (int)bad.size())) << k.name;
    }
    // These conditions involve several bytes at once, for example a record that only matters once
    // its valid bit is set, so a row lists offset and value pairs to write together.
    struct Multi {
        const char* name;
        std::vector<std::pair<int, uint8_t>> bytes;
    } multi[] = {
        {"hand-off with a low stack", {{20276, 1}, {20278, 0x20}, {20268 + 3, 7}}},
        {"hand-off outside a stage", {{20276, 1}, {20278, 0x10}, {20268 + 3, 0x80}}},
        {"boss slot", {{20295, 1}, {20296, 2}}},
        {"teleport y low", {{seat1 + 782, 0xEF}, {seat1 + 783, 0xFF}}},
        {"waiting seat's direction", {{19711, 2}, {19713, 2}, {19715, 1}}},
        {"waiting seat's page", {{19711, 2}, {19713, 1}, {19715, 0x30}}},
        {"waiting seat's camera", {{19711, 2}, {19713, 1}, {19722, 1}, {19723, 0x2F}}},
        {"waiting seat is dead", {{19711, 2}, {19713, 1}, {seat1 + 770, 1}}},
        {"record height", {{layer, 1 << 5}, {record + 4, 12}, {record + 5, 2}}},
        {"record owner 1", {{layer, 1 << 5}, {record + 4, 8}, {record + 5, 1}}},
        {"record owner 16", {{layer, 1 << 5}, {record + 4, 8}, {record + 5, 16}}},
        {"record palette", {{layer, 1 << 5}, {record + 4, 16}, {record + 5, 2}, {record + 40, 64}}},
    };
    for (const Multi& k : multi) {
        std::vector<uint8_t> bad = good;
        for (auto& b : k.bytes) bad[(size_t)b.first] = b.second;
        EXPECT_FALSE(bk1_coop_check(bad.data(), (int)bad.size())) << k.name;
    }
    // The same fields with values inside their conditions pass.
    struct Multi fine[] = {
        {"hand-off", {{20276, 3}, {20278, 0x20}, {20268 + 3, 8}}},
        {"boss slot", {{20295, 1}, {20296, 31}}},
        {"teleport y at its lowest", {{seat1 + 782, 0xF0}, {seat1 + 783, 0xFF}}},
        {"waiting seat", {{19711, 2}, {19713, 3}, {19715, 0x2F}, {19722, 0}, {19723, 0x2F}}},
        {"record", {{layer, 1 << 5}, {record + 4, 16}, {record + 5, 15}, {record + 40, 63}}},
        {"invalid record is not checked", {{record + 4, 12}, {record + 5, 1}}},
    };
    for (const Multi& k : fine) {
        std::vector<uint8_t> ok = good;
        for (auto& b : k.bytes) ok[(size_t)b.first] = b.second;
        EXPECT_TRUE(bk1_coop_check(ok.data(), (int)ok.size())) << k.name;
    }
}

TEST_F(CoopViews, SectionSettingsMustMatch) {
    bk1_coop_set_for_test(true, true, 1);
    // Saved in view 1, the split view. The block stays the same while the settings around it
    // change, so each refusal is due to the setting just altered.
    const std::vector<uint8_t> split = saved_block();
    bk1_coop_set_for_test(true, true, 2);
    EXPECT_TRUE(bk1_coop_check(split.data(), (int)split.size())) << "split loads in p1 view";
    bk1_coop_set_for_test(true, true, 0);
    EXPECT_FALSE(bk1_coop_check(split.data(), (int)split.size())) << "but not in the shared view";
    bk1_coop_set_anchor_for_test(0, true);
    bk1_coop_set_for_test(true, true, 1);
    EXPECT_FALSE(bk1_coop_check(split.data(), (int)split.size())) << "player one's character differs";
    // Puts player one's character back, so that the checks that follow depend on the enabled
    // setting alone.
    bk1_coop_set_anchor_for_test(0, false);
    bk1_coop_set_for_test(false, false, 0);
    const std::vector<uint8_t> off = saved_block();
    EXPECT_TRUE(bk1_coop_check(off.data(), (int)off.size()));
    bk1_coop_set_for_test(true, false, 0);
    EXPECT_FALSE(bk1_coop_check(off.data(), (int)off.size())) << "saved with co-op off, loaded with it on";
    EXPECT_FALSE(bk1_coop_load(off.data(), (int)off.size()));
}

// ---- report ----------------------------------------------------------------------

TEST_F(CoopViews, ReportWritesOneParsableLinePerFrame) {
    // The report is checked with a real JSON parser, so the test is skipped where python3 cannot
    // be started.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
    std::string dir = fresh_temp_dir("coop_report");
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        std::string file = dir + (native ? "/native.jsonl" : "/interp.jsonl");
        // Player two's Start at frame 30 opens the weapon menu.
        std::string input = dir + "/input.txt";
        FILE* in = fopen(input.c_str(), "w");
        ASSERT_TRUE(in);
        // Start is held for frame 30 alone; the line for frame 31 releases it, so the menu sees a
        // single press.
        fputs("0 1:-\n0 2:-\n30 2:START\n31 2:-\n", in);
        fclose(in);
        std::vector<std::string> args = {"--coop", "on", "--coop-report", file, "--frames", "40", "--input", input};
        if (!native) args.push_back("--interp-only");
        BenchRun run = bench_subprocess(args);
        ASSERT_EQ(run.code, 0) << run.output;
        std::string script = dir + "/check.py";
        FILE* f = fopen(script.c_str(), "w");
        ASSERT_TRUE(f);
        // The script pins the exact key order, forbids spaces, and wants consecutive frame
        // numbers. Row 29 must still show the menu closed, and the last row must show it opened by
        // seat 1, with menu_opens at [0,1] and nothing chosen.
        fputs("import json, sys\n"
              "keys = ['frame','enabled','ready','updates','failures','anchor','owner','phase','ai','refill','x','y',"
              "'hp','invul','weapon','energy','lives','picture','dead','wiping','checkpoint','deaths','wipes',"
              "'handoffs','retries','ammo','special','shown_owner','guest_owner','intro','blast','withdrawn',"
              "'teleport','hold','withdrawals','rejoins','revivals','wait_both','waiting',"
              "'menu','menu_owner','cursor','menu_failures','menu_opens','menu_choices']\n"
              "lines = open(sys.argv[1]).read().split('\\n')\n"
              "assert lines[-1] == '', 'last line ends'\n"
              "rows = [json.loads(l) for l in lines[:-1]]\n"
              "assert all(' ' not in l for l in lines)\n"
              "assert all(list(r.keys()) == keys for r in rows), list(rows[0].keys())\n"
              "assert [r['frame'] for r in rows] == list(range(rows[0]['frame'], rows[0]['frame'] + len(rows)))\n"
              "assert rows[0]['ready'] == 0\n"
              "s = rows[0]['special'][0]\n"
              "assert list(s.keys()) == ['age','scratch','actor','body','volter','art'] and len(s['actor']) == 16\n"
              "assert rows[29]['menu'] == 0 and rows[-1]['menu'] == 1 and rows[-1]['menu_owner'] == 1\n"
              "assert rows[-1]['menu_opens'] == [0,1] and rows[-1]['menu_choices'] == [0,0]\n"
              "print(len(rows))\n",
              f);
        fclose(f);
        // Standard error is merged into the pipe, so a failed assertion's text ends up in out and
        // in the test's message.
        FILE* p = popen(("python3 '" + script + "' '" + file + "' 2>&1").c_str(), "r");
        ASSERT_TRUE(p);
        char out[4096] = "";
        // Reads one byte less than the buffer holds, which leaves room for the terminator written
        // next.
        size_t n = fread(out, 1, sizeof out - 1, p);
        out[n] = 0;
        EXPECT_EQ(pclose(p), 0) << out;
        // The script prints its row count last: 40 frames must give 40 lines.
        EXPECT_EQ(atoi(out), 40) << out;
    }
}

// ---- split view on the bench -----------------------------------------------------

namespace {

// Controller bits as the machine takes them, and in the game's order.
enum : uint8_t { HOST_UP = 0x08, HOST_LEFT = 0x02, GAME_UP = 0x10, GAME_RIGHT = 0x80 };
enum { STOCK_CAMERA = 112 };  // where the seat spots put the stock window

// Takes seat 0 from RAM and seat 1 from its record, so the result is right only while seat 0 is
// the current seat.
int seat_x(int seat) {
    return seat == 0 ? cyc_mod_peek(0x0460) * 256 + cyc_mod_peek(0x0480)
                     : coop_personal(1, 0x0460) * 256 + coop_personal(1, 0x0480);
}

// Split view with the widescreen composer on an empty room (only the two
// players, no status display, the PPU mask's left columns as asked): seat 0
// steps to the spot left of the stock window, seat 1 to the one right of it.
void seats_apart(bool native, int view, uint8_t ppu_mask = 0x1E) {
    coop_ready_bench(native);
    bk1_ws_start(nullptr);
    bk1_coop_set_for_test(true, true, view);
    // The view was changed after the composer started, so its hooks are brought up to date with
    // the new setting.
    bk1_ws_refresh_hooks();
    // Parks objects 2 to 31 at y 248, below the visible 240 lines; slots 0 and 1 are left alone.
    for (int slot = 2; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    // $0068 = 0: a calm scene (the bench's stage start leaves it at 1).
    bench_poke({{0x00BB, 0x80}, {0x00FE, ppu_mask}, {0x0068, 0}, {SEAT_SPOTS, 1}});
    // The two seats are steered in different bit orders: seat 0 through the machine's pad, seat 1
    // straight through its record in the game's order. Both are released after one frame, so each
    // takes a single step to its spot.
    mach_set_pad(0, HOST_UP | HOST_LEFT);
    coop_st().seats[1].pad = GAME_UP | GAME_RIGHT;
    bench_frames(1);
    mach_set_pad(0, 0);
    coop_st().seats[1].pad = 0;
    bench_poke({{SEAT_SPOTS, 0}});
    bench_frames(1);
    // Enemies the views spawned stay away once removed.
    for (int slot = 16; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    bench_frames(2);
    // The stock window must cover x 112 to 367, with seat 0 left of it and seat 1 at 368 or
    // beyond. Neither is then visible in the stock picture, and the tests below can rely on the
    // views' own drawing.
    ASSERT_EQ(cyc_mod_peek(0x001B) * 256 + cyc_mod_peek(0x001A), STOCK_CAMERA);
    ASSERT_LT(seat_x(0), STOCK_CAMERA) << "seat 0 left of the stock window";
    ASSERT_GE(seat_x(1), STOCK_CAMERA + 256) << "seat 1 right of it";
}

// Undoes what seats_apart switched on, so that the next bench presents its plain 256-pixel picture
// again.
void views_off() {
    bk1_ws_set_enabled(false);
    bk1_ws_start(nullptr);
    cyc_present_reset();
}

std::vector<uint32_t> present(int width) {
    // The machine's frame is copied first, so the composer works from a fixed picture and writes
    // into a separate buffer of the requested width.
    std::vector<uint32_t> stock(mach_frame_rgba(), mach_frame_rgba() + 256 * 240), frame((size_t)width * 240, 0);
    EXPECT_EQ(bk1_ws_present(frame.data(), (uint32_t)width, 240, 0, stock.data(), nullptr), 1);
    return frame;
}

// The stock frame of a fresh bench without co-op or widescreen: the same
// empty room, the player gone too, the camera at x.
std::vector<uint32_t> stock_frame_at(bool native, int x, uint8_t ppu_mask) {
    coop_reset();
    views_off();
    std::string err;
    // EXPECT and not ASSERT, because a fatal gtest check cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(bench_load(native, &err)) << err;
    bench_frames(4);
    // Starts at slot 0, unlike seats_apart, so the players vanish as well and only background
    // remains.
    for (int slot = 0; slot < 32; slot++) bench_object(slot, 0, 248, 0);
    bench_poke({{0x00BB, 0x80}, {0x00FE, ppu_mask}, {0x001A, (uint8_t)x}, {0x001B, (uint8_t)(x >> 8)}});
    // Lets a few frames pass so that the new camera and mask have reached the picture before it is
    // copied.
    bench_frames(3);
    return std::vector<uint32_t>(mach_frame_rgba(), mach_frame_rgba() + 256 * 240);
}

}  // namespace

TEST_F(CoopViews, SplitViewCapturesEachSeatAgainstItsOwnCamera) {
    BENCH_BOTH_WAYS([&](bool native) {
        seats_apart(native, 1);
        int cameras[2] = {-1, -1};
        ASSERT_EQ(bk1_coop_split_cameras(cameras), 2);
        EXPECT_EQ(cameras[0], 0) << "clamped to the strip's first screen";
        // A view centres its seat, 128 pixels from its left edge. For seat 0 that would be
        // negative, hence the 0 above.
        EXPECT_EQ(cameras[1], seat_x(1) - 128);
        const CoopState& s = coop_st();
        EXPECT_EQ(s.split_done, 1);
        EXPECT_EQ(s.capture_valid, 1);
        for (int seat = 0; seat < 2; seat++) {
            const CoopSpriteLayer& layer = s.split_shown[seat];
            SCOPED_TRACE(seat);
            // Seat 0 stands left of x 112, so its capture camera lies below -16; the cast brings
            // the stored 16-bit value back to a negative number.
            EXPECT_EQ((int16_t)layer.camera, seat_x(seat) - 128) << "the capture camera is not clamped";
            int players = 0;
            for (int n = 0; n < 64; n++) {
                if (!((layer.valid >> n) & 1)) continue;
                EXPECT_EQ(layer.records[n].owner, 0) << "only the players are left in the room";
                players++;
                // The player stands at the middle of its capture camera.
                EXPECT_GE(layer.records[n].x, 128);
                // The player is two sprites of eight pixels side by side, so their left edges fall
                // within 16 pixels of the centre.
                EXPECT_LT(layer.records[n].x, 128 + 16);
            }
            EXPECT_EQ(players, 2);
        }
        EXPECT_EQ(s.failures, 0u);
        views_off();
    });
}

// The player's last sprite rewritten inside the drawing routine, after the
// sprite-writing hook: each seat's capture drops that record only.
TEST_F(CoopViews, SplitCaptureDropsARecordRewrittenBeforeItsEnd) {
    BENCH_BOTH_WAYS([&](bool native) {
        seats_apart(native, 1);
        // Copies the valid masks as numbers before the rewrite is switched on, because the state
        // itself changes with the next frames.
        uint64_t kept[2] = {coop_st().split_shown[0].valid, coop_st().split_shown[1].valid};
        bench_poke({{REWRITE_POSE, 1}});
        bench_frames(2);
        for (int seat = 0; seat < 2; seat++) {
            SCOPED_TRACE(seat);
            const CoopSpriteLayer& layer = coop_st().split_shown[seat];
            ASSERT_EQ(__builtin_popcountll(kept[seat]), 2);
            // The player's last sprite is the highest set bit of the mask, and the comparison
            // below wants exactly that bit gone.
            uint64_t last = 1ull << (63 - __builtin_clzll(kept[seat]));
            EXPECT_EQ(layer.valid, kept[seat] & ~last);
        }
        EXPECT_EQ(coop_st().capture_valid, 1);
        views_off();
    });
}

namespace {

// Whether a pixel of a seat's view lies in Ironrook's art as that seat's
// recorded pose places it (only the seat that plays him).
bool in_rook_art(int seat, int x, int line) {
    const CharacterArt* art = bk1_rook_art();
    if (!art || !bk1_coop_seat_rook(seat)) return false;
    const Bk1VideoPose& p = bk1_video_seat(seat)->player_latched.pose;
    // Rejects a pose number beyond the table before it is used as an index.
    if (p.pose >= CHARACTER_POSE_COUNT) return false;
    const CharacterPose& q = art->poses[p.pose];
    // The anchor is measured from the art's left edge, or from its right edge when facing is set.
    // With x 100, anchor 12 and width 32, the left edge is 100 - 12 = 88, or 100 + 12 - 32 = 80
    // mirrored.
    int x0 = p.facing ? p.x + q.anchor_x - q.width : p.x - q.anchor_x;
    // The vertical anchor is read as a signed byte, so it can shift the art up as well as down.
    int y0 = p.y + (int8_t)q.anchor_y;
    return x >= x0 && x < x0 + q.width && line >= y0 && line < y0 + q.height;
}

// The split picture against the stock frames, with the PPU mask's left columns
// as given (see the test below).
void check_split_halves(bool native, uint8_t ppu_mask) {
    seats_apart(native, 1, ppu_mask);
    int cameras[2] = {-1, -1};
    ASSERT_EQ(bk1_coop_split_cameras(cameras), 2);
    // The bench's nametables hold the room's first two screens: both
    // views must lie on them for the stock frames to be the oracle.
    ASSERT_LE(cameras[1], 256);
    // Positions are taken now because the stock frames made further down reload the bench and
    // reset co-op.
    int xs[2] = {seat_x(0), seat_x(1)}, ys[2] = {cyc_mod_peek(0x0600), coop_personal(1, 0x0600)};
    std::vector<uint32_t> split = present(512);
    ASSERT_EQ(split.size(), 512u * 240u);
    std::vector<uint32_t> single[2];
    // Views 2 and 3 show one seat each at the stock width; they are kept as single[0] and
    // single[1] to be compared with the halves.
    for (int view : {2, 3}) {
        bk1_coop_set_for_test(true, true, view);
        single[view - 2] = present(256);
    }
    bk1_coop_set_for_test(true, true, 1);
    CoopState& s = coop_st();
    // With both layers emptied, the same scene is presented again without sprites. Any pixel that
    // differs from the first picture must then be a sprite pixel.
    s.split_shown[0].valid = s.split_shown[1].valid = 0;
    std::vector<uint32_t> background = present(512);
    for (int seat = 0; seat < 2; seat++) {
        SCOPED_TRACE(seat);
        for (int line = 0; line < 240; line++)
            for (int x = 0; x < 256; x++)
                ASSERT_EQ(single[seat][(size_t)line * 256 + x], split[(size_t)line * 512 + 256 * seat + x])
                    << "p" << seat + 1 << " is that half: " << x << "," << line;
        // Sprites: the seat's two player sprites and nothing else.
        int left = xs[seat] - cameras[seat], top = ys[seat] + 1, changed = 0;
        for (int line = 0; line < 240; line++)
            for (int x = 0; x < 256; x++) {
                size_t at = (size_t)line * 512 + 256 * seat + x;
                if (split[at] == background[at]) continue;
                changed++;
                // A changed pixel must lie in the 16 by 8 box of the two sprites or, for the seat
                // that plays Ironrook, inside his larger art.
                ASSERT_TRUE((x >= left && x < left + 16 && line >= top && line < top + 8) || in_rook_art(seat, x, line))
                    << x << "," << line;
            }
        // The layers are drawn only where the character art was found.
        if (bk1_rook_art()) EXPECT_GT(changed, 0);
        else EXPECT_EQ(changed, 0);
    }
    // Made last, because stock_frame_at resets co-op and loads the bench anew; the split scene is
    // gone afterwards.
    std::vector<uint32_t> oracle[2] = {stock_frame_at(native, cameras[0], ppu_mask),
                                       stock_frame_at(native, cameras[1], ppu_mask)};
    for (int seat = 0; seat < 2; seat++)
        for (int line = 0; line < 240; line++)
            for (int x = 0; x < 256; x++)
                ASSERT_EQ(background[(size_t)line * 512 + 256 * seat + x], oracle[seat][(size_t)line * 256 + x])
                    << "seat " << seat << " camera " << cameras[seat] << " at " << x << "," << line;
    views_off();
}

}  // namespace

// Each half of the split picture is the stock frame the bench shows with its
// camera at that seat's split camera, with the seat's own player drawn where
// it stands; p1 and p2 show one of those halves.
TEST_F(CoopViews, SplitPictureHalvesAreTheBenchAtEachSeatsCamera) {
    BENCH_BOTH_WAYS([&](bool native) {
        for (uint8_t ppu_mask : {0x1E, 0x18}) {  // the left 8 pixels shown, and hidden as the bench has them
            SCOPED_TRACE(ppu_mask);
            check_split_halves(native, ppu_mask);
        }
    });
}

namespace {

// OAM index of the first sprite with this tile in the game's OAM buffer, or -1.
int oam_index_of_tile(uint8_t tile) {
    // Returns the lowest matching entry, which is the one in front. Sprites with y 240 or more are
    // parked off screen and do not count.
    for (int n = 0; n < 64; n++)
        if (cyc_mod_peek((uint16_t)(0x0200 + 4 * n + 1)) == tile && cyc_mod_peek((uint16_t)(0x0200 + 4 * n)) < 240)
            return n;
    return -1;
}

}  // namespace

// The bench orders its sprite build by bit 0 of $0023; where the seat's own
// object overlaps its player, the split view shows on top the one the bench
// puts first in OAM.
TEST_F(CoopViews, SplitViewFollowsTheGamesSpriteOrder) {
    const uint8_t OBJECT = 5;  // six sprites, tiles 5-10; the player's are 1 and 2
    // Apart from the repeated 0x0F the colours all differ, so two overlapping sprites can be told
    // apart by colour.
    const uint8_t palettes[16] = {0x0F, 0x06, 0x17, 0x28, 0x0F, 0x0A, 0x1B, 0x2C,
                                  0x0F, 0x01, 0x11, 0x21, 0x0F, 0x05, 0x15, 0x25};
    BENCH_BOTH_WAYS([&](bool native) {
        for (uint8_t order : {0, 1}) {
            SCOPED_TRACE(order);
            // The oracle: the bench alone, the object over its player.
            coop_reset();
            std::string err;
            ASSERT_TRUE(bench_load(native, &err)) << err;
            bench_frames(4);
            // The object is slot 3, and captured records carry the slot as their owner; that is
            // why owner 3 stands for the object and owner 0 for the player further down.
            bench_object(3, 124, 160, OBJECT);
            bench_poke({{SPRITE_ORDER, 1}, {0x0023, order}});
            bench_frames(2);
            int player = oam_index_of_tile(1), object = oam_index_of_tile(OBJECT);
            ASSERT_GE(player, 0);
            ASSERT_GE(object, 0);
            EXPECT_EQ(player < object, order == 1) << "odd: objects from slot 0; even: from slot 31";
            int top = player < object ? 0 : 3;
            // The same scene for seat 0 in the split view; the sprite colours
            // of the game's palette buffer are the PPU's.
            seats_apart(native, 1);
            // seats_apart loaded a fresh bench, so the order switch and bit 0 of 0x0023 have to be
            // set again for this scene.
            std::vector<BenchPoke> pokes = {{SPRITE_ORDER, 1}, {0x0023, order}};
            for (int i = 0; i < 16; i++) pokes.push_back({(uint16_t)(0x03E0 + i), palettes[i]});
            bench_poke(pokes);
            // Four pixels right of seat 0 at the same height, so the object covers part of the
            // player and leaves part of it free.
            bench_object(3, seat_x(0) + 4, cyc_mod_peek(0x0600), OBJECT);
            bench_frames(2);
            const CoopSpriteLayer& layer = coop_st().split_shown[0];
            int first[16];
            for (int& f : first) f = -1;
            // Counts down, so the last value stored for an owner is its lowest record, the one
            // that ends up in front.
            for (int n = 63; n >= 0; n--)
                if ((layer.valid >> n) & 1) first[layer.records[n].owner & 15] = n;
            ASSERT_GE(first[0], 0);
            ASSERT_GE(first[3], 0);
            EXPECT_EQ(first[0] < first[3], top == 0) << "the capture's order is the bench's";
            int cameras[2];
            ASSERT_EQ(bk1_coop_split_cameras(cameras), 2);
            std::vector<uint32_t> split = present(512);
            // Each owner's pixels alone, then the overlap: the top one shows.
            int offset = bk1_views_active()->camera - cameras[0];
            std::vector<uint32_t> alone[2] = {std::vector<uint32_t>(256 * 240, 0), std::vector<uint32_t>(256 * 240, 0)};
            bk1_coop_layer_draw(alone[0].data(), 256, offset, nullptr, &layer, 0, 0);
            bk1_coop_layer_draw(alone[1].data(), 256, offset, nullptr, &layer, 0, 3);
            int contested = 0;
            for (int line = 0; line < 240; line++)
                for (int x = 0; x < 256; x++) {
                    size_t at = (size_t)line * 256 + x;
                    if (!alone[0][at] || !alone[1][at]) continue;
                    // Only pixels where the two owners differ in colour prove anything about the
                    // order; the count must be above zero at the end, or the comparison would have
                    // been empty.
                    if (alone[0][at] != alone[1][at]) contested++;
                    EXPECT_EQ(split[(size_t)line * 512 + x], alone[top == 0 ? 0 : 1][at]) << x << "," << line;
                }
            EXPECT_GT(contested, 0) << "the two overlap in different colours";
            views_off();
        }
    });
}

TEST_F(CoopViews, GuestRecordWhoseOamChangedAfterTheHookIsDropped) {
    BENCH_BOTH_WAYS([&](bool native) {
        for (int rewrite : {0, 1}) {
            SCOPED_TRACE(rewrite);
            coop_ready_bench(native);
            // Places seat 1 at x 0x0060 with energy 20, so the guest is alive and has a known
            // position.
            coop_personal(1, 0x0460) = 0;
            coop_personal(1, 0x0480) = 0x60;
            coop_personal(1, 0x006A) = 20;
            bench_poke({{0x07E1, (uint8_t)rewrite}});  // the player's first sprite changes after drawing
            bench_frames(2);
            const CoopState& s = coop_st();
            EXPECT_EQ(s.guest_owner, 1);
            uint64_t valid = s.guest_shown.valid;
            // Masks out bit 1, the record that the bench may rewrite; the guest's remaining
            // sprites have to survive in both passes.
            EXPECT_NE(valid & ~2ull, 0u) << "the guest's other sprites stay";
            EXPECT_EQ((valid >> 1) & 1, rewrite ? 0u : 1u);
            if (valid & 2) {
                EXPECT_EQ(s.guest_shown.records[1].owner, 0);
            }
            // After the rewrite entry 1 can no longer be taken for the player's sprite; without it
            // there must be some index, so anything but -1.
            EXPECT_NE(s.player_sprite_index, rewrite ? 1 : -1);
            EXPECT_EQ(memcmp(s.oam_snapshot, mach_oam(), 256), 0) << "the OAM went to the PPU unchanged";
            EXPECT_EQ(bk1_coop_guest_picture_ready(), bk1_rook_art() != nullptr ? 1 : 0);
            // A frame that skips the OAM transfer shows no guest; the next one does.
            std::vector<uint8_t> shown(mach_oam(), mach_oam() + 256);
            bench_poke({{SKIP_OAM, 1}});
            bench_frames(1);
            // The bench clears the switch itself after one frame, so the frame run further below
            // transfers its sprites normally again.
            EXPECT_EQ(cyc_mod_peek(SKIP_OAM), 0);
            EXPECT_EQ(memcmp(mach_oam(), shown.data(), 256), 0) << "the PPU kept the last frame's sprites";
            EXPECT_NE(memcmp(s.oam_snapshot, shown.data(), 256), 0) << "the objects moved on";
            EXPECT_NE(s.guest_shown.valid, 0u);
            // The records are still valid, yet the guest is held back: they belong to sprites that
            // the picture on screen does not show.
            EXPECT_EQ(bk1_coop_guest_picture_ready(), 0);
            // Draws the guest into an empty picture and counts the coloured pixels, so 0 means
            // that the drawing call itself held back as well.
            auto guest_pixels = [] {
                std::vector<uint32_t> pixels(256 * 240, 0);
                bk1_coop_draw_guest_sprites(pixels.data(), 256, 0, nullptr);
                return (int)std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; });
            };
            EXPECT_EQ(guest_pixels(), 0);
            bench_frames(1);
            EXPECT_EQ(memcmp(s.oam_snapshot, mach_oam(), 256), 0);
            EXPECT_EQ(bk1_coop_guest_picture_ready(), bk1_rook_art() != nullptr ? 1 : 0);
            // The guest is drawn only when the character art was found, so the pixel count is
            // checked only then.
            if (bk1_rook_art()) {
                EXPECT_GT(guest_pixels(), 0);
            }
        }
    });
}

TEST_F(CoopViews, SplitViewPictureIs512By240) {
    std::string dir = fresh_temp_dir("coop_split");
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "native" : "interpreted");
        for (const char* view : {"split", "p2"}) {
            std::string png = dir + "/" + view + (native ? "_native.png" : "_interp.png");
            // Runs the bench as a separate process, so the view option, the composer and the PNG
            // writer are covered together.
            std::vector<std::string> args = {"--coop", "on", "--coop-view", view, "--frames", "90",
                                             "--present-out", png, "--present-every", "89"};
            if (!native) args.push_back("--interp-only");
            BenchRun run = bench_subprocess(args);
            ASSERT_EQ(run.code, 0) << run.output;
            FILE* f = fopen(png.c_str(), "rb");
            ASSERT_TRUE(f) << png;
            // A PNG starts with an 8-byte signature, a 4-byte length and the name IHDR, so width
            // is at bytes 16 to 19 and height at 20 to 23.
            uint8_t head[24] = {};
            ASSERT_EQ(fread(head, 1, sizeof head, f), sizeof head);
            fclose(f);
            // Both numbers are stored with the highest byte first: 00 00 02 00 reads as 512.
            uint32_t width = (uint32_t)head[16] << 24 | head[17] << 16 | head[18] << 8 | head[19];
            uint32_t height = (uint32_t)head[20] << 24 | head[21] << 16 | head[22] << 8 | head[23];
            // The split view sets two 256-pixel halves side by side, while the p2 view is a single
            // one.
            EXPECT_EQ(width, strcmp(view, "split") == 0 ? 512u : 256u) << view;
            EXPECT_EQ(height, 240u) << view;
        }
    }
}
