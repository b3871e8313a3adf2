// Golden texts of every lobby request, read back from the pre-handshake
// queue of a client whose server never answers the upgrade.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "lobby_capture.h"
#include "online/lobby/lobby_state.h"
#include "support/online/standin.h"

namespace {

// Gives each test a client that is configured, open and known to itself as p1, with cap reading
// back the frames it queues. The client's settings are process-wide, so SetUp puts back every one
// a test changes: identity, spectator preference, mod offer hook and display name.
class LobbyRequests : public ::testing::Test {
protected:
    LobbyCapture cap;
    void SetUp() override {
        // The environment can override the version, and an inherited value would change the golden
        // texts, which expect 1.0.
        unsetenv("QNET_LOBBY_GAME_VERSION");
        QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, ""};
        qnet_lobby_configure(&id);
        qnet_lobby_set_spectate_pref(0);
        qnet_lobby_set_mod_offer_hook(nullptr, nullptr);
        qnet_lobby_set_display_name("Ann");
        ASSERT_TRUE(cap.open());
        // No server reply arrives here to assign an id, so the test writes it into the state. It
        // must equal the player in slot 0 of enter_as_host, or the client would not find itself in
        // the host's seat.
        snprintf(qnet_lobby_state()->player_id, sizeof(qnet_lobby_state()->player_id), "p1");
    }
    void TearDown() override { qnet_lobby_set_mod_offer_hook(nullptr, nullptr); }
    // Feeds the server's reply to a create, which puts the client in room L1 as host with Bob in
    // slot 1. The final take() discards anything queued meanwhile, so a test starts from an empty
    // queue.
    void enter_as_host() {
        lobby_feed(R"({"op":"created","lobby_id":"L1","host_endpoint":"","slots":[{"slot":0,"player_id":"p1","display_name":"Ann"},{"slot":1,"player_id":"p2","display_name":"Bob"}]})");
        cap.take();
    }
};

// Everything not set here is zero. The writer leaves out input_prediction, session_variant and
// relay when they are zero, which is why the create text lacks them and the set_match_caps text
// has them.
QnetMatchCaps sample_caps() {
    QnetMatchCaps c{};
    c.valid = 1;
    c.input_delay = 4;
    c.rollback = 1;
    return c;
}

// Fills only the id and version. The empty n and f in the golden text therefore depend on the
// entry arriving with its other fields already empty.
int one_package(QnetModEntry* out, int, void*) {
    snprintf(out[0].id, sizeof(out[0].id), "wide");
    snprintf(out[0].version, sizeof(out[0].version), "1.2");
    return 1;
}

// Fills every entry it is given with an id of at least 91 characters, numbered so that no two are
// equal. The total is what makes the offer too large, not a single bad entry.
int huge_offer(QnetModEntry* out, int max, void*) {
    for (int i = 0; i < max; ++i) {
        snprintf(out[i].id, sizeof(out[i].id), "%s%d", std::string(90, 'i').c_str(), i);
        snprintf(out[i].version, sizeof(out[i].version), "1");
    }
    return max;
}

} // namespace

// Runs as one sequence on one connection: identity, spectator preference and caps set in one step
// still hold in the next. None of the requests is answered, so the client stays outside a room
// throughout.
TEST_F(LobbyRequests, OutsideARoom) {
    qnet_lobby_hello();
    EXPECT_EQ(cap.last(), R"({"op":"hello","display_name":"Ann","game_name":"Boltrunner"})");
    qnet_lobby_list();
    EXPECT_EQ(cap.last(), R"({"op":"list","game_name":"Boltrunner","game_version":"1.0"})");
    // A version with a plus sign is left out of the list request, so that request names the game
    // alone.
    QnetLobbyIdentity plus{"Boltrunner", "1.0+x", nullptr, 2, 2, ""};
    qnet_lobby_configure(&plus);
    qnet_lobby_list();
    EXPECT_EQ(cap.last(), R"({"op":"list","game_name":"Boltrunner"})");
    setenv("QNET_LOBBY_GAME_VERSION", "7", 1);
    qnet_lobby_game_version("", "1.0");
    qnet_lobby_list();
    EXPECT_EQ(cap.last(), R"({"op":"list"})") << "forced, no game name: the bare form";
    unsetenv("QNET_LOBBY_GAME_VERSION");
    // Restores the name and version the create, join and desync texts below expect.
    qnet_lobby_game_version("Boltrunner", "1.0");

    QnetMatchCaps caps = sample_caps();
    qnet_lobby_set_spectate_pref(1);
    // Nine slots are asked for but 2 are sent, matching the limits in the identity. With no bind
    // address given, host_bind falls back to port 7777 on all interfaces.
    ASSERT_EQ(qnet_lobby_create("My \"Room\"", "", "", "pw", "", &caps, 9), 0);
    EXPECT_EQ(cap.last(),
              R"({"op":"create","name":"My \"Room\"","game_name":"Boltrunner","game_version":"1.0","password":"pw",)"
              R"("max_slots":2,"allow_spectators":true,"host_bind":"0.0.0.0:7777","display_name":"Ann",)"
              R"("match_caps":{"v":1,"input_delay":4,"force_turn":false,"force_input_relay":false,"rollback":true,)"
              R"("mod_plan":[],"mod_set":"","mod_cosmetic_allow":""}})");
    // Create also keeps the caps locally, before any server reply.
    EXPECT_EQ(qnet_lobby_state()->room_caps.input_delay, 4);
    // Port 0 in the bind address is replaced by 7778, the guest's default.
    ASSERT_EQ(qnet_lobby_join("L9", "", "0.0.0.0:0"), 0);
    EXPECT_EQ(cap.last(),
              R"({"op":"join","lobby_id":"L9","password":"","guest_bind":"0.0.0.0:7778","display_name":"Ann",)"
              R"("game_name":"Boltrunner","game_version":"1.0"})");
    EXPECT_EQ(qnet_lobby_join("", "", ""), -1);
    qnet_lobby_leave();
    EXPECT_EQ(cap.last(), R"({"op":"leave"})");
    // A tab counts as whitespace and becomes a space instead of being removed.
    qnet_lobby_server_chat("hey\tyou");
    EXPECT_EQ(cap.last(), R"({"op":"server_chat","game_name":"Boltrunner","text":"hey you"})");
    // The list is split at semicolons. The empty entry between a and b and the 40-character one
    // are dropped, and the quote in the last is escaped.
    qnet_lobby_set_blocks(("a;;b;" + std::string(40, 'x') + ";q\"t").c_str());
    EXPECT_EQ(cap.last(), R"({"op":"set_blocks","accounts":["a","b","q\"t"]})");
    QnetDesyncReport r{42, nullptr, 0xABCDEF01u, 0x12u, 1, nullptr};
    // The report takes its lobby id from the launch record, so it works here although no room was
    // entered.
    snprintf(qnet_lobby_state()->launch.lobby_id, 40, "L\"1");
    qnet_lobby_report_desync(&r);
    EXPECT_EQ(cap.last(),
              R"({"op":"desync_report","v":1,"lobby_id":"L\"1","game_version":"1.0","tick":42,"partition":"?",)"
              R"("mine":"abcdef01","theirs":"00000012","role":"host","disc_fp":"","mod_exempt":""})");
    // Preconditions outside a room.
    EXPECT_EQ(qnet_lobby_kick(1), -1);
    EXPECT_EQ(qnet_lobby_chat("x"), -1);
    EXPECT_EQ(qnet_lobby_signal("", 100, 0, "1"), -1);

    // With the connection closed a create or a join says why it failed.
    qnet_lobby_close();
    for (int join = 0; join < 2; ++join) {
        // Cleared in each round, so that the reason seen for the join cannot be left over from the
        // create.
        qnet_lobby_clear_error();
        EXPECT_EQ(join ? qnet_lobby_join("L9", "", "") : qnet_lobby_create("R", "", "", "", "", &caps, 2), -1);
        EXPECT_STREQ(qnet_lobby_launch_record()->reason, "lobby_not_connected") << (join ? "join" : "create");
    }
}

// Also one long sequence: the waiting swap request, the offer hook and the room's caps each affect
// the calls that follow.
TEST_F(LobbyRequests, InARoom) {
    enter_as_host();
    // Two separate ranges apply: 12 is refused, 64 to 67 are accepted and 68 is refused. Those
    // four slots are empty in this room, so the check does not ask whether anyone sits there.
    EXPECT_EQ(qnet_lobby_kick(12), -1);
    for (int slot = 64; slot <= 67; ++slot) EXPECT_EQ(qnet_lobby_kick(slot), 0) << slot;
    EXPECT_EQ(qnet_lobby_kick(68), -1);
    cap.take();
    qnet_lobby_kick(1);
    EXPECT_EQ(cap.last(), R"({"op":"kick","slot":1})");
    EXPECT_EQ(qnet_lobby_move(1, 1), -1);
    qnet_lobby_move(1, 3);
    EXPECT_EQ(cap.last(), R"({"op":"move","from_slot":1,"to_slot":3})");
    qnet_lobby_seat_move(2);
    EXPECT_EQ(cap.last(), R"({"op":"seat_move","to_slot":2})");
    EXPECT_EQ(qnet_lobby_request_swap(1), 0);
    EXPECT_EQ(cap.last(), R"({"op":"seat_swap_request","target_slot":1})");
    EXPECT_EQ(qnet_lobby_request_swap(1), -1) << "one request waits already";
    EXPECT_EQ(qnet_lobby_answer_swap(1), -1) << "no question pending";
    // The question is stored until answered. The asker's id is decoded on arrival and escaped
    // again in the answer, so its quote survives the round trip.
    lobby_feed(R"({"op":"seat_swap_ask","asker_player_id":"p\"2","asker_name":"Bob","from_slot":1})");
    EXPECT_EQ(qnet_lobby_answer_swap(1), 0);
    EXPECT_EQ(cap.last(), R"({"op":"seat_swap_answer","accept":true,"asker_player_id":"p\"2"})");
    qnet_lobby_set_ready(0);
    EXPECT_EQ(cap.last(), R"({"op":"set_ready","ready":false})");
    qnet_lobby_set_mod_offer_hook(one_package, nullptr);
    qnet_lobby_set_ready(1);
    EXPECT_EQ(cap.last(),
              R"({"op":"set_ready","ready":true,"mod_offer":{"pkgs":[{"id":"wide","ver":"1.2","n":"","f":""}]}})");
    qnet_lobby_set_mod_offer_hook(huge_offer, nullptr);
    qnet_lobby_set_ready(1);
    EXPECT_EQ(cap.last(), R"({"op":"set_ready","ready":true})") << "bare when the offer is too large";
    // The same offer that only makes set_ready go out bare stops a join altogether, with a reason
    // recorded.
    EXPECT_EQ(qnet_lobby_join("L2", "", ""), -1);
    EXPECT_STREQ(qnet_lobby_state()->launch.reason, "mod_offer_too_large");
    qnet_lobby_set_mod_offer_hook(nullptr, nullptr);

    QnetMatchCaps caps = sample_caps();
    caps.relay_host = 1;
    caps.input_prediction = 3;
    caps.session_variant = 2;
    caps.mod_plan_count = 1;
    snprintf(caps.mod_plan[0].id, 96, "wide");
    snprintf(caps.mod_plan[0].version, 32, "1.2");
    // Also updates the client's own copy of the room's caps, which the start below checks.
    qnet_lobby_set_match_caps(&caps);
    EXPECT_EQ(cap.last(),
              R"({"op":"set_match_caps","match_caps":{"v":1,"input_delay":4,"input_prediction":3,"session_variant":2,)"
              R"("force_turn":false,"force_input_relay":false,"relay":"host","rollback":true,)"
              R"("mod_plan":[{"id":"wide","ver":"1.2","n":"","f":""}],"mod_set":"","mod_cosmetic_allow":""}})");
    StderrCapture err;
    EXPECT_EQ(qnet_lobby_start(nullptr), -1);
    EXPECT_STREQ(qnet_lobby_state()->launch.reason, "peer_needs_mods");
    EXPECT_NE(err.text().find("qnet_lobby: not starting -- Bob does not have wide@1.2 (and possibly more)."),
              std::string::npos)
        << err.text();
    // Emptying the local plan removes the only obstacle, so the same call now succeeds.
    qnet_lobby_state()->room_caps.mod_plan_count = 0;
    EXPECT_EQ(qnet_lobby_start(nullptr), 0);
    EXPECT_EQ(cap.last(), R"({"op":"start"})");

    std::string long_chat(590, 'a');
    long_chat += "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"; // é x5 straddles the cut
    qnet_lobby_chat(long_chat.c_str());
    std::string sent = cap.last();
    // Cuts off the JSON before the text, then the closing quote and brace. Of the 600 bytes passed
    // in, 518 are left.
    std::string text = sent.substr(std::string(R"({"op":"chat","text":")").size());
    text.resize(text.size() - 2);
    EXPECT_EQ(text.size(), 518u);
    // The limit counts bytes after escaping: the quote takes two, leaving room for 516 of the 600
    // b's.
    qnet_lobby_chat(("\"" + std::string(600, 'b')).c_str());
    sent = cap.last();
    EXPECT_EQ(sent.size(), std::string(R"({"op":"chat","text":""})").size() + 518);
    // 517 bytes plus a two-byte character make 519, one too many, so the whole character goes and
    // 517 remain.
    std::string pad(517, 'c');
    qnet_lobby_chat((pad + "\xC3\xA9").c_str());
    EXPECT_EQ(cap.last(), R"({"op":"chat","text":")" + pad + R"("})") << "no UTF-8 sequence split";
    // Controls go (C0, DEL, C1 CSI, bidi override and isolate); a text of
    // nothing else is not sent at all.
    qnet_lobby_chat("a\x1b\x7f\xc2\x9b[2J\xe2\x80\xae\xe2\x81\xa6" "b\r\nc");
    // CR and LF each become a space, hence the two before c. The [2J is plain text once its
    // introducer is gone.
    EXPECT_EQ(cap.last(), R"({"op":"chat","text":"a[2Jb  c"})");
    for (const char* only : {"\x01\x02", "\x7f", "\xc2\x9b", "\xe2\x80\xae\xe2\x81\xa9", ""}) {
        EXPECT_EQ(qnet_lobby_chat(only), -1);
        EXPECT_EQ(qnet_lobby_server_chat(only), -1);
        // Reading the last frame also empties the queue, so an empty string proves that neither
        // call added one.
        EXPECT_EQ(cap.last(), "") << "nothing sent";
    }
    // Unlike chat, a signal keeps its newline, written as an escape.
    qnet_lobby_signal("p2", 110, 1, "x\ny");
    EXPECT_EQ(cap.last(), R"({"op":"signal","lobby_id":"L1","to_player_id":"p2","type":110,"flag":1,"text":"x\ny"})");
}

TEST_F(LobbyRequests, CapsLimits) {
    QnetMatchCaps caps = sample_caps();
    // The second entry has an id but no version, so the writer skips it although the count
    // includes it.
    caps.mod_plan_count = 2;
    snprintf(caps.mod_plan[0].id, 96, "a");
    snprintf(caps.mod_plan[1].id, 96, "noversion");
    snprintf(caps.mod_plan[0].version, 32, "1");
    char out[8192];
    ASSERT_GT(qnet_lobby_write_match_caps(out, sizeof(out), &caps), 0u);
    EXPECT_NE(std::string(out).find(R"("mod_plan":[{"id":"a","ver":"1","n":"","f":""}])"), std::string::npos);
    // Grow mod_set until the member passes 4000 bytes.
    caps.mod_plan_count = 16;
    // Each entry takes about 215 bytes of JSON, so 16 of them and the fixed fields come to nearly
    // 3,600, still under the limit. The 511 bytes of mod_set then carry it past 4,000.
    for (int i = 0; i < 16; ++i) {
        snprintf(caps.mod_plan[i].id, 96, "%s%d", std::string(80, 'x').c_str(), i);
        snprintf(caps.mod_plan[i].version, 32, "1");
        snprintf(caps.mod_plan[i].features, 192, "%s", std::string(100, 'f').c_str());
    }
    EXPECT_GT(qnet_lobby_write_match_caps(out, sizeof(out), &caps), 3500u);
    snprintf(caps.mod_set, sizeof(caps.mod_set), "%s", std::string(511, 'm').c_str());
    StderrCapture err;
    // The buffer has 8,192 bytes, so it is the message limit that makes the writer return 0, not a
    // lack of space.
    EXPECT_EQ(qnet_lobby_write_match_caps(out, sizeof(out), &caps), 0u);
    EXPECT_NE(err.text().find("with 16 mod(s); the lobby server discards anything over 4096, so nothing was published"),
              std::string::npos);
    caps.valid = 0;
    EXPECT_EQ(qnet_lobby_write_match_caps(out, sizeof(out), &caps), 0u);
}
