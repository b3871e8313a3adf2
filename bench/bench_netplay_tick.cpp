// Rollback ticks as online play runs them, without the network: each tick
// keeps a snapshot (written into its ring slot), runs the frame with the bus trace
// hash on and digests the state after it; every tenth tick a correction
// loads the snapshot of eight ticks back and replays eight ticks with other
// input. Prints per fresh and per replay tick the microseconds and host
// instructions (p50, p99), the digest time, 8 x replay p99 + fresh p99, and
// the same frames with the trace hash off for its cost (and once more with
// the trace hash off and on in alternate frames of one run). Then the bench
// cartridge, translated, with co-op, widescreen and no-flicker on: a
// correction of ten replayed ticks plus the fresh tick after it, p99.
// Times are the thread's CPU time.
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/hooks.h"
#include "engine/present.h"
#include "engine/runner.h"
#include "game/coop/coop.h"
#include "game/module/module.h"
#include "game/plugin.h"
#include "game/widescreen/widescreen.h"
#include "engine/trace.h"
#include "host/netplay_state.h"
#include "machine/machine.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// Thread CPU time: the figures stay put when other processes share the cores.
double now_us() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

// Instructions retired in user space by this thread; -1 when the counter is unavailable.
struct Instructions {
    int fd = -1;
    Instructions() {
        perf_event_attr a{};
        a.type = PERF_TYPE_HARDWARE;
        a.size = sizeof a;
        a.config = PERF_COUNT_HW_INSTRUCTIONS;
        a.exclude_kernel = 1;
        a.exclude_hv = 1;
        fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
        if (fd >= 0) ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
    }
    ~Instructions() {
        if (fd >= 0) close(fd);
    }
    double read_count() const {
        uint64_t v = 0;
        return fd >= 0 && ::read(fd, &v, sizeof v) == sizeof v ? static_cast<double>(v) : -1;
    }
};

struct Pct {
    double p50 = 0, p99 = 0;
};

Pct pct(std::vector<double> v) {
    Pct p;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    p.p50 = v[(v.size() - 1) / 2];
    p.p99 = v[static_cast<size_t>((v.size() - 1) * 0.99)];
    return p;
}

struct Series {
    std::vector<double> us, ins;
};

struct Run {
    Series fresh, replay;
    std::vector<double> frame_us;  // the frame alone
};

void drain_audio() {
    int16_t buf[4096];
    while (mach_audio_read(buf, 4096) > 0) {
    }
}

// The snapshot ring: each snapshot is written into its slot, as the host's ring does.
struct Slot {
    uint8_t* bytes = nullptr;
    size_t capacity = 0, size = 0;
};
Slot g_ring[16];

// The game module whose frame slots run around each frame; null for none.
const GameModule* g_module = nullptr;

// One tick: snapshot, frame, digest of the state after it. As in the host,
// nothing runs between one tick's digest and the next tick's snapshot, so the
// snapshot is the image the digest was taken from.
void tick(uint32_t t, uint8_t salt, Series* s, std::vector<double>* frame_us, const Instructions& ins) {
    double i0 = ins.read_count(), t0 = now_us();
    Slot& slot = g_ring[t % 16];
    if (!nes_netplay_state_save_into(&slot.bytes, &slot.capacity, &slot.size)) exit(1);
    uint8_t pads[2] = {static_cast<uint8_t>(t * 7 + salt), static_cast<uint8_t>(t * 13)};
    double f0 = now_us();
    if (g_module) {
        g_module->frame_begin(g_module->context);
        g_module->input(g_module->context, pads);
    }
    mach_set_pad(0, pads[0]);
    mach_set_pad(1, pads[1]);
    cyc_run_frame();
    if (g_module) g_module->frame_end(g_module->context);
    if (frame_us) frame_us->push_back(now_us() - f0);
    drain_audio();
    nes_netplay_state_invalidate();
    (void)nes_netplay_digest_master();
    s->us.push_back(now_us() - t0);
    if (i0 >= 0) s->ins.push_back(ins.read_count() - i0);
}

// The cartridge at path, interpreted, from power-on with sound and a clear trace.
void load_interpreted(const std::string& path) {
    std::string err;
    native_enabled = 0;
    if (!romrun_load(path, &err)) {
        fprintf(stderr, "bench_netplay_tick: %s\n", err.c_str());
        exit(1);
    }
    mach_audio_enable(48000);
    cyc_trace_reset();
    nes_netplay_state_invalidate();
}

Run run(const std::string& path, int ticks, bool trace, const Instructions& ins) {
    Run r;
    load_interpreted(path);
    trace_on = trace ? 1 : 0;
    for (uint32_t t = 0; t < static_cast<uint32_t>(ticks); ++t) {
        tick(t, 0, &r.fresh, &r.frame_us, ins);
        if (t % 10 == 9 && t >= 16) {
            // A correction: back to the snapshot before tick t - 7, replay through t.
            const Slot& snap = g_ring[(t - 7) % 16];
            nes_netplay_state_load(snap.bytes, snap.size);
            for (uint32_t u = t - 7; u <= t; ++u) tick(u, 0x40, &r.replay, nullptr, ins);
        }
    }
    trace_on = 0;
    return r;
}

// The frame alone with the trace hash off and on in alternate frames of one
// run, so that both see the same load on the machine.
Pct alternate_frames(const std::string& path, int frames, Pct* off) {
    load_interpreted(path);
    std::vector<double> us[2];
    for (int f = 0; f < 2 * frames; ++f) {
        trace_on = static_cast<uint8_t>(f & 1);
        mach_set_pad(0, static_cast<uint8_t>(f * 7));
        mach_set_pad(1, static_cast<uint8_t>(f * 13));
        const double t0 = now_us();
        cyc_run_frame();
        us[f & 1].push_back(now_us() - t0);
        drain_audio();
    }
    trace_on = 0;
    *off = pct(us[0]);
    return pct(us[1]);
}

void report(const char* name, int ticks, const Instructions& ins) {
    const std::string path = asm_image_path(name);
    Run off = run(path, ticks, false, ins);
    Run on = run(path, ticks, true, ins);
    Pct fu = pct(on.fresh.us), ru = pct(on.replay.us), fi = pct(on.fresh.ins), ri = pct(on.replay.ins);
    Pct frame_off = pct(off.frame_us), frame_on = pct(on.frame_us);
    double d50 = 0, d99 = 0;
    nes_netplay_digest_percentiles(&d50, &d99);
    printf("%s.nes, %d ticks, trace hash on\n", name, ticks);
    printf("  fresh tick   n=%zu p50=%.1f us p99=%.1f us", on.fresh.us.size(), fu.p50, fu.p99);
    if (!on.fresh.ins.empty()) printf("  instructions p50=%.0f p99=%.0f", fi.p50, fi.p99);
    printf("\n  replay tick  n=%zu p50=%.1f us p99=%.1f us", on.replay.us.size(), ru.p50, ru.p99);
    if (!on.replay.ins.empty()) printf("  instructions p50=%.0f p99=%.0f", ri.p50, ri.p99);
    printf("\n  digest       p50=%.1f us p99=%.1f us (wall clock, last 1024 builds)\n", d50, d99);
    printf("  8 x replay p99 + fresh p99 = %.2f ms (frame budget 16.6 ms)\n", (8 * ru.p99 + fu.p99) / 1000);
    printf("  frame alone  trace off p50=%.1f us, trace on p50=%.1f us: the trace hash costs %+.0f%%\n",
           frame_off.p50, frame_on.p50, frame_off.p50 > 0 ? 100 * (frame_on.p50 / frame_off.p50 - 1) : 0.0);
    Pct alt_off, alt_on = alternate_frames(path, ticks, &alt_off);
    printf("  alternate frames trace off p50=%.1f us, trace on p50=%.1f us: %+.0f%%\n", alt_off.p50, alt_on.p50,
           alt_off.p50 > 0 ? 100 * (alt_on.p50 / alt_off.p50 - 1) : 0.0);
}

bool route_enhancements(bool on) {
    const char* const names[] = {"--no-flicker", "--coop"};
    bool ok = true;
    for (const char* name : names) ok = bk1_plugin_parse_option(nullptr, name, on ? "on" : "off") && ok;
    ok = bk1_ws_parse_option(nullptr, "--widescreen", on ? "16:9" : "off") && ok;
    cyc_present_set_width(on ? 864 : 256);
    return ok;
}

// The bench cartridge translated, with co-op, widescreen and no-flicker on and
// the trace hash on: every tenth tick loads the snapshot of ten ticks back and
// replays them; the correction and the fresh tick after it are timed together.
Run goal_run(int ticks, bool trace, std::vector<double>* burst, bool* ok, const Instructions& ins) {
    std::string err;
    if (!bench_load(true, &err)) {
        fprintf(stderr, "bench_netplay_tick: %s\n", err.c_str());
        exit(1);
    }
    const GameModule* m = bk1_plugin_get();
    *ok = route_enhancements(true);
    m->start(m->context);
    mach_audio_enable(48000);
    bench_frames(2);
    bench_poke({{0x07EC, 1}});  // the player routines act
    for (int i = 0; i < 60 && !bk1_coop_ready(); i++) bench_frames(1);
    *ok = *ok && bk1_coop_ready();
    g_module = m;
    cyc_trace_reset();
    nes_netplay_state_invalidate();
    trace_on = trace ? 1 : 0;
    Run r;
    Series& fresh = r.fresh;
    Series& replay = r.replay;
    double pending = -1;  // a correction's time, waiting for the fresh tick after it
    for (uint32_t t = 0; t < static_cast<uint32_t>(ticks); ++t) {
        tick(t, 0, &fresh, &r.frame_us, ins);
        if (pending >= 0) {
            burst->push_back(pending + fresh.us.back());
            pending = -1;
        }
        if (t % 10 == 9 && t >= 16) {
            double t0 = now_us();
            const Slot& snap = g_ring[(t - 9) % 16];
            nes_netplay_state_load(snap.bytes, snap.size);
            for (uint32_t u = t - 9; u <= t; ++u) tick(u, 0x40, &replay, nullptr, ins);
            pending = now_us() - t0;
        }
    }
    trace_on = 0;
    g_module = nullptr;
    route_enhancements(false);
    return r;
}

void goal(int ticks, const Instructions& ins) {
    std::vector<double> burst, unused;
    bool ok = true, ok_off = true;
    Run off = goal_run(ticks, false, &unused, &ok_off, ins);
    Run on = goal_run(ticks, true, &burst, &ok, ins);
    const Series& fresh = on.fresh;
    const Series& replay = on.replay;
    Pct fu = pct(fresh.us), ru = pct(replay.us), bu = pct(burst);
    Pct frame_off = pct(off.frame_us), frame_on = pct(on.frame_us);
    printf("bench_game.nes translated, co-op + widescreen + no-flicker on, %d ticks, trace hash on%s\n", ticks,
           ok ? "" : " -- an enhancement did not switch on");
    printf("  fresh tick   n=%zu p50=%.1f us p99=%.1f us\n", fresh.us.size(), fu.p50, fu.p99);
    printf("  replay tick  n=%zu p50=%.1f us p99=%.1f us\n", replay.us.size(), ru.p50, ru.p99);
    printf("  10 replayed ticks + the fresh tick: n=%zu p99=%.2f ms measured, 10 x replay p99 + fresh p99 = %.2f ms "
           "(target under 12 ms)\n",
           burst.size(), bu.p99 / 1000, (10 * ru.p99 + fu.p99) / 1000);
    printf("  frame alone  trace off p50=%.1f us, trace on p50=%.1f us: the trace hash costs %+.0f%%\n",
           frame_off.p50, frame_on.p50, frame_off.p50 > 0 ? 100 * (frame_on.p50 / frame_off.p50 - 1) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    int ticks = argc > 1 ? atoi(argv[1]) : 600;
    Instructions ins;
    if (ins.fd < 0) printf("(host instruction counter unavailable: figures in microseconds only)\n");
    if (argc < 3 || strcmp(argv[2], "goal") != 0) {  // "goal": the bench cartridge's correction alone
        report("net_pads", ticks, ins);
        report("bench_game", ticks, ins);
    }
    if (!cyc_hooks_bind()) return 1;
    goal(ticks, ins);
    return 0;
}
