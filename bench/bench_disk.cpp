// Idle cost of the disk system: the same one-instruction loop run as an
// NROM cartridge and as a disk program (drive idle, motor off, sound
// silent), the disk program also with the HLE watching the BIOS disk-ID
// check (as the hosts configure it), in the default stepping and with the
// PPU batching off.
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/disk/fds.h"
#include "support/disk_images.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

static double run_seconds(int frames) {
    auto t0 = std::chrono::steady_clock::now();
    romrun_frames(frames);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static bool load_nrom() {
    std::vector<uint8_t> image(16 + 16384 + 8192, 0);
    memcpy(image.data(), "NES\x1A", 4);
    image[4] = 1;
    image[5] = 1;
    const uint8_t loop[] = {0x4C, 0x00, 0xC0};  // JMP $C000
    memcpy(&image[16], loop, sizeof loop);
    for (int v = 0; v < 3; v++) {  // NMI, RESET, IRQ -> $C000
        image[16 + 0x3FFA + 2 * v] = 0x00;
        image[16 + 0x3FFB + 2 * v] = 0xC0;
    }
    std::string err;
    return romrun_load_image(image, &err);
}

static bool load_disk(bool watch) {
    const FdsHleConfig hle = {0, 0, (uint16_t)(watch ? 0xE445 : 0), 0};
    fds_hle_configure(&hle);
    DiskFile f;
    f.load = 0x8000;
    f.data = {0xA9, 0x5A, 0x85, 0xF0, 0x4C, 0x04, 0x80};  // LDA #$5A; STA $F0; JMP $8004
    FdsOptions o;
    fds_options_init(&o);
    if (!disk_power_on(disk_image({disk_side(0, f)}), &o)) return false;
    for (int i = 0; i < 120; i++) {  // boot until the program runs
        romrun_frame();
        if (hw.ram[0xF0] == 0x5A) return true;
    }
    return false;
}

int main(int argc, char** argv) {
    const int frames = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 2000;
    // Optional: "default" runs the default stepping alone, then "nrom",
    // "disk" or "hle" one program alone (for profiles and instruction counts).
    const bool default_only = argc > 2 && strcmp(argv[2], "default") == 0;
    for (Stepping mode : {BATCHED, UNBATCHED}) {
        if (default_only && mode != BATCHED) continue;
        set_stepping(mode);
        static const char* const names[3] = {"nrom", "disk", "hle"};
        double t[3] = {0, 0, 0}, grants[3] = {0, 0, 0};
        for (int k = 0; k < 3; k++) {
            if (argc > 3 && strcmp(argv[3], names[k]) != 0) continue;  // one program alone
            if (!(k ? load_disk(k == 2) : load_nrom())) {
                fprintf(stderr, "bench_disk: cannot load the %s program\n", names[k]);
                return 1;
            }
            romrun_frames(10);
            const uint64_t g0 = bus_credit_grants;
            t[k] = run_seconds(frames);
            grants[k] = (double)(bus_credit_grants - g0) / frames;
        }
        printf("bench_disk: %s stepping, %d idle frames: NROM %.3f s, disk system %.3f s (%+.1f%%), "
               "with the disk-ID watch %.3f s (%+.1f%%); credits per frame %.0f / %.0f / %.0f\n",
               mode == BATCHED ? "default" : "unbatched", frames, t[0], t[1], (t[1] / t[0] - 1) * 100, t[2],
               (t[2] / t[0] - 1) * 100, grants[0], grants[1], grants[2]);
    }
    return 0;
}
