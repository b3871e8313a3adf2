// Crash signals of the process: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT on an alternate stack, the crash record they capture, text
// output that is safe inside a signal handler, and the text crash report
// written from a helper thread while the crashed thread waits.
#pragma once
#include <cstddef>
#include <cstdint>

enum { PLAT_CRASH_FRAMES = 64, PLAT_CRASH_REGS = 32 };

// What the handler captured of one crash, before the callback runs.
struct PlatCrashRecord {
    int signal;
    int code;                  // si_code
    uintptr_t fault_address;   // si_addr
    uintptr_t instruction;     // instruction pointer of the interrupted context
    unsigned long thread;      // kernel thread id of the crashed thread
    int reg_count;
    const char* reg_names[PLAT_CRASH_REGS];
    uint64_t regs[PLAT_CRASH_REGS];
    int frame_count;
    void* frames[PLAT_CRASH_FRAMES];  // backtrace of the crashed thread
};

// Runs inside the signal handler, on the alternate stack of the thread that
// installed the handlers (other threads run it on their own stack). When it
// returns, the signal's default action is restored and the signal raised
// again, so the process ends as it would have without the handlers.
typedef void (*PlatCrashCallback)(const PlatCrashRecord* record);

// Installs the handlers (keeping the previous ones) and an alternate stack of
// stack_bytes for the calling thread. False when nothing was installed.
bool plat_crash_install(PlatCrashCallback callback, size_t stack_bytes);
// Puts back the previous handlers and alternate stack.
void plat_crash_restore();
// The signal's name ("SIGSEGV"), "signal" for others.
const char* plat_signal_name(int sig);

// Text built in a fixed buffer without the allocator or stdio; cut at the
// capacity, always terminated.
struct PlatSafeText {
    char* buf;
    size_t cap;
    size_t len;
};
void plat_safe_init(PlatSafeText* t, char* buf, size_t cap);
void plat_safe_str(PlatSafeText* t, const char* s);
void plat_safe_dec(PlatSafeText* t, uint64_t v);
void plat_safe_sdec(PlatSafeText* t, int64_t v);
// Upper-case hexadecimal, at least min_digits digits, no prefix.
void plat_safe_hex(PlatSafeText* t, uint64_t v, int min_digits);
// Writes the whole buffer, retrying short writes; false on an error.
bool plat_safe_write(int fd, const char* data, size_t length);

// Writes the text crash report of the record to fd: the system, the signal
// and fault address, the registers, the backtrace with symbol names where
// the dynamic linker knows them, and the process's memory map. Uses no
// allocator or stdio, so it can run while the crashed thread holds their
// locks. False when a write failed (errno kept).
bool plat_crash_report_write(int fd, const PlatCrashRecord* record);
