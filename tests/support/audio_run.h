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
