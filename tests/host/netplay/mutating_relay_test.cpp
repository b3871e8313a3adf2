// A seeded relay flips one bit in a few percent of all datagrams, the
// checksum made good. Whatever it hits, a match ends either with equal
// machines and exit 0 on both sides, or as desynced with exit 2 on both
// (or refused or abandoned on both: a forged control message may part them
// before tick 0 or end the match early; neither side claims a success).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>
#include <vector>
#include "support/nes_match_fixture.h"
#include "support/nes_match_relay.h"

namespace {

TEST_F(NesMatch, MutatingRelayNeverGivesMixedOutcomes) {
    const int ticks = 600, seeds = 8, parallel = 4;
    int equal = 0, desync = 0, apart = 0;
    for (int first = 1; first <= seeds; first += parallel) {
        struct Run {
            NesMatchPeer host, guest, relay;
        } runs[parallel];
        for (int i = 0; i < parallel; ++i) {
            int seed = first + i;
            std::string folder = dir + "/seed" + std::to_string(seed);
            mkdir(folder.c_str(), 0755);
            int port = 18300 + 20 * i;
            NesMatchEnv e0 = side(0, ticks, port), e1 = side(1, ticks, port);
            e0["NES_NET_FINAL_STATE"] = folder + "/final0.bin";
            e1["NES_NET_FINAL_STATE"] = folder + "/final1.bin";
            runs[i].relay = nes_match_relay(
                folder + "/relay.log", port,
                {"--mutate", "0.02", "--delay-ms", "10", "--seed", std::to_string(seed), "--duration", "150"}, &e1);
            runs[i].host = nes_match_spawn(args(ticks), e0, folder + "/host.log");
            runs[i].guest = nes_match_spawn(args(ticks), e1, folder + "/guest.log");
        }
        for (int i = 0; i < parallel; ++i) {
            std::string outcome = nes_match_outcome(&runs[i].host, &runs[i].guest, &runs[i].relay);
            if (outcome == "equal") ++equal;
            else if (outcome == "desync") ++desync;
            else if (outcome == "apart") ++apart;
            else ADD_FAILURE() << "seed " << first + i << ": " << outcome;
        }
    }
    printf("[ figure ] mutating relay: %d equal, %d desynced, %d apart of %d matches\n", equal, desync, apart,
           seeds);
}

} // namespace
