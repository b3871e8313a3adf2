// The second seat's frame step on the bench: controllers, activation, what
// survives the isolated player run, the sound merge, the downward link that
// kills, test pokes, a retry, and the deferred wipe's stack push.
#include "../coop_bench.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "game/module/module.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// Drives bk1_coop_step_other_seat, which runs the second seat's frame while seat 0 stays in RAM,
// and the input and activation code around it. A test prepares a ready bench, sets the second
// seat's pad or record, performs the step or lets frames run, then compares seat 1's record with
// RAM. The constants are bench addresses: some are switches that tell the bench what to do during
// the run, others are bytes whose value shows whether the run leaked into the real machine.
enum : uint16_t {
    PLAYER_SIM = BENCH_PLAYER_SIM,
    SOUND_ADD = BENCH_SOUND_ADD,
    RUN_CANARY = BENCH_RUN_CANARY,
    ENEMY_PROBE = BENCH_ENEMY_PROBE
};

CoopState& st() { return coop_st(); }
uint8_t& personal(int seat, uint16_t address) { return coop_personal(seat, address); }
void reset() { coop_reset(); }
void ready_bench(bool native) { coop_ready_bench(native); }

class CoopStep : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

}  // namespace

TEST_F(CoopStep, ControllersGoToTheirSeatsAndSelectNeverReachesTheGame) {
    bk1_coop_parse_option(nullptr, "--coop", "on");
    // Pads arrive in machine bit order and are stored per seat with the bits reversed: 0x60
    // becomes 0x06. The game's pad loses Select (0x20), so with anchor 1 the same 0x60 reaches it
    // as 0x40. While wiping, 0x21 | 0x90 = 0xB1 becomes 0x91.
    struct Row {
        uint8_t pad1, pad2;
        int anchor;
        bool wiping;
        uint8_t game1, seat0, seat1;
    } rows[] = {
        {0x80, 0x01, 0, false, 0x80, 0x01, 0x80},  // A on pad 1, Right on pad 2
        {0x80, 0x01, 1, false, 0x01, 0x01, 0x80},  // the anchor's pad drives the game
        {0x20, 0x20, 0, false, 0x00, 0x04, 0x04},  // Select on both
        {0x24, 0x60, 1, false, 0x40, 0x24, 0x06},
        {0x21, 0x90, 0, true, 0x91, 0x84, 0x09},   // wiping: both pads ORed
    };
    const GameModule* m = bk1_coop_module();
    for (const Row& r : rows) {
        st().anchor = (uint8_t)r.anchor;
        st().wiping = r.wiping;
        uint8_t pads[2] = {r.pad1, r.pad2};
        game_module_set_pads(pads, 2);
        m->input(m->context, pads);
        EXPECT_EQ(pads[0], r.game1);
        // The game sees one controller only; the second pad is blanked whichever seat is the
        // anchor.
        EXPECT_EQ(pads[1], 0);
        EXPECT_EQ(st().seats[0].pad, r.seat0);
        EXPECT_EQ(st().seats[1].pad, r.seat1);
    }
    // Takes the injected pads away so that later tests do not start with them.
    game_module_set_pads(nullptr, 0);
}

TEST_F(CoopStep, ActivationPutsSeatOneBehindClearOfTheCameraEdge) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        struct Row {
            // Seat 1 is put 24 pixels behind seat 0 but at least 16 right of the camera. 120 gives
            // 96; 30 would give 6 and is raised to 16; 0x210 would give 0x1F8 and is raised to
            // 0x210; 0x240 gives 0x228.
            int x0, camera, x1;
        } rows[] = {{120, 0, 96}, {30, 0, 16}, {0x210, 0x200, 0x210}, {0x240, 0x200, 0x228}};
        for (const Row& r : rows) {
            bench_poke({{0x0460, (uint8_t)(r.x0 >> 8)}, {0x0480, (uint8_t)r.x0}, {0x001A, (uint8_t)r.camera},
                        {0x001B, (uint8_t)(r.camera >> 8)}, {0x0604, 100}});
            bk1_coop_activate();
            EXPECT_EQ(personal(1, 0x0460) * 256 + personal(1, 0x0480), r.x1) << r.x0;
            EXPECT_EQ(personal(0, 0x0460) * 256 + personal(0, 0x0480), r.x0);
            EXPECT_EQ(personal(1, 0x0604), 248);  // seat 1's shots cleared
            EXPECT_EQ(personal(0, 0x0604), 100);
            EXPECT_EQ(personal(1, 0x04A0), 0);
            EXPECT_EQ(cyc_mod_peek(0x006A), 28);
        }
    });
}

TEST_F(CoopStep, OnlyPersonalBytesSharedResultsAndSoundsSurviveTheRun) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        // Taken before the step, because the checks compare against these values: seat 1's record
        // must advance while the anchor's RAM stays put.
        uint8_t x1 = personal(1, 0x0480), second_runs = personal(1, 0x0099);
        uint8_t anchor_x = cyc_mod_peek(0x0480), canary = cyc_mod_peek(RUN_CANARY);
        uint8_t enemy = cyc_mod_peek(ENEMY_PROBE), tail = cyc_mod_peek(0x0727);
        // An enemy touching seat 1 costs it a hit point.
        bench_poke({{0x0610, 100}, {0x0470, personal(1, 0x0460)}, {0x0490, (uint8_t)(x1 + 4)}});
        st().seats[1].pad = 0x80;  // Right
        uint64_t updates = st().updates;
        // An ordinary step returns 0; the result 1 belongs to the deferred wipe tested at the end
        // of the file.
        EXPECT_EQ(bk1_coop_step_other_seat(), 0);
        EXPECT_EQ(st().updates, updates + 1);
        EXPECT_EQ(personal(1, 0x0480), (uint8_t)(x1 + 1));
        EXPECT_EQ(personal(1, 0x0420) & 0x40, 0x40);
        EXPECT_EQ(personal(1, 0x006A), 27);
        EXPECT_EQ(personal(1, 0x0099), (uint8_t)(second_runs + 1));  // $A35C ran too
        EXPECT_EQ(cyc_mod_peek(0x0480), anchor_x);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
        // These shared bytes are meant to outlive the isolated run, so they carry seat 1's new x
        // although RAM still holds the anchor's own position.
        EXPECT_EQ(cyc_mod_peek(0x001C), (uint8_t)(x1 + 1));
        EXPECT_EQ(cyc_mod_peek(0x0350), (uint8_t)(x1 + 1));
        EXPECT_EQ(cyc_mod_peek(0x0727), (uint8_t)(tail + 1));
        // Both bytes must read as they did before the step: what the run does to RAM outside the
        // kept bytes is thrown away.
        EXPECT_EQ(cyc_mod_peek(RUN_CANARY), canary);
        EXPECT_EQ(cyc_mod_peek(ENEMY_PROBE), enemy);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
    });
}

TEST_F(CoopStep, SoundMerge) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        // New requests are appended only if all of them fit in sixteen: 0 + 16 is taken, 15 + 3
        // leaves the count at 15. A run that shrinks the count (-2) or leaves it alone changes
        // nothing.
        struct Row {
            uint8_t old_count;
            int8_t added;
            uint8_t count;
        } rows[] = {{2, 1, 3}, {0, 16, 16}, {15, 3, 15}, {5, -2, 5}, {4, 0, 4}};
        for (const Row& r : rows) {
            bench_poke({{0x0045, r.old_count}, {SOUND_ADD, (uint8_t)r.added}, {0x0580, 0x11}, {0x0581, 0x12}});
            bk1_coop_step_other_seat();
            EXPECT_EQ(cyc_mod_peek(0x0045), r.count) << (int)r.old_count << " + " << (int)r.added;
            // The second player's requests carry their own queue position as 0x40 | i, so a
            // request merged into the wrong place would be noticed. Rows that add nothing skip
            // this loop.
            for (int i = r.old_count; i < r.count; i++) EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0580 + i)), 0x40 | i);
        }
        // The anchor's two requests first, then the second player's.
        bench_poke({{0x0045, 2}, {SOUND_ADD, 1}, {0x0580, 0x11}, {0x0581, 0x12}});
        bk1_coop_step_other_seat();
        EXPECT_EQ(cyc_mod_peek(0x0045), 3);
        EXPECT_EQ(cyc_mod_peek(0x0580), 0x11);
        EXPECT_EQ(cyc_mod_peek(0x0581), 0x12);
        EXPECT_EQ(cyc_mod_peek(0x0582), 0x42);
        // The switch stays in bench RAM, so it is turned off again.
        bench_poke({{SOUND_ADD, 0}});
    });
}

TEST_F(CoopStep, AFallWithNoLinkKillsThatSeatOnly) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        personal(1, 0x0600) = 228;
        st().seats[1].pad = 0x20;  // Down: past y 232, the ledge's pit
        bk1_coop_step_other_seat();
        EXPECT_EQ(personal(1, 0x006A), 0);
        // The anchor keeps its energy, and 0x0026 stays 0 below, so the fall starts no room
        // change.
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
        EXPECT_EQ(cyc_mod_peek(0x0026), 0);
    });
}

TEST_F(CoopStep, TestPokesApplyAtTheirFrameToTheSeatCopy) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        char text[32];
        // The option reads frame:player:address:value, with players counted from one and address
        // and value in hex. Player 2 here is seat index 1.
        snprintf(text, sizeof text, "%u:2:9e:5a", frame_counter + 3);
        ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop-test-poke", text));
        snprintf(text, sizeof text, "%u:1:9f:a5", frame_counter + 3);
        ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop-test-poke", text));
        uint8_t ram_9e = cyc_mod_peek(0x009E);
        bench_frames(2);
        EXPECT_NE(personal(1, 0x009E), 0x5A);
        // Two frames in, the target frame has not come yet; the mask gets one bit per applied
        // poke, so 3 below means both.
        EXPECT_EQ(st().test_poke_mask, 0u);
        bench_frames(2);
        EXPECT_EQ(st().test_poke_mask, 3u);
        EXPECT_EQ(personal(1, 0x009E), 0x5A);
        EXPECT_EQ(cyc_mod_peek(0x009E), ram_9e);  // seat 1 was not in RAM
        EXPECT_EQ(cyc_mod_peek(0x009F), 0xA5);
        bk1_coop_clear_test_pokes_for_test();
    });
}

TEST_F(CoopStep, ARetryKeepsEachSeatsEnergies) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        for (int seat = 0; seat < 2; seat++) {
            // Gives the 14 energy bytes distinct values, 1 to 7 for seat 0 and 17 to 23 for seat
            // 1, so that a mix-up between the seats would show.
            for (uint16_t a = 0x006B; a <= 0x0071; a++) personal(seat, a) = (uint8_t)(seat * 16 + a - 0x006B + 1);
            personal(seat, 0x00A2) = (uint8_t)(0x70 + seat);
            personal(seat, 0x006A) = 3;
            personal(seat, 0x005F) = 4;
        }
        for (bool retry : {true, false}) {
            SCOPED_TRACE(retry ? "retry" : "new stage");
            // RAM gets values found in neither record: 0x55 or 0x66 after activation means the
            // byte came from RAM, anything else that the seat's own was kept.
            bench_poke({{0x006B, 0x55}, {0x00A2, 0x66}});
            CoopSeat keep[2];
            // Activation rewrites both records, so they are copied here and put back at the end of
            // the pass; the second pass then starts from the same seats.
            memcpy(keep, st().seats, sizeof keep);
            st().retry = retry;
            uint64_t retries = st().retries;
            bk1_coop_activate();
            EXPECT_EQ(st().retries, retries + (retry ? 1 : 0));
            for (int seat = 0; seat < 2; seat++) {
                uint8_t energy = retry ? keep[seat].personal[bk1_coop_personal_index(0x006B) - 1] : 0x55;
                EXPECT_EQ(personal(seat, 0x006B), energy) << seat;
                EXPECT_EQ(personal(seat, 0x00A2), retry ? 0x70 + seat : 0x66) << seat;
                // Energy 28 and the zero at 0x005F are expected in both passes: a retry keeps the
                // bytes checked above but not these, which started as 3 and 4.
                EXPECT_EQ(personal(seat, 0x006A), 28);
                EXPECT_EQ(personal(seat, 0x005F), 0);
            }
            memcpy(st().seats, keep, sizeof keep);
        }
    });
}

TEST_F(CoopStep, DeferredWipePushesItsReturnOnlyWithRoomOnTheStack) {
    BENCH_BOTH_WAYS([](bool native) {
        ready_bench(native);
        struct Row {
            uint8_t s;
            int result;
        } rows[] = {{1, 0}, {0x40, 1}};
        for (const Row& r : rows) {
            SCOPED_TRACE((int)r.s);
            ModRegs regs;
            cyc_mod_get_regs(&regs);
            ModRegs keep = regs;
            regs.s = r.s;
            cyc_mod_set_regs(&regs);
            // The stack lives in page 0x01, so the address below S is computed in eight bits to
            // stay inside that page.
            uint8_t low = cyc_mod_peek((uint16_t)(0x0100 + (uint8_t)(r.s - 1))), high = cyc_mod_peek(0x0100 + r.s);
            st().deferred_wipe = 1;
            st().last_dead = 1;
            uint64_t failures = st().failures;
            EXPECT_EQ(bk1_coop_step_other_seat(), r.result);
            cyc_mod_get_regs(&regs);
            if (r.result) {
                // High byte first, then low, as the 6502 pushes a return address: $C218 is stored
                // and S drops by 2. An RTS that takes it continues at $C219.
                EXPECT_EQ(cyc_mod_peek(0x0100 + r.s), 0xC2);
                EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0100 + r.s - 1)), 0x18);
                EXPECT_EQ(regs.s, r.s - 2);
                EXPECT_EQ(st().wiping, 1);
                // The seat that died last becomes the anchor, and its empty energy is now the one
                // in RAM.
                EXPECT_EQ(st().anchor, 1);
                EXPECT_EQ(cyc_mod_peek(0x006A), 0);
            } else {
                // A refused push is only counted as a failure; neither the stack bytes nor S may
                // have moved.
                EXPECT_EQ(st().failures, failures + 1);
                EXPECT_EQ(cyc_mod_peek(0x0100 + r.s), high);
                EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0100 + (uint8_t)(r.s - 1))), low);
                EXPECT_EQ(regs.s, r.s);
            }
            // Restores the registers saved before S was changed, so the next row and the bench
            // carry on with the real stack pointer.
            cyc_mod_set_regs(&keep);
        }
    });
}
