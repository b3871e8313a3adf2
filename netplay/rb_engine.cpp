// Rollback engine: start with its refusals, the knobs, stop, log lines,
// the live session binding and the accessors.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/rb_engine_record.h"
#include "netplay/rb_pacing.h"
#include "platform/text_copy.h"

// [SECTION] binding and helpers

QnetSession* qnet_rb_session(const QnetRbEngine* e) { return e->cfg.session ? *e->cfg.session : nullptr; }

// An absent or too large slot falls back to seat 0, but 8 itself passes. Since the seat count
// never exceeds 8, slot 8 is always outside the seats, which qnet_rb_read_knobs treats as an
// observer.
uint32_t qnet_rb_local_seat(const QnetRbEngine* e) {
    if (!e->cfg.local_slot || *e->cfg.local_slot > 8) return 0;
    return *e->cfg.local_slot;
}

// The clamp keeps every seat index below 8, the size of the per-seat arrays and masks: a
// configured -3 gives 1 seat, 12 gives 8.
uint32_t qnet_rb_seat_count(const QnetRbEngine* e) {
    if (!e->cfg.seats) return 2;
    int32_t n = *e->cfg.seats;
    return static_cast<uint32_t>(n < 1 ? 1 : n > 8 ? 8 : n);
}

int32_t qnet_rb_delay(const QnetRbEngine* e) {
    if (!e->cfg.delay) return 2;
    return *e->cfg.delay < 0 ? 0 : *e->cfg.delay;
}

// The range test comes first, so the shift is at most 7. With 3 seats and occupied 0b101, seats 0
// and 2 take part and seat 1 does not.
bool qnet_rb_participates(const QnetRbEngine* e, uint32_t seat) {
    return seat < qnet_rb_seat_count(e) && (e->cfg.occupied == 0 || ((e->cfg.occupied >> seat) & 1u));
}

// Built anew from the live binding on each call. With 3 seats, all taking part, and local seat 1
// the mask is 0b101. An observer's own seat lies outside the loop, so its mask holds every
// participating seat.
uint32_t qnet_rb_peer_mask(const QnetRbEngine* e) {
    uint32_t mask = 0, local = qnet_rb_local_seat(e);
    for (uint32_t seat = 0; seat < qnet_rb_seat_count(e); ++seat)
        if (seat != local && qnet_rb_participates(e, seat)) mask |= 1u << seat;
    return mask;
}

int qnet_rb_peer_count(const QnetRbEngine* e) { return __builtin_popcount(qnet_rb_peer_mask(e)); }

uint32_t qnet_rb_now(const QnetRbEngine* e) { return e->ops.now_ms ? e->ops.now_ms(e->ops.user) : 0; }

// True for a pinned knob, a running cooldown or a drain promise. The cooldown ends when sim
// reaches lockstep_until: with 300, tick 299 is still in lockstep and tick 300 is not.
bool qnet_rb_lockstep_active(const QnetRbEngine* e) {
    // Once the drain's promise is out no correction can open, so no row is guessed.
    return e->knobs.lockstep_pinned || (e->lockstep_until && e->sim < e->lockstep_until) || qnet_rb_promised(e);
}

// [SECTION] log lines

static void emit(const QnetRbEngine* e, const char* text) {
    // A null engine or a host without a log callback falls back to stderr, so refusals can be
    // reported before any host is bound.
    if (e && e->ops.log) {
        e->ops.log(e->ops.user, text);
        return;
    }
    fputs(text, stderr);
    fflush(stderr);
}

void qnet_rb_log(const QnetRbEngine* e, const char* fmt, ...) {
    char buf[4096];
    const char* name = e && e->cfg.log_name ? e->cfg.log_name : "qnet_rb";
    int n = snprintf(buf, sizeof(buf), "%s: ", name);
    // snprintf returns the length it wanted, not what it wrote. A name too long for the buffer
    // therefore drops the prefix; otherwise the size left for the message would wrap around.
    // Longer messages are cut to the buffer.
    if (n < 0 || n >= static_cast<int>(sizeof(buf))) n = 0;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf + n, sizeof(buf) - static_cast<size_t>(n), fmt, ap);
    va_end(ap);
    emit(e, buf);
}

// For lines that carry their own tag, such as "rbe:", and so must not get the log name in front.
void qnet_rb_log_raw(const QnetRbEngine* e, const char* fmt, ...) {
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    emit(e, buf);
}

// [SECTION] knobs

// The knob's text: "<prefix>_<NAME>" first, then "QNET_RB_<NAME>" only when
// the first does not exist. An empty variable counts as unset. `used` gets
// the name looked up last.

static const char* knob_text(const QnetRbEngine* e, const char* name, char* used, size_t used_size) {
    char first[160];
    const char* prefix = e->cfg.knob_prefix;
    if (prefix && *prefix) {
        snprintf(first, sizeof(first), "%s_%s", prefix, name);
        const char* v = getenv(first);
        // Existing but empty is enough to end the search: with prefix "GAME", an empty
        // GAME_PREDICTION hides QNET_RB_PREDICTION=8 and the caller gets its default. The returned
        // text belongs to the environment, so callers parse or copy it at once.
        if (v) {
            plat_copy_text(used, used_size, first);
            return *v ? v : nullptr;
        }
    }
    snprintf(first, sizeof(first), "QNET_RB_%s", name);
    plat_copy_text(used, used_size, first);
    const char* v = getenv(first);
    return v && *v ? v : nullptr;
}

// A whole decimal number inside [lo, hi], else the default.
static long knob_number(const QnetRbEngine* e, const char* name, long lo, long hi, long fallback, char* used = nullptr,
                        size_t used_size = 0) {
    const char* v = knob_text(e, name, used, used_size);
    if (!v) return fallback;
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    // Rejects text without digits, trailing characters and values out of range, which are not
    // clamped: "12ms" and, for a limit of 32, "40" both give the fallback. An overflowing number
    // saturates in strtol and fails the range test too. The fallback itself is not range-checked.
    if (end == v || *end || n < lo || n > hi) return fallback;
    return n;
}

// Leading digits; negative counts as 0.
static int knob_leading(const QnetRbEngine* e, const char* name) {
    const char* v = knob_text(e, name, nullptr, 0);
    if (!v) return 0;
    long n = strtol(v, nullptr, 10);
    // Unlike knob_number, this accepts trailing text: "3x" gives 3, text without digits gives 0,
    // and a huge value stops at the largest int.
    return n < 0 ? 0 : n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n);
}

// A configured value counts from 2 up. Otherwise the window follows the delay, as delay + 4 kept
// within 6..16: delay 1 gives 6, 5 gives 9, 20 gives 16. An absent delay gives 6, the same as the
// assumed delay of 2.
static int default_prediction(const QnetRbEngine* e) {
    if (e->cfg.prediction && *e->cfg.prediction >= 2) return *e->cfg.prediction;
    if (!e->cfg.delay) return 6;
    int d = *e->cfg.delay < 0 ? 0 : *e->cfg.delay;
    int p = d + 4;
    return p < 6 ? 6 : p > 16 ? 16 : p;
}

// Needs cfg in place, because the prefix, the prediction default and the observer test read it. It
// runs once per start, so a changed environment variable takes effect at the next start.
void qnet_rb_read_knobs(QnetRbEngine* e) {
    QnetRbKnobs& k = e->knobs;
    k.prediction = static_cast<int>(knob_number(e, "PREDICTION", 1, 32, default_prediction(e)));
    k.snap_interval = static_cast<uint32_t>(knob_number(e, "SNAP_INTERVAL", 1, 16, 1));
    k.episode_timeout_ms = static_cast<uint32_t>(knob_number(e, "EPISODE_TIMEOUT_MS", 100, 30000, 2000));
    k.lockstep_ticks = static_cast<uint32_t>(knob_number(e, "LOCKSTEP_TICKS", 0, 600, 60));
    const char* lockstep = knob_text(e, "LOCKSTEP", k.lockstep_name, sizeof(k.lockstep_name));
    // Only the first character decides: "1" and "off" both pin lockstep, while "0" and "01" do
    // not.
    k.lockstep_pinned = lockstep && *lockstep && *lockstep != '0';
    k.force_fork = knob_leading(e, "FORCE_FORK");
    k.force_mispredict = knob_leading(e, "FORCE_MISPREDICT");
    k.force_boot_fork = static_cast<int>(knob_number(e, "FORCE_BOOT_FORK", 0, 1, 0));
    k.force_mod_mismatch = static_cast<int>(knob_number(e, "FORCE_MOD_MISMATCH", 0, 1, 0));
    const char* modset = knob_text(e, "FORCE_MODSET", nullptr, 0);
    // Text that does not fit with its terminator is ignored as a whole, not cut, since a shortened
    // mod set would be a different one. The field then stays empty from the start's zeroing.
    if (modset && strlen(modset) <= 1023) snprintf(k.force_modset, sizeof(k.force_modset), "%s", modset);
    k.allow_boot_fork = static_cast<int>(
        knob_number(e, "ALLOW_BOOT_FORK", 0, 1, 0, k.allow_boot_fork_name, sizeof(k.allow_boot_fork_name)));
    k.allow_mod_mismatch = static_cast<int>(
        knob_number(e, "ALLOW_MOD_MISMATCH", 0, 1, 0, k.allow_mod_mismatch_name, sizeof(k.allow_mod_mismatch_name)));
    k.tip_runway = static_cast<uint32_t>(knob_number(e, "TIP_RUNWAY", 0, 32, 12));
    // A local slot at or beyond the seat count, such as slot 2 of 2 seats, plays no seat and is
    // held to lockstep. This comes after the LOCKSTEP knob so that a variable that already pinned
    // it keeps its name in the log.
    if (qnet_rb_local_seat(e) >= qnet_rb_seat_count(e) && !k.lockstep_pinned) {
        k.lockstep_pinned = 1;
        snprintf(k.lockstep_name, sizeof(k.lockstep_name), "observer");
    }
}

// [SECTION] ledger adapters and pacing hooks

static bool adapt_snap_save(void* u, uint32_t tick) {
    // The ledger hands back the engine as its user pointer, and the adapters swap in the host's
    // own. The required callbacks go untested here because start refuses a host without them.
    auto* e = static_cast<QnetRbEngine*>(u);
    return e->ops.snap_save(e->ops.user, tick);
}
static bool adapt_snap_load(void* u, uint32_t tick) {
    auto* e = static_cast<QnetRbEngine*>(u);
    return e->ops.snap_load(e->ops.user, tick);
}
static bool adapt_replay_tick(void* u, uint32_t tick) {
    auto* e = static_cast<QnetRbEngine*>(u);
    // Tested here because start accepts a missing run_tick for the incremental shape; a replay
    // through the ledger then reports failure instead of calling null.
    return e->ops.run_tick && e->ops.run_tick(e->ops.user, tick);
}
static uint32_t adapt_digest(void* u, int index) {
    auto* e = static_cast<QnetRbEngine*>(u);
    // Index 0 or below means the master digest, 1 to 3 pick that part, and anything higher reads
    // part 3. Element 0 of the parts is not reachable this way.
    if (index <= 0) return e->ops.digest_master(e->ops.user);
    uint32_t parts[4] = {};
    e->ops.digest_parts(e->ops.user, parts);
    return parts[index > 3 ? 3 : index];
}
// One peer whose chain has not agreed at the tick is enough to say no. Without peers the loop
// finds nothing to object to and the answer is true.
static bool adapt_agree_through(void* u, uint32_t tick) {
    auto* e = static_cast<QnetRbEngine*>(u);
    uint32_t peers = qnet_rb_peer_mask(e);
    for (int seat = 0; seat < 8; ++seat)
        if (((peers >> seat) & 1u) && !qnet_rb_chain_agreed_at(&e->chains[seat], tick)) return false;
    return true;
}
static bool adapt_row(void* u, int seat, uint32_t tick, QnetRbRow* out) {
    return qnet_rb_row_for(static_cast<QnetRbEngine*>(u), seat, tick, out);
}

static uint32_t hook_now(void* u) { return qnet_rb_now(static_cast<QnetRbEngine*>(u)); }
static uint32_t hook_rtt(void* u) { return static_cast<QnetRbEngine*>(u)->rtt_ms; }
// Covers sealing, replaying and verifying. Tiphold, stage 4, is left to hook_tip_hold, so pacing
// sees the two as separate states.
static int hook_episode_busy(void* u) {
    uint32_t stage = static_cast<QnetRbEngine*>(u)->stage;
    return stage >= 1 && stage <= 3;
}
static int hook_tip_hold(void* u) { return static_cast<QnetRbEngine*>(u)->stage == 4; }
static int hook_lockstep(void* u) { return qnet_rb_lockstep_active(static_cast<QnetRbEngine*>(u)); }
// Meaningful only while hook_lockstep reports true. The pin takes precedence, and every other
// cause, a drain's promise included, reads as the cooldown.
static const char* hook_lockstep_reason(void* u) {
    return static_cast<QnetRbEngine*>(u)->knobs.lockstep_pinned ? "lockstep_pinned" : "desync_cooldown";
}
static int hook_pre_admit(void* u, uint32_t sim, uint32_t wire, const char** reason) {
    return qnet_rb_pre_admit_hold(static_cast<QnetRbEngine*>(u), sim, wire, reason);
}
static uint32_t hook_episodes(void* u) { return static_cast<QnetRbEngine*>(u)->episodes; }
static uint64_t hook_replayed(void* u) { return static_cast<QnetRbEngine*>(u)->resim_ticks; }

// [SECTION] life cycle

QnetRbEngine* qnet_rb_new() {
    auto* e = static_cast<QnetRbEngine*>(calloc(1, sizeof(QnetRbEngine)));
    if (!e) return nullptr;
    // Seat 0 is a real seat, so the zeroed record needs -1 to mean "none" here and in the owed
    // table.
    e->inject_seat = -1;
    for (QnetRbOwed& o : e->owed) o.seat = -1;
    return e;
}

// Releases what a start acquired but does not free the record, so the same engine can be started
// again and its identity and mod set remain. The cleared flags keep a second call from ending the
// replay or unbinding pacing twice.
void qnet_rb_destroy(QnetRbEngine* e) {
    if (!e) return;
    // Runs before sim is cleared, so the host leaves its replay mode with the tick the engine had
    // reached.
    if (e->replay_active && e->ops.resim_end) e->ops.resim_end(e->ops.user, e->sim);
    e->replay_active = 0;
    qnet_rb_ledger_free(e->ledger);
    e->ledger = nullptr;
    // The pacing binding is not tied to an engine argument, so only an engine that completed its
    // start, and thus bound the hooks, may clear it.
    if (e->started) qnet_rbe_bind(nullptr);
    e->started = 0;
    e->sim = 0;
    e->stage = 0;
    e->replay_active = 0;
    e->episodes = e->forks = 0;
    e->resim_ticks = 0;
    e->status = nullptr;
}

// Names the first required callback that is null, or returns null when the set is complete.
// sanitize_row, note_sample, boot_report, log and snap_reserve are not checked and may be absent.
static const char* missing_operation(const QnetRbHostOps& o, uint32_t shape) {
    if (!o.snap_save) return "snap_save";
    if (!o.snap_load) return "snap_load";
    if (!o.snap_has) return "snap_has";
    if (!o.snap_oldest) return "snap_oldest";
    if (!o.snap_drop_after) return "snap_drop_after";
    if (!o.publish) return "publish";
    if (shape != 1 && !o.run_tick) return "run_tick (required by QNET_RB_REPLAY_INLINE)";
    if (!o.resim_begin) return "resim_begin";
    if (!o.resim_end) return "resim_end";
    if (!o.digest_master) return "digest_master";
    if (!o.digest_parts) return "digest_parts";
    if (!o.decode_sample) return "decode_sample";
    if (!o.neutral_row) return "neutral_row";
    if (!o.request_return_to_lobby) return "request_return_to_lobby";
    if (!o.now_ms) return "now_ms";
    return nullptr;
}

// Returns 1 once running and 0 when refused, with started left at 0. The config is copied but its
// pointers are kept, so the values behind them must outlive the run. Neither argument may point
// into this record, which is zeroed before they are copied.
int qnet_rb_start(QnetRbEngine* e, const QnetRbConfig* config, const QnetRbHostOps* ops) {
    if (!e) return 0;
    // Must precede the zeroing, which would otherwise lose the ledger pointer and the flags that
    // tell a replay or a pacing binding is still open.
    qnet_rb_destroy(e);
    // Identity and mod-set settings survive; everything else starts anew.
    size_t keep = offsetof(QnetRbEngine, cfg);
    // Relies on the field order of the record: a setting that should survive a start has to be
    // declared above cfg.
    memset(reinterpret_cast<char*>(e) + keep, 0, sizeof(QnetRbEngine) - keep);
    e->inject_seat = -1;
    e->failed_replay_seat = -1;
    for (QnetRbOwed& o : e->owed) o.seat = -1;
    if (!config || !ops) {
        // Written straight to stderr because the log callback and log name have just been zeroed.
        fprintf(stderr, "qnet_rb: driver start with no %s — refused\n", !config ? "config" : "host");
        fflush(stderr);
        return 0;
    }
    e->cfg = *config;
    e->ops = *ops;
    if (const char* missing = missing_operation(e->ops, e->cfg.replay_shape)) {
        qnet_rb_log(e,
                    "RB start refused — host callback %s is missing. A driver with a hole in its host would run a "
                    "rollback path that cannot work, with no error.\n",
                    missing);
        // Clears the partial host so that later calls on the refused engine find no callback;
        // qnet_rb_now, for example, then returns 0.
        e->ops = QnetRbHostOps{};
        return 0;
    }
    // Only the binding has to exist. The session it points to may still be null, as it is read
    // again on each use.
    if (!e->cfg.session) {
        qnet_rb_log(e, "RB start with no session binding — cfg.session is NULL, so there is no wire to run an "
                       "episode over.\n");
        return 0;
    }
    qnet_rb_read_knobs(e);
    if (e->knobs.lockstep_pinned)
        qnet_rb_log_raw(e, "rbe: LOCKSTEP pinned on — remote input is never predicted (%s)\n", e->knobs.lockstep_name);
    if (e->knobs.force_fork)
        qnet_rb_log_raw(e, "rbe: FORCE FORK every %d baseline exchange (validation only)\n", e->knobs.force_fork);
    if (e->knobs.force_mispredict)
        qnet_rb_log_raw(e, "rbe: FORCE MISPREDICT every %d remote row (validation only)\n", e->knobs.force_mispredict);

    uint32_t local = qnet_rb_local_seat(e), seats = qnet_rb_seat_count(e);
    QnetRbLedgerConfig lc{};
    lc.local_seat = local;
    lc.delay = qnet_rb_delay(e);
    lc.seats = seats;
    lc.runway = e->knobs.tip_runway;
    // The longest span is never below 16 and follows a larger runway: runway 12 gives 16, runway
    // 24 gives 24.
    lc.longest_span = e->knobs.tip_runway > 16 ? e->knobs.tip_runway : 16;
    lc.occupied = e->cfg.occupied;
    QnetRbLedgerAdapters ad{e, adapt_snap_save, adapt_snap_load, adapt_replay_tick, adapt_digest, adapt_agree_through,
                            adapt_row};
    e->ledger = qnet_rb_episode_create(&lc, &ad);
    if (!e->ledger) {
        qnet_rb_log(e, "RB start refused — rollback session rejected slot=%u slots=%u\n", local, seats);
        return 0;
    }
    qnet_rb_store_init(&e->store, seats);
    for (QnetRbDigestChain& c : e->chains) qnet_rb_chain_clear(&c);
    // Seeds every seat with the host's neutral row, both as its neutral default and as its row for
    // tick 0. The tick and flags are set after the callback, so tick 0 counts as a present, real
    // row whatever the host wrote there.
    for (uint32_t seat = 0; seat < seats; ++seat) {
        QnetRbRow n{};
        e->ops.neutral_row(e->ops.user, static_cast<int>(seat), &n);
        n.tick = 0;
        n.present = 1;
        n.predicted = 0;
        qnet_rb_store_set_neutral(&e->store, static_cast<int>(seat), &n);
        qnet_rb_store_put(&e->store, static_cast<int>(seat), &n);
    }
    e->pacing_enabled = 1;
    // Delay, prediction, slot and the enabled flag go in as pointers, so pacing can follow later
    // changes. Some point into the engine record, which must therefore stay allocated until
    // destroy unbinds the hooks.
    QnetRbePacingHooks hooks{};
    hooks.session = e->cfg.session;
    hooks.delay = e->cfg.delay;
    hooks.prediction = &e->knobs.prediction;
    hooks.local_slot = e->cfg.local_slot;
    hooks.force_turn = e->cfg.force_turn;
    hooks.enabled = &e->pacing_enabled;
    hooks.user = e;
    hooks.now_ms = hook_now;
    hooks.rtt_ms = hook_rtt;
    hooks.episode_busy = hook_episode_busy;
    hooks.tip_hold = hook_tip_hold;
    hooks.lockstep = hook_lockstep;
    hooks.lockstep_reason = hook_lockstep_reason;
    hooks.desync_hold = hook_lockstep;
    hooks.pre_admit_hold = hook_pre_admit;
    hooks.episodes_opened = hook_episodes;
    hooks.replayed_ticks = hook_replayed;
    qnet_rbe_bind(&hooks);
    if (QnetSession* s = qnet_rb_session(e)) {
        uint32_t peers = qnet_rb_peer_mask(e);
        // With exactly one peer its seat number is the lowest set bit: mask 0b10 gives 1. With
        // none or several there is no single seat to filter on, and -1 is passed.
        qnet_session_set_peer_filter(s, __builtin_popcount(peers) == 1 ? __builtin_ctz(peers) : -1);
    }
    // Set only after the hooks are bound, as destroy uses this flag to decide whether to unbind
    // them.
    e->started = 1;
    e->sim = 0;
    e->stage = 0;
    e->status = nullptr;
    // A negative depth counts as 0, so the reach in the log cannot wrap: interval 2 and depth 64
    // reach 128 ticks.
    uint32_t depth = e->cfg.snap_depth > 0 ? static_cast<uint32_t>(e->cfg.snap_depth) : 0;
    qnet_rb_log(e,
                "ROLLBACK start slot=%d slots=%d D=%d P=%d snap_interval=%u snap_depth=%u (reach %u ticks) "
                "tip_runway=%u\n",
                static_cast<int>(local), static_cast<int>(seats), static_cast<int>(qnet_rb_delay(e)),
                e->knobs.prediction, e->knobs.snap_interval, depth, e->knobs.snap_interval * depth, e->knobs.tip_runway);
    if (e->cfg.replay_shape == 1) qnet_rb_log(e, "RB replay shape: incremental (one replayed tick per host iteration)\n");
    return 1;
}

void qnet_rb_set_identity(QnetRbEngine* e, uint32_t build, uint32_t content) {
    if (!e) return;
    e->build_digest = build;
    e->content_digest = content;
}

// The text is copied, with null stored as empty and anything beyond the field cut. The two
// callbacks are kept as pointers across starts, so they must stay callable.
void qnet_rb_set_modset(QnetRbEngine* e, const char* text, int (*check)(const char*, char*, int),
                        int (*apply)(const char*, char*, int)) {
    if (!e) return;
    snprintf(e->modset, sizeof(e->modset), "%s", text ? text : "");
    e->modset_check = check;
    e->modset_apply = apply;
}

void qnet_rb_set_admit_limit(QnetRbEngine* e, uint32_t tick) {
    if (e) e->admit_limit = tick;
}

// [SECTION] accessors

uint32_t qnet_rb_sim(const QnetRbEngine* e) { return e ? e->sim : 0; }
uint32_t qnet_rb_confirmed_through(const QnetRbEngine* e) { return e ? qnet_rb_ledger_watermark(e->ledger) : 0; }
uint32_t qnet_rb_episode_count(const QnetRbEngine* e) { return e ? e->episodes : 0; }
uint32_t qnet_rb_fork_count(const QnetRbEngine* e) { return e ? e->forks : 0; }
uint64_t qnet_rb_resim_ticks(const QnetRbEngine* e) { return e ? e->resim_ticks : 0; }
uint32_t qnet_rb_invent_count(const QnetRbEngine* e) { return e ? e->store.invented : 0; }
uint32_t qnet_rb_promote_count(const QnetRbEngine* e) { return e ? e->store.promoted : 0; }
uint32_t qnet_rb_rtt_ms(const QnetRbEngine* e) { return e ? e->rtt_ms : 0; }
const char* qnet_rb_refusal(const QnetRbEngine* e) { return e ? e->refusal : nullptr; }
const char* qnet_rb_status(const QnetRbEngine* e) { return e ? e->status : nullptr; }
int qnet_rb_started(const QnetRbEngine* e) { return e ? e->started : 0; }
int qnet_rb_prediction(const QnetRbEngine* e) { return e ? e->knobs.prediction : 0; }
uint32_t qnet_rb_snap_interval(const QnetRbEngine* e) { return e ? e->knobs.snap_interval : 0; }

int qnet_rb_lockstep_pinned(const QnetRbEngine* e, const char** name) {
    if (!e) return 0;
    // Filled in even when lockstep is not pinned; it is then the variable looked up last. The
    // pointer leads into the record, and the next start overwrites the text.
    if (name) *name = e->knobs.lockstep_name;
    return e->knobs.lockstep_pinned;
}

bool qnet_rb_last_fork(const QnetRbEngine* e, uint32_t* tick, const char** partition, uint32_t* ours, uint32_t* peer) {
    // On false the out values are left untouched, so callers must test the result before reading
    // them.
    if (!e || !e->last_fork.seen) return false;
    if (tick) *tick = e->last_fork.tick;
    if (partition) *partition = e->last_fork.partition;
    if (ours) *ours = e->last_fork.ours;
    if (peer) *peer = e->last_fork.peer;
    return true;
}

uint32_t qnet_rb_stage(const QnetRbEngine* e) { return e ? e->stage : 0; }

uint32_t qnet_rb_digest_requests(const QnetRbEngine* e) { return e ? e->digest_requests : 0; }

uint32_t qnet_rb_owed_count(const QnetRbEngine* e) {
    if (!e) return 0;
    uint32_t n = 0;
    // A tick lives in the slot of its low seven bits, so tick 300 belongs in slot 44. An entry
    // counts only when it names a seat and sits in its own slot.
    for (uint32_t i = 0; i < QNET_RB_WINDOW; ++i) n += e->owed[i].seat >= 0 && (e->owed[i].tick & 127u) == i;
    return n;
}

bool qnet_rb_chain_agreed_through(const QnetRbEngine* e, int seat, uint32_t* tick) {
    // The valid flag separates a chain agreed through tick 0 from one that has agreed on nothing
    // yet.
    if (!e || seat < 0 || seat > 7 || !e->chains[seat].agreed_valid) return false;
    if (tick) *tick = e->chains[seat].agreed;
    return true;
}

bool qnet_rb_local_digest(const QnetRbEngine* e, uint32_t tick, uint32_t* digest) {
    if (!e) return false;
    uint32_t peers = qnet_rb_peer_mask(e);
    // Without peers there is no chain to read, and __builtin_ctz is undefined for 0. Otherwise the
    // lowest set bit picks the chain: peers 0b110 use chain 1.
    if (!peers) return false;
    return qnet_rb_chain_local(&e->chains[__builtin_ctz(peers)], tick, digest);
}
