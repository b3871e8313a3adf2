// Frames per second of the VRC7 probe program (tests/asm/board_vrc7.s: six
// FM channels, rendering, the scanline IRQ) on its board against the same
// image loaded as NROM, with audio on. The VRC7 run should keep at least 80%
// of the NROM figure.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "host/files.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

static double run_fps(std::vector<uint8_t> image, bool as_nrom, int frames) {
    if (as_nrom) {
        image[6] &= 0x0F;
        image[7] &= 0x0F;
        image[8] &= 0xF0;
    }
    std::string err;
    if (!romrun_load_image(image, &err)) {
        fprintf(stderr, "bench_boards: %s\n", err.c_str());
        return 0;
    }
    mach_audio_enable(48000);
    int16_t audio[4096];
    romrun_frames(60);
    const clock_t t0 = clock();
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        while (mach_audio_read(audio, 4096) == 4096) {
        }
    }
    const double s = (double)(clock() - t0) / CLOCKS_PER_SEC;
    mach_audio_enable(0);
    return s > 0 ? frames / s : 0;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 ? atoi(argv[1]) : 3000;
    std::vector<uint8_t> image;
    if (!read_file(asm_image_path("board_vrc7"), &image) || image.size() < 16) {
        fprintf(stderr, "bench_boards: board_vrc7 image missing\n");
        return 1;
    }
    // A second argument "nrom" or "vrc7" runs that one alone (for profiles).
    const std::string only = argc > 2 ? argv[2] : "";
    const double nrom = only == "vrc7" ? 0 : run_fps(image, true, frames);
    const double vrc7 = only == "nrom" ? 0 : run_fps(image, false, frames);
    printf("bench_boards board_vrc7 frames=%d nrom_fps=%.1f vrc7_fps=%.1f ratio=%.3f\n", frames, nrom, vrc7,
           nrom > 0 ? vrc7 / nrom : 0.0);
    return 0;
}
