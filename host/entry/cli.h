// Program entry and the command-line host: cyc_entry and cyc_main, plus the
// pieces of a run they share (preparation, headless loop, window hand-over).
#pragma once
#include <cstdio>
#include "host/entry/options.h"
#include "host/image.h"
#include "host/netplay.h"

// Process entry: cyc_main, then the diagnostics exit line; returns the exit code.
int cyc_entry(int argc, char** argv);
// The command-line host; 0, 1 or 2.
int cyc_main(int argc, char** argv);

// One pass of the run loop.
struct CycRun {
    CycImage image;
    const char* image_path;
    const char* save_path;    // cartridge save (region 0)
    const char* datach_path;  // Datach save (region 1)
    char default_save_path[1024];
    NesNetplayConfig net;
    bool launch_config;
    char refusal[96];
};

enum { CYC_RUN_CONTINUE = -1, CYC_RUN_NEXT_PASS = -2 };

// Run preparation; CYC_RUN_CONTINUE when the run may start, CYC_RUN_NEXT_PASS
// when the run loop must start its next pass, else the exit code.
int cyc_prepare_run(CycOptions* o, const char* argv0, CycRun* run);
// The usage on standard error; the second on f.
void cyc_print_usage(const char* argv0);
void cyc_print_usage_to(FILE* f, const char* argv0);
// Disk-image part of the preparation (cartridge runs never call it).
int cyc_prepare_disk(CycOptions* o, CycRun* run, const char* settings_bios, const int8_t hle_axes[2]);

// Headless frames, exit report and closing; the exit code or CYC_RUN_NEXT_PASS.
int cyc_headless_run(CycOptions* o, CycRun* run);
// Window mode after preparation; the exit code or CYC_RUN_NEXT_PASS.
int cyc_window_hand_over(CycOptions* o, CycRun* run);

// Diagnostics/forced-launcher state shared between preparation and hand-over.
extern bool cyc_forced_launcher;
