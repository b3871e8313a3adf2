// A relay flips one bit of one INPUT row in every copy in flight (its
// checksum made good): early, mid-match, late and within the last ticks, in
// each direction. The machines part, and both sides must end the match as
// desynced, never as a success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "support/nes_match_fixture.h"
#include "support/nes_match_relay.h"

namespace {

class ForgedRow : public NesMatch {
protected:
    void flip_each(const char* direction) {
        const int ticks = 1200;
        const int flips[] = {40, 300, 1000, 1150};
        struct Run {
            NesMatchPeer host, guest, relay;
        } runs[4];
        for (int i = 0; i < 4; ++i) {
            std::string folder = dir + "/flip" + std::to_string(flips[i]);
            mkdir(folder.c_str(), 0755);
            int port = 18200 + 20 * i;
            NesMatchEnv e0 = side(0, ticks, port), e1 = side(1, ticks, port);
            e0["NES_NET_FINAL_STATE"] = folder + "/final0.bin";
            e1["NES_NET_FINAL_STATE"] = folder + "/final1.bin";
            runs[i].relay = nes_match_relay(folder + "/relay.log", port,
                                            {"--flip-tick", std::to_string(flips[i]), "--flip-dir", direction,
                                             "--duration", "150"},
                                            &e1);
            runs[i].host = nes_match_spawn(args(ticks), e0, folder + "/host.log");
            runs[i].guest = nes_match_spawn(args(ticks), e1, folder + "/guest.log");
        }
        for (int i = 0; i < 4; ++i) {
            std::string outcome = nes_match_outcome(&runs[i].host, &runs[i].guest, &runs[i].relay);
            EXPECT_EQ("desync", outcome) << direction << " flip at tick " << flips[i];
            std::string line = nes_match_line(runs[i].host.out(), "NET_DESYNC");
            EXPECT_NE(std::string::npos, line.find("end=1199")) << line;
        }
    }
};

TEST_F(ForgedRow, GuestToHostFlipsEndDesyncedOnBothSides) { flip_each("ab"); }

TEST_F(ForgedRow, HostToGuestFlipsEndDesyncedOnBothSides) { flip_each("ba"); }

} // namespace
