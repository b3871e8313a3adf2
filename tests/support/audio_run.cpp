/*
 * Plays an image frame by frame and keeps, for each frame, hashes, the cycle count, a copy of the
 * APU block and the resampler's open sample, next to all the samples drained so far. Two such
 * recordings are then compared frame by frame, so a mismatch is reported at the earliest frame
 * that shows it. The tone finder works on samples alone: it cuts them into 0.1 s windows, joins
 * loud neighbours into runs and measures each run away from its edges.
 */
#include "support/audio_run.h"
#include <cmath>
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
    // Bits 2-3 of byte 7 equal to binary 10 mark NES 2.0, where byte 8 holds mapper and submapper
    // bits, so only other images are patched.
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
        // Drained to empty within the frame, so that out.samples.size() below is this frame's end
        // position in the recording.
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) out.samples.insert(out.samples.end(), buf, buf + n);
        out.frames.push_back(
            {state, mem, hw.cycles, apu, out.samples.size(), apu_out.accum, apu_out.phase, apu_out.count});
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
        const AudioFrameRecord &x = a.frames[f], &y = b.frames[f];
        // Bytes are compared, not values: == would accept 0.0 against -0.0, and would reject two
        // identical NaNs.
        ASSERT_TRUE(!memcmp(&x.accum, &y.accum, sizeof x.accum) && !memcmp(&x.phase, &y.phase, sizeof x.phase) &&
                    x.count == y.count)
            << rom << " the open sample differs after frame " << f + 1;
    }
    EXPECT_EQ(a.samples, b.samples) << rom;
}

std::vector<Tone> find_tones(const std::vector<int16_t>& s, int rate, size_t min_windows) {
    // At 48000 Hz a window is 4800 samples; a shorter remainder at the end is not measured.
    const size_t w = (size_t)rate / 10;
    std::vector<double> level;
    for (size_t i = 0; i + w <= s.size(); i += w) {
        // The mean is taken off first, so a constant offset counts as silence and only the swing
        // around it gives a level.
        double mean = 0, sq = 0;
        for (size_t j = i; j < i + w; j++) mean += s[j];
        mean /= (double)w;
        for (size_t j = i; j < i + w; j++) sq += (s[j] - mean) * (s[j] - mean);
        level.push_back(std::sqrt(sq / (double)w));
    }
    std::vector<Tone> out;
    for (size_t i = 0; i < level.size();) {
        size_t j = i;
        while (j < level.size() && level[j] > 300) j++;
        if (j - i >= min_windows) {
            Tone t;
            // Windows i to j-1 are loud. With i = 3, j = 10 and w = 4800 the range is samples
            // 24000 to 38400, windows 5 to 7. The run must span at least five windows for anything
            // to remain, so min_windows has to be 5 or more.
            t.begin = (i + 2) * w;
            t.end = (j - 2) * w;
            double mean = 0, sq = 0;
            for (size_t k = t.begin; k < t.end; k++) mean += s[k];
            mean /= (double)(t.end - t.begin);
            size_t rises = 0;
            for (size_t k = t.begin; k < t.end; k++) {
                sq += (s[k] - mean) * (s[k] - mean);
                // One upward crossing of the mean is counted per cycle of a simple wave: 440 of
                // them in 48000 samples at 48000 Hz give 440 Hz.
                if (k > t.begin && s[k - 1] < mean && s[k] >= mean) rises++;
            }
            t.rms = std::sqrt(sq / (double)(t.end - t.begin));
            t.hz = (double)rises * rate / (double)(t.end - t.begin);
            out.push_back(t);
        }
        // Window j ended the run by being quiet, or lies past the end, so the search resumes after
        // it.
        i = j + 1;
    }
    return out;
}
