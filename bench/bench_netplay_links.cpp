// Honest matches of the real program on poor links: N matches per link (A
// and B) of two headless cycrun hosts over a UDP relay, each side under the
// link simulator, both pads changing on every tick of net_pads.nes. Prints
// per link: matches, apart (final states differ), false failures (a side
// failed, the states are equal), hangs, split verdicts (apart without both
// sides naming one fork tick), the near misses of the snapshot ring, the
// repairs and the largest against the smallest fork bound seen.
//
//   bench_netplay_links [N] [--ticks T] [--jobs J] [--links AB] [--seed S] [--pause-ms MS] [--program P] [--keep]
//
// J matches run at once (two programs and a relay each); the seeds are
// S, S + 1, ... per link. --program plays another build's cycrun (to
// compare builds); --keep copies the folders of matches not equal to /tmp.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "support/fixtures.h"
#include "support/nes_poor_link.h"
#include "support/temp_folder.h"

namespace {

struct Totals {
    unsigned matches = 0, equal = 0, apart = 0, false_failures = 0, hangs = 0, other = 0, split = 0;
    unsigned repairs = 0, max_repair_ms = 0, min_bound_ms = 0, max_bound_ms = 0;
    unsigned load_refusals = 0, age_outs = 0, lost = 0;
};

void add(Totals* t, const NesPoorOutcome& o) {
    ++t->matches;
    if (o.kind == "equal") ++t->equal;
    else if (o.kind == "apart") ++t->apart, t->split += !o.one_verdict;
    else if (o.kind == "false failure") ++t->false_failures;
    else if (o.kind == "hang") ++t->hangs;
    else ++t->other;
    t->repairs += o.repairs;
    if (o.max_repair_ms > t->max_repair_ms) t->max_repair_ms = o.max_repair_ms;
    if (o.bound_ms && (!t->min_bound_ms || o.bound_ms < t->min_bound_ms)) t->min_bound_ms = o.bound_ms;
    if (o.bound_ms > t->max_bound_ms) t->max_bound_ms = o.bound_ms;
    t->load_refusals += o.load_refusals;
    t->age_outs += o.age_out_retries;
    t->lost += o.lost;
}

struct Slot {
    bool busy = false;
    unsigned seed = 0;
    NesPoorMatch match;
};

} // namespace

int main(int argc, char** argv) {
    unsigned n = 4, ticks = 3000, jobs = 2, seed = 1, pause_ms = 0;
    std::string links = "AB";
    bool keep = false;
    std::string program = CYCRUN_PATH;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() { return i + 1 < argc ? argv[++i] : "0"; };
        if (a == "--ticks") ticks = static_cast<unsigned>(atoi(next()));
        else if (a == "--jobs") jobs = static_cast<unsigned>(atoi(next()));
        else if (a == "--links") links = next();
        else if (a == "--seed") seed = static_cast<unsigned>(atoi(next()));
        else if (a == "--pause-ms") pause_ms = static_cast<unsigned>(atoi(next()));
        else if (a == "--program") program = next();
        else if (a == "--keep") keep = true;
        else if (!a.empty() && a[0] >= '0' && a[0] <= '9') n = static_cast<unsigned>(atoi(a.c_str()));
        else {
            fprintf(stderr, "usage: %s [N] [--ticks T] [--jobs J] [--links AB] [--seed S] [--pause-ms MS] [--program P] "
                    "[--keep]\n",
                    argv[0]);
            return 2;
        }
    }
    if (jobs < 1) jobs = 1;
    if (ticks < 60 || ticks > 3800) {
        fprintf(stderr, "--ticks must be 60..3800 (the input script holds 4,096 rows)\n");
        return 2;
    }
    TempFolder root("bench_netplay_links");
    std::string image = asm_image_path("net_pads");
    printf("bench_netplay_links: %s, %u matches per link of %u ticks, %u at once, seeds from %u%s\n", program.c_str(), n,
           ticks, jobs, seed, pause_ms ? (", guest frozen " + std::to_string(pause_ms) + " ms at half time").c_str() : "");
    int port_from = 20000 + static_cast<int>(getpid() % 1000) * 20;
    for (char id : links) {
        const NesPoorLink* link = id == 'A' ? &kNesLinkA : id == 'B' ? &kNesLinkB : nullptr;
        if (!link) continue;
        Totals t;
        std::vector<Slot> slots(jobs);
        unsigned started = 0, done = 0;
        auto t0 = std::chrono::steady_clock::now();
        while (done < n) {
            for (Slot& s : slots) {
                if (s.busy || started >= n) continue;
                s.seed = seed + started;
                std::string dir = root.path() + "/" + id + std::to_string(s.seed);
                std::string mk = "mkdir -p '" + dir + "'";
                if (system(mk.c_str()) != 0) return 1;
                int base = nes_poor_free_base(port_from);
                port_from = base + 20 > 59000 ? 20000 : base + 20;
                if (!base || !nes_poor_match_start(&s.match, program, image, dir, *link, s.seed, ticks, base, pause_ms)) {
                    fprintf(stderr, "cannot start a match in %s\n", dir.c_str());
                    return 1;
                }
                s.busy = true;
                ++started;
            }
            for (Slot& s : slots) {
                if (!s.busy || !nes_poor_match_poll(&s.match, ticks / 10.0 + 150)) continue;
                double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.match.started).count();
                NesPoorOutcome o = nes_poor_match_outcome(&s.match);
                s.busy = false;
                ++done;
                add(&t, o);
                printf("  link %c seed %u: %s (exit %d/%d)%s %.0f s, repairs=%u max=%u ms bound=%u ms refusals=%u "
                       "age-outs=%u lost=%u\n",
                       id, s.seed, o.kind.c_str(), o.host_code, o.guest_code,
                       o.kind == "apart" ? (o.one_verdict ? " one verdict" : " split verdicts") : "", took, o.repairs,
                       o.max_repair_ms, o.bound_ms, o.load_refusals, o.age_out_retries, o.lost);
                if (keep && o.kind != "equal") {
                    std::string kept = "/tmp/bench_netplay_links_" + std::string(1, id) + std::to_string(s.seed) + "_" +
                                       std::to_string(getpid());
                    std::string cp = "cp -r '" + s.match.dir + "' '" + kept + "'";
                    if (system(cp.c_str()) == 0) printf("    kept in %s\n", kept.c_str());
                }
                fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        printf("link %s\n", link->name);
        printf("  matches=%u equal=%u apart=%u false_failures=%u hangs=%u other=%u split_verdicts=%u (%.0f s)\n",
               t.matches, t.equal, t.apart, t.false_failures, t.hangs, t.other, t.split, wall);
        printf("  repairs=%u max_repair=%u ms bound=%u..%u ms; load-tick refusals=%u, age-out retries=%u, lost "
               "corrections=%u\n",
               t.repairs, t.max_repair_ms, t.min_bound_ms, t.max_bound_ms, t.load_refusals, t.age_outs, t.lost);
        fflush(stdout);
    }
    return 0;
}
