// Netplay figures: the achieved length of a 0.5 ms sleep (the boot barrier
// and the frame loop poll at millisecond steps) and the cost of encoding
// plus decoding a full INPUT datagram. Printed, never asserted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <vector>
#include "netplay/rb_engine.h"
#include "netplay/rb_engine_record.h"
#include "netplay/session.h"
#include "netplay/wire.h"
#include "support/netplay/rb_toy_host.h"
#include "platform/net.h"

using Clock = std::chrono::steady_clock;

// Each sample is the real elapsed time of one call. After sorting 1000 samples, index 500 is the
// median and index 990 has ten samples from it to the top, which gives p99.
static void bench_sleep() {
    std::vector<double> us;
    for (int i = 0; i < 1000; ++i) {
        auto t0 = Clock::now();
        qnet_sleep_us(500);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    printf("qnet_sleep_us(500): p50 %.1f us, p99 %.1f us (1000 calls)\n", us[500], us[990]);
}

static void bench_input_codec() {
    QnetInputRow rows[21] = {};
    for (int i = 0; i < 21; ++i) {
        rows[i].tick = 1000 + i;
        rows[i].length = 2;
        rows[i].data[0] = static_cast<uint8_t>(i);
        rows[i].valid = 1;
    }
    static QnetMessage m;
    uint8_t buf[QNET_DATAGRAM_MAX];
    const int n = 200000;
    unsigned sink = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        // Changes the input on every pass, together with the i passed to the encoder, so the same
        // datagram is not encoded over and over.
        rows[0].tick = static_cast<uint32_t>(i);
        int len = qnet_wire_encode_input(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, i, rows, 21);
        // Adds the decoded row count on success and 0 on failure. Printing a value derived from
        // the sum keeps the results in use, so the compiler cannot drop them as dead. If every
        // decode returns 21 rows, the sum is 4,200,000.
        sink += qnet_wire_decode(buf, static_cast<size_t>(len), QNET_SESSION_TAG, &m) == 0 ? m.row_count : 0;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
    printf("INPUT 21 rows encode+decode: %.0f ns per datagram (check %u)\n", ns, sink % 7);
}

static void sample_zero(uint32_t tick, QnetInputRow* out, void*) { *out = toy_sample(tick, 0, 0); }
static void reserved(void*) {}

// Both ends of a pair use the same settings apart from the seat, with bind and peer swapped
// between the two calls. The sampler is fixed to sample_zero, which is why bench_rb_episodes
// builds its guest by hand. The caller destroys the session.
static QnetSession* bench_session(uint8_t local, const char* bind, const char* peer) {
    QnetSessionConfig cfg{};
    cfg.seats = 2;
    cfg.local_seat = local;
    cfg.input_delay = 3;
    cfg.input_redundancy = 3;
    cfg.session_id = 1;
    cfg.session_tag = QNET_SESSION_TAG;
    QnetSessionCallbacks cb{};
    cb.sample_local = sample_zero;
    cb.reserved = reserved;
    QnetSession* s = qnet_session_create(&cfg, &cb);
    qnet_session_connect(s, bind, peer);
    return s;
}

// One engine on the toy host against a second, engine-less session in this
// process that keeps its rows coming; times qnet_rb_tick + qnet_rb_after_tick.
static void bench_rb_tick() {
    QnetSession* host = bench_session(0, "127.0.0.1:47811", "127.0.0.1:47812");
    QnetSession* guest = bench_session(1, "127.0.0.1:47812", "127.0.0.1:47811");
    // Both sessions live on this one thread, so each pass must pump both for the handshake to
    // move. The 2000 passes of 500 us give up after about a second or a little more.
    for (int i = 0; i < 2000 && !(qnet_session_is_running(host) && qnet_session_is_running(guest)); ++i) {
        qnet_session_pump(host);
        qnet_session_pump(guest);
        qnet_sleep_us(500);
    }
    if (!qnet_session_is_running(host) || !qnet_session_is_running(guest)) {
        printf("rb tick: sessions did not start (ports 47811/47812 busy?)\n");
        return;
    }
    ToyHost toy;
    QnetRbHostOps ops = toy_host_ops(&toy);
    uint32_t local = 0;
    int32_t seats = 2, delay = 3, prediction = 0;
    QnetRbConfig cfg{};
    // The config holds the address of the session pointer and of the locals above it, so these
    // must stay alive as long as the engine uses them.
    cfg.session = &host;
    cfg.local_slot = &local;
    cfg.seats = &seats;
    cfg.delay = &delay;
    cfg.prediction = &prediction;
    cfg.replay_shape = 1;
    QnetRbEngine* e = qnet_rb_new();
    if (!qnet_rb_start(e, &cfg, &ops)) return;
    double total_ns = 0;
    uint32_t ticks = 0, guest_tick = 0, boot_digest = 0;
    bool boot_sent = false;
    // Ends at 20,000 admitted ticks, or after 2,000,000 passes if ticks are refused too often.
    for (int iter = 0; iter < 2000000 && ticks < 20000; ++iter) {
        // The guest's tick-0 digest, so the engine's boot check passes at once.
        if (!boot_sent && qnet_rb_local_digest(e, 0, &boot_digest))
            boot_sent = qnet_session_send_tick_digest(guest, 0, boot_digest) == 0;
        // Keeps the guest a little ahead without letting it run away, one row per pass. With the
        // engine at tick 0 the guest samples ticks 0, 1 and 2, then waits at 3 until the engine
        // reaches tick 1.
        if (guest_tick <= qnet_rb_sim(e) + 2) {
            qnet_session_sample_local(guest, guest_tick);
            qnet_session_set_tick(guest, ++guest_tick);
        }
        qnet_session_pump(guest);
        qnet_session_pump(host);
        auto t0 = Clock::now();
        int r = qnet_rb_tick(e);
        // Only a return of 1 admits a tick, and only then is the host run and qnet_rb_after_tick
        // called. Passes that are refused add nothing to the total, while toy_host_run is part of
        // the time measured.
        if (r == 1) {
            toy_host_run(&toy);
            qnet_rb_after_tick(e);
            total_ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            ++ticks;
        }
    }
    printf("qnet_rb_tick + qnet_rb_after_tick on the toy host: %.0f ns per admitted tick (%u ticks, %u invented)\n",
           ticks ? total_ns / ticks : 0.0, ticks, qnet_rb_invent_count(e));
    // The engine goes before the session that its config points to. Its own memory block is
    // released separately, by the free that follows.
    qnet_rb_destroy(e);
    free(e);
    qnet_session_destroy(host);
    qnet_session_destroy(guest);
}

// Two engines in this process over loopback, kept within 2 ticks of each
// other; the guest's pad changes every 9 ticks and every 9th remote row of
// the host is a forced misprediction, so the host opens episodes. Prints the cost of an episode from its opening to its
// commit and the rewinds over 3600 ticks.
static void sample_changing(uint32_t tick, QnetInputRow* out, void*) {
    *out = toy_sample(tick, static_cast<uint8_t>((tick / 9) * 13), 0);
}
// Drops the log lines of both engines, so that writing them does not add to the episode times.
static void quiet_log(void*, const char*) {}

// Steps both engines in turn on one thread and watches the host's episode count and stage after
// each step. A first loop gathers many short episodes; a second part provokes a single long one.
static void bench_rb_episodes() {
    QnetSession* hs = bench_session(0, "127.0.0.1:47815", "127.0.0.1:47816");
    QnetSessionConfig gc{};
    gc.seats = 2;
    gc.local_seat = 1;
    gc.input_delay = 3;
    gc.input_redundancy = 3;
    gc.session_id = 1;
    gc.session_tag = QNET_SESSION_TAG;
    QnetSessionCallbacks cb{};
    cb.sample_local = sample_changing;
    cb.reserved = reserved;
    QnetSession* gs = qnet_session_create(&gc, &cb);
    qnet_session_connect(gs, "127.0.0.1:47816", "127.0.0.1:47815");
    for (int i = 0; i < 2000 && !(qnet_session_is_running(hs) && qnet_session_is_running(gs)); ++i) {
        qnet_session_pump(hs);
        qnet_session_pump(gs);
        qnet_sleep_us(500);
    }
    if (!qnet_session_is_running(hs) || !qnet_session_is_running(gs)) {
        printf("rb episodes: sessions did not start (ports 47815/47816 busy?)\n");
        return;
    }
    ToyHost th, tg;
    QnetRbHostOps ho = toy_host_ops(&th), go = toy_host_ops(&tg);
    ho.log = go.log = quiet_log;
    uint32_t l0 = 0, l1 = 1;
    int32_t seats = 2, d0 = 3, d1 = 3, p0 = 0, p1 = 0;
    QnetRbConfig hc{}, gcfg{};
    hc.session = &hs;
    hc.local_slot = &l0;
    hc.seats = &seats;
    hc.delay = &d0;
    hc.prediction = &p0;
    hc.replay_shape = 1;
    // Copied before knob_prefix is set, so the guest does not get the BENCH_HOST prefix and the
    // forced mispredictions are meant for the host alone. The lines below then replace the
    // pointers that must differ between the two sides.
    gcfg = hc;
    hc.knob_prefix = "BENCH_HOST";
    setenv("BENCH_HOST_FORCE_MISPREDICT", "9", 1);
    gcfg.session = &gs;
    gcfg.local_slot = &l1;
    gcfg.delay = &d1;
    gcfg.prediction = &p1;
    QnetRbEngine* h = qnet_rb_new();
    QnetRbEngine* g = qnet_rb_new();
    if (!qnet_rb_start(h, &hc, &ho) || !qnet_rb_start(g, &gcfg, &go)) return;
    std::vector<double> episode_us;
    std::vector<uint32_t> rewinds;
    uint32_t opened = 0;
    Clock::time_point opened_at{};
    bool timing = false;
    // A wall-clock limit, so that a stalled pair cannot hold up the remaining benchmarks.
    auto t_end = Clock::now() + std::chrono::seconds(60);
    while (qnet_rb_sim(h) < 3600 && Clock::now() < t_end) {
        qnet_session_pump(hs);
        qnet_session_pump(gs);
        uint32_t hsim = qnet_rb_sim(h);
        // Each engine's limit is the other's current tick plus 3, renewed before every step.
        // Without the renewal, both would stop at their old limits.
        qnet_rb_set_admit_limit(g, hsim + 3);
        qnet_rb_set_admit_limit(h, qnet_rb_sim(g) + 3);
        toy_step(&tg, g);
        toy_step(&th, h);
        uint32_t count = qnet_rb_episode_count(h);
        // A changed count means the last step opened an episode. hsim was read before that step,
        // so it is the tick the host rewinds from: hsim 120 and load 115 record a rewind of 5. The
        // comparison stops the unsigned difference from wrapping.
        if (count != opened) {
            opened = count;
            opened_at = Clock::now();
            timing = true;
            rewinds.push_back(hsim > h->ep.load ? hsim - h->ep.load : 0);
        }
        // Stage 4 counts as a commit and is recorded. Stage 0 means the episode ended without one
        // being seen, so the timing stops and no sample is kept.
        if (timing && (qnet_rb_stage(h) == 4 || qnet_rb_stage(h) == 0)) {
            if (qnet_rb_stage(h) == 4)
                episode_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - opened_at).count());
            timing = false;
        }
    }
    // One 64-row episode: a correction owed 64 ticks back, timed from its
    // opening (sealing) to the commit.
    auto step_both = [&] {
        qnet_session_pump(hs);
        qnet_session_pump(gs);
        qnet_rb_set_admit_limit(g, qnet_rb_sim(h) + 3);
        qnet_rb_set_admit_limit(h, qnet_rb_sim(g) + 3);
        toy_step(&tg, g);
        toy_step(&th, h);
    };
    // Both engines must be at stage 0 before the long episode is provoked. The host must also have
    // reached tick 200, so that going back 64 ticks cannot wrap below zero.
    auto t_idle = Clock::now() + std::chrono::seconds(5);
    while ((qnet_rb_stage(h) != 0 || qnet_rb_stage(g) != 0 || qnet_rb_sim(h) < 200) && Clock::now() < t_idle) step_both();
    double long_us = -1;
    uint32_t long_span = 0;
    if (qnet_rb_stage(h) == 0 && qnet_rb_stage(g) == 0) {
        h->cooldown = h->retry_not_before = 0;
        qnet_rb_mark_owed(h, qnet_rb_sim(h) - 64, 1);
        uint32_t before = qnet_rb_episode_count(h);
        // The clock is read before the first step, so steps taken until the episode opens are
        // included.
        auto t0 = Clock::now(), t_long = t0 + std::chrono::seconds(10);
        while (Clock::now() < t_long) {
            step_both();
            if (qnet_rb_episode_count(h) == before) continue;
            // Taken once, when the new episode is first seen. Both ends are included: load 3536
            // and target 3599 make 64 rows.
            if (!long_span) long_span = h->ep.target - h->ep.load + 1;
            if (qnet_rb_stage(h) == 4) long_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (qnet_rb_stage(h) == 4 || qnet_rb_stage(h) == 0) break;
        }
    }
    if (long_us >= 0)
        printf("rb episode of %u rows (toy host, loopback, no loss): sealing to commit %.0f us\n", long_span, long_us);
    else
        printf("rb episode of 64 rows: did not commit\n");
    std::sort(episode_us.begin(), episode_us.end());
    std::sort(rewinds.begin(), rewinds.end());
    // The median is the element at size / 2, the upper of the two middle ones for an even count:
    // the third of four. Empty lists print 0 instead of being indexed.
    printf("rb episodes (toy host, loopback, no loss): %zu committed of %u opened over %u ticks; opening to commit "
           "median %.0f us, max %.0f us; rewind median %u, max %u\n",
           episode_us.size(), opened, qnet_rb_sim(h), episode_us.empty() ? 0.0 : episode_us[episode_us.size() / 2],
           episode_us.empty() ? 0.0 : episode_us.back(), rewinds.empty() ? 0u : rewinds[rewinds.size() / 2],
           rewinds.empty() ? 0u : rewinds.back());
    unsetenv("BENCH_HOST_FORCE_MISPREDICT");
    qnet_rb_destroy(h);
    qnet_rb_destroy(g);
    free(h);
    free(g);
    qnet_session_destroy(hs);
    qnet_session_destroy(gs);
}

// One blob from a host session to a guest session in this process; KiB/s.
static void bench_transfer(uint32_t size, const char* loss, uint16_t port_base) {
    // Set before the sessions are created. Without a loss figure the variable is removed, so a
    // value from the environment cannot affect the lossless run.
    if (loss)
        setenv("QNET_SIM_LOSS_PCT", loss, 1);
    else
        unsetenv("QNET_SIM_LOSS_PCT");
    char a[32], b[32];
    snprintf(a, sizeof(a), "127.0.0.1:%u", port_base);
    snprintf(b, sizeof(b), "127.0.0.1:%u", port_base + 1);
    QnetSession* host = bench_session(0, a, b);
    QnetSession* guest = bench_session(1, b, a);
    for (int i = 0; i < 4000 && !(qnet_session_is_running(host) && qnet_session_is_running(guest)); ++i) {
        qnet_session_pump(host);
        qnet_session_pump(guest);
        qnet_sleep_us(500);
    }
    std::vector<uint8_t> blob(size);
    // The product wraps at 32 bits and its top byte is kept, which spreads the values: i = 1 gives
    // 0x9E and i = 2 gives 0x3C.
    for (uint32_t i = 0; i < size; ++i) blob[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    // The progress lines go to standard error; keep them out of the figures.
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    auto t0 = Clock::now();
    // A result other than 0 means that the send did not start; done is then false and the loop is
    // skipped.
    bool done = qnet_state_send(host, 2, 0, blob.data(), size) == 0;
    for (int i = 0; done && i < 20000000; ++i) {
        qnet_session_pump(host);
        qnet_session_pump(guest);
        // Finished only when the guest reports the blob and the host is no longer busy, so the
        // time includes the host's side of the ending. The loop does not sleep, which keeps timer
        // delays out of the rate.
        if (qnet_state_poll(guest, nullptr, nullptr, nullptr, nullptr, nullptr) && !qnet_state_busy(host)) break;
        // After 120 seconds this clears done, which ends the loop and prints NOT DONE.
        if (std::chrono::duration<double>(Clock::now() - t0).count() > 120) done = false;
    }
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    fclose(stderr);
    stderr = saved;
    // 8 MiB in 2 seconds is 8192 / 2, printed as 4096 KiB/s.
    printf("transfer of %u bytes, %s%% loss: %s %.0f KiB/s (%.2f s)\n", size, loss ? loss : "0",
           done ? "" : "NOT DONE", size / 1024.0 / s, s);
    qnet_session_destroy(host);
    qnet_session_destroy(guest);
    unsetenv("QNET_SIM_LOSS_PCT");
}

int main() {
    bench_sleep();
    bench_input_codec();
    bench_rb_tick();
    bench_rb_episodes();
    // 8u << 20 is 8,388,608 bytes. Each transfer uses its base port and the next one, so the bases
    // must be at least 2 apart and clear of the ports used above.
    bench_transfer(8u << 20, nullptr, 47821);
    bench_transfer(3000000, "30", 47823);
    return 0;
}
