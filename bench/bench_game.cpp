// Widescreen on the bench cartridge's busy scene (31 objects of 17 sprites,
// 864 pixels wide): the per-frame time the widescreen hooks add to a frame
// and the isolated scopes they open. Frames are timed with widescreen off
// and on over the same scene, natively translated.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "game/widescreen/widescreen.h"
#include "machine/machine.h"
#include "support/bench.h"

static void busy_scene() {
    for (int slot = 0; slot < 32; slot++) {
        if (slot == 1) continue;
        int x = slot == 0 ? 120 : 27 * slot;
        bench_poke({{(uint16_t)(0x0400 + slot), 16},
                    {(uint16_t)(0x0460 + slot), (uint8_t)(x >> 8)},
                    {(uint16_t)(0x0480 + slot), (uint8_t)x},
                    {(uint16_t)(0x0600 + slot), (uint8_t)(40 + slot * 5)}});
    }
}

// Microseconds per frame over frames, and isolated scopes per frame.
static double run(bool wide, int frames, double* scopes) {
    std::string err;
    if (!bench_load(true, &err)) {
        fprintf(stderr, "bench_game: %s\n", err.c_str());
        exit(1);
    }
    bk1_ws_parse_option(nullptr, "--widescreen", wide ? "16:9" : "off");
    cyc_present_set_width(wide ? 864 : 256);
    bench_frames(10);
    ModCallTotals before;
    cyc_mod_call_totals(&before);
    double total = 0;
    for (int i = 0; i < frames; i++) {
        busy_scene();
        auto t0 = std::chrono::steady_clock::now();
        bench_frames(1);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    ModCallTotals after;
    cyc_mod_call_totals(&after);
    *scopes = (double)(after.scopes - before.scopes) / frames;
    return total / frames;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 600;
    if (!cyc_hooks_bind()) return 1;
    double scopes_off, scopes_on;
    double off = run(false, frames, &scopes_off);
    double on = run(true, frames, &scopes_on);
    printf("bench_game: busy scene, %d frames: frame %.1f us without widescreen, %.1f us at 864 wide\n", frames, off,
           on);
    printf("bench_game: widescreen hooks %.1f us a frame (target < 1000), %.1f isolated scopes a frame\n", on - off,
           scopes_on - scopes_off);
    std::vector<uint32_t> out(864 * 240), stock(mach_frame_rgba(), mach_frame_rgba() + 256 * 240);
    int composed = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) composed += bk1_ws_present(out.data(), 864, 240, 304, stock.data(), nullptr);
    double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / frames;
    printf("bench_game: composer %.1f us a picture at 864 x 240 (target < 1500), %d of %d composed\n", us, composed,
           frames);
    return 0;
}
