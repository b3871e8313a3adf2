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

// Each peer binds one port and sends to the other, so the address list is the port list in
// reverse. Results come back in seat order.
std::vector<Result> two_peers(const std::vector<std::string>& extra) {
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port()};
    auto procs = run_toy_peers(2, ports, {loopback(ports[1]), loopback(ports[0])}, extra);
    return {parse_toy_result(procs[0].output), parse_toy_result(procs[1].output)};
}

// Common link for the two-peer tests: 50 ms latency, 15 ms jitter and 10 % loss. A test that needs
// other values sets them after construction, and before the peers start.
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
        // Digests are numbered from tick 0, so a match of 3600 ticks has its last one at 3599.
        EXPECT_EQ(3599u, x.num("agreed"));
    }
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
}

TEST(RbPeers, PredictionWithQuietInputOwesNothing) {
    SimEnv env;
    auto r = two_peers({"--limit", "600", "--delay", "3"});
    for (const Result& x : r) {
        EXPECT_EQ(600u, x.num("sim"));
        // Without any invented row the two zero checks below would hold trivially.
        EXPECT_GT(x.num("invents"), 0u);
        // The script-free input stays the same, so a row repeated from the last real one equals
        // the row that arrives later and no correction is owed.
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
    // The script covers 700 ticks, 100 more than the match, so the input does not run out before
    // the limit.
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
        // The chain may run past the last tick of the match, so 599 is the least allowed and not
        // the exact value.
        EXPECT_GE(x.num("agreed"), 599u);
        EXPECT_GE(x.num("confirmed"), 599u);
        unsigned largest = largest_rewind(p.output);
        // A correction spans at most 64 rows, the limit of one ledger episode, so no rewind may be
        // deeper.
        EXPECT_LE(largest, 64u);
        // A forced misprediction hits each tick once, never a tick run again.
        std::map<std::string, int> forced;
        // The key runs from the start of the message to the space after the number behind "sim=",
        // so two messages share a key only if they name the same tick.
        for (size_t at = p.output.find("rbe: forced late row "); at != std::string::npos;
             at = p.output.find("rbe: forced late row ", at + 1))
            ++forced[p.output.substr(at, p.output.find(' ', p.output.find("sim=", at)) - at)];
        for (const auto& f : forced) EXPECT_EQ(1, f.second) << f.first;
    }
    // The sum is checked because one side may finish without a correction of its own. Zero on both
    // would mean that nothing was repaired and the test showed nothing.
    EXPECT_GT(r[0].num("episodes") + r[1].num("episodes"), 0u);
    EXPECT_EQ(r[0].kv["final"], r[1].kv["final"]);
    // The script has to go first, since a directory that still holds a file cannot be removed.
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
            // Searching from the newline has to hit at the very next character, so the cancel
            // message must open the following line and not just come later.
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
    // The loss is needed by the last check: digests are asked for again only if some went missing.
    env.set("QNET_SIM_LOSS_PCT", "5");
    env.set("QNET_RB_LOCKSTEP", "1");
    uint16_t hub_port = free_udp_port();
    ChildProcess hub;
    ASSERT_TRUE(hub.start({"python3", CYC_SOURCE_DIR "/tests/support/udp_hub.py", "--port", std::to_string(hub_port),
                           "--duration", "100"}));
    // Every packet goes through the hub, so the peers start only after it says that it is
    // listening.
    ASSERT_TRUE(hub.wait_for("ready", 10000));
    std::vector<uint16_t> ports = {free_udp_port(), free_udp_port(), free_udp_port()};
    std::string h = loopback(hub_port);
    // All three peers get the hub as their only address, and the hub fans each packet out to the
    // others.
    auto procs = run_toy_peers(3, ports, {h, h, h}, {"--limit", "600", "--delay", "4"});
    std::vector<Result> r;
    unsigned long requests = 0;
    // All results are parsed before the checks start, because each seat is compared with seat 0.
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

// Honest matches on a poor link, under the link simulator with its own seed
// on each side: busy input (both pads change every tick), a real pace of
// 60 ticks a second, and the end through the drain and the end verdict.
// Every match must end with both verdicts "equal", no lost
// correction and equal final states. The pause row stops one side's
// program for 3 s mid-match. CI runs a few seeds of short matches per row;
// the soak runs many seeds of long ones.
struct PoorLink {
    // Used as the gtest parameter name, so it may hold only letters, digits and underscores; the
    // readable text is in `name`.
    const char* id;
    const char* name;
    // The link values are kept as text because they are pasted into the environment settings of
    // each process.
    const char* latency;
    const char* jitter;
    const char* loss;
    const char* dup;
    const char* hold;
    // 0 means no pause. Otherwise only seat 1 is stopped, half way through the match.
    unsigned pause_ms;
};

const PoorLink kPoorLinks[] = {
    {"Dup2Held5", "150 ms +-20, 10 % loss, 2 % dup, 5 % held back", "150", "20", "10", "2", "5", 0},
    {"Slow250Loss20", "250 ms +-60, 20 % loss", "250", "60", "20", "0", "0", 0},
    {"Pause3s", "150 ms +-20, 10 % loss, 3 s pause", "150", "20", "10", "0", "0", 3000},
};

struct PoorLinkOutcome {
    // A match counts in one of the two at most: `apart` when the final states differ or are empty,
    // `false_failures` when they are equal but another check failed.
    int matches = 0, apart = 0, false_failures = 0;
};

// Runs `seeds` matches of `ticks` ticks of one row at once; returns the
// outcome and adds a failure for every match that did not end equal.
PoorLinkOutcome play_poor_link(const PoorLink& row, unsigned seeds, unsigned first_seed, unsigned ticks) {
    EnvGuard env;
    // Settings inherited from outside are cleared first; each process then gets its row's values
    // and its own seed through --env.
    for (const char* name : {"QNET_SIM_LATENCY_MS", "QNET_SIM_JITTER_MS", "QNET_SIM_LOSS_PCT", "QNET_SIM_DUP_PCT",
                             "QNET_SIM_HOLD_PCT", "QNET_SIM_SEED", "QNET_RB_LOCKSTEP", "QNET_RB_FORCE_MISPREDICT"})
        env.set(name, nullptr);
    std::string dir = fresh_temp_dir("rb_poor_link");
    std::string script = dir + "/busy.txt";
    {
        FILE* f = fopen(script.c_str(), "w");
        // 37 is odd, so the low byte takes 256 different values before it repeats, and the pad
        // changes at every tick: 0x0b, 0x30, 0x55 for ticks 0, 1 and 2. The script runs 200 ticks
        // past the limit, with at most 4096 lines.
        for (unsigned t = 0; t < ticks + 200 && t < 4096; ++t) fprintf(f, "%u %x %x\n", t, (t * 37 + 11) & 0xFF, t & 3);
        fclose(f);
    }
    // Sized once for all the matches; seat s of match m is at m * 2 + s here and in the result
    // loop.
    std::vector<ChildProcess> procs(2 * seeds);
    for (unsigned m = 0; m < seeds; ++m) {
        uint16_t ports[2] = {free_udp_port(), free_udp_port()};
        for (int seat = 0; seat < 2; ++seat) {
            // Gives each process its own seed: matches 0 and 1 from first seed 0 use 1 and 2, then
            // 3 and 4.
            std::string seed = std::to_string((first_seed + m) * 2 + seat + 1);
            std::vector<std::string> argv = {
                RB_TOY_PEER, "--seat", std::to_string(seat), "--seats", "2", "--bind", loopback(ports[seat]),
                "--peer", loopback(ports[1 - seat]), "--limit", std::to_string(ticks), "--delay", "3", "--script",
                script, "--tick-ms", "16", "--quiesce-at-limit", "1", "--timeout-ms", std::to_string(ticks * 80 + 40000),
                "--env", std::string("QNET_SIM_LATENCY_MS=") + row.latency, "--env",
                std::string("QNET_SIM_JITTER_MS=") + row.jitter, "--env", std::string("QNET_SIM_LOSS_PCT=") + row.loss,
                "--env", std::string("QNET_SIM_DUP_PCT=") + row.dup, "--env",
                std::string("QNET_SIM_HOLD_PCT=") + row.hold, "--env", "QNET_SIM_SEED=" + seed};
            if (row.pause_ms && seat == 1)
                argv.insert(argv.end(), {"--pause-at", std::to_string(ticks / 2), "--pause-ms", std::to_string(row.pause_ms)});
            // All processes are started before any is waited for. The wait that follows is 20 s
            // longer than the timeout each peer gets, 96 s against 76 s for 450 ticks, so a stuck
            // peer can still end by itself and report.
            EXPECT_TRUE(procs[m * 2 + seat].start(argv));
        }
    }
    // The slowest row runs about 16 ticks a second.
    finish_all(procs, static_cast<int>(ticks * 80 + 60000));
    PoorLinkOutcome out;
    for (unsigned m = 0; m < seeds; ++m) {
        ++out.matches;
        Result r[2];
        bool ok = true;
        for (int seat = 0; seat < 2; ++seat) {
            const ChildProcess& p = procs[m * 2 + seat];
            r[seat] = parse_toy_result(p.output);
            // Equal states are not enough: each side must also exit with 0, give the verdict
            // "equal", reach the limit and have lost no correction.
            ok = ok && p.exit_status == 0 && r[seat].kv["verdict"] == "equal" && r[seat].num("sim") == ticks &&
                 p.output.find("RB correction LOST") == std::string::npos;
        }
        // Two peers that both died early would have equal empty finals, so an empty value counts
        // as apart.
        bool equal = r[0].kv["final"] == r[1].kv["final"] && !r[0].kv["final"].empty();
        if (!equal) ++out.apart;
        else if (!ok) ++out.false_failures;
        if (ok && equal) continue;
        for (int seat = 0; seat < 2; ++seat) {
            const std::string& o = procs[m * 2 + seat].output;
            // The failure text starts at the end verdict and shows 600 characters. Without a
            // verdict the last 3000 characters are shown, or the whole output if it is shorter.
            size_t end = o.find("END verdict");
            ADD_FAILURE() << row.name << ", seed " << first_seed + m << ", seat " << seat << ": exit "
                          << procs[m * 2 + seat].exit_status << ", final " << r[seat].kv["final"] << "\n"
                          << (end == std::string::npos ? o.substr(o.size() > 3000 ? o.size() - 3000 : 0)
                                                       : o.substr(end, 600));
        }
    }
    printf("[ figure ] %s: %d matches, %d apart, %d false failures\n", row.name, out.matches, out.apart,
           out.false_failures);
    remove(script.c_str());
    remove(dir.c_str());
    return out;
}

class RbPoorLink : public testing::TestWithParam<PoorLink> {};

// Three matches of 450 ticks run side by side, with link seeds 1 to 6.
TEST_P(RbPoorLink, HonestMatchesEndEqualOnBothSides) { play_poor_link(GetParam(), 3, 0, 450); }

INSTANTIATE_TEST_SUITE_P(Rows, RbPoorLink, testing::ValuesIn(kPoorLinks),
                         [](const testing::TestParamInfo<PoorLink>& info) { return std::string(info.param.id); });

TEST(RbSoak, HonestMatchesOnPoorLinksOverManySeeds) {
    // Eight matches at once are 16 processes per row, with link seeds 201 to 216. At 3000 ticks
    // the wait for one row can last up to 3000 * 80 + 60000 = 300000 ms.
    for (const PoorLink& row : kPoorLinks) play_poor_link(row, 8, 100, 3000);
}

} // namespace
