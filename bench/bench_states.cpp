// Cost of one rewind capture (state image, hand-over to the snapshot ring,
// thumbnail copy, trimming) on an NROM and a UxROM image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "engine/runner.h"
#include "engine/state.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include "window/states.h"

static long bench_frame;
static long frame_now() { return bench_frame; }

static bool bench(const char* image, int rounds) {
    std::string err;
    if (!romrun_load(asm_image_path(image), &err)) {
        fprintf(stderr, "bench_states: %s\n", err.c_str());
        return false;
    }
    romrun_frames(5);
    CycMenuHostConfig host{};
    host.quick_state_path = "/nonexistent/bench.cycstate";
    host.frame_counter = frame_now;
    host.save_state_image = cyc_state_save_image;
    host.load_state_image = cyc_state_load_image;
    host.seconds_per_frame = 1.0 / 60.0;
    cyc_states_shutdown();
    cyc_rewind_configure(1, 240, 1);
    cyc_states_init(nullptr, &host);
    uint32_t picture[256 * 240] = {};
    cyc_states_set_thumbnail(picture, 256, 240);
    // First fill: every image lands in memory fresh from the system (page faults).
    auto f0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 240; i++) cyc_rewind_capture(++bench_frame);
    auto f1 = std::chrono::steady_clock::now();
    double fill_us = std::chrono::duration<double, std::micro>(f1 - f0).count() / 240;
    // Turn the history over a few times so the timed captures reuse freed blocks
    // (trimming runs on every one), as in a long session.
    for (int i = 0; i < 760; i++) cyc_rewind_capture(++bench_frame);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) cyc_rewind_capture(++bench_frame);
    auto t1 = std::chrono::steady_clock::now();
    auto t2 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        uint8_t* b = nullptr;
        size_t n = 0;
        char m[256];
        cyc_state_save_image(&b, &n, m, sizeof m);
        free(b);
    }
    auto t3 = std::chrono::steady_clock::now();
    double image_us = std::chrono::duration<double, std::micro>(t3 - t2).count() / rounds;
    volatile uint32_t digest = 0;
    for (int i = 0; i < rounds; i++) digest = digest + mach_prg_hash();  // part of every state image header
    auto t4 = std::chrono::steady_clock::now();
    double digest_us = std::chrono::duration<double, std::micro>(t4 - t3).count() / rounds;
    uint64_t size = cyc_states.rewind_history.empty() ? 0 : cyc_states.rewind_history.back().size;
    double us = std::chrono::duration<double, std::micro>(t1 - t0).count() / rounds;
    printf("bench_states: %-12s mapper %u: rewind capture %.2f us (target < 50), of which the state image %.2f us "
           "(its PRG digest %.2f us); first fill %.2f us per capture; image %llu bytes, history %zu\n",
           image, cart.mapper, us, image_us, digest_us, fill_us, (unsigned long long)size, cyc_rewind_count());
    cyc_states_shutdown();
    return size > 0;
}

int main(int argc, char** argv) {
    const int rounds = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 20000;
    bool ok = bench("smoke", rounds);
    ok = bench("board_uxrom", rounds) && ok;
    return ok ? 0 : 1;
}
