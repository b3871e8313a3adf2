// Peer session under loss: two sessions drive 10,000 ticks in lockstep and
// every row of every tick must reach the peer unchanged, once with the
// link simulator dropping 30 % on both sides and once through a relay that
// duplicates 10 % and loses in bursts of 5.
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <string>
#include "netplay/session.h"
#include "support/netplay/child_process.h"
#include "support/netplay/session_pair.h"
#include "support/netplay/wire_peer.h"

namespace {

constexpr uint32_t kTicks = 10000;
constexpr uint8_t kDelay = 8;

// One session's progress through the match. `other` and `other_salt` are the peer's seat and
// sample salt, so the rows due can be computed here without reading the peer's session. `tick` is
// the next tick whose remote row is awaited.
struct Side {
    TestSession* t;
    int other;
    uint8_t other_salt;
    uint32_t tick = 0;
    bool sampled = false;
    uint32_t mismatches = 0;
};

// Advances a side past every tick whose remote row has arrived, checking it.
bool advance(Side& side) {
    bool moved = false;
    while (side.tick < kTicks) {
        // A missing remote row leaves the loop on the same tick, and a later call comes back to
        // it. The flag keeps that tick from being sampled twice.
        if (!side.sampled) {
            qnet_session_sample_local(side.t->s, side.tick);
            side.sampled = true;
        }
        QnetInputRow r;
        if (!qnet_session_remote_row(side.t->s, side.other, side.tick, &r)) break;
        QnetInputRow want{};
        // A row sampled at tick t is played at t + 8. Ticks 0 to 7 therefore expect an empty row,
        // tick 8 expects the peer's sample 0 and tick 9999 its sample 9991.
        if (side.tick >= kDelay) want = TestSession::sample_for(side.tick - kDelay, side.other_salt);
        if (r.length != want.length || memcmp(r.data, want.data, want.length) != 0) ++side.mismatches;
        ++side.tick;
        // After the last tick side.tick is 10000, so the session is held at 9999 and is not moved
        // past the run.
        qnet_session_set_tick(side.t->s, side.tick < kTicks ? side.tick : kTicks - 1);
        side.sampled = false;
        moved = true;
    }
    return moved;
}

void drive(TestSession& host, TestSession& guest) {
    ASSERT_TRUE(pump_until({host.s, guest.s},
                           [&] { return qnet_session_is_running(host.s) && qnet_session_is_running(guest.s); }, 5000));
    Side a{&host, 1, guest.salt}, b{&guest, 0, host.salt};
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while ((a.tick < kTicks || b.tick < kTicks) && std::chrono::steady_clock::now() < end) {
        // The single | calls advance on both sides each round; || would skip the guest whenever
        // the host had moved.
        bool moved = advance(a) | advance(b);
        qnet_session_pump(host.s);
        qnet_session_pump(guest.s);
        // Sleeps just when neither side moved, so a run of arrived rows is worked off without
        // pauses.
        if (!moved) qnet_sleep_us(100);
    }
    EXPECT_EQ(kTicks, a.tick);
    EXPECT_EQ(kTicks, b.tick);
    EXPECT_EQ(0u, a.mismatches);
    EXPECT_EQ(0u, b.mismatches);
}

TEST(SessionStress, ThirtyPercentSimulatedLossBothSides) {
    EnvGuard env;
    env.set("QNET_SIM_LOSS_PCT", "30");
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    env.set("QNET_SIM_JITTER_MS", nullptr);
    std::string a = loopback(free_udp_port()), b = loopback(free_udp_port());
    TestSession host(2, 0, kDelay), guest(2, 1, kDelay);
    ASSERT_TRUE(host.connect(a, b));
    ASSERT_TRUE(guest.connect(b, a));
    // The capture starts after both connects, so the "30% loss" text must be written while drive
    // runs.
    testing::internal::CaptureStderr();
    drive(host, guest);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("30% loss"));
}

TEST(SessionStress, RelayWithDuplicationAndBurstLoss) {
    EnvGuard env;
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    uint16_t host_port = free_udp_port(), relay_a = free_udp_port(), relay_b = free_udp_port();
    ChildProcess relay;
    // The relay's 120 s outlast the 5 s handshake limit and the 90 s limit in drive together.
    ASSERT_TRUE(relay.start({"python3", CYC_SOURCE_DIR "/tests/support/udp_impair.py", "--listen-a",
                             std::to_string(relay_a), "--listen-b", std::to_string(relay_b), "--target-b",
                             std::to_string(host_port), "--loss", "0.03", "--burst", "5", "--dup", "0.1",
                             "--jitter-ms", "2", "--duration", "120"}));
    ASSERT_TRUE(relay.wait_for("ready", 10000)) << "relay did not start";
    TestSession host(2, 0, kDelay), guest(2, 1, kDelay);
    ASSERT_TRUE(host.connect(loopback(host_port), ""));
    // The guest is aimed at the relay's port, not at host_port, so its traffic has to cross the
    // impaired link.
    ASSERT_TRUE(guest.connect(loopback(free_udp_port()), loopback(relay_a)));
    drive(host, guest);
}

} // namespace
