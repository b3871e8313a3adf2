// Page 3 against the real provider while the lobby host's name goes to a
// name server that never answers (the resolver's own server address, put on
// the namespace's loopback, with a socket that reads and never replies): the
// page keeps drawing and says what it waits for.
#include "lobby_fixture.h"
#include "support/online/standin.h"
#include "real_provider.h"
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct SilentNameServer {
    int fd = -1;
    ~SilentNameServer() {
        if (fd >= 0) close(fd);
    }
    // The first IPv4 name server of resolv.conf (the resolver's default
    // 127.0.0.1 without one), reachable in this namespace, bound on port 53.
    bool start() {
        std::string address = "127.0.0.1";
        std::ifstream conf("/etc/resolv.conf");
        for (std::string line; std::getline(conf, line);) {
            if (line.rfind("nameserver", 0) != 0) continue;
            std::string value = line.substr(10);
            value.erase(0, value.find_first_not_of(" \t"));
            value.erase(value.find_last_not_of(" \t\r") + 1);
            in_addr probe{};
            if (inet_pton(AF_INET, value.c_str(), &probe) == 1) {
                address = value;
                break;
            }
        }
        if (address.rfind("127.", 0) != 0 && run_shell("ip addr add " + address + "/32 dev lo") != 0) return false;
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        return fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    // Questions that arrived (read and dropped).
    int asked() {
        int n = 0;
        char packet[512];
        while (recv(fd, packet, sizeof packet, 0) > 0) n++;
        return n;
    }
};

}  // namespace

TEST(LobbyPageDns, KeepsDrawingWhileTheNameServerIsSilent) {
    if (!in_test_namespace()) GTEST_SKIP() << "runs inside netns_run.sh only";
    SilentNameServer dns;
    if (!dns.start()) GTEST_SKIP() << "could not stand in for the name server here";
    LobbyVisit lv;
    RealProvider provider;
    ASSERT_TRUE(provider.start());
    const VintrelNetplayOps* ops = provider.ops;
    ops->set_lobby_url(ops->user, "ws://lobby.silent-name-server.test:8765");
    lv.m()->desc.netplay = ops;
    LauncherFrames f;
    auto draw = lv.page(f, 1280, 720);

    // Two seconds of frames: a lookup on this thread would hold one frame
    // for the resolver's whole timeout (several seconds).
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(2);
    int frames = 0, questions = 0;
    Clock::duration longest{};
    while (Clock::now() < end && frames < 2000) {
        const auto start = Clock::now();
        f.frame(draw);
        longest = std::max(longest, Clock::now() - start);
        frames++;
        questions += dns.asked();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    questions += dns.asked();
    EXPECT_GT(questions, 0) << "the lookup reached the silent name server";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 1000)
        << "no frame waited for the name server";
    EXPECT_GT(frames, 20);
    EXPECT_EQ(ops->is_connecting(ops->user), 1) << "still dialing";
    EXPECT_EQ(ops->is_connected(ops->user), 0);
    EXPECT_TRUE(lv.showed("Connecting to lobby server\xE2\x80\xA6")) << lv.shown;
}
