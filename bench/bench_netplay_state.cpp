// Rollback's per-tick cost on net_pads.nes: the state blob build (save),
// its four digests, the snapshot copy the ring keeps, and a load, as
// rollback does them every tick (with the bus trace hash on, as online).
// RB_STATE_TIMING gives the save alone; the build line adds the digests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/runner.h"
#include "host/netplay_state.h"
#include "machine/engine_calls.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void print(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t k = v.size();
    printf("%-26s n=%zu p50=%.1f us p99=%.1f us max=%.1f us\n", what, k, v[(k - 1) / 2],
           v[static_cast<size_t>((k - 1) * 0.99)], v[k - 1]);
}

} // namespace

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 1200;
    std::string err;
    if (!romrun_load(asm_image_path("net_pads"), &err)) {
        fprintf(stderr, "bench_netplay_state: %s\n", err.c_str());
        return 1;
    }
    mach_audio_enable(48000);
    // The frame alone, first without the bus trace hash, for comparison.
    std::vector<double> plain;
    for (int i = 0; i < 300; ++i) {
        double f0 = now_us();
        cyc_run_frame();
        plain.push_back(now_us() - f0);
        int16_t buf[4096];
        while (mach_audio_read(buf, 4096) > 0) {
        }
    }
    trace_on = 1;
    std::vector<double> save, digest, snap, both, load, frame;
    std::vector<uint8_t> keep;
    for (int i = 0; i < frames; ++i) {
        uint8_t pads[2] = {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13)};
        mach_set_pad(0, pads[0]);
        mach_set_pad(1, pads[1]);
        nes_netplay_state_invalidate();
        double f0 = now_us();
        cyc_run_frame();
        frame.push_back(now_us() - f0);
        int16_t buf[4096];
        while (mach_audio_read(buf, 4096) > 0) {
        }
        nes_netplay_state_invalidate();
        double t0 = now_us();
        size_t n = 0;
        const uint8_t* blob = nes_netplay_state_save(&n);
        double t1 = now_us();
        uint32_t d[4];
        nes_netplay_digest_parts(d);
        double t2 = now_us();
        // The snapshot the ring keeps: a copy of the cached blob.
        uint8_t* copy = static_cast<uint8_t*>(malloc(n));
        memcpy(copy, blob, n);
        double t3 = now_us();
        save.push_back(t1 - t0);
        digest.push_back(t2 - t1);
        snap.push_back(t3 - t2);
        both.push_back(t3 - t0);
        if (i % 10 == 9) {
            double l0 = now_us();
            nes_netplay_state_load(copy, n);
            load.push_back(now_us() - l0);
        }
        free(copy);
    }
    size_t n = 0;
    nes_netplay_state_save(&n);
    printf("net_pads.nes, %d frames, blob %zu bytes\n", frames, n);
    print("frame (trace hash off)", plain);
    print("frame (trace hash on)", frame);
    print("build: save + 4 digests", save);
    print("digest request (cached)", digest);
    print("snapshot copy", snap);
    print("build + snapshot copy", both);
    print("load", load);
    nes_netplay_state_timing_line("bench");
    return 0;
}
