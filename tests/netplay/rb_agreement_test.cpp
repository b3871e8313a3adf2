// Match start and end agreement between two rb_toy_peer processes on
// loopback: mod set, identity and boot digest agreement, the refusals, the
// allow knob, and the drain on both sides. Plus the log-line sanitiser.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "netplay/log_text.h"
#include "support/fixtures.h"
#include "support/netplay/child_process.h"
#include "support/netplay/toy_peers.h"
#include "support/netplay/wire_peer.h"

namespace {

struct Pair {
    std::vector<ChildProcess> procs = std::vector<ChildProcess>(2);
    ToyPeerResult result[2];
    std::string out[2];
};

const std::vector<std::string> kIdentity = {"--identity", "0b11d001:c0471e47"};

// Two toy peers, each with its own extra arguments; both run to their end.
void run_pair(Pair& p, const std::vector<std::string> extra[2], int limit_ms = 20000) {
    uint16_t ports[2] = {free_udp_port(), free_udp_port()};
    for (int s = 0; s < 2; ++s) {
        std::vector<std::string> argv = {RB_TOY_PEER, "--seat", std::to_string(s), "--seats", "2", "--bind",
                                         loopback(ports[s]), "--peer", loopback(ports[1 - s]), "--timeout-ms",
                                         std::to_string(limit_ms - 5000)};
        argv.insert(argv.end(), extra[s].begin(), extra[s].end());
        ASSERT_TRUE(p.procs[s].start(argv));
    }
    finish_all(p.procs, limit_ms);
    for (int s = 0; s < 2; ++s) {
        p.out[s] = p.procs[s].output;
        p.result[s] = parse_toy_result(p.out[s]);
    }
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(RbAgreement, AgreedStartThenBothSidesQuiesce) {
    std::vector<std::string> common = with(kIdentity, {"--modset", "mods: none", "--limit", "90",
                                                       "--quiesce-at-limit", "1"});
    const std::vector<std::string> extra[2] = {common, common};
    Pair p;
    run_pair(p, extra);
    EXPECT_NE(std::string::npos, p.out[0].find("peer confirmed the mod set (seat 1)\n")) << p.out[0];
    EXPECT_NE(std::string::npos, p.out[1].find("host mod set accepted:\nmods: none")) << p.out[1];
    for (int s = 0; s < 2; ++s) {
        const std::string& o = p.out[s];
        EXPECT_NE(std::string::npos,
                  o.find("peer identity matches (seat " + std::to_string(1 - s) + ": build=0b11d001 content=c0471e47)\n"))
            << o;
        size_t agreed = o.find("RB boot digest agreed (");
        ASSERT_NE(std::string::npos, agreed) << o;
        EXPECT_EQ(')', o[agreed + 31]);
        EXPECT_EQ('\n', o[agreed + 32]) << "no \" with every peer\" with one peer";
        EXPECT_NE(std::string::npos, o.find("RB quiesced at sim=90 after ")) << o;
        EXPECT_EQ(2u, p.result[s].num("drain"));
        EXPECT_EQ("-", p.result[s].kv["refusal"]);
        EXPECT_EQ(90u, p.result[s].num("sim"));
    }
    EXPECT_EQ(p.result[0].kv["final"], p.result[1].kv["final"]);
}

TEST(RbAgreement, HostWhoseGuestNeverAnswersRefusesAfterFourSeconds) {
    // The guest sets no mod set (an older build): it never answers.
    const std::vector<std::string> extra[2] = {with(kIdentity, {"--modset", "mods: A"}), kIdentity};
    Pair p;
    run_pair(p, extra);
    const std::string& o = p.out[0];
    EXPECT_NE(std::string::npos,
              o.find("MOD SET NOT AGREED — the peer never confirmed it (seats 0 of 2 answered; an older build cannot "
                     "answer). The match cannot start: the host decides which mods run, and a peer that cannot match "
                     "them is running a different game.\n"))
        << o;
    EXPECT_NE(std::string::npos, o.find("RB match refused (mod_set_not_agreed) at sim=0 — no further tick is admitted"));
    EXPECT_EQ("mod_set_not_agreed", p.result[0].kv["refusal"]);
    EXPECT_EQ(1u, p.result[0].num("lobby")) << "the host is asked to return to the lobby once";
    EXPECT_EQ(0u, p.result[0].num("sim"));
}

TEST(RbAgreement, GuestThatCannotHonourTheSetExplainsBothSides) {
    const std::vector<std::string> extra[2] = {
        with(kIdentity, {"--modset", "mods: wide\x1b[2J\r"}),
        with(kIdentity, {"--modset", "mods: none", "--check-refuse", "no such mod", "--apply", "changed"})};
    Pair p;
    run_pair(p, extra);
    EXPECT_NE(std::string::npos,
              p.out[1].find("MOD SET NOT AGREED — no such mod. Your settings have been changed to match the host — "
                            "start the game again to join. Host wants:\nmods: wide?[2J?. The match cannot start"))
        << p.out[1];
    EXPECT_EQ(std::string::npos, p.out[1].find('\x1b')) << "the host's text is shown without control characters";
    EXPECT_NE(std::string::npos,
              p.out[0].find("MOD SET NOT AGREED — peer (seat 1) reports: no such mod. The match cannot start"))
        << p.out[0];
    for (const ToyPeerResult& r : p.result) EXPECT_EQ("mod_set_not_agreed", r.kv.at("refusal"));
}

TEST(RbAgreement, ForcedForksAreRefusedOnBothSides) {
    struct Case {
        const char* env;
        const char* refusal;
        const char* line;
    } cases[] = {
        {"QNET_RB_FORCE_BOOT_FORK=1", "boot_digest_mismatch", "RB BOOT DIGEST MISMATCH ours="},
        {"QNET_RB_FORCE_MOD_MISMATCH=1", "mod_set_mismatch", "MOD SETS DIFFER ours="},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> extra[2] = {with(kIdentity, {"--env", c.env}), kIdentity};
        Pair p;
        run_pair(p, extra);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(c.refusal, p.result[s].kv["refusal"]) << c.env << " seat " << s << "\n" << p.out[s];
            EXPECT_NE(std::string::npos, p.out[s].find(c.line)) << c.env << " seat " << s;
        }
    }
}

TEST(RbAgreement, BootForkIsAllowedWhereTheKnobIsSet) {
    std::vector<std::string> allow = with(kIdentity, {"--env", "QNET_RB_ALLOW_BOOT_FORK=1", "--limit", "20"});
    const std::vector<std::string> extra[2] = {with(allow, {"--env", "QNET_RB_FORCE_BOOT_FORK=1"}), allow};
    Pair p;
    run_pair(p, extra, 6500); // the forked chains never agree: each side ends on its timeout
    for (int s = 0; s < 2; ++s) {
        EXPECT_NE(std::string::npos, p.out[s].find("RB BOOT DIGEST MISMATCH ours=")) << p.out[s];
        EXPECT_NE(std::string::npos, p.out[s].find("  peer identity (seat " + std::to_string(1 - s) +
                                                   "): build ours=0b11d001 peer=0b11d001, content ours=c0471e47 "
                                                   "peer=c0471e47\n"));
        EXPECT_NE(std::string::npos, p.out[s].find("  QNET_RB_ALLOW_BOOT_FORK=1 — continuing anyway; every episode will "
                                                   "fork at its baseline\n"));
        EXPECT_EQ("-", p.result[s].kv["refusal"]);
        EXPECT_GE(p.result[s].num("sim"), 2u) << "the match went on past tick 1";
    }
}

// Forks at tick 0 that no correction can repair: once the fork has stayed
// open for five episode timeouts (and 20 round trips, a few ms on
// loopback), each side ends the match on it.
TEST(RbAgreement, AnUnrepairedForkEndsTheMatchAtTheBound) {
    std::vector<std::string> allow =
        with(kIdentity, {"--env", "QNET_RB_ALLOW_BOOT_FORK=1", "--env", "QNET_RB_EPISODE_TIMEOUT_MS=200"});
    const std::vector<std::string> extra[2] = {with(allow, {"--env", "QNET_RB_FORCE_BOOT_FORK=1"}), allow};
    Pair p;
    run_pair(p, extra, 9000);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ("fork_unrepaired", p.result[s].kv["refusal"]) << p.out[s];
        size_t line = p.out[s].find("RB fork UNREPAIRED tick=0 seat=" + std::to_string(1 - s) + " ");
        ASSERT_NE(std::string::npos, line) << p.out[s];
        size_t bound = p.out[s].find("(bound ", line);
        ASSERT_NE(std::string::npos, bound) << p.out[s].substr(line, 200);
        unsigned long ms = strtoul(p.out[s].c_str() + bound + 7, nullptr, 10);
        EXPECT_GE(ms, 1000u) << p.out[s].substr(line, 200);
        EXPECT_LT(ms, 1400u) << p.out[s].substr(line, 200);
    }
}

// The same fork, with one side's bound far longer: the side that ends the
// match on it reports its verdict first, and the other ends on the same fork
// at once instead of taking the goodbye for a lost peer.
TEST(RbAgreement, APeerEndingOnTheForkEndsTheOtherSideOnItToo) {
    std::vector<std::string> allow = with(kIdentity, {"--env", "QNET_RB_ALLOW_BOOT_FORK=1", "--limit", "100000",
                                                      "--tick-ms", "16"});
    const std::vector<std::string> extra[2] = {
        with(allow, {"--env", "QNET_RB_FORCE_BOOT_FORK=1", "--env", "QNET_RB_EPISODE_TIMEOUT_MS=200"}),
        with(allow, {"--env", "QNET_RB_EPISODE_TIMEOUT_MS=4000"})};
    Pair p;
    run_pair(p, extra, 15000);
    EXPECT_NE(std::string::npos, p.out[0].find("RB fork UNREPAIRED tick=0 seat=1 ")) << p.out[0];
    size_t line = p.out[1].find("RB fork UNREPAIRED tick=0 seat=0 ");
    ASSERT_NE(std::string::npos, line) << p.out[1];
    // Its own bound (five 4 s time-outs and the round trip) is far from run out.
    size_t bound = p.out[1].find("(bound ", line);
    ASSERT_NE(std::string::npos, bound) << p.out[1].substr(line, 300);
    EXPECT_GE(std::stoul(p.out[1].substr(bound + 7)), 20000u) << p.out[1].substr(line, 300);
    EXPECT_NE(std::string::npos, p.out[1].find(" ms), and the peer ended the match on it", line))
        << p.out[1].substr(line, 300);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(0, p.procs[s].exit_status) << p.out[s];
        EXPECT_EQ("fork_unrepaired", p.result[s].kv["refusal"]) << p.out[s];
        EXPECT_EQ("apart", p.result[s].kv["verdict"]) << p.out[s];
    }
}

// Forced mispredictions open episodes, and the host calls every other
// baseline a fork (the digests agree): each such episode aborts and is
// retried, so the forks are repaired and the chains agree through the end.
// Both sides end equal, with the same verdict. (A forced fork can cost a
// busy match a correction, which then parts the machines for real: the
// sides must still agree on the verdict.)
TEST(RbAgreement, RepairedForksThenAgreementEndEqualOnBothSides) {
    std::string dir = fresh_temp_dir("rb_repaired_fork");
    std::string script = write_changing_script(dir, 700, 3);
    std::vector<std::string> common = with(kIdentity, {"--limit", "400", "--script", script, "--max-lead", "4",
                                                       "--quiesce-at-limit", "1", "--env", "QNET_SIM_LATENCY_MS=30",
                                                       "--env", "QNET_RB_FORCE_MISPREDICT=20"});
    const std::vector<std::string> extra[2] = {with(common, {"--env", "QNET_RB_FORCE_FORK=2"}), common};
    Pair p;
    run_pair(p, extra, 60000);
    EXPECT_GT(p.result[0].num("forks"), 0u) << p.out[0];
    EXPECT_EQ(p.result[0].kv["verdict"], p.result[1].kv["verdict"]);
    bool lost = false;
    for (const std::string& o : p.out) lost = lost || o.find("RB correction LOST") != std::string::npos;
    for (int s = 0; s < 2 && !lost; ++s) {
        EXPECT_EQ(0, p.procs[s].exit_status) << p.out[s];
        EXPECT_EQ("equal", p.result[s].kv["verdict"]) << p.out[s].substr(p.out[s].find("END verdict"));
        EXPECT_EQ(400u, p.result[s].num("sim"));
    }
    if (!lost) EXPECT_EQ(p.result[0].kv["final"], p.result[1].kv["final"]);
    remove(script.c_str());
    remove(dir.c_str());
}

TEST(RbAgreement, LogTextReplacesControlCharacters) {
    char out[16];
    EXPECT_EQ(8u, qnet_log_text(out, sizeof(out), "a\nb\x1b[1m\x7f"));
    EXPECT_STREQ("a?b?[1m?", out);
    EXPECT_EQ(3u, qnet_log_text(out, 4, "abcdef")) << "cut to the capacity";
    EXPECT_STREQ("abc", out);
    EXPECT_EQ(0u, qnet_log_text(out, sizeof(out), nullptr));
    EXPECT_EQ(3u, qnet_log_text(out, sizeof(out), "a\tb"));
    EXPECT_STREQ("a\tb", out) << "a tab cannot split a line";
}

} // namespace
