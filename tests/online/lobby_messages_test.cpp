// Server messages fed one at a time into the client, then read back
// through the accessors; the room flow against the stand-in server.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "online/chat_filter.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/lobby/lobby_seats.h"
#include "lobby_capture.h"
#include "online/lobby/lobby_state.h"
#include "support/online/standin.h"
#include "platform/net.h"

namespace {

// The time the client sees while a fixture test runs. Tests move it forward by hand, and it starts
// high enough that going back 70000 does not wrap below zero.
uint64_t g_now = 1000000;

// Each test begins as a client named Ann that the server has welcomed as p1, with its outgoing
// messages captured in cap and its clock read from g_now. Tests feed server messages in, then
// check the accessors and what was sent.
class LobbyMessages : public ::testing::Test {
protected:
    LobbyCapture cap;
    void SetUp() override {
        // The expected messages contain version 1.0 from the identity below, so a version set in
        // the caller's environment must not be in play.
        unsetenv("QNET_LOBBY_GAME_VERSION");
        QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, ""};
        qnet_lobby_configure(&id);
        qnet_lobby_set_display_name("Ann");
        ASSERT_TRUE(cap.open());
        // The welcome makes the client send its greeting messages; taking them here means a test
        // sees only what its own steps caused.
        lobby_feed(R"({"op":"welcome","player_id":"p1"})");
        cap.take();
        qnet_set_now_source([] { return g_now; });
    }
    void TearDown() override { qnet_set_now_source(nullptr); }
    // Puts the client in room L1 as the guest: Hal (p0) hosts from seat 0 and Ann (p1) has seat 1.
    // The replies to the join are discarded.
    void join_as_guest() {
        // No join call is made here, so the bind address is written by hand; a direct launch later
        // reports it as local_bind.
        snprintf(qnet_lobby_state()->own_bind, 64, "0.0.0.0:7778"); // as "join" sets it
        lobby_feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p0","host_endpoint":"10.0.0.1:7777",)"
                   R"("player_count":2,"slots":[{"slot":0,"player_id":"p0","display_name":"Hal","ready":true},)"
                   R"({"slot":1,"player_id":"p1","display_name":"Ann"}]})");
        cap.take();
    }
};

} // namespace

// A second welcome replaces the p1 given in SetUp with p7 and sends the whole greeting again, in
// this order.
TEST_F(LobbyMessages, WelcomeSendsHelloListAndCredentials) {
    lobby_feed(R"({"op":"welcome","player_id":"p7"})");
    EXPECT_STREQ(qnet_lobby_player_id(), "p7");
    auto sent = cap.take();
    // ASSERT rather than EXPECT, because the lines below index the vector.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], R"({"op":"hello","display_name":"Ann","game_name":"Boltrunner"})");
    EXPECT_EQ(sent[1], R"({"op":"list","game_name":"Boltrunner","game_version":"1.0"})");
    EXPECT_EQ(sent[2], R"({"op":"get_turn_credentials"})");
}

TEST_F(LobbyMessages, RoomListFiltersAndKeepsBracesInStrings) {
    // One player and one room should survive. The player with an empty name and the one in another
    // game are dropped; room 2 has the wrong version and room 3 the wrong game. The braces in room
    // 1's name do not balance, so a reader that counted them inside strings would lose the fields
    // that follow.
    lobby_feed(R"({"op":"lobby_list","players":[{"display_name":"A","game_name":"Boltrunner"},{"display_name":""},)"
               R"({"display_name":"B","game_name":"Other"}],"lobbies":[)"
               R"({"lobby_id":"1","name":"a}b{","game_name":"Boltrunner","game_version":"1.0","player_count":1,"has_password":true},)"
               R"({"lobby_id":"2","game_name":"Boltrunner","game_version":"2.0"},)"
               R"({"lobby_id":"3","game_name":"Other","game_version":"1.0"}]})");
    EXPECT_EQ(qnet_lobby_player_count(), 1);
    ASSERT_EQ(qnet_lobby_room_count(), 1);
    QnetLobbyRoom r;
    qnet_lobby_room_at(0, &r);
    EXPECT_STREQ(r.name, "a}b{");
    EXPECT_EQ(r.player_count, 1) << "fields after a '}' in a string are read";
    EXPECT_EQ(r.has_password, 1);
    // The message gives no max_slots, so this is the client's own default.
    EXPECT_EQ(r.max_slots, 2);
    // The new identity affects how the next list is read, which is why a list is fed again; room 2
    // was filtered out a moment ago under version 1.0.
    QnetLobbyIdentity plus{"Boltrunner", "1.0+dev", nullptr, 2, 2, ""};
    qnet_lobby_configure(&plus);
    lobby_feed(R"({"op":"lobby_list","lobbies":[{"lobby_id":"2","game_name":"Boltrunner","game_version":"2.0"}]})");
    EXPECT_EQ(qnet_lobby_room_count(), 1) << "a '+' version lists every version";
}

TEST_F(LobbyMessages, UpdateKeepsCountsAndStaysReady) {
    join_as_guest();
    EXPECT_EQ(qnet_lobby_in_room(), 1);
    EXPECT_EQ(qnet_lobby_is_host(), 0);
    EXPECT_EQ(qnet_lobby_member_count(), 2);
    EXPECT_EQ(qnet_lobby_member_is_host(0), 1);
    // The client finds its own seat by matching its player id, p1, against the rows.
    EXPECT_EQ(qnet_lobby_launch_record()->local_slot, 1);
    // This update carries neither endpoint nor player_count. With no launch waiting, the endpoint
    // from the join is cleared, while the count of 2 is kept although only one row is sent. The
    // row shows us as not ready, which the client answers at once.
    lobby_feed(R"({"op":"lobby_update","slots":[{"slot":1,"player_id":"p1","ready":false}]})");
    EXPECT_STREQ(qnet_lobby_launch_record()->host_endpoint, "");
    EXPECT_EQ(qnet_lobby_launch_record()->player_count, 2);
    EXPECT_EQ(cap.last(), R"({"op":"set_ready","ready":true})") << "the client keeps itself ready";
}

TEST_F(LobbyMessages, ChatRingsSelfAndSystemLines) {
    join_as_guest();
    lobby_feed(R"({"op":"chat","text":"mine","from_player_id":"p1","mid":"m1"})");
    lobby_feed(R"({"op":"chat","text":"sys","system":true,"mid":"m2"})");
    // A line with empty text is not stored, so the count below is 2 and not 3.
    lobby_feed(R"({"op":"chat","text":"","from_player_id":"p0"})");
    ASSERT_EQ(qnet_lobby_chat_count(), 2);
    QnetLobbyChat c;
    qnet_lobby_chat_at(0, &c);
    EXPECT_EQ(c.is_self, 1);
    EXPECT_STREQ(c.mid, "m1");
    qnet_lobby_chat_at(1, &c);
    EXPECT_EQ(c.system, 1);
    // The system line was sent with mid m2, but the id is not kept for system lines.
    EXPECT_STREQ(c.mid, "");
    // Two lines are held already, so 63 more make 65 in a ring of 64. The oldest, "mine", drops
    // out and index 0 becomes "sys". Serials keep counting past the ring's size, so the newest
    // line has serial 65.
    for (int i = 0; i < 63; ++i) lobby_feed(R"({"op":"chat","text":"line )" + std::to_string(i) + R"("})");
    EXPECT_EQ(qnet_lobby_chat_count(), 64);
    qnet_lobby_chat_at(0, &c);
    EXPECT_STREQ(c.text, "sys") << "the 65th line overwrote the first";
    qnet_lobby_chat_at(63, &c);
    EXPECT_EQ(c.serial, 65);
    // Server-wide chat has its own store and count, apart from the room's lines.
    lobby_feed(R"({"op":"server_chat","text":"hi","from":"Z"})");
    EXPECT_EQ(qnet_lobby_server_chat_count(), 1);
}

// Received lines and sender names are stored without terminal escapes, C1
// controls or bidi overrides; a line of nothing else is not stored.
TEST_F(LobbyMessages, ChatTextAndNamesAreStoredClean) {
    join_as_guest();
    // Only the control characters themselves go, not the sequence they introduce: without its ESC,
    // "[31m" stays as plain text, and dropping U+202E, U+0085 and U+007F joins "red" to "ok".
    lobby_feed(R"({"op":"chat","text":"\u001b[31mred\u202e\u0085ok\u007f","from":"Z\u0007\u2066ed",)"
               R"("from_account":"acc\u009b1","from_player_id":"p0","mid":"m1"})");
    // This text is empty once cleaned, so the line is dropped and the room count below stays at 1.
    lobby_feed(R"({"op":"chat","text":"\u001b\u202e","from_player_id":"p0"})");
    lobby_feed(R"({"op":"server_chat","text":"x\u009by","from":"S\u202e"})");
    ASSERT_EQ(qnet_lobby_chat_count(), 1);
    QnetLobbyChat c;
    qnet_lobby_chat_at(0, &c);
    EXPECT_STREQ(c.text, "[31mredok");
    EXPECT_STREQ(c.from, "Zed");
    EXPECT_STREQ(c.from_account, "acc1");
    ASSERT_EQ(qnet_lobby_server_chat_count(), 1);
    qnet_lobby_server_chat_at(0, &c);
    EXPECT_STREQ(c.text, "xy");
    EXPECT_STREQ(c.from, "S");
}

// The guest's side of the round-trip measurement: a type 101 signal brings back a time the guest
// sent earlier, the difference from now is the round trip, and the result goes to the host as type
// 102. A value of -1 means none was measured.
TEST_F(LobbyMessages, KeepaliveEchoRtt) {
    join_as_guest();
    // One past the starting g_now, so the difference would be negative. The client records nothing
    // and sends no report.
    lobby_feed(R"({"op":"signal","type":101,"text":"1000001"})");
    EXPECT_EQ(qnet_lobby_slot_rtt(1), -1) << "an echo from the future is ignored";
    EXPECT_TRUE(cap.take().empty());
    // 70000 have passed since that time, but the result is capped at 60000, both in the seat's
    // value and in the report.
    lobby_feed(R"({"op":"signal","type":101,"text":")" + std::to_string(g_now - 70000) + R"("})");
    EXPECT_EQ(qnet_lobby_slot_rtt(1), 60000);
    EXPECT_EQ(cap.last(), R"({"op":"signal","lobby_id":"L1","to_player_id":"","type":102,"flag":0,"text":"60000"})");
    EXPECT_EQ(qnet_lobby_slot_rtt(0), -1) << "the host's seat has none";
    // Type 7 is not one of the keepalive types, so the signal goes to the inbox for the caller.
    lobby_feed(R"({"op":"signal","type":7,"flag":2,"text":"inbox"})");
    EXPECT_EQ(qnet_lobby_state()->inbox_count, 1);
}

// The host's side of the same exchange: it returns a type 100 signal as type 101 and stores the
// result the guest reports as type 102.
TEST_F(LobbyMessages, HostEchoesAndRecordsGuestRtt) {
    lobby_feed(R"({"op":"created","lobby_id":"L1","slots":[{"slot":0,"player_id":"p1"},{"slot":1,"player_id":"p2"}]})");
    cap.take();
    // The text comes back exactly as received; only the guest compares it with a clock.
    lobby_feed(R"({"op":"signal","type":100,"text":"12345","from_player_id":"p2"})");
    EXPECT_EQ(cap.last(), R"({"op":"signal","lobby_id":"L1","to_player_id":"","type":101,"flag":0,"text":"12345"})");
    // The report names no seat. The sender p2 sits in seat 1, so the value is stored there.
    lobby_feed(R"({"op":"signal","type":102,"text":"42","from_player_id":"p2"})");
    EXPECT_EQ(qnet_lobby_slot_rtt(1), 42);
    // One over the limit of 60000: a reported value out of range is ignored, not capped, so the
    // earlier 42 remains.
    lobby_feed(R"({"op":"signal","type":102,"text":"60001","from_player_id":"p2"})");
    EXPECT_EQ(qnet_lobby_slot_rtt(1), 42);
}

TEST_F(LobbyMessages, LaunchForms) {
    join_as_guest();
    // A relay address replaces both endpoints, even with no transport named. The client then binds
    // to any free port instead of the 7778 it joined with.
    lobby_feed(R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"","relay_endpoint":"198.51.100.4:9000"})");
    const QnetLobbyLaunch* l = qnet_lobby_launch_record();
    EXPECT_STREQ(l->host_endpoint, "198.51.100.4:9000");
    EXPECT_STREQ(l->guest_endpoint, "198.51.100.4:9000");
    EXPECT_STREQ(l->local_bind, "0.0.0.0:0");
    EXPECT_EQ(l->relayed, 1);
    EXPECT_EQ(qnet_lobby_launch_ready(), 1);

    lobby_feed(R"({"op":"kicked"})");
    EXPECT_EQ(qnet_lobby_in_room(), 0);
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "room_kicked") << "the page says why the room ended";
    // Clears the reason just checked, so that a later check cannot pass on an old one.
    qnet_lobby_clear_error();
    lobby_feed(R"({"op":"created","lobby_id":"L2"})");
    qnet_lobby_state()->launch.peer_endpoint[0] = 0;
    // Marker text: if the launch below wrote the peer address, "keep" would be gone.
    snprintf(qnet_lobby_state()->launch.peer_endpoint, 64, "keep");
    lobby_feed(R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778","transport":"host"})");
    EXPECT_STREQ(qnet_lobby_launch_record()->peer_endpoint, "keep") << "transport host keeps the host's peer";
    EXPECT_EQ(qnet_lobby_launch_ready(), 1);
    lobby_feed(R"({"op":"lobby_closed"})");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "room_closed");
    qnet_lobby_clear_error();
    join_as_guest();
    // The join gave a host endpoint, but a launch that names none does not fall back on it; the
    // launch is refused with a reason.
    lobby_feed(R"({"op":"launch"})");
    EXPECT_EQ(qnet_lobby_launch_ready(), 0);
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "missing_endpoints");
}

// The order a guest late back from a match sees: the next launch, then the
// room updates its own ready changes cause, which carry no endpoints.
TEST_F(LobbyMessages, UpdatesAfterALaunchKeepItsEndpointsUntilTaken) {
    join_as_guest();
    // The launch brings endpoints and caps. The update that follows carries neither, and both must
    // survive it.
    lobby_feed(R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778","session_id":5,)"
               R"("match_caps":{"v":1,"input_delay":4}})");
    ASSERT_EQ(qnet_lobby_launch_ready(), 1);
    lobby_feed(R"({"op":"lobby_update","session_id":5,"slots":[{"slot":0,"player_id":"p0","ready":true},)"
               R"({"slot":1,"player_id":"p1","ready":false}]})");
    QnetLobbyLaunch l;
    ASSERT_EQ(qnet_lobby_get_launch(&l), 1) << "the waiting launch still names its peer";
    EXPECT_STREQ(l.host_endpoint, "10.0.0.1:7777");
    EXPECT_STREQ(l.peer_endpoint, "10.0.0.1:7777");
    // A direct launch uses the bind address set at join time, unlike the relayed one in
    // LaunchForms.
    EXPECT_STREQ(l.local_bind, "0.0.0.0:7778");
    EXPECT_EQ(l.local_slot, 1);
    EXPECT_EQ(qnet_lobby_room_caps()->valid, 1);
    EXPECT_EQ(qnet_lobby_room_caps()->input_delay, 4);
    EXPECT_EQ(cap.last(), R"({"op":"set_ready","ready":true})") << "members are still read";
    // Marks the launch as taken. Until this call, updates may not clear its fields; after it, the
    // same kind of update empties them, as in UpdateKeepsCountsAndStaysReady.
    qnet_lobby_clear_launch();
    lobby_feed(R"({"op":"lobby_update","slots":[{"slot":1,"player_id":"p1","ready":true}]})");
    EXPECT_STREQ(qnet_lobby_launch_record()->host_endpoint, "") << "a taken launch no longer holds the room's fields";
    EXPECT_STREQ(qnet_lobby_launch_record()->peer_endpoint, "");
}

TEST_F(LobbyMessages, NestedObjectsCannotSetTopLevelFields) {
    join_as_guest();
    lobby_feed(R"({"op":"launch","host_endpoint":"10.0.0.1:7777","slots":[{"slot":0,"player_id":"p0",)"
               R"("mod_offer":{"host_endpoint":"6.6.6.6:1","session_id":99,"player_id":"evil","pkgs":[]}},)"
               R"({"slot":1,"player_id":"p1"}],"match_caps":{"host_endpoint":"6.6.6.6:2","session_id":98}})");
    const QnetLobbyLaunch* l = qnet_lobby_launch_record();
    EXPECT_STREQ(l->host_endpoint, "10.0.0.1:7777");
    // The launch has no session_id at its top level, so the test can only rule out the two nested
    // values.
    EXPECT_NE(l->session_id, 99);
    EXPECT_NE(l->session_id, 98);
    EXPECT_STREQ(qnet_lobby_player_id(), "p1");
    EXPECT_EQ(qnet_lobby_launch_ready(), 1);
}

TEST_F(LobbyMessages, CapsAreReadWithClampsAndDefaults) {
    // Expected values after limits and defaults. input_delay is held to 2..20, so 25 gives 20 and
    // 1 gives 2; a value that is not a number also gives 2. input_prediction turns 1 into 2 and 40
    // into 16, and is 0 when absent. Rollback is on and the host relay off unless the message says
    // otherwise.
    struct Case {
        const char* caps;
        int delay, prediction, rollback, relay_host;
    } cases[] = {
        {R"({"input_delay":25,"input_prediction":1})", 20, 2, 1, 0},
        {R"({"input_delay":1,"input_prediction":40,"rollback":false,"relay":"host"})", 2, 16, 0, 1},
        {R"({"input_delay":"x"})", 2, 0, 1, 0},
    };
    join_as_guest();
    // All cases run in one room, so each message must replace the caps as a whole: the third
    // expects rollback 1 and relay 0 right after the second set them to 0 and 1.
    for (const Case& c : cases) {
        lobby_feed(std::string(R"({"op":"lobby_update","match_caps":)") + c.caps + "}");
        const QnetMatchCaps* caps = qnet_lobby_room_caps();
        EXPECT_EQ(caps->valid, 1) << c.caps;
        EXPECT_EQ(caps->input_delay, c.delay) << c.caps;
        EXPECT_EQ(caps->input_prediction, c.prediction) << c.caps;
        EXPECT_EQ(caps->rollback, c.rollback) << c.caps;
        EXPECT_EQ(caps->relay_host, c.relay_host) << c.caps;
    }
    // The plan entry with an empty version is dropped, which leaves only b. The rows put seat 1
    // first to show that members are indexed in message order: index 1 is p0, who offers b in
    // version 9, and index 0 is p1, who offers nothing and so lacks one mod.
    lobby_feed(R"({"op":"lobby_update","match_caps":{"mod_plan":[{"id":"a","ver":""},{"id":"b","ver":"2"}]},)"
               R"("slots":[{"slot":1,"player_id":"p1"},{"slot":0,"player_id":"p0","mod_offer":{"pkgs":[{"id":"b","ver":"9"}]}}]})");
    EXPECT_EQ(qnet_lobby_room_caps()->mod_plan_count, 1);
    EXPECT_EQ(qnet_lobby_member_missing_mods(1), 0) << "another version of the plan's id is not missing";
    EXPECT_EQ(qnet_lobby_member_missing_mods(0), 1);
}

// Every text from the server or another player is stored clean (ids aside:
// keys the server matches as sent): ESC, BEL,
// DEL, C1 (as a character or a raw byte), line breaks and bidirectional
// overrides go; a well-formed name in another script stays. Counts are
// clamped to what a room can hold; a key that holds no string reads empty.
TEST_F(LobbyMessages, EveryOutsideTextIsStoredCleanAndCountsClamped) {
    // A raw string, so the escapes reach the client as JSON escapes and are decoded there. In the
    // expected text the line break has become a space and the other control characters are gone.
    const std::string hostile = R"(E\u001b[2J\u0007\u202eX\u0085\u007fline1\nline2)";
    const char* clean = "E[2JXline1 line2";
    lobby_feed(R"({"op":"lobby_list","players":[{"display_name":")" + hostile + R"(","country":"U\u009bS",)"
               R"("lobby_id":")" + hostile + R"(","lobby_name":")" + hostile + R"(","tag":"t\u2066g",)"
               R"("account":"a\u0001b","game_name":"Boltrunner"}],"lobbies":[{"lobby_id":")" + hostile +
               R"(","name":")" + hostile + R"(","game_name":"Boltrunner","game_version":"1.0",)"
               R"("host_country":"D\u202eE","player_count":-5,"max_slots":2147483647,"spectator_count":99,)"
               R"("max_spectators":-1},{"lobby_id":"r2","name":"Zo\u00eb \u5927","game_name":"Boltrunner",)"
               R"("game_version":"1.0","player_count":2147483647,"max_slots":2}]})");
    ASSERT_EQ(qnet_lobby_player_count(), 1);
    // Refers to the client's live state, and the table below keeps pointers into it, so these
    // checks must come before the next message is fed. The rooms are read through copies.
    const QnetLobbyPlayer& p = qnet_lobby_state()->players[0];
    ASSERT_EQ(qnet_lobby_room_count(), 2);
    QnetLobbyRoom r, r2;
    qnet_lobby_room_at(0, &r);
    qnet_lobby_room_at(1, &r2);
    struct Field {
        const char* what;
        const char* stored;
        const char* expected;
    } fields[] = {
        {"player name", p.display_name, clean}, {"player country", p.country, "US"},
        {"player room name", p.lobby_name, clean},
        {"tag", p.tag, "tg"},                   {"account", p.account, "ab"},
        {"room name", r.name, clean},
        {"host country", r.host_country, "DE"}, {"multi-byte room name", r2.name, "Zo\xc3\xab \xe5\xa4\xa7"},
    };
    for (const Field& f : fields) EXPECT_STREQ(f.stored, f.expected) << f.what;
    // Negative numbers become 0, and a huge max_slots becomes the largest seat count. The 99
    // spectators become 0 because max_spectators, sent as -1, is itself held to 0. In the second
    // room the huge player count is cut to its max_slots of 2.
    EXPECT_EQ(r.player_count, 0);
    EXPECT_EQ(r.max_slots, QNET_LOBBY_SEATS_MAX);
    EXPECT_EQ(r.max_spectators, 0);
    EXPECT_EQ(r.spectator_count, 0);
    EXPECT_EQ(r2.player_count, 2);

    lobby_feed(R"({"op":"joined","lobby_id":")" + hostile + R"(","host_player_id":"p0","player_count":-3,)"
               R"("max_slots":3,"slots":[{"slot":0,"player_id":"p0","display_name":")" + hostile +
               R"(","country":"F\u0085R"},{"slot":1,"player_id":"p1","display_name":"Ann"}]})");
    // The count comes from the message's own field, -3 raised to 0, and not from the two rows
    // listed.
    EXPECT_EQ(qnet_lobby_launch_record()->player_count, 0);
    EXPECT_STREQ(qnet_lobby_state()->members[0].display_name, clean);
    EXPECT_STREQ(qnet_lobby_state()->members[0].country, "FR");
    // Nine players in a room of three seats are counted as three.
    lobby_feed(R"({"op":"lobby_update","player_count":9,"max_slots":3})");
    EXPECT_EQ(qnet_lobby_launch_record()->player_count, 3);
    lobby_feed(R"({"op":"seat_swap_ask","asker_player_id":"p0","asker_name":")" + hostile + R"(","from_slot":0})");
    EXPECT_STREQ(qnet_lobby_state()->swap_asker_name, clean);
    lobby_feed(R"({"op":"error","code":")" + hostile + R"("})");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, clean);
    // An object where a string belongs must not leave the previous error's text in place.
    lobby_feed(R"({"op":"error","code":{"nested":1}})");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "") << "a non-string clears the text held";
}

// A member row names a seat of the room (0..11, or the four spectator seats
// from the base) as a whole number, or it is refused: a text, null, a
// fraction or a number that is no seat never becomes seat 0 beside the real
// one. A refusal is logged once per member however often the server repeats
// it; a swap asker's seat that is no seat reads as unknown.
TEST_F(LobbyMessages, SeatsThatAreNoSeatAreRefusedAndLoggedOnce) {
    join_as_guest();
    // Values picked for the wrong seat a careless conversion would give: 1099511627776 is 2 to the
    // power 40, whose low 32 bits are all zero, so cutting it to an int gives seat 0; 2.5 would be
    // cut to 2. 12 and 68 are the first numbers past the player and spectator seats. A row with no
    // slot key at all is accepted as seat 0.
    struct Case {
        const char* slot;  // the row's "slot" value as JSON, or null for none
        bool spectator;    // in the "spectators" list
        int seat;          // kept with this seat, or -1 refused
    } cases[] = {
        {R"("3")", false, -1},       {"null", false, -1},         {"255", false, -1},
        {"1099511627776", false, -1}, {"2147483647", false, -1},  {"-1", false, -1},
        {"2.5", false, -1},          {"true", false, -1},         {"12", false, -1},
        {"3", false, 3},             {"11", false, 11},           {nullptr, false, 0},
        {"64", true, 64},            {"67", true, 67},            {"68", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot ? c.slot : "(none)");
        std::string row = std::string(R"({"player_id":"px","display_name":"X")") +
                          (c.slot ? std::string(R"(,"slot":)") + c.slot : "") + "}";
        // The oversized spectator base must not be adopted; it is checked to be 64 below. Our own
        // row always follows in "slots", so each case can also confirm that seat 1 is still ours.
        std::string msg = std::string(R"({"op":"lobby_update","spectator_slot_base":2147483647,)") +
                          (c.spectator ? R"("spectators":[)" + row + "],"  : "") + R"("slots":[)" +
                          (c.spectator ? "" : row + ",") + R"({"slot":1,"player_id":"p1","display_name":"Ann"}]})";
        // Every case uses the same player px, so the record of members already logged has to be
        // cleared, or later refusals would stay silent.
        qnet_lobby_seat_log_reset();
        g_now += 10000;  // a fresh log window
        StderrCapture err;
        // The same update three times: a refused row must still give only one log line.
        for (int update = 0; update < 3; ++update) lobby_feed(msg);
        const QnetLobbyState* s = qnet_lobby_state();
        EXPECT_EQ(s->launch.spectator_slot_base, 64);
        EXPECT_EQ(s->launch.local_slot, 1) << "the real seat stays ours";
        int kept = -1;
        for (int i = 0; i < s->member_count; ++i)
            if (strcmp(s->members[i].player_id, "px") == 0) kept = s->members[i].slot;
        EXPECT_EQ(kept, c.seat);
        // The update's rows replace the member list, so Hal from the join is gone: Ann alone
        // remains after a refusal, or Ann and px when the row is kept.
        EXPECT_EQ(s->member_count, c.seat < 0 ? 1 : 2);
        EXPECT_EQ(count_of(err.text(), "refused: seat"), c.seat < 0 ? 1u : 0u) << err.text();
        // The log quotes the seat as it stood in the JSON, including the quotes of a text value.
        if (c.seat < 0 && c.slot) {
            EXPECT_NE(err.text().find(std::string("(player \"px\") refused: seat ") + c.slot + " is no seat"),
                      std::string::npos)
                << err.text();
        }
    }

    // Fresh names in a flood: a few lines per window, the rest counted.
    std::string flood = R"({"op":"lobby_update","slots":[)";
    // Forty different names, so logging once per member does not hold the output down; the limit
    // per window must. Four lines are printed and the other 36 are only counted.
    for (int i = 0; i < 40; ++i) flood += R"({"slot":"1","player_id":"f)" + std::to_string(i) + R"("},)";
    flood += R"({"slot":1,"player_id":"p1"}]})";
    g_now += 10000;
    StderrCapture err;
    lobby_feed(flood);
    EXPECT_EQ(count_of(err.text(), "refused: seat"), 4u) << err.text();
    g_now += 10000;
    // The next refusal, in a new window, prints the count held from the last one: 40 less the 4
    // logged.
    lobby_feed(R"({"op":"lobby_update","slots":[{"slot":null,"player_id":"late"}]})");
    EXPECT_NE(err.text().find("qnet_lobby: 36 more member row(s) with no seat were refused unlogged"), std::string::npos)
        << err.text();

    // 40 lies in the gap between player seats 0..11 and spectator seats 64..67, so it is no seat
    // either.
    const struct {
        const char* from_slot;
        int seat;
    } askers[] = {{"1", 1}, {"65", 65}, {"1099511627776", -1}, {R"("0")", -1}, {"null", -1}, {"40", -1}};
    for (const auto& a : askers) {
        lobby_feed(std::string(R"({"op":"seat_swap_ask","asker_player_id":"p0","asker_name":"Hal","from_slot":)") +
                   a.from_slot + "}");
        char name[64];
        // Starts at -2 so that a seat never written can be told from -1, the answer for unknown.
        // The ask itself is still reported in that case.
        int seat = -2;
        ASSERT_EQ(qnet_lobby_swap_ask(name, sizeof(name), &seat), 1);
        EXPECT_EQ(seat, a.seat) << a.from_slot;
    }
}

// A flood of refused rows with no later refusal still leaves its count: it
// is printed once the window ends, from the pump. A second member on a seat
// another member holds (a second player on seat 0, a spectator on a seat a
// player holds) is refused, and the first keeps the seat.
TEST_F(LobbyMessages, HeldRefusalsAreCountedAtTheWindowEndAndASeatIsHeldOnce) {
    join_as_guest();
    qnet_lobby_seat_log_reset();
    g_now += 10000;
    std::string flood = R"({"op":"lobby_update","slots":[)";
    // Thirty refused rows: 4 are logged and 26 are held for the count.
    for (int i = 0; i < 30; ++i) flood += R"({"slot":"1","player_id":"f)" + std::to_string(i) + R"("},)";
    flood += R"({"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}]})";
    {
        // The inner block ends this capture before the cases below open their own.
        StderrCapture err;
        lobby_feed(flood);
        qnet_lobby_pump();
        EXPECT_EQ(count_of(err.text(), "refused unlogged"), 0u) << "the window is still open\n" << err.text();
        g_now += 10000;
        // The first pump after the window ends prints the held count; the second must not print it
        // again, hence exactly one match.
        qnet_lobby_pump();
        qnet_lobby_pump();
        EXPECT_EQ(count_of(err.text(), "qnet_lobby: 26 more member row(s) with no seat were refused unlogged"), 1u)
            << err.text();
    }
    // Each case puts two members on one seat. Message order alone decides: the later row is
    // refused, even when it is our own.
    const struct {
        const char* name;
        const char* rows;  // members after Hal (p0, seat 0) and Ann (p1, seat 1)
        const char* refused_id;
        int seat;
    } cases[] = {
        {"a second player on seat 0", R"("slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"},)"
                                      R"({"slot":0,"player_id":"px"}])",
         "px", 0},
        {"a spectator on a player's seat", R"("slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"},)"
                                           R"({"slot":64,"player_id":"pa"}],"spectators":[{"slot":64,"player_id":"pb"}])",
         "pb", 64},
        {"our own row after another on our seat", R"("slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"pz"},)"
                                                  R"({"slot":1,"player_id":"p1"}])",
         "p1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qnet_lobby_seat_log_reset();
        g_now += 10000;
        StderrCapture err;
        lobby_feed(std::string(R"({"op":"lobby_update","spectator_slot_base":64,)") + c.rows + "}");
        const QnetLobbyState* s = qnet_lobby_state();
        int holders = 0;
        bool refused_kept = false;
        // Checks both halves of the rule: exactly one member holds the seat, and it is not the
        // refused one.
        for (int i = 0; i < s->member_count; ++i) {
            holders += s->members[i].slot == c.seat;
            refused_kept = refused_kept || strcmp(s->members[i].player_id, c.refused_id) == 0;
        }
        EXPECT_EQ(holders, 1);
        EXPECT_FALSE(refused_kept);
        EXPECT_NE(err.text().find(std::string("(player \"") + c.refused_id + "\") refused: seat " +
                                  std::to_string(c.seat) + " is already held by another member"),
                  std::string::npos)
            << err.text();
    }
}

// A peer address with control characters is never a match address.
TEST_F(LobbyMessages, APeerAddressWithControlCharactersIsRefused) {
    join_as_guest();
    // Unlike names and chat, an address is not cleaned and then used. It is refused whole, and the
    // launch ends with the same reason as one that named no endpoint.
    lobby_feed(R"({"op":"launch","host_endpoint":"10.0.0.1\u001b[2J:7777"})");
    EXPECT_STREQ(qnet_lobby_launch_record()->peer_endpoint, "");
    EXPECT_EQ(qnet_lobby_launch_ready(), 0);
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "missing_endpoints");
    // The three bytes are U+202E in UTF-8, the override that the JSON messages above write as an
    // escape.
    EXPECT_EQ(qnet_lobby_valid_hostport("host\xe2\x80\xae:7777"), 0);
    EXPECT_EQ(qnet_lobby_valid_hostport("lobby.example:7777"), 1);
}

// Our own names leave cleaned as well.
TEST_F(LobbyMessages, OwnNamesAreSentClean) {
    StderrCapture err;
    // Changing the name after the welcome sends a new hello at once. ESC, BEL, U+202E and U+009B
    // are dropped from it.
    qnet_lobby_set_display_name("A\x1b]0;x\x07\xe2\x80\xae" "nn\xc2\x9b");
    auto sent = cap.take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), R"({"op":"hello","display_name":"A]0;xnn","game_name":"Boltrunner"})");
    lobby_feed(R"({"op":"welcome","player_id":"p1"})");
    // The log shows a question mark for each character that the message drops, one for a
    // multi-byte character too, so it is written from the name as it was set.
    EXPECT_NE(err.text().find("qnet_lobby: hello as \"A?]0;x??nn?\""), std::string::npos) << err.text();
}

TEST_F(LobbyMessages, NeedModsAndErrors) {
    StderrCapture err;
    // An empty list is still a refusal and sets the same reason, with an extra line in the log to
    // explain it.
    lobby_feed(R"({"op":"need_mods","mods":[],"can_transfer":true})");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "need_mods");
    EXPECT_NE(err.text().find("qnet_lobby: refused - this lobby needs 0 mod(s) this build does not have (server "
                              "can_transfer=1)\nqnet_lobby:   the server named none, which means it read a plan it "
                              "could not parse -- check the host's build\n"),
              std::string::npos)
        << err.text();
    // The line break in the id is logged as a question mark, so text from the server cannot start
    // a log line of its own.
    lobby_feed(R"({"op":"need_mods","mods":[{"id":"x\nFAKE","ver":"1","n":"Wide"}]})");
    EXPECT_NE(err.text().find("qnet_lobby:   missing x?FAKE@1 - Wide\n"), std::string::npos) << err.text();
    EXPECT_EQ(qnet_lobby_missing_mod_count(), 1);
    lobby_feed(R"({"op":"error","code":"bad_password"})");
    EXPECT_STREQ(qnet_lobby_launch_record()->reason, "bad_password");
    EXPECT_EQ(qnet_lobby_launch_record()->valid, 0);
    // An array is valid JSON but not an object, so it counts the same as plain garbage: two bad
    // messages, one log line.
    lobby_feed("[1,2]");
    lobby_feed("not json");
    EXPECT_EQ(count_of(err.text(), "not JSON objects"), 1u) << "rate-limited";
}

// Runs without the fixture, over a real connection and with the real clock: create a room, chat,
// start, receive the launch, then get kicked.
TEST(LobbyRoomFlow, CreateStartAndLaunchAgainstTheStandIn) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    // Drops what earlier tests left connected before the client is set up anew.
    qnet_lobby_close();
    QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, ""};
    qnet_lobby_configure(&id);
    qnet_lobby_set_display_name("Ann");
    ASSERT_EQ(qnet_lobby_connect(server.url().c_str()), 0);
    // Replies are handled only while the client is pumped, so each step pumps until its effect
    // shows or the time limit passes.
    ASSERT_TRUE(pump_until([] { return qnet_lobby_is_welcomed() != 0; }, 10000));
    ASSERT_EQ(qnet_lobby_create("Room", "", "", "", "0.0.0.0:7790", nullptr, 2), 0);
    // No call here sets the ready state; the client does that itself, and the test waits for it
    // before starting the match.
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_room() != 0 && qnet_lobby_self_ready() != 0; }, 10000));
    EXPECT_EQ(qnet_lobby_is_host(), 1);
    ASSERT_EQ(qnet_lobby_chat("hello room"), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_chat_count() > 0; }, 10000));
    QnetLobbyChat c;
    qnet_lobby_chat_at(0, &c);
    EXPECT_STREQ(c.text, "hello room");
    EXPECT_EQ(c.is_self, 1);
    ASSERT_EQ(qnet_lobby_start(nullptr), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_launch_ready() != 0; }, 10000));
    QnetLobbyLaunch l;
    EXPECT_EQ(qnet_lobby_get_launch(&l), 1);
    // The port is the one from the bind address given to create, while local_bind repeats that
    // address unchanged.
    EXPECT_STREQ(l.host_endpoint, "127.0.0.1:7790");
    EXPECT_STREQ(l.local_bind, "0.0.0.0:7790");
    // A scripted message to this client: kicked ends the room.
    server.cmd({{"cmd", "send_to"}, {"player", qnet_lobby_player_id()}, {"text", R"({"op":"kicked"})"}});
    ASSERT_TRUE(pump_until([] { return qnet_lobby_in_room() == 0; }, 10000));
    auto msgs = server.messages();
    // A lower bound, with only the first message compared, so the test does not depend on the
    // exact number of messages sent.
    ASSERT_GE(msgs.size(), 6u);
    EXPECT_EQ(msgs[0], R"({"op":"hello","display_name":"Ann","game_name":"Boltrunner"})");
    qnet_lobby_close();
}

TEST_F(LobbyMessages, ChatLinesAreFilteredExceptSystemLinesAndReportsGoOut) {
    unsetenv("QNET_CHAT_FILTER");
    // The test supplies its own word list, so the result does not depend on any other.
    qnet_chat_filter_use_list("darn\n");
    join_as_guest();
    // The matched word is replaced by one star per letter, and the rest of the line stays.
    lobby_feed(R"({"op":"chat","text":"oh darn","from_player_id":"p0","mid":"m9"})");
    lobby_feed(R"({"op":"chat","text":"darn","system":true})");
    QnetLobbyChat c;
    qnet_lobby_chat_at(0, &c);
    EXPECT_STREQ(c.text, "oh ****");
    qnet_lobby_chat_at(1, &c);
    EXPECT_STREQ(c.text, "darn") << "system lines are stored as sent";
    // The report names the line by the id the server gave it and carries no chat text.
    const char* mids[] = {"m9"};
    ASSERT_EQ(qnet_lobby_report_chat(mids, 1, "abuse", "x"), 0);
    std::string sent = cap.last();
    // With start position 0, rfind acts as a "begins with" test. The message is checked in two
    // parts because the port between them is not fixed.
    EXPECT_EQ(sent.rfind(R"({"op":"chat_report","v":1,"reason":"abuse","note":"x","game":"Boltrunner",)"
                         R"("game_version":"1.0","platform":"linux","server":"ws://127.0.0.1:)",
                         0),
              0u)
        << sent;
    EXPECT_NE(sent.find(R"("lobby":"L1","scope":"lobby","mids":["m9"]})"), std::string::npos) << sent;
}
