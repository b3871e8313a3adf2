// Speed of the whole machine on the two PPU-bound workloads (rendering and
// audio on), interpreted and translated (when the build translated the
// public test ROMs), each with the waiting-loop credit off and on, and with
// the credit on and the bus trace hash on, alone and with the hash line a
// recorded frame takes (memory and machine hashes, as --hash-out): frames
// per second, host instructions per frame and where they go by stepping
// kind, plus the share of half-dots each owed-stretch kind ran. Last, the
// frame's CPU time and wall time with the trace hash and hash line off and
// on in alternate frames of one run.
//
// Instructions come from running this program under callgrind on the
// measured frames only, which it does itself when valgrind is installed:
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_frames*'
//     --callgrind-out-file=OUT build/bench/bench_machine_speed --inner ROM FRAMES MODE   (one line)
// then `callgrind_annotate OUT` (the total over FRAMES is the figure). MODE
// is i or t (interpreted, translated), 0 or 1 (waiting-loop credit) and -, b
// or h (trace off, bus trace hash, bus trace hash and hash line), e.g. t1h.
//
// usage: bench_machine_speed [frames=3000] [callgrind frames=120, 0 = none]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#include "engine/native.h"
#include "engine/runner.h"
#include "engine/trace.h"
#include "engine/wait_loop.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/step_state.h"
#include "support/fixtures.h"
#include "support/romrun.h"

#if CYC_BENCH_TRANSLATED
extern const NativeWindow spritecans_native_windows[NATIVE_ENTRIES];
extern const NativeEdge spritecans_native_edges[NATIVE_EDGE_ROWS];
extern const NativeWindow nes15_native_windows[NATIVE_ENTRIES];
extern const NativeEdge nes15_native_edges[NATIVE_EDGE_ROWS];
#endif

namespace {

struct Workload {
    const char* rom;
    const NativeWindow* windows;  // translated code, null when the build has none
    const NativeEdge* edges;
};
const Workload kRoms[] = {
#if CYC_BENCH_TRANSLATED
    {"spritecans-2011/spritecans.nes", spritecans_native_windows, spritecans_native_edges},
    {"nes15-1.0.0/nes15-NTSC.nes", nes15_native_windows, nes15_native_edges},
#else
    {"spritecans-2011/spritecans.nes", nullptr, nullptr},
    {"nes15-1.0.0/nes15-NTSC.nes", nullptr, nullptr},
#endif
};

enum Trace : char { TRACE_OFF = '-', TRACE_BUS = 'b', TRACE_LINE = 'h' };

// How a run steps: translated code or the interpreter, waiting-loop credit,
// and what it hashes.
struct Mode {
    bool translated;
    bool wait_credit;
    Trace trace = TRACE_OFF;
    std::string code() const { return std::string(translated ? "t" : "i") + (wait_credit ? "1" : "0") + (char)trace; }
    std::string name() const {
        return std::string(translated ? "translated" : "interpreted") + (wait_credit ? ", credit on" : ", credit off") +
               (trace == TRACE_BUS ? ", trace hash" : trace == TRACE_LINE ? ", trace hash + line" : "");
    }
};
Trace measured_trace = TRACE_OFF;  // what measured_frames hashes

bool load(const Workload& w, const Mode& m) {
    std::string err;
    cyc_native_set_tables(m.translated ? w.windows : nullptr, m.translated ? w.edges : nullptr);
    wait_credit_enabled = m.wait_credit;
    if (!romrun_load(testrom_path(w.rom), &err)) {
        fprintf(stderr, "bench_machine_speed: %s\n", err.c_str());
        return false;
    }
    mach_audio_enable(48000);
    romrun_frames(60);  // past the start-up
    cyc_trace_reset();
    measured_trace = m.trace;
    return true;
}

// After a frame: the values of the host's per-frame hash line.
volatile uint64_t hash_sink;
void hash_line() { hash_sink = hash_sink + trace_hash + mach_mem_hash() + mach_state_hash(); }

// The frames callgrind counts (--toggle-collect names this function).
__attribute__((noinline)) void measured_frames(int frames) {
    int16_t audio[4096];
    trace_on = measured_trace != TRACE_OFF;
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        if (measured_trace == TRACE_LINE) hash_line();
        while (mach_audio_read(audio, 4096) == 4096) {
        }
    }
    trace_on = 0;
}

double clock_us(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

// Median microseconds of a frame with the trace off and on.
struct FrameTimes {
    double off_us = 0, on_us = 0;
    double percent() const { return off_us > 0 ? 100.0 * (on_us / off_us - 1) : 0.0; }
};

double median(std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[(v.size() - 1) / 2];
}

// The frame (and its hash line) with the trace off and on in alternate
// frames of one run, so that both see the same load on the machine: the
// median CPU time and wall time of each.
void alternate_frames(const Workload& w, const Mode& m, int frames, FrameTimes* cpu_time, FrameTimes* wall) {
    *cpu_time = *wall = FrameTimes{};
    if (!load(w, m)) return;
    std::vector<double> us[2], wall_us[2];
    int16_t audio[4096];
    for (int f = 0; f < 2 * frames; f++) {
        trace_on = (uint8_t)(f & 1);
        const double t0 = clock_us(CLOCK_THREAD_CPUTIME_ID), w0 = clock_us(CLOCK_MONOTONIC);
        romrun_frame();
        if (f & 1) hash_line();
        us[f & 1].push_back(clock_us(CLOCK_THREAD_CPUTIME_ID) - t0);
        wall_us[f & 1].push_back(clock_us(CLOCK_MONOTONIC) - w0);
        while (mach_audio_read(audio, 4096) == 4096) {
        }
    }
    trace_on = 0;
    mach_audio_enable(0);
    *cpu_time = FrameTimes{median(us[0]), median(us[1])};
    *wall = FrameTimes{median(wall_us[0]), median(wall_us[1])};
}

struct Kinds {
    uint64_t halves[4] = {0, 0, 0, 0};
    uint64_t cycles = 0;
    uint64_t waited = 0;  // cycles the waiting-loop credit counted in
    uint64_t native = 0;  // cycles run by translated code
};

double run_fps(const Workload& w, const Mode& m, int frames, Kinds* k) {
    if (!load(w, m)) return 0;
    uint64_t h0[4];
    for (int i = 0; i < 4; i++) h0[i] = ppu_kind_halves[i];
    const uint64_t c0 = hw.cycles, w0 = wait_credit_cycles, n0 = native_cycles;
    const clock_t t0 = clock();
    measured_frames(frames);
    // Process CPU time: steadier than wall time on a shared machine.
    const double s = (double)(clock() - t0) / CLOCKS_PER_SEC;
    for (int i = 0; i < 4; i++) k->halves[i] = ppu_kind_halves[i] - h0[i];
    k->cycles = hw.cycles - c0;
    k->waited = wait_credit_cycles - w0;
    k->native = native_cycles - n0;
    mach_audio_enable(0);
    return s > 0 ? frames / s : 0;
}

// Stepping kind of one "file:function" line of callgrind_annotate's
// exclusive listing: the owed-stretch batches by function, the rest by file.
const char* kind_of(const std::string& where) {
    const size_t colon = where.rfind(':', where.find('('));
    const std::string file = where.substr(0, colon == std::string::npos ? 0 : colon);
    const std::string fn = colon == std::string::npos ? where : where.substr(colon + 1);
    auto fn_is = [&](const char* name) { return fn.rfind(name, 0) == 0; };
    auto file_is = [&](const char* name) { return file.find(name) != std::string::npos; };
    if (fn_is("batch_") || fn_is("step_a(") || fn_is("step_b(") || file_is("ppu/run_batch.cpp") ||
        fn_is("ppu_batch_oam") || fn_is("ppu_oam_whole_line") || fn_is("ppu_oam_steps") || fn_is("ppu_sprite_row") ||
        fn_is("ppu_sprite_merge") || fn_is("sprite_merge_vector"))
        return "owed visible dots (tile kernel)";
    if (fn_is("ppu_batch_line_end") || fn_is("fetch_slot") || fn_is("prefetch_") || fn_is("dummy_nt") ||
        fn_is("slot0_head") || fn_is("fetch_pair"))
        return "owed line ends";
    if (fn_is("ppu_idle_batch") || fn_is("idle_colors")) return "owed idle dots (rendering off)";
    if (fn_is("ppu_skip_batch") || fn_is("skip_run")) return "owed vertical blank";
    if (file_is("machine/ppu")) return "PPU steps one by one, cycle checks";
    if (file_is("machine/apu") || file_is("machine/audio") || file_is("machine/pads")) return "APU and audio";
    return "CPU, bus and the rest";
}

// Runs the measured frames under callgrind; prints instructions per frame
// and the share per stepping kind. False when valgrind is missing.
bool callgrind_figures(const char* self, const Workload& w, const Mode& m, int frames) {
    if (system("valgrind --version >/dev/null 2>&1") != 0) return false;
    char out[] = "/tmp/bench_machine_speed_XXXXXX";
    const int fd = mkstemp(out);
    if (fd < 0) return false;
    close(fd);
    const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_frames*' "
                            "--callgrind-out-file=" + std::string(out) + " '" + self + "' --inner '" + w.rom +
                            "' " + std::to_string(frames) + " " + m.code() + " >/dev/null 2>&1";
    const std::string annotate = "callgrind_annotate --auto=no --threshold=100 '" + std::string(out) + "' 2>/dev/null";
    bool ok = system(cmd.c_str()) == 0;
    FILE* p = ok ? popen(annotate.c_str(), "r") : nullptr;
    std::map<std::string, uint64_t> by_kind;
    uint64_t total = 0;
    if (p) {
        char line[4096];
        while (fgets(line, sizeof line, p)) {
            std::string s = line;
            size_t i = s.find_first_not_of(' ');
            if (i == std::string::npos || !isdigit((unsigned char)s[i])) continue;
            uint64_t v = 0;
            size_t j = i;
            for (; j < s.size() && (isdigit((unsigned char)s[j]) || s[j] == ','); j++)
                if (s[j] != ',') v = v * 10 + (uint64_t)(s[j] - '0');
            size_t name = s.find_first_not_of(' ', j);
            if (name != std::string::npos && s[name] == '(') name = s.find_first_not_of(' ', s.find(')', name) + 1);
            if (name == std::string::npos) continue;
            const std::string where = s.substr(name, s.find(" [", name) - name);
            if (where.rfind("PROGRAM TOTALS", 0) == 0) {
                total = v;
                continue;
            }
            by_kind[kind_of(where)] += v;
        }
        ok = pclose(p) == 0 && total > 0;
    }
    unlink(out);
    if (!ok) return false;
    printf("  host instructions per frame: %.3fM (callgrind, %d frames)\n", (double)total / frames / 1e6, frames);
    for (const auto& [kind, v] : by_kind)
        printf("    %-34s %5.1f%%  %.3fM/frame\n", kind.c_str(), 100.0 * (double)v / (double)total,
               (double)v / frames / 1e6);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--inner") {
        const std::string code = argv[4];
        for (const Workload& w : kRoms) {
            if (w.rom != std::string(argv[2])) continue;
            if (!load(w, {code[0] == 't', code[1] == '1', code.size() > 2 ? (Trace)code[2] : TRACE_OFF})) return 1;
            measured_frames(atoi(argv[3]));
            return 0;
        }
        return 1;
    }
    const int frames = argc > 1 ? atoi(argv[1]) : 3000;
    const int cg_frames = argc > 2 ? atoi(argv[2]) : 120;
    if (!testroms_present()) {
        printf("bench_machine_speed: public test ROMs not found at %s\n", CYC_TESTROMS_DIR);
        return 0;
    }
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    self[len > 0 ? len : 0] = 0;
    for (const Workload& w : kRoms)
    for (const Mode& m : {Mode{false, false}, Mode{false, true}, Mode{false, true, TRACE_BUS},
                          Mode{false, true, TRACE_LINE}, Mode{true, false}, Mode{true, true},
                          Mode{true, true, TRACE_BUS}, Mode{true, true, TRACE_LINE}}) {
        if (m.translated && !w.windows) {
            printf("bench_machine_speed %-32s %s: not built (public test ROMs missing at configure time)\n", w.rom,
                   m.name().c_str());
            continue;
        }
        Kinds k;
        const double fps = run_fps(w, m, frames, &k);
        const double cycles = k.cycles ? (double)k.cycles : 1.0;
        printf("bench_machine_speed %-32s %-26s frames=%d fps=%.1f\n", w.rom, m.name().c_str(), frames, fps);
        printf("  cycles: counted in by the waiting-loop credit %.1f%%, run by translated code %.1f%%\n",
               100.0 * (double)k.waited / cycles, 100.0 * (double)k.native / cycles);
        // NTSC: three dots (six half-dots) per CPU cycle.
        const double all = 6.0 * (double)k.cycles;
        const char* names[4] = {"visible", "idle", "line end", "vertical blank"};
        printf("  owed half-dots:");
        uint64_t owed = 0;
        for (int i = 0; i < 4; i++) {
            printf(" %s %.1f%%", names[i], all > 0 ? 100.0 * (double)k.halves[i] / all : 0.0);
            owed += k.halves[i];
        }
        printf(", one by one %.1f%%\n", all > 0 ? 100.0 * (all - (double)owed) / all : 0.0);
        if (cg_frames > 0 && !callgrind_figures(self, w, m, cg_frames))
            printf("  host instructions: valgrind not found or failed (see the command in this file)\n");
    }
    // The trace hash steps waiting loops: with the credit on, its cost
    // includes the credit it gives up.
    for (const Workload& w : kRoms)
        for (const Mode& m : {Mode{false, false}, Mode{false, true}, Mode{true, false}, Mode{true, true}}) {
            if (m.translated && !w.windows) continue;
            FrameTimes cpu_time, wall;
            alternate_frames(w, m, frames, &cpu_time, &wall);
            printf("bench_machine_speed %-32s %-26s alternate frames: trace off %.1f us, trace hash + line %.1f us "
                   "(%+.1f%%); wall %.1f us, %.1f us (%+.1f%%)\n",
                   w.rom, m.name().c_str(), cpu_time.off_us, cpu_time.on_us, cpu_time.percent(), wall.off_us,
                   wall.on_us, wall.percent());
        }
    return 0;
}
