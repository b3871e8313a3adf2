// Rollback host operations of the NES side: the snapshot ring over the state
// blob, publishing rows to the frame gate, digests, the engine's start and
// drain, the per-tick digest bookkeeping and the end-of-match report.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "engine/runner.h"
#include "host/netplay_internal.h"
#include "host/netplay_state.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "netplay/rb_engine.h"
#include "netplay/rb_engine_record.h"
#include "snapring/snapring.h"

namespace {

// Digest of the latest graded run of one tick. The full tick number is kept because ticks 512
// apart share a slot.
struct Grade {
    uint32_t tick, digest;
    uint8_t marked;
};

// Everything the rollback side keeps between calls. The engine record and the binding outlive a
// match, while clear_rb_state resets the ring, rows, grades and counters at each start.
struct RbState {
    QnetRbEngine* engine;  // created once, reused
    NesRbBinding binding;
    bool bound;
    // Cleared at each start.
    QnetSnapRing* ring;
    int32_t depth;
    uint16_t rows[4];
    uint32_t tick;
    int last_result;
    Grade grades[512];
    uint32_t replays_changed, replays_same;
};

RbState g_rb;

// Accepts digits only: null, empty text, signs, spaces and trailing characters all fail. The
// output is written only on success, so a caller's default survives a failure.
bool whole_decimal(const char* s, long* out) {
    if (!s || !*s) return false;
    long v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        // Checked before the multiplication, so the largest value reached is 100000000 * 10 + 9 =
        // 1000000009, which fits even a 32-bit long.
        if (v > 100000000) return false;
        v = v * 10 + (*p - '0');
    }
    *out = v;
    return true;
}

bool debug_rows() { return getenv("NES_RB_DEBUG_ROWS") != nullptr; }

// The snapshot is written straight into the block the ring keeps, sized
// after the last one so that it rarely grows.
int ring_save(void*, uint32_t, void** data, uint64_t* size) {
    // Starts at zero, so the first save passes a null block and zero capacity and leaves the
    // allocation to nes_netplay_state_save_into.
    static size_t last_size;
    size_t capacity = last_size, n = 0;
    uint8_t* block = capacity ? static_cast<uint8_t*>(malloc(capacity)) : nullptr;
    if (capacity && !block) return 0;
    // The save gets the block's address and may replace the block, so the pointer freed here is
    // the current one. A save of zero bytes counts as a failure too.
    if (!nes_netplay_state_save_into(&block, &capacity, &n) || !n) {
        free(block);
        return 0;
    }
    last_size = n;
    *data = block;
    *size = n;
    return 1;
}

int ring_load(void*, uint32_t, const void* data, uint64_t size) {
    return nes_netplay_state_load(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
}

const QnetSnapRingIo kRingIo = {nullptr, ring_save, ring_load};

// Without a ring the snapshot operations answer false or do nothing, which covers the time before
// a start and after a stop.
bool op_snap_save(void*, uint32_t tick) { return g_rb.ring && qnet_snapring_put(g_rb.ring, tick, &kRingIo); }
bool op_snap_load(void*, uint32_t tick) { return g_rb.ring && qnet_snapring_load(g_rb.ring, tick, &kRingIo); }
bool op_snap_has(void*, uint32_t tick) { return g_rb.ring && qnet_snapring_has(g_rb.ring, tick); }
bool op_snap_oldest(void*, uint32_t* tick) {
    if (!g_rb.ring || !qnet_snapring_count(g_rb.ring)) return false;
    *tick = qnet_snapring_oldest(g_rb.ring);
    return true;
}
void op_snap_drop_after(void*, uint32_t tick) {
    if (g_rb.ring) qnet_snapring_drop_after(g_rb.ring, tick);
}

// A larger ring takes over the snapshots of the old one.
bool op_snap_reserve(void*, uint32_t depth) {
    if (!g_rb.ring) return false;
    // The ring only grows; a smaller request succeeds and leaves it as it is.
    if (depth <= g_rb.ring->capacity) return true;
    QnetSnapRing* grown = qnet_snapring_create(depth);
    if (!grown) return false;
    // The ring reports its own capacity, so a smaller one than requested is discarded and the old
    // ring stays in use with its snapshots.
    if (grown->capacity < depth) {
        qnet_snapring_destroy(grown);
        return false;
    }
    for (uint32_t i = 0; i < g_rb.ring->capacity; ++i) {
        QnetSnapRingSlot& slot = g_rb.ring->slots[i];
        if (!slot.used || !slot.data) continue;
        qnet_snapring_put_blob(grown, slot.tick, slot.data, slot.size);
        // The block now belongs to the new ring. Clearing the old slot keeps the destroy below
        // from freeing memory that the new ring still uses.
        slot.data = nullptr;
    }
    qnet_snapring_destroy(g_rb.ring);
    g_rb.ring = grown;
    g_rb.depth = static_cast<int32_t>(depth);
    return true;
}

// Hands one tick's rows to the bound hook, for fresh and replayed ticks alike. Rows past the given
// count are zero, so no buttons of an earlier tick remain in them.
void op_publish(void*, uint32_t tick, const QnetRbRow* rows, int count, int replay) {
    // g_rb.rows holds four entries, so a larger count is cut to fit.
    int n = std::min(count, 4);
    memset(g_rb.rows, 0, sizeof g_rb.rows);
    // Keeps the low ten bits: 0x7FF becomes 0x3FF.
    for (int i = 0; i < n; ++i) g_rb.rows[i] = rows[i].buttons & 0x3FF;
    g_rb.tick = tick;
    if (debug_rows())
        fprintf(stderr, "RB_ROWS tick=%u replay=%d rows=%02x %02x %02x %02x\n", tick, replay, g_rb.rows[0], g_rb.rows[1],
                g_rb.rows[2], g_rb.rows[3]);
    if (g_rb.binding.tick_hook) g_rb.binding.tick_hook(tick, g_rb.rows, n, replay);
}

void op_resim_begin(void*, int) {
    if (g_rb.binding.resim_hook) g_rb.binding.resim_hook(1);
}
void op_resim_end(void*, uint32_t) {
    if (g_rb.binding.resim_hook) g_rb.binding.resim_hook(0);
}
uint32_t op_digest_master(void*) { return nes_netplay_digest_master(); }
void op_digest_parts(void*, uint32_t out[4]) { nes_netplay_digest_parts(out); }

void op_decode_sample(void*, int, const QnetInputRow* sample, QnetRbRow* row) {
    row->axis_x = row->axis_y = 0;
    row->aux = 0;
    // A sample is usable only when it is exactly two bytes long; a null sample or another length
    // yields an absent row without buttons.
    if (sample && sample->length == 2) {
        // The low byte comes first and the second byte supplies bits 8 and 9. Bytes 0x41, 0x07
        // give 0x700 & 0x3FF = 0x300, and with the low byte 0x341.
        row->buttons = static_cast<uint16_t>(((sample->data[1] << 8) & 0x3FF) | sample->data[0]);
        row->present = 1;
    } else {
        row->buttons = 0;
        row->present = 0;
    }
}

void op_sanitize_row(void*, int, QnetRbRow* row) {
    row->axis_x = row->axis_y = 0;
    row->aux = 0;
    // 0xFFFF is tested before the mask, which would otherwise turn it into 0x3FF, all ten buttons
    // held.
    row->buttons = row->buttons == 0xFFFF ? 0 : row->buttons & 0x3FF;
}

void op_neutral_row(void*, int, QnetRbRow* row) { row->buttons = 0; }

void op_boot_report(void*) {
    uint32_t d[4];
    nes_netplay_digest_parts(d);
    fprintf(stderr, "nes_netplay: RB boot parts master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n", d[0], d[1], d[2],
            d[3]);
    fprintf(stderr, "nes_netplay: RB boot taken at frame=%llu cycles=%llu resume_pc=$%04X charged=%d\n",
            static_cast<unsigned long long>(frame_counter), static_cast<unsigned long long>(mach_cycles()), cpu.pc, 0);
}

// Passes the engine's refusal word to the binding's describe hook. For a session started by
// nes_netplay_start that hook records the word as the exit reason.
void op_return_to_lobby(void*) {
    const char* word = g_rb.engine ? qnet_rb_refusal(g_rb.engine) : nullptr;
    if (g_rb.binding.describe) g_rb.binding.describe(word ? word : "refused");
}

uint32_t op_now_ms(void*) { return static_cast<uint32_t>(cyc_clock_ms()); }

const QnetRbHostOps kOps = {
    nullptr,         op_snap_save,     op_snap_load,     op_snap_has,     op_snap_oldest,  op_snap_drop_after,
    op_publish,      nullptr,          op_resim_begin,   op_resim_end,    op_digest_master, op_digest_parts,
    op_decode_sample, op_sanitize_row, op_neutral_row,   nullptr,         op_boot_report,  op_return_to_lobby,
    nullptr,         op_now_ms,        op_snap_reserve,
};

} // namespace

// NES_RB_SNAP_DEPTH wins whenever it is set, even to an unusable value; the QNET name is read only
// when it is absent. Values outside 16 to 240 fall back to 40, so "8" gives 40, not 16.
int32_t nes_netplay_rb_snap_depth() {
    const char* v = getenv("NES_RB_SNAP_DEPTH");
    if (!v) v = getenv("QNET_RB_SNAP_DEPTH");
    long n = 0;
    return whole_decimal(v, &n) && n >= 16 && n <= 240 ? static_cast<int32_t>(n) : 40;
}

// The range 1 to 1023 is what fits in the ten button bits; other text gives 144.
uint16_t nes_netplay_rb_inject_bits() {
    long n = 0;
    return whole_decimal(getenv("NES_RB_INJECT_BITS"), &n) && n >= 1 && n <= 1023 ? static_cast<uint16_t>(n) : 144;
}

const QnetRbHostOps* nes_netplay_rb_host_ops() { return &kOps; }

namespace {

// NES_NET_SHOT_TICK, read once: -1 never.
long shot_tick() {
    // -2 marks the variable as not yet read, which keeps it apart from -1, the answer for unset or
    // empty.
    static long tick = -2;
    if (tick == -2) {
        const char* v = getenv("NES_NET_SHOT_TICK");
        char* end = nullptr;
        tick = v && *v ? strtol(v, &end, 10) : -1;
    }
    return tick;
}

// Gives 0 without a started engine, so nes_netplay_draining and nes_netplay_drained then both
// answer no.
int drain_state() {
    if (!g_rb.engine || !qnet_rb_started(g_rb.engine)) return 0;
    return (int)qnet_rb_drain_state(g_rb.engine);
}

} // namespace

// Series percentiles over the last min(count, capacity) samples.
static void series_percentiles(const NesNetFrameSeries* s, unsigned* p50, unsigned* p99) {
    // The count can exceed the 8192 stored samples, so it is capped here. For 100 samples the
    // indexes are 99 / 2 = 49 for p50 and 98 for p99, since 99 * 0.99 = 98.01 is cut down.
    size_t k = std::min<uint64_t>(s->count, 8192);
    *p50 = *p99 = 0;
    if (!k) return;
    // Sorting a copy leaves the series in recording order. The copy is static because 8192
    // four-byte samples take 32 KB, a lot for the stack; calls must therefore not overlap.
    static uint32_t sorted[8192];
    std::copy(s->us, s->us + k, sorted);
    std::sort(sorted, sorted + k);
    *p50 = sorted[(k - 1) / 2];
    *p99 = sorted[static_cast<size_t>((k - 1) * 0.99)];
}

// Copies the record but not what it points to: the session, seat and delay variables must outlive
// the engine's use of them. Null unbinds, after which nes_netplay_rb_start refuses.
void nes_netplay_rb_bind(const NesRbBinding* binding) {
    if (binding) g_rb.binding = *binding;
    else memset(&g_rb.binding, 0, sizeof g_rb.binding);
    g_rb.bound = binding != nullptr;
}

// Creates the engine on first need, so identity and session text can be set before the first
// start; nes_netplay_rb_start reuses the same record.
static bool ensure_engine() {
    if (!g_rb.engine) g_rb.engine = qnet_rb_new();
    return g_rb.engine != nullptr;
}

void nes_netplay_set_identity(uint32_t build, uint32_t rom) {
    if (ensure_engine()) qnet_rb_set_identity(g_rb.engine, build, rom);
}

void nes_netplay_set_modset(const char* text, int (*check)(const char*, char*, int),
                            int (*adopt)(const char*, char*, int)) {
    if (ensure_engine()) qnet_rb_set_modset(g_rb.engine, text, check, adopt);
}

// Leaves the engine and the binding alone, because both are set up before the start that calls
// this.
static void clear_rb_state() {
    if (g_rb.ring) qnet_snapring_destroy(g_rb.ring);
    g_rb.ring = nullptr;
    g_rb.depth = 0;
    memset(g_rb.rows, 0, sizeof g_rb.rows);
    g_rb.tick = 0;
    g_rb.last_result = 0;
    memset(g_rb.grades, 0, sizeof g_rb.grades);
    g_rb.replays_changed = g_rb.replays_same = 0;
}

int nes_netplay_rb_start() {
    ensure_engine();
    // A run still in progress is ended before clear_rb_state frees the ring that its snapshot
    // operations use.
    if (g_rb.engine && qnet_rb_started(g_rb.engine)) qnet_rb_destroy(g_rb.engine);
    clear_rb_state();
    if (!g_rb.engine) {
        fprintf(stderr, "nes_netplay: RB start refused — could not allocate the rollback driver\n");
        return 0;
    }
    if (!g_rb.bound) {
        fprintf(stderr, "nes_netplay: RB start with no session binding — call nes_netplay_rb_bind() first\n");
        return 0;
    }
    // The configured depth sizes the ring and is also given to the engine below, so the two agree;
    // op_snap_reserve is where the ring can grow later.
    g_rb.depth = nes_netplay_rb_snap_depth();
    g_rb.ring = qnet_snapring_create(static_cast<uint32_t>(g_rb.depth));
    if (!g_rb.ring) return 0;
    QnetRbConfig c;
    memset(&c, 0, sizeof c);
    c.session = g_rb.binding.session;
    c.local_slot = g_rb.binding.local_seat;
    c.seats = g_rb.binding.seats;
    c.delay = g_rb.binding.delay;
    c.prediction = g_rb.binding.prediction;
    c.force_turn = g_rb.binding.force_turn;
    c.occupied = g_rb.binding.occupied;
    c.replay_shape = 1;
    // The names follow the order of digest parts 1 to 3; part 0 is the master digest. A changed
    // order would make reports blame the wrong part of the machine.
    c.part_names[0] = "cpu_wram";
    c.part_names[1] = "ppu";
    c.part_names[2] = "apu_io_mods";
    c.snap_depth = g_rb.depth;
    c.log_name = "nes_netplay";
    c.knob_prefix = "NES_RB";
    c.inject_bits = nes_netplay_rb_inject_bits();
    // On failure the ring is released and cleared, so no snapshots stay allocated for a run that
    // never began.
    if (!qnet_rb_start(g_rb.engine, &c, &kOps)) {
        qnet_snapring_destroy(g_rb.ring);
        g_rb.ring = nullptr;
        return 0;
    }
    return 1;
}

// The engine goes first, while its ring still exists. Clearing the pointer makes a second stop
// harmless to the ring.
void nes_netplay_rb_stop() {
    if (g_rb.engine) qnet_rb_destroy(g_rb.engine);
    if (g_rb.ring) qnet_snapring_destroy(g_rb.ring);
    g_rb.ring = nullptr;
}

// The result is kept for tick_bookkeeping, which takes 1 as a fresh tick and 2 as a replayed one.
int nes_netplay_rb_tick() {
    int r = g_rb.engine && qnet_rb_started(g_rb.engine) ? qnet_rb_tick(g_rb.engine) : 0;
    g_rb.last_result = r;
    return r;
}

void nes_netplay_rb_set_last_result(int result) { g_rb.last_result = result; }

QnetRbEngine* nes_netplay_rb_engine() { return g_rb.engine; }

int nes_netplay_draining() { return drain_state() == 1; }
// States 2 and 3 both count as finished.
int nes_netplay_drained() {
    int d = drain_state();
    return d == 2 || d == 3;
}

void nes_netplay_drain() {
    // Only state 0 gets a request, so repeated calls during or after a drain have no effect.
    if (!g_rb.engine || !qnet_rb_started(g_rb.engine) || drain_state() != 0) return;
    fprintf(stderr, "nes_netplay: match tick limit — draining rollback\n");
    qnet_rb_request_quiesce(g_rb.engine);
}

uint32_t nes_netplay_sim_tick() { return nes_net.active && g_rb.engine ? qnet_rb_sim(g_rb.engine) : 0; }

uint32_t nes_netplay_confirmed_through() { return g_rb.engine ? qnet_rb_confirmed_through(g_rb.engine) : 0; }

// Either output may be null. Nothing is written when no fork is known, and the partition is never
// returned as null.
int nes_netplay_last_fork(uint32_t* tick, const char** partition) {
    uint32_t t = 0, ours = 0, peer = 0;
    const char* p = nullptr;
    if (!g_rb.engine || !qnet_rb_last_fork(g_rb.engine, &t, &p, &ours, &peer)) return 0;
    if (tick) *tick = t;
    if (partition) *partition = p ? p : "?";
    return 1;
}

int nes_netplay_last_fork_digests(uint32_t* local, uint32_t* peer) {
    uint32_t t = 0, ours = 0, theirs = 0;
    const char* p = nullptr;
    if (!g_rb.engine || !qnet_rb_last_fork(g_rb.engine, &t, &p, &ours, &theirs)) return 0;
    if (local) *local = ours;
    if (peer) *peer = theirs;
    return 1;
}

// Grades replayed ticks against the digest their fresh run left.
static void tick_bookkeeping() {
    // Any other result skips the grading but still reaches the engine's after-tick call below.
    if (g_rb.last_result == 1 || g_rb.last_result == 2) {
        bool replay = g_rb.last_result == 2;
        uint32_t t = nes_net.published_tick;
        uint32_t m = nes_netplay_digest_master();
        if (shot_tick() >= 0 && static_cast<long>(t) == shot_tick()) {
            uint32_t d[4];
            nes_netplay_digest_parts(d);
            fprintf(stderr, "NET_TICK_DIGEST tick=%u %s master=%08x cpu_wram=%08x ppu=%08x apu_io_mods=%08x\n", t,
                    replay ? "replay" : "live", d[0], d[1], d[2], d[3]);
        }
        // The table holds 512 ticks: tick 513 lands in slot 1 and replaces tick 1, so a replay is
        // graded only if the stored tick matches.
        Grade& g = g_rb.grades[t & 511];
        if (!replay) {
            g.tick = t;
            g.digest = m;
            g.marked = 1;
        } else if (g.marked && g.tick == t) {
            if (debug_rows()) fprintf(stderr, "RB_REPLAY_GRADE tick=%u live=%08x replay=%08x\n", t, g.digest, m);
            if (m == g.digest) ++g_rb.replays_same;
            else ++g_rb.replays_changed;
            // The next replay is compared with this one, not with the first run. Digests A, B, B
            // for one tick therefore count one changed and one same.
            g.digest = m;
        }
    }
    // Cleared so that one engine step is graded at most once.
    g_rb.last_result = 0;
    if (g_rb.engine && qnet_rb_started(g_rb.engine)) qnet_rb_after_tick(g_rb.engine);
}

// Acts only on a frame for which bound_tick_hook published a tick, and takes the flag down first,
// so a second call for the same frame does nothing.
void nes_netplay_after_frame() {
    if (!nes_net.active || !nes_net.tick_published) return;
    nes_net.tick_published = false;
    tick_bookkeeping();
}

// Needs the live session flag, so it must run before nes_net_clear_state; afterwards it prints
// nothing.
void nes_netplay_timing_report() {
    if (!nes_net.active || !g_rb.engine) return;
    QnetRbEngine* e = g_rb.engine;
    fprintf(stderr,
            "NETPLAY_DRIVER sim=%u episodes=%u invents=%u promotes=%u resim_ticks=%llu desyncs=%u replays_changed=%u "
            "replays_same=%u confirmed=%u rtt_ms=%u fork_bound_ms=%u\n",
            qnet_rb_sim(e), qnet_rb_episode_count(e), qnet_rb_invent_count(e), qnet_rb_promote_count(e),
            static_cast<unsigned long long>(qnet_rb_resim_ticks(e)), qnet_rb_fork_count(e), g_rb.replays_changed,
            g_rb.replays_same, qnet_rb_confirmed_through(e), qnet_rb_rtt_ms(e), qnet_rb_fork_bound_ms(e));
    unsigned l50, l99, r50, r99;
    const NesNetFrameSeries* live = nes_netplay_frame_series(0);
    const NesNetFrameSeries* replay = nes_netplay_frame_series(1);
    series_percentiles(live, &l50, &l99);
    series_percentiles(replay, &r50, &r99);
    fprintf(stderr, "NETPLAY_FIELDS live=%llu live_us p50=%u p99=%u replay=%llu replay_us p50=%u p99=%u\n",
            static_cast<unsigned long long>(live->count), l50, l99, static_cast<unsigned long long>(replay->count), r50,
            r99);
    fflush(stdout);
    nes_netplay_state_timing_line("netplay");
    fflush(stdout);
    fprintf(stderr, "RB_BRIDGE cycle_frame_returns=1 native_stack_snapshot=0\n");
}

void nes_netplay_report() { nes_netplay_timing_report(); }
