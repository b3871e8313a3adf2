// Session start and stop, the log file and its folder, copies of standard
// output and standard error, and the line writers.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "host/diag/diag.h"
#include "host/diag/internal.h"
#include "platform/fs.h"
#include "platform/sysinfo.h"

// Zero until the first start fills it.
CycDiagSession cyc_diag;

// --- Log file ------------------------------------------------------------------

// Creates the folder and a new log in it; errno on failure.
static bool create_in(const char* folder, const struct tm& utc, unsigned millis) {
    if (!plat_make_dir(folder)) return false;
    char base[CYC_DIAG_PATH_MAX];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Process id and session
    // counter keep names apart when sessions start in the same millisecond.
    int n = snprintf(base, sizeof base, "%s/corvane-%04u%02u%02u-%02u%02u%02u-%03u-%lu-%u", folder,
                     (unsigned)utc.tm_year + 1900, (unsigned)utc.tm_mon + 1, (unsigned)utc.tm_mday,
                     (unsigned)utc.tm_hour, (unsigned)utc.tm_min, (unsigned)utc.tm_sec, millis,
                     plat_process_id(), cyc_diag.session_counter);
    char log_path[CYC_DIAG_PATH_MAX];
    // The log and the dump share one stem. It may have at most 4091 characters: 4 for the suffix
    // and 1 for the terminator fill the 4096-byte buffer. A longer path fails instead of being
    // cut.
    if (n < 0 || (size_t)n + 4 >= sizeof base ||
        snprintf(log_path, sizeof log_path, "%s.log", base) >= (int)sizeof log_path ||
        snprintf(cyc_diag.dump_path, sizeof cyc_diag.dump_path, "%s.dmp", base) >= (int)sizeof cyc_diag.dump_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    bool exists;
    FILE* f = plat_create_new(log_path, &exists, 0600);  // logs are the owner's only
    if (!f) return false;
    cyc_diag.log = f;
    cyc_diag.log_fd = fileno(f);
    return true;
}

// The application-data candidate: <data>/Corvane/diagnostics, each level made.
static bool create_in_data_dir(const struct tm& utc, unsigned millis) {
    // The 64 bytes held back leave room for the folder names appended below.
    char data[CYC_DIAG_PATH_MAX - 64];
    if (!plat_user_data_dir(data, sizeof data)) {
        errno = ENOENT;
        return false;
    }
    std::string corvane = std::string(data) + "/Corvane";
    if (!plat_make_dir(data) || !plat_make_dir(corvane.c_str())) return false;
    return create_in((corvane + "/diagnostics").c_str(), utc, millis);
}

bool cyc_diag_open_log(int* error) {
    *error = 0;
    char exe[CYC_DIAG_PATH_MAX];
    if (!plat_exe_path(exe, sizeof exe) || strlen(exe) >= 4000) {
        *error = errno ? errno : ENAMETOOLONG;
        return false;
    }
    char* slash = strrchr(exe, '/');
    if (slash) *slash = 0;

    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    // Whole milliseconds, rounded down: 42500000 ns gives 42.
    unsigned millis = (unsigned)(now.tv_nsec / 1000000);

    const char* env = getenv("CORVANE_DIAGNOSTICS_DIR");
    bool ok;
    if (env && *env) {
        // The configured folder is the only one tried.
        ok = create_in(env, utc, millis);
    } else {
        std::string beside = std::string(exe) + "/diagnostics";
        // The data folder is tried only when the one beside the executable fails, so the error
        // reported is then that of the second attempt.
        ok = create_in(beside.c_str(), utc, millis) || create_in_data_dir(utc, millis);
    }
    if (!ok) *error = errno;
    return ok;
}

// --- Standard output and standard error ----------------------------------------

// Points the stream at the log unless it is a file, a pipe or a socket;
// returns the saved descriptor, or -1 when left alone.
static int redirect_stream(FILE* stream) {
    int fd = fileno(stream);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        // The -1 also tells restore_stream that there is nothing to put back.
        if (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return -1;
    } else {
        // A stream without a usable descriptor is opened on the null device first, which gives
        // dup2 a descriptor to replace.
        if (!freopen("/dev/null", "w", stream)) return -1;
        fd = fileno(stream);
    }
    // Text still buffered belongs to the old target and must leave before the descriptor changes.
    fflush(stream);
    int saved = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (saved < 0) return -1;
    // After dup2 both descriptors share one file offset, so stream output and log lines follow
    // each other instead of overwriting.
    if (dup2(cyc_diag.log_fd, fd) < 0) {
        close(saved);
        return -1;
    }
    // Without a buffer, printed text keeps its order among the log lines and is not lost in a
    // crash.
    setvbuf(stream, nullptr, _IONBF, 0);
    return saved;
}

static void restore_stream(FILE* stream, int* saved) {
    // Flushed while the descriptor still points at the log, so pending text ends up there.
    fflush(stream);
    if (*saved < 0) return;
    dup2(*saved, fileno(stream));
    close(*saved);
    *saved = -1;
}

// --- Line writers ----------------------------------------------------------------

static std::string format_text(const char* format, va_list ap) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up its argument list; the copy leaves ap intact for the second
    // pass.
    va_copy(copy, ap);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // Up to 511 characters fit with the terminator. At 512 the text is formatted again into a
    // string of the exact length.
    if ((size_t)n < sizeof small) return std::string(small, (size_t)n);
    std::string text((size_t)n, '\0');
    vsnprintf(text.data(), (size_t)n + 1, format, ap);
    return text;
}

static void log_text(const std::string& text) {
    if (!cyc_diag.log) return;
    std::string line = "[diagnostics] " + text + "\n";
    // Prefix, text and line feed go out in one call, so other output is less likely to land inside
    // the line.
    fwrite(line.data(), 1, line.size(), cyc_diag.log);
    fflush(cyc_diag.log);
}

bool cyc_diag_active() { return cyc_diag.log != nullptr; }

void cyc_diag_log(const char* format, ...) {
    if (!cyc_diag.log) return;
    va_list ap;
    va_start(ap, format);
    std::string text = format_text(format, ap);
    va_end(ap);
    log_text(text);
}

void cyc_diag_eprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = format_text(format, ap);
    va_end(ap);
    // With standard error already going into the log, writing here too would put the text there
    // twice.
    if (cyc_diag.log && !cyc_diag.stderr_in_log) {
        fwrite(text.data(), 1, text.size(), cyc_diag.log);
        fflush(cyc_diag.log);
    }
    fwrite(text.data(), 1, text.size(), stderr);
    fflush(stderr);
}

void cyc_diag_heartbeat(uint64_t frame, uint64_t cycles, uint16_t pc) {
    // Stored on each call, not just on logged frames, so that the crash line and the exit line
    // have recent values.
    cyc_diag.last_frame.store(frame, std::memory_order_relaxed);
    cyc_diag.last_cycles.store(cycles, std::memory_order_relaxed);
    cyc_diag.last_pc.store(pc, std::memory_order_relaxed);
    // Frame 0 is excluded explicitly because 0 % 300 is also 0.
    if (frame == 1 || (frame != 0 && frame % 300 == 0))
        cyc_diag_log("heartbeat frame=%llu cycles=%llu pc=%04X", (unsigned long long)frame,
                     (unsigned long long)cycles, pc);
}

void cyc_diag_exit_line(int code) {
    // Keeps cyc_diag_at_exit from reporting a missing return code.
    cyc_diag.exit_recorded = true;
    cyc_diag_log("exit code=%d frame=%llu cycles=%llu pc=%04X", code,
                 (unsigned long long)cyc_diag.last_frame.load(std::memory_order_relaxed),
                 (unsigned long long)cyc_diag.last_cycles.load(std::memory_order_relaxed),
                 (unsigned)cyc_diag.last_pc.load(std::memory_order_relaxed));
}

// --- Start and stop --------------------------------------------------------------

static void cyc_diag_at_exit() {
    if (!cyc_diag.log) return;
    if (!cyc_diag.exit_recorded) cyc_diag_log("process exit without recorded return code");
    cyc_diag_stop();
}

bool cyc_diag_start() {
    // Starting an open session succeeds and changes nothing, so the feature switch and the plugin
    // may both call this.
    if (cyc_diag.log) return true;
    // Raised before the log is opened because the file name contains it; failed attempts count
    // too.
    cyc_diag.session_counter++;
    int error;
    if (!cyc_diag_open_log(&error)) {
        fprintf(stderr, "[diagnostics] Cannot create a session log (errno=%d)\n", error);
        fflush(stderr);
        return false;
    }
    // setvbuf has to come before the first write to the stream.
    setvbuf(cyc_diag.log, nullptr, _IONBF, 0);
    cyc_diag.last_frame = 0;
    cyc_diag.last_cycles = 0;
    cyc_diag.last_pc = 0;
    cyc_diag.exit_recorded = false;
    // The handler stays registered across stop and start, so a restarted session must not add
    // another.
    if (!cyc_diag.at_exit_registered) {
        atexit(cyc_diag_at_exit);
        cyc_diag.at_exit_registered = true;
    }

    // Needs the open log, since redirect_stream duplicates log_fd onto the stream.
    cyc_diag.saved_stdout = redirect_stream(stdout);
    cyc_diag.saved_stderr = redirect_stream(stderr);
    cyc_diag.stderr_in_log = cyc_diag.saved_stderr >= 0;

    cyc_diag_log("session version=%s revision=%s pointer_bits=%u time=UTC backend=cycle", kCycBuildVersion,
                 kCycBuildRevision, (unsigned)(sizeof(void*) * 8));
    // Runs before the header, which prints whether the dump thread is running. A failure here does
    // not end the session.
    cyc_diag_crash_begin();
    cyc_diag_write_header();
    return true;
}

void cyc_diag_stop() {
    if (!cyc_diag.log) return;
    cyc_diag_log("diagnostics stopped frame=%llu cycles=%llu pc=%04X",
                 (unsigned long long)cyc_diag.last_frame.load(), (unsigned long long)cyc_diag.last_cycles.load(),
                 (unsigned)cyc_diag.last_pc.load());
    // Ended while the log is still open, because the crash filter and the dump thread write
    // straight to log_fd.
    cyc_diag_crash_end();
    restore_stream(stdout, &cyc_diag.saved_stdout);
    restore_stream(stderr, &cyc_diag.saved_stderr);
    cyc_diag.stderr_in_log = false;
    fclose(cyc_diag.log);
    // The null pointer is what marks the session closed: the line writers then skip the log and
    // cyc_diag_start may open a new one.
    cyc_diag.log = nullptr;
    cyc_diag.log_fd = -1;
}
