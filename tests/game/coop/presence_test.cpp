// Co-op presence and deaths on the bench: withdrawal by holding Select, the
// beam-out and beam-in, rejoin, revival at a further checkpoint, checkpoint
// levels, deaths without a life lost, wipes and the death explosion.
#include "../coop_bench.h"
#include "support/fixtures.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

// Co-op state outlives a single test, so it is reset on both sides. In the tests, coop_personal
// reads and writes a seat's own copy of an address, while bench_poke and cyc_mod_peek act on live
// RAM, which the tests use for the anchor.
class CoopPresence : public ::testing::Test {
protected:
    void SetUp() override { coop_reset(); }
    void TearDown() override { coop_reset(); }
};

// Writes both pads again before every frame, so each frame starts with the given buttons whatever
// the previous one left there. With n = 0 nothing runs, which the explosion test uses to check the
// current frame.
void frames_with_pads(int n, uint8_t pad0, uint8_t pad1) {
    for (int i = 0; i < n; i++) {
        coop_st().seats[0].pad = pad0;
        coop_st().seats[1].pad = pad1;
        bench_frames(1);
    }
}

// Puts the anchor (kind 3, standing) on page at the first height where the
// spot search next to it succeeds; the height, or -1.
int anchor_on_standing_room(int page) {
    bench_poke({{0x0460, (uint8_t)page}, {0x0480, 0x80}, {0x0400, 3}, {0x0420, 0}, {0x001A, 0},
                {0x001B, (uint8_t)page}});
    // Goes from the top down and leaves the anchor at the height that worked. Callers depend on
    // that side effect: the frames they run next find the anchor there. After -1 it is left at
    // 216.
    for (int y = 24; y <= 216; y++) {
        bench_poke({{0x0600, (uint8_t)y}});
        int x, spot_y;
        if (bk1_coop_find_spot(0, &x, &spot_y)) return y;
    }
    return -1;
}

// $0045 holds the number of entries and $0580 is the first. The limit of 16 keeps a larger count
// from reading past the entries.
bool queued(uint8_t id) {
    for (int i = 0; i < cyc_mod_peek(0x0045) && i < 16; i++)
        if (cyc_mod_peek((uint16_t)(0x0580 + i)) == id) return true;
    return false;
}

}  // namespace

TEST_F(CoopPresence, HoldingSelectWithdrawsThenAFreshPressRejoins) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        int ground = anchor_on_standing_room(0);
        ASSERT_GE(ground, 0);
        // A known height, so that the climb below can be checked in exact pixels.
        coop_personal(1, 0x0600) = 160;
        // A frame with Select up makes the hold count start from zero.
        frames_with_pads(1, 0, 0);
        // One frame short of the threshold: 89 frames only count up, and the 90th starts the
        // withdrawal.
        frames_with_pads(89, 0, 0x04);
        EXPECT_EQ(coop_st().seats[1].teleport, 0);
        EXPECT_EQ(coop_st().hold[1], 89);
        frames_with_pads(1, 0, 0x04);
        EXPECT_EQ(coop_st().seats[1].teleport, 1);
        // The mask has one bit per seat, so seat 1 gives 2.
        EXPECT_EQ(coop_st().withdrawn_mask, 2);
        EXPECT_EQ(coop_st().withdrawals[1], 1u);
        EXPECT_TRUE(queued(0x20));
        // Beaming out: three poses, then 8 pixels a frame up and away.
        const int poses[] = {49, 49, 49, 33, 33, 33, 17, 17, 17, 1, 1};
        for (int n = 0; n < 11; n++) {
            frames_with_pads(1, 0, 0x04);
            EXPECT_EQ(coop_personal(1, 0x0440), poses[n]) << n;
            // The height stays at 160 for the nine pose frames, then drops by 8 each frame: 152 at
            // n = 9 and 144 at n = 10.
            EXPECT_EQ(coop_personal(1, 0x0600), n < 9 ? 160 : 160 - 8 * (n - 8)) << n;
        }
        frames_with_pads(40, 0, 0x04);  // held through: gone, no rejoin
        EXPECT_EQ(coop_st().seats[1].teleport, 2);
        // Continuing from 144, 19 steps of 8 give -8, which a byte holds as 248.
        EXPECT_EQ(coop_personal(1, 0x0600), 248);
        // Letting go is not enough to rejoin; it only makes the next press a fresh one.
        frames_with_pads(1, 0, 0);
        EXPECT_EQ(coop_st().seats[1].teleport, 2);
        frames_with_pads(1, 0, 0x04);  // a fresh press: beaming in next to the anchor
        ASSERT_EQ(coop_st().seats[1].teleport, 3);
        EXPECT_EQ(coop_st().seats[1].target_y, ground);
        std::vector<int> ys;
        // The limit of 20 ends the loop if the seat never lands. It is ample, because the lowest
        // height the search can return, 216, is reached from 216 AND 15 = 8 in 13 steps.
        for (int i = 0; i < 20 && coop_st().seats[1].teleport == 3; i++) {
            frames_with_pads(1, 0, 0);
            ys.push_back(coop_personal(1, 0x0600));
        }
        ASSERT_FALSE(ys.empty());
        EXPECT_EQ(ys.back(), ground);  // lands exactly
        for (size_t i = 1; i < ys.size(); i++) EXPECT_EQ(ys[i] - ys[i - 1], 16) << i;  // steps of 16 from y AND 15
        frames_with_pads(2, 0, 0);
        EXPECT_EQ(coop_st().seats[1].teleport, 0);
        EXPECT_EQ(coop_st().withdrawn_mask, 0);
        EXPECT_EQ(coop_st().rejoins[1], 1u);
        EXPECT_EQ(coop_personal(1, 0x0600), ground);
    });
}

TEST_F(CoopPresence, AWithdrawingAnchorHandsOverInTheSameFrame) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        frames_with_pads(1, 0, 0);
        frames_with_pads(89, 0x04, 0);
        EXPECT_EQ(coop_st().anchor, 0);
        // Read from the partner's own copy before the handover. Finding the same x in live $0480
        // afterwards shows that the partner's state was really swapped in, not just the anchor
        // number changed.
        uint8_t x1 = coop_personal(1, 0x0480);
        uint64_t handoffs = coop_st().handoffs;
        frames_with_pads(1, 0x04, 0);
        EXPECT_EQ(coop_st().anchor, 1);
        EXPECT_EQ(bk1_coop_current_seat(), 1);
        EXPECT_EQ(coop_st().seats[0].teleport, 1);
        EXPECT_EQ(cyc_mod_peek(0x0480), x1);
        EXPECT_GE(coop_st().handoffs, handoffs + 1);
    });
}

TEST_F(CoopPresence, CheckpointLevels) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        struct Row {
            int page, level;
        } rows[] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}};
        // The check reads the caller from the 6502 stack. With S at 0xF0 the return address lies
        // at $01F1 and $01F2, low byte first. A JSR pushes the address of its own last byte, so a
        // call at $91B9 leaves $91BB. The registers are saved in keep and put back at the end.
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        ModRegs keep = regs;
        regs.s = 0xF0;
        cyc_mod_set_regs(&regs);
        bench_poke({{0x01F1, 0xBB}, {0x01F2, 0x91}, {0x002F, 0x1F}, {0x0600, 160}, {0x001E, 0}, {0x0026, 0}});
        // Someone has to be dead for a new checkpoint to set a bit in revive_mask.
        coop_st().seats[1].dead = 1;
        for (const Row& r : rows) {
            // Both fields are cleared for each row so that every page is judged from level 0.
            // Levels begin at pages 2 and 4, so page 3 still gives 1.
            coop_st().checkpoint = 0;
            coop_st().revive_mask = 0;
            bench_poke({{0x0460, (uint8_t)r.page}});
            bk1_coop_checkpoint_progress();
            EXPECT_EQ(coop_st().checkpoint, r.level) << r.page;
            EXPECT_EQ(coop_st().revive_mask, r.level ? 2 : 0) << r.page;
        }
        // The page is still 4 from the last row, which gave level 2 with the right caller. The
        // level staying 0 is therefore due to the return address alone.
        bench_poke({{0x01F1, 0xBA}});  // not from the object pass at $91B9
        coop_st().checkpoint = 0;
        bk1_coop_checkpoint_progress();
        EXPECT_EQ(coop_st().checkpoint, 0);
        coop_st().seats[1].dead = 0;
        cyc_mod_set_regs(&keep);
    });
}

TEST_F(CoopPresence, ADeadSeatExplodesAndIsRevivedOnlyAtAFurtherCheckpoint) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        uint8_t lives = cyc_mod_peek(0x00A6);
        coop_personal(1, 0x0460) = 0;
        // A fixed position, from which the expected places of the pieces below are worked out.
        coop_personal(1, 0x0480) = 0x60;
        coop_personal(1, 0x0600) = 160;
        coop_personal(1, 0x006A) = 1;  // the contact kills
        coop_personal(1, 0x005F) = 3;
        // Empties the queue so that the 0x31 found below was added by this frame.
        bench_poke({{0x0045, 0}});
        frames_with_pads(1, 0, 0);
        ASSERT_EQ(coop_st().seats[1].dead, 1);
        EXPECT_EQ(cyc_mod_peek(0x00A6), lives);
        EXPECT_EQ(coop_st().wiping, 0);
        EXPECT_TRUE(queued(0x31));
        // Pieces at t = 0, 4 and 8 from the tables read backwards.
        struct Piece {
            // frames is how long to run before the check, so the checks fall at 0, 4, 8 and 12
            // frames after the death. Heights wrap as bytes: 160 + 0xF8 is 408, stored as 152,
            // which is 8 pixels up. The first piece's x is 96 - 4 + 1 = 93.
            int frames, slot, dy, dx;
        } pieces[] = {{0, 2, 2, -4}, {4, 3, 4, 8}, {4, 3, 4, 8}, {4, 4, 0xF8, -16}};
        int run = 0;
        for (const Piece& p : pieces) {
            frames_with_pads(p.frames, 0, 0);
            run += p.frames;
            uint16_t slot = (uint16_t)p.slot;
            SCOPED_TRACE(run);
            EXPECT_EQ(coop_personal(1, (uint16_t)(0x0400 + slot)), 125);
            EXPECT_EQ(coop_personal(1, (uint16_t)(0x06E0 + slot)), 8);
            EXPECT_EQ(coop_personal(1, (uint16_t)(0x0600 + slot)), (uint8_t)(160 + p.dy));
            if (p.frames == 0 || run == 4) {  // before the pieces drift on
                EXPECT_EQ(coop_personal(1, (uint16_t)(0x0480 + slot)), (uint8_t)(0x60 + p.dx + 1));
            }
        }
        EXPECT_TRUE(queued(125));  // $C37C at t = 12
        // No revival on the same checkpoint.
        int ground = anchor_on_standing_room(0);
        ASSERT_GE(ground, 0);
        frames_with_pads(5, 0, 0);
        EXPECT_EQ(coop_st().seats[1].dead, 1);
        // A further checkpoint: 28 hit points and the Volter.
        ground = anchor_on_standing_room(2);
        ASSERT_GE(ground, 0);
        frames_with_pads(2, 0, 0);
        EXPECT_EQ(coop_st().checkpoint, 1);
        EXPECT_EQ(coop_st().seats[1].dead, 0);
        EXPECT_EQ(coop_st().revivals[1], 1u);
        EXPECT_EQ(coop_personal(1, 0x006A), 28);
        EXPECT_EQ(coop_personal(1, 0x005F), 0);
        EXPECT_EQ(coop_st().seats[1].target_y, ground);
    });
}

TEST_F(CoopPresence, NoStandingRoomNoRevival) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        coop_personal(1, 0x006A) = 1;
        frames_with_pads(1, 0, 0);
        ASSERT_EQ(coop_st().seats[1].dead, 1);
        bench_poke({{0x0460, 2}, {0x0480, 0x80}, {0x0400, 3}, {0x001B, 2}});
        int x, y, airy = -1;
        // The loop condition stops before another poke, so the anchor stays at the height where
        // the search failed. The frames below depend on that.
        for (int t = 20; t <= 200 && airy < 0; t++) {
            bench_poke({{0x0600, (uint8_t)t}});
            if (!bk1_coop_find_spot(0, &x, &y)) airy = t;
        }
        ASSERT_GE(airy, 0);
        frames_with_pads(3, 0, 0);
        EXPECT_EQ(coop_st().checkpoint, 1);
        // The checkpoint has granted the revival, but it stays pending in the mask while there is
        // no spot, and the seat stays dead.
        EXPECT_EQ(coop_st().revive_mask, 2);
        EXPECT_EQ(coop_st().seats[1].dead, 1);
    });
}

TEST_F(CoopPresence, TheSecondDeathWipesAndTheCheckpointRaisesTheRestart) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        coop_personal(1, 0x006A) = 1;
        frames_with_pads(1, 0, 0);
        ASSERT_EQ(coop_st().seats[1].dead, 1);
        coop_st().checkpoint = 2;
        // Zero in live $006A kills the anchor while the partner is already dead. 0xEE is a marker,
        // so the page read afterwards must have been written by the wipe.
        bench_poke({{0x006A, 0}, {BENCH_RESTART_PAGE, 0xEE}});
        frames_with_pads(1, 0, 0);
        EXPECT_EQ(coop_st().wiping, 1);
        EXPECT_EQ(coop_st().wipes, 1u);
        EXPECT_EQ(coop_st().seats[0].dead, 1);
        EXPECT_EQ(cyc_mod_peek(BENCH_RESTART_PAGE), 4);  // the boss-area page of stage 1
    });
}

TEST_F(CoopPresence, AWipeInsideThePartnersRunIsFinishedByTheStep) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        bench_poke({{0x006A, 0}});  // the anchor dies in its own frame
        frames_with_pads(1, 0, 0);
        ASSERT_EQ(coop_st().seats[0].dead, 1);
        // One death with the partner still alive is not a wipe.
        ASSERT_EQ(coop_st().wiping, 0);
        coop_st().checkpoint = 1;
        coop_personal(1, 0x0600) = 228;
        bench_poke({{BENCH_RESTART_PAGE, 0xEE}});
        frames_with_pads(1, 0, 0x20);  // the partner falls into the pit inside its run
        EXPECT_EQ(coop_st().wiping, 1);
        // The wipe is put off while the partner's run is in progress and completed before the
        // frame ends, so the flag is already clear here and wipes has gone up by just one.
        EXPECT_EQ(coop_st().deferred_wipe, 0);
        EXPECT_EQ(coop_st().wipes, 1u);
        EXPECT_EQ(coop_st().anchor, 1);
        EXPECT_EQ(coop_st().last_dead, 1);
        EXPECT_EQ(cyc_mod_peek(BENCH_RESTART_PAGE), 2);  // the game's death ran, raised to the middle
    });
}

namespace {

// Byte at address of a --mem-out dump's RAM lines, or -1.
int dumped_ram(const std::string& path, uint16_t address) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256], want[16];
    snprintf(want, sizeof want, "ram %04X:", address & ~31);
    int value = -1;
    while (fgets(line, sizeof line, f))
        if (strncmp(line, want, strlen(want)) == 0) {
            unsigned byte;
            const char* p = line + strlen(want);
            for (int i = 0; i <= (address & 31); i++) {
                if (sscanf(p, " %02X", &byte) != 1) break;
                // Each byte takes three characters, a space and two digits.
                p += 3;
                if (i == (address & 31)) value = (int)byte;
            }
        }
    fclose(f);
    return value;
}

}  // namespace

TEST(CoopPresenceRun, SelectHeldOnPadOneHandsTheAnchorOverOnlyAt90Frames) {
    std::string dir = fresh_temp_dir("game_coop_presence");
    struct Row {
        const char* script;
        // Select goes down at frame 30, so the 90th held frame is 30 + 89 = 119. The second script
        // releases exactly there, after 89 frames, and seat 0 keeps the anchor. In the third, seat
        // 1 withdraws, which leaves the anchor with seat 0 as well.
        int x;  // $0480 at frame 150: seat 0 stands at 120, seat 1 at 96
    } rows[] = {{"0 1:-\n30 1:SELECT\n", 96}, {"0 1:-\n30 1:SELECT\n119 1:-\n", 120}, {"0 2:-\n30 2:SELECT\n", 120}};
    int k = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.script);
        // The files are numbered so that no row can read a dump left by an earlier one.
        std::string script = dir + "/input" + std::to_string(k) + ".txt", mem = dir + "/mem" + std::to_string(k) + ".txt";
        k++;
        FILE* f = fopen(script.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(r.script, f);
        fclose(f);
        // The dump is taken at frame 150, well after a handover at 119, and the run goes on to 160
        // so that this frame is reached.
        BenchRun run = bench_subprocess({"--coop", "on", "--input", script, "--frames", "160", "--mem-frame", "150",
                                         "--mem-out", mem});
        ASSERT_EQ(run.code, 0) << run.output;
        EXPECT_EQ(dumped_ram(mem, 0x0480), r.x);
    }
}
