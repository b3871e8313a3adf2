// One rollback engine and peer session on the toy host, for multi-process
// netplay tests: joins the session, plays until the admit limit, lingers
// until the digest chains agree, and prints one RESULT line (with the
// engine's end verdict: "verdict=equal" or "verdict=apart cause=...").
//
//   rb_toy_peer --seat N --seats N --bind H:P [--peer H:P] [--delay D]
//               [--script FILE] [--limit TICKS] [--timeout-ms MS]
//               [--diverge-part 1..3] [--inline 1] [--tick-ms MS] [--max-lead TICKS]
//               [--identity BUILD:CONTENT] [--modset TEXT] [--check-refuse REASON]
//               [--apply changed|unable] [--env NAME=VALUE] [--quiesce-at-limit 1]
//               [--quiesce-after-ms MS] [--clock-lines 1]
//               [--pause-at TICK --pause-ms MS]
//
// --pause-at stops the program (no pump, no tick) for --pause-ms once sim
// reaches TICK, as a stopped process would. A refused match or a finished
// drain ends the run too. Standard error is
// joined to standard output.
//
// The script has the scripted-test-input format: "tick pad bits" per line
// (decimal, hex, hex), ticks rising; each row holds until the next entry.
#include <algorithm>
#include <chrono>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "netplay/rb_engine.h"
#include "netplay/rb_pacing.h"
#include "netplay/session.h"
#include "platform/net.h"
#include "support/netplay/rb_toy_host.h"

namespace {

struct ScriptEntry {
    uint32_t tick;
    uint8_t pad, bits;
};

std::vector<ScriptEntry> g_script;

bool load_script(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return false;
    char line[256];
    bool ok = true;
    while (ok && fgets(line, sizeof(line), f)) {
        if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
        unsigned t, pad, bits;
        char extra;
        int n = sscanf(line, "%u %x %x %c", &t, &pad, &bits, &extra);
        ok = n == 3 && pad <= 0xFF && bits <= 3 && (g_script.empty() || t > g_script.back().tick) &&
             g_script.size() < 4096;
        if (ok) g_script.push_back({t, static_cast<uint8_t>(pad), static_cast<uint8_t>(bits)});
    }
    fclose(f);
    return ok;
}

void sample_local(uint32_t tick, QnetInputRow* out, void*) {
    uint8_t pad = 0, bits = 0;
    for (const ScriptEntry& e : g_script) {
        if (e.tick > tick) break;
        pad = e.pad;
        bits = e.bits;
    }
    *out = toy_sample(tick, pad, bits);
}

void reserved(void*) {}

std::string g_check_refuse, g_apply;

int check_modset(const char*, char* reason, int size) {
    if (g_check_refuse.empty()) return 0;
    snprintf(reason, static_cast<size_t>(size), "%s", g_check_refuse.c_str());
    return 1;
}

int apply_modset(const char*, char* out, int size) {
    snprintf(out, static_cast<size_t>(size), "%s", g_apply.c_str());
    return g_apply == "changed" ? 0 : 1;
}

uint64_t ms_since(std::chrono::steady_clock::time_point t) {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count());
}

} // namespace

int main(int argc, char** argv) {
    int seat = 0, seats = 2, delay = 3, diverge_part = 0;
    bool inline_replay = false;
    uint32_t tick_ms = 0; // fresh ticks at most this often (0: as fast as admitted)
    int max_lead = -1;    // stand-in time sync: no fresh tick this far past the peer's newest row (-1: off)
    uint32_t build = 0, content = 0, quiesce_after_ms = 0;
    bool quiesce_at_limit = false, clock_lines = false;
    uint32_t pause_at = 0, pause_ms = 0;
    std::string modset;
    uint32_t limit = 600, timeout_ms = 120000;
    std::string bind = ":7777", peer;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        const char* v = argv[i + 1];
        if (k == "--seat") seat = atoi(v);
        else if (k == "--seats") seats = atoi(v);
        else if (k == "--bind") bind = v;
        else if (k == "--peer") peer = v;
        else if (k == "--delay") delay = atoi(v);
        else if (k == "--limit") limit = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--max-lead") max_lead = atoi(v);
        else if (k == "--tick-ms") tick_ms = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--diverge-part") diverge_part = atoi(v);
        else if (k == "--inline") inline_replay = atoi(v) != 0;
        else if (k == "--timeout-ms") timeout_ms = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--identity") sscanf(v, "%x:%x", &build, &content);
        else if (k == "--modset") modset = v;
        else if (k == "--check-refuse") g_check_refuse = v;
        else if (k == "--apply") g_apply = v;
        else if (k == "--env") putenv(argv[i + 1]);
        else if (k == "--quiesce-at-limit") quiesce_at_limit = atoi(v) != 0;
        else if (k == "--clock-lines") clock_lines = atoi(v) != 0;
        else if (k == "--pause-at") pause_at = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--pause-ms") pause_ms = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--quiesce-after-ms") quiesce_after_ms = static_cast<uint32_t>(strtoul(v, nullptr, 10));
        else if (k == "--script") {
            if (!load_script(v)) {
                fprintf(stderr, "rb_toy_peer: invalid script %s\n", v);
                return 2;
            }
        } else {
            fprintf(stderr, "rb_toy_peer: unknown argument %s\n", k.c_str());
            return 2;
        }
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    dup2(1, 2);
    QnetSessionConfig cfg{};
    cfg.seats = static_cast<uint8_t>(seats);
    cfg.local_seat = static_cast<uint8_t>(seat);
    cfg.input_delay = static_cast<uint8_t>(delay);
    cfg.input_redundancy = 3;
    cfg.session_id = 1;
    cfg.session_tag = QNET_SESSION_TAG;
    QnetSessionCallbacks cb{};
    cb.sample_local = sample_local;
    cb.reserved = reserved;
    QnetSession* session = qnet_session_create(&cfg, &cb);
    if (!session || qnet_session_connect(session, bind.c_str(), peer.c_str()) != 0) {
        fprintf(stderr, "rb_toy_peer: cannot open the session on %s\n", bind.c_str());
        return 3;
    }
    auto t0 = std::chrono::steady_clock::now();
    while (!qnet_session_is_running(session) && ms_since(t0) < 10000) {
        qnet_session_pump(session);
        qnet_sleep_us(500);
    }
    if (!qnet_session_is_running(session)) {
        fprintf(stderr, "rb_toy_peer: handshake timed out\n");
        return 4;
    }
    ToyHost host;
    host.log_to_stdout = true;
    host.diverge_part = diverge_part;
    QnetRbHostOps ops = toy_host_ops(&host);
    uint32_t local = static_cast<uint32_t>(seat);
    int32_t seat_count = seats, d = delay, prediction = 0;
    QnetRbConfig rc{};
    rc.session = &session;
    rc.local_slot = &local;
    rc.seats = &seat_count;
    rc.delay = &d;
    rc.prediction = &prediction;
    rc.replay_shape = inline_replay ? 0 : 1;
    rc.snap_depth = 128;
    rc.log_name = "toy_rb";
    QnetRbEngine* engine = qnet_rb_new();
    qnet_rb_set_identity(engine, build, content);
    if (!modset.empty())
        qnet_rb_set_modset(engine, modset.c_str(), g_check_refuse.empty() ? nullptr : check_modset,
                           g_apply.empty() ? nullptr : apply_modset);
    if (!qnet_rb_start(engine, &rc, &ops)) return 5;
    qnet_rb_set_admit_limit(engine, limit);
    uint32_t final_digest = 0;
    auto agreed_through = [&](uint32_t* least) {
        bool all = true;
        *least = 0xFFFFFFFFu;
        for (int s = 0; s < seats; ++s) {
            if (s == seat) continue;
            uint32_t t;
            if (!qnet_rb_chain_agreed_through(engine, s, &t)) {
                all = false;
                *least = 0;
                continue;
            }
            if (t < *least) *least = t;
        }
        return all;
    };
    uint32_t agreed = 0;
    uint64_t next_tick_ms = 0;
    uint64_t reached_at = 0, last_resend = 0, last_boot_resend = 0, started_at = ms_since(t0), ended_at = 0;
    uint64_t last_clock = 0;
    while (ms_since(t0) < timeout_ms) {
        if (pause_ms && pause_at && qnet_rb_sim(engine) >= pause_at) {
            printf("paused at sim=%u for %u ms\n", qnet_rb_sim(engine), pause_ms);
            for (uint32_t slept = 0; slept < pause_ms; slept += 10) qnet_sleep_us(10000);
            pause_ms = 0;
        }
        qnet_session_pump(session);
        // Time marks for tests that measure the spacing of log lines.
        if (clock_lines && ms_since(t0) - last_clock >= 250) {
            last_clock = ms_since(t0);
            printf("clock ms=%llu sim=%u\n", static_cast<unsigned long long>(last_clock), qnet_rb_sim(engine));
        }
        // A refusal or a finished drain ends the run once the last messages are out.
        if (!ended_at && (qnet_rb_refusal(engine) || qnet_rb_drain_state(engine) >= 2)) ended_at = ms_since(t0);
        if (ended_at && ms_since(t0) - ended_at > (qnet_rb_refusal(engine) ? 1000u : 300u)) break;
        QnetSessionStats ss;
        qnet_session_stats(session, &ss);
        if (ss.bye_received && qnet_rb_sim(engine) < limit) break; // the peer left the match
        if (quiesce_after_ms && ms_since(t0) - started_at >= quiesce_after_ms) qnet_rb_request_quiesce(engine);
        // The tick-0 digests are repeated early on, so a lost one does not
        // hold the engine's boot digest check (tick 1) until its timeout.
        uint32_t sim_now = qnet_rb_sim(engine);
        if (sim_now >= 1 && sim_now < 100 && ms_since(t0) - last_boot_resend >= 50) {
            last_boot_resend = ms_since(t0);
            uint32_t dg;
            if (qnet_rb_local_digest(engine, 0, &dg)) qnet_session_send_tick_digest(session, 0, dg);
        }
        // A fresh tick waits for its time; replay steps and messages do not.
        uint32_t newest = 0;
        if (max_lead >= 0 && seats == 2 && qnet_session_remote_newest(session, 1 - seat, &newest))
            qnet_rb_set_admit_limit(engine, std::min<uint32_t>(limit, newest + static_cast<uint32_t>(max_lead) + 1));
        if (qnet_rb_stage(engine) != 2 && tick_ms && ms_since(t0) < next_tick_ms) {
            qnet_sleep_us(300);
            continue;
        }
        int r = toy_step(&host, engine);
        if (r == 1 && tick_ms) next_tick_ms = (next_tick_ms ? next_tick_ms : ms_since(t0)) + tick_ms;
        if (qnet_rb_sim(engine) >= limit) {
            final_digest = toy_host_digest(&host);
            if (!reached_at) reached_at = ms_since(t0);
            bool all = agreed_through(&agreed) && agreed + 1 >= limit && qnet_rb_stage(engine) == 0 &&
                       qnet_rb_confirmed_through(engine) + 1 >= limit;
            // Linger so the peers get our last rows and digests too.
            if (quiesce_at_limit) qnet_rb_request_quiesce(engine);
            if (all && ms_since(t0) - reached_at > 1500 && !quiesce_at_limit) break;
            if (ms_since(t0) - reached_at > 10000) break;
            // A lost tick digest is never asked for again between two seats,
            // so the last window of ours is repeated while we linger.
            if (ms_since(t0) - last_resend >= 100) {
                last_resend = ms_since(t0);
                for (uint32_t t = limit > 128 ? limit - 128 : 0; t < limit; ++t) {
                    uint32_t dg;
                    if (qnet_rb_local_digest(engine, t, &dg)) qnet_session_send_tick_digest(session, t, dg);
                }
            }
        }
        if (r == 0) qnet_sleep_us(300);
    }
    agreed_through(&agreed);
    qnet_session_send_bye(session);
    uint32_t sim = qnet_rb_sim(engine);
    QnetRbEndVerdict v{};
    bool judged = qnet_rb_end_verdict(engine, &v);
    printf("END verdict=%s cause=%s seat=%d tick=%u end=%u confirmed=%d peer_confirmed=%d\n",
           !judged ? "none" : v.apart ? "apart" : "equal", v.cause ? v.cause : "-", v.seat, v.tick, v.end,
           static_cast<int>(v.confirmed), static_cast<int>(v.peer_confirmed));
    printf("RESULT seat=%d sim=%u invents=%u promotes=%u owed=%u mispredicts=%u agreed=%u final=%08x digest_reqs=%u "
           "episodes=%u forks=%u stage=%u resim=%llu confirmed=%u drain=%u refusal=%s lobby=%u status=%s verdict=%s\n",
           seat, sim, qnet_rb_invent_count(engine), qnet_rb_promote_count(engine), qnet_rb_owed_count(engine),
           qnet_rbe_mispredict_count(), agreed, final_digest, qnet_rb_digest_requests(engine),
           qnet_rb_episode_count(engine), qnet_rb_fork_count(engine), qnet_rb_stage(engine),
           static_cast<unsigned long long>(qnet_rb_resim_ticks(engine)), qnet_rb_confirmed_through(engine),
           qnet_rb_drain_state(engine), qnet_rb_refusal(engine) ? qnet_rb_refusal(engine) : "-", host.lobby_requests,
           qnet_rb_status(engine) ? qnet_rb_status(engine) : "-", !judged ? "none" : v.apart ? "apart" : "equal");
    fflush(stdout);
    bool ended = qnet_rb_refusal(engine) || qnet_rb_drain_state(engine) >= 2;
    qnet_rb_destroy(engine);
    free(engine);
    qnet_session_destroy(session);
    return sim >= limit || ended ? 0 : 6;
}
