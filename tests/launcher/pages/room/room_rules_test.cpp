// The lobby room's decisions against the test provider: the host's start
// (automatic delay and prediction, readiness, refusals), the snapshot's
// seats, spectators and not-ready names, the drop rules of a dragged
// member row, and the P2 memory card state.
#include "launcher/actions.h"
#include "launcher/pages/room/room_rules.h"
#include "room_fixture.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Calls the room's decision functions directly and checks what they ask of the session provider.
// The tests script the provider first, through integer answers, texts and rows, or by setting an
// operation to null to stand for a provider without it. They then call one function and compare
// the recorded calls, the model's network fields and the status line. The drop tests add a
// DropRoom, which holds the view and tables that the drop functions need as arguments, while the
// provider behind RoomVisit records the resulting requests. The memory card test needs no provider
// and works on a bare model.
TEST(RoomStart, AutomaticDelayFollowsTheHighestOtherLatency) {
    struct Case {
        bool rollback;
        int latency;  // the guest's; the host's own 900 ms never counts
        // The value start must choose, with rows placed on both sides of a step: in lockstep 33 ms
        // still gives 4 and 34 ms gives 5, and with rollback 49 ms gives 3 and 50 ms gives 4. A
        // latency of -1 gives the same result as the smallest one, 4 or 3.
        int delay;
    } cases[] = {
        {false, 0, 4},    {false, 33, 4},   {false, 34, 5},   {false, 600, 20}, {false, -1, 4},
        {true, 49, 3},    {true, 50, 4},    {true, 80, 6},    {true, 120, 7},   {true, 160, 8},
        {true, 200, 9},   {true, 260, 10},  {true, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.latency) + (c.rollback ? " rollback" : " lockstep"));
        RoomVisit rv;
        // The host's row carries 900 ms and is marked as the local player. If it were counted, the
        // rows with a low guest latency would come out with a far larger delay than expected.
        rv.members({test_member(0, "Nia", true, true, 900), test_member(1, "Bob", false, false, c.latency)});
        rv.m()->net.rollback = c.rollback;
        qui_room_start(rv.m(), &rv.net.ops);
        EXPECT_EQ(rv.m()->net.input_delay, c.delay);
        // Comparing with a one-element list checks the argument and also that the call was made
        // exactly once.
        EXPECT_EQ(rv.net.calls_of("set_input_delay"), Calls{"set_input_delay(" + std::to_string(c.delay) + ")"});
        // The mode is sent in lockstep too, as 0, so the provider is told either way.
        EXPECT_EQ(rv.net.calls_of("set_rollback"), Calls{std::string("set_rollback(") + (c.rollback ? "1" : "0") + ")"});
        // The rule is also called on its own, so a wrong table value can be told apart from a
        // start that picked the wrong member's latency.
        EXPECT_EQ(qui_room_auto_delay(c.latency, c.rollback), c.delay);
    }
}

TEST(RoomStart, PredictionFollowsTheDelayAndManualValuesStay) {
    // The pairs fit delay plus 4, held between 6 and 16: 3 gives 7 and 11 gives 15, while 1 would
    // give 5 and is raised to 6, and 20 would give 24 and is lowered to 16.
    for (auto [delay, prediction] : std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 7}, {11, 15}, {12, 16}, {20, 16}})
        EXPECT_EQ(qui_room_auto_prediction(delay), prediction) << delay;

    RoomVisit rv;
    rv.two_seated();
    // A reference into the model, so the checks after the start read what the start left there.
    QuiNetplayUi& n = rv.m()->net;
    n.rollback = 1;
    n.manual_input_delay = 1;
    n.input_delay = 12;
    qui_room_start(rv.m(), &rv.net.ops);
    EXPECT_EQ(rv.net.count("set_input_delay"), 0) << "a manual delay is the host's own";
    EXPECT_EQ(n.input_delay, 12);
    // Prediction is derived from the manual delay: 12 + 4 = 16. The table above gives an automatic
    // delay of 3 at 49 ms with rollback, which would have led to 7, so this also shows that Bob's
    // 35 ms was not used.
    EXPECT_EQ(rv.net.calls_of("set_prediction"), Calls{"set_prediction(16)"});

    RoomVisit manual;
    manual.two_seated();
    QuiNetplayUi& k = manual.m()->net;
    k.rollback = 1;
    k.manual_input_delay = 1;
    k.input_delay = 1;
    // A delay of 1 would give an automatic prediction of 6, so the 9 set below can survive only if
    // the manual flag is respected.
    k.manual_prediction = 1;
    k.prediction = 9;
    qui_room_start(manual.m(), &manual.net.ops);
    EXPECT_EQ(manual.net.count("set_prediction"), 0);
    EXPECT_EQ(k.prediction, 9);

    RoomVisit low;
    low.two_seated();
    low.m()->net.rollback = 1;
    low.m()->net.manual_input_delay = 1;
    // The same delay as in the visit before, now without a manual prediction, so the lower bound
    // of 6 reaches the provider.
    low.m()->net.input_delay = 1;
    qui_room_start(low.m(), &low.net.ops);
    EXPECT_EQ(low.net.calls_of("set_prediction"), Calls{"set_prediction(6)"});

    RoomVisit lockstep;
    lockstep.two_seated();
    lockstep.m()->net.rollback = 0;
    qui_room_start(lockstep.m(), &lockstep.net.ops);
    EXPECT_EQ(lockstep.net.count("set_prediction"), 0) << "no prediction without rollback";
}

TEST(RoomStart, ReadinessRefusalAndLaunch) {
    struct Case {
        // A nonzero count makes the host report itself not ready, but it does not stop the start:
        // the row with 2 missing still ends in the starting status.
        int missing;      // mod_plan_missing
        int start;        // start_match's answer; -99: no operation
        // Nonzero means that a launch is waiting. The rows that pair a refused start with 1 here
        // expect no action, so a refusal must win over a launch that could be polled.
        int launch;       // poll_launch's answer
        const char* ready;
        const char* status;
        int action;
        const char* error = "";  // the provider's reason for a refused start
    } cases[] = {
        {0, 0, 0, "set_ready(1)", "Starting match\xE2\x80\xA6", 0},
        {2, 0, 0, "set_ready(0)", "Starting match\xE2\x80\xA6", 0},
        {0, -1, 1, "set_ready(1)", "Could not start lobby (need at least two players, or server rejected start).", 0},
        {0, -99, 1, "set_ready(1)", "Could not start lobby (need at least two players, or server rejected start).",
         0},
        {0, 0, 1, "set_ready(1)", "", 1},
        // A guest gone quiet: the refusal says so at once.
        {0, -1, 0, "set_ready(1)", "The other player's game stopped answering, so their seat is free again.", 0,
         "lan_guest_gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.missing) + "/" + std::to_string(c.start) + "/" + std::to_string(c.launch));
        RoomVisit rv;
        rv.two_seated();
        rv.net.ints["mod_plan_missing"] = c.missing;
        rv.net.ints["poll_launch"] = c.launch;
        // A provider without the operation is handled like one that refuses: same status and no
        // action, and the null pointer must not be called.
        if (c.start == -99) rv.net.ops.start_match = nullptr;
        else rv.net.ints["start_match"] = c.start;
        // The row is offered in each case, including the refused ones, so the launch is held back
        // by the start's outcome and not by a lack of data.
        VintrelNetplayLaunch launch{};
        launch.valid = 1;
        launch.session_id = 77;
        rv.net.add_row("check_launch", launch);
        if (c.error[0]) rv.net.texts["last_error"] = c.error;
        // The old text proves that start replaces the status in each case, also when it launches
        // at once and leaves no message behind.
        snprintf(rv.m()->net.status, sizeof rv.m()->net.status, "old");
        qui_room_start(rv.m(), &rv.net.ops);
        EXPECT_EQ(rv.net.calls_of("set_ready"), Calls{c.ready});
        EXPECT_STREQ(rv.m()->net.status, c.status);
        EXPECT_EQ(rv.m()->action, c.action);
        if (c.action) {
            // The launch data must be in the block by the time the action is set; the session id
            // 77 shows that the provider's row was copied there.
            EXPECT_EQ(rv.m()->block.lobby_launch.session_id, 77);
        }
    }
}

TEST(RoomSnapshot, SeatsSpectatorsAndNames) {
    RoomVisit rv(false, 2);
    // Replaces the two seats that RoomVisit sets up. With the spectator base at 4 and two
    // spectator seats, session slots 4 and 5 are spectator seats 0 and 1, and slot 6 lies past the
    // end.
    rv.net.ints["room_seats"] = 4;
    rv.net.ints["room_allows_spectators"] = 1;
    rv.net.ints["max_spectators"] = 2;
    rv.net.ints["spectator_slot"] = 4;
    const std::string long_name(63, 'x');
    // The rows do not come in seat order, so a row's place must be taken from its seat field and
    // not from its position in the list.
    rv.members({
        test_member(0, "Nia", true),
        test_member(2, long_name.c_str(), false, false, 20, false),
        test_member(3, long_name.c_str(), false, false, 20, false),
        test_member(1, long_name.c_str(), false, true, 20, false),
        test_member(9, "Far", false),           // no such seat
        test_member(5, "", false),              // a row without a name
        test_spectator(5, "Sam"),               // spectator seat 1
        test_spectator(6, "Beyond"),            // past the two spectator seats
    });
    QuiRoomView v;
    qui_room_snapshot(rv.m(), &rv.net.ops, &v);
    EXPECT_EQ(v.is_host, 0);
    EXPECT_EQ(v.seat_count, 4);
    EXPECT_EQ(rv.m()->net.room_seats, 4);
    EXPECT_EQ(v.spectator_capacity, 2);
    EXPECT_EQ(v.spectator_base, 4);
    // Seats 0, 1, 2 and 3. The rows for seat 9 and for the missing name are dropped, and
    // spectators are not counted here.
    EXPECT_EQ(v.taken_count, 4);
    EXPECT_EQ(v.not_ready_count, 3);
    // Two full names with separators take 63 + 2 + 63 + 2 = 130 characters, which leaves 29 for
    // the third name. The list is cut at 159 characters and stays terminated.
    EXPECT_EQ(strlen(v.not_ready_names), 159u);
    EXPECT_EQ(std::string(v.not_ready_names), long_name + ", " + long_name + ", " + std::string(29, 'x'));
    // Sam's session slot is 5 as well, so this also checks that a spectator does not mark a player
    // seat with the same number.
    EXPECT_EQ(v.seat_taken[5], 0);
    // The index is the session slot less the base: 5 - 4 = 1.
    EXPECT_STREQ(v.spectators[1].display_name, "Sam");
    EXPECT_EQ(v.spectator_taken[1], 1);
    EXPECT_EQ(v.spectator_taken[0], 0);
    EXPECT_EQ(v.link_lobby, 0) << "the link operations are null";

    rv.net.ints["spectator_slot"] = 0;
    // The view from the first call is reused on purpose: the capacity of 2 left in it must be
    // overwritten.
    qui_room_snapshot(rv.m(), &rv.net.ops, &v);
    EXPECT_EQ(v.spectator_capacity, 0) << "a spectator base below 1 has no spectator table";
    QuiSeatTable tables[2];
    EXPECT_EQ(qui_room_tables(v, tables), 1);

    // The seat count falls back on the remembered seats, then the host's players.
    struct Case {
        // A count below 2 is passed over for the next source, so a reported 1 with 3 remembered
        // gives 3. The result is held between 2 and 8: a reported 12 gives 8, and a host with one
        // player still gives 2.
        int reported, remembered, players, seats;
    } chain[] = {{6, 0, 2, 6}, {12, 0, 2, 8}, {1, 3, 2, 3}, {0, 1, 2, 2}, {0, 0, 8, 8}, {0, 0, 1, 2}};
    for (const Case& c : chain) {
        // Each case needs its own visit, because the snapshot stores the seat count in the model,
        // where the next case would find it as the remembered value.
        RoomVisit seats;
        seats.net.ints["room_seats"] = c.reported;
        seats.m()->net.room_seats = c.remembered;
        seats.m()->max_players = c.players;
        qui_room_snapshot(seats.m(), &seats.net.ops, &v);
        EXPECT_EQ(v.seat_count, c.seats) << c.reported << "/" << c.remembered << "/" << c.players;
    }
}

// A room of two seats (Nia hosting in P1, Bob in P2) and two spectator
// seats at session slots 2 and 3 (Sam in S1), seen by host or guest.
struct DropRoom {
    QuiRoomView v{};
    QuiSeatTable tables[2];
    // Exactly one row is marked as the local player: Nia for a host, Sam for a spectating guest,
    // and Bob otherwise.
    DropRoom(bool me_host, bool me_spectating) {
        v.seat_count = 2;
        v.spectator_capacity = 2;
        v.spectator_base = 2;
        v.is_host = me_host;
        v.seats[0] = test_member(0, "Nia", true, me_host);
        v.seats[1] = test_member(1, "Bob", false, !me_host && !me_spectating);
        v.spectators[0] = test_spectator(2, "Sam", false, !me_host && me_spectating);
        v.seat_taken[0] = v.seat_taken[1] = v.spectator_taken[0] = 1;
        // The tables are built from the view, so this must stay after the seats, counts and base
        // are set.
        qui_room_tables(v, tables);
    }
};

// Moving onto a free seat and swapping with a taken one are separate requests. A drop that would
// put the host among the spectators first needs a yes from host_may_spectate, and a missing check
// counts as a no. That includes a spectating guest dropped on the host's seat, since the swap
// would send the host the other way.
TEST(RoomDrop, EachDropAsksTheProviderOrSaysWhy) {
    struct Case {
        const char* name;
        bool host, spectating;  // who the player is
        int dragged;            // session slot of the dragged row
        // Table 0 holds the seats and table 1 the spectators. Requests use session slots, so table
        // 1, row 1 becomes 2 + 1 = 3, while status texts count from one and call the same place
        // S2.
        int table, row;         // where it is dropped
        std::vector<const char*> nulls;
        // Scripted results by operation name. For request_swap both -1 and 1 count as a refusal.
        std::map<std::string, int> answers;
        const char* call;    // the provider call, "" for none
        const char* status;  // the status line after
    } cases[] = {
        {"host moves a guest", true, false, 1, 1, 1, {}, {}, "move_member(1, 3)", ""},
        {"host's move refused", true, false, 1, 0, 0, {}, {{"move_member", -1}}, "move_member(1, 0)",
         "Could not move Bob to P1."},
        {"host without moves drags a guest", true, false, 1, 1, 1, {"move_member"}, {}, "", ""},
        {"guest drags another row", false, false, 0, 1, 1, {}, {}, "", ""},
        {"host into the spectators, no check", true, false, 0, 1, 1, {"host_may_spectate"}, {}, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators, check says no", true, false, 0, 1, 1, {}, {{"host_may_spectate", 0}}, "",
         "This room cannot run the match with the host in the spectator table."},
        {"host into the spectators, check says yes", true, false, 0, 1, 1, {}, {{"host_may_spectate", 1}},
         "move_member(0, 3)", ""},
        {"host within the seats swaps", true, false, 0, 0, 1, {}, {}, "request_swap(1)", ""},
        {"spectating guest onto the host's seat", false, true, 2, 0, 0, {"host_may_spectate"}, {}, "",
         "This room cannot run the match with the host in the spectator table."},
        {"spectating guest onto the host's seat, allowed", false, true, 2, 0, 0, {}, {{"host_may_spectate", 1}},
         "request_swap(0)", ""},
        {"spectating guest onto a taken seat", false, true, 2, 0, 1, {}, {}, "request_swap(1)", ""},
        {"spectating guest, swap refused", false, true, 2, 0, 1, {}, {{"request_swap", -1}}, "request_swap(1)",
         "Could not ask Bob to swap seats."},
        {"spectating guest, no swaps", false, true, 2, 0, 1, {"request_swap"}, {}, "", "P2 is taken."},
        {"spectating guest onto a free spectator seat", false, true, 2, 1, 1, {}, {}, "move_self(3)", ""},
        {"seated guest into the spectators", false, false, 1, 1, 1, {}, {}, "move_self(3)", ""},
        {"seated guest, move refused", false, false, 1, 1, 1, {}, {{"move_self", -1}}, "move_self(3)",
         "Could not move to S2 (seat refused by the host)."},
        {"seated guest, no move", false, false, 1, 1, 1, {"move_self"}, {}, "",
         "Could not move to S2 (seat refused by the host)."},
        {"seated guest onto the host", false, false, 1, 0, 0, {}, {}, "request_swap(0)", ""},
        {"seated guest onto the host, refused", false, false, 1, 0, 0, {}, {{"request_swap", 1}}, "request_swap(0)",
         "Could not ask Nia to swap seats."},
        {"seated guest onto the host, no swaps", false, false, 1, 0, 0, {"request_swap"}, {}, "", ""},
        {"onto its own row", false, false, 1, 0, 1, {}, {}, "", ""},
        {"from no table", true, false, 7, 0, 1, {}, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DropRoom room(c.host, c.spectating);
        RoomVisit rv(c.host);
        // Operations are matched by name, so a case that removes another one needs its own line
        // here.
        for (const char* slot : c.nulls) {
            if (!strcmp(slot, "move_member")) rv.net.ops.move_member = nullptr;
            if (!strcmp(slot, "move_self")) rv.net.ops.move_self = nullptr;
            if (!strcmp(slot, "request_swap")) rv.net.ops.request_swap = nullptr;
            if (!strcmp(slot, "host_may_spectate")) rv.net.ops.host_may_spectate = nullptr;
        }
        for (const auto& [slot, value] : c.answers) rv.net.ints[slot] = value;
        qui_member_drop(rv.m(), &rv.net.ops, room.tables, 2, room.tables[c.table], c.row, c.dragged, c.host);
        // Gathers the three requests that can change seating, so a drop that sends a second or a
        // wrong one fails too. The host_may_spectate question is left out because it moves nobody.
        Calls moves;
        for (const char* slot : {"move_member", "move_self", "request_swap"})
            for (const std::string& call : rv.net.calls_of(slot)) moves.push_back(call);
        EXPECT_EQ(moves, c.call[0] ? Calls{c.call} : Calls{});
        EXPECT_STREQ(rv.m()->net.status, c.status);
    }
}

TEST(RoomDrop, PayloadIsReadOnlyAtFourBytes) {
    DropRoom room(true, false);
    RoomVisit rv;
    const int32_t slot = 1;
    // On a little-endian machine the first four bytes read as slot 1, a valid drag. A reader that
    // ignored the size would therefore move Bob and fail the loop below, and the eight bytes keep
    // the longer sizes inside the array.
    const char bytes[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    for (int size : {0, 3, 5, 8}) {
        qui_member_drop_payload(rv.m(), &rv.net.ops, room.tables, 2, room.tables[1], 1, bytes, size, true);
        EXPECT_EQ(rv.net.count("move_member"), 0) << size << " bytes";
    }
    // The same drop with the right size goes through, which shows that the loop's refusals came
    // from the size alone.
    qui_member_drop_payload(rv.m(), &rv.net.ops, room.tables, 2, room.tables[1], 1, &slot, 4, true);
    EXPECT_EQ(rv.net.calls_of("move_member"), Calls{"move_member(1, 3)"});
}

TEST(RoomDrop, WhoMayDragARow) {
    RoomVisit rv;
    const VintrelNetplayMember mine = test_member(0, "Nia", true, true), other = test_member(1, "Bob");
    EXPECT_TRUE(qui_member_draggable(&rv.net.ops, mine, true, true));
    EXPECT_TRUE(qui_member_draggable(&rv.net.ops, other, true, true));
    EXPECT_FALSE(qui_member_draggable(&rv.net.ops, other, false, true)) << "free rows";
    EXPECT_FALSE(qui_member_draggable(&rv.net.ops, other, true, false)) << "a guest and another's row";
    EXPECT_TRUE(qui_member_draggable(&rv.net.ops, mine, true, false));
    // A guest's own row can lead to a move or a swap, so it stops being draggable once both are
    // gone. The removals add up from here to the end of the test.
    rv.net.ops.move_self = nullptr;
    rv.net.ops.request_swap = nullptr;
    EXPECT_FALSE(qui_member_draggable(&rv.net.ops, mine, true, false));
    // For the host, dragging another member's row depends on move_member.
    rv.net.ops.move_member = nullptr;
    EXPECT_FALSE(qui_member_draggable(&rv.net.ops, other, true, true));
}

TEST(RoomMemcard, StateOfThePlayersSlotOneCard) {
    struct Case {
        const char* console;
        int slot_on;
        const char* path;
        // With a card file named, only state0 set and state1 clear gives 0. Both set, or both
        // clear, gives 1.
        uint8_t state0, state1;
        int expected;
    } cases[] = {
        {"nes", 1, "", 0, 0, -1},        {"psx", 0, "", 0, 0, 0},         {"psx", 1, "", 0, 0, 1},
        {"psx", 1, "card.mcd", 1, 0, 0}, {"psx", 1, "card.mcd", 1, 1, 1}, {"psx", 1, "card.mcd", 0, 0, 1},
        {"psx", 1, "", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.console) + " " + c.path);
        TempFolder dir("room_memcard");
        auto desc = strcmp(c.console, "nes") == 0 ? nes_cartridge_desc(dir.path()) : platform_desc(c.console, dir.path());
        // Stops the test here, because the next line dereferences the description.
        ASSERT_TRUE(desc);
        auto m = model_for(desc->desc);
        // The state reported for P2 is read from index 0, the local player's own first slot, and
        // not from index 1.
        m->block.memcard_slot[0] = c.slot_on;
        snprintf(m->block.memcard_path[0], sizeof m->block.memcard_path[0], "%s", c.path);
        m->memcard_state[0][0] = c.state0;
        m->memcard_state[0][1] = c.state1;
        EXPECT_EQ(qui_p2_memcard_state(m.get()), c.expected);
    }
}

}  // namespace
