// Translated code against the interpreter on a CPU-bound program (cpu_bench,
// translated at build time): frames per second both ways, the native share
// of CPU cycles and host instructions per frame.
//
//   bench_native [both|native|interp] [frames] [nocredit]
//
// "nocredit" runs every bus cycle in full (no cycle credit), for comparison.
// "native" or "interp" runs one mode only, for a profiler:
//   valgrind --tool=callgrind bench_native native 300
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "engine/native.h"
#include "engine/runner.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "support/fixtures.h"
#include "support/romrun.h"

// run_mode installs both tables after loading the image and takes them out again before it
// returns.
extern const NativeWindow cpu_bench_native_windows[NATIVE_ENTRIES];
extern const NativeEdge cpu_bench_native_edges[NATIVE_EDGE_ROWS];

namespace {

// User-mode instructions retired by this thread; -1 when the kernel refuses.
int instr_counter_open() {
    perf_event_attr attr;
    memset(&attr, 0, sizeof attr);
    // The kernel uses attr.size to tell which layout of the struct the caller has. The memset
    // above leaves the fields not named here at zero, which means their defaults.
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_HARDWARE;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    // The counter is created stopped, so loading and warm-up are not counted; run_mode switches it
    // on just around the timed frames.
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // Called through syscall because glibc has no wrapper for it. Pid 0 with CPU -1 follows the
    // calling thread on whichever CPU it runs, and group -1 makes the event stand alone.
    return (int)syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0);
}

struct ModeResult {
    double fps = 0;
    double share = 0;         // native cycles / CPU cycles
    // Stays -1 when there was no counter or its read failed; print_mode then leaves the figure
    // out.
    double instr_per_frame = -1;
};

// Loads the image anew for each mode, so the second run does not continue from the state of the
// first. frames must be above zero because it is a divisor, which main ensures. A load failure
// ends the whole process.
ModeResult run_mode(bool native, int frames, int counter) {
    ModeResult r;
    std::string err;
    if (!romrun_load(asm_image_path("cpu_bench"), &err)) {
        fprintf(stderr, "bench_native: %s\n", err.c_str());
        exit(1);
    }
    cyc_native_set_tables(cpu_bench_native_windows, cpu_bench_native_edges);
    native_enabled = native ? 1 : 0;
    romrun_frames(10);  // warm-up
    // The native count restarts and hw.cycles is sampled at the same point, after the warm-up, so
    // the share compares the same frames. With 9,000,000 native cycles while hw.cycles grows by
    // 18,000,000, the share is 0.5.
    native_cycles = 0;
    uint64_t c0 = hw.cycles;
    if (counter >= 0) {
        ioctl(counter, PERF_EVENT_IOC_RESET, 0);
        ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
    }
    auto t0 = std::chrono::steady_clock::now();
    romrun_frames(frames);
    auto t1 = std::chrono::steady_clock::now();
    if (counter >= 0) {
        ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t n = 0;
        // A short or failed read keeps the -1 instead of giving a wrong count.
        if (read(counter, &n, sizeof n) == (ssize_t)sizeof n) r.instr_per_frame = (double)n / frames;
    }
    double s = std::chrono::duration<double>(t1 - t0).count();
    uint64_t cycles = hw.cycles - c0;
    r.fps = s > 0 ? frames / s : 0;
    r.share = cycles ? (double)native_cycles / (double)cycles : 0;
    // Whichever mode ran, it ends with no tables installed and native_enabled back at 1.
    cyc_native_set_tables(nullptr, nullptr);
    native_enabled = 1;
    return r;
}

void print_mode(const char* name, const ModeResult& r) {
    printf("bench_native: %-6s %8.1f frames/s  native share %5.1f%%", name, r.fps, r.share * 100.0);
    if (r.instr_per_frame >= 0) printf("  %.0f host instructions/frame", r.instr_per_frame);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "both";
    if (strcmp(mode, "both") && strcmp(mode, "native") && strcmp(mode, "interp")) {
        fprintf(stderr, "usage: bench_native [both|native|interp] [frames] [nocredit]\n");
        return 2;
    }
    // atoi yields 0 for text that is not a number, so "abc", "0" and "-5" all fall back to 600.
    const int frames = argc > 2 && atoi(argv[2]) > 0 ? atoi(argv[2]) : 600;
    // Looked for only as the third argument, so a mode and a frame count must come before it. It
    // is set ahead of both runs and applies to each.
    if (argc > 3 && !strcmp(argv[3], "nocredit")) bus_credit_enabled = 0;
    int counter = instr_counter_open();
    ModeResult nat, itp;
    // Each mode is skipped only when the other one is named; "both" matches neither word, so both
    // flags are true.
    bool do_native = strcmp(mode, "interp") != 0, do_interp = strcmp(mode, "native") != 0;
    if (do_native) nat = run_mode(true, frames, counter);
    if (do_interp) itp = run_mode(false, frames, counter);
    printf("bench_native: cpu_bench, %d frames per mode, cycle credit %s\n", frames, bus_credit_enabled ? "on" : "off");
    if (do_native) print_mode("native", nat);
    if (do_interp) print_mode("interp", itp);
    if (do_native && do_interp) {
        printf("bench_native: speed-up %.2fx (frames/s)", itp.fps > 0 ? nat.fps / itp.fps : 0);
        // Both counts must be above zero, which rules out the -1 marker and a division by zero.
        // 3,000,000 interpreted against 1,000,000 native instructions prints 3.00x.
        if (nat.instr_per_frame > 0 && itp.instr_per_frame > 0)
            printf(", %.2fx fewer host instructions/frame", itp.instr_per_frame / nat.instr_per_frame);
        printf("\n");
    }
    if (counter < 0)
        printf("bench_native: no instruction counter here; for host instructions per frame run\n"
               "  valgrind --tool=callgrind %s native %d   (and again with interp), then divide the\n"
               "  inclusive Ir of cyc_run_frame by %d (warm-up frames included)\n",
               argv[0], frames, frames + 10);
    else
        printf("bench_native: per-function costs: valgrind --tool=callgrind %s native|interp %d\n", argv[0], frames);
    printf("bench_native: CPU side = cyc_run_frame minus the inclusive Ir of the device calls made from the\n"
           "  cycle functions (ppu_half_a, ppu_half_b, ppu_fast_cycle, cart_irq_line; callgrind_annotate\n"
           "  --inclusive=yes); it keeps the inlined bus protocol, the same per cycle both ways, as does\n"
           "  the devices' share\n");
    if (counter >= 0) close(counter);
    return 0;
}
