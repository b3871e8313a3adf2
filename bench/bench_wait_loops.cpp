// Survey of the waiting-loop credit over the public test ROMs: every .nes
// under the folder runs interpreted for a number of frames, and each loop
// offered to the credit is listed with how its offers ended. A loop that
// qualifies had whole iterations counted in; the share is of the ROM's
// cycles. Loops with the shape that never qualified are listed with their
// commonest outcome.
//
// usage: bench_wait_loops [frames=300]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "engine/native.h"
#include "engine/wait_loop.h"
#include "engine/wait_loop_offers.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// Runs the ROMs one after another in a single process while observe, installed as a global hook,
// tallies the reported offers into a shared map. That map is emptied before each load, so the
// lines printed after a run belong to that ROM alone. Cycle shares come from running counters:
// main notes hw.cycles and wait_credit_cycles after the load and subtracts them once the frames
// are done. The hook has to be in place before the first run, and it is removed after the last.
struct LoopCounts {
    uint64_t offers[WAIT_OFFER_CREDITED + 1] = {};
    uint64_t cycles = 0;
};
// Keyed by head and end address, so loops that share a head but end elsewhere stay apart, and the
// report comes out in address order.
std::map<std::pair<uint16_t, uint16_t>, LoopCounts> loops;

// The first offer of a loop creates its zeroed entry through operator[]. The outcome is used as an
// index unchecked, so it must not exceed WAIT_OFFER_CREDITED.
void observe(uint16_t head, uint16_t end, WaitOffer outcome, uint32_t cycles) {
    LoopCounts& c = loops[{head, end}];
    c.offers[outcome]++;
    c.cycles += cycles;
}

// Indexed by the WaitOffer value: the order must follow the enum, and a new outcome needs its text
// here.
const char* const kOutcome[] = {"not in ROM", "no shape", "credit short", "left", "changed", "trace not replayed", "board window", "credited"};

}  // namespace

int main(int argc, char** argv) {
    // Text without a leading number makes atoi return 0, so it falls back to 300 just as zero and
    // negative values do.
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 300;
    if (!testroms_present()) {
        printf("bench_wait_loops: public test ROMs not found at %s\n", CYC_TESTROMS_DIR);
        return 0;
    }
    std::vector<std::string> roms;
    for (const auto& e : std::filesystem::recursive_directory_iterator(CYC_TESTROMS_DIR))
        if (e.is_regular_file() && e.path().extension() == ".nes") roms.push_back(e.path().string());
    // Directory iteration has no defined order; sorting keeps reports comparable between runs.
    std::sort(roms.begin(), roms.end());
    cyc_native_set_tables(nullptr, nullptr);
    wait_credit_enabled = 1;
    wait_loop_observer = observe;
    int qualifying_roms = 0, qualifying_loops = 0;
    for (const std::string& path : roms) {
        loops.clear();
        std::string err;
        const std::string name = path.substr(std::string(CYC_TESTROMS_DIR).size() + 1);
        if (!romrun_load(path, &err)) {
            printf("%s: not run (%s)\n", name.c_str(), err.c_str());
            continue;
        }
        const uint64_t c0 = hw.cycles, w0 = wait_credit_cycles;
        romrun_frames(frames);
        const double all = (double)(hw.cycles - c0);
        printf("%s (mapper %u): %.1f%% of cycles credited\n", name.c_str(), cart.mapper,
               all > 0 ? 100.0 * (double)(wait_credit_cycles - w0) / all : 0.0);
        bool any = false;
        for (const auto& [at, c] : loops) {
            uint64_t offers = 0;
            // The comparison below is strict, so on a tie the lower outcome wins: counts 0, 4, 4
            // give 1.
            int common = 0;
            for (int k = 0; k <= WAIT_OFFER_CREDITED; k++) {
                offers += c.offers[k];
                if (c.offers[k] > c.offers[common]) common = k;
            }
            if (c.cycles) {
                printf("  qualifies  $%04X-$%04X: %.1f%% of cycles, %llu of %llu offers credited", at.first,
                       at.second, 100.0 * (double)c.cycles / all, (unsigned long long)c.offers[WAIT_OFFER_CREDITED],
                       (unsigned long long)offers);
                for (int k = 0; k < WAIT_OFFER_CREDITED; k++)
                    if (c.offers[k]) printf(", %s %llu", kOutcome[k], (unsigned long long)c.offers[k]);
                printf("\n");
                qualifying_loops++;
                any = true;
            } else if (c.offers[WAIT_OFFER_SHORT] || c.offers[WAIT_OFFER_LEFT] || c.offers[WAIT_OFFER_CHANGED]) {
                printf("  never      $%04X-$%04X: %llu offers, mostly %s\n", at.first, at.second,
                       (unsigned long long)offers, kOutcome[common]);
            }
        }
        qualifying_roms += any;
    }
    wait_loop_observer = nullptr;
    // The ROM total includes files that failed to load, while the loop counts come only from those
    // that ran.
    printf("bench_wait_loops: %d of %zu ROMs have a loop that qualifies; %d loops in all (%d frames each)\n",
           qualifying_roms, roms.size(), qualifying_loops, frames);
    return 0;
}
