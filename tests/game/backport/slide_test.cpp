// The slide on the bench with the stand-in sequel image as donor, natively
// and interpreted: the bench's walk reads the speed and width sites and a
// tile map with a wall, a 16-pixel tunnel and open floor. Starting, the
// tunnel, jumping, reversing, the hurt slide, the feet hook's flags, the
// pad bytes after the build, the overlay's slide sprite and dust, and a
// charge released while sliding.
#include "game/backport/charge.h"
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "game/backport/slide.h"
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/module/module.h"
#include "backport_fixture.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "machine/machine.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Host pad bits.
const uint8_t kA = 0x80, kB = 0x40, kDown = 0x04, kLeft = 0x02, kRight = 0x01;
const uint16_t kWalkOn = 0x07DD;

class Slide : public BackportTest {};

// Steps one frame with the given pad, then calls the slide module's frame_end by hand, since the
// tests drive the bench themselves. A frame stepped with bench_frames alone leaves that call out.
void frame(uint8_t pad) {
    mach_set_pad(0, pad);
    bench_frames(1);
    bk1_slide_module()->frame_end(nullptr);
}

// The bench with the slide on, the player (type 3, standing) at x facing
// right or left, the other slots empty.
void load(bool native, int x, bool right) {
    // An ASSERT returns only from the function it stands in, so a failure in this helper ends load
    // and not the test that called it.
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    ASSERT_TRUE(bk1_charge_parse_option(nullptr, "--bk4-rom", asm_image_path("donor_fixture").c_str()));
    ASSERT_TRUE(bk1_slide_parse_option(nullptr, "--slide", "on"));
    bk1_slide_start(nullptr);
    bench_frames(8);
    // Only slot 0 keeps an object: slots 1 to 31 get type 0 and y 248, below the 240 visible
    // lines, so nothing else can touch the player.
    for (int slot = 1; slot < 32; slot++) bench_poke({{(uint16_t)(0x0400 + slot), 0}, {(uint16_t)(0x0600 + slot), 248}});
    bench_poke({{0x0400, 3}, {0x0480, (uint8_t)x}, {0x0460, 0}, {0x0600, 160}, {0x0420, (uint8_t)(right ? 0x40 : 0)},
                {0x00BB, 0x80}, {0x003E, 1}, {kWalkOn, 1}});
    // Two frames with no button held make the first press in a test a new press and not a held
    // one.
    frame(0);
    frame(0);
}

const Bk1SlideSeat* s() { return bk1_slide_seat(); }
int player_x() { return bk1_player_x(); }

}  // namespace

TEST_F(Slide, WallAheadKeepsDownAndAFromStarting) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 56, false);  // the wall ends at x 47
        frame(kDown | kA);
        EXPECT_EQ(s()->starts, 0u);
        EXPECT_EQ(s()->sliding, 0);
        // The release makes the second Down and A a fresh press. The player still faces left, so
        // direction 1 below can only come from the Right button.
        frame(0);
        frame(kDown | kA | kRight);  // Right wins: open floor ahead
        EXPECT_EQ(s()->starts, 1u);
        EXPECT_EQ(s()->sliding, 1);
        EXPECT_EQ(s()->direction, 1);
        EXPECT_TRUE(s()->dust_shown);
    });
}

TEST_F(Slide, TunnelSlideRunsPastItsTimerCountingBlockedFrames) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 136, true);
        frame(kDown | kA);
        ASSERT_EQ(s()->sliding, 1);
        int frames = 0;
        // The cap of 100 stops a slide that never ends; the sliding check after the loop then
        // fails instead of the test hanging.
        while (s()->sliding && frames < 100) {
            frame(0);
            frames++;
            // The timer reads 25 after a slide's starting frame, as the report test shows, so by
            // frame 30 it has run out and only the ceiling still holds the slide.
            if (frames == 30) {
                EXPECT_EQ(s()->timer, 0);
                EXPECT_GT(s()->blocked, 0u) << "the ceiling keeps the player down";
            }
        }
        // Without this a slide that ended before frame 30 would skip the two checks inside the
        // loop unnoticed.
        EXPECT_GT(frames, 30);
        EXPECT_EQ(s()->sliding, 0);
        // The slide still counts as a timed end, although it lasted longer than its timer.
        EXPECT_EQ(s()->timed, 1u);
        EXPECT_GE(player_x(), 206) << "out from under the ceiling";
    });
}

TEST_F(Slide, ADownlessPressJumpsOnlyUnderOpenHeadroom) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 64, true);
        frame(kDown | kA);
        ASSERT_EQ(s()->sliding, 1);
        // A has to be let go first, or the next frame would only hold the button that started the
        // slide.
        frame(0);
        frame(kA);
        EXPECT_EQ(s()->sliding, 0);
        EXPECT_EQ(s()->jumps, 1u);
        // Loading again also starts the counters over: jumps is expected to be 0 below, though the
        // open floor half left it at 1.
        load(native, 136, true);
        frame(kDown | kA);
        ASSERT_EQ(s()->sliding, 1);
        frame(0);
        frame(kA);
        EXPECT_EQ(s()->sliding, 1) << "no jump in the tunnel";
        EXPECT_EQ(s()->jumps, 0u);
    });
}

TEST_F(Slide, OppositeDirectionReversesAndEndsOnTheNextMovingFrame) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 64, true);
        frame(kDown | kA);
        frame(0);
        frame(0);
        int before = player_x();
        frame(kLeft);  // flips, walks left, and the after step finds the timer at 0
        EXPECT_EQ(s()->reverse, 1u);
        EXPECT_EQ(s()->direction, 0);
        // The slide is only a few frames old here, so a timer of 0 comes from the reversal and not
        // from running down. That is why the end is counted under timed and not under walls.
        EXPECT_EQ(s()->timer, 0);
        EXPECT_LT(player_x(), before);
        EXPECT_EQ(s()->sliding, 0);
        EXPECT_EQ(s()->timed, 1u);
        EXPECT_EQ(s()->walls, 0u);
    });
}

TEST_F(Slide, HitGivesTheHeroAHurtSlideAndStopsIronrook) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 64, true);
        frame(kDown | kA);
        frame(0);
        // 0x43 keeps the facing bit 0x40 that load set for right and adds the two low bits, which
        // put the player in the hit state.
        bench_poke({{0x0420, 0x43}});
        int frames = 0;
        // The body runs before the first test because hurt_timer is still 0 until a frame has seen
        // the hit. The count includes the frame that brings the timer back to 0, so 27 means 26
        // frames that left it running.
        do {
            frame(0);
            frames++;
        } while (s()->hurt_timer && frames < 60);
        EXPECT_EQ(frames, 27);
        EXPECT_EQ(s()->hurt_slides, 1u);
        EXPECT_EQ(cyc_mod_peek(0x0400), 6);
        ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
        bk1_rook_start(nullptr);
        // The bench is loaded again after the character is switched on, which also clears the
        // hurt_slides count of 1 left by the hero's half.
        load(native, 64, true);
        ASSERT_TRUE(bk1_rook_played());
        frame(kDown | kA);
        ASSERT_EQ(s()->sliding, 1);
        bench_poke({{0x0420, 0x43}});
        frame(0);
        EXPECT_EQ(s()->sliding, 0);
        EXPECT_EQ(s()->hurt_slides, 0u);
        // The lambda runs a second time for the other mode, and its first half needs the hero, so
        // the option must not stay on.
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
    });
}

TEST_F(Slide, FeetHookFlags) {
    load(true, 64, true);
    frame(kDown | kA);
    ASSERT_TRUE(bk1_slide_active());
    // Each row is an 8-bit add to $0000: 0x0E for X 1 and 0xF2, which is minus 14, for X 3. N, V,
    // Z and C follow the sum and the other flags pass through. For example 0x7F + 0x0E = 0x8D sets
    // N and V, giving P 0xEC, while 0xF2 + 0x0E wraps to 0x00 with Z and C, giving 0x2F.
    struct Case {
        uint8_t zero, x, a, p;  // $0000, X, expected A and P (all flags set going in; no B bit)
    } cases[] = {
        {0x00, 1, 0x0E, 0x2C}, {0x00, 3, 0xF2, 0xAC}, {0x7F, 1, 0x8D, 0xEC}, {0x7F, 3, 0x71, 0x2D},
        {0xF2, 1, 0x00, 0x2F}, {0xF2, 3, 0xE4, 0xAD}, {0xFF, 1, 0x0D, 0x2D}, {0xFF, 3, 0xF1, 0xAD},
    };
    for (const Case& c : cases) {
        bench_poke({{0x0000, c.zero}, {0x002F, 0}});
        ModRegs r;
        cyc_mod_get_regs(&r);
        r.x = c.x;
        // 0x55 is in no row's expected A, so a hook that left A alone would fail every case.
        r.a = 0x55;
        // Carry and decimal are set going in, yet the sums are plain binary with no extra 1: the
        // hook must ignore both.
        r.p = 0xEF;
        cyc_mod_set_regs(&r);
        EXPECT_EQ(bk1_slide_feet_hook(0xCC44), 0);
        cyc_mod_get_regs(&r);
        EXPECT_EQ(r.a, c.a) << std::hex << (int)c.zero << " x " << (int)c.x;
        EXPECT_EQ(r.p, c.p) << std::hex << (int)c.zero << " x " << (int)c.x;
    }
    ModRegs r;
    cyc_mod_get_regs(&r);
    r.x = 2;
    r.a = 0x55;
    cyc_mod_set_regs(&r);
    bk1_slide_feet_hook(0xCC44);
    cyc_mod_get_regs(&r);
    EXPECT_EQ(r.a, 0x55) << "other X values are the game's";
}

TEST_F(Slide, BuildPutsTheRealPadBytesBack) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 64, true);
        frame(kDown | kA);
        // The host pad is empty from here on, so any direction bit the walk finds in $0014 was put
        // there by the slide. The test stops inside the frame, because at its end the bytes are
        // already back.
        mach_set_pad(0, 0);
        ASSERT_TRUE(bench_run_to_site(0x918D, 2));
        EXPECT_EQ(cyc_mod_peek(0x0014) & 0x80, 0x80) << "the walk saw the forged Right";
        EXPECT_TRUE(s()->pads_saved);
        ASSERT_TRUE(bench_run_to_site(0xD16E, 1));  // the build hook has run
        EXPECT_EQ(cyc_mod_peek(0x0014), 0);
        EXPECT_EQ(cyc_mod_peek(0x0018), 0);
        EXPECT_FALSE(s()->pads_saved);
        // Finishes the frame that the run to the site left half done.
        bench_frames(1);
    });
}

TEST_F(Slide, OverlayDrawsTheSlideSpriteAndDust) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 64, true);
        frame(kDown | kA);
        frame(0);
        frame(0);
        ASSERT_TRUE(bk1_slide_active());
        const Bk1VideoPose& p = bk1_video_seat(0)->player_latched.pose;
        EXPECT_EQ(p.slide_art, 1);
        ASSERT_TRUE(bk1_video_player_valid());
        ASSERT_TRUE(bk1_video_dust_valid());
        // The overlay is checked by difference: a composed pixel that differs from the plain
        // background was drawn on top of it.
        std::vector<uint32_t> pixels(256 * 240), bg(256 * 240);
        ASSERT_TRUE(bk1_video_compose(pixels.data()));
        ASSERT_TRUE(cyc_present_background_rgba(bg.data()));
        const DonorSlideFrame* f = bk1_slide_frame_art(p.slide_frame);
        ASSERT_NE(f, nullptr);
        int sprite = 0;
        for (int j = 0; j < f->count; j++) {
            // Facing selects the offset pair for each 8 x 8 sprite. Where sprites overlap, a pixel
            // is counted more than once, so the total is only compared with 0.
            int x0 = p.x + f->sprites[j].x[p.facing], y0 = p.y + f->sprites[j].y[p.facing] + 2;
            for (int y = y0; y < y0 + 8; y++)
                for (int x = x0; x < x0 + 8; x++)
                    if (x >= 8 && x < 256 && y >= 0 && y < 240) sprite += pixels[y * 256 + x] != bg[y * 256 + x];
        }
        EXPECT_GT(sprite, 0);
        const Bk1VideoDust& d = bk1_video_seat(0)->dust_latched;
        // The dust's 8 pixel box lies behind the slide. With d.x at 64 it covers 52 to 59 when
        // sliding right and 68 to 75 when sliding left.
        int dx = d.direction ? d.x - 12 : d.x + 4, dust = 0;
        for (int y = d.y + 5; y < d.y + 13; y++)
            for (int x = dx; x < dx + 8; x++)
                if (x >= 8 && x < 256) dust += pixels[y * 256 + x] != bg[y * 256 + x];
        EXPECT_GT(dust, 0);
    });
}

TEST_F(Slide, ChargeReleasedWhileSlidingFiresWhenTheSlideEnds) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native, 50, true);  // the slide ends short of the tunnel
        ASSERT_TRUE(bk1_charge_parse_option(nullptr, "--charge", "on"));
        bk1_charge_start(nullptr);
        frame(kB);
        for (int i = 0; i < 40; i++) frame(kB);
        // B stays down while the slide starts, so the charge built over the 41 frames before is
        // still held.
        frame(kB | kDown | kA);
        ASSERT_TRUE(bk1_slide_active());
        frame(0);  // B released while sliding
        EXPECT_EQ(bk1_charge_seat()->counter, 0);
        // The release moves the charge from counter to deferred instead of firing, so half stays 0
        // until the slide is over.
        EXPECT_GT(bk1_charge_seat()->deferred, 31);
        EXPECT_EQ(bk1_charge_seat()->half, 0u);
        int frames = 0;
        while (bk1_slide_active() && frames < 60) {
            frame(0);
            frames++;
        }
        // One more frame lets the shot go off after the slide has ended. With deferred back at 0
        // it cannot fire again.
        frame(0);
        EXPECT_EQ(bk1_charge_seat()->half, 1u) << "fired once the slide ended";
        EXPECT_EQ(bk1_charge_seat()->deferred, 0);
    });
}

TEST_F(Slide, SectionChecks) {
    load(true, 64, true);
    std::vector<uint8_t> good(BK1_SLIDE_SECTION_SIZE);
    // A buffer one byte short is refused with -1, not filled in part.
    EXPECT_EQ(bk1_slide_save(good.data(), (int)good.size() - 1), -1);
    ASSERT_EQ(bk1_slide_save(good.data(), (int)good.size()), BK1_SLIDE_SECTION_SIZE);
    EXPECT_TRUE(bk1_slide_check(good.data(), (int)good.size()));
    EXPECT_FALSE(bk1_slide_check(nullptr, 0));
    struct Field {
        int offset;
        uint8_t bad;
    } fields[] = {{5, 2}, {6, 27}, {7, 2}, {9, 28}, {10, 28}, {12, 27}, {19, 2}, {88 + 4, 0}};
    // Each copy differs from the good section in one byte, so a refusal can only come from that
    // field. The last row writes 0, which means a good section holds a nonzero byte there.
    for (const Field& f : fields) {
        std::vector<uint8_t> bad = good;
        bad[f.offset] = f.bad;
        EXPECT_FALSE(bk1_slide_check(bad.data(), (int)bad.size())) << f.offset;
    }
    ASSERT_TRUE(bk1_slide_load(good.data(), (int)good.size()));
    EXPECT_FALSE(bk1_slide_parse_option(nullptr, "--slide", "sideways"));
}

TEST_F(Slide, ReportLinePerSeat) {
    std::string path = fresh_temp_dir("slide_report") + "/slide.jsonl";
    // The path is set before load starts the slide.
    ASSERT_TRUE(bk1_slide_parse_option(nullptr, "--slide-report", path.c_str()));
    load(true, 64, true);
    frame(kDown | kA);
    // The file is read while the module is still running, so the line must have reached the disk
    // by the end of the frame.
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // From x 64 the starting frame has already moved the player 2 pixels, to 66. The text is
    // searched for and not compared whole, so other lines may stand around it.
    EXPECT_NE(all.find("\"seat\":0,\"active\":1,\"timer\":25,\"hurt\":0,\"x\":66,\"y\":160,\"starts\":1,\"timed\":0,"
                       "\"walls\":0,\"falls\":0,\"jumps\":0,\"reverse\":0,\"blocked\":0}\n"),
              std::string::npos)
        << all.substr(all.size() > 600 ? all.size() - 600 : 0);
}
