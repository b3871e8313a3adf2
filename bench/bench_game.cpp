// The game's enhancements, timed: widescreen on the bench cartridge's busy
// scene (31 objects of 17 sprites, 864 pixels wide), the per-frame time its
// hooks add and the isolated scopes they open (frames timed with widescreen
// off and on over the same scene, natively translated); the composer; the
// co-op step of the second seat; the no-flicker capture and drawing; the
// donor sound engine; and every enhancement on at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "game/coop/coop.h"
#include "game/coop/play.h"
#include "game/crc32.h"
#include "game/plugin.h"
#include "game/noflicker.h"
#include "game/widescreen/widescreen.h"
#include "machine/machine.h"
#include "support/bench.h"
#include "support/fixtures.h"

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
static double run(bool wide, int frames, double* scopes, uint8_t player_state = 0x20) {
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
        bench_poke({{0x0054, player_state}});
        auto t0 = std::chrono::steady_clock::now();
        bench_frames(1);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    }
    ModCallTotals after;
    cyc_mod_call_totals(&after);
    *scopes = (double)(after.scopes - before.scopes) / frames;
    return total / frames;
}

// No-flicker on the busy scene: the frame time with its capture and with
// the capture skipped (player state $10), both with the sprite pipeline on
// (the capture at the build: one isolated scope, each object drawn alone),
// and the drawing of the complete sprites at 864 wide.
static void no_flicker(int frames) {
    double scopes;
    bk1_noflicker_parse_option(nullptr, "--no-flicker", "on");
    double off = run(false, frames, &scopes, 0x10);
    double on = run(false, frames, &scopes);
    const Bk1NfRecord* r = bk1_noflicker_active_record();
    std::vector<uint32_t> out(864 * 240);
    std::vector<uint8_t> coverage(864 * 240);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) bk1_noflicker_draw(out.data(), 864, 304, 0, -1, -16, coverage.data());
    double draw = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / frames;
    printf("bench_game: no-flicker capture %.1f us a frame (%u parts, ready %d), draw %.1f us at 864; together "
           "%.1f us (target < 1000)\n",
           on - off, r->part_count, bk1_noflicker_active() ? 1 : 0, draw, on - off + draw);
    bk1_noflicker_parse_option(nullptr, "--no-flicker", "off");
}

// The donor sound engine on the stand-in sequel image (tests/asm/donor_fixture.s):
// the driver runs of a frame with an effect sounding, plus rendering and
// mixing 800 samples, in process CPU time.
static double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void donor_sound() {
    std::vector<uint8_t> image;
    if (!read_file(asm_image_path("donor_fixture"), &image) || image.size() != 16u + BK4_PRG_SIZE) {
        fprintf(stderr, "bench_game: the donor fixture is missing (build cyc_asm_fixtures)\n");
        return;
    }
    bk4_donor_install_for_test(image.data() + 16);
    donor_snd_set_enabled(true, true);
    donor_snd_init();
    if (!donor_snd_ready()) {
        fprintf(stderr, "bench_game: the fixture's driver did not start\n");
        return;
    }
    const int kFrames = 3000;
    std::vector<int16_t> block(800);
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        double t0 = cpu_now();
        for (int f = 0; f < kFrames; f++) {
            if (f % 20 == 0) donor_snd_queue((uint32_t)(f / 20) & 7);  // keeps an effect sounding
            donor_snd_frame();
            donor_snd_mix(block.data(), (int)block.size());
        }
        double per = (cpu_now() - t0) / kFrames;
        if (per < best) best = per;
    }
    printf("bench_game: donor sound engine: %.4f ms per frame (driver runs + 800 samples; target under 0.2 ms)\n", best * 1e3);
}

// The second seat's step with its player routines acting: two 2 KB copies
// and compares, two isolated runs and the personal swaps.
static void coop_step() {
    std::string err;
    if (!bench_load(true, &err)) {
        fprintf(stderr, "bench_game: %s\n", err.c_str());
        return;
    }
    bk1_coop_parse_option(nullptr, "--coop", "on");
    bench_frames(2);  // past the reset's RAM clear
    // PLAYER_SIM: the player routines act
    bench_poke({{0x07EC, 1}});
    for (int i = 0; i < 60 && !bk1_coop_ready(); i++) bench_frames(1);
    if (!bk1_coop_ready()) {
        fprintf(stderr, "bench_game: co-op did not become ready\n");
        bk1_coop_set_hooks(false);
        return;
    }
    const int kSteps = 2000;
    uint64_t before = bk1_coop_state()->s.updates;
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        double t0 = cpu_now();
        for (int i = 0; i < kSteps; i++) bk1_coop_step_other_seat();
        double per = (cpu_now() - t0) / kSteps;
        if (per < best) best = per;
    }
    printf("bench_game: co-op step %.4f ms per frame (target under 0.3 ms), %llu of %d steps ran\n", best * 1e3,
           (unsigned long long)(bk1_coop_state()->s.updates - before), 5 * kSteps);
    bk1_coop_set_hooks(false);
}

// Host time per frame spent in the game module and its hooks: frames of the
// busy scene with the player routines acting, run through the composite's
// frame slots, with every enhancement on (co-op split with Ironrook, charge,
// slide, no-flicker, quick weapons) less the same frames with all of them
// off; natively translated, best of three rounds in process CPU time.
static double module_frames(const GameModule* m, int frames) {
    double best = 1e9;
    for (int round = 0; round < 3; round++) {
        double total = 0;
        for (int i = 0; i < frames; i++) {
            busy_scene();
            double t0 = cpu_now();
            uint8_t pads[2] = {0, 0};
            m->frame_begin(m->context);
            m->input(m->context, pads);
            bench_frames(1);
            m->frame_end(m->context);
            total += cpu_now() - t0;
        }
        if (total / frames < best) best = total / frames;
    }
    return best;
}

static bool route_all(bool on) {
    const char* const names[] = {"--weapon-cycle", "--no-flicker", "--charge", "--slide", "--coop"};
    bool ok = true;
    for (const char* name : names) ok = bk1_plugin_parse_option(nullptr, name, on ? "on" : "off") && ok;
    ok = bk1_plugin_parse_option(nullptr, "--coop-view", on ? "split" : "shared") && ok;
    return ok;
}

static void every_enhancement(int frames) {
    std::vector<uint8_t> image;
    std::string path = asm_image_path("donor_fixture"), err;
    if (!read_file(path, &image) || image.size() != 16u + BK4_PRG_SIZE) {
        fprintf(stderr, "bench_game: the donor fixture is missing (build cyc_asm_fixtures)\n");
        return;
    }
    bk4_donor_set_expected_crc_for_test(true, bk1_crc32(image.data() + 16, BK4_PRG_SIZE));
    const GameModule* m = bk1_plugin_get();
    double times[2];
    bool ready = false, ok = true;
    for (int on = 0; on < 2; on++) {
        if (!bench_load(true, &err)) {
            fprintf(stderr, "bench_game: %s\n", err.c_str());
            return;
        }
        ok = bk1_plugin_parse_option(nullptr, "--bk4-rom", path.c_str()) && route_all(on) && ok;
        m->start(m->context);
        bench_frames(2);
        bench_poke({{0x07EC, 1}});  // PLAYER_SIM: the player routines act
        for (int i = 0; i < 60 && on && !bk1_coop_ready(); i++) bench_frames(1);
        if (on) ready = bk1_coop_ready() && bk1_coop_view() == 1;
        times[on] = module_frames(m, frames);
    }
    printf("bench_game: every enhancement on (co-op split, Ironrook, charge, slide, no-flicker, quick weapons): "
           "game module and hooks %.3f ms a frame (target under 4 ms; frame %.3f ms, all off %.3f ms)%s\n",
           (times[1] - times[0]) * 1e3, times[1] * 1e3, times[0] * 1e3,
           ok && ready ? "" : " -- an enhancement did not switch on");
    route_all(false);
    bk4_donor_set_rom_path(nullptr);
    bk4_donor_install_for_test(nullptr);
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
    coop_step();
    no_flicker(frames);
    donor_sound();
    every_enhancement(frames);
    return 0;
}
