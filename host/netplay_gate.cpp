// Frame gate of online play: hands the local input to the peer session and
// the rollback engine, answers whether a tick is ready (fresh or replayed),
// turns the tick's rows into controller bytes and game bits, and ends the
// session (final state, report, teardown). Also the scripted test inputs,
// the generated test pad and the exact stop at a match tick limit.
#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/session.h"
#include "game/module/module.h"
#include "host/disk_host.h"
#include "host/netplay_internal.h"
#include "host/netplay_state.h"
#include "machine/machine.h"
#include "netplay/rb_engine.h"
#include "netplay/rb_pacing.h"
#include "netplay/session.h"
#include "platform/fs.h"
#include "snapring/snapring.h"

namespace {

struct ScriptEntry {
    uint32_t tick;
    uint16_t row;
};

struct Gate {
    uint16_t rows[4];
    int count;
    bool replay;
    ScriptEntry script[4096];
    int script_count;
    bool script_loaded;
    NesNetFrameSeries series[2];
    double tick_start_us;
    bool ready_once;  // exact stop: the ready condition held on the last call
    uint32_t last_sim;  // progress after the peer left
    int64_t last_sim_ms;
};

Gate g_gate;

double now_us() {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long env_decimal(const char* name, long fallback) {
    const char* v = getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    return end == v ? fallback : n;
}

uint32_t match_ticks() {
    long n = env_decimal("NES_NET_MATCH_TICKS", 0);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

// Every participating peer's real rows of the last ticks before the stop tick
// have arrived, and no correction is open or owed.
bool stop_ready(QnetRbEngine* e, uint32_t stop) {
    if (qnet_rb_sim(e) < stop || qnet_rb_stage(e) != 0 || qnet_rb_owed_count(e) != 0) return false;
    QnetSession* s = nes_net.session;
    if (!s || nes_net.spectator) return true;
    uint32_t first = stop > 32 ? stop - 32 : 0;
    for (int seat = 0; seat < nes_net.seats; ++seat) {
        if (seat == static_cast<int>(nes_net.local_seat)) continue;
        if (nes_net.occupied && !((nes_net.occupied >> seat) & 1u)) continue;
        for (uint32_t t = first; t < stop; ++t) {
            QnetInputRow row;
            if (!qnet_session_remote_row(s, seat, qnet_rbe_wire_tick(t), &row)) return false;
        }
    }
    return true;
}

// Asks the engine to drain once the stop tick is reached and confirmed on
// two calls in a row (so the engine had a pump to notice a late row).
void exact_stop_step() {
    QnetRbEngine* e = nes_netplay_rb_engine();
    if (!nes_net.stop_pending || !e || nes_netplay_draining() || nes_netplay_drained()) return;
    bool ready = stop_ready(e, nes_net.stop_tick);
    if (ready && g_gate.ready_once) {
        nes_netplay_drain();
        return;
    }
    g_gate.ready_once = ready;
    if (!ready && cyc_clock_ms() - nes_net.stop_since_ms > 10000) {
        fprintf(stderr,
                "nes_netplay: stop at tick %u not confirmed after 10 s (sim=%u stage=%u owed=%u) — draining anyway\n",
                nes_net.stop_tick, qnet_rb_sim(e), qnet_rb_stage(e), qnet_rb_owed_count(e));
        nes_netplay_drain();
    }
}

// Drained, and (with a stop tick) the machine ran every tick before it. A
// side drained by its peer's marker still runs on to the match tick limit;
// once the peer left, it runs on while the rows it holds admit ticks.
bool finished() {
    if (!nes_netplay_drained()) return false;
    uint32_t stop = nes_net.stop_pending ? nes_net.stop_tick : match_ticks();
    uint32_t sim = nes_netplay_sim_tick();
    if (!stop || sim >= stop) return true;
    if (!nes_net.session || !qnet_session_peer_gone(nes_net.session, 1500)) return false;
    int64_t now = cyc_clock_ms();
    if (sim != g_gate.last_sim || !g_gate.last_sim_ms) {
        g_gate.last_sim = sim;
        g_gate.last_sim_ms = now;
        return false;
    }
    return now - g_gate.last_sim_ms > 500;
}

void record(NesNetFrameSeries* s, double us) {
    s->us[s->count++ % 8192] = us < 0 ? 0 : static_cast<uint32_t>(us);
}

bool write_final_state(const char* path) {
    size_t n = 0;
    const uint8_t* blob = nes_netplay_state_save(&n);
    if (!blob || !n) return false;
    return plat_write_file_atomic(path, blob, n);
}

} // namespace

uint8_t nes_netplay_test_pad_byte(int n, int start, uint32_t t) {
    if (t < static_cast<uint32_t>(start)) return 0;
    long d = static_cast<long>(t) - start;
    if (n == 0 && d <= 5) return 16;
    if (d <= 59) return 0;
    int e = ((d + 17L * n) % 180 > 150 ? 1 : 0) + ((d + 11L * n) % 51 < 13 ? 129 : 1);
    return static_cast<uint8_t>((d + 7L * n) % 80 > 64 ? e : e | 64);
}

bool nes_netplay_script_parse(const char* text, int* bad_line) {
    g_gate.script_count = 0;
    g_gate.script_loaded = false;
    int line_no = 0;
    const char* p = text ? text : "";
    while (*p) {
        ++line_no;
        const char* end = strchr(p, '\n');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        char line[128];
        bool ok = true;
        if (*p != '#' && *p != '\r' && *p != '\n') {
            unsigned tick = 0, pad = 0, bits = 0;
            int used = 0;
            ok = len < sizeof line;
            if (ok) {
                memcpy(line, p, len);
                line[len] = 0;
                ok = line[0] >= '0' && line[0] <= '9' && sscanf(line, "%u %x %x%n", &tick, &pad, &bits, &used) == 3 &&
                     (line[used] == 0 || (line[used] == '\r' && line[used + 1] == 0)) && pad <= 0xFF && bits <= 3 &&
                     g_gate.script_count < 4096 &&
                     (g_gate.script_count == 0 || tick > g_gate.script[g_gate.script_count - 1].tick);
            }
            if (ok) g_gate.script[g_gate.script_count++] = {tick, static_cast<uint16_t>(bits << 8 | pad)};
        }
        if (!ok) {
            if (bad_line) *bad_line = line_no;
            g_gate.script_count = 0;
            return false;
        }
        p = end ? end + 1 : p + len;
    }
    g_gate.script_loaded = true;
    return true;
}

bool nes_netplay_script_load(const char* path) {
    FILE* f = plat_open_regular(path);
    if (!f) return false;
    static char text[1 << 18];
    size_t n = fread(text, 1, sizeof text - 1, f);
    bool whole = feof(f) && !ferror(f);
    fclose(f);
    if (!whole) return false;
    text[n] = 0;
    if (strlen(text) != n) return false;
    int bad = 0;
    if (!nes_netplay_script_parse(text, &bad)) {
        fprintf(stderr, "nes_netplay: test input %s: invalid line %d\n", path, bad);
        return false;
    }
    return true;
}

void nes_netplay_script_clear() {
    g_gate.script_count = 0;
    g_gate.script_loaded = false;
}

uint16_t nes_netplay_script_row(uint32_t tick) {
    uint16_t row = 0;
    for (int i = 0; i < g_gate.script_count && g_gate.script[i].tick <= tick; ++i) row = g_gate.script[i].row;
    return row;
}

const NesNetFrameSeries* nes_netplay_frame_series(int replay) { return &g_gate.series[replay ? 1 : 0]; }

void nes_net_gate_reset() {
    memset(g_gate.rows, 0, sizeof g_gate.rows);
    g_gate.count = 0;
    g_gate.replay = false;
    g_gate.ready_once = false;
    g_gate.last_sim = 0;
    g_gate.last_sim_ms = 0;
    g_gate.series[0].count = g_gate.series[1].count = 0;
}

void nes_net_apply_match_limit() {
    uint32_t n = match_ticks();
    if (n && nes_netplay_rb_engine()) qnet_rb_set_admit_limit(nes_netplay_rb_engine(), n);
}

void nes_netplay_tick_hook(const uint16_t* rows, int count, int replay) {
    int n = count < 4 ? count : 4;
    memset(g_gate.rows, 0, sizeof g_gate.rows);
    for (int i = 0; i < n; ++i) g_gate.rows[i] = rows[i];
    g_gate.count = n;
    g_gate.replay = replay != 0;
}

void nes_netplay_local_sample(uint32_t tick, QnetInputRow* out, void*) {
    memset(out, 0, sizeof *out);
    out->length = 2;
    out->tick = tick;
    uint16_t row = 0;
    if (!nes_net.spectator) row = g_gate.script_loaded ? nes_netplay_script_row(tick) : nes_net.live_row;
    out->data[0] = static_cast<uint8_t>(row & 0xFF);
    out->data[1] = static_cast<uint8_t>(row >> 8);
    out->valid = 1;
}

int nes_netplay_pump() {
    if (!nes_netplay_active()) return 1;
    qnet_session_pump(nes_net.session);
    int r = nes_netplay_rb_tick();
    if (r) return r;
    if (!nes_netplay_draining() && !nes_netplay_drained() && qnet_session_is_running(nes_net.session) &&
        qnet_session_peer_gone(nes_net.session, 1500)) {
        QnetSessionStats st;
        qnet_session_stats(nes_net.session, &st);
        if (!nes_net.exit_flag)
            fprintf(stderr, "nes_netplay: peer gone (%s; packets_rx=%u state_busy=%d) — returning to the lobby\n",
                    st.bye_received ? "BYE" : "silent 1.5 s", static_cast<unsigned>(st.datagrams_received),
                    static_cast<int>(st.xfer_busy));
        if (nes_net.stop_pending) nes_netplay_drain();  // the match had ended: keep what it reached
        else nes_net_set_exit(st.bye_received ? "peer_left" : "peer_disconnected");
    }
    return 0;
}

int nes_netplay_frame(uint8_t pad, uint32_t game_bits) {
    if (nes_netplay_active()) {
        uint32_t limit = match_ticks();
        if (limit && nes_netplay_sim_tick() >= limit) nes_netplay_request_drain();
        exact_stop_step();
        if (finished() || nes_net.exit_flag) return 0;
        if (getenv("NES_NET_TEST_PAD")) {
            const char* v = getenv("NES_NET_TEST_PAD");
            int n = atoi(v);
            const char* colon = strchr(v, ':');
            int start = colon ? atoi(colon + 1) : 90;
            pad = nes_netplay_test_pad_byte(n, start, nes_netplay_sim_tick());
        }
        nes_net.live_row = static_cast<uint16_t>((game_bits << 8 | pad) & 0x3FF);
    }
    int r = nes_netplay_pump();
    if (r) {
        nes_netplay_state_invalidate();
        g_gate.tick_start_us = now_us();
    }
    return r;
}

int nes_netplay_frame_pad(uint32_t pad) { return nes_netplay_frame(static_cast<uint8_t>(pad), 0); }

void nes_netplay_apply_rows(uint8_t pads[2]) {
    uint8_t bytes[4];
    uint32_t ext[4];
    for (int seat = 0; seat < 4; ++seat) {
        bytes[seat] = static_cast<uint8_t>(g_gate.rows[seat] & 0xFF);
        ext[seat] = (g_gate.rows[seat] >> 8) & 3u;
    }
    game_module_set_ext_pads(ext, 4);
    game_module_set_pads(bytes, 4);
    pads[0] = bytes[0];
    pads[1] = bytes[1];
    game_module_input(pads);
    mach_set_pad(0, pads[0]);
    mach_set_pad(1, pads[1]);
}

bool nes_netplay_tick_is_replay() { return g_gate.replay; }

void nes_netplay_frame_done() {
    // The frame the HOST state section keeps is the match tick: the hosts'
    // own frame counts include replayed frames and differ between peers.
    if (nes_netplay_active()) cyc_disk_note_frame(static_cast<long>(nes_net.published_tick) + 1);
    nes_netplay_state_invalidate();
    if (g_gate.tick_start_us > 0) record(&g_gate.series[g_gate.replay ? 1 : 0], now_us() - g_gate.tick_start_us);
    g_gate.tick_start_us = 0;
    nes_netplay_after_frame();
}

bool nes_netplay_should_exit() { return nes_netplay_active() && (finished() || nes_net.exit_flag); }

int nes_netplay_exit_reason(const char** text) {
    if (text) *text = nes_net.exit_reason;
    return nes_net.exit_flag ? 1 : 0;
}

// Stops at the match tick limit, or at the current tick when the host asks.
void nes_netplay_request_drain() {
    if (!nes_netplay_active() || nes_net.stop_pending || nes_netplay_draining() || nes_netplay_drained()) return;
    QnetRbEngine* e = nes_netplay_rb_engine();
    uint32_t limit = match_ticks(), sim = nes_netplay_sim_tick();
    nes_net.stop_pending = true;
    nes_net.stop_tick = limit ? limit : sim;
    nes_net.stop_since_ms = cyc_clock_ms();
    g_gate.ready_once = false;
    if (e) qnet_rb_set_admit_limit(e, nes_net.stop_tick ? nes_net.stop_tick : 1);
    exact_stop_step();
}

void nes_net_teardown() {
    nes_netplay_rb_stop();
    nes_netplay_rb_bind(nullptr);
    if (nes_net.session) {
        QnetSessionStats st;
        qnet_session_stats(nes_net.session, &st);
        if (st.strangers_dropped)
            fprintf(stderr, "nes_netplay: ignored %llu datagrams from other sources\n",
                    static_cast<unsigned long long>(st.strangers_dropped));
        qnet_session_send_bye(nes_net.session);
        qnet_session_destroy(nes_net.session);
        nes_net.session = nullptr;
    }
    cyc_session_notify_keys();
    nes_net_clear_state();
}

// The peer left or fell silent before its end report came, and no fork was
// cut off as unrepaired (open past its bound): the match ends as a loss of
// the peer, not as machines apart, since a fork still open might have been
// repaired.
static bool lost_peer_only(QnetRbEngine* e, bool judged, const QnetRbEndVerdict& v) {
    const char* refusal = qnet_rb_refusal(e);
    if ((refusal && strcmp(refusal, "fork_unrepaired") == 0) || (judged && v.peer_final)) return false;
    bool left = nes_net.exit_flag && (strcmp(nes_net.exit_reason, "peer_left") == 0 ||
                                      strcmp(nes_net.exit_reason, "peer_disconnected") == 0);
    return left || (nes_net.session && qnet_session_peer_gone(nes_net.session, 1500));
}

// A match that reached its end succeeds only when no fork is open, our
// digest chains agree through its last tick, and so do the peer's as it
// reported them. A lost peer is a loss.
bool nes_netplay_judge_end() {
    QnetRbEngine* e = nes_netplay_rb_engine();
    if (!nes_netplay_active() || !e) return false;
    QnetRbEndVerdict v{};
    int seat = 0;
    uint32_t tick = 0, ours = 0, theirs = 0;
    bool judged = qnet_rb_end_verdict(e, &v);
    if (lost_peer_only(e, judged, v)) {
        if (judged && v.apart && !nes_net.refusal[0]) nes_net_refuse("peer_disconnected");
        return false;
    }
    if (nes_netplay_drained()) {
        if (!judged || !v.apart) return false;
    } else if (qnet_rb_open_disagreement(e, &seat, &tick, &ours, &theirs)) {
        // Ended early (refused, peer gone): only a fork seen says the machines part.
        v = QnetRbEndVerdict{true, "open fork", seat, tick, ours, theirs, nes_netplay_sim_tick(), 0, 0, false};
    } else if (!judged || strcmp(v.cause ? v.cause : "", "fork count") != 0) {
        return false;
    }
    fprintf(stderr,
            "NET_DESYNC tick=%u seat=%d local=%08x peer=%08x cause=%s end=%u confirmed=%d peer_confirmed=%d: the "
            "match ended with the machines apart\n",
            v.tick, v.seat, v.ours, v.theirs, v.cause, v.end, static_cast<int>(v.confirmed),
            static_cast<int>(v.peer_confirmed));
    char reason[160];
    snprintf(reason, sizeof reason, "desync: the machines differ from tick %u (%s; local %08x, peer %08x)", v.tick,
             v.cause, v.ours, v.theirs);
    nes_net_refuse(reason);
    return true;
}

void nes_netplay_stop() {
    if (nes_netplay_active()) {
        const char* path = getenv("NES_NET_FINAL_STATE");
        if (path && *path && !write_final_state(path))
            fprintf(stderr, "[cycle rollback] cannot write final state %s\n", path);
        nes_netplay_report();
        uint32_t d[4];
        nes_netplay_digest_parts(d);
        fprintf(stderr, "NET_FINAL sim=%u master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x mem=%016llx hw=%016llx\n",
                nes_netplay_sim_tick(), d[0], d[1], d[2], d[3], static_cast<unsigned long long>(mach_mem_hash()),
                static_cast<unsigned long long>(mach_state_hash()));
        nes_net_teardown();
    } else if (nes_net.session || nes_netplay_rb_engine()) {
        nes_net_teardown();
    }
    g_gate.replay = false;
}
