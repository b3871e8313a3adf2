// Crash path of a session: the crash filter run by the signal handler, the
// abort handler, and the dump thread that writes the crash report beside
// the log while the crashed thread waits for it.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include "host/diag/internal.h"

// Splits crash handling between two threads: the crashed one logs a line and posts a semaphore,
// and a thread started beforehand writes the dump and answers through a pipe. cyc_diag_crash_begin
// has to run first, as it creates the events, the thread and the handlers. cyc_diag_crash_end
// wakes the same thread with stop_request set, so it leaves without a dump. The crash record
// travels in cyc_diag.crash, filled before the post.
enum { kDumpWaitMs = 10000, kAltStackBytes = 64 * 1024 };

static void signal_done() {
    char one = 1;
    plat_safe_write(cyc_diag.done_pipe[1], &one, 1);
}

// These are the values of the last heartbeat, not of the crash itself.
static void put_session_values(PlatSafeText* t) {
    plat_safe_str(t, " frame=");
    plat_safe_dec(t, cyc_diag.last_frame.load(std::memory_order_relaxed));
    plat_safe_str(t, " cycles=");
    plat_safe_dec(t, cyc_diag.last_cycles.load(std::memory_order_relaxed));
    plat_safe_str(t, " pc=");
    plat_safe_hex(t, cyc_diag.last_pc.load(std::memory_order_relaxed), 4);
}

static uint32_t exception_code(const PlatCrashRecord* r) {
    return r->signal == SIGABRT ? kCycDiagAbortException : (uint32_t)r->signal;
}

// Writes the report into a new dump file; 0 or the system error.
static int write_dump() {
    // O_EXCL refuses an existing file, and that failure returns before the unlink below, so an
    // older dump is neither overwritten nor deleted.
    int fd = open(cyc_diag.dump_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    char buf[160];
    PlatSafeText t;
    plat_safe_init(&t, buf, sizeof buf);
    plat_safe_str(&t, "exception=0x");
    plat_safe_hex(&t, exception_code(&cyc_diag.crash), 8);
    put_session_values(&t);
    plat_safe_str(&t, "\n");
    int error = 0;
    if (!plat_safe_write(fd, t.buf, t.len) || !plat_crash_report_write(fd, &cyc_diag.crash))
        error = errno ? errno : EIO;
    // The first error is the one reported, but the sync and the close still run after it.
    if (fsync(fd) != 0 && !error) error = errno;
    if (close(fd) != 0 && !error) error = errno;
    // A partly written report is removed rather than left looking complete.
    if (error) unlink(cyc_diag.dump_path);
    return error;
}

static void* cyc_diag_minidump_thread(void*) {
    while (sem_wait(&cyc_diag.crash_event) != 0 && errno == EINTR) {
    }
    // The same semaphore serves a crash and a normal stop; this flag tells them apart.
    if (!cyc_diag.stop_request.load()) {
        int error = write_dump();
        char buf[128];
        PlatSafeText t;
        plat_safe_init(&t, buf, sizeof buf);
        plat_safe_str(&t, "[diagnostics] minidump=");
        plat_safe_str(&t, error ? "failed" : "written");
        plat_safe_str(&t, " win32_error=");
        // The number is an errno value, 0 when the dump was written.
        plat_safe_dec(&t, (uint64_t)error);
        plat_safe_str(&t, "\n");
        plat_safe_write(cyc_diag.log_fd, t.buf, t.len);
        fsync(cyc_diag.log_fd);
    }
    signal_done();
    return nullptr;
}

void cyc_diag_crash_filter(const PlatCrashRecord* record) {
    uint32_t expected = 0;
    // The first crash takes the claim. A second one, in any thread, returns here and cannot
    // overwrite the record the dump thread is reading.
    if (!cyc_diag.crash_claimed.compare_exchange_strong(expected, 1)) return;
    cyc_diag.crash = *record;

    char buf[256];
    PlatSafeText t;
    plat_safe_init(&t, buf, sizeof buf);
    plat_safe_str(&t, "[diagnostics] CRASH exception=0x");
    plat_safe_hex(&t, exception_code(record), 8);
    plat_safe_str(&t, " address=0x");
    plat_safe_hex(&t, record->instruction, 1);
    plat_safe_str(&t, " thread=");
    plat_safe_dec(&t, record->thread);
    put_session_values(&t);
    plat_safe_str(&t, "\n");
    plat_safe_write(cyc_diag.log_fd, t.buf, t.len);
    fsync(cyc_diag.log_fd);

    if (!cyc_diag.dump_thread_running) return;
    sem_post(&cyc_diag.crash_event);
    struct pollfd p = {cyc_diag.done_pipe[0], POLLIN, 0};
    // Returns when the dump thread's byte arrives or after 10000 ms, so a stuck dump cannot hold
    // the crashed thread forever. An interrupted poll starts the full wait again.
    while (poll(&p, 1, kDumpWaitMs) < 0 && errno == EINTR) {
    }
}

// An abort goes through the crash filter and ends the process with code 3.
static void cyc_diag_abort_handler(const PlatCrashRecord* record) {
    cyc_diag_crash_filter(record);
    // _exit skips the atexit handlers, so cyc_diag_at_exit does not run in the aborted process.
    _exit(3);
}

static void on_crash(const PlatCrashRecord* record) {
    if (record->signal == SIGABRT)
        cyc_diag_abort_handler(record);
    else
        cyc_diag_crash_filter(record);
}

static void release_events() {
    if (cyc_diag.crash_event_ready) sem_destroy(&cyc_diag.crash_event);
    cyc_diag.crash_event_ready = false;
    for (int& fd : cyc_diag.done_pipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

bool cyc_diag_crash_begin() {
    cyc_diag.crash_claimed = 0;
    cyc_diag.stop_request = 0;
    // -1 marks an end that is not open, which release_events relies on to skip it.
    cyc_diag.done_pipe[0] = cyc_diag.done_pipe[1] = -1;
    cyc_diag.crash_event_ready = sem_init(&cyc_diag.crash_event, 0, 0) == 0;
    bool pipe_ready = pipe2(cyc_diag.done_pipe, O_CLOEXEC) == 0;
    if (!pipe_ready) cyc_diag.done_pipe[0] = cyc_diag.done_pipe[1] = -1;
    if (cyc_diag.crash_event_ready && pipe_ready)
        cyc_diag.dump_thread_running =
            pthread_create(&cyc_diag.dump_thread, nullptr, cyc_diag_minidump_thread, nullptr) == 0;
    if (!cyc_diag.dump_thread_running) {
        release_events();
        return false;
    }
    // Handlers go in last, so a crash they catch finds the events and the thread ready.
    cyc_diag.handlers_installed = plat_crash_install(on_crash, kAltStackBytes);
    return true;
}

void cyc_diag_crash_end() {
    if (!cyc_diag.dump_thread_running) return;
    // The handlers go first, so no new crash can post to events that are about to be destroyed.
    if (cyc_diag.handlers_installed) plat_crash_restore();
    cyc_diag.handlers_installed = false;
    // Set before the post; otherwise the woken thread would take the stop for a crash and write a
    // dump.
    cyc_diag.stop_request.exchange(1);
    sem_post(&cyc_diag.crash_event);
    // The thread uses the semaphore and the pipe until it ends, so release_events must wait for
    // the join.
    pthread_join(cyc_diag.dump_thread, nullptr);
    cyc_diag.dump_thread_running = false;
    release_events();
}
