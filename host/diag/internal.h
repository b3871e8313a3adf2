// The one diagnostics session record and what its files share: log line
// output, the crash path's start and stop, the header and build identity.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <pthread.h>
#include <semaphore.h>
#include "platform/crash.h"

enum { CYC_DIAG_PATH_MAX = 4096 };
// The exception code an abort is reported with.
constexpr uint32_t kCycDiagAbortException = 0xE0000001u;

struct CycDiagSession {
    FILE* log;      // unbuffered, null while no session is open
    int log_fd;     // written directly by the crash path
    int saved_stdout, saved_stderr;  // -1 when not redirected
    bool stderr_in_log;
    std::atomic<uint64_t> last_frame, last_cycles;
    std::atomic<uint32_t> last_pc;
    bool exit_recorded;
    bool at_exit_registered;
    uint32_t session_counter;
    std::atomic<uint32_t> crash_claimed, stop_request;
    char dump_path[CYC_DIAG_PATH_MAX];
    // Crash event (posted from the signal handler) and done event (a pipe the
    // handler polls, since waiting on it must be signal-safe).
    sem_t crash_event;
    bool crash_event_ready;
    int done_pipe[2];
    pthread_t dump_thread;
    bool dump_thread_running;
    bool handlers_installed;
    PlatCrashRecord crash;  // the claimed crash, for the dump thread
};

extern CycDiagSession cyc_diag;

extern const char* const kCycBuildVersion;
extern const char* const kCycBuildRevision;

bool cyc_diag_open_log(int* error);
void cyc_diag_write_header();
// Starts the dump thread and the crash handlers; false when they are not
// running (the header then says "unavailable").
bool cyc_diag_crash_begin();
void cyc_diag_crash_end();
void cyc_diag_crash_filter(const PlatCrashRecord* record);
