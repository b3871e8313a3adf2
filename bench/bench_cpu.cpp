// Interpreter speed: emulated CPU cycles per second on a CPU-bound program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "machine/bus.h"
#include "machine/cpu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

int main(int argc, char** argv) {
    std::string err;
    if (!romrun_load(asm_image_path("cpu_bench"), &err)) {
        fprintf(stderr, "bench_cpu: %s\n", err.c_str());
        return 1;
    }
    romrun_frames(10);  // warm-up
    // A missing, zero, negative or non-numeric argument falls back to 3000 frames.
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 3000;
    // Baseline taken after the warm-up, so neither loading nor those ten frames count in the
    // cycles or the time.
    uint64_t c0 = hw.cycles;
    auto t0 = std::chrono::steady_clock::now();
    romrun_frames(frames);
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    double cycles = (double)(hw.cycles - c0);
    printf("bench_cpu: %d frames, %.0f CPU cycles in %.3f s\n", frames, cycles, s);
    // The second figure divides by the NTSC CPU clock rate: 178,977,267 cycles in one second print
    // as 178.98 M and 100.0x.
    printf("bench_cpu: %.2f M emulated CPU cycles/s (%.1fx real time NTSC)\n", cycles / s / 1e6,
           cycles / s / 1789772.67);
    return 0;
}
