// The lobby connection against the stand-in server: URLs, the upgrade
// handshake, framing both ways, the backlog under a server that stops
// reading, TLS, bounded connects and the guest keepalive.
#include <gtest/gtest.h>
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_state.h"
#include "support/online/standin.h"
#include "platform/net.h"
#include "support/fixtures.h"

namespace {

// Payload lengths of the messages the client dispatches, in order of arrival.
struct Tapped {
    std::vector<size_t> lengths;
};

void tap(const char*, size_t length, void* user) { static_cast<Tapped*>(user)->lengths.push_back(length); }

class LobbyConnection : public ::testing::Test {
protected:
    LobbyStandIn server;
    Tapped tapped;
    void SetUp() override {
        // The client is global, so a connection left by an earlier test is closed before this one
        // begins.
        qnet_lobby_close();
        qnet_lobby_set_message_tap(tap, &tapped);
    }
    void TearDown() override {
        qnet_lobby_close();
        // The client holds a pointer to this fixture's tapped, so the tap must go before the
        // fixture is destroyed.
        qnet_lobby_set_message_tap(nullptr, nullptr);
        qnet_set_now_source(nullptr);
    }
    // A failed ASSERT in here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void connect_and_upgrade(const std::vector<std::string>& args = {}) {
        ASSERT_TRUE(server.start(args));
        ASSERT_EQ(qnet_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(pump_until([] { return qnet_lobby_state()->handshake_done != 0; }, 5000));
    }
    size_t server_message_count() { return server.messages().size(); }
    // Pumps while it waits, since queued requests leave and replies are read only as the client is
    // pumped. It returns true at n or more, so callers check the exact count afterwards.
    bool wait_messages(size_t n) {
        return pump_until([&] { return server_message_count() >= n; }, 5000);
    }
};

} // namespace

TEST_F(LobbyConnection, UrlFormsReachHostPortAndPath) {
    // The port is fixed because the first URL names none and the client must fall back to 8765.
    ASSERT_TRUE(server.start({"--port", "8765"}));
    ASSERT_EQ(qnet_lobby_connect("ws://127.0.0.1"), 0);
    EXPECT_EQ(qnet_lobby_state()->server_port, 8765);
    EXPECT_STREQ(qnet_lobby_state()->path, "/");
    // Connecting again without a close replaces the first connection, so the server sees two
    // requests.
    ASSERT_EQ(qnet_lobby_connect("127.0.0.1:8765/lobby/v1?x=1"), 0) << "no scheme is host[:port][/path]";
    ASSERT_TRUE(pump_until([] { return qnet_lobby_state()->handshake_done != 0; }, 5000));
    auto reqs = server.cmd({{"cmd", "messages"}})["requests"];
    ASSERT_EQ(reqs.size(), 2u);
    // The first connection closes as the second opens: its request may be
    // recorded second.
    std::string first = reqs[0], second = reqs[1];
    if (first.rfind("GET /lobby", 0) == 0) std::swap(first, second);
    // rfind with position 0 is a prefix test. The prefix stops where the key's value begins.
    EXPECT_EQ(first.rfind("GET / HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: ",
                          0),
              0u)
        << first;
    EXPECT_NE(first.find("\r\nSec-WebSocket-Version: 13"), std::string::npos);
    EXPECT_EQ(second.rfind("GET /lobby/v1?x=1 HTTP/1.1\r\n", 0), 0u) << second;
    // The results tell the failures apart: -2 when the host doesn't resolve, -3 when the TCP
    // connection can't be made.
    EXPECT_EQ(qnet_lobby_connect("ws://[::1]:8765/"), -2) << "a bracketed host is taken whole";
    // The failed attempt has also given up the connection that was open before it.
    EXPECT_FALSE(qnet_lobby_is_connected());
    EXPECT_EQ(qnet_lobby_connect("ws://no-such-host.invalid:8765/"), -2);
    EXPECT_EQ(qnet_lobby_connect("ws://127.0.0.1:1/"), -3);
}

TEST_F(LobbyConnection, RequestsBeforeTheReplyGoOutInOrderAndTheNinthIsDropped) {
    ASSERT_TRUE(server.start());
    ASSERT_EQ(qnet_lobby_connect(server.url().c_str()), 0);
    StderrCapture err;
    // Nothing has pumped since the connect, so the handshake can't have finished and each request
    // goes to the queue. Numbers 0 to 7 fill its eight slots and number 8 is dropped with a log
    // line.
    for (int i = 0; i < 9; ++i) qnet_lobby_send(("{\"op\":\"n\",\"i\":" + std::to_string(i) + "}").c_str());
    EXPECT_EQ(count_of(err.text(), "qnet_lobby: send queue full before the handshake; dropping {\"op\":\"n\",\"i\":8}..."),
              1u);
    ASSERT_TRUE(wait_messages(8));
    // Leaves time for a ninth message to turn up, which the exact count below would catch.
    pump_for(100);
    auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(msgs[i], "{\"op\":\"n\",\"i\":" + std::to_string(i) + "}");
    EXPECT_TRUE(server.violations().empty());
}

// Each bad reply closes with a line that names what was wrong.
TEST_F(LobbyConnection, BadUpgradeRepliesClose) {
    ASSERT_TRUE(server.start());
    const struct {
        const char* mode;
        // The text expected in the log. For frame_first only the start is compared, because what
        // follows is the quoted reply, here raw frame bytes.
        const char* line;
    } cases[] = {
        {"no101", "qnet_lobby: server refused the WebSocket upgrade (HTTP/1.1 200 OK); disconnecting\n"},
        {"bad_accept", "qnet_lobby: server answered the WebSocket upgrade with a wrong or missing accept key "
                       "(Sec-WebSocket-Accept); disconnecting\n"},
        {"huge", "qnet_lobby: upgrade reply over 4095 bytes; disconnecting\n"},
        {"frame_first", "qnet_lobby: server refused the WebSocket upgrade ("},
    };
    for (const auto& c : cases) {
        StderrCapture err;
        // The mode has to be set before the connect, as it governs how the next upgrade is
        // answered.
        server.cmd({{"cmd", "handshake"}, {"mode", c.mode}});
        // Connect succeeds in all four modes: it returns before the reply is read, and the refusal
        // comes out of a later pump.
        ASSERT_EQ(qnet_lobby_connect(server.url().c_str()), 0) << c.mode;
        EXPECT_TRUE(pump_until([] { return !qnet_lobby_is_connected(); }, 5000)) << c.mode;
        EXPECT_EQ(qnet_lobby_state()->handshake_done, 0) << c.mode;
        EXPECT_EQ(count_of(err.text(), c.line), 1u) << c.mode << ": " << err.text();
    }
}

TEST_F(LobbyConnection, ClientFramesOfEverySizeAreDecoded) {
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    StderrCapture err;
    // These sizes sit at the edges of the WebSocket length forms: up to 125 fits the short field,
    // and 126 to 65535 takes the 16-bit one. A payload of 65536 would need the 64-bit form, which
    // the client won't write.
    for (size_t n : {0u, 125u, 126u, 65535u}) EXPECT_EQ(qnet_lobby_send_frame(std::string(n, 'z').c_str()), 0) << n;
    EXPECT_EQ(qnet_lobby_send_frame(std::string(65536, 'z').c_str()), -1);
    EXPECT_NE(err.text().find("qnet_lobby: cannot frame a 65536-byte message: zzzz"), std::string::npos);
    EXPECT_EQ(qnet_lobby_send(std::string(12288, 'r').c_str()), 0);
    EXPECT_NE(err.text().find("qnet_lobby: refusing to send a 12288-byte frame (limit 12287): rrrr"), std::string::npos);
    ASSERT_TRUE(wait_messages(4));
    // Gives a fifth message the chance to arrive before the count is checked.
    pump_for(100);
    auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].size(), 0u);
    EXPECT_EQ(msgs[1].size(), 125u);
    EXPECT_EQ(msgs[2].size(), 126u);
    EXPECT_EQ(msgs[3].size(), 65535u);
    EXPECT_TRUE(server.violations().empty());
}

TEST_F(LobbyConnection, ServerMessagesUpTo64KiBAreDispatched) {
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    // Three sizes back to back, from a short header to a payload far larger than its neighbours.
    // The tap must report them whole and in order, neither split nor merged.
    server.cmd({{"cmd", "send_size"}, {"size", 4092}});
    server.cmd({{"cmd", "send_size"}, {"size", 61440}});
    server.cmd({{"cmd", "send_size"}, {"size", 125}});
    ASSERT_TRUE(pump_until([&] { return tapped.lengths.size() >= 3; }, 5000));
    EXPECT_EQ(tapped.lengths, (std::vector<size_t>{4092, 61440, 125}));
    EXPECT_TRUE(qnet_lobby_is_connected());
    // Frames other than text are dropped; the stream stays in step.
    server.cmd({{"cmd", "send_frame"}, {"opcode", 2}, {"size", 300}});
    // The 300 binary bytes must be skipped exactly. If the reader lost its place, this text would
    // not come out as a message of 50.
    server.cmd({{"cmd", "send_size"}, {"size", 50}});
    ASSERT_TRUE(pump_until([&] { return tapped.lengths.size() >= 4; }, 5000));
    EXPECT_EQ(tapped.lengths.back(), 50u);
}

TEST_F(LobbyConnection, PingIsAnsweredWithAMaskedPong) {
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    // Opcode 9 is a ping with a four-byte payload. The client has to answer with opcode 10, a pong
    // of the same length, masked as the protocol demands of clients.
    server.cmd({{"cmd", "send_frame"}, {"opcode", 9}, {"hex", "70696e67"}});
    ASSERT_TRUE(pump_until(
        [&] {
            for (auto& f : server.frames())
                if (f["opcode"] == 10) return true;
            return false;
        },
        5000));
    for (auto& f : server.frames())
        if (f["opcode"] == 10) {
            EXPECT_EQ(f["length"], 4);
            EXPECT_EQ(f["masked"], true);
        }
    EXPECT_TRUE(server.violations().empty());
}

TEST_F(LobbyConnection, MaskedOversizedAndCloseFramesClose) {
    struct Case {
        nlohmann::json command;
        // The line expected in the log, or null for the close frame, an ordinary ending for which
        // no particular text is required.
        const char* line;
    } cases[] = {
        {{{"cmd", "send_frame"}, {"opcode", 1}, {"size", 10}, {"mask", true}},
         "qnet_lobby: server sent a masked frame; disconnecting"},
        {{{"cmd", "send_frame"}, {"opcode", 1}, {"size", 70000}},
         "qnet_lobby: server frame over 65535 bytes; disconnecting"},
        {{{"cmd", "send_frame"}, {"opcode", 8}, {"size", 0}}, nullptr},
    };
    ASSERT_TRUE(server.start());
    int round = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(qnet_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(pump_until([] { return qnet_lobby_state()->handshake_done != 0; }, 5000));
        // The round number keeps a message from an earlier round from satisfying the search below.
        std::string back = "{\"op\":\"back\",\"round\":" + std::to_string(round++) + "}";
        ASSERT_EQ(qnet_lobby_send(back.c_str()), 0) << "the connection made again carries requests";
        ASSERT_TRUE(pump_until([&] {
            auto m = server.messages();
            return std::find(m.begin(), m.end(), back) != m.end();
        }, 5000)) << c.command.dump();
        // Starts after the handshake and the test message, so the counts below cover this one
        // closing.
        StderrCapture err;
        server.cmd(c.command);
        EXPECT_TRUE(pump_until([] { return !qnet_lobby_is_connected(); }, 5000)) << c.command.dump();
        if (c.line) EXPECT_NE(err.text().find(c.line), std::string::npos) << err.text();
        // Closed: requests fail at once and are not kept for a handshake
        // that never comes; one line says so.
        for (int i = 0; i < 3 * QNET_LOBBY_QUEUE_SLOTS; ++i) {
            // Both ways of sending must fail. The loop makes several times more attempts than the
            // queue has slots, so requests that were wrongly kept would overflow it and log "send
            // queue full".
            EXPECT_EQ(qnet_lobby_send("{\"op\":\"list\"}"), -1);
            EXPECT_EQ(qnet_lobby_send_constant("{\"op\":\"leave\"}"), -1);
            qnet_lobby_pump();
        }
        EXPECT_EQ(qnet_lobby_state()->queue_count, 0);
        EXPECT_EQ(count_of(err.text(), "qnet_lobby: the connection to the lobby server was closed; dropping"), 1u)
            << err.text();
        EXPECT_EQ(count_of(err.text(), "send queue full"), 0u) << err.text();
    }
}

TEST_F(LobbyConnection, AServerThatStopsReadingOverflowsTheBacklog) {
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    server.cmd({{"cmd", "stop_reading"}});
    pump_for(50);
    StderrCapture err;
    // Kept under the 12287-byte limit of qnet_lobby_send, so each message is accepted and adds to
    // the backlog.
    std::string big(12000, 'b');
    int sent = 0;
    // The system's socket buffers fill first and only then does the client's own backlog grow, so
    // the number of messages needed varies. 4000 of them come to 48 MB, and the limit ends the
    // loop if no cap is enforced.
    while (!qnet_lobby_state()->lost && sent < 4000) {
        qnet_lobby_send(big.c_str());
        ++sent;
    }
    ASSERT_TRUE(qnet_lobby_state()->lost) << "after " << sent << " messages";
    EXPECT_NE(err.text().find("qnet_lobby: lobby connection lost on send: outbound backlog over its cap (server not "
                              "reading) (backlog "),
              std::string::npos)
        << err.text();
    EXPECT_EQ(qnet_lobby_send_frame("{}"), -1) << "requests fail once lost";
    EXPECT_TRUE(qnet_lobby_is_connected()) << "closed by the next pump, not at once";
    // A failing send only marks the connection lost; the pump does the closing.
    qnet_lobby_pump();
    EXPECT_FALSE(qnet_lobby_is_connected());
}

TEST_F(LobbyConnection, AServerThatResetsMidSendIsASocketError) {
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    server.cmd({{"cmd", "close"}, {"reset", true}});
    StderrCapture err;
    std::string big(8000, 'c');
    // The reset takes a moment to arrive, hence the 1 ms pauses over up to 400 tries. Nothing
    // pumps in between, so it is a send that discovers the reset and sets the reason.
    for (int i = 0; i < 400 && !qnet_lobby_state()->lost; ++i) {
        qnet_lobby_send(big.c_str());
        usleep(1000);
    }
    ASSERT_TRUE(qnet_lobby_state()->lost);
    EXPECT_STREQ(qnet_lobby_state()->lost_reason, "socket error");
    qnet_lobby_pump();
    EXPECT_FALSE(qnet_lobby_is_connected());
}

TEST_F(LobbyConnection, AFullAcceptQueueMakesConnectGiveUpAtTheBound) {
    // listen(0) with nobody accepting: the queue fills and later SYNs are dropped.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof(a);
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, so that the fillers which find the queue full don't hang the test in their
        // own connect.
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        fillers.push_back(f);
    }
    // Lets the fillers' handshakes settle, so the queue is full before the client tries.
    usleep(100000);
    std::string url = "ws://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(qnet_lobby_connect(url.c_str()), -3);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The lower limit proves that the client really waited and wasn't refused at once; the upper
    // one proves that it doesn't wait for the system's much longer connect timeout.
    EXPECT_GE(ms, 4500);
    EXPECT_LT(ms, 8000);
    for (int f : fillers) close(f);
    close(listener);
}

TEST_F(LobbyConnection, GuestSendsOneKeepalivePerSecondAndTheHostNone) {
    // Static, so the lambda below can read it without a capture and still convert to a plain
    // function pointer.
    static uint64_t now_ms = 50000;
    qnet_set_now_source([] { return now_ms; });
    ASSERT_NO_FATAL_FAILURE(connect_and_upgrade());
    QnetLobbyState* s = qnet_lobby_state();
    // The room is set up by hand in the client's state; no join passes through the server.
    s->in_room = 1;
    s->host = 1;
    snprintf(s->launch.lobby_id, sizeof(s->launch.lobby_id), "L1");
    pump_for(50);
    now_ms += 3000;
    pump_for(50);
    EXPECT_EQ(server.messages().size(), 0u) << "the host sends none";
    s->host = 0;
    // Zero makes the first keepalive due at the next pump, which sends it at 53000. The next is
    // due at 54000, so 999 ms later pumping must send nothing, and one more millisecond releases
    // it.
    s->next_keepalive_ms = 0;
    qnet_lobby_pump();
    now_ms += 999;
    pump_for(30);
    now_ms += 1;
    qnet_lobby_pump();
    // The wait pumps many times, but the clock stands still at 54000, so no third keepalive can
    // slip in.
    ASSERT_TRUE(wait_messages(2));
    auto msgs = server.messages();
    ASSERT_EQ(msgs.size(), 2u);
    // The text carries the clock's reading at the time of sending, which shows when each one left.
    EXPECT_EQ(msgs[0], "{\"op\":\"signal\",\"lobby_id\":\"L1\",\"to_player_id\":\"\",\"type\":100,\"flag\":0,\"text\":\"53000\"}");
    EXPECT_EQ(msgs[1], "{\"op\":\"signal\",\"lobby_id\":\"L1\",\"to_player_id\":\"\",\"type\":100,\"flag\":0,\"text\":\"54000\"}");
    s->launch_ready = 1;
    now_ms += 5000;
    pump_for(50);
    EXPECT_EQ(server.messages().size(), 2u) << "none once the launch is ready";
}

TEST(LobbyIdentity, EnvironmentDisagreementIsLoggedOnce) {
    // The last field is the game's own prefix for environment names, which makes NES_NET_LOBBY_URL
    // a second name for the same setting.
    QnetLobbyIdentity id{"Boltrunner", "1.0", "linux", 2, 2, "NES_NET_"};
    qnet_lobby_configure(&id);
    setenv("QNET_LOBBY_URL", "ws://127.0.0.1:1/a", 1);
    setenv("NES_NET_LOBBY_URL", "ws://127.0.0.1:1/b", 1);
    StderrCapture err;
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://127.0.0.1:1/a");
    // The second call must return the same answer without logging the disagreement again.
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://127.0.0.1:1/a");
    EXPECT_EQ(count_of(err.text(), "qnet_lobby: QNET_LOBBY_URL=\"ws://127.0.0.1:1/a\" and "
                                   "NES_NET_LOBBY_URL=\"ws://127.0.0.1:1/b\" disagree; using QNET_LOBBY_URL\n"),
              1u);
    unsetenv("QNET_LOBBY_URL");
    EXPECT_STREQ(qnet_lobby_default_url(), "ws://127.0.0.1:1/b") << "the prefixed name alone";
    unsetenv("NES_NET_LOBBY_URL");
    // With neither variable set, the built-in address is used; only its scheme and port are
    // checked.
    EXPECT_EQ(std::string(qnet_lobby_default_url()).rfind("ws://", 0), 0u);
    EXPECT_NE(std::string(qnet_lobby_default_url()).find(":8765"), std::string::npos);
}

TEST(LobbyIdentity, ForcedVersionAndReleaseRule) {
    QnetLobbyIdentity id{"Boltrunner", "1.2", nullptr, 1, 1, "NES_NET_"};
    qnet_lobby_configure(&id);
    // A null platform becomes "unknown", and a seat count of 1 is raised to 2, for rooms and for
    // automatch alike.
    EXPECT_STREQ(qnet_lobby_identity()->platform, "unknown");
    EXPECT_EQ(qnet_lobby_identity()->room_seat_limit, 2);
    EXPECT_EQ(qnet_lobby_identity()->automatch_seats, 2);
    EXPECT_EQ(qnet_lobby_is_release_version(), 1);
    // A suffix such as "+dirty" makes the version something other than a release.
    id.version = "1.2+dirty";
    qnet_lobby_configure(&id);
    EXPECT_EQ(qnet_lobby_is_release_version(), 0);
    // The variable is read when the identity is configured, so it must be set before the call
    // below.
    setenv("NES_NET_GAME_VERSION", "9.9", 1);
    StderrCapture err;
    id.version = "1.2";
    qnet_lobby_configure(&id);
    EXPECT_STREQ(qnet_lobby_state()->game_version, "9.9");
    EXPECT_NE(err.text().find("qnet_lobby: game_version FORCED to \"9.9\" by QNET_LOBBY_GAME_VERSION / "
                              "NES_NET_GAME_VERSION (this build is really \"1.2\"). Testing override -- both peers "
                              "must be the same build.\n"),
              std::string::npos)
        << err.text();
    // The forced "9.9" looks like a plain release number, yet an override still rules out release
    // status.
    EXPECT_EQ(qnet_lobby_is_release_version(), 0);
    // The environment belongs to the whole process, so the override would otherwise reach the
    // configure calls below and later tests.
    unsetenv("NES_NET_GAME_VERSION");
    for (int v : {0, 9}) {
        id.room_seat_limit = v;
        qnet_lobby_configure(&id);
        // Zero stands for the default of 4, and 9 is lowered to the maximum of 8. With the 1
        // raised to 2 above, the limit stays between 2 and 8.
        EXPECT_EQ(qnet_lobby_identity()->room_seat_limit, v == 0 ? 4 : 8);
    }
}
