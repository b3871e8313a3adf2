// Expansion-sound levels against the APU: the survey ROMs of nes-audio-tests
// play a full-volume APU square and then the board's square (Namco 163 at
// full volume in one-channel mode, 5B at volume 12); the level difference of
// the two tones in our output matches the board's mix level.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// RMS of each window of the ROM's output (DC removed per window). CHR-RAM
// images of board 19 get an 8 KB CHR ROM appended, as its board rules ask
// (the sound does not use it).
std::vector<double> window_rms(const char* rom, int frames, int window_frames) {
    std::vector<double> out;
    std::vector<uint8_t> image;
    if (!read_file(testrom_path(rom), &image) || image.size() < 16) return out;
    if (image[5] == 0 && ((image[6] >> 4) | (image[7] & 0xF0)) == 19) {
        image[5] = 1;
        if ((image[7] & 0x0C) == 0x08) image[11] = 0;  // NES 2.0: no CHR RAM
        image.resize(image.size() + 8192, 0);
    }
    std::string err;
    if (!romrun_load_image(image, &err)) {
        ADD_FAILURE() << rom << ": " << err << " " << cart_load_error();
        return out;
    }
    EXPECT_TRUE(mach_audio_enable(48000));
    int16_t buf[4096];
    while (mach_audio_read(buf, 4096) > 0) {
    }
    double sum = 0, mean = 0;
    std::vector<int16_t> win;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        int n;
        while ((n = mach_audio_read(buf, 4096)) > 0) win.insert(win.end(), buf, buf + n);
        if ((f + 1) % window_frames == 0) {
            mean = 0;
            for (int16_t v : win) mean += v;
            mean /= win.size() ? win.size() : 1;
            sum = 0;
            for (int16_t v : win) sum += (v - mean) * (v - mean);
            out.push_back(win.empty() ? 0 : std::sqrt(sum / win.size()));
            win.clear();
        }
    }
    mach_audio_enable(0);
    return out;
}

// Levels of the runs of at least five windows within 1% of each other.
std::vector<double> steady_levels(const std::vector<double>& w) {
    std::vector<double> out;
    size_t i = 0;
    while (i < w.size()) {
        size_t j = i + 1;
        while (j < w.size() && w[i] > 100 && std::fabs(w[j] - w[i]) < 0.01 * w[i]) j++;
        if (j - i >= 5) out.push_back(w[i + (j - i) / 2]);
        i = j;
    }
    return out;
}

// The first APU tone and the first board tone end by frame 660.
void expect_level(const char* rom, double expected_db) {
    REQUIRE_TESTROMS();
    std::vector<double> levels = steady_levels(window_rms(rom, 660, 15));
    ASSERT_GE(levels.size(), 2u) << rom;
    const double db = 20 * std::log10(levels[1] / levels[0]);
    EXPECT_NEAR(db, expected_db, 0.3) << rom << " APU " << levels[0] << " board " << levels[1];
}

// Full-volume single channel at the 12 dB mix level of submapper 0.
TEST(ExpansionAudioLevels, Namco163SquareAgainstApuSquare) { expect_level("nes-audio-tests/db_n163.nes", 12.0); }

// Volume 12: level table entry 25, six 1.5 dB steps below full.
TEST(ExpansionAudioLevels, Sunsoft5bSquareAgainstApuSquare) { expect_level("nes-audio-tests/db_5b.nes", -9.0); }

}  // namespace
