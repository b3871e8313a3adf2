// Whole-machine runs of a public test image with audio on, recorded frame by
// frame for runs that must match exactly (a switch forced off against on).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "machine/apu.h"

struct AudioFrameRecord {
    uint64_t state, mem, cycles;
    ApuState apu_block;
    size_t samples;  // samples drained up to the end of the frame
    double accum, phase;  // the sample being summed: its sum and position, to the last bit
    uint32_t count;
};

struct AudioRun {
    std::vector<AudioFrameRecord> frames;
    std::vector<int16_t> samples;
};

// Loads the image (iNES 1.0 images get work RAM), powers on at the alignment
// with the switches as the caller left them, and runs with audio at 48 kHz.
// Returns no frames when the image does not load.
AudioRun audio_run(const std::string& path, int frames, int alignment);

// Fails the current test at the first frame where the runs differ.
void expect_same_audio_runs(const AudioRun& a, const AudioRun& b, const char* rom);

// A steady tone found in a recording: its sample range, level and pitch.
struct Tone {
    size_t begin = 0, end = 0;
    double rms = 0, hz = 0;
};
// Tones lasting at least min_windows 0.1 s windows above the noise floor,
// in order, each measured over its inner part (two windows in from each end).
std::vector<Tone> find_tones(const std::vector<int16_t>& samples, int rate, size_t min_windows);
