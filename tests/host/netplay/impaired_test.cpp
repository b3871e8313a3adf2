// Online matches over impaired links: the receive-side link simulator,
// forced mispredictions, and a relay with duplicates and burst loss. Both
// peers must still end on the same tick with equal machine states.
#include <gtest/gtest.h>
#include <algorithm>
#include <fstream>
#include <sys/stat.h>
#include <chrono>
#include <string>
#include <thread>
#include "support/nes_match_fixture.h"
#include "support/nes_match_relay.h"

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

NesMatchPeer spawn_relay(const std::string& dir, int host_port, std::vector<std::string> impair, NesMatchEnv* guest) {
    return nes_match_relay(dir + "/relay.log", host_port, impair, guest);
}

TEST_F(NesMatch, RelayWithDuplicatesAndBurstLoss) {
    NesMatchEnv e0 = side(0, 1800, 17900), e1 = side(1, 1800, 17900);
    NesMatchPeer relay = spawn_relay(dir, 17900,
                                     {"--delay-ms", "20", "--jitter-ms", "5", "--loss", "0.03", "--burst", "4", "--dup",
                                      "0.1", "--duration", "110"},
                                     &e1);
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

// A steady round trip of 200 ms (100 ms each way, no loss): the input delay
// must grow to fit the link, so the second half of a 1,200-tick match runs at
// 50 ticks a second or more. The same match through a relay without delay
// gives the clean-link figure; on a machine too busy to reach 50 there, the
// long trip must still come within three quarters of it. Both are printed.
TEST_F(NesMatch, LongRoundTripRunsAtSpeedOnceTheDelayFits) {
    struct Case {
        const char* name;
        const char* delay_ms;
        int port;
    } cases[] = {{"clean relay", "0", 17940}, {"100 ms each way", "100", 17920}};
    double rates[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        NesMatchEnv e0 = side(0, 1200, c.port), e1 = side(1, 1200, c.port);
        e0["NES_NET_SHOT_TICK"] = "600";
        NesMatchPeer relay = spawn_relay(dir, c.port, {"--delay-ms", c.delay_ms, "--duration", "200"}, &e1);
        NesMatchPeer host = nes_match_spawn(args(1200), e0, dir + "/host.log");
        NesMatchPeer guest = nes_match_spawn(args(1200), e1, dir + "/guest.log");
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
        while (host.out().find("NET_TICK_DIGEST tick=600 ") == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto half = std::chrono::steady_clock::now();
        nes_match_finish(&host, 180);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - half).count();
        rates[i] = 600 / seconds;
        printf("[ figure ] %s: %.1f ticks/s over ticks 600..1200 (%.1f s)\n", c.name, rates[i], seconds);
        expect_equal_end(c.name, 1200, &host, &guest);
        nes_match_finish(&relay, 0);
    }
    EXPECT_GE(rates[1], std::min(50.0, 0.75 * rates[0])) << "clean " << rates[0] << " ticks/s";
}

// Figures, not a gate: ticks a second over ticks 600..1200 at a 230 ms
// round trip, for a busy player (both inputs change every 7 to 13 ticks)
// and for the sparse three-line scripts, both pairs run at once.
TEST_F(NesMatch, BusyAndSparseInputAtA230msRoundTrip) {
    struct Pair {
        const char* name;
        bool busy;
        int port;
        NesMatchPeer host, guest, relay;
        std::chrono::steady_clock::time_point half;
        bool at_half = false;
        double rate = 0;
    } pairs[] = {{"busy input", true, 18400, {}, {}, {}, {}}, {"sparse input", false, 18500, {}, {}, {}, {}}};
    for (Pair& p : pairs) {
        std::string folder = dir + (p.busy ? "/busy" : "/sparse");
        mkdir(folder.c_str(), 0755);
        NesMatchEnv e0 = side(0, 1200, p.port), e1 = side(1, 1200, p.port);
        e0["NES_NET_SHOT_TICK"] = "600";
        for (int seat = 0; seat < 2 && p.busy; ++seat) {
            std::string path = folder + "/in" + std::to_string(seat) + ".txt";
            std::ofstream out(path);
            uint32_t x = 2463534242u + seat;
            for (int t = 5 + 3 * seat; t < 1300;) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                char line[32];
                snprintf(line, sizeof line, "%d %x 0\n", t, x & 0xFF);
                out << line;
                t += 7 + static_cast<int>(x % 7);
            }
            (seat ? e1 : e0)["NES_NET_TEST_INPUT"] = path;
        }
        e0["NES_NET_FINAL_STATE"] = folder + "/final0.bin";
        e1["NES_NET_FINAL_STATE"] = folder + "/final1.bin";
        p.relay = nes_match_relay(folder + "/relay.log", p.port, {"--delay-ms", "115", "--duration", "200"}, &e1);
        p.host = nes_match_spawn(args(1200), e0, folder + "/host.log");
        p.guest = nes_match_spawn(args(1200), e1, folder + "/guest.log");
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (std::chrono::steady_clock::now() < end) {
        bool all = true;
        for (Pair& p : pairs) {
            if (!p.at_half && p.host.out().find("NET_TICK_DIGEST tick=600 ") != std::string::npos) {
                p.at_half = true;
                p.half = std::chrono::steady_clock::now();
            }
            if (p.at_half && !p.rate && p.host.out().find("NET_FINAL") != std::string::npos)
                p.rate = 600 / std::chrono::duration<double>(std::chrono::steady_clock::now() - p.half).count();
            all = all && p.rate > 0;
        }
        if (all) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (Pair& p : pairs) {
        printf("[ figure ] 230 ms round trip, %s: %.1f ticks/s over ticks 600..1200\n", p.name, p.rate);
        EXPECT_EQ("equal", nes_match_outcome(&p.host, &p.guest, &p.relay)) << p.name;
    }
}

} // namespace
