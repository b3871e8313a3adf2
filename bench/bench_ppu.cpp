// Frames per second of the whole machine on the PPU workloads, with the PPU's
// fast paths on and forced off, rendering and audio on.
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "support/fixtures.h"
#include "support/romrun.h"

static double run_fps(const std::string& path, int frames, bool fast, bool batched = true) {
    std::string err;
    if (!romrun_load(path, &err)) {
        fprintf(stderr, "bench_ppu: %s\n", err.c_str());
        return 0;
    }
    mach_audio_enable(48000);
    ppu_fast_paths = fast ? 1 : 0;
    ppu_batching = batched ? 1 : 0;
    int16_t audio[4096];
    romrun_frames(60);  // past the start-up
    const clock_t t0 = clock();
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        while (mach_audio_read(audio, 4096) == 4096) {
        }
    }
    // Process CPU time: steadier than wall time on a shared machine.
    const double s = (double)(clock() - t0) / CLOCKS_PER_SEC;
    ppu_fast_paths = 1;
    ppu_batching = 1;
    mach_audio_enable(0);
    return s > 0 ? frames / s : 0;
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 3000;
    // Optional second argument: "on", "off" or "unbatched" (fast paths on,
    // batching off) runs only that setting.
    const std::string only = argc > 2 ? argv[2] : "";
    const char* roms[] = {"spritecans-2011/spritecans.nes", "nes15-1.0.0/nes15-NTSC.nes"};
    if (!testroms_present()) {
        printf("bench_ppu: public test ROMs not found at %s\n", CYC_TESTROMS_DIR);
        return 0;
    }
    for (const char* rom : roms) {
        const std::string path = testrom_path(rom);
        const uint64_t b0 = ppu_batches, h0 = ppu_batch_halves;
        const double on = only == "" || only == "on" ? run_fps(path, frames, true) : 0;
        const uint64_t batches = ppu_batches - b0, halves = ppu_batch_halves - h0;
        const double unbatched = only == "" || only == "unbatched" ? run_fps(path, frames, true, false) : 0;
        const double off = only == "" || only == "off" ? run_fps(path, frames, false) : 0;
        printf("bench_ppu %-32s frames=%d fast_on_fps=%.1f unbatched_fps=%.1f fast_off_fps=%.1f\n", rom, frames, on,
               unbatched, off);
        printf("  batches=%llu half_dots_per_batch=%.1f\n", (unsigned long long)batches,
               batches ? (double)halves / (double)batches : 0.0);
    }
    printf("sprite_output_spans: spans=%llu dots=%llu\n", (unsigned long long)sprite_output_spans,
           (unsigned long long)sprite_output_dots);
    return 0;
}
