// Soak of the rollback engine (ctest label "soak", left out of the default
// run): two pairs of rb_toy_peer processes, one plain and one with a forced
// misprediction every 7th remote row, play for about ten minutes over a slow
// lossy simulated link with inputs changing every 7 ticks. Every episode
// must end committed, or aborted and retried: no correction is lost, nothing
// is owed at the end, no fork, and both peers of a pair end equal.
// Also: the input delay over two minutes of a slow lossy link, and the drain
// timing out against a frozen peer.
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Delay lines ("... %d → %d ...") of a toy peer's output with the time (ms)
// of the clock line before each.
struct TimedLine {
    uint64_t ms;
    std::string text;
};

std::vector<TimedLine> timed_lines(const std::string& out, const std::string& prefix) {
    std::vector<TimedLine> lines;
    uint64_t ms = 0;
    size_t at = 0;
    while (at < out.size()) {
        size_t eol = out.find('\n', at);
        std::string line = out.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        if (line.rfind("clock ms=", 0) == 0) ms = strtoull(line.c_str() + 9, nullptr, 10);
        else if (line.rfind(prefix, 0) == 0 && line.find("→") != std::string::npos) lines.push_back({ms, line});
        if (eol == std::string::npos) break;
        at = eol + 1;
    }
    return lines;
}

// The new D of "rbe: ... %d → %d ..." lines.
int new_delay(const std::string& line) {
    size_t arrow = line.find("→ ");
    return arrow == std::string::npos ? -1 : atoi(line.c_str() + arrow + strlen("→ "));
}

TEST(RbSoak, TwoMinutesOfSlowLossyLinkKeepTheDelayInRange) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", "100");
    env.set("QNET_SIM_JITTER_MS", nullptr);
    env.set("QNET_SIM_LOSS_PCT", "10");
    env.set("QNET_RB_LOCKSTEP", nullptr);
    env.set("QNET_RB_FORCE_MISPREDICT", nullptr);
    constexpr unsigned kTicks2 = 7200; // two minutes at 60 ticks a second
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    auto procs = run_toy_peers(2, ports, {loopback(ports[1]), loopback(ports[0])},
                               {"--limit", std::to_string(kTicks2), "--delay", "3", "--tick-ms", "17",
                                "--clock-lines", "1"},
                               240000);
    std::vector<ToyPeerResult> r;
    for (int seat = 0; seat < 2; ++seat) {
        const std::string& out = procs[seat].output;
        r.push_back(parse_toy_result(out));
        EXPECT_EQ(kTicks2, r.back().num("sim")) << "seat " << seat;
        auto commits = timed_lines(out, "rbe: delay committed ");
        ASSERT_FALSE(commits.empty()) << "seat " << seat;
        EXPECT_EQ(5, new_delay(commits.front().text)) << commits.front().text;
        for (const TimedLine& c : commits) {
            EXPECT_GE(new_delay(c.text), 5) << c.text;
            EXPECT_LE(new_delay(c.text), 16) << c.text;
        }
        auto autos = timed_lines(out, "rbe: auto delay ");
        auto bumps = timed_lines(out, "rbe: adaptive delay bump ");
        if (seat == 0) {
            EXPECT_GT(commits.size() + autos.size() + bumps.size(), 1u) << "D rises on this link";
        } else {
            EXPECT_TRUE(autos.empty() && bumps.empty()) << "only the host proposes";
        }
        // The clock lines come every 250 ms: allow that much.
        for (size_t i = 1; i < autos.size(); ++i) EXPECT_GE(autos[i].ms - autos[i - 1].ms + 250, 30000u);
        for (size_t i = 1; i < bumps.size(); ++i) EXPECT_GE(bumps[i].ms - bumps[i - 1].ms + 250, 10000u);
        for (const auto* list : {&commits, &autos, &bumps})
            for (const TimedLine& l : *list) printf("seat %d at %llu ms: %s\n", seat, (unsigned long long)l.ms, l.text.c_str());
        for (size_t at = out.find("rbe: scorecard "); at != std::string::npos; at = out.find("rbe: scorecard ", at + 1))
            printf("seat %d: %s\n", seat, out.substr(at, out.find('\n', at) - at).c_str());
    }
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
}

TEST(RbSoak, DrainTimesOutAgainstAFrozenPeer) {
    EnvGuard env;
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    env.set("QNET_SIM_LOSS_PCT", nullptr);
    env.set("QNET_RB_LOCKSTEP", nullptr);
    env.set("QNET_RB_FORCE_MISPREDICT", nullptr);
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    std::vector<ChildProcess> procs(2);
    for (int seat = 0; seat < 2; ++seat) {
        std::vector<std::string> argv = {RB_TOY_PEER, "--seat", std::to_string(seat), "--seats", "2", "--bind",
                                         loopback(ports[seat]), "--peer", loopback(ports[1 - seat]), "--limit",
                                         "100000", "--tick-ms", "17", "--timeout-ms", "30000"};
        if (seat == 0) argv.insert(argv.end(), {"--quiesce-after-ms", "2000"});
        ASSERT_TRUE(procs[seat].start(argv));
    }
    ASSERT_TRUE(procs[1].wait_for("ROLLBACK start", 10000));
    ASSERT_TRUE(procs[0].wait_for("ROLLBACK start", 10000));
    ASSERT_EQ(0, kill(procs[1].pid, SIGSTOP));
    int status = procs[0].finish(25000);
    kill(procs[1].pid, SIGCONT);
    procs[1].finish(0);
    EXPECT_EQ(0, status) << procs[0].output.substr(0, 4000);
    const std::string& out = procs[0].output;
    EXPECT_NE(std::string::npos, out.find("RB quiesce requested at sim=")) << out.substr(0, 4000);
    EXPECT_NE(std::string::npos, out.find("RB quiesce TIMED OUT after 100")) << out.substr(0, 4000);
    EXPECT_EQ(3u, parse_toy_result(out).num("drain"));
}

} // namespace
