// Cost of the audio output stage: the same APU workload run with audio off
// and with audio on at 48000 Hz (drained like a host, 4096 samples at a time),
// and audio on with quiet stretches stepped one by one instead of batched,
// timed in process CPU time, best of several rounds.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "machine/apu.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

static double run_seconds(const std::string& path, int frames, int rate, long* samples) {
    std::string err;
    if (!romrun_load(path, &err)) {
        fprintf(stderr, "bench_apu: %s\n", err.c_str());
        exit(2);
    }
    mach_audio_enable(rate);
    int16_t buf[4096];
    *samples = 0;
    romrun_frames(10);
    while (mach_audio_read(buf, 4096) > 0) {
    }
    timespec t0, t1;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0);
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) *samples += n;
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1);
    mach_audio_enable(0);
    return (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
}

static void bench(const char* label, const std::string& path, int frames, int rounds) {
    double best_off = 1e30, best_on = 1e30, best_single = 1e30;
    long samples = 0, none = 0, single_samples = 0;
    for (int r = 0; r < rounds; r++) {
        double off = run_seconds(path, frames, 0, &none);
        double on = run_seconds(path, frames, 48000, &samples);
        apu_lazy_path = false;
        double single = run_seconds(path, frames, 48000, &single_samples);
        apu_lazy_path = true;
        if (off < best_off) best_off = off;
        if (on < best_on) best_on = on;
        if (single < best_single) best_single = single;
    }
    printf("%-12s frames=%d audio_off=%.1f fps audio_on=%.1f fps unbatched=%.1f fps samples=%ld cost=%+.1f%%\n",
           label, frames, frames / best_off, frames / best_on, frames / best_single, samples,
           (best_on / best_off - 1) * 100);
}

int main(int argc, char** argv) {
    int frames = argc > 1 ? atoi(argv[1]) : 1200;
    if (frames <= 0) frames = 1200;
    bench("apu_bench", asm_image_path("apu_bench"), frames, 5);
    bench("apu_tone", asm_image_path("apu_tone"), frames, 5);
    if (testroms_present()) bench("nes15", testrom_path("nes15-1.0.0/nes15-NTSC.nes"), frames, 5);
    return 0;
}
