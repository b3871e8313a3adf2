// Rollback engine across processes: two or three rb_toy_peer processes
// (one engine per process) inside this test's network namespace, under the
// link simulator or through a fan-out hub.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "support/fixtures.h"
#include "support/netplay/child_process.h"
#include "support/netplay/toy_peers.h"
#include "support/netplay/wire_peer.h"

namespace {

using Result = ToyPeerResult;

std::vector<Result> two_peers(const std::vector<std::string>& extra) {
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    auto procs = run_toy_peers(2, ports, {loopback(ports[1]), loopback(ports[0])}, extra);
    return {parse_toy_result(procs[0].output), parse_toy_result(procs[1].output)};
}

struct SimEnv : EnvGuard {
    SimEnv() {
        set("QNET_SIM_LATENCY_MS", "50");
        set("QNET_SIM_JITTER_MS", "15");
        set("QNET_SIM_LOSS_PCT", "10");
        set("QNET_RB_LOCKSTEP", nullptr);
        set("QNET_RB_FORCE_MISPREDICT", nullptr);
    }
};

TEST(RbPeers, LockstepMatchEndsOnTheLimitWithEqualDigests) {
    SimEnv env;
    env.set("QNET_RB_LOCKSTEP", "1");
    auto r = two_peers({"--limit", "3600", "--delay", "10"});
    for (const Result& x : r) {
        EXPECT_EQ(3600u, x.num("sim"));
        EXPECT_EQ(0u, x.num("invents"));
        EXPECT_EQ(3599u, x.num("agreed"));
    }
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
}

TEST(RbPeers, PredictionWithQuietInputOwesNothing) {
    SimEnv env;
    auto r = two_peers({"--limit", "600", "--delay", "3"});
    for (const Result& x : r) {
        EXPECT_EQ(600u, x.num("sim"));
        EXPECT_GT(x.num("invents"), 0u);
        EXPECT_EQ(0u, x.num("owed"));
        EXPECT_EQ(0u, x.num("mispredicts"));
    }
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
}

// Inputs changing every 7 ticks over a slow lossy link: mispredictions are
// repaired by correction episodes, and both peers end equal.
void expect_episodes_converge(const char* force_mispredict) {
    SimEnv env;
    env.set("QNET_SIM_LATENCY_MS", "100");
    env.set("QNET_SIM_JITTER_MS", "20");
    env.set("QNET_RB_FORCE_MISPREDICT", force_mispredict);
    std::string dir = fresh_temp_dir("rb_peers");
    std::string script = write_changing_script(dir, 700, 7);
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    auto procs = run_toy_peers(2, ports, {loopback(ports[1]), loopback(ports[0])},
                           {"--limit", "600", "--delay", "3", "--script", script, "--max-lead", "4"});
    std::vector<Result> r;
    for (auto& p : procs) {
        r.push_back(parse_toy_result(p.output));
        const Result& x = r.back();
        EXPECT_EQ(600u, x.num("sim"));
        EXPECT_EQ(0u, x.num("forks"));
        EXPECT_EQ(0u, x.num("stage")) << "no episode open at the end";
        EXPECT_EQ(std::string::npos, p.output.find("RB correction LOST")) << p.output.substr(0, 4000);
        EXPECT_GE(x.num("agreed"), 599u);
        EXPECT_GE(x.num("confirmed"), 599u);
        unsigned largest = largest_rewind(p.output);
        EXPECT_LE(largest, 64u);
        // A forced misprediction hits each tick once, never a tick run again.
        std::map<std::string, int> forced;
        for (size_t at = p.output.find("rbe: forced late row "); at != std::string::npos;
             at = p.output.find("rbe: forced late row ", at + 1))
            ++forced[p.output.substr(at, p.output.find(' ', p.output.find("sim=", at)) - at)];
        for (const auto& f : forced) EXPECT_EQ(1, f.second) << f.first;
    }
    EXPECT_GT(r[0].num("episodes") + r[1].num("episodes"), 0u);
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
    remove(script.c_str());
    remove(dir.c_str());
}

TEST(RbPeers, EpisodesRepairChangingInputAndPeersEndEqual) { expect_episodes_converge(nullptr); }

TEST(RbPeers, EpisodesRepairForcedMispredictionsAndPeersEndEqual) { expect_episodes_converge("7"); }

TEST(RbPeers, ForcedMispredictUnderLockstepUsesTheRealRow) {
    SimEnv env;
    env.set("QNET_RB_LOCKSTEP", "1");
    env.set("QNET_RB_FORCE_MISPREDICT", "10");
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    auto procs = run_toy_peers(2, ports, {loopback(ports[1]), loopback(ports[0])}, {"--limit", "200", "--delay", "10"});
    for (auto& p : procs) {
        Result x = parse_toy_result(p.output);
        EXPECT_EQ(0u, x.num("invents"));
        EXPECT_EQ(0u, x.num("owed"));
        int forced = 0;
        for (size_t at = p.output.find("rbe: forced late row"); at != std::string::npos;
             at = p.output.find("rbe: forced late row", at + 1)) {
            ++forced;
            size_t eol = p.output.find('\n', at);
            EXPECT_EQ(eol + 1, p.output.find("rbe: injected mispredict cancelled", eol)) << "cancel line follows";
        }
        // Rows are counted from tick 1, once the boot digests agreed: 199 of them.
        EXPECT_EQ(19, forced) << p.output.substr(0, 2000);
    }
}

TEST(RbPeers, ThreeSeatsInLockstepThroughAHub) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    env.set("QNET_SIM_JITTER_MS", nullptr);
    env.set("QNET_SIM_LOSS_PCT", "5");
    env.set("QNET_RB_LOCKSTEP", "1");
    uint16_t hub_port = free_udp_port();
    ChildProcess hub;
    ASSERT_TRUE(hub.start({"python3", CYC_SOURCE_DIR "/tests/support/udp_hub.py", "--port", std::to_string(hub_port),
                           "--duration", "100"}));
    ASSERT_TRUE(hub.wait_for("ready", 10000));
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port(), free_udp_port()};
    std::string h = loopback(hub_port);
    auto procs = run_toy_peers(3, ports, {h, h, h}, {"--limit", "600", "--delay", "4"});
    std::vector<Result> r;
    unsigned long requests = 0;
    for (auto& p : procs) r.push_back(parse_toy_result(p.output));
    for (const Result& x : r) {
        EXPECT_EQ(600u, x.num("sim"));
        EXPECT_EQ(0u, x.num("invents"));
        EXPECT_EQ(599u, x.num("agreed")) << "both peer chains agree";
        EXPECT_EQ(r[0].num("final"), x.num("final"));
        requests += x.num("digest_reqs");
    }
    EXPECT_GT(requests, 0u) << "lost tick digests are asked for again";
}

} // namespace
