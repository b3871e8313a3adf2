// State of one headless run shared by the frame loop and the exit report.
#pragma once
#include <cstdint>
#include <cstdio>
#include "host/entry/cli.h"
#include "platform/fs.h"

struct CycHeadless {
    long frame;  // F
    bool replay_tick;
    double start_time;
    double pace;
    long load_frames;
    double load_time;
    FILE* hash_file;
    FILE* trace_out;
    FILE* frame_log;
    FILE* wav;
    int32_t wav_samples;
    int audio_rate;
    // Streams written to temporaries and renamed over their files at the end.
    PlatReplace hash_r, trace_r, wav_r;
    bool output_failed;  // an output could not be written; exit code 2 after the saves
    long present_failures;  // presented pictures that could not be written
};

// Closes an output stream; false when a write or the close failed.
bool cyc_output_close(FILE* f);
// Prints "cannot write PATH: REASON" with the reason errno holds.
void cyc_output_failed(const char* path);
// Text output built in memory and written through the atomic writer, so a
// failure keeps the previous file; false with "cannot write PATH: REASON"
// on stderr.
bool cyc_output_write_text(const char* path, void (*fill)(FILE*, const CycOptions*), const CycOptions* o);

// Exit report, closing of the outputs and the saves; the exit code.
int cyc_headless_report(CycOptions* o, CycRun* run, CycHeadless* h);
