#include "support/audio_run.h"
#include "machine/audio_stage.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"
#include <cstring>
#include <gtest/gtest.h>

AudioRun audio_run(const std::string& path, int frames, int alignment) {
    AudioRun out;
    std::vector<uint8_t> image;
    if (!read_file(path, &image) || image.size() < 16) return out;
    if ((image[7] & 0x0C) != 0x08 && image[8] == 0) image[8] = 1;  // iNES 1.0 test images expect work RAM
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    romrun_power_on((uint8_t)alignment);
    memset(&apu_out, 0, sizeof apu_out);  // filters and ring from a clean start
    mach_audio_enable(48000);
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        const uint64_t state = mach_state_hash(), mem = mach_mem_hash();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) out.samples.insert(out.samples.end(), buf, buf + n);
        out.frames.push_back({state, mem, hw.cycles, apu, out.samples.size()});
    }
    mach_audio_enable(0);
    return out;
}

void expect_same_audio_runs(const AudioRun& a, const AudioRun& b, const char* rom) {
    ASSERT_EQ(a.frames.size(), b.frames.size()) << rom;
    for (size_t f = 0; f < a.frames.size(); f++) {
        ASSERT_EQ(a.frames[f].cycles, b.frames[f].cycles) << rom << " cycle count differs after frame " << f + 1;
        ASSERT_EQ(a.frames[f].state, b.frames[f].state) << rom << " state differs after frame " << f + 1;
        ASSERT_EQ(a.frames[f].mem, b.frames[f].mem) << rom << " memory differs after frame " << f + 1;
        ASSERT_EQ(0, memcmp(&a.frames[f].apu_block, &b.frames[f].apu_block, sizeof(ApuState)))
            << rom << " APU block differs after frame " << f + 1;
        ASSERT_EQ(a.frames[f].samples, b.frames[f].samples) << rom << " sample count differs after frame " << f + 1;
    }
    EXPECT_EQ(a.samples, b.samples) << rom;
}
