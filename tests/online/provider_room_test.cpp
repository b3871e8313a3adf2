// Rooms, seats, chat and match settings: pairs of provider_driver
// processes in LAN and Direct IP rooms on loopback, registry joins, online
// rooms on the stand-in lobby, the setters' clamps and refusals, the paths
// without a mod runtime, and beacons between drivers on a veth address.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include "online/lan/lan_message.h"
#include "online/lan/lan_registry.h"
#include "online/lobby/lobby.h"
#include "online/netplay_provider.h"
#include "support/online/provider_driver_client.h"
#include "online/provider/provider_state.h"
#include "support/online/standin.h"
#include "platform/net.h"
#include "support/fixtures.h"

namespace {

std::string field_of(const std::string& answer, const std::string& key) {
    size_t at = answer.find(" " + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    return answer.substr(at, answer.find_first_of(" \n", at) - at);
}

struct LanPair {
    std::string registry;
    ProviderDriver host, guest;
    bool start() {
        registry = fresh_temp_dir("lanreg") + "/netplay_lan_lobby.txt";
        return host.start(fresh_temp_dir("host"), {"--name", "Ann", "--registry", registry}) &&
               guest.start(fresh_temp_dir("guest"), {"--name", "Bob", "--registry", registry});
    }
};

TEST(ProviderLan, DirectIpRoomChatSwapsKickAndStarts) {
    LanPair p;
    ASSERT_TRUE(p.start());
    std::string created = p.host.call("create_room 1 127.0.0.1:47101 - 4 Den");
    EXPECT_EQ(field_of(created, "bind"), "127.0.0.1:47101");
    EXPECT_EQ(p.host.call("error"), "error = lan_two_seats_only\n");
    std::string joined = p.guest.call("join_room lan:127.0.0.1:47101 -");
    ASSERT_EQ(joined.substr(0, 13), "join_room = 0") << joined;
    EXPECT_LT(std::stoi(field_of(joined, "ms")), 500);
    EXPECT_EQ(p.guest.value("in_room"), 1);
    EXPECT_EQ(p.guest.value("is_host"), 0);
    EXPECT_EQ(p.host.value("until member_count 2 1000"), 2);

    // Chat both ways, masked by the word filter.
    EXPECT_EQ(p.host.value("send_chat hello Bob"), 0);
    EXPECT_EQ(p.guest.value("send_chat oh shit"), 0);
    EXPECT_EQ(p.host.value("until chat_count 2 2000"), 2);
    EXPECT_EQ(p.guest.value("until chat_count 2 2000"), 2);
    std::string chat = p.host.call("chat");
    EXPECT_NE(chat.find("chat[0] from=Ann me=1 serial=1 text=hello Bob"), std::string::npos) << chat;
    EXPECT_NE(chat.find("chat[1] from=Bob me=0 serial=2 text=oh ****"), std::string::npos) << chat;
    chat = p.guest.call("chat");
    EXPECT_NE(chat.find("from=Ann me=0"), std::string::npos) << chat;
    EXPECT_NE(chat.find("from=Bob me=1"), std::string::npos) << chat;

    // Seats: the guest asks for the host's seat, the host accepts.
    EXPECT_EQ(p.guest.value("move_self 0"), -1);
    EXPECT_EQ(p.host.value("move_self 1"), -1) << "the guest sits there";
    EXPECT_EQ(p.guest.value("request_swap 0"), 0);
    EXPECT_EQ(p.guest.value("swap_result"), 1);
    std::string pending;
    for (int i = 0; i < 100 && pending.find("swap_pending = 1") == std::string::npos; ++i) {
        pending = p.host.call("swap_pending");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pending, "swap_pending = 1 name=Bob seat=1\n");
    EXPECT_EQ(p.host.value("answer_swap 1"), 0);
    EXPECT_EQ(p.guest.value("until swap_result 2 2000"), 2);
    std::string members = p.guest.call("members");
    EXPECT_NE(members.find("members[0] seat=1 name=Ann ready=1 host=1 me=0"), std::string::npos) << members;
    EXPECT_NE(members.find("members[1] seat=0 name=Bob ready=1 host=0 me=1"), std::string::npos) << members;

    // Two starts in one room: consecutive ids.
    std::string s1 = p.host.call("start_match");
    std::string s2 = p.host.call("start_match");
    ASSERT_EQ(s1.substr(0, 15), "start_match = 0");
    ASSERT_EQ(s2.substr(0, 15), "start_match = 0");
    uint32_t id1 = static_cast<uint32_t>(std::stoul(field_of(s1, "id")));
    uint32_t id2 = static_cast<uint32_t>(std::stoul(field_of(s2, "id")));
    EXPECT_EQ(id2, id1 + 1);
    EXPECT_GE(id1, 1u);
    EXPECT_LE(id1, 0x40000000u);
    EXPECT_EQ(p.guest.value("until poll_launch 1 2000"), 1);

    // The records: the host binds the room's port, the guest port 0 naming the host.
    std::string hl = p.host.call("launch");
    std::string gl = p.guest.call("launch");
    EXPECT_EQ(hl.substr(0, 10), "launch = 1") << hl;
    EXPECT_EQ(field_of(hl, "bind"), "0.0.0.0:47101");
    EXPECT_EQ(field_of(hl, "peer"), "");
    EXPECT_EQ(field_of(hl, "slot"), "0") << "host first: seat 1 is map entry 0";
    EXPECT_EQ(field_of(gl, "bind"), "0.0.0.0:0");
    EXPECT_EQ(field_of(gl, "peer"), "127.0.0.1:47101");
    EXPECT_EQ(field_of(gl, "slot"), "1");
    EXPECT_EQ(field_of(gl, "session"), std::to_string(id1));
    EXPECT_EQ(field_of(gl, "players"), "2");
    EXPECT_EQ(field_of(gl, "mask"), "3");
    EXPECT_EQ(field_of(gl, "map"), "1,0,-1");
    p.host.call("clear_launch");
    p.guest.call("clear_launch");
    EXPECT_EQ(p.host.call("launch").substr(0, 10), "launch = 0");

    // Back in the room: the host listens again, the guest re-joins it.
    p.host.call("reopen_room");
    p.guest.call("reopen_room");
    EXPECT_EQ(p.host.value("until can_start 1 2000"), 1);
    members = p.host.call("members");
    EXPECT_NE(members.find("name=Bob"), std::string::npos) << members;

    // Kick: the guest is out; the free seat still gives two rows.
    EXPECT_EQ(p.host.value("kick 0"), 0);
    EXPECT_EQ(p.guest.value("until in_room 0 2000"), 0);
    EXPECT_EQ(p.guest.call("error"), "error = lan_kicked\n") << "told why";
    members = p.host.call("members");
    EXPECT_EQ(p.host.value("member_count"), 2);
    EXPECT_NE(members.find("members[1] seat=0 name= ready=0 host=0 me=0"), std::string::npos) << members;
    EXPECT_NE(members.find("members[2] none"), std::string::npos) << members;
    EXPECT_EQ(p.host.value("can_start"), 0);
    EXPECT_EQ(p.host.value("start_match"), -1) << "no guest";
    EXPECT_EQ(p.host.value("move_self 0"), 0) << "the seat is free";

    // A new room draws a new id.
    p.host.call("leave_room");
    p.host.call("create_room 1 127.0.0.1:47102 - 2 Den");
    ASSERT_EQ(p.guest.value("join_room lan:127.0.0.1:47102 -"), 0);
    EXPECT_EQ(p.host.value("until can_start 1 2000"), 1);
    std::string s3 = p.host.call("start_match");
    uint32_t id3 = static_cast<uint32_t>(std::stoul(field_of(s3, "id")));
    EXPECT_NE(id3, id2 + 1);
}

TEST(ProviderLan, ChatRingKeepsTheLast64) {
    LanPair p;
    ASSERT_TRUE(p.start());
    p.host.call("create_room 1 127.0.0.1:47111 - 2");
    for (int i = 1; i <= 65; ++i) ASSERT_EQ(p.host.value("send_chat line" + std::to_string(i)), 0);
    EXPECT_EQ(p.host.value("until chat_count 64 1000"), 64);
    std::string chat = p.host.call("chat");
    EXPECT_NE(chat.find("chat[0] from=Ann me=1 serial=2 text=line2\n"), std::string::npos) << chat.substr(0, 200);
    EXPECT_NE(chat.find("chat[63] from=Ann me=1 serial=65 text=line65\n"), std::string::npos);
}

// Holds a port without address reuse and refuses every join at once, so no
// room can be created on it and joins fall back to the registry file.
struct PortSquatter {
    QnetSocket s{};
    std::atomic<bool> stop{false};
    std::thread thread;
    bool start(uint16_t port) {
        s = qnet_udp_socket();
        QnetEndpoint ep{};
        if (qnet_resolve_ipv4("127.0.0.1", port, &ep) != 0 || qnet_udp_bind(s, &ep) != 0) return false;
        qnet_udp_set_nonblocking(s);
        thread = std::thread([this] {
            for (int i = 0; i < 3000 && !stop; ++i) {
                qnet_udp_wait_readable(s, 5);
                char buf[2048];
                QnetEndpoint from{};
                int wb = 0;
                if (qnet_udp_recvfrom(s, buf, sizeof(buf), &from, &wb) < 0) continue;
                char out[128];
                const char* f[] = {"full"};
                int n = qnet_lan_build(out, sizeof(out), "JOIN_NAK", f, 1);
                qnet_udp_sendto(s, out, static_cast<size_t>(n), &from);
            }
        });
        return true;
    }
    ~PortSquatter() {
        stop = true;
        if (thread.joinable()) thread.join();
        qnet_udp_close(&s);
    }
};

// A registry entry of the drivers' game and version, as a host writes it.
QnetLanRoom registry_room(const char* name, const char* endpoint, const char* host) {
    QnetLanRoom r{};
    snprintf(r.room_name, sizeof r.room_name, "%s", name);
    snprintf(r.game, sizeof r.game, "Boltrunner");
    snprintf(r.version, sizeof r.version, "0.2.0+abcdef012345");
    snprintf(r.endpoint, sizeof r.endpoint, "%s", endpoint);
    snprintf(r.host_name, sizeof r.host_name, "%s", host);
    return r;
}

TEST(ProviderLan, RegistryFallbackResults) {
    PortSquatter squat;
    ASSERT_TRUE(squat.start(47121));
    std::string registry = fresh_temp_dir("lanreg") + "/rooms.txt";
    ProviderDriver host, guest, third, lost;
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann", "--registry", registry}));
    ASSERT_TRUE(guest.start(fresh_temp_dir("guest"), {"--name", "Bob", "--registry", registry}));
    ASSERT_TRUE(third.start(fresh_temp_dir("third"), {"--name", "Cy", "--registry", registry}));
    ASSERT_TRUE(lost.start(fresh_temp_dir("lost"), {"--name", "Di", "--registry", registry + ".none"}));
    // A room is never announced on a port another program holds.
    EXPECT_EQ(host.value("create_room 1 127.0.0.1:47121 pw 2"), -4);
    EXPECT_EQ(host.value("in_room"), 0);
    EXPECT_NE(access(registry.c_str(), F_OK), 0) << "nothing is published";
    // A same-machine room known only by its registry entry, whose port
    // answers "full": guests fall back to the entry.
    QnetLanRoom room = registry_room("Den", "127.0.0.1:47121", "Ann");
    snprintf(room.password, sizeof room.password, "pw");
    ASSERT_EQ(qnet_lan_registry_publish(registry.c_str(), &room), 0);

    EXPECT_EQ(guest.value("join_room lan:127.0.0.1:47121 wrong"), -2);
    EXPECT_EQ(guest.value("join_room lan:127.0.0.1:47121 pw"), 0);
    EXPECT_EQ(guest.value("in_room"), 1);
    EXPECT_EQ(guest.value("send_chat hi"), -1) << "a registry guest has no chat";
    EXPECT_EQ(guest.value("chat_count"), 0);
    EXPECT_EQ(third.value("join_room lan:127.0.0.1:47121 pw"), -1) << "the seat is taken";
    EXPECT_EQ(lost.value("join_room lan:127.0.0.1:47121 pw"), -3) << "no registry file";

    guest.call("leave_room");
    EXPECT_EQ(third.value("join_room lan:127.0.0.1:47121 pw"), 0) << "the seat is free again";
    ASSERT_EQ(unlink(registry.c_str()), 0);
    EXPECT_EQ(third.value("until in_room 0 1000"), 0) << "the file is gone";
}

// No ghost rooms: a host program that ends while hosting (without leaving
// the room) takes its registry entry along, and an entry whose host no
// longer holds its port is neither listed nor joined.
TEST(ProviderLan, RegistryEntryGoesWithItsHost) {
    signal(SIGPIPE, SIG_IGN); // the host's driver is gone when it is told to quit
    std::string registry = fresh_temp_dir("lanreg") + "/rooms.txt";
    ProviderDriver host, guest;
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann", "--registry", registry}));
    ASSERT_TRUE(guest.start(fresh_temp_dir("guest"), {"--name", "Bob", "--registry", registry}));
    ASSERT_EQ(host.value("create_room 1 127.0.0.1:47161 - 2"), 0);
    ASSERT_EQ(access(registry.c_str(), F_OK), 0);
    host.call("exit_now", 1000);
    for (int i = 0; i < 200 && access(registry.c_str(), F_OK) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_NE(access(registry.c_str(), F_OK), 0) << "the entry left with its program";

    // An entry left behind by a host that is gone (a file copied back here).
    QnetLanRoom stale = registry_room("Alice's Lobby", "127.0.0.1:47162", "Alice");
    ASSERT_EQ(qnet_lan_registry_write(registry.c_str(), &stale), 0);
    EXPECT_EQ(guest.call("rooms").find("Alice's Lobby"), std::string::npos) << guest.output;
    EXPECT_EQ(guest.value("join_room lan:127.0.0.1:47162 -"), -3);
    EXPECT_EQ(guest.value("in_room"), 0);
}

TEST(ProviderLan, SettersInLanRooms) {
    LanPair p;
    ASSERT_TRUE(p.start());
    p.host.call("create_room 1 127.0.0.1:47131 - 2");
    ASSERT_EQ(p.guest.value("join_room lan:127.0.0.1:47131 -"), 0);
    EXPECT_EQ(p.host.value("set_rollback 1"), -1);
    EXPECT_EQ(p.host.value("set_prediction 4"), -1);
    EXPECT_EQ(p.host.value("rollback_enabled"), 0);
    EXPECT_EQ(p.host.value("prediction"), 0);
    EXPECT_EQ(p.host.value("set_input_delay 9"), 0);
    EXPECT_EQ(p.host.value("input_delay"), 9);
    EXPECT_EQ(p.guest.value("until input_delay 9 2000"), 9) << "the host's delay reaches the guest";
    EXPECT_EQ(p.guest.value("set_session_variant 0"), -1) << "a LAN guest";
    EXPECT_EQ(p.host.value("set_session_variant 5"), -1) << "not allowed";
    EXPECT_EQ(p.host.value("session_variant"), 0);
    EXPECT_EQ(p.host.value("set_session_variant 0"), 0);
}

TEST(ProviderOnline, CreateJoinChatReadyAndStart) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    ProviderDriver host, guest;
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann", "--seats", "4"}));
    ASSERT_TRUE(guest.start(fresh_temp_dir("guest"), {"--name", "Bob", "--auto-ready", "1"}));
    for (ProviderDriver* d : {&host, &guest}) {
        d->call("set_lobby_url " + server.url());
        ASSERT_EQ(d->value("connect"), 0);
        ASSERT_EQ(d->value("until is_connected 1 2000"), 1);
    }
    std::string created = host.call("create_room 0 - - 3 Arena");
    EXPECT_EQ(created.substr(0, 15), "create_room = 0");
    EXPECT_EQ(field_of(created, "bind"), "0.0.0.0:7777");
    ASSERT_EQ(host.value("until in_room 1 2000"), 1);
    EXPECT_EQ(host.value("room_seats"), 3);
    EXPECT_EQ(guest.value("join_room L1 -"), 0);
    ASSERT_EQ(guest.value("until in_room 1 2000"), 1);
    EXPECT_EQ(host.value("until member_count 2 2000"), 2);
    EXPECT_EQ(host.value("set_input_delay 25"), 0) << "the host publishes";
    EXPECT_EQ(guest.value("until input_delay 20 2000"), 20);
    EXPECT_EQ(guest.value("set_input_delay 4"), -1) << "a guest";

    // The guest asks for the host's seat; the host says yes.
    EXPECT_EQ(guest.value("request_swap 0"), 0);
    std::string pending;
    for (int i = 0; i < 200 && pending.find("swap_pending = 1") == std::string::npos; ++i) {
        pending = host.call("swap_pending");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(pending, "swap_pending = 1 name=Bob seat=1\n");
    EXPECT_EQ(host.value("answer_swap 1"), 0);
    EXPECT_EQ(guest.value("until swap_result 2 2000"), 2);
    std::string members;
    for (int i = 0; i < 200 && members.find("seat=0 name=Bob") == std::string::npos; ++i) {
        members = guest.call("members");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(members.find("seat=0 name=Bob ready=1 host=0 me=1"), std::string::npos) << members;

    EXPECT_EQ(host.value("send_chat hello"), 0);
    EXPECT_EQ(guest.value("until chat_count 1 2000"), 1);
    EXPECT_NE(guest.call("chat").find("text=hello"), std::string::npos);

    EXPECT_EQ(guest.value("is_ready"), 1) << "made ready by the pump";
    EXPECT_EQ(host.value("set_ready 1"), 0);
    EXPECT_EQ(host.value("until can_start 1 2000"), 1);
    EXPECT_EQ(host.value("start_match"), 0);
    EXPECT_EQ(host.value("until poll_launch 1 3000"), 1);
    EXPECT_EQ(guest.value("until poll_launch 1 3000"), 1);

    // Queueing without a mod runtime declares no exemptions.
    EXPECT_EQ(guest.value("automatch_queue r1"), 0);
    bool queued = false;
    for (int i = 0; i < 100 && !queued; ++i) {
        for (const std::string& m : server.messages())
            if (m.find("automatch_queue") != std::string::npos) {
                queued = true;
                EXPECT_NE(m.find("[]"), std::string::npos) << m;
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(queued);
}

// Ann's driver connects to the stand-in and hosts the two-seat room "Arena" (L1).
void host_arena(LobbyStandIn& server, ProviderDriver& host) {
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann"}));
    host.call("set_lobby_url " + server.url());
    ASSERT_EQ(host.value("connect"), 0);
    ASSERT_EQ(host.value("until is_connected 1 2000"), 1);
    ASSERT_EQ(host.call("create_room 0 - - 2 Arena").substr(0, 15), "create_room = 0");
    ASSERT_EQ(host.value("until in_room 1 2000"), 1);
}

// The guest runs in this process and pumps only when the test says, so it
// can be held "in a match" while the host returns and starts the next one.
class LateGuest : public ::testing::Test {
protected:
    const VintrelNetplayOps* ops = nullptr;
    static std::vector<std::string>& seen() {
        static std::vector<std::string> texts;
        return texts;
    }
    static void tap(const char* text, size_t length, void*) { seen().emplace_back(text, length); }
    void SetUp() override {
        static std::string registry;
        registry = fresh_temp_dir("late_guest") + "/rooms.txt";
        VintrelNetplayConfig c{};
        c.game_name = "Boltrunner";
        c.version = "0.2.0+abcdef012345";
        c.registry_file = registry.c_str();
        c.max_seats = 2;
        c.slots_are_seats = 1;
        ASSERT_EQ(vintrel_netplay_init(&c), 0);
        ops = vintrel_netplay_provider();
        seen().clear();
        qnet_lobby_set_message_tap(tap, nullptr);
    }
    void TearDown() override {
        qnet_lobby_set_message_tap(nullptr, nullptr);
        vintrel_netplay_shutdown();
    }
    bool pump_until(const std::function<bool()>& pred, int limit_ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            ops->pump(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // True once a room update came in after a launch notice.
    static bool update_after_launch() {
        bool launched = false;
        for (const std::string& t : seen()) {
            if (t.find(R"("op": "launch")") != std::string::npos) launched = true;
            else if (launched && t.find(R"("op": "lobby_update")") != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(LateGuest, TakesTheLaunchThatCameWhileItWasStillInTheLastMatch) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    ProviderDriver host;
    ASSERT_NO_FATAL_FAILURE(host_arena(server, host));

    ops->set_lobby_url(nullptr, server.url().c_str());
    ASSERT_EQ(ops->connect(nullptr), 0);
    ASSERT_TRUE(pump_until([] { return qnet_lobby_player_id()[0] != 0; }, 5000));
    ASSERT_EQ(ops->join_room(nullptr, "L1", "", "0.0.0.0:7778"), 0);
    ASSERT_TRUE(pump_until([this] { return ops->in_room(nullptr) && ops->is_ready(nullptr); }, 5000));

    // Round 1: both take their launch.
    EXPECT_EQ(host.value("set_ready 1"), 0);
    ASSERT_EQ(host.value("until can_start 1 3000"), 1);
    ASSERT_EQ(host.value("start_match"), 0);
    ASSERT_TRUE(pump_until([this] { return ops->poll_launch(nullptr) != 0; }, 5000));
    VintrelNetplayLaunch l{};
    ASSERT_EQ(ops->check_launch(nullptr, &l), 1);
    ops->clear_launch(nullptr);
    ASSERT_EQ(host.value("until poll_launch 1 3000"), 1);
    host.call("clear_launch");

    // The host is back first and starts round 2 while the server still
    // holds the guest as ready; the guest pumps nothing meanwhile.
    host.call("reopen_room");
    EXPECT_EQ(host.value("set_ready 1"), 0);
    ASSERT_EQ(host.value("until can_start 1 3000"), 1);
    ASSERT_EQ(host.value("start_match"), 0);
    ASSERT_EQ(host.value("until poll_launch 1 3000"), 1);

    // The guest comes back: its ready change makes the server send room
    // updates, without endpoints, behind the waiting launch.
    seen().clear();
    vintrel_netplay_reopen_room();
    ASSERT_TRUE(pump_until(update_after_launch, 5000));
    ASSERT_EQ(ops->poll_launch(nullptr), 1);
    l = VintrelNetplayLaunch{};
    ASSERT_EQ(ops->check_launch(nullptr, &l), 1) << "the launch lost its peer to a later room update";
    EXPECT_EQ(l.local_slot, 1);
    EXPECT_STREQ(l.bind, "0.0.0.0:7778");
    EXPECT_STREQ(l.peer, "127.0.0.1:7777");
    ops->clear_launch(nullptr);
}

// A caller that connects and asks for the room list in the same frame,
// before any pump saw the upgrade answer, is still welcomed and listed;
// the server pushes a list of its own at once as well (the stand-in holds
// it until the upgrade is answered). The first pump comes at a different
// moment each round.
TEST(ProviderOnline, RefreshInTheConnectFrameIsWelcomedAndListed) {
    LobbyStandIn server;
    ASSERT_TRUE(server.start({"--rooms"}));
    ProviderDriver host;
    ASSERT_NO_FATAL_FAILURE(host_arena(server, host));

    VintrelNetplayConfig c{};
    c.game_name = "Boltrunner";
    c.version = "0.2.0+abcdef012345";
    std::string registry = fresh_temp_dir("early_refresh") + "/rooms.txt";
    c.registry_file = registry.c_str();
    ASSERT_EQ(vintrel_netplay_init(&c), 0);
    const VintrelNetplayOps* ops = vintrel_netplay_provider();
    ops->set_lobby_url(nullptr, server.url().c_str());
    ops->set_room_scope(nullptr, 2);
    ops->set_player_name(nullptr, "Cy");
    const std::string pushed = R"({"op":"lobby_list","lobbies":[{"lobby_id":"L1","name":"Arena",)"
                               R"("game_name":"Boltrunner","game_version":"0.2.0+abcdef012345",)"
                               R"("player_count":1,"max_slots":2}],"players":[]})";
    auto listed = [ops] {
        VintrelNetplayRoom r;
        return qnet_lobby_is_welcomed() && ops->list_rooms(nullptr) == 1 && ops->room_at(nullptr, 0, &r) &&
               std::string(r.id) == "L1";
    };
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(ops->connect(nullptr), 0);
        ops->refresh_rooms(nullptr);
        EXPECT_EQ(server.cmd({{"cmd", "send"}, {"text", pushed}}).value("ok", false), true);
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 10));
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listed() && std::chrono::steady_clock::now() < end) {
            ops->pump(nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(listed()) << "round " << round << ": connected=" << qnet_lobby_is_connected()
                              << " welcomed=" << qnet_lobby_is_welcomed();
    }
    // The stand-in welcomes on the upgrade, so the last hello can still be
    // on its way when the list shows: give the server a moment to read it.
    size_t hellos = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    do {
        hellos = 0;
        for (const std::string& m : server.messages())
            if (m.find("\"op\":\"hello\"") != std::string::npos && m.find("\"Cy\"") != std::string::npos) ++hellos;
        if (hellos >= static_cast<size_t>(rounds)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_GE(hellos, static_cast<size_t>(rounds)) << "a hello on every connection";
    vintrel_netplay_shutdown();
}

class ProviderSettings : public ::testing::Test {
protected:
    const VintrelNetplayOps* ops = nullptr;
    std::string dir;
    void SetUp() override {
        dir = fresh_temp_dir("settings");
        static std::string registry;
        registry = dir + "/rooms.txt";
        VintrelNetplayConfig c{};
        c.game_name = "Boltrunner";
        c.version = "0.2.0+abcdef012345";
        c.registry_file = registry.c_str();
        ASSERT_EQ(vintrel_netplay_init(&c), 0);
        ops = vintrel_netplay_provider();
    }
    void TearDown() override { vintrel_netplay_shutdown(); }
};

TEST_F(ProviderSettings, ClampsOutsideARoom) {
    struct Case {
        int (*set)(void*, int);
        int (*get)(void*);
        int in, stored;
    } cases[] = {{ops->set_input_delay, ops->input_delay, 25, 20}, {ops->set_input_delay, ops->input_delay, 0, 2},
                 {ops->set_input_delay, ops->input_delay, 7, 7},   {ops->set_prediction, ops->prediction, 1, 2},
                 {ops->set_prediction, ops->prediction, -3, 0},    {ops->set_prediction, ops->prediction, 40, 16}};
    for (const Case& k : cases) {
        int rc = k.set(nullptr, k.in);
        EXPECT_EQ(k.get(nullptr), k.stored) << k.in;
        EXPECT_EQ(rc, k.set == ops->set_input_delay ? -1 : 0) << "outside a room: delay -1, prediction 0";
    }
    EXPECT_EQ(ops->set_rollback(nullptr, 0), 0);
    EXPECT_EQ(ops->rollback_enabled(nullptr), 0);
    EXPECT_EQ(ops->set_session_variant(nullptr, 2), -1);
    EXPECT_EQ(ops->session_variant(nullptr), 0);
    EXPECT_EQ(ops->set_session_variant(nullptr, 0), 0);
}

TEST_F(ProviderSettings, NoModRuntimePaths) {
    StderrCapture err;
    char bind[64] = "";
    ASSERT_EQ(ops->create_room(nullptr, nullptr, bind, nullptr, nullptr, 1, 2), 0);
    EXPECT_STREQ(bind, "127.0.0.1:7777");
    EXPECT_EQ(ops->download_all_mods(nullptr), -1);
    EXPECT_EQ(ops->can_download_mods(nullptr), 0);
    EXPECT_EQ(ops->mod_plan_count(nullptr), 0);
    EXPECT_EQ(ops->download_mod(nullptr, 0), -1);
    std::string text = err.text();
    EXPECT_EQ(count_of(text, "netplay: publishing mod plan (none) - this build has no mod support\n"), 1u) << text;
    EXPECT_EQ(text.find("download"), std::string::npos);
    EXPECT_EQ(ops->create_room(nullptr, nullptr, nullptr, nullptr, nullptr, 1, 2), -1) << "a null bind";
    ops->leave_room(nullptr);
    EXPECT_EQ(ops->in_room(nullptr), 0);
}

// Two machines on a cable: an address on the link, no default route, so
// the limited broadcast cannot leave. The room is listed through the
// link's own broadcast address, and no failure is reported.
TEST(ProviderNetns, BeaconListedOnALinkWithoutADefaultRoute) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth address: runs only inside netns_run.sh";
    ASSERT_EQ(run_shell("set -e; ip link add va type veth peer name vap; ip addr add 10.9.0.1/24 dev va; "
                        "ip link set va up; ip link set vap up"),
              0);
    ASSERT_EQ(wait_carrier("va vap"), 0);
    ProviderDriver host, watcher;
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann"}));
    ASSERT_TRUE(watcher.start(fresh_temp_dir("watch"), {"--name", "Bob"}));
    std::string created = host.call("create_room 1 0.0.0.0:47141 - 2 Den");
    ASSERT_EQ(created.substr(0, 15), "create_room = 0") << created;
    EXPECT_EQ(watcher.value("until list_rooms 1 2500"), 1);
    std::string rooms = watcher.call("rooms");
    EXPECT_NE(rooms.find("rooms[0] id=lan:10.9.0.1:47141 name=LAN - Den players=1"), std::string::npos) << rooms;
    host.call("leave_room");
}

TEST(ProviderNetns, BeaconListedOnTheLanAndDroppedAfterLeaving) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth address: runs only inside netns_run.sh";
    ASSERT_EQ(run_shell("set -e; ip link add va type veth peer name vap; ip addr add 10.9.0.1/24 dev va; "
                        "ip link set va up; ip link set vap up; ip route add default via 10.9.0.2"),
              0);
    ASSERT_EQ(wait_carrier("va vap"), 0);
    ProviderDriver host, watcher;
    ASSERT_TRUE(host.start(fresh_temp_dir("host"), {"--name", "Ann"}));
    ASSERT_TRUE(watcher.start(fresh_temp_dir("watch"), {"--name", "Bob"}));
    std::string created = host.call("create_room 1 0.0.0.0:47141 - 2 Den");
    ASSERT_EQ(created.substr(0, 15), "create_room = 0") << created;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(watcher.value("until list_rooms 1 1500"), 1);
    std::string rooms = watcher.call("rooms");
    EXPECT_NE(rooms.find("rooms[0] id=lan:10.9.0.1:47141 name=LAN - Den players=1"), std::string::npos) << rooms;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count(),
              1500);
    host.call("leave_room");
    // The room lasts 5 s after its last beacon, so the answer can come just
    // past the client's usual 5 s: wait as long as the driver pumps.
    EXPECT_EQ(watcher.value("until list_rooms 0 10000", 11000), 0) << "the beacon ages out";
}

} // namespace
