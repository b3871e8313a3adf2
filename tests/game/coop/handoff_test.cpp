// Co-op hand-offs on the bench: the partner's contact, weapon and object
// pass chained into the anchor's dispatch, enemy targets and boss swaps,
// platform rides, room links and the partner's run that never scrolls.
#include "../coop_bench.h"
#include "game/widescreen/widescreen.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "machine/cpu.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Plays single co-op frames and direct hook calls on the bench, then compares the machine's RAM,
// registers and co-op state with exact values. One seat's personal data lives in game RAM while
// the other's waits in a saved copy, so the checks read the seat in RAM with cyc_mod_peek and the
// partner with coop_personal(1, ...). A typical test readies the bench, lays out a scene, runs a
// frame and then reads the log the bench routines left, one record of id, page and hit points per
// call. The tests that stop in mid-frame step from site to site until the dispatch reaches slot
// 16. Test bodies run through BENCH_BOTH_WAYS, which passes in whether native code is used, so
// they must leave nothing behind that upsets the second run.
struct LogEntry {
    int id, page, hp;
};

std::vector<LogEntry> routine_log() {
    std::vector<LogEntry> log;
    // Entries are three bytes apart, so entry 2 starts at BENCH_LOG + 6. The limit of 8 bounds the
    // read even if the counter holds a larger number.
    for (int i = 0; i < cyc_mod_peek(BENCH_LOG_COUNT) && i < 8; i++) {
        uint16_t at = (uint16_t)(BENCH_LOG + 3 * i);
        log.push_back({cyc_mod_peek(at), cyc_mod_peek((uint16_t)(at + 1)), cyc_mod_peek((uint16_t)(at + 2))});
    }
    return log;
}

// The partner on page 1 with 20 hit points, an enemy in slot 20.
void partner_scene() {
    // These writes go to seat 1's saved copy, not to game RAM, because the anchor is the seat
    // loaded there. Poking $0460 or $006A directly would move or hurt the anchor instead.
    coop_personal(1, 0x0460) = 1;
    coop_personal(1, 0x0480) = 0x40;
    coop_personal(1, 0x006A) = 20;
    // Slot 20 is offset $14 into the object tables, so $0474 and $0494 are the enemy's page and x
    // beside the players' $0460 and $0480. Clearing the log count makes the next frame's first
    // call entry 0.
    bench_poke({{0x0414, 9}, {0x0614, 100}, {0x0474, 0}, {0x0494, 50}, {BENCH_LOG_COUNT, 0}});
}

// Runs the plugins of the site the CPU stands on, as the frame runner does,
// and steps one instruction when none took the routine.
void pass_site() {
    // The address is kept because a changed pc is the sign that a plugin took the routine. With
    // the pc unchanged, the instruction at the site still has to be executed here.
    uint16_t at = cpu.pc;
    cyc_hook_site_run(at);
    if (cpu.pc == at) {
        uint8_t native = native_enabled;
        native_enabled = 0;  // one interpreted instruction, as bench_run_to_site steps
        // The site's plugins have already run above, so the address is noted as the last hook for
        // this one step and set back to -1 straight after it.
        last_hook_pc = at;
        cyc_step();
        last_hook_pc = -1;
        native_enabled = native;
    }
}

// Stops at $98F2 with slot 16 in $002F and the hand-off flag as asked.
bool run_to_slot16(bool handoff_done) {
    // The loop gives up after 400 stops, so a hand-off that fails to finish makes the test fail
    // instead of hanging it.
    for (int i = 0; i < 400; i++) {
        if (!bench_run_to_site(0x98F2, 2)) return false;
        // Slot 16 alone is not enough: the stop before the hand-off and the one after it share the
        // address and the slot. The done flag tells them apart, and a phase of 0 rules out a stop
        // in the middle of the partner's pass.
        if (cyc_mod_peek(0x002F) == 16 && coop_st().handoff_done == handoff_done && !coop_st().handoff_phase)
            return true;
        // Leaves a stop that did not match before searching again, with its plugins run, since it
        // may be the very site where the hand-off advances.
        pass_site();
    }
    return false;
}

// Co-op state outlives a single test, so it is reset on both sides: before, against whatever ran
// earlier, and after, for whatever follows.
class CoopHandoff : public ::testing::Test {
protected:
    void SetUp() override { coop_reset(); }
    void TearDown() override { coop_reset(); }
};

}  // namespace

// One frame must log the anchor's boss routine, then contact and weapon for the partner, in that
// order. The hit points show whose data was in RAM at each call: 28 for the anchor, 20 for the
// partner.
TEST_F(CoopHandoff, ContactWeaponAndPassRunForThePartnerThenTheDispatchResumes) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        partner_scene();
        bench_frames(1);
        std::vector<LogEntry> log = routine_log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0].id, 3);  // boss AI, the anchor's
        EXPECT_EQ(log[0].hp, 28);
        EXPECT_EQ(log[1].id, 1);  // contact, the partner's
        EXPECT_EQ(log[1].page, 1);
        EXPECT_EQ(log[1].hp, 20);
        EXPECT_EQ(log[2].id, 2);  // weapon, the partner's
        EXPECT_EQ(log[2].hp, 20);
        // The enemy started at 50. A dispatch that was not resumed would leave 50, and one that
        // ran the slot twice would give 52.
        EXPECT_EQ(cyc_mod_peek(0x0494), 51);  // the enemy moved once: slot 16 on resumed once
        EXPECT_EQ(coop_st().handoff_phase, 0);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
        // The partner's shots moved in its own pass.
        uint8_t shot = coop_personal(1, 0x0483);
        bench_frames(1);
        EXPECT_EQ(coop_personal(1, 0x0483), (uint8_t)(shot + 1));
    });
}

// Takes two snapshots at the same address and slot, one just before the hand-off starts and one
// after it is done. The rest of the dispatch then has no way to tell that the partner's pass ran
// in between.
TEST_F(CoopHandoff, AfterTheHandOffRamScratchAndRegistersAreTheAnchors) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        partner_scene();
        ASSERT_TRUE(run_to_slot16(false));
        ModRegs before;
        cyc_mod_get_regs(&before);
        uint8_t zero[14];
        // Covers $0000 to $000D, the scratch bytes that the partner's contact and weapon routines
        // may overwrite while the anchor's dispatch is suspended.
        for (int i = 0; i < 14; i++) zero[i] = cyc_mod_peek((uint16_t)i);
        uint8_t x = cyc_mod_peek(0x0480), hp = cyc_mod_peek(0x006A);
        pass_site();  // the hand-off starts
        EXPECT_EQ(coop_st().handoff_phase, 1);
        ASSERT_TRUE(run_to_slot16(true));
        ModRegs after;
        cyc_mod_get_regs(&after);
        EXPECT_EQ(after.a, before.a);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
        EXPECT_EQ(after.s, before.s);
        // The mask $CF drops bits 4 and 5 of P. On the 6502 these are not stored flags and only
        // appear in a pushed copy, so a difference there means nothing.
        EXPECT_EQ(after.p & 0xCF, before.p & 0xCF);
        for (int i = 0; i < 14; i++) EXPECT_EQ(cyc_mod_peek((uint16_t)i), zero[i]) << i;
        EXPECT_EQ(cyc_mod_peek(0x0480), x);
        EXPECT_EQ(cyc_mod_peek(0x006A), hp);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
        bench_frames(1);
    });
}

TEST_F(CoopHandoff, APartnerKilledByContactSkipsItsWeaponStep) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        partner_scene();
        // One hit point is enough for a single contact to kill, which puts the death between the
        // contact and the weapon step of the same pass.
        coop_personal(1, 0x006A) = 1;
        bench_frames(1);
        std::vector<LogEntry> log = routine_log();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[1].id, 1);
        EXPECT_EQ(log[1].page, 1);
        // Entry 2 still exists, but it must belong to a later call made with the anchor's data. A
        // weapon step for the partner would have logged page 1 here.
        EXPECT_NE(log[2].page, 1);  // no weapon step for the partner
        EXPECT_EQ(coop_st().seats[1].dead, 1);
        EXPECT_EQ(coop_st().deaths[1], 1u);
        // A single death must not count as a team wipe while the anchor still has its 28 hit
        // points.
        EXPECT_EQ(coop_st().wiping, 0);
        EXPECT_EQ(cyc_mod_peek(0x0494), 51);  // the dispatch resumed
        EXPECT_EQ(coop_st().handoff_phase, 0);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
    });
}

// Covers the two ways a target is chosen: by distance while the enemy is unmarked, and by the
// recorded owner once a weapon has marked it. The enemy is moved next to the other seat to tell
// the two apart.
TEST_F(CoopHandoff, AnEnemyMarkedByThePartnersWeaponKeepsChasingThePartner) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        partner_scene();
        // Next to the partner, far from the anchor: the partner's weapon marks it.
        bench_poke({{0x0474, 1}, {0x0494, 0x48}, {0x0434, 0}});
        EXPECT_EQ(bk1_coop_target_seat(20), 1);
        bench_frames(1);
        // The mask has one bit per object slot, so slot 20 is bit 20, and owner[20] is only
        // meaningful while that bit is set.
        EXPECT_TRUE(coop_st().owner_mask & (1u << 20));
        EXPECT_EQ(coop_st().owner[20], 1);
        EXPECT_EQ(coop_st().boss_swap, 0);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
        // Copies the anchor's page and x into slot 20, so distance alone would now pick seat 0.
        // The answer must stay 1 because the mark is still there.
        bench_poke({{0x0474, cyc_mod_peek(0x0460)}, {0x0494, cyc_mod_peek(0x0480)}});  // on the anchor
        EXPECT_EQ(bk1_coop_target_seat(20), 1);
        bench_poke({{0x0434, 0}});  // the mark gone: the nearer seat again
        EXPECT_EQ(bk1_coop_target_seat(20), 0);
    });
}

// The swap is set up by hand, without running a boss routine, so that the stack pointer is the
// only thing that differs between the two calls of the hook.
TEST_F(CoopHandoff, BossSwapEndsAtNextOnlyWithItsStackPointer) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        coop_personal(1, 0x006A) = 20;
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        bk1_coop_state()->s.boss_swap = 0;
        // The current slot in $002F matches boss_slot from the start, which leaves boss_s as the
        // reason the first call must not end the swap.
        bench_poke({{0x002F, 20}});
        coop_st().boss_swap = 1;
        coop_st().boss_slot = 20;
        // Two bytes above the real stack pointer stands for a call that is still nested deeper
        // than the swap's own level. The cast keeps the sum within one byte.
        coop_st().boss_s = (uint8_t)(regs.s + 2);
        coop_st().current_seat = 1;
        // current_seat and the data in RAM have to change together. Setting the number alone would
        // leave the anchor's 28 hit points in $006A.
        bk1_coop_load_personal(&coop_st().seats[1]);
        bk1_coop_next_hook(0x998A);
        EXPECT_EQ(coop_st().boss_swap, 1);
        EXPECT_EQ(cyc_mod_peek(0x006A), 20);
        // With the recorded pointer equal to S the same call ends the swap and brings the anchor's
        // data back, seen as $006A going from 20 to 28.
        coop_st().boss_s = regs.s;
        bk1_coop_next_hook(0x998A);
        EXPECT_EQ(coop_st().boss_swap, 0);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
    });
}

TEST_F(CoopHandoff, MagnetRideFlags) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        struct Row {
            uint8_t top;
            bool partners;  // the record is the partner's
            // The result is top minus $10 with the flags of a subtraction. $80 - $10 = $70 goes
            // from negative to positive, so V and C give $41. $90 - $10 = $80 sets N and C, $81,
            // and $10 - $10 = 0 sets Z and C, $03.
            uint8_t a, flags;  // N V Z C
        } rows[] = {{0x80, false, 0x70, 0x41}, {0x88, false, 0x78, 0x41}, {0x8F, true, 0x7F, 0x41},
                    {0x90, false, 0x80, 0x81}, {0x10, false, 0x00, 0x03}, {0x7F, true, 0x6F, 0x01},
                    {0xC0, false, 0xB0, 0x81}};
        for (const Row& r : rows) {
            SCOPED_TRACE((int)r.top);
            // The player's y is 20 above the platform's top, modulo 256: top $80 gives 108, while
            // top $10 gives 252.
            uint8_t y = (uint8_t)(r.top - 20);
            // Clears the 16 records in both saved copies, and the loop after the poke does the
            // same in RAM. A record left from the previous row could otherwise be found before
            // this one.
            for (int seat = 0; seat < 2; seat++)
                for (int j = 0; j < 16; j++) coop_personal(seat, (uint16_t)(0x05B0 + j)) = 0;
            bench_poke({{0x0600, y}, {0x0680, 0xF0}, {0x0620, 0}, {0x0660, 1}, {0x0460, 1}, {0x0480, 0x40}});
            for (int j = 0; j < 16; j++) cyc_mod_poke((uint16_t)(0x05B0 + j), 0);
            int seat = r.partners ? 1 : 0;
            // Writes where the record's owner keeps its data: the anchor's in game RAM, the
            // partner's in the saved copy of seat 1. The rows can then share one set of writes at
            // index 3, the value expected in X.
            auto set = [&](uint16_t a, uint8_t v) {
                if (seat == 0) cyc_mod_poke(a, v);
                else coop_personal(1, a) = v;
            };
            set(0x05B3, 1);
            set(0x05D3, 1);
            set(0x05C3, 0x48);
            set(0x05F3, r.top);
            set(0x05A3, 4);
            ModRegs regs;
            cyc_mod_get_regs(&regs);
            regs.p = 0x24;
            cyc_mod_set_regs(&regs);
            ASSERT_EQ(bk1_coop_magnet_ride_hook(0x9634), 1);
            cyc_mod_get_regs(&regs);
            EXPECT_EQ(regs.a, r.a);
            EXPECT_EQ(regs.x, 3);
            EXPECT_EQ(regs.p & 0xC3, r.flags);
            EXPECT_EQ(regs.p & 0x3C, 0x24);
            EXPECT_EQ(cyc_mod_peek(0x0004), 8);
            EXPECT_EQ(cyc_mod_peek(0x0008), r.top);
            EXPECT_EQ(cyc_mod_peek(0x0009), 24);
        }
        // The last row used the anchor's record, so RAM must be cleared as well before the hook
        // can report 0 for no platform under either seat.
        for (int j = 0; j < 16; j++) cyc_mod_poke((uint16_t)(0x05B0 + j), 0);
        EXPECT_EQ(bk1_coop_magnet_ride_hook(0x9634), 0);  // coop_personal(1) records were cleared above
    });
}

// A result of 1 from bk1_coop_room_link holds the seat back and 0 lets it go through. The steps
// build on each other: the waiting seat, its y and the wait mask carry over from one call to the
// next.
TEST_F(CoopHandoff, RoomLinks) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        // Wait-both off: the anchor's link carries the partner along.
        bench_poke({{0x0460, 2}, {0x0480, 0x80}, {0x0600, 120}});
        bk1_coop_room_link_hook(0x92A6);
        // The masks have one bit per seat, so 2 means the partner alone is pending.
        EXPECT_EQ(coop_st().room_pending_mask, 2);
        EXPECT_EQ(coop_personal(1, 0x0460), 2);
        EXPECT_EQ(coop_personal(1, 0x0480), 0x80);
        EXPECT_EQ(coop_personal(1, 0x0600), 120);
        coop_st().room_pending_mask = 0;
        // Wait-both: the first at a vertical link waits off-room ...
        EXPECT_EQ(bk1_coop_room_link(0, 3), 1);
        EXPECT_EQ(coop_st().link_wait_mask, 1);
        // The waiting seat's y becomes 248 in RAM and in its saved copy alike, so loading either
        // seat later still finds it off the room. Its real y of 120 must be kept elsewhere for the
        // release.
        EXPECT_EQ(cyc_mod_peek(0x0600), 248);
        EXPECT_EQ(coop_personal(0, 0x0600), 248);
        // ... a partner at another link is pinned at the room's edge ...
        coop_st().current_seat = 1;
        bk1_coop_load_personal(&coop_st().seats[1]);
        // Page 3 is not the page where seat 0 waits, so this link does not complete the pair and
        // the mask must stay at 1.
        bench_poke({{0x0460, 3}, {0x0600, 100}});
        EXPECT_EQ(bk1_coop_room_link(1, 3), 1);
        EXPECT_EQ(cyc_mod_peek(0x0600), 216);
        EXPECT_EQ(coop_st().link_wait_mask, 1);
        // ... and the same link lets both through.
        bench_poke({{0x0460, 2}});
        EXPECT_EQ(bk1_coop_room_link(1, 3), 0);
        EXPECT_EQ(coop_st().link_wait_mask, 0);
        // The release has to bring back the y that seat 0 had before it was parked, 120 and not
        // 248, although seat 1 is the one in RAM.
        EXPECT_EQ(coop_personal(0, 0x0600), 120);
        // A dead partner never makes a seat wait.
        coop_st().seats[0].dead = 1;
        EXPECT_EQ(bk1_coop_room_link(1, 1), 0);
        coop_st().seats[0].dead = 0;
        // Horizontal links: both at the edge pass, else the seat stays back.
        coop_personal(0, 0x0460) = 2;
        // At 240 against 250 both seats are at the edge and may pass. With seat 0 back at 100 the
        // seat that asks is returned to x 232.
        coop_personal(0, 0x0480) = 240;
        bench_poke({{0x0480, 250}});
        EXPECT_EQ(bk1_coop_room_link(1, 2), 0);
        coop_personal(0, 0x0480) = 100;
        EXPECT_EQ(bk1_coop_room_link(1, 2), 1);
        EXPECT_EQ(cyc_mod_peek(0x0480), 232);
        coop_st().current_seat = 0;
        // Loads the anchor again, so the bench is left with current_seat and RAM in agreement.
        bk1_coop_load_personal(&coop_st().seats[0]);
    });
}

// The partner's step may move the partner but not the picture. The second half gives the anchor
// the same Right press and expects the probe to change, which proves that the probe reacts to
// scrolling at all.
TEST_F(CoopHandoff, ThePartnersRunNeverScrolls) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        coop_st().seats[1].pad = 0x80;  // Right
        uint8_t probe = cyc_mod_peek(BENCH_SCROLL_PROBE), x = coop_personal(1, 0x0480);
        bk1_coop_step_other_seat();
        EXPECT_EQ(coop_personal(1, 0x0480), (uint8_t)(x + 1));
        EXPECT_EQ(cyc_mod_peek(BENCH_SCROLL_PROBE), probe);
        // Releases the partner's Right first, so a scroll seen in the following frame can only be
        // put down to the anchor.
        coop_st().seats[1].pad = 0;
        coop_st().seats[0].pad = 0x80;
        bench_poke({{0x0014, 0x80}});
        uint8_t before = cyc_mod_peek(BENCH_SCROLL_PROBE);
        bench_frames(1);  // the anchor's own frame scrolls
        EXPECT_NE(cyc_mod_peek(BENCH_SCROLL_PROBE), before);
    });
}

// Checks that the three hooks which push return addresses count the free bytes first. A refused
// push must leave S and the stack bytes alone and add one to the failure count.
TEST_F(CoopHandoff, PushesOnTheGameStackNeedRoom) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        ModRegs keep;
        cyc_mod_get_regs(&keep);
        struct Row {
            // The limits are exact: the chain pushes four bytes, so S = 4 just fits and ends at 0,
            // while S = 3 is refused. The other two push two bytes, so S = 1 is refused.
            const char* what;
            uint8_t s;
            int pushed;  // bytes pushed, 0 when refused
        } rows[] = {{"chain", 3, 0}, {"chain", 4, 4},   {"chain", 0x80, 4},       {"pit", 1, 0},
                    {"pit", 2, 2},   {"controller", 1, 0}, {"controller", 0x40, 2}};
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.what) + " " + std::to_string(r.s));
            ModRegs regs = keep;
            regs.s = r.s;
            cyc_mod_set_regs(&regs);
            // Fills the four bytes below S with a marker so that a stray write shows. The index
            // wraps within the stack page: for S = 1 the third byte is at $01FF.
            for (int i = 0; i < 4; i++) cyc_mod_poke((uint16_t)(0x0100 + (uint8_t)(r.s - i)), 0xEE);
            bench_poke({{0x0026, 3}});
            uint64_t failures = coop_st().failures;
            int result;
            uint8_t expected[4];
            // "chain" and "controller" share their first letter, so the second one has to decide.
            if (r.what[0] == 'c' && r.what[1] == 'h') {
                result = bk1_coop_chain_call(0xA18B);
                // Listed in push order, high byte first. RTS adds one to what it pulls, so $A18A
                // on top leads to $A18B, the address passed in, and $C3BD below it then leads to
                // $C3BE.
                const uint8_t bytes[4] = {0xC3, 0xBD, 0xA1, 0x8A};
                memcpy(expected, bytes, 4);
                EXPECT_EQ(result, r.pushed ? 1 : 0);
            } else if (r.what[0] == 'p') {
                result = bk1_coop_pit_continuation_hook(0x9251);
                const uint8_t bytes[4] = {0x91, 0xC8, 0xEE, 0xEE};
                memcpy(expected, bytes, 4);
                // This hook returns 0 whether or not it pushed, so $0026 is what tells: it is
                // cleared after a push and keeps its 3 after a refusal.
                EXPECT_EQ(result, 0);
                EXPECT_EQ(cyc_mod_peek(0x0026), r.pushed ? 0 : 3);
            } else {
                coop_st().controller_completed = 1;
                result = bk1_coop_controller_completed_hook(0x918A);
                const uint8_t bytes[4] = {0x91, 0x8C, 0xEE, 0xEE};
                memcpy(expected, bytes, 4);
                EXPECT_EQ(result, r.pushed ? 1 : 0);
                // The flag is used up even when the push is refused, so the same completion is not
                // reported again later.
                EXPECT_EQ(coop_st().controller_completed, 0);
            }
            cyc_mod_get_regs(&regs);
            EXPECT_EQ(regs.s, (uint8_t)(r.s - r.pushed));
            EXPECT_EQ(coop_st().failures, failures + (r.pushed ? 0 : 1));
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(cyc_mod_peek((uint16_t)(0x0100 + (uint8_t)(r.s - i))), i < r.pushed ? expected[i] : 0xEE) << i;
        }
        // Puts back the registers taken before the rows, because the last S was chosen only for
        // the check.
        cyc_mod_set_regs(&keep);
        bench_poke({{0x0026, 0}});
    });
}

TEST_F(CoopHandoff, LocalRoutinesRunAgainInStockScreenCoordinates) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        // The player stands at page 3, x 0, which is $0300. Less 128 this gives a g of $0280,
        // hence $80 in $000D and 2 in $000E, and $000C becomes 5 + (0 - $80) = $85 in one byte.
        bench_poke({{0x001A, 0}, {0x001B, 0}, {0x0000, 5}, {0x0460, 3}, {0x0480, 0}, {0x000C, 0}});
        EXPECT_EQ(bk1_coop_local_hook(0xC9BE), 1);
        EXPECT_EQ(cyc_mod_peek(0x000C), 0x85);  // $0000 + (camera low - g low)
        EXPECT_EQ(cyc_mod_peek(0x000D), 0x80);  // g = x - 128
        EXPECT_EQ(cyc_mod_peek(0x000E), 2);
        // The input at $0000 and the camera page must read as before the call. The shifted
        // coordinates are meant for the routine alone.
        EXPECT_EQ(cyc_mod_peek(0x0000), 5);
        EXPECT_EQ(cyc_mod_peek(0x001B), 0);
        // The value $77 is a marker: a hook that declines must not have run the routine, so $000C
        // has to keep it.
        bench_poke({{0x0460, 0}, {0x0480, 0x40}, {0x000C, 0x77}});  // on the stock picture: the game runs it
        EXPECT_EQ(bk1_coop_local_hook(0xC9BE), 0);
        EXPECT_EQ(cyc_mod_peek(0x000C), 0x77);
    });
}

// The partner's pending refill in its own $00AD is worked off by an ordinary frame. Hit points go
// from 10 to 14 as the counter goes from 1 to 0, while the anchor's 28 stay put.
TEST_F(CoopHandoff, RefillFillsThePartner) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        coop_personal(1, 0x006A) = 10;
        coop_personal(1, 0x00AD) = 1;
        EXPECT_TRUE(bk1_coop_refill_active());
        bench_frames(1);
        EXPECT_EQ(coop_personal(1, 0x006A), 14);
        EXPECT_EQ(coop_personal(1, 0x00AD), 0);
        EXPECT_EQ(cyc_mod_peek(0x006A), 28);
        // The refill borrows game RAM for the partner, so the swap must be over and seat 0 loaded
        // again by the end of the frame.
        EXPECT_EQ(coop_st().refill_swap, 0);
        EXPECT_EQ(bk1_coop_current_seat(), 0);
    });
}

TEST_F(CoopHandoff, StageEndMakesTheSeatInRamTheAnchor) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        // Builds a stage end in the middle of the partner's pass: phase 3, seat 1 in RAM, and the
        // anchor's $0054 set aside as $20 while RAM holds $10.
        coop_st().handoff_phase = 3;
        coop_st().saved_0054 = 0x20;
        coop_st().current_seat = 1;
        bk1_coop_load_personal(&coop_st().seats[1]);
        bench_poke({{0x0054, 0x10}});
        bk1_coop_stage_end_hook(0xCA2D);
        // The hook keeps the seat that is loaded and makes it the anchor, so no data has to be
        // swapped back. Only the saved $0054 returns to RAM, and the phase is cleared.
        EXPECT_EQ(coop_st().anchor, 1);
        EXPECT_EQ(coop_st().handoff_phase, 0);
        EXPECT_EQ(cyc_mod_peek(0x0054), 0x20);
    });
}

TEST_F(CoopHandoff, WaitBothGateHoldsTheLinkBackUntilThePartnerComes) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop-wait-both", "on"));
        // The partner withdraws: a waiting seat goes on alone.
        coop_st().withdrawn_mask = 2;
        coop_st().seats[1].teleport = 2;
        EXPECT_EQ(bk1_coop_room_link(0, 1), 0);
        coop_st().withdrawn_mask = 0;
        coop_st().seats[1].teleport = 0;
        // A link the widescreen map refuses is never held back.
        bench_poke({{0x0026, 4}, {0x001A, 0x10}});
        // The gate must leave the request in $0026 at 4 and return 0, so the game handles the
        // refused link itself.
        EXPECT_EQ(bk1_coop_room_gate_hook(0x9207), 0);
        EXPECT_EQ(cyc_mod_peek(0x0026), 4);
        bench_poke({{0x0026, 0}, {0x001A, 0}});
        // The option is a setting of its own, so the test turns it off again for the next run.
        ASSERT_TRUE(bk1_coop_parse_option(nullptr, "--coop-wait-both", "off"));
    });
}

TEST_F(CoopHandoff, APartnersRoomLinkTakesTheCameraAndTheAnchor) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        bench_poke({{0x0029, 1}});  // a link to the right out of the strip's last screen
        // Makes sure the link is open in the widescreen map first. Otherwise a partner stopped at
        // the edge would look like a failed hand-over.
        ASSERT_TRUE(bk1_ws_room_link_open(2, 0x400, 0));
        // Page 4 with x $FF is the last pixel of that screen, so one step to the right carries the
        // partner onto page 5, the page checked in RAM below.
        coop_personal(1, 0x0460) = 4;
        coop_personal(1, 0x0480) = 0xFF;
        coop_st().seats[1].pad = 0x80;  // Right: past the strip's last screen
        EXPECT_EQ(bk1_coop_step_other_seat(), 0);
        EXPECT_EQ(coop_st().anchor, 1);
        EXPECT_EQ(bk1_coop_current_seat(), 1);
        EXPECT_EQ(cyc_mod_peek(0x0026), 2);
        EXPECT_EQ(cyc_mod_peek(0x0460), 5);
        // Left set for the controller hook, which consumes it when the game's own controller
        // routine would be due.
        EXPECT_EQ(coop_st().controller_completed, 1);
        bench_poke({{0x0026, 0}, {0x0029, 0}});
    });
}

// Finishes the same hand-off twice, once straight on and once from an image taken in phase 1.
// Equal RAM, pc and stack pointer show that the image holds what the return hook needs to
// continue.
TEST_F(CoopHandoff, AStateSavedMidHandOffContinuesAtTheNextReturnHook) {
    BENCH_BOTH_WAYS([](bool native) {
        coop_ready_bench(native);
        partner_scene();
        ASSERT_TRUE(run_to_slot16(false));
        pass_site();  // the hand-off starts
        ASSERT_EQ(coop_st().handoff_phase, 1);
        uint8_t* image = nullptr;
        size_t size = 0;
        char message[256] = "";
        ASSERT_TRUE(cyc_state_save_image(&image, &size, message, sizeof message)) << message;
        // The uninterrupted run goes first and supplies the expected hash and registers. It also
        // moves the machine well away from the saved point, so the load has real work to do.
        ASSERT_TRUE(run_to_slot16(true));
        uint64_t straight = bench_ram_hash();
        ModRegs expected;
        cyc_mod_get_regs(&expected);
        ASSERT_TRUE(cyc_state_load_image(image, size, message, sizeof message)) << message;
        // The save allocates the image and the caller frees it. That is possible here because the
        // load has finished with it.
        free(image);
        EXPECT_EQ(coop_st().handoff_phase, 1);
        ASSERT_TRUE(run_to_slot16(true));
        ModRegs regs;
        cyc_mod_get_regs(&regs);
        EXPECT_EQ(bench_ram_hash(), straight);
        EXPECT_EQ(regs.pc, expected.pc);
        EXPECT_EQ(regs.s, expected.s);
        EXPECT_EQ(coop_st().handoff_phase, 0);
    });
}
