// A relay flips one bit of one input row in every copy in flight (INPUT
// datagrams and the sealed rows of a correction, checksums made good):
// early, mid-match, late and within the last ticks, in each direction, and
// once held back so the receiver must run the tick on a prediction first.
// The sender's input takes a new value on every tick up to the forged one
// and the input delay stays put, so no guess can stand in for the true row:
// the receiver runs either the forged row or a wrong guess, the machines
// part, and both sides must end the match as desynced, never as a success,
// naming the forged tick and without waiting out the drain. In a session far
// longer than the bound on an unrepaired fork, the match ends at that bound;
// a peer lost while the fork is still open ends the match as a loss.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include <thread>
#include <fstream>
#include <string>
#include <vector>
#include "support/nes_match_fixture.h"
#include "support/nes_match_relay.h"

namespace {

struct Flip {
    int tick;
    const char* direction;  // "ab": guest to host, "ba": host to guest
    int hold_ms;            // datagrams carrying the row held back this long
    int ticks = 1200;       // the match
};

struct ScriptEntry {
    int tick, pad, bits;
};

// The fixture's scripted inputs, per seat.
const std::vector<ScriptEntry> kScripts[2] = {{{10, 0x01, 0}, {20, 0x80, 3}, {300, 0x42, 1}},
                                              {{5, 0x02, 0}, {50, 0x41, 2}, {400, 0x10, 0}}};

// A seat's script whose pad takes a new value on every tick of the thirty
// before `flip` and at it (none equal to another, to the script's own values
// or to any of them with the low bit flipped): at any input delay below
// thirty, and however many ticks a receiver guesses in a row, the row of the
// flipped tick differs from every earlier row it could repeat.
std::string script_around(int seat, int flip, int ticks) {
    std::string text;
    int last = -1;
    for (int t = 0; t < ticks; ++t) {
        int value = 0;
        for (const ScriptEntry& e : kScripts[seat])
            if (e.tick <= t) value = e.pad | e.bits << 8;
        if (t >= flip - 30 && t <= flip) value = 0x80 | (t & 63) << 1;
        if (value == last) continue;
        last = value;
        char line[32];
        snprintf(line, sizeof line, "%d %x %x\n", t, value & 0xFF, value >> 8);
        text += line;
    }
    return text;
}

class ForgedRow : public NesMatch {
protected:
    void run_flips(const std::vector<Flip>& flips) {
        struct Run {
            NesMatchPeer host, guest, relay;
        };
        std::vector<Run> runs(flips.size());
        for (size_t i = 0; i < flips.size(); ++i) {
            const Flip& f = flips[i];
            const int ticks = f.ticks;
            std::string folder = dir + "/flip" + std::to_string(f.tick) + f.direction;
            mkdir(folder.c_str(), 0755);
            int port = 18200 + 20 * static_cast<int>(i);
            NesMatchEnv e[2] = {side(0, ticks, port), side(1, ticks, port)};
            for (int seat = 0; seat < 2; ++seat) {
                std::string n = std::to_string(seat);
                std::ofstream(folder + "/in" + n + ".txt") << script_around(seat, f.tick, ticks);
                e[seat]["NES_NET_TEST_INPUT"] = folder + "/in" + n + ".txt";
                e[seat]["NES_NET_FINAL_STATE"] = folder + "/final" + n + ".bin";
                e[seat]["RBE_RB_AUTO_DELAY"] = "0";
                e[seat]["RBE_RB_ADAPT_DELAY"] = "0";
            }
            runs[i].relay = nes_match_relay(folder + "/relay.log", port,
                                            {"--flip-tick", std::to_string(f.tick), "--flip-dir", f.direction,
                                             "--flip-hold-ms", std::to_string(f.hold_ms), "--duration", "150"},
                                            &e[1]);
            runs[i].host = nes_match_spawn(args(ticks), e[0], folder + "/host.log");
            runs[i].guest = nes_match_spawn(args(ticks), e[1], folder + "/guest.log");
        }
        for (size_t i = 0; i < flips.size(); ++i) {
            const Flip& f = flips[i];
            const int ticks = f.ticks;
            std::string outcome = nes_match_outcome(&runs[i].host, &runs[i].guest, &runs[i].relay);
            std::string what = std::string(f.direction) + " flip at tick " + std::to_string(f.tick) + " held " +
                               std::to_string(f.hold_ms) + " ms";
            EXPECT_EQ("desync", outcome) << what;
            bool ended_early = false;
            for (const NesMatchPeer* p : {&runs[i].host, &runs[i].guest}) {
                std::string out = p->out();
                std::string line = nes_match_line(out, "NET_DESYNC");
                EXPECT_EQ(std::to_string(f.tick), nes_match_field(line, "tick")) << what << "\n" << line;
                EXPECT_EQ(std::string::npos, out.find("quiesce TIMED OUT")) << what;
                // A fork left open past the bound ends the match before its last tick.
                if (out.find("RB fork UNREPAIRED tick=" + std::to_string(f.tick) + " ") != std::string::npos)
                    ended_early = true;
                else
                    EXPECT_NE(std::string::npos, line.find(" end=" + std::to_string(ticks - 1) + " ")) << what << "\n"
                                                                                                      << line;
            }
            if (ticks > 10000) {
                EXPECT_TRUE(ended_early) << what << ": the match ran on with the fork open";
                std::string sim = nes_match_field(nes_match_line(runs[i].host.out(), "NET_FINAL"), "sim");
                ASSERT_FALSE(sim.empty()) << what;
                EXPECT_LT(std::stol(sim), ticks - 1) << what;
            }
        }
    }
    void flip_each(const char* direction) {
        run_flips({{40, direction, 0}, {300, direction, 0}, {1000, direction, 0}, {1150, direction, 0}});
    }
};

TEST_F(ForgedRow, GuestToHostFlipsEndDesyncedOnBothSides) { flip_each("ab"); }

TEST_F(ForgedRow, HostToGuestFlipsEndDesyncedOnBothSides) { flip_each("ba"); }

// Every copy of the row arrives after the receiver ran the tick on a guess
// and after the sender's digests of the ticks around it.
TEST_F(ForgedRow, RowsHeldPastThePredictionEndDesyncedOnBothSides) {
    run_flips({{1000, "ab", 200}, {1000, "ba", 200}});
}

// No correction can repair a row forged at tick 2: the match ends once the
// fork has stayed open for the bound, long before the session would.
TEST_F(ForgedRow, AnEarlyFlipInALongSessionEndsTheMatchAtTheBound) {
    run_flips({{2, "ab", 0, 100000}, {2, "ba", 0, 100000}});
}

// The guest is killed while the fork of a forged row is still open, long
// before its bound: the host ends the match as a lost peer, not as two games
// apart, since a fork still open might have been repaired.
TEST_F(ForgedRow, APeerLostWithAForkOpenEndsAsALoss) {
    const int ticks = 100000, flip = 300, port = 18360;
    NesMatchEnv e[2] = {side(0, ticks, port), side(1, ticks, port)};
    for (int seat = 0; seat < 2; ++seat) {
        std::string n = std::to_string(seat);
        std::ofstream(dir + "/in" + n + ".txt") << script_around(seat, flip, ticks);
        e[seat]["NES_NET_TEST_INPUT"] = dir + "/in" + n + ".txt";
    }
    // Three hundred ticks (about five seconds) after the forged one the fork
    // is open, and still half its bound away from ending the match.
    e[0]["NES_NET_SHOT_TICK"] = std::to_string(2 * flip);
    NesMatchPeer relay = nes_match_relay(dir + "/relay.log", port,
                                         {"--flip-tick", std::to_string(flip), "--flip-dir", "ab", "--duration", "100"},
                                         &e[1]);
    NesMatchPeer host = nes_match_spawn(args(ticks), e[0], dir + "/host.log");
    NesMatchPeer guest = nes_match_spawn(args(ticks), e[1], dir + "/guest.log");
    const std::string shot = "NET_TICK_DIGEST tick=" + std::to_string(2 * flip) + " ";
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (host.out().find(shot) == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(std::string::npos, host.out().find(shot)) << host.out();
    kill(guest.pid, SIGKILL);
    nes_match_finish(&guest, 5);
    nes_match_finish(&host, 10);
    nes_match_finish(&relay, 0);
    std::string out = host.out();
    EXPECT_EQ(2, host.code) << out;
    EXPECT_NE(std::string::npos, out.find("nes_netplay: peer gone (silent 1.5 s; packets_rx=")) << out;
    EXPECT_EQ(std::string::npos, out.find("NET_DESYNC")) << out;
    EXPECT_EQ(std::string::npos, out.find("RB fork UNREPAIRED")) << out;
}

} // namespace
