// LAN rematch when the host is gone: a guest whose match ended with the
// host silent leaves the room at once with "lan_host_gone" instead of
// waiting to be taken back. Long: labelled "long".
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

// Ticks of a match: far more than run before the host is killed, on any
// machine (a match that ends first re-seats the guest with a live host).
constexpr int kMatchTicks = 36000;

class LobbyRejoin : public NesMatch {
protected:
    NesMatchEnv player(int slot) {
        return {{"NES_LOBBY_SELFTEST", slot == 0 ? "host" : "guest"},
                {"NES_LOBBY_SELFTEST_LAN", "1"},
                {"NES_LOBBY_SELFTEST_LAN_PORT", "17790"},
                {"NES_LOBBY_SELFTEST_ROUNDS", "2"},
                {"NES_NET_MATCH_TICKS", std::to_string(kMatchTicks)},
                {"NES_NET_TEST_INPUT", dir + "/in" + std::to_string(slot) + ".txt"},
                {"NES_NET_CONNECT_TIMEOUT_MS", "20000"}};
    }
};

bool wait_for(const NesMatchPeer& p, const char* text, int seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (p.out().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(LobbyRejoin, GuestLeavesAtOnceWhenTheHostIsKilled) {
    std::vector<std::string> a0 = args(kMatchTicks), a1 = args(kMatchTicks);
    a0[0] = copy_program("host");
    a1[0] = copy_program("guest");
    NesMatchPeer host = nes_match_spawn(a0, player(0), dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(a1, player(1), dir + "/guest.log");
    // Killed during the first match: the guest's match ends with the peer
    // silent, and nobody is left to take the guest back into the room.
    ASSERT_TRUE(wait_for(host, "nes_netplay: started", 90)) << host.out();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(host.pid, SIGKILL);
    nes_match_finish(&host, 5);
    auto killed = std::chrono::steady_clock::now();
    bool left = wait_for(guest, "the host stopped answering during the match -- leaving the room", 20);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    // The next status line (every 2 s) carries the error text.
    bool reported = wait_for(guest, "last_error=lan_host_gone", 5);
    kill(guest.pid, SIGKILL);
    nes_match_finish(&guest, 5);
    ASSERT_TRUE(left) << guest.out();
    printf("the guest left the dead room %.1f s after the kill\n", seconds);
    EXPECT_TRUE(reported) << guest.out();
    EXPECT_EQ(guest.out().find("re-joining the host"), std::string::npos) << guest.out();
}

} // namespace
