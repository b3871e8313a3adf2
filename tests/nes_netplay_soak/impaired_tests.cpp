// Online matches over impaired links: the receive-side link simulator,
// forced mispredictions, and a relay with duplicates and burst loss. Both
// peers must still end on the same tick with equal machine states.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include "support/nes_match_fixture.h"

namespace {

TEST_F(NesMatch, SimulatedLatencyJitterAndLoss) {
    NesMatchEnv sim{{"QNET_SIM_LATENCY_MS", "50"}, {"QNET_SIM_JITTER_MS", "15"}, {"QNET_SIM_LOSS_PCT", "10"}};
    play("latency 50 jitter 15 loss 10", 1800, sim, sim);
}

TEST_F(NesMatch, ForcedMispredictionsAreCorrected) {
    NesMatchEnv force{{"QNET_SIM_LATENCY_MS", "100"}, {"QNET_SIM_JITTER_MS", "30"}, {"QNET_SIM_LOSS_PCT", "10"},
                      {"NES_RB_FORCE_MISPREDICT", "10"}, {"NES_NET_SHOT_TICK", "120"}};
    std::string host, guest;
    play("mispredict", 1800, force, force, &host, &guest);
    std::string d = nes_match_line(host, "NETPLAY_DRIVER");
    EXPECT_NE("0", nes_match_field(d, "episodes")) << d;
    EXPECT_GT(std::stoul("0" + nes_match_field(d, "replays_changed")) + std::stoul("0" + nes_match_field(d, "replays_same")),
              0u)
        << d;
    // One digest line per pass over tick 120; the last passes agree.
    std::string shot = nes_match_line(host, "NET_TICK_DIGEST tick=120 "), gshot = nes_match_line(guest, "NET_TICK_DIGEST tick=120 ");
    ASSERT_FALSE(shot.empty());
    ASSERT_FALSE(gshot.empty());
    EXPECT_EQ(shot.substr(shot.find("master")), gshot.substr(gshot.find("master")));
    EXPECT_EQ(std::string::npos, host.find("NET_TICK_DIGEST tick=121")) << "only the tick asked for";
}

TEST_F(NesMatch, RelayWithDuplicatesAndBurstLoss) {
    NesMatchEnv e0 = side(0, 1800, 17900), e1 = side(1, 1800, 17900);
    // The guest sends to the relay (17910), which forwards to the host
    // (17900) from 17911; the host learns that address as its peer.
    e1["NES_NET_PEER"] = "127.0.0.1:17910";
    std::vector<std::string> relay_args = {"python3",      UDP_IMPAIR_PY, "--listen-a", "17910", "--listen-b", "17911",
                                           "--target-b",   "17900",       "--delay-ms", "20",    "--jitter-ms", "5",
                                           "--loss",       "0.03",        "--burst",    "4",     "--dup",       "0.1",
                                           "--duration",   "110"};
    relay_args[0] = "/usr/bin/python3";
    NesMatchPeer relay = nes_match_spawn(relay_args, {}, dir + "/relay.log");
    for (int i = 0; i < 100 && relay.out().find("ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    NesMatchPeer host = nes_match_spawn(args(1800), e0, dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(args(1800), e1, dir + "/guest.log");
    nes_match_finish(&host, 120);
    nes_match_finish(&guest, 10);
    nes_match_finish(&relay, 0);
    std::string ho = host.out(), go = guest.out();
    ASSERT_EQ(0, host.code) << ho.substr(ho.size() > 3000 ? ho.size() - 3000 : 0);
    ASSERT_EQ(0, guest.code) << go.substr(go.size() > 3000 ? go.size() - 3000 : 0);
    EXPECT_EQ(nes_match_line(ho, "NET_FINAL"), nes_match_line(go, "NET_FINAL"));
    EXPECT_EQ("", nes_match_first_difference(bytes_of(dir + "/final0.bin"), bytes_of(dir + "/final1.bin")));
}

} // namespace
