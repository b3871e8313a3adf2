// Quick weapon cycling on the bench: the cycle order, the outcome codes of
// refused requests, what a switch writes, and the "bk1.weapons" section.
#include "game/weapons.h"
#include "game/module/module.h"
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>

namespace {

// Shared between the fixture, which points it at a fresh directory for each test, and press, which
// reads the report back from there.
std::string report_path;

// Presses bits (1 L, 2 R, 3 both) for one frame of input, releases them,
// then runs the request; returns the attempt field of the report line.
std::string press(uint8_t bits) {
    const GameModule* m = bk1_weapons_module();
    uint8_t pads[2] = {};
    uint32_t word = bits;
    game_module_set_ext_pads(&word, 1);
    m->input(m->context, pads);
    // The release matters for callers that press the same button several times in a row: without
    // it the next call would look like a button still held.
    word = 0;
    game_module_set_ext_pads(&word, 1);
    m->input(m->context, pads);
    bk1_weapons_apply_request();
    // Must come before the file is read, because the outcome of the request is looked up in the
    // newest report line.
    m->frame_end(m->context);
    std::ifstream f(report_path);
    std::string line, last;
    while (std::getline(f, line)) last = line;
    size_t at = last.find("\"attempt\":[");
    // The 11 skips the marker itself, up to and including the bracket. For "attempt":[0,4] the
    // result is 0,4. If the field is missing the result is empty, which attempt_code turns into
    // -1.
    return at == std::string::npos ? "" : last.substr(at + 11, last.find(']', at) - at - 11);
}

// Sets up memory so that a request is accepted: the given weapon and acquired bits, player in
// control, 16 hit points and no newly pressed buttons. Refusal tests call this first and then
// spoil one byte.
void safe_scene(uint8_t weapon, uint8_t acquired) {
    bench_poke({{0x005F, weapon}, {0x005D, acquired}, {0x0054, 0x20}, {0x006A, 16}, {0x0018, 0}, {0x0041, 0},
                {0x001E, 0}, {0x0026, 0}, {0x0420, 0}, {0x0600, 160}});
}

// Takes the second number of the attempt, so "0,4" gives 4. Without a comma there was no attempt
// and the result is -1, which no expected code of a real attempt uses.
int attempt_code(const std::string& attempt) {
    size_t comma = attempt.find(',');
    return comma == std::string::npos ? -1 : atoi(attempt.c_str() + comma + 1);
}

class Weapons : public ::testing::Test {
protected:
    void SetUp() override {
        report_path = fresh_temp_dir("game_weapons") + "/report.jsonl";
        const GameModule* m = bk1_weapons_module();
        ASSERT_TRUE(m->parse_option(nullptr, "--weapon-cycle", "on"));
        ASSERT_TRUE(m->parse_option(nullptr, "--weapon-report", report_path.c_str()));
        ASSERT_TRUE(cyc_hooks_bind());
    }
    // The module's state outlives the test, so cycling is switched off again for whatever runs
    // next.
    void TearDown() override { bk1_weapons_set_enabled(false); }
};

}  // namespace

TEST_F(Weapons, CycleOrderFollowsTheAcquiredWeapons) {
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(5);  // the dispatch hook has run
        ASSERT_TRUE(bk1_weapons_seat()->dispatched);
        // The first seven cases own one weapon each and show that the acquired bit is not the
        // weapon number: 0x02 gives 3, 0x20 gives 1. The others check direction and wrap-around.
        // With 0x06 the ring is 0, 3, 5, so L from 0 goes to 5 and R from 5 returns to 0. Weapon 0
        // needs no bit.
        struct Case {
            uint8_t from, acquired, bits, to;
        } cases[] = {
            {0, 0x02, 2, 3}, {0, 0x04, 2, 5}, {0, 0x08, 2, 6}, {0, 0x10, 2, 2}, {0, 0x20, 2, 1},
            {0, 0x40, 2, 4}, {0, 0x80, 2, 7}, {0, 0x06, 2, 3}, {0, 0x06, 1, 5}, {0, 0xFE, 1, 7},
            {7, 0xFE, 2, 0}, {5, 0x06, 2, 0}, {3, 0x06, 1, 0},
        };
        for (const Case& c : cases) {
            safe_scene(c.from, c.acquired);
            std::string attempt = press(c.bits);
            // Code 0 is a completed switch; the weapon byte is then checked separately.
            EXPECT_EQ(attempt_code(attempt), 0) << attempt;
            EXPECT_EQ(cyc_mod_peek(0x005F), c.to) << (int)c.from << " " << (int)c.acquired << " " << (int)c.bits;
        }
    });
}

TEST_F(Weapons, RefusedRequestsReportTheirOutcome) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(5);
    struct Case {
        const char* what;
        std::vector<BenchPoke> scene;
        uint8_t bits;
        int code;
    } cases[] = {
        {"L and R together", {}, 3, -1},  // dropped at input: no attempt
        {"player not in control", {{0x0054, 0x10}}, 2, -1},
        {"Select newly pressed", {{0x0018, 0x04}}, 2, 4},
        {"Start newly pressed", {{0x0018, 0x08}}, 2, 4},
        {"weapon index 9", {{0x005F, 9}}, 2, 5},
        {"only the default weapon", {{0x005D, 0}}, 2, 6},
    };
    for (const Case& c : cases) {
        safe_scene(0, 0x02);
        // Poked after the safe scene, so the case's byte overrides the good one and is the single
        // reason for the refusal.
        bench_poke(c.scene);
        uint64_t before = bk1_weapons_seat()->changes;
        std::string attempt = press(c.bits);
        // A code of -1 in the table means the press is dropped before it becomes an attempt, so
        // just the change counter is checked for those.
        if (c.code >= 0) EXPECT_EQ(attempt_code(attempt), c.code) << c.what << ": " << attempt;
        EXPECT_EQ(bk1_weapons_seat()->changes, before) << c.what;
    }
    // A press while unsafe is dropped, not kept for a later safe frame.
    safe_scene(0, 0x02);
    bench_poke({{0x006A, 0}});
    press(2);
    // Weapon 3 is available and the scene is now safe, but there is no new press. If the earlier
    // one had been kept, the request below would switch to 3.
    safe_scene(0, 0x02);
    bk1_weapons_apply_request();
    EXPECT_EQ(cyc_mod_peek(0x005F), 0);
    // The menu hook drops presses.
    bk1_weapons_set_menu_open(true);
    safe_scene(0, 0x02);
    press(2);
    EXPECT_EQ(cyc_mod_peek(0x005F), 0);
    // Closed again because the flag belongs to the module and would block presses in later tests.
    bk1_weapons_set_menu_open(false);
}

TEST_F(Weapons, SwitchClearsShotsAndSetsPaletteAndRefresh) {
    std::string err;
    ASSERT_TRUE(bench_load(false, &err)) << err;
    bench_frames(5);
    // The bytes at 0x0400 and 0x0600 plus the slot number belong together. Slot 2 holds a matching
    // shot, slot 5 the same type outside the range, and slot 3 another type inside it, so both
    // conditions for clearing are tested apart.
    bench_poke({{0x005F, 0}, {0x0402, 0x1A}, {0x0602, 100}, {0x0405, 0x1A}, {0x0605, 100}, {0x0403, 0x22}, {0x0603, 90}});
    bk1_weapons_set_weapon(3);
    EXPECT_EQ(cyc_mod_peek(0x0602), 248);  // weapon 0's shot in slots 2-4
    EXPECT_EQ(cyc_mod_peek(0x0605), 100);  // outside the range
    EXPECT_EQ(cyc_mod_peek(0x0603), 90);   // another type
    EXPECT_EQ(cyc_mod_peek(0x005F), 3);
    EXPECT_EQ(cyc_mod_peek(0x0052), 0xFF);
    // Both palette bytes move with the weapon number: for weapon 3 they are 0x14 here and 0x24
    // below.
    EXPECT_EQ(cyc_mod_peek(0x03E1), 0x11 + 3);
    EXPECT_EQ(cyc_mod_peek(0x03E2), 0x21 + 3);
    // Pairs of address and expected value. 0x38/0x39 and 0x3A/0x3B both read as 0x03E0, low byte
    // first, which is just before the palette bytes checked above.
    const uint8_t refresh[][2] = {{0x38, 0xE0}, {0x39, 0x03}, {0x3A, 0xE0}, {0x3B, 0x03}, {0x34, 0x18}, {0x37, 0x01}};
    for (const auto& r : refresh) EXPECT_EQ(cyc_mod_peek(r[0]), r[1]);
    // Set to 7 first so that the zeros at the end prove a write. They are read after both
    // switches, to weapon 7 and away from it.
    bench_poke({{0x05A5, 7}, {0x05B9, 7}});
    bk1_weapons_set_weapon(7);
    bk1_weapons_set_weapon(1);
    EXPECT_EQ(cyc_mod_peek(0x05A5), 0);
    EXPECT_EQ(cyc_mod_peek(0x05B9), 0);
}

TEST_F(Weapons, SectionRoundTripAndChecks) {
    uint8_t buf[48];
    // One byte too small is refused with -1; the full size returns the number of bytes written.
    // The section is two blocks of 24 bytes, one per seat, each with its own tag.
    EXPECT_EQ(bk1_weapons_save(buf, 47), -1);
    ASSERT_EQ(bk1_weapons_save(buf, 48), 48);
    EXPECT_EQ(memcmp(buf, "BW04", 4), 0);
    EXPECT_EQ(memcmp(buf + 24, "BW04", 4), 0);
    EXPECT_TRUE(bk1_weapons_load(buf, 48));
    EXPECT_FALSE(bk1_weapons_check(nullptr, 0));  // empty only while off
    // Each case changes one byte of a valid section, so the verdict belongs to that byte. Pairs
    // such as offset 5 with 3 and 4 mark the upper limit, and 24 + 7 shows that the second block
    // is checked like the first.
    struct Case {
        int offset;
        uint8_t value;
        bool ok;
    } cases[] = {{4, 0, false}, {5, 3, true}, {5, 4, false}, {6, 3, true}, {6, 4, false},
                 {7, 1, true},  {7, 2, false}, {8, 2, false}, {24 + 7, 2, false}, {0, 'X', false}};
    for (const Case& c : cases) {
        uint8_t b[48];
        memcpy(b, buf, 48);
        b[c.offset] = c.value;
        EXPECT_EQ(bk1_weapons_check(b, 48), c.ok) << c.offset << " " << (int)c.value;
    }
    bk1_weapons_set_enabled(false);
    EXPECT_TRUE(bk1_weapons_check(nullptr, 0));
    // The section has to agree with the current setting: a full one is refused while cycling is
    // off, just as an empty one is while it is on.
    EXPECT_FALSE(bk1_weapons_check(buf, 48));  // saved while on
}

// With co-op on, the second seat's presses come from port 2 and its safety
// from its own copy of the personal bytes.
TEST_F(Weapons, SecondSeatTakesPort2WithItsOwnSafety) {
    // Turns co-op off again even when an ASSERT leaves the test early.
    struct CoopOff {
        ~CoopOff() { bk1_coop_set_for_test(false, false, 0); }
    } coop_off;
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(5);
    safe_scene(0, 0x02);
    bk1_coop_set_for_test(true, true, 0);
    bk1_coop_set_anchor_for_test(0, false);
    CoopSeat* seat1 = &bk1_coop_state()->s.seats[1];
    // Copies the safe scene into seat 1's personal bytes, so that seat starts out safe and the
    // cases need to change its hit points alone.
    bk1_coop_save_personal(seat1);
    uint8_t buf[48];
    ASSERT_EQ(bk1_weapons_save(buf, 48), 48);
    // Seat 1's block starts at 24. Its dispatch flag and stage byte are patched in the saved image
    // and loaded back, which makes the seat count as dispatched in the current stage.
    buf[24 + 8] = 1;  // seat 1 dispatched in this stage
    buf[24 + 9] = cyc_mod_peek(0x0031);
    ASSERT_TRUE(bk1_weapons_load(buf, 48));
    const GameModule* m = bk1_weapons_module();
    uint8_t pads[2] = {};
    struct Case {
        const char* label;
        uint8_t hp1;
        uint32_t port1, port2;
        int pending0, pending1;
    } cases[] = {
        {"R on port 2", 20, 0, 2, 0, 2},
        {"L on port 1", 20, 1, 0, 1, 0},
        {"seat 1 without hit points", 0, 0, 2, 0, 0},
        {"both on port 2", 20, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The index function counts from 1, hence the minus 1 for the array. In the third case
        // seat 0 keeps its hit points while seat 1 has none, and the press on port 2 must be
        // dropped.
        seat1->personal[bk1_coop_personal_index(0x006A) - 1] = c.hp1;
        // An input call with nothing held comes first, so that the words that follow count as new
        // presses.
        uint32_t none[2] = {0, 0}, words[2] = {c.port1, c.port2};
        game_module_set_ext_pads(none, 2);
        m->input(m->context, pads);
        // Puts the pending bytes back to their saved state, so a request left over from the
        // previous case is not mistaken for this one.
        ASSERT_TRUE(bk1_weapons_load(buf, 48));
        game_module_set_ext_pads(words, 2);
        m->input(m->context, pads);
        uint8_t now[48];
        ASSERT_EQ(bk1_weapons_save(now, 48), 48);
        // Byte 6 of a seat's block is its pending request, 1 for L and 2 for R. It is read before
        // any request is applied, so the test sees what input alone decided.
        EXPECT_EQ(now[6], c.pending0);
        EXPECT_EQ(now[24 + 6], c.pending1);
    }
}

TEST(WeaponsRun, HeadlessRunsAgreeNativeAndInterpreted) {
    std::string dir = fresh_temp_dir("game_weapons_run");
    std::vector<uint8_t> files[2][2];
    for (int k = 0; k < 2; k++) {
        std::string tag = k ? "/interp" : "/native";
        std::vector<std::string> args = {"--frames", "120", "--weapon-cycle", "on", "--weapon-report",
                                         dir + tag + ".jsonl", "--hash-out", dir + tag + ".hash"};
        if (k) args.push_back("--interp-only");
        BenchRun r = bench_subprocess(args);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_NE(r.output.find("0 content mismatches"), std::string::npos) << r.output;
        ASSERT_TRUE(read_file(dir + tag + ".jsonl", &files[k][0]));
        ASSERT_TRUE(read_file(dir + tag + ".hash", &files[k][1]));
    }
    // Two empty reports would also compare equal, so this makes sure that there is something to
    // compare.
    EXPECT_FALSE(files[0][0].empty());
    EXPECT_EQ(files[0][0], files[1][0]);
    EXPECT_EQ(files[0][1], files[1][1]);
    BenchRun bad = bench_subprocess({"--frames", "1", "--weapon-cycle", "yes"});
    EXPECT_EQ(bad.code, 2);
}
