// Two copies of the command-line host, each in its own folder, meet through
// the lobby self-test (the stand-in lobby over ws:// and wss://, and a LAN
// room) and play two rounds with equal final states.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "support/nes_match_fixture.h"

namespace {

// Runs two copies of the program against each other and judges them by exit codes and log text.
// The online tests call start_standin first, because it fills ws_port and the test builds the
// lobby address from that port; the LAN test needs no server. play_rounds then spawns both
// players, waits for them and hands their logs back, so that a test can add checks of its own.
// TearDown stops the server, if one was started.
size_t count_lines(const std::string& out, const std::string& needle) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits count too: "aa" in
    // "aaa" gives 2.
    for (size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) ++n;
    return n;
}

// Every line that contains `needle`, in order.
std::vector<std::string> lines_with(const std::string& out, const std::string& needle) {
    std::vector<std::string> v;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // A last line without a newline still counts; start then becomes size + 1, which ends the
        // loop.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(start, end - start);
        if (line.find(needle) != std::string::npos) v.push_back(line);
        start = end + 1;
    }
    return v;
}

class LobbySelftest : public NesMatch {
protected:
    NesMatchPeer standin;
    int ws_port = 0;
    // Also runs after a failed ASSERT has left the test body, so the server process does not
    // outlive its test.
    void TearDown() override {
        if (standin.pid > 0) {
            kill(standin.pid, SIGTERM);
            nes_match_finish(&standin, 5);
        }
    }
    bool start_standin(const std::vector<std::string>& extra) {
        std::vector<std::string> a = {"/usr/bin/python3", LOBBY_STANDIN_PY, "--rooms"};
        a.insert(a.end(), extra.begin(), extra.end());
        standin = nes_match_spawn(a, {}, dir + "/standin.log");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            std::string line = nes_match_line(standin.out(), "READY ws=");
            if (!line.empty()) {
                // "READY ws=" is 9 characters long, so "READY ws=40123" yields 40123. Text that is
                // no number yields 0 and counts as a failed start.
                ws_port = atoi(line.c_str() + 9);
                return ws_port > 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    NesMatchEnv player(int slot, const NesMatchEnv& extra) {
        NesMatchEnv e{{"NES_LOBBY_SELFTEST", slot == 0 ? "host" : "guest"},
                      {"NES_LOBBY_SELFTEST_ROUNDS", "2"},
                      {"NES_NET_MATCH_TICKS", "600"},
                      {"NES_NET_TEST_INPUT", dir + "/in" + std::to_string(slot) + ".txt"},
                      {"NES_NET_FINAL_STATE", dir + "/final" + std::to_string(slot) + ".bin"},
                      {"NES_NET_CONNECT_TIMEOUT_MS", "20000"}};
        // Applied last, so a test's own settings replace the defaults above.
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    }
    // A failed ASSERT in here returns from this helper only and the calling test goes on; both
    // logs are therefore copied out before the first check.
    void play_rounds(const NesMatchEnv& extra, std::string* host_out, std::string* guest_out) {
        std::vector<std::string> a0 = args(600), a1 = args(600);
        a0[0] = copy_program("host");
        a1[0] = copy_program("guest");
        NesMatchPeer host = nes_match_spawn(a0, player(0, extra), dir + "/host.log");
        NesMatchPeer guest = nes_match_spawn(a1, player(1, extra), dir + "/guest.log");
        nes_match_finish(&host, 150);
        nes_match_finish(&guest, 20);
        *host_out = host.out();
        *guest_out = guest.out();
        // Shows only the last 4000 characters. The size test keeps the unsigned subtraction from
        // wrapping: 10000 characters start at 6000, 300 start at 0.
        ASSERT_EQ(0, host.code) << host_out->substr(host_out->size() > 4000 ? host_out->size() - 4000 : 0);
        ASSERT_EQ(0, guest.code) << guest_out->substr(guest_out->size() > 4000 ? guest_out->size() - 4000 : 0);
        EXPECT_EQ(1u, count_lines(*host_out, "nes_lobby: identity game=")) << "registered once";
        for (int round = 1; round <= 2; ++round) {
            // The closing space makes the value match whole: "fill_launch=10" would not pass for
            // 1.
            std::string tag = "round=" + std::to_string(round) + " fill_launch=1 ";
            std::vector<std::string> h = lines_with(*host_out, tag), g = lines_with(*guest_out, tag);
            ASSERT_EQ(1u, h.size()) << *host_out;
            ASSERT_EQ(1u, g.size()) << *guest_out;
            EXPECT_EQ(nes_match_field(h[0], "session"), nes_match_field(g[0], "session"));
        }
        std::vector<std::string> fh = lines_with(*host_out, "NET_FINAL "), fg = lines_with(*guest_out, "NET_FINAL ");
        ASSERT_EQ(2u, fh.size());
        // Compares whole lines in order, round by round. The host's count of two thereby holds for
        // the guest as well.
        EXPECT_EQ(fh, fg);
        EXPECT_NE(std::string::npos,
                  host_out->find("host after match 1 back in the room: in_lobby=1 is_host=1 members=2"))
            << *host_out;
        EXPECT_NE(std::string::npos, guest_out->find("guest after match 1 back in the room: in_lobby=1 is_host=0 members=2"))
            << *guest_out;
    }
};

// The server's room ids carry a control character (DEL): the guest's log
// shows it made harmless.
TEST_F(LobbySelftest, OnlineThroughTheStandInLobby) {
    ASSERT_TRUE(start_standin({"--room-prefix", "L\x7f"}));
    std::string h, g;
    play_rounds({{"QNET_LOBBY_URL", "ws://127.0.0.1:" + std::to_string(ws_port)}}, &h, &g);
    // The newline in the searched text shows that nothing follows the 1 in the logged id.
    EXPECT_NE(std::string::npos, g.find("[lobby-selftest] guest joined L?1\n")) << g;
    EXPECT_EQ(std::string::npos, g.find('\x7f')) << "no control character reaches the log";
}

TEST_F(LobbySelftest, OnlineOverTls) {
    std::string d = dir + "/";
    std::ofstream(d + "good.ext") << "subjectAltName=IP:127.0.0.1,DNS:localhost\n";
    std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d + "ca.key -out " + d +
        "ca.pem -days 2 -subj /CN=ca -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign "
        "2>/dev/null && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
        "good.key -out " + d + "good.csr -subj /CN=good 2>/dev/null && openssl x509 -req -in " + d + "good.csr -CA " +
        d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " + d + "good.pem -days 2 -extfile " + d +
        "good.ext 2>/dev/null";
    if (system(make.c_str()) != 0) GTEST_SKIP() << "openssl could not make the test certificates";
    ASSERT_TRUE(start_standin({"--tls-cert", d + "good.pem", "--tls-key", d + "good.key"}));
    std::string h, g;
    // The server's certificate is signed by the CA made above, so the players are pointed at
    // ca.pem to verify it.
    play_rounds({{"QNET_LOBBY_URL", "wss://127.0.0.1:" + std::to_string(ws_port)}, {"SSL_CERT_FILE", d + "ca.pem"}},
                &h, &g);
}

TEST_F(LobbySelftest, LanRoomReseatsTheGuestAfterEachMatch) {
    std::string h, g;
    play_rounds({{"NES_LOBBY_SELFTEST_LAN", "1"}, {"NES_LOBBY_SELFTEST_LAN_PORT", "17790"}}, &h, &g);
    EXPECT_EQ(2u, count_lines(h, "LAN rematch: listening on 0.0.0.0:17790 again")) << h;
    size_t seated = g.find("LAN rematch: re-seated with the host at 127.0.0.1:17790");
    ASSERT_NE(std::string::npos, seated) << g;
    // A missing round 1 line fails here, since npos is the largest value and cannot be below
    // seated.
    EXPECT_LT(g.find("round=1 fill_launch=1"), seated);
    EXPECT_LT(seated, g.find("round=2 fill_launch=1")) << "re-seated before the second start";
    EXPECT_NE(std::string::npos, g.find("fill_launch=1 slot=1 players=2")) << g;
    // The guest binds port 0, which lets the system pick a free one; only the host's port is
    // fixed.
    EXPECT_NE(std::string::npos, g.find("bind=0.0.0.0:0 peer=127.0.0.1:17790")) << g;
}

} // namespace
