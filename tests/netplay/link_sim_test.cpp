// Link simulator: latency, loss with its clamp and seed, the latency
// ceiling, overflow and jitter, on a loopback link fed by a raw socket.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include "netplay/link.h"
#include "support/netplay/wire_peer.h"

namespace {

// Sends numbered datagrams from a raw socket to a link on loopback and checks which come out, when
// and in what order. The simulator takes its settings from the environment at the link's first
// receive, so each test sets the variables first and then makes a probe receive, whose stderr text
// shows what was engaged. Where timing would depend on machine load, a test clock replaces the
// link's clock after the probe and moves only when told to.
uint64_t g_clock_ms;
uint64_t clock_now() { return g_clock_ms; }

// Stands in for the platform's millisecond clock while it lives.
struct TestClock {
    // Tests create this after the link, so it is destroyed first and the link closes on the
    // platform clock again.
    TestClock() {
        g_clock_ms = 1000000;
        qnet_set_now_source(clock_now);
    }
    ~TestClock() { qnet_set_now_source(nullptr); }
    void advance(uint64_t ms) { g_clock_ms += ms; }
};

// Each instance has its own port and its own link, so simulator state does not carry over from one
// test to the next.
struct SimLink {
    QnetLink link;
    WirePeer sender{1};
    std::string addr = loopback(free_udp_port());
    SimLink() {
        qnet_link_init(&link);
        EXPECT_EQ(0, qnet_link_connect(&link, addr.c_str(), ""));
        sender.aim(addr);
    }
    ~SimLink() { qnet_link_close(&link); }
    // The payload is the number's four bytes in host order, which is enough because both ends run
    // on the same machine.
    void send_numbered(uint32_t n) {
        uint8_t b[8];
        memcpy(b, &n, 4);
        sender.send(b, 4);
    }
    // Receives numbered datagrams until `want` arrived or the time is up;
    // returns the numbers with their arrival times in ms after `start`.
    std::vector<std::pair<uint32_t, double>> collect(size_t want, int limit_ms,
                                                     std::chrono::steady_clock::time_point start) {
        std::vector<std::pair<uint32_t, double>> got;
        // The limit runs on the real steady clock, not on the link's clock, so the loop ends even
        // while a test clock stands still.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            uint8_t b[1200];
            int n = qnet_link_recv(&link, b, sizeof(b));
            if (n == 4) {
                uint32_t v;
                memcpy(&v, b, 4);
                got.emplace_back(v, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                        .count());
                // Goes straight on to the next datagram; the short sleep is for when nothing was
                // ready.
                continue;
            }
            qnet_sleep_us(200);
        }
        return got;
    }
};

TEST(LinkSim, LatencyFiftyDeliversInOrderFiftyLater) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", "50");
    env.set("QNET_SIM_JITTER_MS", nullptr);
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    SimLink s;
    // Capturing must begin before the probe, because the first receive prints the banner.
    testing::internal::CaptureStderr();
    uint8_t probe[4];
    EXPECT_EQ(0, qnet_link_recv(&s.link, probe, sizeof(probe)));
    std::string banner = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, banner.find("qnet: *** LINK SIMULATOR ENGAGED *** +50ms recv delay, +/-0ms jitter, 0% "
                                             "loss (this side only; peer adds its own). held=0 dropped=0 overflow=0 "
                                             "queue=0/256"))
        << banner;
    // The delay runs on a test clock, so a loaded machine cannot make it late.
    TestClock clock;
    for (uint32_t i = 0; i < 10; ++i) s.send_numbered(i);
    uint8_t b[1200];
    // Loopback datagrams are queued when sendto returns; these reads take
    // them all into the simulator's hold at the clock's start.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(0, qnet_link_recv(&s.link, b, sizeof(b))) << "released before any time passed";
        qnet_sleep_us(200);
    }
    // At 49 ms nothing may come out, and one more millisecond makes exactly 50, at which the
    // datagrams are due.
    clock.advance(49);
    EXPECT_EQ(0, qnet_link_recv(&s.link, b, sizeof(b))) << "released 49 ms after arrival";
    clock.advance(1);
    // All ten became due at the same moment, so this also shows that equal release times keep the
    // order of arrival.
    for (uint32_t i = 0; i < 10; ++i) {
        uint32_t v = ~0u;
        ASSERT_EQ(4, qnet_link_recv(&s.link, b, sizeof(b))) << "datagram " << i;
        memcpy(&v, b, 4);
        EXPECT_EQ(i, v);
    }
    EXPECT_EQ(0, qnet_link_recv(&s.link, b, sizeof(b)));
}

// Sends 1000 datagrams in ten batches of 100 and returns the numbers that got through. The batches
// keep the socket's queue short, so that losses come from the simulator. Every call opens a new
// link and with it starts the seed afresh.
std::vector<uint32_t> run_loss(const char* seed) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    env.set("QNET_SIM_JITTER_MS", nullptr);
    env.set("QNET_SIM_LOSS_PCT", "95");
    env.set("QNET_SIM_SEED", seed);
    SimLink s;
    uint8_t probe[4];
    qnet_link_recv(&s.link, probe, sizeof(probe));
    std::vector<uint32_t> got;
    for (uint32_t batch = 0; batch < 10; ++batch) {
        for (uint32_t i = 0; i < 100; ++i) s.send_numbered(batch * 100 + i);
        // Most batches lose datagrams, so the wait normally ends by its 30 ms limit, not by the
        // count.
        for (auto& p : s.collect(100, 30, std::chrono::steady_clock::now())) got.push_back(p.first);
    }
    return got;
}

TEST(LinkSim, LossIsClampedToNinetyAndSeeded) {
    testing::internal::CaptureStderr();
    auto a = run_loss("1234");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("qnet: QNET_SIM_LOSS_PCT=95 clamped to 90 — above that the handshakes never "
                                          "complete and the run measures nothing\n"));
    // This line is printed when the link closes, which happens as run_loss returns and so still
    // falls within the capture.
    EXPECT_NE(std::string::npos, err.find("qnet: link simulator released — held="));
    // With 90% loss about 100 of 1000 arrive, with a standard deviation near 9.5, so the bounds
    // leave about four deviations on either side. An unclamped 95% would give about 50 and fail
    // the lower one.
    EXPECT_GT(a.size(), 60u);
    EXPECT_LT(a.size(), 140u);
    testing::internal::CaptureStderr();
    auto b = run_loss("1234");
    auto c = run_loss("99");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(a, b) << "same seed, same drops";
    EXPECT_NE(a, c);
}

TEST(LinkSim, LatencyAboveCeilingIsRefused) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", "2500");
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    SimLink s;
    testing::internal::CaptureStderr();
    uint8_t probe[4];
    qnet_link_recv(&s.link, probe, sizeof(probe));
    std::string err = testing::internal::GetCapturedStderr();
    // The whole output is compared, so an engage banner after the refusal would fail the test.
    EXPECT_EQ("qnet: QNET_SIM_LATENCY_MS=2500 exceeds the 2000 ms ceiling — refusing to engage (a hold that long is "
              "indistinguishable from a hung link)\n",
              err);
    EXPECT_EQ(nullptr, s.link.sim);
    // Undelayed: it arrives while the link's clock stands still.
    TestClock clock;
    // Had a delay been applied, the datagram would stay held, as the link's clock does not move
    // during the 500 ms wait.
    s.send_numbered(7);
    auto got = s.collect(1, 500, std::chrono::steady_clock::now());
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(7u, got[0].first);
}

TEST(LinkSim, OverflowDeliversUndelayed) {
    EnvGuard env;
    // Below the 2000 ms ceiling, so the simulator engages.
    env.set("QNET_SIM_LATENCY_MS", "1500");
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    env.set("QNET_SIM_JITTER_MS", nullptr);
    SimLink s;
    testing::internal::CaptureStderr();
    uint8_t probe[4];
    qnet_link_recv(&s.link, probe, sizeof(probe));
    // The 257th passes at once while the link's clock stands still; the
    // held ones would need 1500 ms of it.
    TestClock clock;
    // The numbers start at 0, so 0 to 255 fill the 256 places and number 256 is the one that finds
    // the queue full.
    for (uint32_t i = 0; i < 257; ++i) s.send_numbered(i);
    // Asking for two makes the wait last its full 300 ms. Asking for one would return at the first
    // arrival and could not show that no other came through.
    auto got = s.collect(2, 300, std::chrono::steady_clock::now());
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(256u, got[0].first);
    EXPECT_NE(std::string::npos, err.find("qnet: LINK SIMULATOR OVERFLOW — hold queue full at 256, delivering "
                                          "undelayed (total 1). Timings in this run are NOT the configured ones.\n"));
}

TEST(LinkSim, JitterReordersButDeliversEachOnce) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", "30");
    // Clamped to 30, the jitter spreads the delays between 0 and 60 ms.
    env.set("QNET_SIM_JITTER_MS", "45");
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    SimLink s;
    testing::internal::CaptureStderr();
    uint8_t probe[4];
    qnet_link_recv(&s.link, probe, sizeof(probe));
    auto start = std::chrono::steady_clock::now();
    // 200 datagrams stay below the queue's 256 places, so none can skip its delay through
    // overflow.
    for (uint32_t i = 0; i < 200; ++i) {
        s.send_numbered(i);
        if (i % 20 == 0) qnet_sleep_us(2000);
    }
    auto got = s.collect(200, 2000, start);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("qnet: QNET_SIM_JITTER_MS=45 clamped to the 30 ms latency (a wider spread "
                                          "would need negative delay)\n"));
    ASSERT_EQ(200u, got.size());
    std::vector<uint32_t> order;
    for (auto& p : got) order.push_back(p.first);
    // This has to be checked before the sort below. Sorted, the 200 entries must be exactly 0 to
    // 199, which rules out both a loss and a duplicate.
    EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
    std::sort(order.begin(), order.end());
    for (uint32_t i = 0; i < 200; ++i) EXPECT_EQ(i, order[i]);
}

} // namespace
