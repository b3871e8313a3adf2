// Ironrook on the bench, natively and interpreted: the Select swap and its
// teleport, input blanking, hit points per character, full and reskin
// modes, muzzle heights, the pose table, the report line and the section.
#include "game/character/rook.h"
#include "game/module.h"
#include "game/weapons.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <string>

namespace {

uint8_t game_pad;  // the pad byte the last frame handed to the game

// One frame as the host runs it, with pad 1 holding the given buttons.
void frame(uint8_t pad) {
    // Keeps the host's order: frame_begin, then input, which may take buttons away, then the
    // game's frame, then frame_end. The pad byte is copied after input has edited it, so tests can
    // compare what was pressed with what was left for the game.
    const GameModule* m = bk1_rook_module();
    m->frame_begin(nullptr);
    uint8_t pads[2] = {pad, 0};
    m->input(nullptr, pads);
    game_pad = pads[0];
    bench_frames(1);
    m->frame_end(nullptr);
}

void safe_scene() {
    // These values together make a character switch allowed, which load() asserts afterwards.
    // Among them are weapon 0 in $005F, 16 hit points in $006A and a player y of 160 in $0600.
    // Tests change one of them to make the scene unsafe and call this again to restore it.
    bench_poke({{0x005F, 0}, {0x0054, 0x20}, {0x006A, 16}, {0x0018, 0}, {0x0041, 0}, {0x001E, 0}, {0x0026, 0},
                {0x0420, 0}, {0x0600, 160}, {0x0045, 0}, {0x0095, 0}, {0x00AD, 0}});
}

class Rook : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    void TearDown() override {
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        // Leaves the feature off with full mode and the start as Ironrook both at 1. The options
        // test relies on that start value, since it sets only the mode.
        bk1_rook_set_settings(0, 1, 1);
    }
    static void load(bool native, const char* mode = "on") {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", mode));
        bk1_rook_start(nullptr);
        bench_frames(5);  // past reset: the dispatch has run
        safe_scene();
        // Two frames without buttons let the module see the poked scene and a released Select, so
        // that the next press counts as a new one.
        frame(0);
        frame(0);
        ASSERT_TRUE(bk1_weapons_can_switch())
            << "dispatched " << (int)bk1_weapons_seat()->dispatched << " mode " << (int)cyc_mod_peek(0x31) << " 54 "
            << (int)cyc_mod_peek(0x54) << " 600 " << (int)cyc_mod_peek(0x600) << " 6a " << (int)cyc_mod_peek(0x6a)
            << " 420 " << (int)cyc_mod_peek(0x420) << " 1e " << (int)cyc_mod_peek(0x1e) << " 26 "
            << (int)cyc_mod_peek(0x26) << " 41 " << (int)cyc_mod_peek(0x41) << " 95 " << (int)cyc_mod_peek(0x95)
            << " ad " << (int)cyc_mod_peek(0xad);
    }
};

}  // namespace

TEST_F(Rook, SelectSwapsInThirtyTwoDispatchedFrames) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1RookSeat* s = bk1_rook_seat();
        ASSERT_EQ(s->selected, 1) << "starts as Ironrook";
        bench_poke({{0x0055, 7}});
        // 0x20 is Select. The press starts the teleport and the same frame already advances it, so
        // the counter reads 2 and not 1. The display mode 7 is set aside and replaced by 2 until
        // the end.
        frame(0x20);
        EXPECT_EQ(game_pad, 0) << "Select is never the game's";
        EXPECT_EQ(s->teleport, 2);
        EXPECT_EQ(cyc_mod_peek(0x0055), 2);
        EXPECT_EQ(cyc_mod_peek(0x0045), 1);
        EXPECT_EQ(cyc_mod_peek(0x0580), 0x20);
        // A frame without the dispatch does not advance the teleport.
        bk1_rook_module()->frame_begin(nullptr);
        bk1_rook_module()->frame_end(nullptr);
        EXPECT_EQ(s->teleport, 2);
        int frames = 1, flipped_at = 0;
        // After frame n the counter is n + 1, and it returns to 0 instead of reaching 33, hence 32
        // frames. The limit of 60 makes a teleport that never ends fail the test and not hang it.
        while (s->teleport && frames < 60) {
            frame(0x81);
            frames++;
            EXPECT_EQ(game_pad, 0) << "blanked through the last teleport frame " << frames;
            if (!flipped_at && s->selected == 0) flipped_at = frames;
            bench_poke({{0x000C, 0x10}});
            // A result of 1 means that the hit is dropped. After the last frame the hook returns
            // 0, and 0x10 stays 0x10 because doubling applies to Ironrook and not to the stock
            // hero.
            EXPECT_EQ(bk1_rook_damage_hook(0xA23D), s->teleport ? 1 : 0) << "no damage while teleporting";
            EXPECT_EQ(cyc_mod_peek(0x000C), 0x10) << "the stock hero after the flip takes plain damage";
        }
        EXPECT_EQ(frames, 32);
        EXPECT_EQ(flipped_at, 16);
        EXPECT_EQ(s->selected, 0);
        EXPECT_EQ(s->swaps, 1u);
        EXPECT_EQ(cyc_mod_peek(0x0055), 7) << "display mode restored";
        EXPECT_EQ(cyc_mod_peek(0x0045), 2) << "a second sound at the flip";
    });
}

TEST_F(Rook, SelectWithStartOrWhileUnsafeDoesNothing) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1RookSeat* s = bk1_rook_seat();
        frame(0x30);
        EXPECT_EQ(game_pad, 0x10) << "Start passes, Select does not";
        EXPECT_EQ(s->teleport, 0);
        frame(0);
        bench_poke({{0x006A, 0}});
        frame(0x20);
        EXPECT_EQ(s->teleport, 0);
        safe_scene();
        // The press made while unsafe is not kept for later. Select was not released in between,
        // so a safe scene alone does not start the swap.
        frame(0x20);
        EXPECT_EQ(s->teleport, 0) << "Select still held: no new press";
        frame(0);
        frame(0x20);
        EXPECT_EQ(s->teleport, 2);
    });
}

TEST_F(Rook, EachCharacterKeepsItsHitPoints) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1RookSeat* s = bk1_rook_seat();
        // $006A holds the hit points of whoever is playing. A frame copies them to that
        // character's entry, and a swap writes the other entry back to $006A.
        bench_poke({{0x006A, 20}});
        frame(0);
        EXPECT_EQ(s->health[1], 20);
        EXPECT_EQ(s->health[0], 28);
        // The idle frame comes first because only a new press of Select counts. The loop then runs
        // until the teleport is over, when the hit points have changed hands.
        auto swap = [&] {
            frame(0);
            frame(0x20);
            while (s->teleport) frame(0);
        };
        swap();
        EXPECT_EQ(s->selected, 0);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28) << "the stock hero starts full";
        bench_poke({{0x006A, 10}});
        swap();
        EXPECT_EQ(cyc_mod_peek(0x006A), 20);
        swap();
        EXPECT_EQ(cyc_mod_peek(0x006A), 10);
    });
}

TEST_F(Rook, FullModeDoublesDamageAndLimitsShots) {
    BENCH_BOTH_WAYS([](bool native) {
        for (const char* mode : {"on", "reskin"}) {
            SCOPED_TRACE(mode);
            load(native, mode);
            bool full = mode[0] == 'o';
            // Pairs of incoming and doubled damage. The result stops at 0xFF: 0x9F doubled is
            // 0x13E, which would wrap to 0x3E in a byte and make a heavy hit weaker.
            const uint8_t damage[][2] = {{0x40, 0x80}, {0x80, 0xFF}, {0x9F, 0xFF}, {0x01, 0x02}};
            for (const auto& d : damage) {
                bench_poke({{0x000C, d[0]}});
                EXPECT_EQ(bk1_rook_damage_hook(0xA23D), 0);
                EXPECT_EQ(cyc_mod_peek(0x000C), full ? d[1] : d[0]);
            }
            // Slots 2 to 4 hold shots, but slot 3 has y 248 and is not live. Two live shots are
            // the limit in full mode, so the hook returns 1 to refuse another.
            bench_poke({{0x0402, 0x1A}, {0x0602, 100}, {0x0403, 0x1A}, {0x0603, 248}, {0x0404, 0x1A},
                        {0x0604, 90}, {0x002F, 3}});
            EXPECT_EQ(bk1_rook_shots_hook(0xA747), full ? 1 : 0) << "a third live shot";
            bench_poke({{0x0604, 248}});
            EXPECT_EQ(bk1_rook_shots_hook(0xA747), 0) << "one live shot";
            // Only the refused shot is counted; the call with one live shot leaves the counter
            // alone.
            EXPECT_EQ(bk1_rook_seat()->limited, full ? 1u : 0u);
            bench_poke({{0x0602, 248}});
        }
    });
}

TEST_F(Rook, MuzzleHeights) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        // The pose moves the muzzle by -4, +2 or +3 from the player's y. A result off the picture
        // becomes 248, the hidden position: y 2 with -4 is below 0, and 237 with +3 reaches 240.
        struct Case {
            uint8_t type, anim, y;
            int want;
        } cases[] = {
            {21, 0x00, 100, 96}, {24, 0x00, 100, 96}, {112, 0x00, 100, 96}, {6, 0x10, 100, 102},
            {7, 0x30, 100, 102}, {12, 0x20, 100, 103}, {6, 0x00, 100, 103}, {9, 0x00, 100, 103},
            {21, 0x00, 2, 248},  {9, 0x00, 237, 248},
        };
        for (const Case& c : cases) {
            bench_poke({{0x0400, c.type}, {0x0440, c.anim}, {0x0600, c.y}});
            EXPECT_EQ(bk1_rook_muzzle_y(-8), c.want) << (int)c.type << " " << (int)c.anim;
        }
        bench_poke({{0x005F, 2}, {0x0400, 21}, {0x0600, 100}});
        // The argument is the offset used when the weapon is not the first one: 100 - 8 = 92.
        EXPECT_EQ(bk1_rook_muzzle_y(-8), 92) << "another weapon keeps the default";
        bench_poke({{0x005F, 0}, {0x0400, 0}});
    });
}

TEST_F(Rook, PoseTable) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
    bk1_rook_start(nullptr);
    struct Case {
        // The columns go to $0400, $0640, $0440, $0023 and $0420. For type 1, bit 3 of $0023
        // switches between poses 13 and 14, which makes the animation run. A pose of -1 means that
        // there is none for this state, as for types 2 and 113.
        uint8_t type, timer, anim, frame23, flags;
        int pose;
    } cases[] = {
        {0, 0, 0, 0x00, 0, 0},     {0, 0, 0, 0x18, 0, 3},     {1, 0, 0, 0x00, 0, 13},   {1, 0, 0, 0x08, 0, 14},
        {3, 0, 0, 0x00, 0, 31},    {3, 0, 0, 0x08, 0, 32},    {4, 0, 0, 0, 0, 13},      {6, 0, 0x10, 0, 0, 7},
        {12, 0, 0x20, 0, 0, 8},    {7, 0, 0x30, 0, 0, 11},    {9, 0, 0, 0, 0, 4},       {9, 0, 0, 0, 0x01, 15},
        {8, 0x10, 0, 0, 0, 15},    {10, 0, 0, 0, 0, 9},       {15, 0, 0, 0, 0, 0},      {18, 0, 0, 0, 0, 5},
        {19, 0, 0, 0, 0, 5},       {20, 0, 0x00, 0, 0, 21},   {20, 0, 0x30, 0, 0, 23},  {21, 0, 0x10, 0, 0, 17},
        {21, 0, 0x20, 0, 0, 16},   {22, 0, 0x10, 0, 0, 19},   {24, 0, 0x00, 0, 0, 18},  {23, 0, 0, 0, 0, 24},
        {110, 0, 0, 0, 0, 26},     {111, 0, 0, 0, 0, 27},     {112, 0, 0, 0, 0, 19},    {2, 0, 0, 0, 0, -1},
        {113, 0, 0, 0, 0, -1},     {100, 0x10, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        bench_poke({{0x0400, c.type}, {0x0640, c.timer}, {0x0440, c.anim}, {0x0023, c.frame23}, {0x0420, c.flags}});
        EXPECT_EQ(bk1_rook_pose(), c.pose) << (int)c.type << "+" << (int)(c.timer >> 4) << " h " << (c.anim >> 4);
    }
    bench_poke({{0x0400, 0}, {0x0640, 0}, {0x0440, 0}, {0x0420, 0}});
}

TEST_F(Rook, ReportLineAndSection) {
    // Each report line is written at the end of a frame and must already be in the file while the
    // module still has it open, since the test reads it without closing it.
    std::string path = fresh_temp_dir("game_rook") + "/rook.jsonl";
    ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--rook-report", path.c_str()));
    load(true);
    // Puts one live shot on screen for the frame that is reported, which gives shots 1 in the
    // line.
    bench_poke({{0x0402, 0x1A}, {0x0602, 100}});
    frame(0);
    bench_poke({{0x0602, 248}});
    std::ifstream f(path);
    std::string line, last;
    while (std::getline(f, line)) last = line;
    EXPECT_NE(last.find("\"selected\":1,\"teleport\":0,\"swaps\":0,"), std::string::npos) << last;
    EXPECT_NE(last.find("\"limited\":0,\"hp\":16,\"health\":[28,16],\"health_owner\":1,\"native_pause\":0,"
                        "\"shots\":1,\"blocks\":0,\"reflections\":0,\"passes\":0,\"boss_kills\":0,"
                        "\"continuation\":0,\"effective_weapon\":0}"),
              std::string::npos)
        << last;

    // The section is 80 bytes, two seats of 40. Byte 7 is the teleport counter, 12 and 13 are the
    // hit points and 15 is their owner; the second seat repeats this from 40, so 40 + 13 is its
    // second entry.
    uint8_t good[80];
    EXPECT_EQ(bk1_rook_save(good, 79), -1);
    ASSERT_EQ(bk1_rook_save(good, 80), 80);
    EXPECT_TRUE(bk1_rook_check(good, 80));
    EXPECT_FALSE(bk1_rook_check(good, 0)) << "empty while the feature is on";
    struct Case {
        const char* name;
        int at;
        uint8_t value;
    } cases[] = {
        {"magic", 3, '4'},        {"enabled", 4, 0},         {"full", 5, 0},
        {"teleport 33", 7, 33},   {"health 29", 12, 29},     {"seat 1 health 29", 40 + 13, 29},
        {"selected 2", 6, 2},     {"owner 2", 15, 2},
    };
    for (const Case& c : cases) {
        uint8_t bad[80];
        memcpy(bad, good, 80);
        bad[c.at] = c.value;
        EXPECT_FALSE(bk1_rook_check(bad, 80)) << c.name;
        EXPECT_FALSE(bk1_rook_load(bad, 80)) << c.name;
    }
    EXPECT_TRUE(bk1_rook_load(good, 80));
    bk1_rook_parse_option(nullptr, "--ironrook", "off");
    EXPECT_FALSE(bk1_rook_check(good, 80)) << "the enabled switch differs";
    // An empty section is accepted only while the feature is off; with it on, the same input was
    // refused above.
    EXPECT_TRUE(bk1_rook_load(nullptr, 0));
    // Moves the report away from the temporary file, so later tests do not go on writing to it.
    bk1_rook_parse_option(nullptr, "--rook-report", "/dev/null");
}

TEST_F(Rook, OptionsAndQueries) {
    EXPECT_FALSE(bk1_rook_parse_option(nullptr, "--ironrook", "maybe"));
    EXPECT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "reskin"));
    int requested, full, start_as;
    bk1_rook_get_settings(&requested, &full, &start_as);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(full, 0);
    EXPECT_EQ(start_as, 1);
    ASSERT_NE(bk1_rook_art(), nullptr);
    EXPECT_EQ(bk1_rook_art()->poses[15].width, 26);
    EXPECT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "off"));
    EXPECT_FALSE(bk1_rook_enabled());
    // The first argument is a plain switch, so 2 is refused.
    EXPECT_FALSE(bk1_rook_set_settings(2, 1, 1));
    EXPECT_TRUE(bk1_rook_set_settings(1, 1, 0));
    EXPECT_TRUE(bk1_rook_enabled());
    // The offset goes up by 16 a step, -16 * (t - 1) up to t = 16, and comes back as -16 * (32 -
    // t). At 16 it is -240, a full picture height, so the character is out of sight when the swap
    // happens. 0 and 32 both give 0.
    const int offsets[][2] = {{0, 0}, {1, 0}, {2, -16}, {16, -240}, {17, -240}, {31, -16}, {32, 0}};
    for (const auto& o : offsets) {
        uint8_t section[80];
        ASSERT_EQ(bk1_rook_save(section, 80), 80);
        // The counter is set through a saved section, with byte 7 changed, so the values tried
        // must be ones that the load accepts.
        section[7] = (uint8_t)o[0];
        ASSERT_TRUE(bk1_rook_load(section, 80));
        EXPECT_EQ(bk1_rook_teleport_offset(), o[1]) << o[0];
    }
}
