// The player picture overlay on the bench with Ironrook on, natively and
// interpreted: the pose drawn in place of the player's sprites, the stock
// sprites when the OAM changed after the capture, the menu portrait, the
// recolouring, the left-column clip and the section's checks.
#include "game/character/rook.h"
#include "game/character/video.h"
#include "game/module/module.h"
#include "game/weapons.h"
#include "support/bench.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "machine/machine.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Switches the bench program reads from RAM: the first keeps the weapon menu open, the second
// makes it rewrite the player's sprite entry after the pose has been captured.
const uint16_t kMenuStays = 0x07E0, kRewritePlayer = 0x07E1;

class Video : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    // The menu flag and the presenter are global like the options, so an open menu or a composed
    // picture must not carry over into the next test.
    void TearDown() override {
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        bk1_rook_set_settings(0, 1, 1);
        bk1_weapons_set_menu_open(false);
        cyc_present_reset();
    }
};

// The bench with Ironrook on, the player at screen x and y 160.
void load(bool native, int x = 120) {
    std::string err;
    ASSERT_TRUE(bench_load(native, &err)) << err;
    ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
    bk1_rook_start(nullptr);
    bench_frames(4);
    bench_poke({{0x0480, (uint8_t)x}, {0x0600, 160}, {0x0420, 0}, {0x005F, 0}});
    // Frames have to run after the poke so that the new position reaches the sprite entries, the
    // captured pose and the latched copy the tests compare against.
    bench_frames(2);
}

std::vector<uint32_t> presented() {
    // Invalidating forces a new composition, so the result reflects the current state. The pixels
    // are copied out because the returned buffer belongs to the presenter and a test may compose
    // again.
    cyc_present_invalidate();
    int w = 0, h = 0;
    const uint32_t* p = cyc_present_compose_frame(&w, &h);
    EXPECT_EQ(w, 256);
    return std::vector<uint32_t>(p, p + 256 * 240);
}

std::vector<uint32_t> background() {
    std::vector<uint32_t> b(256 * 240);
    EXPECT_TRUE(cyc_present_background_rgba(b.data()));
    return b;
}

// Screen coordinates, which may be negative when the art reaches past the left edge. Such pixels
// have to be skipped before indexing a frame.
struct ArtPixel {
    int x, y;
    uint32_t rgb;
};

// The latched pose's pixels as the art places them (facing left).
std::vector<ArtPixel> art_pixels(uint32_t (*recolour)(uint32_t) = nullptr) {
    std::vector<ArtPixel> out;
    // Uses the latched pose, the one the presenter draws, and not the live one that the next frame
    // is already filling.
    const Bk1VideoPose& p = bk1_video_seat(0)->player_latched.pose;
    const CharacterArt* art = bk1_rook_art();
    if (!art) return out;
    const CharacterPose& pose = art->poses[p.pose];
    for (int i = 0; i < pose.height; i++)
        for (int j = 0; j < pose.width; j++) {
            int n = pose.pixels[i][j];
            if (!n) continue;
            // Pixel value 0 is transparent, so value n takes colour n - 1.
            uint32_t rgb = art->colours[n - 1];
            // anchor_x is subtracted while anchor_y is added as a signed byte: a stored 0xF0 means
            // -16 and moves the art up 16 lines.
            out.push_back({p.x + j - pose.anchor_x, p.y + (int8_t)pose.anchor_y + i, recolour ? recolour(rgb) : rgb});
        }
    return out;
}

bool in_player_box(int x, int y) { return x >= 120 && x < 136 && y >= 161 && y < 169; }

}  // namespace

TEST_F(Video, PosePictureReplacesThePlayerSprites) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        ASSERT_TRUE(bk1_video_player_valid());
        const Bk1VideoSeat* s = bk1_video_seat(0);
        EXPECT_EQ(s->player_latched.mask, 6u);  // entries 1 and 2
        EXPECT_EQ(s->player_latched.pose.pose, 13);
        EXPECT_EQ(s->player_latched.pose.x, 120);
        // One more than the poked y of 160, as the hardware shows a sprite one line below the y in
        // its entry.
        EXPECT_EQ(s->player_latched.pose.y, 161);
        EXPECT_TRUE(bk1_video_sprite_replaced(1) && bk1_video_sprite_replaced(2) && !bk1_video_sprite_replaced(3));
        std::vector<uint32_t> frame = presented(), bg = background();
        std::vector<ArtPixel> art = art_pixels();
        ASSERT_FALSE(art.empty());
        // Marks where the art draws. In the rest of the 16 by 8 box of the two stock sprites the
        // background has to show, or part of a sprite was left behind.
        std::vector<bool> covered(256 * 240);
        for (const ArtPixel& a : art) {
            ASSERT_EQ(frame[a.y * 256 + a.x], a.rgb) << a.x << "," << a.y;
            covered[a.y * 256 + a.x] = true;
        }
        // The anchor pixel of the pose is one of them; no stock sprite pixel is left.
        int stock_left = 0;
        for (int y = 161; y < 169; y++)
            for (int x = 120; x < 136; x++)
                if (!covered[y * 256 + x] && frame[y * 256 + x] != bg[y * 256 + x]) stock_left++;
        EXPECT_EQ(stock_left, 0);
        // The plain PPU picture did show them.
        const uint32_t* ppu = mach_frame_rgba();
        // The control for the check above: the PPU's own picture must contain the stock sprites,
        // or finding none left would prove nothing.
        int stock_shown = 0;
        for (int y = 161; y < 169; y++)
            for (int x = 120; x < 136; x++) stock_shown += ppu[y * 256 + x] != bg[y * 256 + x];
        EXPECT_GT(stock_shown, 0);
    });
}

TEST_F(Video, EntryRewrittenAfterPoseDoneShowsTheStockSprites) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        bench_poke({{kRewritePlayer, 1}});
        bench_frames(2);
        // The entry no longer matches what was captured, so the whole mask is dropped and the box
        // must equal the PPU picture pixel for pixel.
        EXPECT_EQ(bk1_video_seat(0)->player_latched.mask, 0u);
        EXPECT_FALSE(bk1_video_player_valid());
        std::vector<uint32_t> frame = presented();
        const uint32_t* ppu = mach_frame_rgba();
        for (int y = 161; y < 169; y++)
            for (int x = 120; x < 136; x++) ASSERT_EQ(frame[y * 256 + x], ppu[y * 256 + x]) << x << "," << y;
        bench_poke({{kRewritePlayer, 0}});
    });
}

TEST_F(Video, OpenMenuShowsThePortraitAndNoPlayerPicture) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        // Set before Start is pressed, so the menu is still open when the later frames are
        // checked. The pad is released after one frame to make it a single press.
        bench_poke({{kMenuStays, 1}});
        mach_set_pad(0, 0x10);  // Start
        bench_frames(1);
        mach_set_pad(0, 0);
        bench_frames(2);
        ASSERT_TRUE(bk1_weapons_menu_open());
        EXPECT_FALSE(bk1_video_player_valid());
        ASSERT_TRUE(bk1_video_portrait_valid());
        const Bk1VideoSeat* s = bk1_video_seat(0);
        EXPECT_EQ(s->portrait_x, 100);
        EXPECT_EQ(s->portrait_y, 161);
        // The portrait stands in for entries 58 to 61. Entries 57 and 62 are included to show that
        // the neighbours on both sides stay stock.
        for (int e = 57; e <= 62; e++) EXPECT_EQ(bk1_video_sprite_replaced(e), e >= 58 && e <= 61) << e;
        std::vector<uint32_t> frame = presented();
        const CharacterArt* art = bk1_rook_art();
        int drawn = 0;
        for (int row = 0; row < 16; row++)
            for (int col = 0; col < 16; col++) {
                uint32_t p = art->portrait[row][col];
                // A zero portrait pixel is transparent and has no fixed colour to compare. The
                // count makes sure that the loop did not skip them all.
                if (!p) continue;
                ASSERT_EQ(frame[(161 + row) * 256 + 100 + col], p) << col << "," << row;
                drawn++;
            }
        EXPECT_GT(drawn, 0);
        // The player's own sprites are the game's.
        const uint32_t* ppu = mach_frame_rgba();
        for (int y = 161; y < 169; y++)
            for (int x = 120; x < 136; x++) ASSERT_EQ(frame[y * 256 + x], ppu[y * 256 + x]);
        mach_set_pad(0, 0x10);  // Start again leaves the menu
        bench_frames(1);
        mach_set_pad(0, 0);
        bench_frames(2);
        EXPECT_FALSE(bk1_weapons_menu_open());
        EXPECT_FALSE(bk1_video_portrait_valid());
        EXPECT_TRUE(bk1_video_player_valid());
        bench_poke({{kMenuStays, 0}});
    });
}

// Needs no bench, since the two player colours are passed in. Grey means equal channels from 33 to
// 239; reddish means R above 64 with G + B below R, as in 0x41201F, where 32 + 31 is 63 and R is
// 65.
TEST(VideoRecolour, GreyAndReddishTakeThePlayerColours) {
    const uint32_t c1 = 0xFF0000AAu, c2 = 0xFF00AA00u;
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {0xFF808080u, c1}, {0xFF212121u, c1}, {0xFFEFEFEFu, c1},  // grey 33..239
        {0xFF202020u, 0xFF202020u}, {0xFFF0F0F0u, 0xFFF0F0F0u},   // too dark, too light
        {0xFFC03020u, c2}, {0xFF41201Fu, c2},                    // reddish
        {0xFF402010u, 0xFF402010u},                              // R not above 64
        {0xFF905050u, 0xFF905050u}, {0xFF909000u, 0xFF909000u},  // G + B not below R
        {0xFF2040C0u, 0xFF2040C0u},                              // blue stays
    };
    for (const Case& c : cases) EXPECT_EQ(bk1_video_recolour(c.in, c1, c2), c.out) << std::hex << c.in;
}

// With a weapon other than the default, the pose takes palette entries 17
// and 18; with the default weapon it keeps the art's colours.
TEST_F(Video, NonDefaultWeaponRecoloursThePose) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        bench_poke({{0x005F, 2}});
        bench_frames(2);
        ASSERT_TRUE(bk1_video_player_valid());
        EXPECT_EQ(bk1_video_seat(0)->player_latched.pose.weapon, 2);
        std::vector<uint32_t> frame = presented();
        // Static because the recolour argument is a plain function pointer and its lambda cannot
        // capture. They are assigned separately below because the body runs once natively and once
        // interpreted, and an initialiser would run the first time only.
        static uint32_t c1, c2;
        c1 = cyc_present_palette_rgb(17);
        c2 = cyc_present_palette_rgb(18);
        int changed = 0;
        for (const ArtPixel& a : art_pixels([](uint32_t rgb) { return bk1_video_recolour(rgb, c1, c2); })) {
            ASSERT_EQ(frame[a.y * 256 + a.x], a.rgb) << a.x << "," << a.y;
            // At least one pixel must have taken a player colour, otherwise the comparison would
            // also pass for art that has nothing to recolour.
            changed += a.rgb == c1 || a.rgb == c2;
        }
        EXPECT_GT(changed, 0);
    });
}

TEST_F(Video, PictureIsClippedInTheHiddenLeftColumn) {
    BENCH_BOTH_WAYS([](bool native) {
        // At x 4 the art straddles column 8, so one picture tests both the hidden strip and the
        // visible part.
        load(native, 4);
        ASSERT_TRUE(bk1_video_player_valid());
        // Bit 2 of the line mask is the PPU's switch for sprites in the leftmost eight pixels. The
        // picture has to obey it as a sprite would.
        ASSERT_FALSE(cyc_present_line_mask(165) & 0x04);  // the bench hides sprites in the left column
        std::vector<uint32_t> frame = presented(), bg = background();
        int left = 0, right = 0;
        for (const ArtPixel& a : art_pixels()) {
            // A negative x would index the end of the row above.
            if (a.x < 0) continue;
            if (a.x < 8) {
                EXPECT_EQ(frame[a.y * 256 + a.x], bg[a.y * 256 + a.x]) << a.x << "," << a.y;
                left++;
            } else {
                EXPECT_EQ(frame[a.y * 256 + a.x], a.rgb);
                right++;
            }
        }
        // Both sides must have been tested; with art on one side alone, half of the check would
        // pass without comparing anything.
        EXPECT_GT(left, 0);
        EXPECT_GT(right, 0);
    });
}

TEST_F(Video, SectionRoundTripAndRangeChecks) {
    load(true);
    std::vector<uint8_t> good(BK1_VIDEO_SECTION_SIZE);
    EXPECT_EQ(bk1_rook_video_save(good.data(), (int)good.size() - 1), -1);
    ASSERT_EQ(bk1_rook_video_save(good.data(), (int)good.size()), BK1_VIDEO_SECTION_SIZE);
    EXPECT_TRUE(bk1_rook_video_check(good.data(), (int)good.size()));
    EXPECT_FALSE(bk1_rook_video_check(good.data(), (int)good.size() - 1));
    EXPECT_FALSE(bk1_rook_video_check(nullptr, 0)) << "empty only with the three features off";
    // Offsets into the saved bytes, each with the first value refused. A seat holds its live pose,
    // a latched copy 280 bytes on, and shots from 560 in steps of 272; three of those reach 1376,
    // where the latched shots start.
    struct Field {
        const char* what;
        int offset;
        uint8_t bad;
    } fields[] = {
        {"pose", 12, 33},                          // live pose of seat 0
        {"latched pose", 280 + 12, 33},
        {"slide frame", 21, 3},
        {"dust timer", 2704 + 6, 27},
        {"latched dust timer", 2712 + 6, 27},
        {"shot frame", 560 + 12, 7},
        {"seat 1 latched shot frame", BK1_VIDEO_SEAT_SIZE + 1376 + 2 * 272 + 12, 7},
        {"saved $0055 flag", 2724, 2},
        {"portrait shown", 2720, 2},
    };
    for (const Field& f : fields) {
        std::vector<uint8_t> bad = good;
        bad[f.offset] = f.bad;
        EXPECT_FALSE(bk1_rook_video_check(bad.data(), (int)bad.size())) << f.what;
        // One below the refused value has to pass, which pins the limit exactly: pose 32 is
        // accepted and 33 is not.
        bad[f.offset] = (uint8_t)(f.bad - 1);
        EXPECT_TRUE(bk1_rook_video_check(bad.data(), (int)bad.size())) << f.what << " at its limit";
    }
    // Clearing the state first makes sure that the valid picture seen afterwards came from the
    // loaded section.
    bk1_video_reset();
    EXPECT_FALSE(bk1_video_player_valid());
    ASSERT_TRUE(bk1_rook_video_load(good.data(), (int)good.size()));
    EXPECT_TRUE(bk1_video_player_valid());
    // With the feature off there is nothing to store, so the empty section refused earlier in this
    // test becomes valid.
    bk1_rook_parse_option(nullptr, "--ironrook", "off");
    EXPECT_TRUE(bk1_rook_video_check(nullptr, 0));
}
