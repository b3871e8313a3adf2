// Soak of the rollback engine (ctest label "soak", left out of the default
// run): two pairs of rb_toy_peer processes, one plain and one with a forced
// misprediction every 7th remote row, play for about ten minutes over a slow
// lossy simulated link with inputs changing every 7 ticks. Every episode
// must end committed, or aborted and retried: no correction is lost, nothing
// is owed at the end, no fork, and both peers of a pair end equal.
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>
#include "support/fixtures.h"
#include "support/netplay/toy_peers.h"
#include "support/netplay/wire_peer.h"

namespace {

constexpr unsigned kTicks = 7200;        // about nine minutes at the pace of this link
constexpr int kLimitMs = 12 * 60 * 1000; // each pair is ended after this

TEST(RbSoak, TenMinutesOfEpisodesEndCommittedOrRetried) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", "100");
    env.set("QNET_SIM_JITTER_MS", "20");
    env.set("QNET_SIM_LOSS_PCT", "10");
    env.set("QNET_RB_LOCKSTEP", nullptr);
    std::string dir = fresh_temp_dir("rb_soak");
    std::string script = write_changing_script(dir, kTicks + 100, 7);
    std::vector<std::string> args = {"--limit", std::to_string(kTicks), "--delay", "3", "--script", script,
                                     "--max-lead", "4"};
    // Both pairs run at once; the knob is read by each child at its start.
    std::vector<ChildProcess> procs(4);
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port(), free_udp_port(), free_udp_port()};
    for (int pair = 0; pair < 2; ++pair) {
        env.set("QNET_RB_FORCE_MISPREDICT", pair ? "7" : nullptr);
        for (int seat = 0; seat < 2; ++seat) {
            int i = pair * 2 + seat;
            std::vector<std::string> argv = {RB_TOY_PEER, "--seat", std::to_string(seat), "--seats", "2", "--bind",
                                             loopback(ports[i]), "--peer", loopback(ports[pair * 2 + 1 - seat]),
                                             "--timeout-ms", std::to_string(kLimitMs - 30000)};
            argv.insert(argv.end(), args.begin(), args.end());
            ASSERT_TRUE(procs[i].start(argv));
        }
    }
    EXPECT_TRUE(finish_all(procs, kLimitMs));
    for (int pair = 0; pair < 2; ++pair) {
        std::vector<ToyPeerResult> r;
        for (int seat = 0; seat < 2; ++seat) {
            const ChildProcess& p = procs[pair * 2 + seat];
            EXPECT_EQ(0, p.exit_status) << p.output.substr(0, 4000);
            r.push_back(parse_toy_result(p.output));
            const ToyPeerResult& x = r.back();
            EXPECT_EQ(kTicks, x.num("sim")) << "pair " << pair;
            EXPECT_EQ(0u, x.num("forks")) << "pair " << pair;
            EXPECT_EQ(0u, x.num("owed")) << "pair " << pair;
            EXPECT_EQ(0u, x.num("stage")) << "pair " << pair;
            EXPECT_GE(x.num("confirmed"), kTicks - 1) << "pair " << pair;
            EXPECT_EQ(std::string::npos, p.output.find("RB correction LOST")) << "pair " << pair;
            EXPECT_LE(largest_rewind(p.output), 64u) << "pair " << pair;
            EXPECT_NE(std::string::npos, p.output.find("RB committed epoch=")) << "pair " << pair;
        }
        EXPECT_GT(r[0].num("episodes") + r[1].num("episodes"), 0u);
        EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]) << "pair " << pair;
    }
    remove(script.c_str());
    remove(dir.c_str());
}

} // namespace
