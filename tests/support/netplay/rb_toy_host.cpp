/*
 * Backs the rollback engine's host callbacks with one ToyHost whose guest state is a single 64-bit
 * value. publish leaves a tick's rows and a pending flag; toy_host_run folds them into the state,
 * called from toy_step for a live tick or from run_tick for an inline one. Snapshots copy the
 * state in and out by tick, and the digests hash it, so hosts fed the same rows from the same
 * state agree unless diverge_part differs.
 */
#include "support/netplay/rb_toy_host.h"
#include <cstdio>
#include <cstring>
#include "netplay/wire.h"
#include "platform/net.h"

static ToyHost* toy(void* u) { return static_cast<ToyHost*>(u); }

// The slot is the tick modulo 128, so tick 130 takes over slot 2 and tick 2 is gone. saves keeps
// counting after save_ticks is full.
static bool snap_save(void* u, uint32_t tick) {
    ToyHost* h = toy(u);
    h->snaps[tick & 127] = {tick, h->state, true};
    if (h->saves < 64) h->save_ticks[h->saves] = tick;
    ++h->saves;
    return true;
}

static bool snap_load(void* u, uint32_t tick) {
    ToyHost* h = toy(u);
    const ToyHost::Snap& s = h->snaps[tick & 127];
    // The tick must match too: once 130 sits in slot 2, a load of tick 2 fails and leaves the
    // state as it was.
    if (!s.valid || s.tick != tick) return false;
    h->state = s.state;
    return true;
}

static bool snap_has(void* u, uint32_t tick) {
    const ToyHost::Snap& s = toy(u)->snaps[tick & 127];
    return s.valid && s.tick == tick;
}

static bool snap_oldest(void* u, uint32_t* out) {
    bool any = false;
    for (const auto& s : toy(u)->snaps)
        if (s.valid && (!any || s.tick < *out)) {
            *out = s.tick;
            any = true;
        }
    return any;
}

static void snap_drop_after(void* u, uint32_t tick) {
    for (auto& s : toy(u)->snaps)
        if (s.valid && s.tick > tick) s.valid = false;
}

// count must be at most 8, the size of published. replay is ignored, so a replayed tick hashes
// like a live one.
static void publish(void* u, uint32_t tick, const QnetRbRow* rows, int count, int replay) {
    ToyHost* h = toy(u);
    memcpy(h->published, rows, sizeof(QnetRbRow) * static_cast<size_t>(count));
    h->published_count = count;
    h->published_tick = tick;
    h->pending = true;
    ++h->publishes;
}

static void resim_begin(void* u, int) { ++toy(u)->resim_begins; }
static void resim_end(void* u, uint32_t) { ++toy(u)->resim_ends; }

static uint32_t diverge_mask(const ToyHost* h) { return h->diverge_part ? 0x5A5A0000u + static_cast<uint32_t>(h->diverge_part) : 0; }

uint32_t toy_host_digest(const ToyHost* h) { return qnet_fnv1a32(&h->state, sizeof(h->state)) ^ diverge_mask(h); }

static uint32_t digest_master(void* u) { return toy_host_digest(toy(u)); }

static void digest_parts(void* u, uint32_t out[4]) {
    ToyHost* h = toy(u);
    out[0] = toy_host_digest(h);
    // With diverge_part 2, out[0] and out[2] change while out[1] and out[3] still match a host
    // with the same state.
    for (int i = 1; i < 4; ++i) {
        uint64_t part = h->state ^ (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(i));
        out[i] = qnet_fnv1a32(&part, sizeof(part));
        if (i == h->diverge_part) out[i] ^= diverge_mask(h);
    }
}

// Bytes 0x81, 0x03 give buttons 0x381; a missing byte counts as zero bits.
static void decode_sample(void*, int, const QnetInputRow* sample, QnetRbRow* row) {
    uint16_t b = sample->length >= 1 ? sample->data[0] : 0;
    if (sample->length >= 2) b |= static_cast<uint16_t>(sample->data[1] << 8);
    row->buttons = b & 0x3FF;
    row->axis_x = row->axis_y = 0;
    row->aux = 0;
}

static void sanitize_row(void*, int, QnetRbRow* row) {
    row->buttons &= 0x3FF;
    row->axis_x = row->axis_y = 0;
    row->aux = 0;
}

static bool run_tick(void* u, uint32_t tick) {
    ToyHost* h = toy(u);
    ++h->run_ticks;
    // Failing before toy_host_run keeps the state and the pending tick untouched, though run_ticks
    // has counted the attempt.
    if (h->fail_run_tick_at >= 0 && static_cast<int64_t>(tick) == h->fail_run_tick_at) return false;
    toy_host_run(h);
    return true;
}

static void neutral_row(void*, int, QnetRbRow* row) { *row = QnetRbRow{}; }

static void request_return(void* u) { ++toy(u)->lobby_requests; }

static void log_line(void* u, const char* text) {
    FILE* f = toy(u)->log_to_stdout ? stdout : stderr;
    fputs(text, f);
    fflush(f);
}

static uint32_t now_ms(void* u) {
    ToyHost* h = toy(u);
    return h->fake_clock ? h->now : static_cast<uint32_t>(qnet_now_ms());
}

QnetRbHostOps toy_host_ops(ToyHost* host) {
    QnetRbHostOps o{};
    o.user = host;
    o.snap_save = snap_save;
    o.snap_load = snap_load;
    o.snap_has = snap_has;
    o.snap_oldest = snap_oldest;
    o.snap_drop_after = snap_drop_after;
    o.publish = publish;
    o.run_tick = run_tick;
    o.resim_begin = resim_begin;
    o.resim_end = resim_end;
    o.digest_master = digest_master;
    o.digest_parts = digest_parts;
    o.decode_sample = decode_sample;
    o.sanitize_row = sanitize_row;
    o.neutral_row = neutral_row;
    o.request_return_to_lobby = request_return;
    o.log = log_line;
    o.now_ms = now_ms;
    return o;
}

void toy_host_run(ToyHost* h) {
    if (!h->pending) return;
    uint64_t x = h->state ^ h->published_tick;
    for (int i = 0; i < h->published_count; ++i) {
        const QnetRbRow& r = h->published[i];
        // Through uint8_t an axis of -1 fills just bits 16 to 23; sign extension would spill into
        // the fields above.
        uint64_t v = r.buttons | (static_cast<uint64_t>(static_cast<uint8_t>(r.axis_x)) << 16) |
                     (static_cast<uint64_t>(static_cast<uint8_t>(r.axis_y)) << 24) | (static_cast<uint64_t>(r.aux) << 32);
        x = (x ^ v ^ (static_cast<uint64_t>(i) << 40)) * 0x100000001B3ull;
        // Multiplying carries a change upwards; the shift brings high bits back down. Both steps
        // are reversible, so a change in one row is not lost.
        x ^= x >> 29;
    }
    h->state = x;
    h->pending = false;
}

int toy_step(ToyHost* h, QnetRbEngine* e) {
    int r = qnet_rb_tick(e);
    if (r == 1 || r == 2) {
        // The state must advance first, so that qnet_rb_after_tick finds the result of this tick.
        toy_host_run(h);
        qnet_rb_after_tick(e);
    }
    return r;
}

QnetInputRow toy_sample(uint32_t tick, uint8_t pad, uint8_t game_bits) {
    QnetInputRow r{};
    r.tick = tick;
    r.length = 2;
    r.data[0] = pad;
    r.data[1] = game_bits & 3;
    r.valid = 1;
    return r;
}
