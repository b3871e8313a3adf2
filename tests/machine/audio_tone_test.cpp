// WAV-level capture: our tone program's audio, read through mach_audio_read,
// has the expected frequency (zero crossings) and level (RMS).
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "machine/apu.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

struct Capture {
    std::vector<int16_t> samples;
};

Capture capture_tone(int rate, int console_model, uint8_t mute, int frames) {
    Capture c;
    std::string err;
    EXPECT_TRUE(romrun_load(asm_image_path("apu_tone"), &err)) << err;
    mach_set_console_model(console_model);
    EXPECT_TRUE(mach_audio_enable(rate));
    int16_t sink[4096];
    while (mach_audio_read(sink, 4096) > 0) {
    }
    apu_set_mute_mask(mute);
    int16_t buf[4096];
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) c.samples.insert(c.samples.end(), buf, buf + n);
    }
    apu_set_mute_mask(0);
    mach_audio_enable(0);
    mach_set_console_model(0);
    return c;
}

// Frequency from rising zero crossings, interpolated between samples.
double measure_frequency(const std::vector<int16_t>& s, size_t from, int rate) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); i++) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            double t = (i - 1) + (double)-s[i - 1] / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            crossings++;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * (double)rate / (last - first);
}

// RMS of a square wave of the given swing after the console's output
// filters, summed over its odd harmonics below the Nyquist rate.
double expected_square_rms(double amplitude, double freq, int rate, int model) {
    auto hp = [](double f, double fc) { return (f / fc) / std::sqrt(1 + (f / fc) * (f / fc)); };
    auto lp = [](double f, double fc) { return 1 / std::sqrt(1 + (f / fc) * (f / fc)); };
    double sum = 0;
    for (int k = 1; k * freq < rate / 2.0; k += 2) {
        double f = k * freq;
        double g = model == 2 ? hp(f, 37) : hp(f, 90) * hp(f, 440) * lp(f, 14000);
        double a = 4 * amplitude / (M_PI * k) * g;
        sum += a * a / 2;
    }
    return std::sqrt(sum);
}

double measure_rms(const std::vector<int16_t>& s, size_t from) {
    double sum = 0;
    for (size_t i = from; i < s.size(); i++) sum += (double)s[i] * s[i];
    return std::sqrt(sum / (double)(s.size() - from));
}

TEST(AudioTone, PulseToneHasExpectedFrequencyAndLevel) {
    const int rate = 48000;
    Capture c = capture_tone(rate, 1, 0, 60);  // one second
    ASSERT_NEAR((double)c.samples.size(), rate, rate * 0.01);
    const size_t settle = rate / 4;  // the 90 Hz stage settles first
    const double expect_hz = 1789772.6666666667 / (16.0 * 254);
    EXPECT_NEAR(measure_frequency(c.samples, settle, rate), expect_hz, 0.5);
    // A 50% square of pulse level 15 swings +-half its mixer value around 0;
    // the 440 Hz stage of the NES model takes a good part of it.
    const double amplitude = 0.5 * 95.52 / (8128.0 / 15 + 100) * 30000;
    const double expect_rms = expected_square_rms(amplitude, expect_hz, rate, 1);
    EXPECT_NEAR(measure_rms(c.samples, settle), expect_rms, expect_rms * 0.06);
}

TEST(AudioTone, FamicomModelKeepsFrequencyAndMutedPulseIsSilent) {
    const int rate = 44100;
    Capture fc = capture_tone(rate, 2, 0, 60);
    const size_t settle = rate / 4;
    EXPECT_NEAR(measure_frequency(fc.samples, settle, rate), 1789772.6666666667 / (16.0 * 254), 0.5);
    const double amplitude = 0.5 * 95.52 / (8128.0 / 15 + 100) * 30000;
    const double expect_rms =
        expected_square_rms(amplitude, 1789772.6666666667 / (16.0 * 254), rate, 2);
    EXPECT_NEAR(measure_rms(fc.samples, settle), expect_rms, expect_rms * 0.06);

    Capture muted = capture_tone(rate, 1, 0x01, 60);
    EXPECT_LT(measure_rms(muted.samples, settle), 2.0);
}

}  // namespace
