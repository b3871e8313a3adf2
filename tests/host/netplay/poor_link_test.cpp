// Honest matches of the real program on poor links: two cycrun hosts over a
// relay, each side under the link simulator with its own seed, both pads
// changing on every tick of net_pads.nes (every input bit changes the
// machine). Every match must end 0/0 with one NET_FINAL line and byte-equal
// final states, with no correction lost and next to no follow refused for
// want of its load snapshot. The CI rows play a few short matches at once;
// the soak plays 48 full ones.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "support/fixtures.h"
#include "support/nes_poor_link.h"
#include "support/temp_folder.h"

namespace {

struct PoorRow {
    const char* id;
    const NesPoorLink* link;
    unsigned pause_ms;    // the guest frozen this long at half time
    const char* depth;    // the snapshot ring the match starts with ("" default)
};

// Plays `seeds` matches of `ticks` ticks of a row, `at_once` at a time; each
// match that does not end equal (or loses a correction) adds a failure.
void play_rows(const PoorRow& row, unsigned first_seed, unsigned seeds, unsigned ticks, unsigned at_once) {
    SCOPED_TRACE(row.link->name);
    std::string image = asm_image_path("net_pads");
    std::string root = fresh_temp_dir("poor_link");
    unsigned next = 0, done = 0;
    int port = 21000;
    std::vector<NesPoorMatch> running(at_once);
    std::vector<bool> busy(at_once, false);
    std::vector<unsigned> seed_of(at_once, 0);
    while (done < seeds) {
        for (unsigned i = 0; i < at_once; ++i) {
            if (busy[i] || next >= seeds) continue;
            unsigned seed = first_seed + next++;
            std::string dir = root + "/m" + std::to_string(seed);
            ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
            int base = nes_poor_free_base(port);
            ASSERT_NE(0, base);
            port = base + 20;
            if (row.depth[0]) setenv("NES_RB_SNAP_DEPTH", row.depth, 1);
            bool started = nes_poor_match_start(&running[i], CYCRUN_PATH, image, dir, *row.link, seed, ticks, base,
                                                row.pause_ms);
            unsetenv("NES_RB_SNAP_DEPTH");
            ASSERT_TRUE(started) << dir;
            busy[i] = true;
            seed_of[i] = seed;
        }
        for (unsigned i = 0; i < at_once; ++i) {
            // Slow rows run about 20 ticks a second on a loaded machine.
            if (!busy[i] || !nes_poor_match_poll(&running[i], ticks / 12.0 + 120)) continue;
            busy[i] = false;
            ++done;
            NesPoorOutcome o = nes_poor_match_outcome(&running[i]);
            printf("[ figure ] %s seed %u: %s, repairs %u (max %u ms, bound %u ms), load-tick refusals %u, age-out "
                   "retries %u\n",
                   row.id, seed_of[i], o.kind.c_str(), o.repairs, o.max_repair_ms, o.bound_ms, o.load_refusals,
                   o.age_out_retries);
            EXPECT_EQ("equal", o.kind) << row.id << " seed " << seed_of[i] << "\n" << o.detail;
            EXPECT_EQ(0u, o.lost) << row.id << " seed " << seed_of[i] << ": a correction was lost\n" << o.detail;
            // The near misses of the snapshot ring stay at zero or near it.
            EXPECT_LE(o.load_refusals + o.age_out_retries, 2 + ticks / 1000)
                << row.id << " seed " << seed_of[i] << ": follows refused for want of their load snapshot, and "
                << "corrections hurried before theirs aged out";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

const PoorRow kLinkA = {"LinkA", &kNesLinkA, 0, ""};

// CI rows; link A plain runs in the soak.
const PoorRow kRows[] = {
    {"LinkB", &kNesLinkB, 0, ""},
    // The host ends a match whose peer stays silent for 1.5 s as a lost
    // peer, so a frozen program stays within that.
    {"LinkAPause1s", &kNesLinkA, 1000, ""},
    // A ring far short of the round trip at the start: it must grow before a
    // correction needs a snapshot it no longer holds.
    {"LinkBSmallRing", &kNesLinkB, 0, "16"},
};

void PrintTo(const PoorRow& row, std::ostream* os) { *os << row.id; }

class NesPoorLinkRows : public ::testing::TestWithParam<PoorRow> {};

TEST_P(NesPoorLinkRows, ShortMatchesEndEqual) { play_rows(GetParam(), 1, 2, 450, 2); }

INSTANTIATE_TEST_SUITE_P(Rows, NesPoorLinkRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<PoorRow>& info) { return std::string(info.param.id); });

// The soak: 24 full matches on each link, four at a time.
TEST(NesPoorLinkSoak, FullMatchesOnLinksAAndB) {
    for (const PoorRow& row : {kLinkA, kRows[0]}) play_rows(row, 100, 24, 3000, 4);
}

} // namespace
