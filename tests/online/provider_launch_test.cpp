// Launch records: the seat map in both modes, the online check against a
// lobby state set by hand (refusals, spectators, the seat table), and the
// LAN record's delay and endpoints.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <unistd.h>
#include "launcher/host_desc.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_caps.h"
#include "online/lan/lan_room.h"
#include "online/lobby/lobby_state.h"
#include "online/netplay_provider.h"
#include "online/provider/provider_state.h"
#include "support/online/stderr_capture.h"
#include "platform/net.h"
#include "support/fixtures.h"

namespace {

// Checks how launch records are built or refused, and how a LAN room is reopened, rejoined or
// created after a match. The fixture starts a provider in a fresh folder, and the tests then write
// straight into the global lobby and provider state, so no lobby server is needed. That state
// outlives a test: TearDown clears the planted lobby fields, and loops shut the provider down
// before the next start(). The timing tests replace the clock with one they step by hand and must
// put back. Several tests also match the text captured from stderr.
std::string g_dir;
// Lets tests tell that the callback ran for an accepted launch and stayed out of a refused one.
int g_on_launch_calls;

int join_path(void*, const char* name, char* out, size_t capacity) {
    int n = snprintf(out, capacity, "%s/%s", g_dir.c_str(), name);
    // A cut path is reported as failure, since snprintf returns the length the full text would
    // have needed.
    return n > 0 && static_cast<size_t>(n) < capacity ? 1 : 0;
}

void on_launch(void*, const QnetMatchCaps*, VintrelNetplayLaunch* l) {
    ++g_on_launch_calls;
    // A recognisable value: finding it in the caller's record shows that the callback can still
    // change the record before it is handed out.
    l->input_player = 7;
}

// Gives each test a provider and a way to plant a lobby launch. ops is null until start() has run,
// so start() comes first in each test.
class Launch : public ::testing::Test {
protected:
    const VintrelNetplayOps* ops = nullptr;
    // The argument picks the seat mode: 1 keeps lobby slots as seat numbers, 0 numbers the seats
    // anew with the host at 0.
    void start(int slots_are_seats) {
        g_dir = fresh_temp_dir("launch");
        g_on_launch_calls = 0;
        VintrelNetplayConfig c{};
        c.game_name = "Boltrunner";
        c.version = "0.2.0";
        c.platform = "nes";
        c.max_seats = 4;
        c.slots_are_seats = slots_are_seats;
        c.path_join = join_path;
        c.on_launch = on_launch;
        ASSERT_EQ(vintrel_netplay_init(&c), 0);
        ops = vintrel_netplay_provider();
    }
    void TearDown() override {
        // Tests that loop have already shut the provider down by now, so shutdown must tolerate a
        // second call.
        vintrel_netplay_shutdown();
        QnetLobbyState* s = qnet_lobby_state();
        s->launch_ready = 0;
        s->member_count = 0;
        s->host = 0;
        s->host_player_id[0] = s->player_id[0] = 0;
        memset(&s->launch, 0, sizeof(s->launch));
        qnet_lobby_clear_room_caps();
    }
    // A lobby launch for this client in `slot`, with members in the listed slots.
    static void lobby_launch(int session, int slot, std::initializer_list<int> member_slots, int host_slot) {
        QnetLobbyState* s = qnet_lobby_state();
        // Also drops flags such as is_spectator and host_spectates from an earlier launch, so
        // tests must set those after this helper.
        memset(&s->launch, 0, sizeof(s->launch));
        s->launch.session_id = session;
        s->launch.local_slot = slot;
        s->launch.max_slots = 2;
        snprintf(s->launch.local_bind, sizeof(s->launch.local_bind), "0.0.0.0:7777");
        snprintf(s->launch.peer_endpoint, sizeof(s->launch.peer_endpoint), "127.0.0.1:7778");
        s->launch_ready = 1;
        s->member_count = 0;
        for (int m : member_slots) {
            QnetLobbyMember* row = &s->members[s->member_count++];
            memset(row, 0, sizeof(*row));
            row->slot = m;
            snprintf(row->player_id, sizeof(row->player_id), "p%d", m);
        }
        // Ids are "p" plus the slot, which ties this client and the host to their member rows.
        // Slot 1 with host slot 0 gives "p1" and "p0", and host becomes 0.
        snprintf(s->player_id, sizeof(s->player_id), "p%d", slot);
        snprintf(s->host_player_id, sizeof(s->host_player_id), "p%d", host_slot);
        s->host = slot == host_slot;
        QnetMatchCaps* caps = &s->room_caps;
        // Resets the variant and the mod set as well, so a case that needs them writes them after
        // the call.
        memset(caps, 0, sizeof(*caps));
        caps->valid = 1;
        // Above the highest delay a record carries, so the record test can see it being limited.
        caps->input_delay = 30;
        caps->input_prediction = 1;
        caps->rollback = 1;
    }
};

TEST_F(Launch, SeatMapTable) {
    // In the second row the seats are the slots 1, 3, 3, 9 and -1: the repeated 3 counts once,
    // while 9 and -1 lie outside the four seats and are dropped. The mask has bits 1 and 3 set,
    // which is 2 + 8 = 0xA.
    struct Case {
        int slots_are_seats;
        std::initializer_list<int> slots;
        int host, own, is_host;
        int local, count, mask;
        int e0, e1, e2;
    } cases[] = {
        {1, {0, 1}, 0, 1, 0, 1, 2, 3, 0, 1, -1},
        {1, {1, 3, 3, 9, -1}, 1, 3, 0, 3, 4, 0xA, -1, 1, -1},
        {0, {2, 5}, 5, 2, 0, 1, 2, 3, 5, 2, -1},
        {0, {2, 5}, 5, 5, 1, 0, 2, 3, 5, 2, -1},
        {0, {4}, 4, 4, 1, 0, 2, 1, 4, -1, -1},
        {1, {0}, 0, 0, 1, 0, 2, 1, 0, -1, -1},
    };
    for (const Case& c : cases) {
        start(c.slots_are_seats);
        std::vector<int> slots(c.slots);
        VintrelSeatMap m;
        // With slots_are_seats 0, slots 2 and 5 with host 5 become the entries 5, 2: the host
        // takes seat 0 and the other member seat 1, so local is 1 for slot 2 and 0 for slot 5.
        vintrel_netplay_seat_map(slots.data(), static_cast<int>(slots.size()), c.host, c.own, c.is_host, &m);
        EXPECT_EQ(m.local, c.local);
        // Not the number of players: in mode 1 it is the highest seat plus one, so seats 1 and 3
        // give 4. It does not go below 2, even with one member.
        EXPECT_EQ(m.count, c.count);
        EXPECT_EQ(m.mask, c.mask);
        EXPECT_EQ(m.entries[0], c.e0);
        EXPECT_EQ(m.entries[1], c.e1);
        EXPECT_EQ(m.entries[2], c.e2);
        // Each case needs its own initialisation, because the seat mode is part of the
        // configuration.
        vintrel_netplay_shutdown();
    }
}

TEST_F(Launch, OnlineRecordFromTheLobbyLaunch) {
    start(1);
    lobby_launch(41, 1, {0, 1}, 0);
    EXPECT_EQ(ops->poll_launch(nullptr), 1);
    VintrelNetplayLaunch l{};
    ASSERT_EQ(ops->check_launch(nullptr, &l), 1);
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.local_slot, 1);
    EXPECT_EQ(l.session_id, 41);
    // The planted room caps ask for 30, and the record stops at 20.
    EXPECT_EQ(l.input_delay, 20);
    // The caps hold 1, so the record does not simply copy that field.
    EXPECT_EQ(l.prediction, 2);
    EXPECT_EQ(l.players, 2);
    EXPECT_EQ(l.seats, 2);
    // Seats 0 and 1 are taken: 1 + 2 = 3.
    EXPECT_EQ(l.occupied_mask, 3);
    EXPECT_EQ(l.seat_map[1], 1);
    EXPECT_STREQ(l.bind, "0.0.0.0:7777");
    EXPECT_STREQ(l.peer, "127.0.0.1:7778");
    EXPECT_EQ(g_on_launch_calls, 1);
    EXPECT_EQ(l.input_player, 7) << "the callback sees the record";
    // After clearing, neither the poll nor the check reports the launch any more.
    ops->clear_launch(nullptr);
    EXPECT_EQ(ops->poll_launch(nullptr), 0);
    EXPECT_EQ(ops->check_launch(nullptr, &l), 0);
}

TEST_F(Launch, RefusalsPrintOncePerSession) {
    struct Case {
        int variant, mods, host_spectates, in_table;
        const char* code;
    } cases[] = {
        {5, 0, 0, 1, "unsupported_session_variant"},
        {0, 1, 0, 1, "mods_unsupported"},
        {0, 0, 1, 1, "host_spectates_unsupported"},
        {0, 0, 0, 0, "not_in_seat_table"},
    };
    for (const Case& c : cases) {
        start(1);
        StderrCapture err;
        // The launch is planted again in each round because the refusal clears launch-ready. The
        // second round must set the error code again but print no second line.
        for (int round = 0; round < 2; ++round) {
            lobby_launch(77, 1, {0}, 0);
            if (c.in_table) lobby_launch(77, 1, {0, 1}, 0);
            QnetLobbyState* s = qnet_lobby_state();
            // Slot 1 is missing from the member list here, and the launch names no local slot
            // either.
            if (!c.in_table) s->launch.local_slot = -1;
            // Written after lobby_launch, which zeroes both the caps and the launch.
            s->room_caps.session_variant = c.variant;
            if (c.mods) snprintf(s->room_caps.mod_set, sizeof(s->room_caps.mod_set), "a@1");
            s->launch.host_spectates = c.host_spectates;
            VintrelNetplayLaunch l{};
            EXPECT_EQ(ops->check_launch(nullptr, &l), 0) << c.code;
            EXPECT_STREQ(ops->last_error(nullptr), c.code);
            EXPECT_EQ(qnet_lobby_launch_ready(), 0) << "a refusal clears launch-ready";
        }
        // All cases reuse session 77, so a refusal reported in one case must not silence the next.
        EXPECT_EQ(count_of(err.text(), "netplay: refusing to launch session 77 - "), 1u) << c.code << err.text();
        EXPECT_EQ(g_on_launch_calls, 0);
        vintrel_netplay_shutdown();
    }
}

TEST_F(Launch, SpectatorWithoutRelaySlotGetsNoErrorText) {
    start(1);
    // This client sits in slot 3, outside the two member rows and the two match slots.
    lobby_launch(9, 3, {0, 1}, 0);
    qnet_lobby_state()->launch.is_spectator = 1;
    StderrCapture err;
    VintrelNetplayLaunch l{};
    EXPECT_EQ(ops->check_launch(nullptr, &l), 0);
    // Unlike the refusals above, this case leaves the error text empty, and only stderr tells the
    // reason.
    EXPECT_STREQ(ops->last_error(nullptr), "");
    EXPECT_NE(err.text().find("the host published no spectator relay slot (lobby seat 3)"), std::string::npos);
}

TEST_F(Launch, LanRecordDelayAndEndpoints) {
    // The room's delay wins unless it is 0, when the local preference is used; the result is kept
    // within 2 to 20. So 1 becomes 2, 25 becomes 20, 0 with preference 9 gives 9, and 4 with
    // preference 9 stays 4.
    struct Case {
        int room_delay, pref, host;
        int delay;
    } cases[] = {{1, 1, 1, 2}, {25, 6, 1, 20}, {0, 9, 0, 9}, {4, 9, 0, 4}};
    for (const Case& c : cases) {
        start(1);
        VintrelProviderState* p = vintrel_netplay_state();
        QnetLanRoom room{};
        snprintf(room.endpoint, sizeof(room.endpoint), "127.0.0.1:17790");
        room.input_delay = c.room_delay;
        p->pref_delay = c.pref;
        p->lan_host = c.host;
        // A guest has both flags set, a host neither.
        p->lan_joined = p->lan_linked = !c.host;
        vintrel_netplay_lan_launch(&room);
        VintrelNetplayLaunch l{};
        ASSERT_EQ(ops->check_launch(nullptr, &l), 1);
        EXPECT_EQ(l.input_delay, c.delay);
        EXPECT_EQ(l.session_id, 1) << "start id 0 becomes 1";
        EXPECT_EQ(l.players, 2);
        EXPECT_EQ(l.seats, 2);
        EXPECT_EQ(l.local_slot, c.host ? 0 : 1);
        // The host listens on all addresses at the room's port and has no peer to name yet. The
        // guest binds port 0, which lets the system choose, and uses the room's endpoint as its
        // peer.
        EXPECT_STREQ(l.bind, c.host ? "0.0.0.0:17790" : "0.0.0.0:0");
        EXPECT_STREQ(l.peer, c.host ? "" : "127.0.0.1:17790");
        // The roles were only planted, so they are taken back before the shutdown.
        p->lan_host = p->lan_joined = p->lan_linked = 0;
        vintrel_netplay_shutdown();
    }
}

} // namespace

namespace {

// Global because the clock source is a plain function without a context argument.
uint64_t g_fake_now;
uint64_t fake_now() { return g_fake_now; }

// A LAN guest whose host never listens again: re-joining starts after the
// match and gives up 30000 ms later with "lan_rejoin_timeout".
TEST_F(Launch, GuestLeavesWhenTheHostNeverTakesItBack) {
    start(1);
    VintrelProviderState* p = vintrel_netplay_state();
    p->lan_joined = p->lan_linked = 1;
    snprintf(p->rejoin_target, sizeof p->rejoin_target, "127.0.0.1:47191");
    snprintf(p->room.endpoint, sizeof p->room.endpoint, "127.0.0.1:47191");
    g_fake_now = 1000000;
    // From here provider time moves only when the test changes it, so the 30 seconds need no real
    // waiting.
    qnet_set_now_source(fake_now);
    StderrCapture err;
    vintrel_netplay_reopen_room();
    EXPECT_EQ(p->rejoining, 1);
    EXPECT_EQ(ops->in_room(nullptr), 1);
    // 29999 ms after the start is still inside the limit; the 2 ms added below make 30001, just
    // past it.
    g_fake_now += 29999;
    // Polling for a launch is what moves the re-join along, including its time limit.
    ops->poll_launch(nullptr);
    EXPECT_EQ(p->rejoining, 1) << "still inside the limit";
    g_fake_now += 2;
    ops->poll_launch(nullptr);
    // Restored before the remaining checks, so that later tests run on real time.
    qnet_set_now_source(nullptr);
    std::string text = err.text();
    EXPECT_NE(text.find("vintrel_netplay: LAN rematch: re-joining the host at 127.0.0.1:47191\n"), std::string::npos);
    EXPECT_NE(text.find("the host at 127.0.0.1:47191 did not take the guest back within 30000 ms -- leaving the room"),
              std::string::npos)
        << text;
    EXPECT_STREQ(ops->last_error(nullptr), "lan_rejoin_timeout");
    EXPECT_EQ(ops->in_room(nullptr), 0);
}

// A match that ended with the host silent ended because the host is gone:
// the guest leaves the room at once instead of waiting to be taken back.
// The way back names the LAN list for a LAN room and the online one else.
TEST_F(Launch, GuestOfASilentHostLeavesAtOnce) {
    start(1);
    VintrelProviderState* p = vintrel_netplay_state();
    p->lan_joined = p->lan_linked = 1;
    snprintf(p->rejoin_target, sizeof p->rejoin_target, "127.0.0.1:47195");
    snprintf(p->room_address, sizeof p->room_address, "127.0.0.1:47195");
    StderrCapture err;
    // Must be set before the return call: this error is what tells it that the host is gone, so
    // that it leaves instead of re-joining.
    vintrel_netplay_set_error("peer_disconnected");
    QuiHostDesc d{};
    vintrel_netplay_return_to_room(&d, 1);
    EXPECT_EQ(p->rejoining, 0);
    EXPECT_EQ(ops->in_room(nullptr), 0);
    EXPECT_STREQ(ops->last_error(nullptr), "lan_host_gone");
    EXPECT_EQ(d.open_online_page, 2) << "back to the LAN list";
    EXPECT_STREQ(d.return_message, "127.0.0.1:47195");
    EXPECT_EQ(err.text().find("re-joining"), std::string::npos) << err.text();

    // Not in a LAN room: the online list, and no LAN address to show.
    QuiHostDesc online{};
    // The call above already took the guest out of the LAN room, so the same call now takes the
    // online way back.
    vintrel_netplay_return_to_room(&online, 1);
    EXPECT_EQ(online.open_online_page, 1);
    EXPECT_EQ(online.return_message, nullptr);
}

// The host's port still held: one warning, retries every 500 ms, then listening.
TEST_F(Launch, HostRelistensUntilThePortIsFree) {
    start(1);
    VintrelProviderState* p = vintrel_netplay_state();
    QnetLanHost* squatter = nullptr;
    // Takes the port before the host tries to, so the first attempt to listen again fails.
    ASSERT_EQ(qnet_lan_direct_listen(&squatter, "0.0.0.0:47193"), 0);
    p->lan_host = 1;
    snprintf(p->room.endpoint, sizeof p->room.endpoint, "127.0.0.1:47193");
    snprintf(p->room.guest_name, sizeof p->room.guest_name, "Bob");
    g_fake_now = 5000;
    qnet_set_now_source(fake_now);
    StderrCapture err;
    vintrel_netplay_reopen_room();
    EXPECT_EQ(p->room.guest_name[0], 0) << "the guest seat is free";
    EXPECT_EQ(p->relisten_pending, 1) << "another room's socket holds the port";
    // Three steps of 100 ms reach 5300, short of the retry due 500 ms after the failure at 5000,
    // so no new attempt or warning follows.
    for (int i = 0; i < 3; ++i) {
        g_fake_now += 100;
        vintrel_netplay_relisten_step();
    }
    // Has to happen before the next step that is due, or the retry would find the port still
    // taken.
    qnet_lan_close(&squatter);
    // The clock now reads 5800, past the 500 ms gap, so this step tries again and succeeds.
    g_fake_now += 500;
    vintrel_netplay_relisten_step();
    qnet_set_now_source(nullptr);
    std::string text = err.text();
    EXPECT_EQ(count_of(text, "Direct IP re-listen on 0.0.0.0:47193 failed (port still held?) -- retrying"), 1u) << text;
    EXPECT_EQ(p->relisten_pending, 0);
    EXPECT_NE(p->host, nullptr);
    EXPECT_NE(text.find("LAN rematch: listening on 0.0.0.0:47193 again"), std::string::npos) << text;
    p->lan_host = 0;
}

// A LAN room on a port another program holds is not created: the port is
// not shared, nothing is published (a guest's request would reach the other
// program), and the caller gets -4, the port's own answer.
TEST_F(Launch, RoomOnATakenPortIsNotCreated) {
    start(1);
    QnetLanHost* squatter = nullptr;
    ASSERT_EQ(qnet_lan_direct_listen(&squatter, "0.0.0.0:47196"), 0);
    StderrCapture err;
    char bind[64] = "127.0.0.1:47196";
    EXPECT_EQ(ops->create_room(nullptr, "Den", bind, "", nullptr, 1, 4), -4);
    EXPECT_NE(err.text().find("vintrel_netplay: Direct IP listen failed on 0.0.0.0:47196; the room is not created\n"),
              std::string::npos)
        << err.text();
    EXPECT_EQ(vintrel_netplay_state()->host, nullptr);
    // A non-zero result from access means that the registry file does not exist.
    EXPECT_NE(access(vintrel_netplay_registry_path(), F_OK), 0) << "nothing is published";
    EXPECT_EQ(ops->in_room(nullptr), 0);
    EXPECT_EQ(ops->is_host(nullptr), 0);
    EXPECT_STREQ(ops->last_error(nullptr), "") << "no two-seat note for a room that is not there";
    qnet_lan_close(&squatter);
    // Once the port is free the same room is created and published.
    EXPECT_EQ(ops->create_room(nullptr, "Den", bind, "", nullptr, 1, 2), 0);
    // The second attempt reuses the bind array from the failed one and now owns a listening
    // socket.
    EXPECT_NE(vintrel_netplay_state()->host, nullptr);
    EXPECT_EQ(access(vintrel_netplay_registry_path(), F_OK), 0);
    // This room is really open and published, so it is left properly before TearDown.
    vintrel_netplay_leave();
}

} // namespace
