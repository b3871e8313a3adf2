// POSIX crash signals: sigaction handlers on a sigaltstack, the register and
// backtrace capture, and the signal-safe text builder.
#include "platform/crash.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

// Turns a fatal signal into a PlatCrashRecord, hands it to the registered callback, then lets the
// signal end the process. Installing saves the earlier handlers and signal stack in the statics
// below and restoring reads them back, with the installed flag pairing the two. The text functions
// append to a caller's fixed buffer and write it out without allocating, so a callback can use
// them while still inside the handler.
static const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
enum { kSignalCount = sizeof kCrashSignals / sizeof kCrashSignals[0] };

static PlatCrashCallback crash_callback;
// Entry i belongs to kCrashSignals[i]; install and restore rely on the same order.
static struct sigaction previous_actions[kSignalCount];
static bool installed;
static stack_t previous_stack;
// Survives plat_crash_restore, so a later install reuses it when it is large enough.
static void* alt_stack;
static size_t alt_stack_size;

const char* plat_signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
    }
}

// Register names and values of the interrupted context, per architecture.
static void capture_registers(PlatCrashRecord* r, const ucontext_t* uc) {
    r->reg_count = 0;
    // Without a context reg_count stays 0 and instruction keeps the zero from the handler's
    // memset.
    if (!uc) return;
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } regs[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
                {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
                {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
                {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
    for (const auto& reg : regs) {
        r->reg_names[r->reg_count] = reg.name;
        r->regs[r->reg_count++] = (uint64_t)uc->uc_mcontext.gregs[reg.index];
    }
    r->instruction = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
#elif defined(__aarch64__)
    static const char* const names[] = {"x0",  "x1",  "x2",  "x3",  "x4",  "x5",  "x6",  "x7",  "x8",  "x9",
                                        "x10", "x11", "x12", "x13", "x14", "x15", "x16", "x17", "x18", "x19",
                                        "x20", "x21", "x22", "x23", "x24", "x25", "x26", "x27", "x28", "x29",
                                        "x30"};
    for (int i = 0; i < 31; i++) {
        r->reg_names[r->reg_count] = names[i];
        r->regs[r->reg_count++] = uc->uc_mcontext.regs[i];
    }
    // x0 to x30 take 31 entries, so sp fills the 32nd and last of PLAT_CRASH_REGS; one more
    // register needs a larger constant.
    r->reg_names[r->reg_count] = "sp";
    r->regs[r->reg_count++] = uc->uc_mcontext.sp;
    r->instruction = (uintptr_t)uc->uc_mcontext.pc;
#endif
}

static void on_crash_signal(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    // Lives on the handler's stack, so the callback must not keep the pointer once it returns.
    PlatCrashRecord record;
    memset(&record, 0, sizeof record);
    record.signal = sig;
    record.code = info ? info->si_code : 0;
    record.fault_address = info ? (uintptr_t)info->si_addr : 0;
    record.thread = (unsigned long)syscall(SYS_gettid);
    capture_registers(&record, (const ucontext_t*)context);
    // backtrace() was primed at install, so it does not load its unwinder here.
    record.frame_count = backtrace(record.frames, PLAT_CRASH_FRAMES);
    if (crash_callback) crash_callback(&record);
    // The default action follows once the handler returns and the signal is
    // unblocked: the process ends as it would have without us.
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    errno = saved_errno;
}

bool plat_crash_install(PlatCrashCallback callback, size_t stack_bytes) {
    // Otherwise a second install would save on_crash_signal as the previous handler, and a restore
    // could no longer bring back the real one.
    if (installed) plat_crash_restore();
    void* frames[2];
    backtrace(frames, 2);
    // SIGSTKSZ is the floor: a request of 0 still gets a usable stack.
    size_t want = stack_bytes < (size_t)SIGSTKSZ ? (size_t)SIGSTKSZ : stack_bytes;
    if (!alt_stack || alt_stack_size < want) {
        // Kept for the life of the process: a thread may still point at it.
        void* mem = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem == MAP_FAILED) return false;
        alt_stack = mem;
        alt_stack_size = want;
    }
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = alt_stack;
    ss.ss_size = alt_stack_size;
    // No handler has been changed yet, so a failure here leaves no signal pointing at
    // on_crash_signal.
    if (sigaltstack(&ss, &previous_stack) != 0) return false;
    // Set before the handlers go in, because a signal may arrive right after the first sigaction.
    crash_callback = callback;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = on_crash_signal;
    // SA_ONSTACK lets the handler run even when the SIGSEGV came from an exhausted stack;
    // SA_SIGINFO selects the three-argument handler.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kSignalCount; i++) sigaction(kCrashSignals[i], &sa, &previous_actions[i]);
    installed = true;
    return true;
}

void plat_crash_restore() {
    if (!installed) return;
    for (int i = 0; i < kSignalCount; i++) sigaction(kCrashSignals[i], &previous_actions[i], nullptr);
    sigaltstack(&previous_stack, nullptr);
    installed = false;
}

void plat_safe_init(PlatSafeText* t, char* buf, size_t cap) {
    t->buf = buf;
    t->cap = cap;
    t->len = 0;
    if (cap) buf[0] = 0;
}

static void safe_char(PlatSafeText* t, char c) {
    // Keeps one byte for the NUL: with cap 4, three characters fit and the rest are dropped. A cap
    // of 0 never touches buf.
    if (t->len + 1 >= t->cap) return;
    t->buf[t->len++] = c;
    t->buf[t->len] = 0;
}

void plat_safe_str(PlatSafeText* t, const char* s) {
    if (!s) s = "(null)";
    while (*s) safe_char(t, *s++);
}

void plat_safe_dec(PlatSafeText* t, uint64_t v) {
    char digits[24];
    int n = 0;
    // Digits come out lowest first and are appended in reverse: 405 is stored as 5, 0, 4. The body
    // runs once even for 0, which gives "0"; the largest value needs 20 digits.
    do {
        digits[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) safe_char(t, digits[--n]);
}

void plat_safe_sdec(PlatSafeText* t, int64_t v) {
    if (v < 0) {
        safe_char(t, '-');
        // Negating as unsigned also covers INT64_MIN, whose magnitude does not fit an int64_t.
        plat_safe_dec(t, (uint64_t)0 - (uint64_t)v);
    } else {
        plat_safe_dec(t, (uint64_t)v);
    }
}

void plat_safe_hex(PlatSafeText* t, uint64_t v, int min_digits) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789ABCDEF"[v & 15];
        v >>= 4;
    } while (v);
    // Pads up to 16 digits at most: 0x2F with min_digits 4 has two digits, gets two zeros and
    // reads 002F.
    for (int pad = n; pad < min_digits && pad < 16; pad++) safe_char(t, '0');
    while (n) safe_char(t, digits[--n]);
}

bool plat_safe_write(int fd, const char* data, size_t length) {
    while (length) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            // A signal interrupted the call before any byte was written, so the same range is
            // tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data; the next round continues with the remainder.
        data += n;
        length -= (size_t)n;
    }
    return true;
}
