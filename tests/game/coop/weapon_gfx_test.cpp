// Weapon graphics cache over the bench image: the tables it reads, retries
// after a failed build, the end-of-draw CHR update and the "WG01" section.
#include "game/coop/coop.h"
#include "game/coop/weapon_gfx.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// The bench's tile bytes (tests/asm/bench_game.s).
uint8_t weapon_byte(int w, int i) { return (uint8_t)(w * 37 + i * 3); }
// Products wrap at 8 bits. For stage 2, byte 1 is 22 + 7 + 1 = 30, and byte 34 is 22 + 238 + 1 =
// 261, stored as 5.
uint8_t stage_byte(int s, int i) { return (uint8_t)(s * 11 + i * 7 + 1); }

class WeaponGfx : public ::testing::Test {
protected:
    // The cache and the co-op settings outlive a single test, so both are cleared before each one,
    // and again in TearDown because a failed ASSERT leaves the test body early.
    void SetUp() override {
        bk1_weapon_gfx_reset();
        bk1_coop_set_for_test(false, false, 0);
    }
    void TearDown() override {
        bk1_weapon_gfx_reset();
        bk1_coop_set_for_test(false, false, 0);
    }
};

}  // namespace

TEST_F(WeaponGfx, WeaponSixFollowsTheStageAndTheOthersDoNot) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_EQ(bk1_weapon_gfx_build(), 1);
    for (int w = 0; w < 8; w++) {
        for (int s = 0; s < 10; s++) {
            const uint8_t* t = bk1_weapon_gfx_tiles(w, s);
            ASSERT_NE(t, nullptr);
            // Six samples, 0 to 255, reach both ends of a 256-byte tile block. Byte 0 alone tells
            // the sources apart: weapon 6's own formula gives 222, the stage formula at most 100.
            for (int i = 0; i < 256; i += 51)
                EXPECT_EQ(t[i], w == 6 ? stage_byte(s, i) : weapon_byte(w, i)) << w << " " << s << " " << i;
        }
    }
    EXPECT_NE(memcmp(bk1_weapon_gfx_tiles(6, 0), bk1_weapon_gfx_tiles(6, 1), 256), 0);
    // Weapons run 0 to 7 and stages 0 to 9; one past either end gives null.
    EXPECT_EQ(bk1_weapon_gfx_tiles(8, 0), nullptr);
    EXPECT_EQ(bk1_weapon_gfx_tiles(0, 10), nullptr);
    ASSERT_NE(bk1_weapon_gfx_menu_tiles(), nullptr);
    EXPECT_EQ(bk1_weapon_gfx_menu_tiles()[3], 3 ^ 0x5A);
}

TEST_F(WeaponGfx, AFailedBuildIsTriedAgain) {
    std::string err;
    ASSERT_TRUE(romrun_load(std::string(CYC_ASM_DIR) + "/smoke.nes", &err)) << err;
    EXPECT_EQ(bk1_weapon_gfx_build(), 0);
    ASSERT_TRUE(bench_load(true, &err)) << err;
    // No reset comes between the two builds, so a failure must not be remembered as final.
    EXPECT_EQ(bk1_weapon_gfx_build(), 1);
}

TEST_F(WeaponGfx, OutOfRangeTableBytesLeaveItUnbuilt) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(read_file(bench_image_path(), &image));
    // Each case spoils one table byte. Offsets count from the end of the 16-byte iNES header,
    // hence the 16 added when patching.
    struct Case {
        uint32_t offset;
        uint8_t value;
    } cases[] = {{0x1B39F + 2, 0xC0}, {0x1B39F, 0x7F}, {0x1B2E1 + 9, 0xC0}, {0x1B2EC + 4, 8}};
    for (const Case& c : cases) {
        std::vector<uint8_t> copy = image;
        copy[16 + c.offset] = c.value;
        std::string err;
        ASSERT_TRUE(romrun_load_image(copy, &err)) << err;
        bk1_weapon_gfx_reset();
        EXPECT_EQ(bk1_weapon_gfx_build(), 0) << std::hex << c.offset;
        EXPECT_EQ(bk1_weapon_gfx_tiles(0, 0), nullptr);
        // Replacement is switched on here, so getting the fallback 0x42 back shows that the
        // missing tiles, not the settings, left the byte alone.
        bk1_coop_set_for_test(true, true, 0);
        EXPECT_EQ(bk1_weapon_gfx_chr_byte(0x0E10, 0x42), 0x42);  // nothing replaced
        bk1_coop_set_for_test(false, false, 0);
    }
}

TEST_F(WeaponGfx, EndOfDrawingWritesTheNotedWeaponsTiles) {
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(5);
        bk1_weapon_gfx_reset();
        // Weapon 6 on stage 2, with 0x54 at the value that lets a note be taken; 0x10 below blocks
        // it.
        bench_poke({{0x005F, 6}, {0x0031, 2}, {0x0054, 0x20}});
        bk1_weapon_gfx_note();  // co-op and quick weapons off: nothing noted
        bk1_weapon_gfx_apply();
        EXPECT_EQ(cyc_present_chr_read(0x0E00 + 1), 0);
        bk1_coop_set_for_test(true, true, 0);
        // The lookup follows the current weapon and stage without needing a note. It covers 0x0E00
        // to 0x0EFF, so 0x0F00 returns the byte passed in.
        EXPECT_EQ(bk1_weapon_gfx_chr_byte(0x0E01, 0x99), stage_byte(2, 1));
        EXPECT_EQ(bk1_weapon_gfx_chr_byte(0x0F00, 0x99), 0x99);
        bench_poke({{0x0054, 0x10}});
        bk1_weapon_gfx_note();  // player not in control: nothing noted
        bk1_weapon_gfx_apply();
        EXPECT_EQ(cyc_present_chr_read(0x0E00 + 1), 0);
        bench_poke({{0x0054, 0x20}});
        bk1_weapon_gfx_note();
        bk1_weapon_gfx_apply();
        for (int i = 0; i < 256; i++) ASSERT_EQ(cyc_present_chr_read(0x0E00 + i), stage_byte(2, i)) << i;
        // Back to off, because the first note in the lambda expects the settings off and SetUp
        // does not run again within a test.
        bk1_coop_set_for_test(false, false, 0);
    });
}

TEST_F(WeaponGfx, SectionRoundTripAndChecks) {
    uint8_t buf[8];
    EXPECT_EQ(bk1_weapon_gfx_save(buf, 7), -1);
    ASSERT_EQ(bk1_weapon_gfx_save(buf, 8), 8);
    EXPECT_EQ(memcmp(buf, "WG01\0\0\0\0", 8), 0);
    EXPECT_EQ(bk1_weapon_gfx_load(buf, 8), 1);
    EXPECT_EQ(bk1_weapon_gfx_check(nullptr, 0), 1);  // empty only while off

    bk1_coop_set_for_test(true, true, 0);
    // The section must agree with the current settings: with them on, neither an empty section nor
    // one whose byte 4 is 0 is accepted.
    EXPECT_EQ(bk1_weapon_gfx_check(nullptr, 0), 0);
    EXPECT_EQ(bk1_weapon_gfx_check(buf, 8), 0);  // saved with both off
    uint8_t on[8];
    ASSERT_EQ(bk1_weapon_gfx_save(on, 8), 8);
    EXPECT_EQ(on[4], 1);
    // One byte is changed at a time in a good section. Byte 5 may be 0 or 1, byte 6 up to 7 and
    // byte 7 up to 9, the same limits as weapon and stage.
    struct Case {
        int index;
        uint8_t value;
        int want;
    } cases[] = {{0, 'X', 0}, {5, 1, 1}, {5, 2, 0}, {6, 7, 1}, {6, 8, 0}, {7, 9, 1}, {7, 10, 0}};
    for (const Case& c : cases) {
        uint8_t b[8];
        memcpy(b, on, 8);
        b[c.index] = c.value;
        EXPECT_EQ(bk1_weapon_gfx_check(b, 8), c.want) << c.index << " " << (int)c.value;
    }
    EXPECT_EQ(bk1_weapon_gfx_check(on, 7), 0);
    // Weapon 3 and stage 4 differ, so swapping them on load or save would show in the comparison.
    uint8_t pending[8];
    memcpy(pending, on, 8);
    pending[5] = 1;
    pending[6] = 3;
    pending[7] = 4;
    EXPECT_EQ(bk1_weapon_gfx_load(pending, 8), 1);
    uint8_t again[8];
    ASSERT_EQ(bk1_weapon_gfx_save(again, 8), 8);
    EXPECT_EQ(memcmp(again, pending, 8), 0);
}
