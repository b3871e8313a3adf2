// Cost of the replay recorder on the game thread: frame begin (input lines,
// segment checks), frame end (the two machine hashes and the H line) and
// checkpoints, per recorded frame, over a session of N frames (default
// 3000, segments of 600) on the input fixture.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <time.h>
#include "engine/runner.h"
#include "game/module/module.h"
#include "host/replay/replay.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

// Thread CPU time: the machine may be shared, and wall time then counts the
// time this thread waits for a core.
static double cpu_us() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 3000;
    std::string err;
    if (!romrun_load(asm_image_path("input_pads"), &err)) {
        fprintf(stderr, "bench_replay: %s\n", err.c_str());
        return 1;
    }
    char pattern[] = "/tmp/bench_replay_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    setenv("CORVANE_REPLAY_DIR", pattern, 1);
    if (!cyc_replay_init("bench")) return 1;
    CycReplayStats st;
    double cpu = 0;  // recorder calls of frames without a checkpoint
    int counted = 0;
    for (int i = 0; i < frames; i++) {
        uint8_t pads[2] = {(uint8_t)(i & 0xFF), 0};
        uint8_t published[4] = {pads[0], 0, 0, 0};
        game_module_set_pads(pads, 2);
        mach_set_pad(0, pads[0]);
        cyc_replay_stats(&st);
        uint64_t checkpoints = st.checkpoints;
        double t0 = cpu_us();
        cyc_replay_frame_begin(pads, published, pads);
        double t1 = cpu_us();
        cyc_run_frame();
        double t2 = cpu_us();
        cyc_replay_frame_end();
        double t3 = cpu_us();
        cyc_replay_stats(&st);
        if (st.checkpoints == checkpoints) {
            cpu += (t1 - t0) + (t3 - t2);
            counted++;
        }
    }
    double n = st.frames ? (double)st.frames : 1.0;
    double without = (st.begin_us - st.checkpoint_us + st.end_us) / n;
    printf("bench_replay: %llu frames, %llu checkpoints: per frame %.2f us without checkpoints (target < 50): "
           "begin %.2f, end (hashes) %.2f; checkpoints %.2f ms each\n",
           (unsigned long long)st.frames, (unsigned long long)st.checkpoints, without,
           (st.begin_us - st.checkpoint_us) / n, st.end_us / n,
           st.checkpoints ? st.checkpoint_us / 1000.0 / (double)st.checkpoints : 0.0);
    printf("bench_replay: thread CPU time of the recorder per frame without a checkpoint: %.2f us over %d frames\n",
           counted ? cpu / counted : 0.0, counted);
    cyc_replay_finish();  // prints the recorder's own cost report
    std::string clean = std::string("rm -rf '") + pattern + "'";
    return std::system(clean.c_str()) == 0 ? 0 : 1;
}
