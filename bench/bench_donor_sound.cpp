// Cost of the donor sound engine per host frame on the stand-in sequel image
// (tests/asm/donor_fixture.s): the driver runs of a frame with an effect
// sounding, plus rendering and mixing 800 samples, in process CPU time.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>
#include "game/backport/donor.h"
#include "game/backport/donor_sound.h"
#include "support/fixtures.h"

static double now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

int main() {
    std::vector<uint8_t> image;
    if (!read_file(asm_image_path("donor_fixture"), &image) || image.size() != 16u + BK4_PRG_SIZE) {
        fprintf(stderr, "bench_donor_sound: the donor fixture is missing (build cyc_asm_fixtures)\n");
        return 2;
    }
    bk4_donor_install_for_test(image.data() + 16);
    donor_snd_set_enabled(true, true);
    donor_snd_init();
    if (!donor_snd_ready()) {
        fprintf(stderr, "bench_donor_sound: the fixture's driver did not start\n");
        return 2;
    }
    const int kFrames = 3000;
    std::vector<int16_t> block(800);
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        double t0 = now();
        for (int f = 0; f < kFrames; f++) {
            if (f % 20 == 0) donor_snd_queue((uint32_t)(f / 20) & 7);  // keeps an effect sounding
            donor_snd_frame();
            donor_snd_mix(block.data(), (int)block.size());
        }
        double per = (now() - t0) / kFrames;
        if (per < best) best = per;
    }
    printf("donor sound engine: %.4f ms per frame (driver runs + 800 samples; target under 0.2 ms)\n", best * 1e3);
    return 0;
}
