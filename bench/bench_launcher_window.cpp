// Launcher window under the current display (run it under xvfb-run): ms to
// the first present ("qui:first_swap"), the font build inside it, and the
// CPU share of the idle page loop over 3 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static double cpu_seconds_children() {
    struct rusage ru;
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int main() {
    // Boot marks: the probe's stderr, one visit that quits after its first frames.
    std::string cmd = std::string("ZEP_BOOT_TIMING=1 ZEP_SMOKE_FRAMES=2 '") + LAUNCHER_PROBE + "' 2>&1 >/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return 1;
    char line[512];
    double textures = 0, fonts = 0, first_swap = 0;
    while (fgets(line, sizeof line, f)) {
        double step = 0, total = 0;
        char tag[128] = "";
        if (sscanf(line, "[boot-timing] +%lf ms total %lf ms %127s", &step, &total, tag) != 3) continue;
        if (!strcmp(tag, "qui:textures_loaded")) textures = total;
        if (!strcmp(tag, "qui:fonts_built")) fonts = total;
        if (!strcmp(tag, "qui:first_swap")) first_swap = total;
    }
    pclose(f);
    printf("first_swap: %8.1f ms after run_window (font build %.1f ms)\n", first_swap, fonts - textures);

    // Idle loop: 180 frames of a script that only waits.
    double cpu0 = cpu_seconds_children();
    auto t0 = std::chrono::steady_clock::now();
    std::string idle = std::string("ZEP_SCRIPT='wait:180;quit' '") + LAUNCHER_PROBE + "' >/dev/null 2>&1";
    if (system(idle.c_str()) != 0) return 1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpu_seconds_children() - cpu0;
    printf("idle loop: %.1f%% CPU over %.2f s (start-up included)\n", 100.0 * cpu / wall, wall);
    return 0;
}
