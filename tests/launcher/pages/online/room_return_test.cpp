// The room after a match and the LAN room's ends, through the whole
// launcher window on the real netplay provider, with a provider_driver
// process as the other player on a veth address (10.9.0.1): how the match
// ended (a leave, silence) or how the room ended (a guest gone during the
// join, a killed host, a closed room) decides the page the player comes back
// to and the one line it shows; the line goes with the next PLAY and with
// the room; leaving goes back to the LAN list, without the closed room.
#include "launcher/model_init.h"
#include "launcher/page_ids.h"
#include "launcher/page_ops.h"
#include "online/provider/provider_state.h"
#include "veth_players.h"
#include "room_entry_fixture.h"
#include <chrono>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

#define NEEDS_VETH()                                                                             \
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth pair: runs inside netns_run.sh only"; \
    ASSERT_TRUE(veth_up())

const char* const kLeft = "The other player left the match.";
const char* const kSilent = "The other player stopped responding, so the match ended.";
const char* const kGuestGone = "The other player's game stopped answering, so their seat is free again.";
const char* const kHostGone = "The host's game stopped answering, so the room is gone.";
const char* const kClosed = "The host closed the room.";
const char* const kSelfSilent =
    "This computer stopped answering for a while, so the host freed its seat. Join the room again to play.";

// This process's window in a LAN room with a driver as the other player.
struct RoomVisit {
    EntryVisit t{1};
    RealProvider provider;
    ProviderDriver other;
    LauncherFrames::Draw draw;
    const VintrelNetplayOps* ops = nullptr;
    std::string room;  // "10.9.0.1:<port>"

    bool until(const std::function<bool()>& pred, int limit_ms) {
        return frames_pumped_until(t.f, draw, provider, pred, limit_ms);
    }
    std::string other_call(const std::string& line, int limit_ms = 5000) {
        return driver_call_framing(other, line, t.f, draw, provider, limit_ms);
    }
    bool start(bool host, int port) {
        room = std::string(kVethAddress) + ":" + std::to_string(port);
        if (!attach_real_provider(provider, t.m(), host ? "Nia" : "Bob")) return false;
        ops = provider.ops;
        draw = t.f.window(t.m());
        if (!other.start(fresh_temp_dir("room_return_other"), {"--name", host ? "Bob" : "Nia"})) return false;
        if (host) {
            char bind[64];
            snprintf(bind, sizeof bind, "%s", room.c_str());
            if (ops->create_room(ops->user, "Den", bind, "", &t.m()->block, 1, 2) != 0) return false;
            if (other_call("join_room lan:" + room + " -").rfind("join_room = 0", 0) != 0) return false;
        } else {
            if (other.call("create_room 1 " + room + " - 2 Den").rfind("create_room = 0", 0) != 0) return false;
            int rc = VINTREL_JOIN_WAITING;
            for (int i = 0; i < 500 && rc == VINTREL_JOIN_WAITING; i++) {
                rc = ops->join_room(ops->user, ("lan:" + room).c_str(), "", "");
                t.f.frames(1, draw);
            }
            if (rc != 0) return false;
            qui_joined_room(t.m(), ("lan:" + room).c_str(), 2);  // as the launcher's own join leaves it
        }
        return until([&] { return t.m()->page == QUI_PAGE_ROOM && seated(); }, 3000);
    }
    // Both seats taken, as the room shows them.
    bool seated() {
        VintrelNetplayMember guest{};
        return ops->member_count(ops->user) == 2 && ops->member_at(ops->user, 1, &guest) && guest.display_name[0];
    }
    // A match starts: this window hands its launch record over, the driver has its own.
    bool play(bool host) {
        if (host) {
            if (!t.f.click_probe("##lobby_play", draw)) return false;
        } else if (other.call("start_match").rfind("start_match = 0", 0) != 0) {
            return false;
        }
        if (!until([&] { return t.m()->action == 1; }, 5000)) return false;
        if (other.call("until poll_launch 1 3000").rfind("until poll_launch = 1", 0) != 0) return false;
        other.call("clear_launch");
        return true;
    }
    // The match ended with reason (as the program's bridge hands it over),
    // and the next visit of the launcher opens.
    void come_back(const char* reason) {
        if (reason[0]) vintrel_netplay_set_error(reason);
        QuiHostDesc d = t.m()->desc;
        d.open_online_page = 0;
        d.return_message = nullptr;
        vintrel_netplay_return_to_room(&d, 1);
        QuiSettingsBlock block = t.m()->block;
        const std::string game = t.m()->game_path;
        qui_model_init(t.m(), &block, &d, game.c_str());
        draw = t.f.window(t.m());
    }
    std::string line() { return t.m()->net.status; }
};

int g_port = 47460;

}  // namespace

// What the other player did, and what this player sees afterwards.
TEST(RoomReturn, EachEndHasItsPageAndLine) {
    NEEDS_VETH();
    signal(SIGPIPE, SIG_IGN);  // a driver that left is not told to quit
    struct Row {
        const char* name;
        bool host;           // this window hosts the room
        const char* reason;  // how this window's match ended; null: no match
        std::function<void(RoomVisit&)> other;
        int page;
        const char* line;
        bool seated;  // both seats taken afterwards (on the room page)
    } rows[] = {
        {"the guest left the match through its menu", true, "peer_left",
         [](RoomVisit& v) { v.other_call("reopen_room"); }, QUI_PAGE_ROOM, kLeft, true},
        {"the guest's game went silent during the match", true, "peer_disconnected",
         [](RoomVisit& v) { v.other.call("exit_now", 500); }, QUI_PAGE_ROOM, kSilent, false},
        {"the guest's window closed just after Join", true, nullptr,
         [](RoomVisit& v) { v.other.call("exit_now", 500); }, QUI_PAGE_ROOM, kGuestGone, false},
        {"the host left the match through its menu", false, "peer_left",
         [](RoomVisit& v) { v.other.call("reopen_room"); }, QUI_PAGE_ROOM, kLeft, true},
        {"the host was killed during the match", false, "peer_disconnected",
         [](RoomVisit& v) { v.other.call("exit_now", 500); }, QUI_PAGE_LOBBIES, kHostGone, false},
        {"the host closed the room", false, nullptr, [](RoomVisit& v) { v.other.call("leave_room"); },
         QUI_PAGE_LOBBIES, kClosed, false},
        // This window's program stood still (stopped, suspended) longer than
        // the host waits: the host freed the seat, and this window says so.
        {"this guest's program stood still for 5 s", false, nullptr,
         [](RoomVisit&) { std::this_thread::sleep_for(std::chrono::milliseconds(5000)); }, QUI_PAGE_LOBBIES,
         kSelfSilent, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RoomVisit v;
        ASSERT_TRUE(v.start(r.host, g_port++));
        if (r.reason) ASSERT_TRUE(v.play(r.host));
        const auto since = std::chrono::steady_clock::now();
        r.other(v);
        if (r.reason) v.come_back(r.reason);
        EXPECT_TRUE(v.until([&] { return v.t.m()->page == r.page && v.line() == r.line; }, 8000))
            << "page " << v.t.m()->page << ", line \"" << v.line() << "\"";
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        EXPECT_LT(seconds, 6.5) << "noticed within a few seconds";
        if (r.line == kSelfSilent) {
            // The room is alive: Join Again takes the seat back.
            ASSERT_TRUE(v.t.f.click_probe("Join Again", v.draw)) << v.t.shown;
            EXPECT_TRUE(v.until([&] { return v.t.m()->page == QUI_PAGE_ROOM && v.seated(); }, 5000))
                << "page " << v.t.m()->page << ", line \"" << v.line() << "\"";
            continue;
        }
        EXPECT_EQ(v.t.m()->net.mode, 1) << "the LAN list, never the online one";
        if (r.page == QUI_PAGE_ROOM)
            EXPECT_EQ(v.until([&] { return v.seated() == r.seated; }, 5000), true) << "seats as they are";
        v.t.f.frames(2, v.draw);
        EXPECT_TRUE(v.t.showed(r.line)) << v.t.shown;
        EXPECT_EQ(v.t.shown.find("Lobby error"), std::string::npos) << v.t.shown;
        EXPECT_EQ(v.t.shown.find("Connecting to lobby server"), std::string::npos) << v.t.shown;
    }
}

// After a match, the line stays until the next PLAY; Leave Lobby goes back
// to the LAN list without it, and the room just closed is not listed there.
TEST(RoomReturn, TheLineGoesWithPlayAndTheRoom) {
    NEEDS_VETH();
    RoomVisit v;
    ASSERT_TRUE(v.start(true, g_port++));
    ASSERT_TRUE(v.play(true));
    v.other_call("reopen_room");
    v.come_back("peer_left");
    ASSERT_TRUE(v.until([&] { return v.seated() && v.line() == kLeft; }, 5000)) << v.line();
    ASSERT_TRUE(v.play(true));
    EXPECT_EQ(v.line(), "") << "PLAY starts the next match without the last one's line";

    v.other_call("reopen_room");
    v.come_back("peer_left");
    ASSERT_TRUE(v.until([&] { return v.seated() && v.line() == kLeft; }, 5000)) << v.line();
    // The own room's beacon is heard before the room closes.
    VintrelProviderState* p = vintrel_netplay_state();
    ASSERT_TRUE(v.until(
        [&] {
            for (int i = 0; p->listener && i < qnet_lan_beacon_count(p->listener); i++) {
                QnetLanBeacon b{};
                if (qnet_lan_beacon_at(p->listener, i, &b) && v.room == b.endpoint) return true;
            }
            return false;
        },
        4000));
    ASSERT_TRUE(v.t.f.click_probe("Leave Lobby", v.draw));
    ASSERT_TRUE(v.until([&] { return v.t.m()->page == QUI_PAGE_LOBBIES; }, 2000));
    EXPECT_EQ(v.line(), "");
    EXPECT_EQ(v.t.m()->net.mode, 1);
    for (int i = 0; i < 10; i++) {
        v.until([] { return false; }, 100);
        EXPECT_FALSE(v.t.showed("LAN - Den")) << "the closed room is not listed\n" << v.t.shown;
    }
    EXPECT_EQ(v.t.shown.find("Connecting to lobby server"), std::string::npos) << v.t.shown;
    EXPECT_EQ(v.t.shown.find("Could not reach lobby server"), std::string::npos) << v.t.shown;
}

// PLAY with a guest whose game went quiet says so at once instead of
// starting a match nobody will join.
TEST(RoomReturn, PlayWithAQuietGuestSaysSo) {
    NEEDS_VETH();
    RoomVisit v;
    ASSERT_TRUE(v.start(true, g_port++));
    ASSERT_EQ(kill(v.other.pid, SIGSTOP), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ASSERT_TRUE(v.t.f.click_probe("##lobby_play", v.draw));
    v.t.f.frames(2, v.draw);
    kill(v.other.pid, SIGCONT);
    EXPECT_EQ(v.t.m()->action, 0) << "no match starts";
    EXPECT_EQ(v.line(), kGuestGone);
    EXPECT_FALSE(v.seated());
}

// A line goes when it stops being true: the host's "seat is free again"
// once the player sits there again; the guest's "The host closed the room."
// once the same host opens a new room.
TEST(RoomReturn, LinesGoWhenTheyStopBeingTrue) {
    NEEDS_VETH();
    signal(SIGPIPE, SIG_IGN);
    {
        RoomVisit v;
        const int port = g_port++;
        ASSERT_TRUE(v.start(true, port));
        v.other.call("exit_now", 500);
        ASSERT_TRUE(v.until([&] { return v.line() == kGuestGone; }, 8000)) << v.line();
        ProviderDriver back;
        ASSERT_TRUE(back.start(fresh_temp_dir("room_return_back"), {"--name", "Bob"}));
        EXPECT_EQ(driver_call_framing(back, "join_room lan:" + v.room + " -", v.t.f, v.draw, v.provider, 5000)
                      .rfind("join_room = 0", 0),
                  0u);
        EXPECT_TRUE(v.until([&] { return v.seated() && v.line().empty(); }, 5000)) << v.line();
    }
    {
        RoomVisit v;
        const int port = g_port++;
        ASSERT_TRUE(v.start(false, port));
        v.other.call("leave_room");
        ASSERT_TRUE(v.until([&] { return v.t.m()->page == QUI_PAGE_LOBBIES && v.line() == kClosed; }, 8000))
            << v.line();
        ASSERT_EQ(v.other.call("create_room 1 " + std::string(kVethAddress) + ":" + std::to_string(g_port++) +
                               " - 2 Again")
                      .rfind("create_room = 0", 0),
                  0u);
        EXPECT_TRUE(v.until([&] { return v.line().empty(); }, 6000)) << v.line();
    }
}
