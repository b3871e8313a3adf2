// Background jobs of hosts that build the game (prepare, rebuild, PGO,
// FMV timing, toolchain): one detached thread per job, a spinner and
// progress for the window, and the reaction when the job ends. Each start
// makes a slot of its own, shared by the starter and its thread; the
// process keeps only the current one, so a thread left over from an
// earlier visit can neither race with nor finish a newer job.
#pragma once
#include "launcher/model.h"

struct QuiJobSlot {
    QuiModel* owner;  // null once the result was taken
    char in_path[512];
    char out_path[512];
    char message[256];
    char progress_text[256];
    char option_path[512];
    float progress;  // -1 none
    int32_t kind;    // 0 prepare, 1 rebuild, 2 toolchain, 3 PGO, 4 FMV timing
    int32_t option;  // toolchain: 0 zip, 1 download, 2 update
    int32_t ok;
    int32_t done;
    int32_t dirty;
    QuiHostJobs jobs;  // the host's callbacks, copied at the start
};

// A new current slot for the model's job of this kind (input: the game path).
QuiJobSlot* qui_job_slot_new(QuiModel* m, int kind);
// The current slot, or null before the first start.
QuiJobSlot* qui_job_current();
// Starts the thread on the current slot: 1, or 0 with "Failed to start
// prepare thread." as the error.
int qui_job_start(QuiModel* m);
void qui_job_thread(QuiJobSlot* slot);
void qui_job_progress(QuiJobSlot* slot, float progress, const char* text);
// Per frame on the UI thread: spinner, progress, and the job's end.
void qui_job_poll(QuiModel* m);

void qui_build_start(QuiModel* m);
void qui_fmv_optimize_start(QuiModel* m);
void qui_fmv_timing_start(QuiModel* m);
// "Generate & rebuild": the prepare job, or the setup wizard when it cannot run.
void qui_generate_job_start(QuiModel* m);
// BIOS dialogs that start the generate job.
void qui_bios_dialog_generate(QuiModel* m);
void qui_bios_switch_generate(QuiModel* m);
