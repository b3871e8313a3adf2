// Ironrook on the bench, natively and interpreted: the Select swap and its
// teleport, input blanking, hit points per character, full and reskin
// modes, muzzle heights, the pose table, the report line and the section.
#include "game/character/reflect.h"
#include "game/character/rook.h"
#include "game/module/module.h"
#include "game/weapons.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

uint8_t game_pad;  // the pad byte the last frame handed to the game

// One frame as the host runs it, with pad 1 holding the given buttons.
void frame(uint8_t pad) {
    // The module calls must keep the host's order: input sits between frame_begin and the emulated
    // frame, so its edits to pads are seen in game_pad before the game runs. The filtered byte is
    // recorded there for the tests and is not handed to bench_frames.
    const GameModule* m = bk1_rook_module();
    m->frame_begin(nullptr);
    uint8_t pads[2] = {pad, 0};
    m->input(nullptr, pads);
    game_pad = pads[0];
    bench_frames(1);
    m->frame_end(nullptr);
}

// Puts the bench into a state in which bk1_weapons_can_switch answers true, with 16 hit points at
// $006A, the default weapon at $005F and the player at y 160. load asserts that result, and a test
// that spoils one of these bytes can call this again to recover.
void safe_scene() {
    bench_poke({{0x005F, 0}, {0x0054, 0x20}, {0x006A, 16}, {0x0018, 0}, {0x0041, 0}, {0x001E, 0}, {0x0026, 0},
                {0x0420, 0}, {0x0600, 160}, {0x0045, 0}, {0x0095, 0}, {0x00AD, 0}});
}

// The options and settings are global to the process and outlive a test, so TearDown puts them
// back for whichever test runs next.
class Rook : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cyc_hooks_bind()); }
    void TearDown() override {
        bk1_rook_parse_option(nullptr, "--ironrook", "off");
        // Turning the option off is not enough: a test that chose "reskin" leaves the full switch
        // at 0. The arguments are requested, full and start_as, so this returns to not requested,
        // full mode, starting as Ironrook.
        bk1_rook_set_settings(0, 1, 1);
    }
    // Starts the bench in the given mode and brings it to a scene where a swap is allowed. A
    // failed assertion in here returns from load alone, as gtest does in a helper, so the calling
    // test still runs on.
    static void load(bool native, const char* mode = "on") {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", mode));
        bk1_rook_start(nullptr);
        bench_frames(5);  // past reset: the dispatch has run
        safe_scene();
        // Both frames hold no button, so a Select press in the test that follows counts as a new
        // press and not as one still held.
        frame(0);
        frame(0);
        // The message prints the bytes that decide whether a switch is allowed, so that a failure
        // shows which condition was not met.
        ASSERT_TRUE(bk1_weapons_can_switch())
            << "dispatched " << (int)bk1_weapons_seat()->dispatched << " mode " << (int)cyc_mod_peek(0x31) << " 54 "
            << (int)cyc_mod_peek(0x54) << " 600 " << (int)cyc_mod_peek(0x600) << " 6a " << (int)cyc_mod_peek(0x6a)
            << " 420 " << (int)cyc_mod_peek(0x420) << " 1e " << (int)cyc_mod_peek(0x1e) << " 26 "
            << (int)cyc_mod_peek(0x26) << " 41 " << (int)cyc_mod_peek(0x41) << " 95 " << (int)cyc_mod_peek(0x95)
            << " ad " << (int)cyc_mod_peek(0xad);
    }
};

}  // namespace

// The counter reads 2 after frame 1. One step per dispatched frame then gives 17 after frame 16,
// where the character flips, and 32 after frame 31, and frame 32 ends the teleport at 0.
TEST_F(Rook, SelectSwapsInThirtyTwoDispatchedFrames) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1RookSeat* s = bk1_rook_seat();
        ASSERT_EQ(s->selected, 1) << "starts as Ironrook";
        // A display mode other than the teleport's own value 2, so that the final check can tell a
        // restored mode from one that was left alone.
        bench_poke({{0x0055, 7}});
        frame(0x20);
        EXPECT_EQ(game_pad, 0) << "Select is never the game's";
        EXPECT_EQ(s->teleport, 2);
        EXPECT_EQ(cyc_mod_peek(0x0055), 2);
        EXPECT_EQ(cyc_mod_peek(0x0045), 1);
        EXPECT_EQ(cyc_mod_peek(0x0580), 0x20);
        // A frame without the dispatch does not advance the teleport.
        bk1_rook_module()->frame_begin(nullptr);
        // With no bench_frames between the two module calls the player dispatch has not run, and
        // the counter has to stay where it was.
        bk1_rook_module()->frame_end(nullptr);
        EXPECT_EQ(s->teleport, 2);
        // The Select press above was already the first teleport frame, so counting starts at 1.
        // The limit of 60 ends the loop if the teleport gets stuck.
        int frames = 1, flipped_at = 0;
        while (s->teleport && frames < 60) {
            // Buttons other than Select are held on every turn, so a pad of 0 shows the whole byte
            // being blanked, including on the frame that brings the counter back to 0.
            frame(0x81);
            frames++;
            EXPECT_EQ(game_pad, 0) << "blanked through the last teleport frame " << frames;
            if (!flipped_at && s->selected == 0) flipped_at = frames;
            // Poked afresh on each turn. During the teleport the hook returns 1 and leaves the
            // byte alone; on the last turn it returns 0, and 0x10 stays undoubled because the
            // stock hero is selected by then.
            bench_poke({{0x000C, 0x10}});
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
        // 0x30 is Select (0x20) and Start (0x10) together. Select is stripped from the pad even
        // when the combination starts no swap.
        frame(0x30);
        EXPECT_EQ(game_pad, 0x10) << "Start passes, Select does not";
        EXPECT_EQ(s->teleport, 0);
        frame(0);
        // Zero hit points make the scene unsafe. The press that follows is refused but still
        // counts as held, which is why restoring the scene alone does not start a swap two steps
        // later.
        bench_poke({{0x006A, 0}});
        frame(0x20);
        EXPECT_EQ(s->teleport, 0);
        safe_scene();
        frame(0x20);
        EXPECT_EQ(s->teleport, 0) << "Select still held: no new press";
        // Releasing Select for one frame re-arms it, and the next press then starts the teleport
        // at 2.
        frame(0);
        frame(0x20);
        EXPECT_EQ(s->teleport, 2);
    });
}

// health is indexed by character, 1 for Ironrook and 0 for the stock hero. $006A holds the
// selected one's points, and a swap stores that value and brings in the other's, so the sequence
// here reads 20, 28, 20, 10.
TEST_F(Rook, EachCharacterKeepsItsHitPoints) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1RookSeat* s = bk1_rook_seat();
        bench_poke({{0x006A, 20}});
        // One frame is needed for the module to copy the poked $006A into the selected character's
        // health entry.
        frame(0);
        EXPECT_EQ(s->health[1], 20);
        EXPECT_EQ(s->health[0], 28);
        // The leading empty frame releases Select from the swap before, and also gives the module
        // a frame in which to record hit points poked just earlier. The loop then runs until the
        // teleport is over.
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

// Runs the same scene in both modes: "on" changes damage and the shot limit, while "reskin" has to
// leave both as the stock game has them.
TEST_F(Rook, FullModeDoublesDamageAndLimitsShots) {
    BENCH_BOTH_WAYS([](bool native) {
        for (const char* mode : {"on", "reskin"}) {
            SCOPED_TRACE(mode);
            load(native, mode);
            bool full = mode[0] == 'o';
            // Pairs of incoming damage and the doubled value, which is capped at one byte: 0x40
            // gives 0x80, but 0x80 would give 0x100 and 0x9F would give 0x13E, so both become 0xFF
            // and do not wrap to a small number.
            const uint8_t damage[][2] = {{0x40, 0x80}, {0x80, 0xFF}, {0x9F, 0xFF}, {0x01, 0x02}};
            for (const auto& d : damage) {
                bench_poke({{0x000C, d[0]}});
                EXPECT_EQ(bk1_rook_damage_hook(0xA23D), 0);
                EXPECT_EQ(cyc_mod_peek(0x000C), full ? d[1] : d[0]);
            }
            // Slots 2 to 4 all carry the shot type 0x1A, but slot 3 sits at y 248, which marks it
            // as gone. Two live shots remain, so in full mode the hook returns 1 to refuse
            // another.
            bench_poke({{0x0402, 0x1A}, {0x0602, 100}, {0x0403, 0x1A}, {0x0603, 248}, {0x0404, 0x1A},
                        {0x0604, 90}, {0x002F, 3}});
            EXPECT_EQ(bk1_rook_shots_hook(0xA747), full ? 1 : 0) << "a third live shot";
            // Removing slot 4 as well leaves slot 2 as the one live shot, and a new one is allowed
            // again.
            bench_poke({{0x0604, 248}});
            EXPECT_EQ(bk1_rook_shots_hook(0xA747), 0) << "one live shot";
            // Counts refusals, not calls: the hook ran twice and refused once. The reskin pass
            // expects 0 after the full pass ended at 1, so load has to start the counter afresh.
            EXPECT_EQ(bk1_rook_seat()->limited, full ? 1u : 0u);
            bench_poke({{0x0602, 248}});
        }
    });
}

// The muzzle height is the player's y plus an offset chosen by object type and the high half of
// the animation byte. At y 100 the table shows offsets of -4, +2 and +3 in place of the default -8
// passed in.
TEST_F(Rook, MuzzleHeights) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        // The last two rows leave the screen: 2 - 4 is -2 and 237 + 3 is 240, and both must give
        // 248, the y of a hidden object, instead of a wrapped or out-of-range line.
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
        // With weapon 2 selected the argument is applied unchanged: 100 - 8 is 92, where the
        // default weapon would give 96 for this same type 21.
        bench_poke({{0x005F, 2}, {0x0400, 21}, {0x0600, 100}});
        EXPECT_EQ(bk1_rook_muzzle_y(-8), 92) << "another weapon keeps the default";
        bench_poke({{0x005F, 0}, {0x0400, 0}});
    });
}

// No frame runs between the pokes and the call, so the pose follows from the poked bytes alone and
// one native run is enough.
TEST_F(Rook, PoseTable) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--ironrook", "on"));
    bk1_rook_start(nullptr);
    // A want of -1 means the state has no Ironrook picture. Some rows differ in a single input to
    // show what decides: type 0 gives pose 0 or 3 by the byte at $0023, and type 9 gives 4 or 15
    // by flag bit 0.
    struct Case {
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
        // The message prints the high halves of the timer and the animation byte, the form in
        // which the table rows are easiest to compare.
        EXPECT_EQ(bk1_rook_pose(), c.pose) << (int)c.type << "+" << (int)(c.timer >> 4) << " h " << (c.anim >> 4);
    }
    bench_poke({{0x0400, 0}, {0x0640, 0}, {0x0440, 0}, {0x0420, 0}});
}

TEST_F(Rook, ReportLineAndSection) {
    std::string path = fresh_temp_dir("game_rook") + "/rook.jsonl";
    // The path is set before load, so frames run during loading write lines too. Those earlier
    // lines are skipped below by keeping the last one.
    ASSERT_TRUE(bk1_rook_parse_option(nullptr, "--rook-report", path.c_str()));
    load(true);
    // One live shot for the reported frame, giving "shots":1. It is hidden again after the frame
    // so that it does not stay in the scene.
    bench_poke({{0x0402, 0x1A}, {0x0602, 100}});
    frame(0);
    bench_poke({{0x0602, 248}});
    // The file is read while reporting is still on, so the line has to have reached the file by
    // the time frame_end returns.
    std::ifstream f(path);
    std::string line, last;
    while (std::getline(f, line)) last = line;
    EXPECT_NE(last.find("\"selected\":1,\"teleport\":0,\"swaps\":0,"), std::string::npos) << last;
    // The values follow from the scene set by load: 16 hit points for Ironrook beside the stock
    // hero's full 28, and an anchor one line below the poked y of 160.
    EXPECT_NE(last.find("\"limited\":0,\"hp\":16,\"health\":[28,16],\"health_owner\":1,\"native_pause\":0,"
                        "\"shots\":1,\"pose\":13,\"mask\":6,\"anchor\":[120,161],\"picture\":1,"
                        "\"blocks\":0,\"reflections\":0,\"passes\":0,\"boss_kills\":0,"
                        "\"continuation\":0,\"effective_weapon\":0}"),
              std::string::npos)
        << last;

    // The section is 80 bytes, 40 for each seat. Saving into a smaller buffer returns -1 and a
    // full save returns the size.
    uint8_t good[80];
    EXPECT_EQ(bk1_rook_save(good, 79), -1);
    ASSERT_EQ(bk1_rook_save(good, 80), 80);
    EXPECT_TRUE(bk1_rook_check(good, 80));
    EXPECT_FALSE(bk1_rook_check(good, 0)) << "empty while the feature is on";
    // Each row breaks one byte of a valid section. Teleport may reach 32 and health 28, so 33 and
    // 29 are the first values refused; offset 40 + 13 puts a bad health in the second seat, to
    // show that both halves are checked.
    struct Case {
        const char* name;
        int at;
        uint8_t value;
    } cases[] = {
        {"magic", 3, '4'},        {"enabled", 4, 0},         {"full", 5, 0},
        {"teleport 33", 7, 33},   {"health 29", 12, 29},     {"seat 1 health 29", 40 + 13, 29},
        {"selected 2", 6, 2},     {"owner 2", 15, 2},
    };
    // Starting from a fresh copy keeps the faults apart. load has to refuse whatever check
    // refuses, and the good section must still load after all these attempts.
    for (const Case& c : cases) {
        uint8_t bad[80];
        memcpy(bad, good, 80);
        bad[c.at] = c.value;
        EXPECT_FALSE(bk1_rook_check(bad, 80)) << c.name;
        EXPECT_FALSE(bk1_rook_load(bad, 80)) << c.name;
    }
    EXPECT_TRUE(bk1_rook_load(good, 80));
    // The section must agree with the running switches: with the feature off, the enabled section
    // is refused and an empty one is accepted.
    bk1_rook_parse_option(nullptr, "--ironrook", "off");
    EXPECT_FALSE(bk1_rook_check(good, 80)) << "the enabled switch differs";
    EXPECT_TRUE(bk1_rook_load(nullptr, 0));
    // Points the report away from the temporary file, since TearDown does not reset this option
    // and later tests would go on writing to it.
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
    // A requested value of 2 is out of range and the call is refused. The next call is valid and
    // enables the feature through the settings, without the command line option.
    EXPECT_FALSE(bk1_rook_set_settings(2, 1, 1));
    EXPECT_TRUE(bk1_rook_set_settings(1, 1, 0));
    EXPECT_TRUE(bk1_rook_enabled());
    // Counter and expected offset in pixels. The hero rises 16 per step up to 16, so 2 gives -16
    // and 16 gives -240, then comes back as (32 - n) * 16: 17 gives -240, 31 gives -16 and 32
    // gives 0.
    const int offsets[][2] = {{0, 0}, {1, 0}, {2, -16}, {16, -240}, {17, -240}, {31, -16}, {32, 0}};
    for (const auto& o : offsets) {
        // Loading a section with byte 7 changed sets the teleport counter directly, so no frames
        // have to be run to reach each value.
        uint8_t section[80];
        ASSERT_EQ(bk1_rook_save(section, 80), 80);
        section[7] = (uint8_t)o[0];
        ASSERT_TRUE(bk1_rook_load(section, 80));
        EXPECT_EQ(bk1_rook_teleport_offset(), o[1]) << o[0];
    }
}

// ------------------------------------------------------------ shield

namespace {

// Ironrook standing still facing right (or left) at column 5, x 100, y 150;
// an enemy shot in slot 20 at (dx, dy) from him; slots 14 and 15 free or busy.
void shield_scene(int dx, int dy, bool right, bool slots_free) {
    // dx is a distance in front of the player, so it is mirrored when he faces left: dx 10 puts
    // the shot at x 110 facing right and at x 90 facing left.
    int x = 100 + (right ? dx : -dx);
    // Slots 14 and 15 have type 0 in either case, so their y alone marks them as free (248) or
    // busy (200). The sound count at $0045 is cleared so that a test can count from zero.
    bench_poke({{0x0400, 9}, {0x0640, 0}, {0x0420, (uint8_t)(right ? 0x40 : 0)}, {0x0460, 5}, {0x0480, 100},
                {0x0600, 150}, {0x0400 + 14, 0}, {0x0400 + 15, 0}, {0x0600 + 14, (uint8_t)(slots_free ? 248 : 200)},
                {0x0600 + 15, (uint8_t)(slots_free ? 248 : 200)}, {0x0400 + 20, 5}, {0x0420 + 20, 2},
                {0x06E0 + 20, 0x1A}, {0x0460 + 20, (uint8_t)(5 + (x >> 8))}, {0x0480 + 20, (uint8_t)x},
                {0x0600 + 20, (uint8_t)(150 + dy)}, {0x0045, 0}});
}

// Runs the contact hook with X = 20; whether the shot was blocked.
bool contact() {
    // The hook takes the enemy's slot from register X. The other registers are read first and
    // written back unchanged, and a blocked shot is recognised by its y having become 248.
    ModRegs r;
    cyc_mod_get_regs(&r);
    r.x = 20;
    cyc_mod_set_regs(&r);
    bk1_rook_shield_hook(0xA1CA);
    return cyc_mod_peek(0x0600 + 20) == 248;
}

}  // namespace

// The shield covers dx 6 to 22 and dy -20 to 4, ends included. Each limit is tested with the value
// on it and the one just outside, facing both ways.
TEST_F(Rook, ShieldBlockWindow) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        struct Case {
            int dx, dy;
            bool blocked;
        } cases[] = {
            {5, 0, false}, {6, 0, true}, {22, 0, true}, {23, 0, false},
            {10, -21, false}, {10, -20, true}, {10, 4, true}, {10, 5, false},
        };
        for (bool right : {true, false})
            for (const Case& c : cases) {
                // Both reflection slots are busy, so a block removes the enemy shot and spawns
                // nothing that could disturb the next case.
                shield_scene(c.dx, c.dy, right, false);
                EXPECT_EQ(contact(), c.blocked) << c.dx << "," << c.dy << (right ? " right" : " left");
            }
        // The three refusals below start from (10, 0), well inside the window, and change one byte
        // each, so the position cannot be the cause.
        shield_scene(10, 0, true, false);
        bench_poke({{0x0420 + 20, 0}});
        EXPECT_FALSE(contact()) << "without flag bit 1";
        shield_scene(10, 0, true, false);
        bench_poke({{0x06E0 + 20, 0x1B}});
        EXPECT_FALSE(contact()) << "another shot type";
        shield_scene(10, 0, true, false);
        bench_poke({{0x0640, 0x10}});
        EXPECT_FALSE(contact()) << "not standing still";
    });
}

TEST_F(Rook, BlockedShotReflectsIntoAFreeSlot) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        const Bk1ReflectState* st = bk1_rook_reflect_state();
        // The counters are compared with their values at the start, so the test does not depend on
        // their being zero after load.
        uint64_t blocks = st->blocks, reflections = st->reflections;
        shield_scene(10, -4, true, false);
        EXPECT_TRUE(contact()) << "both slots busy: the shot still vanishes";
        EXPECT_EQ(st->blocks, blocks + 1);
        EXPECT_EQ(st->reflections, reflections);
        EXPECT_EQ(cyc_mod_peek(0x0045), 1);
        EXPECT_EQ(cyc_mod_peek(0x0580), 0x1B);
        shield_scene(10, -4, true, true);
        EXPECT_TRUE(contact());
        EXPECT_EQ(st->reflections, reflections + 1);
        // shot_bits holds one bit per slot number, so a reflection in slot 14 sets 1 << 14. Slot
        // 14 is taken before 15, which stays hidden.
        EXPECT_EQ(st->shot_bits, 1u << 14);
        EXPECT_EQ(cyc_mod_peek(0x0400 + 14), 0x1A) << "spawned by $A913";
        EXPECT_EQ(cyc_mod_peek(0x0440 + 14), 4) << "kind 4";
        EXPECT_EQ(cyc_mod_peek(0x0420 + 14), 0x40) << "facing the player's way";
        EXPECT_EQ(cyc_mod_peek(0x0600 + 14), 146) << "placed at the blocked shot";
        EXPECT_EQ(cyc_mod_peek(0x0480 + 14), 110);
        EXPECT_EQ(cyc_mod_peek(0x0600 + 15), 248);
    });
}

TEST_F(Rook, TwoReflectedShotsRunThePassTwice) {
    BENCH_BOTH_WAYS([](bool native) {
        load(native);
        // Two reflected shots and an enemy with 10 hit points share column 7, while the player
        // holds weapon 3. That weapon differs from the default the passes run with, so a failure
        // to restore $005F would show.
        std::vector<BenchPoke> scene = {{0x005F, 3}, {0x0054, 0x20}, {0x07F0, 0}, {0x0400 + 14, 0x1A}, {0x0600 + 14, 100},
                                        {0x0460 + 14, 7}, {0x0400 + 15, 0x1A}, {0x0600 + 15, 90}, {0x0460 + 15, 7}, {0x0400 + 20, 5},
                                        {0x0600 + 20, 100}, {0x0460 + 20, 7}, {0x0420 + 20, 0}, {0x06C0 + 20, 10}};
        // Fills $01 to $0B with distinct values, 0x41 to 0x4B, so that any byte the extra passes
        // fail to put back is noticed.
        for (uint16_t a = 1; a <= 11; a++) scene.push_back({a, (uint8_t)(0x40 + a)});
        bench_poke(scene);
        uint64_t passes = bk1_rook_reflect_state()->passes;
        // Checked where the object pass returns ($91BC): later routines of
        // the frame use the zero page too.
        ASSERT_TRUE(bench_run_to_site(0x91BC, 2));
        // The bench leaves a pass count at $07F0, then a slot and weapon pair for each pass: slot
        // 14 with weapon 0, then slot 15 with weapon 0.
        EXPECT_EQ(cyc_mod_peek(0x07F0), 2) << "one $98EA call, two passes";
        EXPECT_EQ(cyc_mod_peek(0x07F1), 14);
        EXPECT_EQ(cyc_mod_peek(0x07F2), 0) << "as the default weapon";
        EXPECT_EQ(cyc_mod_peek(0x07F3), 15);
        EXPECT_EQ(cyc_mod_peek(0x07F4), 0);
        EXPECT_EQ(bk1_rook_reflect_state()->passes, passes + 2);
        EXPECT_FALSE(bk1_rook_reflect_running());
        EXPECT_EQ(cyc_mod_peek(0x005F), 3);
        EXPECT_EQ(cyc_mod_peek(0x0054), 0x20);
        EXPECT_EQ(cyc_mod_peek(0x002F), 32) << "the object pass ran after the continuation";
        for (uint16_t a = 1; a <= 11; a++) EXPECT_EQ(cyc_mod_peek(a), 0x40 + a) << "$" << std::hex << a;
        EXPECT_TRUE(cyc_mod_peek(0x0420 + 20) & 0x80);
        // One loss of 4 takes the enemy from 10 to 6. The other pass finds it already marked by
        // bit 0x80 of its flags.
        EXPECT_EQ(cyc_mod_peek(0x06C0 + 20), 6) << "the second hit is cancelled at $BECA";
        bench_poke({{0x0600 + 14, 248}, {0x0600 + 15, 248}, {0x0400 + 20, 0}, {0x0600 + 20, 248}});
    });
}

TEST_F(Rook, EndHooksRestoreARunningContinuation) {
    load(true);
    uint8_t section[80];
    // Starting from a saved section gives valid magic and switches, so just the fields of a
    // running continuation have to be filled in.
    ASSERT_EQ(bk1_rook_reflect_save(section, 80), 80);
    Bk1ReflectState s;
    memcpy(&s, section, sizeof s);
    s.running = 1;
    // Slot 14 has had its pass and slot 15 comes next. The saved bytes differ from those poked
    // below, which lets the checks prove that the hook restored them.
    s.next_slot = 15;
    s.saved_5f = 3;
    s.saved_2f = 9;
    s.saved_54 = 0x20;
    s.regs.s = 0xF0;
    // JSR pushes the address before the one RTS resumes at, so a return to $91BC is stored as
    // $91BB. The table below checks that $91BC itself is refused.
    s.return_address = 0x91BB;
    s.shot_bits = 0xC000;
    for (uint16_t pc : {0xC05A, 0xCA2D}) {
        // The hook ends the continuation, so the running state has to be loaded again for the
        // second address.
        ASSERT_TRUE(bk1_rook_reflect_load((const uint8_t*)&s, 80));
        EXPECT_EQ(bk1_effective_weapon(), 3);
        bench_poke({{0x005F, 0}, {0x002F, 14}, {0x0054, 0x10}});
        uint64_t kills = bk1_rook_reflect_state()->boss_kills;
        bk1_rook_reflect_end_hook(pc);
        EXPECT_EQ(cyc_mod_peek(0x005F), 3);
        EXPECT_EQ(cyc_mod_peek(0x002F), 9);
        EXPECT_EQ(cyc_mod_peek(0x0054), 0x20);
        EXPECT_FALSE(bk1_rook_reflect_running());
        EXPECT_EQ(bk1_rook_reflect_state()->shot_bits, 0);
        // Both addresses end the continuation in the same way, but the one at $CA2D also counts a
        // boss kill.
        EXPECT_EQ(bk1_rook_reflect_state()->boss_kills, kills + (pc == 0xCA2D ? 1 : 0));
    }
    // Section checks.
    struct Case {
        const char* name;
        void (*spoil)(Bk1ReflectState*);
    } cases[] = {
        {"next slot 14", [](Bk1ReflectState* p) { p->next_slot = 14; }},
        {"saved S 7", [](Bk1ReflectState* p) { p->regs.s = 7; }},
        {"saved weapon 8", [](Bk1ReflectState* p) { p->saved_5f = 8; }},
        {"return address", [](Bk1ReflectState* p) { p->return_address = 0x91BC; }},
        {"saved $54", [](Bk1ReflectState* p) { p->saved_54 = 0x30; }},
        {"shot bit 13", [](Bk1ReflectState* p) { p->shot_bits = 0x2000; }},
        {"magic", [](Bk1ReflectState* p) { p->magic[3] = '2'; }},
        {"shield switch", [](Bk1ReflectState* p) { p->shield = 0; }},
    };
    // The unspoiled state passes, so each refusal below comes from its one changed field. Shot
    // bits are limited to slots 14 and 15, which is why bit 13 is refused.
    EXPECT_TRUE(bk1_rook_reflect_check((const uint8_t*)&s, 80));
    for (const Case& c : cases) {
        Bk1ReflectState bad = s;
        c.spoil(&bad);
        EXPECT_FALSE(bk1_rook_reflect_check((const uint8_t*)&bad, 80)) << c.name;
    }
    EXPECT_FALSE(bk1_rook_reflect_check(section, 79));
    EXPECT_FALSE(bk1_rook_reflect_check(section, 0)) << "empty while the shield is on";
}

TEST_F(Rook, TrimDropsDeadShotsAndHits) {
    load(true);
    bench_poke({{0x0400 + 14, 0x1A}, {0x0600 + 14, 100}, {0x0400 + 15, 0x1A}, {0x0600 + 15, 100}, {0x0420 + 20, 0x80},
                {0x0600 + 20, 100}, {0x005F, 0}, {0x07F0, 0}});
    bench_frames(1);  // a continuation over both shots sets the shot bits
    ASSERT_EQ(bk1_rook_reflect_state()->shot_bits, 0xC000);
    // A bit is dropped once its slot no longer holds a live reflected shot. Hiding slot 15 turns
    // 0xC000 into 0x4000, and giving slot 14 a type other than 0x1A then clears the last bit,
    // although it is still on screen.
    bench_poke({{0x0600 + 15, 248}});
    bk1_rook_reflect_trim();
    EXPECT_EQ(bk1_rook_reflect_state()->shot_bits, 1u << 14);
    bench_poke({{0x0400 + 14, 0x22}});
    bk1_rook_reflect_trim();
    EXPECT_EQ(bk1_rook_reflect_state()->shot_bits, 0);
    bench_poke({{0x0600 + 14, 248}, {0x0420 + 20, 0}, {0x0600 + 20, 248}});
}

TEST_F(Rook, PackagePluginAndStarter) {
    // Without a catalog both options take their default "ironrook".
    bk1_rook_set_settings(0, 0, 0);
    // All three settings were zeroed first, so the ones read back below come from the configure
    // call and not from earlier state.
    bk1_rook_configure();
    int requested, full, start_as;
    bk1_rook_get_settings(&requested, &full, &start_as);
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(start_as, 1);
    EXPECT_TRUE(bk1_rook_enabled());
    EXPECT_TRUE(bk1_rook_force(true));
    bk1_rook_deselect();
    EXPECT_FALSE(bk1_rook_enabled()) << "the starter clears the request and the force";
    // Repeated from all zeros to show that deselecting also puts full and start_as back to 1,
    // rather than just leaving them alone.
    bk1_rook_set_settings(0, 0, 0);
    bk1_rook_deselect();
    bk1_rook_get_settings(&requested, &full, &start_as);
    EXPECT_EQ(full, 1);
    EXPECT_EQ(start_as, 1);
}
