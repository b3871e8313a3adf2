// The text crash report: system, signal, registers, backtrace and memory
// map, written with plain system calls into a caller's descriptor.
#include "platform/crash.h"
#include <cerrno>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

// Formats a crash record section by section in one small stack buffer, which this helper sends to
// the descriptor and empties even when the write failed. Each section is therefore attempted
// whatever happened before, and a failure is only remembered for the final result. Registers go
// out one line at a time, so their number is not bound by the buffer size.
static bool put(int fd, PlatSafeText* t) {
    bool ok = plat_safe_write(fd, t->buf, t->len);
    t->len = 0;
    t->buf[0] = 0;
    return ok;
}

// Pads to 16 digits so addresses line up: 0x401000 under the key rip reads rip=0x0000000000401000.
static void put_address(PlatSafeText* t, const char* key, uint64_t v) {
    plat_safe_str(t, key);
    plat_safe_str(t, "=0x");
    plat_safe_hex(t, v, 16);
}

// Copies a file of the process's own /proc folder in pieces.
static bool copy_proc_file(int fd, const char* path) {
    int in = open(path, O_RDONLY | O_CLOEXEC);
    // A map that cannot be opened leaves a note in the report and does not count as a failure by
    // itself.
    if (in < 0) return plat_safe_write(fd, "(unavailable)\n", 14);
    char chunk[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the copy just like the end of the file; only a failed write makes the
        // result false.
        if (n <= 0) break;
        if (!plat_safe_write(fd, chunk, (size_t)n)) {
            ok = false;
            break;
        }
    }
    close(in);
    return ok;
}

bool plat_crash_report_write(int fd, const PlatCrashRecord* r) {
    char buf[512];
    PlatSafeText t;
    plat_safe_init(&t, buf, sizeof buf);
    bool ok = true;

    plat_safe_str(&t, "crash report\n");
    struct utsname u;
    if (uname(&u) == 0) {
        plat_safe_str(&t, "system=");
        plat_safe_str(&t, u.sysname);
        plat_safe_str(&t, " release=");
        plat_safe_str(&t, u.release);
        plat_safe_str(&t, " machine=");
        plat_safe_str(&t, u.machine);
        plat_safe_str(&t, "\n");
    }
    plat_safe_str(&t, "pid=");
    plat_safe_dec(&t, (uint64_t)getpid());
    plat_safe_str(&t, " thread=");
    plat_safe_dec(&t, r->thread);
    plat_safe_str(&t, "\nsignal=");
    plat_safe_dec(&t, (uint64_t)r->signal);
    plat_safe_str(&t, " name=");
    plat_safe_str(&t, plat_signal_name(r->signal));
    plat_safe_str(&t, " code=");
    plat_safe_sdec(&t, r->code);
    plat_safe_str(&t, " ");
    put_address(&t, "fault_address", r->fault_address);
    plat_safe_str(&t, " ");
    put_address(&t, "instruction", r->instruction);
    plat_safe_str(&t, "\nregisters:\n");
    // put stands before ok in the condition so that it still runs after an earlier failure.
    ok = put(fd, &t) && ok;

    for (int i = 0; i < r->reg_count; i++) {
        put_address(&t, r->reg_names[i], r->regs[i]);
        plat_safe_str(&t, "\n");
        ok = put(fd, &t) && ok;
    }

    plat_safe_str(&t, "backtrace:\n");
    // The heading must leave the buffer now, because backtrace_symbols_fd writes straight to fd
    // and would otherwise land ahead of it.
    ok = put(fd, &t) && ok;
    // Writes "module(symbol+offset) [address]" lines without allocating.
    if (r->frame_count > 0) backtrace_symbols_fd(r->frames, r->frame_count, fd);

    plat_safe_str(&t, "memory map:\n");
    ok = put(fd, &t) && ok;
    ok = copy_proc_file(fd, "/proc/self/maps") && ok;
    return ok;
}
