// Co-op seats on the bench: the personal list and its reverse map, moving a
// seat's personal bytes, the boss-swap colour exception and the seat queries.
#include "game/coop/coop.h"
#include "game/coop/state.h"
#include "support/bench.h"
#include "engine/modapi.h"
#include <gtest/gtest.h>
#include <cstring>

namespace {

// Checks the co-op seat bookkeeping by calling the module's functions directly and reading the
// shared CoopState behind bk1_coop_state(). A seat's personal bytes live either in bench RAM,
// while that seat is current, or in its record's personal array, and the tests plant different
// values in the two places to see which one a call used. Because the state is process-wide, the
// fixture resets it on both sides of a test. Cases in BENCH_BOTH_WAYS repeat their body for the
// native and the interpreted bench, so they reset and reload the bench inside the body.
class CoopSeats : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        bk1_coop_set_for_test(false, false, 0);
        bk1_coop_set_anchor_for_test(0, false);
        CoopState& s = bk1_coop_state()->s;
        // The wipe comes last so that it also clears whatever the two setters above wrote into the
        // state; a test then starts from an all-zero CoopState.
        memset(&s, 0, sizeof s);
    }
};

// Both seats present and alive: seat 0 in RAM, seat 1 in its record.
void two_seats(int x0, int y0, int x1, int y1) {
    bk1_coop_set_for_test(true, true, 0);
    bk1_coop_set_anchor_for_test(0, false);
    // An x position is split over two rows, high byte at 0x0460 and low byte at 0x0480, so 0x140
    // becomes 0x01 and 0x40.
    bench_poke({{0x0460, (uint8_t)(x0 >> 8)}, {0x0480, (uint8_t)x0}, {0x0600, (uint8_t)y0}, {0x006A, 20}});
    CoopSeat* seat1 = &bk1_coop_state()->s.seats[1];
    // Copying the whole of RAM's personal bytes first gives seat 1 the same energy of 20 as seat
    // 0; after that only its position has to be patched.
    bk1_coop_save_personal(seat1);
    // The reverse map stores position plus one, with 0 meaning a shared address, hence the minus
    // one. A shared address here would give subscript -1.
    seat1->personal[bk1_coop_personal_index(0x0460) - 1] = (uint8_t)(x1 >> 8);
    seat1->personal[bk1_coop_personal_index(0x0480) - 1] = (uint8_t)x1;
    seat1->personal[bk1_coop_personal_index(0x0600) - 1] = (uint8_t)y1;
}

}  // namespace

TEST_F(CoopSeats, PersonalListInOrderWithItsReverseMap) {
    bk1_coop_build_personal_list();
    ASSERT_EQ(bk1_coop_personal_count(), 376);
    struct At {
        int index;
        // The rows pin the borders between the list's runs: 38 zero-page entries, then 16 object
        // rows of 15 bytes (0x0400, 0x0402 to 0x040F, and so on), then 96 bytes from 0x05A0, then
        // two colours. 38 + 240 + 96 + 2 gives 376.
        uint16_t address;
    } expected[] = {{0, 0x0014}, {37, 0x00AD}, {38, 0x0400}, {39, 0x0402}, {52, 0x040F},
                    {53, 0x0420}, {263, 0x06E0}, {277, 0x06EF}, {278, 0x05A0}, {373, 0x05FF}, {374, 0x03E1}, {375, 0x03E2}};
    for (const At& a : expected) EXPECT_EQ(bk1_coop_personal_address(a.index), a.address) << a.index;
    int personal = 0;
    // Walks the reverse map over the whole 2 KB of RAM and requires each personal address to lead
    // back to itself through the list.
    for (uint16_t a = 0; a < 0x800; a++) {
        uint16_t r = bk1_coop_personal_index(a);
        if (!r) continue;
        personal++;
        EXPECT_EQ(bk1_coop_personal_address(r - 1), a);
    }
    // Together with the round trip above, 376 hits mean that no address is listed twice: a
    // duplicate would leave fewer distinct addresses than list entries.
    EXPECT_EQ(personal, 376);
    EXPECT_EQ(bk1_coop_personal_index(0x0800), 0);
    for (uint16_t base = 0x0400; base < 0x0700; base += 0x20) {
        // The 0x05xx page is left out because its personal bytes are one unbroken run; 0x05A1, for
        // instance, is personal and would fail the slot 1 check.
        if (base >= 0x0500 && base < 0x0600) continue;
        EXPECT_EQ(bk1_coop_personal_index((uint16_t)(base + 1)), 0) << std::hex << base;  // slot 1 stays shared
        EXPECT_EQ(bk1_coop_personal_index((uint16_t)(base + 16)), 0) << std::hex << base;
    }
    bk1_coop_build_personal_list();  // a second build changes nothing
    EXPECT_EQ(bk1_coop_personal_count(), 376);
}

// Compares hashes of the whole RAM, so a personal byte that is lost, or a shared byte that the
// load touches, would both show.
TEST_F(CoopSeats, SavingThenLoadingASeatRestoresTheBenchRam) {
    uint64_t hashes[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        reset();
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bk1_coop_set_for_test(true, true, 0);
        bench_frames(60);
        uint64_t before = bench_ram_hash();
        CoopSeat* seat = &bk1_coop_state()->s.seats[0];
        bk1_coop_save_personal(seat);
        // Overwrites the personal bytes with a pattern that depends on the index, so bytes loaded
        // back in the wrong order would not cancel out. The hash check after it proves that the
        // pattern really changed RAM.
        for (int i = 0; i < bk1_coop_personal_count(); i++)
            cyc_mod_poke(bk1_coop_personal_address(i), (uint8_t)(i * 7 + 1));
        EXPECT_NE(bench_ram_hash(), before);
        bk1_coop_load_personal(seat);
        EXPECT_EQ(bench_ram_hash(), before);
        // Running on after the round trip lets the two bench modes be compared at the end; a
        // failed ASSERT leaves only the lambda, not the test.
        bench_frames(60);
        hashes[k++] = bench_ram_hash();
    });
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(CoopSeats, BossSwapKeepsTheAnchorsColours) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(3);
    bk1_coop_set_for_test(true, true, 0);
    CoopState& s = bk1_coop_state()->s;
    int c1 = bk1_coop_personal_index(0x03E1) - 1, c2 = bk1_coop_personal_index(0x03E2) - 1;
    s.seats[1].personal[c1] = 0x11;
    s.seats[1].personal[c2] = 0x12;
    // RAM gets colours that differ from the record's 0x11 and 0x12, plus an ordinary personal byte
    // (0x006A) to show that a save during the swap still copies everything else.
    bench_poke({{0x03E1, 0x21}, {0x03E2, 0x22}, {0x006A, 9}});
    s.boss_swap = 1;
    bk1_coop_save_personal(&s.seats[1]);  // the non-anchor record keeps its colours
    EXPECT_EQ(s.seats[1].personal[c1], 0x11);
    EXPECT_EQ(s.seats[1].personal[c2], 0x12);
    EXPECT_EQ(s.seats[1].personal[bk1_coop_personal_index(0x006A) - 1], 9);
    // During the swap the load skips the colours too, so RAM keeps 0x21 although seat 1's record
    // holds 0x11.
    bk1_coop_load_personal(&s.seats[1]);
    EXPECT_EQ(cyc_mod_peek(0x03E1), 0x21);
    bk1_coop_save_personal(&s.seats[0]);  // the anchor's record takes them
    EXPECT_EQ(s.seats[0].personal[c1], 0x21);
    // With the swap over, the same load brings the colours along again, which also shows that the
    // record kept them throughout.
    s.boss_swap = 0;
    bk1_coop_load_personal(&s.seats[1]);
    EXPECT_EQ(cyc_mod_peek(0x03E1), 0x11);
    EXPECT_EQ(cyc_mod_peek(0x03E2), 0x12);
}

TEST_F(CoopSeats, PeekReadsTheSeatCopyOnlyForTheOtherSeatsPersonalBytes) {
    BENCH_BOTH_WAYS([](bool native) {
        reset();
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(3);
        // RAM holds 28 while seat 1's copy below holds 5, so the value returned tells which source
        // was read.
        bench_poke({{0x006A, 28}, {0x00A6, 3}});
        bk1_coop_set_for_test(true, true, 0);
        CoopState& s = bk1_coop_state()->s;
        s.seats[1].personal[bk1_coop_personal_index(0x006A) - 1] = 5;
        struct Case {
            bool ready;
            int seat;
            uint16_t address;
            int value;
        } cases[] = {
            {true, 1, 0x006A, 5},    // the other seat's copy
            {true, 0, 0x006A, 28},   // the current seat: RAM
            {true, 1, 0x00A6, 3},    // shared address: RAM
            {false, 1, 0x006A, 28},  // not ready: RAM
            {true, 2, 0x006A, 0},    // no such seat
            {true, 1, 0x0800, 0},    // outside RAM
            {true, -1, 0x006A, 0},
        };
        for (const Case& c : cases) {
            s.ready = c.ready;
            EXPECT_EQ(bk1_coop_peek(c.seat, c.address), c.value) << c.seat << " " << c.address;
        }
        // With co-op off, even seat 1 is answered from RAM: 28, not the copy's 5.
        bk1_coop_set_for_test(false, false, 0);
        EXPECT_EQ(bk1_coop_peek(1, 0x006A), 28);
    });
}

// The state is filled with values that would change the answers if co-op were on, such as current
// seat 1, anchor 1 and a dead seat 0, so the zeros must come from the enabled check and not from
// an empty state.
TEST_F(CoopSeats, WithCoopOffEveryQueryReportsSeatZero) {
    CoopState& s = bk1_coop_state()->s;
    s.current_seat = 1;
    s.anchor = 1;
    s.seats[0].dead = 1;
    s.seats[1].teleport = 2;
    EXPECT_EQ(bk1_coop_current_seat(), 0);
    EXPECT_EQ(bk1_coop_anchor_seat(), 0);
    EXPECT_EQ(bk1_coop_seat_absent(0), 0);
    EXPECT_EQ(bk1_coop_seat_absent(1), 0);
    EXPECT_EQ(bk1_coop_other_seat_present(), 0);
    EXPECT_EQ(bk1_coop_active(), 0);
    EXPECT_EQ(bk1_coop_swap_active(), 0);
    EXPECT_EQ(bk1_coop_refill_active(), 0);
    EXPECT_EQ(bk1_coop_nearest_seat(100, 100), 0);
    EXPECT_FALSE(bk1_coop_ready());
    EXPECT_EQ(bk1_coop_isolated_select_seat(1), -1);
    EXPECT_EQ(bk1_coop_isolated_load_seat(1), 0);
}

// Co-op stays off here: the character depends only on the setting for player one, and seat 1 gets
// whichever character seat 0 does not play.
TEST_F(CoopSeats, CharacterOfEachSeat) {
    EXPECT_EQ(bk1_coop_seat_rook(0), 0);
    EXPECT_EQ(bk1_coop_seat_rook(1), 1);
    bk1_coop_set_anchor_for_test(0, true);
    EXPECT_EQ(bk1_coop_seat_rook(0), 1);  // player one plays Ironrook
    EXPECT_EQ(bk1_coop_seat_rook(1), 0);
    EXPECT_EQ(bk1_coop_current_seat_rook(), 1);
}

TEST_F(CoopSeats, NearestAndTargetSeat) {
    BENCH_BOTH_WAYS([](bool native) {
        reset();
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(3);
        // The seats stand 0x40 apart at the same height, so x 0x120 is 0x20 from both. One pixel
        // further right it is 33 against 31 and seat 1 wins.
        two_seats(0x100, 100, 0x140, 100);
        EXPECT_EQ(bk1_coop_nearest_seat(0x120, 100), 0);  // tie: the first seat
        EXPECT_EQ(bk1_coop_nearest_seat(0x121, 100), 1);
        EXPECT_EQ(bk1_coop_nearest_seat(0x0FF, 140), 0);
        CoopState& s = bk1_coop_state()->s;
        // Places object slot 20 (0x14) exactly on seat 1: x 0x0140, y 100, with bit 7 set in its
        // flag byte at 0x0434.
        bench_poke({{0x0474, 0x01}, {0x0494, 0x40}, {0x0614, 100}, {0x0434, 0x80}});
        EXPECT_EQ(bk1_coop_target_seat(20), 1);  // nearest
        // The two masks are compared and only newly set bits are claimed. Bit 4 stands for slot 16
        // + 4 = 20, which is the bit expected in owner_mask.
        bk1_coop_claim_enemies(0, 0x0000, 0x0010);
        EXPECT_EQ(s.owner_mask, 1u << 20);
        EXPECT_EQ(bk1_coop_target_seat(20), 0);  // owned, flag bit 7 set
        bench_poke({{0x0434, 0x00}});
        EXPECT_EQ(bk1_coop_target_seat(20), 1);  // bit 7 clear: nearest again
        bk1_coop_claim_enemies(1, 0x0010, 0x0010);  // not newly set
        EXPECT_EQ(s.owner[20], 0);
        s.seats[0].dead = 1;
        EXPECT_EQ(bk1_coop_nearest_seat(0x100, 100), 1);
        s.seats[1].teleport = 3;
        EXPECT_EQ(bk1_coop_nearest_seat(0x100, 100), -1);  // both absent
        s.seats[1].teleport = 0;
        // Bit 1 is seat 1. Seat 0 is still dead from above, so waiting at a link leaves no seat to
        // choose and the answer is -1.
        s.link_wait_mask = 2;
        EXPECT_EQ(bk1_coop_nearest_seat(0x100, 100), -1);
    });
}

// Absent and out are separate answers. A beaming seat is absent but not out, a withdrawn one is
// out but not absent, and a withdrawn seat that is landing counts as absent only.
TEST_F(CoopSeats, PresencePredicates) {
    bk1_coop_set_for_test(true, true, 0);
    CoopState& s = bk1_coop_state()->s;
    struct Case {
        const char* label;
        void (*set)(CoopState&);
        int absent1, out1;
    } cases[] = {
        {"present", [](CoopState&) {}, 0, 0},
        {"dead", [](CoopState& c) { c.seats[1].dead = 1; }, 1, 1},
        {"beaming in", [](CoopState& c) { c.seats[1].teleport = 3; }, 1, 0},
        {"moved this frame", [](CoopState& c) { c.seats[1].teleport_moved = 1; }, 1, 0},
        {"room change pending", [](CoopState& c) { c.room_pending_mask = 2; }, 1, 0},
        {"waiting at a link", [](CoopState& c) { c.link_wait_mask = 2; }, 1, 0},
        {"other seat's room change", [](CoopState& c) { c.room_pending_mask = 1; }, 0, 0},
        {"withdrawn", [](CoopState& c) { c.withdrawn_mask = 2; }, 0, 1},
        {"withdrawn, landing", [](CoopState& c) { c.withdrawn_mask = 2; c.seats[1].teleport = 4; }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from clean seats and masks, since its setter changes only the fields it
        // needs.
        memset(&s.seats, 0, sizeof s.seats);
        s.room_pending_mask = s.link_wait_mask = s.withdrawn_mask = 0;
        c.set(s);
        EXPECT_EQ(bk1_coop_seat_absent(1), c.absent1);
        EXPECT_EQ(bk1_coop_seat_out(1), c.out1);
        EXPECT_EQ(bk1_coop_other_seat_present(), !c.out1);
    }
    memset(&s.seats, 0, sizeof s.seats);
    s.seats[0].teleport = 4;
    EXPECT_EQ(bk1_coop_current_seat_absent(), 1);
    EXPECT_EQ(bk1_coop_current_seat_teleporting(), 1);
    // While a step is running, the current seat counts as present even though its teleport phase
    // is still 4.
    s.stepping = 1;
    EXPECT_EQ(bk1_coop_current_seat_absent(), 0);
}

TEST_F(CoopSeats, GameModeDuringAHandOffIsTheSavedOne) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_poke({{0x0054, 0x10}});
    bk1_coop_set_for_test(true, true, 0);
    CoopState& s = bk1_coop_state()->s;
    // RAM holds mode 0x10 and the saved byte 0x20; only a non-zero hand-off phase may switch the
    // answer to the saved one.
    s.saved_0054 = 0x20;
    EXPECT_EQ(bk1_coop_game_mode(), 0x10);
    s.handoff_phase = 3;
    EXPECT_EQ(bk1_coop_game_mode(), 0x20);
    EXPECT_EQ(bk1_coop_handoff_weapon_phase(), 1);
    EXPECT_EQ(bk1_coop_swap_active(), 1);
}

TEST_F(CoopSeats, SoundQueueHoldsSixteen) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    for (int count : {15, 16, 17}) {
        SCOPED_TRACE(count);
        // The queue starts at 0x0580, so request 16 lands at 0x058F. The 0x77 at 0x0590 lies one
        // past the end and must survive, also when the count is already 16 or beyond.
        bench_poke({{0x0045, (uint8_t)count}, {0x058F, 0}, {0x0590, 0x77}});
        bk1_coop_queue_sound(0x33);
        EXPECT_EQ(cyc_mod_peek(0x0045), count == 15 ? 16 : count);
        EXPECT_EQ(cyc_mod_peek(0x058F), count == 15 ? 0x33 : 0);
        EXPECT_EQ(cyc_mod_peek(0x0590), 0x77);
    }
}

TEST_F(CoopSeats, IsolatedSelectPutsTheSavedObjectBytesBack) {
    std::string err;
    ASSERT_TRUE(bench_load(true, &err)) << err;
    bench_frames(3);
    bk1_coop_set_for_test(true, true, 0);
    CoopState& s = bk1_coop_state()->s;
    // The first three bytes belong to object slot 2, which the save must cover. The 0x99 belongs
    // to slot 1 and serves as the control.
    bench_poke({{0x0442, 0x42}, {0x0642, 0x43}, {0x06A2, 0x44}, {0x0441, 0x99}});
    bk1_coop_save_object_state();
    EXPECT_EQ(s.saved_object_mask, 1);
    bk1_coop_save_personal(&s.seats[1]);
    bench_poke({{0x0442, 0}, {0x0642, 0}, {0x06A2, 0}});
    EXPECT_EQ(bk1_coop_isolated_select_seat(0), -1);  // outside a scope
    ASSERT_TRUE(cyc_mod_isolate_begin());
    EXPECT_EQ(bk1_coop_isolated_select_seat(0), 0);  // the anchor, shared view: nothing put back
    EXPECT_EQ(cyc_mod_peek(0x0442), 0);
    // Pretends that the saved bytes are seat 1's by moving the mask bit and copying one 16-byte
    // row; only the 0x0440 row is copied, so only 0x0442 is checked below.
    s.saved_object_mask = 2;
    memcpy(s.saved_0440[1], s.saved_0440[0], 16);
    EXPECT_EQ(bk1_coop_isolated_select_seat(1), 0);
    EXPECT_EQ(bk1_coop_current_seat(), 1);
    EXPECT_EQ(cyc_mod_peek(0x0442), 0x42);
    EXPECT_EQ(cyc_mod_peek(0x0441), 0x99);  // slot 1 untouched
    cyc_mod_isolate_end();
    // The select made seat 1 current, so seat 0 is made current again before leaving.
    bk1_coop_set_seat_raw(0);
}
