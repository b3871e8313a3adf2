// Pacing and input delay: binding, the knobs, timesync pacing and its debt,
// the cushion rebuild, the delay commit with its floor, the automatic and
// adaptive delay, the scorecard and the rate-limited lines.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "netplay/rb_pacing_state.h"

// The state of one binding, shared by everything below. qnet_rbe_pace is the per-attempt entry: it
// returns 1 to hold the tick or 0 to let it go on, and on the way it keeps the statistics,
// proposes delays and ends a cushion rebuild. Mispredictions and a negative lead add debt in
// milliseconds, which timesync_hold pays off as short holds. The arrival window filled by
// scorecard gives auto_delay its transit estimate, which cushion then uses. qnet_rbe_bind must
// come first, since it clears this state and pacing does nothing while unbound.
QnetRbeState g_rbe;

namespace {

// Kept apart from g_rbe so that a new bind, which clears g_rbe, neither loses the settings nor
// reads the environment again.
QnetRbeKnobs g_knobs;

constexpr int32_t kFloorD = 5;
constexpr int32_t kMaxAutoD = 16;

// The RBE_ name, else the PSX_ one when the first is unset or empty.
const char* knob_value(const char* name, const char* fallback) {
    const char* v = getenv(name);
    if (v && *v) return v;
    v = getenv(fallback);
    return v && *v ? v : nullptr;
}

// Text that is not a number parses as 0, so a switch set to "on" reads as off; an unset or empty
// variable gives `unset`.
long knob_number(const char* name, const char* fallback, long unset) {
    const char* v = knob_value(name, fallback);
    return v ? strtol(v, nullptr, 10) : unset;
}

long clamp_long(long v, long lo, long hi) { return v < lo ? lo : v > hi ? hi : v; }

void read_knobs() {
    QnetRbeKnobs& k = g_knobs;
    // Carried across the reset so that the delay floor line is logged once however often the delay
    // is committed; qnet_rbe_reread_knobs clears it first to allow the line again.
    uint8_t floor_logged = k.floor_logged;
    k = QnetRbeKnobs{};
    k.floor_logged = floor_logged;
    k.read = 1;
    k.zero_delay = knob_number("RBE_RB_ZERO_DELAY", "PSX_RB_ZERO_DELAY", 0) != 0;
    k.timesync = knob_number("RBE_RB_TIMESYNC", "PSX_RB_TIMESYNC", 1) != 0;
    k.auto_delay = knob_number("RBE_RB_AUTO_DELAY", "PSX_RB_AUTO_DELAY", 1) != 0;
    k.adapt_delay = knob_number("RBE_RB_ADAPT_DELAY", "PSX_RB_ADAPT_DELAY", 1) != 0;
    const char* diag = knob_value("RBE_CROSS_OS_PACING_DIAG", "PSX_NETPLAY_CROSS_OS_PACING_DIAG");
    // Stricter than the other switches: the value must be exactly "1", where the others take any
    // nonzero number.
    k.diag = diag && strcmp(diag, "1") == 0;
    k.grace_floor = static_cast<int32_t>(
        clamp_long(knob_number("RBE_RB_INVENT_GRACE_MS", "PSX_RB_INVENT_GRACE_MS", 8), 0, 200));
    k.gap1_invent = knob_number("RBE_RB_GAP1_INVENT", "PSX_RB_GAP1_INVENT", 1) != 0;
    long flat = knob_number("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS", -1);
    // -1 means unset and keeps the adaptive split. A negative value that was really given is
    // clamped instead, so -5 becomes a flat cap of 0 ms and 90 becomes 40.
    k.gap1_flat_ms = flat < 0 && !knob_value("RBE_RB_GAP1_GRACE_MS", "PSX_RB_GAP1_GRACE_MS")
                         ? -1
                         : static_cast<int32_t>(clamp_long(flat, 0, 40));

    if (k.zero_delay)
        qnet_rbe_line("rbe: consumption ZERO-DELAY (legacy: guest tick T plays wire T+D sampled the same admit — no "
                      "cushion, permanent pred_depth 1)\n");
    else
        qnet_rbe_line("rbe: consumption REAL-DELAY (§44: guest tick T plays wire T; local sample stored at T+D — D is "
                      "a real cushion; RBE_RB_ZERO_DELAY=1 restores legacy)\n");
    if (k.auto_delay)
        qnet_rbe_line("rbe: auto delay ON (§57: D provisioned from arrival misses/lateness, host-proposed; "
                      "RBE_RB_AUTO_DELAY=0 off)\n");
    qnet_rbe_line("rbe: invent grace floor=%d ms (minimum stall before hold-last invent; RBE_RB_INVENT_GRACE_MS — "
                  "actual per-stall budget scales up from measured/synth RTT, see 'rb invent grace budget' lines; "
                  "gap=1 uses a short cap, see §23)\n",
                  k.grace_floor);
    qnet_rbe_line("rbe: gap1 invent %s (short grace then invent while remote_lead healthy%s)\n",
                  k.gap1_invent ? "ON" : "OFF", k.gap1_invent ? "" : "; RBE_RB_GAP1_INVENT=0");
    if (k.gap1_flat_ms >= 0)
        qnet_rbe_line("rbe: gap1 invent grace cap=%d ms (RBE_RB_GAP1_GRACE_MS override; §28 adaptive split "
                      "disabled)\n",
                      k.gap1_flat_ms);
    else
        qnet_rbe_line("rbe: gap1 invent grace: adaptive §28 split (healthy/advancing tip waits a few ms; stale tip "
                      "invents now; RBE_RB_GAP1_GRACE_MS forces a flat cap)\n");
}

// EMA of an interval sample: the first as is, then (sample + 3 x old) / 4.
void ema4(uint32_t* ema, uint32_t sample) { *ema = *ema ? (sample + 3 * *ema) / 4 : sample; }

// True when nothing has been stamped yet or at least `ms` have passed. The unsigned difference
// holds across a wrap of the clock: from 0xFFFFFFF0 to 0x10 counts 32 ms.
bool since(uint8_t valid, uint32_t at, uint32_t ms) { return !valid || qnet_rbe_now() - at >= ms; }

// These three read as false when their hook is not set, so a missing hook means no episode, no tip
// hold and no lockstep.
bool episode_busy() { return qnet_rbe_hook(g_rbe.hooks.episode_busy); }
bool tip_hold() { return qnet_rbe_hook(g_rbe.hooks.tip_hold); }
bool lockstep() { return qnet_rbe_hook(g_rbe.hooks.lockstep); }
int32_t prediction() { return g_rbe.hooks.prediction ? *g_rbe.hooks.prediction : 0; }
// transit16 counts sixteenths of a tick, so 40 reads as 2.5 ticks. The -1 before the first
// estimate goes to log lines only.
double transit_ticks() { return g_rbe.transit_valid ? g_rbe.transit16 / 16.0 : -1.0; }

// Times how often the peer's newest tick changes. Calls that see the same tick return early, so
// tip_changed_ms stays the moment of the last change, which qnet_rbe_tip_age relies on.
void track_tip(const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    uint32_t now = qnet_rbe_now();
    // The first tick seen has no earlier one to measure from, so it only sets the starting point.
    if (!r.tip_init) {
        r.tip_init = 1;
        r.tip_last = stats->remote_newest;
        r.tip_changed_ms = now;
        return;
    }
    if (stats->remote_newest == r.tip_last) return;
    uint32_t dt = now - r.tip_changed_ms;
    // Gaps of 0 ms or above 250 ms are stalls or bursts rather than a rhythm and stay out of the
    // average, yet the stamp below still moves. With an average of 16, a gap of 20 gives (20 + 48)
    // / 4 = 17.
    if (dt >= 1 && dt <= 250) ema4(&r.tip_ema, dt);
    r.tip_last = stats->remote_newest;
    r.tip_changed_ms = now;
}

// Timesync pacing: 1 while a shave of the debt holds this wire tick.
bool timesync_hold(uint32_t wire) {
    QnetRbeState& r = g_rbe;
    uint32_t now = qnet_rbe_now();
    // Debt is paid once per wire tick. While the hold lasts the caller comes back with the same
    // wire tick, skips this block and meets only the deadline test below.
    if (!r.wire_valid || wire != r.last_wire) {
        uint32_t dt = now - r.last_wire_ms;
        // Only a step of exactly one wire tick measures the tick length; a jump would count
        // several ticks as one.
        if (r.wire_valid && wire == r.last_wire + 1 && dt >= 1 && dt <= 250)
            r.tick_ema = r.tick_ema ? (7 * r.tick_ema + dt) / 8 : dt;
        r.wire_valid = 1;
        r.last_wire = wire;
        r.last_wire_ms = now;
        if (r.debt > 0) {
            // A debt of 20 ms is paid as 6, 6, 6 and 2 over four wire ticks, so the slowdown is
            // spread out instead of landing as one long stall.
            uint32_t shave = r.debt < 6 ? r.debt : 6;
            if (!r.ts_logged) {
                qnet_rbe_line("rbe: timesync pacing (debt=%u ms tick=%u ms — shaving <=6 ms/tick)\n", r.debt,
                              r.tick_ema);
                r.ts_logged = 1;
            }
            // Taken off when the hold starts, not when it ends; the deadline alone decides how
            // long the tick waits.
            r.debt -= shave;
            if (r.debt == 0) r.ts_logged = 0;
            r.shaving = 1;
            r.shave_deadline = now + shave;
        }
    }
    // The signed difference keeps the comparison right when the deadline lies beyond a wrap of the
    // clock.
    if (r.shaving && static_cast<int32_t>(now - r.shave_deadline) < 0) return true;
    r.shaving = 0;
    return false;
}

// Three measured ticks, for example 48 ms at 16 ms per tick, or 50 ms until a tick has been
// measured.
uint32_t debt_cap() { return g_rbe.tick_ema ? 3 * g_rbe.tick_ema : 50; }

// Turns a lasting negative lead into debt. Calls that pacing holds never get here, so the streak
// counts only calls that were let through.
void phase_debt(const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    // Leads during a correction, a tip hold or lockstep don't show a steady phase error, so they
    // end the streak just as a lead of zero or more does.
    if (episode_busy() || tip_hold() || lockstep() || stats->lead >= 0) {
        r.neg_streak = 0;
        return;
    }
    ++r.neg_streak;
    // Adds debt at streaks of 8, 12, 16 and so on; between these the earlier debt has time to take
    // effect.
    if (r.neg_streak < 8 || (r.neg_streak - 8) % 4 != 0) return;
    uint32_t o = 8;
    // Half a tick within 4 to 12 ms: 16 ms ticks add 8 ms. Without a measured tick the 8 above
    // stands.
    if (r.tick_ema) o = static_cast<uint32_t>(clamp_long(r.tick_ema / 2, 4, 12));
    r.debt = r.debt + o > debt_cap() ? debt_cap() : r.debt + o;
    // Counts the full amount even when the cap cut what went into the debt, so this total can
    // exceed what was ever owed.
    r.debt_added += o;
}

void runway_and_phase_lines(uint32_t sim, uint32_t wire, const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    if (!since(r.runway_logged, r.runway_ms, 1000)) return;
    r.runway_logged = 1;
    r.runway_ms = qnet_rbe_now();
    uint32_t measured = 0, rtt = qnet_rbe_rtt_estimate(&measured);
    uint32_t tip = stats->remote_newest;
    qnet_rbe_line("rbe: runway sim=%u wire=%u remote_tip=%u D=%d P=%d pred_depth=%u remote_lead=%d runway_rem=%d "
                  "cushion=%d rtt=%u rtt_raw=%u\n",
                  sim, wire, tip, qnet_rbe_delay(), prediction(), wire > tip ? wire - tip : 0, stats->lead,
                  stats->lead, r.rebuilding, rtt, measured);
    int32_t avg = r.lead_count ? static_cast<int32_t>(r.lead_sum / r.lead_count) : 0;
    qnet_rbe_line("rbe: phase ctrl slot=%d sim=%u lead=%d lead_avg=%d lead_min=%d lead_max=%d debt_ms=%u "
                  "debt_added=%u mispredict=%u mispredict_age_avg=%u mispredict_age_max=%u note_late=%u "
                  "suppressed_rb=%u suppressed_off=%u D=%d\n",
                  static_cast<int>(qnet_rbe_local_slot()), sim, stats->lead, avg, r.lead_min, r.lead_max, r.debt,
                  r.debt_added, r.mispredicts, r.mispredicts ? static_cast<uint32_t>(r.age_sum / r.mispredicts) : 0,
                  r.age_max, r.note_late, r.suppressed_rb, r.suppressed_off, qnet_rbe_delay());
    // A zero lead_count makes qnet_rbe_pace take its next lead as both minimum and maximum, so
    // these zeros never count as samples.
    r.lead_min = r.lead_max = 0;
    r.lead_sum = 0;
    r.lead_count = 0;
}

void diag_line(uint32_t sim, int32_t lead) {
    QnetRbeState& r = g_rbe;
    if (!qnet_rbe_knobs().diag || !since(r.diag_logged, r.diag_ms, 1000)) return;
    r.diag_logged = 1;
    r.diag_ms = qnet_rbe_now();
    const QnetRbeInventCounts &c = r.inv, &b = r.diag_base;
    int64_t age = qnet_rbe_tip_age();
    qnet_rbe_line("rbe: cross_os_pacing platform=%s slot=%d sim=%u hr=%u remote_lead=%d D=%d P=%d tip_ema=%u "
                  "tip_age=%u debt_ms=%u d_debt_added=%u d_invent_gap1=%u gap2=%u gap3+=%u grace=%u tip_stale=%u "
                  "runway=%u cushion_wait=%u stall=%s freeze=%d cushion=%d\n",
                  "linux", static_cast<int>(qnet_rbe_local_slot()), sim, 1u, lead, qnet_rbe_delay(), prediction(),
                  r.tip_ema, age < 0 ? 0u : static_cast<uint32_t>(age), r.debt, r.debt_added - r.diag_debt_added,
                  c.invent_gap1 - b.invent_gap1, c.gap2 - b.gap2, c.gap3 - b.gap3, c.gap1_grace - b.gap1_grace,
                  c.tip_stale - b.tip_stale, c.runway_empty - b.runway_empty, c.cushion_wait - b.cushion_wait,
                  r.hold[0] ? r.hold : "-", r.frozen, r.rebuilding);
    // The invent counts run on from the bind; copying them here makes the next line show only what
    // was added since this one.
    r.diag_base = r.inv;
    r.diag_debt_added = r.debt_added;
}

// A window of 120 arrivals is judged at any tick rate. Fewer count when they
// are most of the ticks admitted: late rows make pacing hold, a slow match
// then fills no window of 120, and D would never grow to fit the link. A
// window cut short by corrections (few arrivals for many ticks) still waits.
bool window_judged(uint32_t arrivals, uint32_t ticks) {
    // The second test asks for at least 30 arrivals and 40% of the ticks: 30 in 75 ticks pass (150
    // >= 150), 30 in 76 don't (150 < 152).
    return arrivals > 119 || (arrivals >= 30 && 5ull * arrivals >= 2ull * ticks);
}

// Automatic delay, host only: proposes D from the arrival window.
void auto_delay() {
    QnetRbeState& r = g_rbe;
    const QnetRbePacingHooks& h = r.hooks;
    QnetSession* s = qnet_rbe_session();
    if (!s || !qnet_rbe_knobs().auto_delay || !qnet_rbe_real_delay()) return;
    uint32_t now = qnet_rbe_now();
    // Runs at most once per 5 s, counted from the bind, which stamps auto_last_run.
    if (now - r.auto_last_run < 5000) return;
    r.auto_last_run = now;
    uint32_t n = r.arrivals, misses = r.misses, late_sum = r.late_sum, late_count = r.late_count,
             late_max = r.late_max, ticks = r.window_ticks;
    int64_t lead_sum = r.arr_lead_sum;
    // Cleared whether or not the window is judged, so a rejected window does not leak into the
    // next one.
    r.arrivals = r.misses = r.late_sum = r.late_count = r.late_max = r.window_ticks = 0;
    r.arr_lead_sum = 0;
    // Past this test n is at least 30, which the divisions by n below depend on. A rejected window
    // also breaks a run of equal proposals.
    if (!window_judged(n, ticks)) {
        r.proposal = 0;
        r.repeats = 0;
        return;
    }
    int32_t d = qnet_rbe_delay();
    // Transit in sixteenths of a tick: delay minus average lead minus one tick, kept within 0 to
    // 12 ticks. With D = 8 and an average lead of 3 it is 128 - 48 - 16 = 64, or 4 ticks.
    int64_t x = 16 * static_cast<int64_t>(d) - 16 * lead_sum / n - 16;
    x = x < 0 ? 0 : x > 192 ? 192 : x;
    // Each later window weighs one eighth, so a single odd window moves the estimate little.
    r.transit16 = r.transit_valid ? static_cast<uint32_t>((x + 7 * r.transit16) / 8) : static_cast<uint32_t>(x);
    r.transit_valid = 1;
    // Placed after the estimate because cushion needs it on both sides, while only slot 0 may go
    // on to propose a delay.
    if (qnet_rbe_local_slot() != 0) return;
    uint32_t permille = 1000 * misses / n;
    int64_t lead16 = 16 * lead_sum / n;
    int32_t m = d;
    uint32_t late_avg = late_count ? late_sum / late_count : 0;
    if (permille < 21) {
        // Below 2.1% misses D stays, and it drops by one only with no miss at all and an average
        // lead of at least 3 ticks (48 sixteenths).
        if (misses == 0 && lead16 > 47) m = d - 1;
    } else if (late_count) {
        // In ticks of the full rate: late rows slow the ticks themselves, and
        // a slowed tick would make the same lateness look smaller.
        uint32_t tick = r.tick_ema && r.tick_ema < 17 ? r.tick_ema : 17;
        // Rounded up to whole ticks, then limited to a raise of 1 or 2. An average lateness of 20
        // ms at 17 ms per tick gives 36 / 17 = 2, so D + 2.
        int32_t late_ticks = static_cast<int32_t>((late_avg + tick - 1) / tick);
        m = d + (late_ticks < 1 ? 1 : late_ticks > 2 ? 2 : late_ticks);
    }
    // The lowest D is 5, or 6 with force_turn. The clamps come before the comparison with d, so a
    // delay outside the range is itself a reason to propose a change.
    int32_t low = kFloorD + (h.force_turn ? 1 : 0);
    if (m < low) m = low;
    if (m > kMaxAutoD) m = kMaxAutoD;
    if (m == d) {
        r.proposal = m;
        r.repeats = 0;
        return;
    }
    // Counts windows in a row that ask for the same delay; a different value starts again at 1.
    if (m == r.proposal && r.repeats) ++r.repeats;
    else {
        r.proposal = m;
        r.repeats = 1;
    }
    // Lowering D risks new misses and needs three agreeing windows. The first raise after a bind
    // needs one, and raises after a granted change need two.
    uint32_t need = m < d ? 3 : r.changed ? 2 : 1;
    if (r.repeats < need) return;
    if (r.changed && now - r.last_change < 30000) return;
    // A recent freeze shows the cushion was too thin, so lowering D waits 30 s after it; raising
    // does not.
    if (m < d && r.froze_once && now - r.last_freeze < 30000) return;
    // This only asks the session; the delay in use changes in qnet_rbe_delay_commit. On a refusal
    // the repeats stay, so the next window that agrees asks again.
    if (!qnet_session_request_delay(s, m)) return;
    r.changed = 1;
    r.last_change = now;
    r.proposal = 0;
    r.repeats = 0;
    qnet_rbe_line("rbe: auto delay %d → %d (arrival: miss=%u/%u (%u‰) late avg=%ums max=%ums n=%u lead_avg=%.2f "
                  "transit_est=%.2f ticks)\n",
                  d, m, misses, n, permille, late_avg, late_max, n, static_cast<double>(lead_sum) / n,
                  transit_ticks());
}

// Stores the running totals as a baseline, so that scorecard can print differences. qnet_rbe_bind
// calls it after setting the hooks, because the totals are read through them.
void card_restart(uint32_t now) {
    QnetRbeState& r = g_rbe;
    const QnetRbePacingHooks& h = r.hooks;
    r.card_start = now;
    r.card_episodes = h.episodes_opened ? h.episodes_opened(h.user) : 0;
    r.card_replayed = h.replayed_ticks ? h.replayed_ticks(h.user) : 0;
    r.card_gap1 = r.inv.gap1_legacy;
    r.card_tip_stale = r.inv.tip_stale;
    r.card_misses = 0;
    r.card_lead_min = r.card_lead_max = 0;
    r.card_lead_sum = 0;
    r.card_lead_count = 0;
    r.slack_min = r.slack_max = r.slack_count = 0;
    r.slack_sum = 0;
}

void scorecard(uint32_t sim, uint32_t wire, const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    const QnetRbePacingHooks& h = r.hooks;
    uint32_t now = qnet_rbe_now();
    // Pacing may be called several times for one sim tick; this guard samples each tick once.
    if (!r.card_sim_valid || r.card_sim != sim) {
        r.card_sim_valid = 1;
        r.card_sim = sim;
        ++r.window_ticks;
        int32_t lead = stats->lead;
        // Leads during corrections or beyond 31 ticks would distort the transit estimate. They
        // still count in window_ticks, which is how window_judged notices a thin window.
        if (!episode_busy() && !tip_hold() && lead >= -31 && lead <= 31) {
            ++r.arrivals;
            r.arr_lead_sum += lead;
        }
        if (!r.card_lead_count || lead < r.card_lead_min) r.card_lead_min = lead;
        if (!r.card_lead_count || lead > r.card_lead_max) r.card_lead_max = lead;
        r.card_lead_sum += lead;
        ++r.card_lead_count;
        QnetSession* s = qnet_rbe_session();
        uint32_t local = qnet_rbe_local_slot();
        for (int seat = 0; s && seat < 8 && static_cast<uint32_t>(seat) < stats->seats; ++seat) {
            if (static_cast<uint32_t>(seat) == local) continue;
            uint32_t age = qnet_session_row_age_ms(s, seat, wire);
            // This value stands for no age, so the seat is left out of the slack figures.
            if (age == 0xFFFFFFFFu) continue;
            if (!r.slack_count || age < r.slack_min) r.slack_min = age;
            if (!r.slack_count || age > r.slack_max) r.slack_max = age;
            r.slack_sum += age;
            ++r.slack_count;
        }
    }
    if (now - r.card_start < 30000) return;
    uint32_t episodes = (h.episodes_opened ? h.episodes_opened(h.user) : 0) - r.card_episodes;
    uint64_t replayed = (h.replayed_ticks ? h.replayed_ticks(h.user) : 0) - r.card_replayed;
    qnet_rbe_line("rbe: scorecard dt=%.1fs ep=+%u depth_avg=%.1f gap1=+%u tip_stale=+%u miss_need=%u lead avg=%.2f "
                  "min=%d max=%d slack avg=%.0fms min=%u max=%u n=%u transit_est=%.2f D=%d cushion=%d\n",
                  (now - r.card_start) / 1000.0, episodes, episodes ? static_cast<double>(replayed) / episodes : 0.0,
                  r.inv.gap1_legacy - r.card_gap1, r.inv.tip_stale - r.card_tip_stale, r.card_misses,
                  r.card_lead_count ? static_cast<double>(r.card_lead_sum) / r.card_lead_count : 0.0, r.card_lead_min,
                  r.card_lead_max, r.slack_count ? static_cast<double>(r.slack_sum) / r.slack_count : 0.0,
                  r.slack_min, r.slack_max, r.slack_count, transit_ticks(), qnet_rbe_delay(), r.rebuilding);
    card_restart(now);
}

void cushion(const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    if (!r.rebuilding || episode_busy()) return;
    int32_t d = qnet_rbe_delay(), p = prediction(), lead = stats->lead;
    int32_t c = d > 0 ? d : 0;
    // A lead from D up to D + P counts as a full cushion, with 4 in place of a P of zero or less
    // and a width of at least 2. With D = 6 and P = 8 that is 6 to 14.
    int32_t dmax = d + (p > 0 ? p : 4);
    if (dmax < c + 2) dmax = c + 2;
    int32_t achievable = d - 1;
    if (r.transit_valid) {
        // Rounded to the nearest tick. A transit of 40 sixteenths becomes 3 ticks, so with D = 8
        // the achievable lead is 8 - 3 - 1 = 4.
        int32_t e = static_cast<int32_t>((r.transit16 + 8) / 16);
        int32_t a = d - e - 1;
        achievable = a < 1 ? 1 : a > d - 1 ? d - 1 : a;
    }
    uint32_t now = qnet_rbe_now();
    if (lead >= c && lead <= dmax) {
        qnet_rbe_line("rbe: cushion rebuilt FULL remote_lead=%d D=%d\n", lead, d);
        r.rebuilding = 0;
    } else if (lead > dmax) {
        // A lead this large is not accepted as a cushion: rebuilding stays set, and only the log
        // line is limited to one per second.
        if (since(r.absurd_logged, r.absurd_ms, 1000)) {
            r.absurd_logged = 1;
            r.absurd_ms = now;
            qnet_rbe_line("rbe: cushion KEEP (absurd lead=%d > %d — not a rebuilt cushion; refuse invent)\n", lead,
                          dmax);
        }
    } else if (lead >= achievable && now - r.rebuild_start >= 400) {
        // When transit eats part of the delay the lead may never reach D, so after 400 ms the
        // achievable lead is enough to end the rebuild.
        qnet_rbe_line("rbe: cushion rebuilt ACH remote_lead=%d achievable=%d D=%d transit_est=%.2f held=%ums\n", lead,
                      achievable, d, transit_ticks(), now - r.rebuild_start);
        r.rebuilding = 0;
    }
}

} // namespace

// [SECTION] helpers shared with the invent decision

const QnetRbeKnobs& qnet_rbe_knobs() {
    // Loaded on first use, so callers need no set-up step; later changes to the environment are
    // seen only through qnet_rbe_reread_knobs.
    if (!g_knobs.read) read_knobs();
    return g_knobs;
}

void qnet_rbe_reread_knobs() {
    g_knobs.floor_logged = 0;
    read_knobs();
}

void qnet_rbe_line(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stderr, fmt, ap);
    va_end(ap);
    // Flushed at once so the last lines are not lost in a buffer if the process dies.
    fflush(stderr);
}

uint32_t qnet_rbe_now() {
    const QnetRbePacingHooks& h = g_rbe.hooks;
    // Without a clock hook time stands still at 0, so no interval here ever runs out.
    return h.now_ms ? h.now_ms(h.user) : 0;
}

int32_t qnet_rbe_delay() { return g_rbe.hooks.delay ? *g_rbe.hooks.delay : 0; }

uint32_t qnet_rbe_local_slot() { return g_rbe.hooks.local_slot ? *g_rbe.hooks.local_slot : 0; }

QnetSession* qnet_rbe_session() { return g_rbe.hooks.session ? *g_rbe.hooks.session : nullptr; }

// The one path to the yes/no hooks: false while unbound or when the hook is null.
bool qnet_rbe_hook(int (*fn)(void*)) { return g_rbe.bound && fn && fn(g_rbe.hooks.user) != 0; }

uint32_t qnet_rbe_measured_rtt() {
    const QnetRbePacingHooks& h = g_rbe.hooks;
    return h.rtt_ms ? h.rtt_ms(h.user) : 0;
}

// Copied into a fixed buffer, so a long word is cut and the caller's string need not outlive the
// call. Null clears the text.
void qnet_rbe_set_hold(const char* word) { snprintf(g_rbe.hold, sizeof(g_rbe.hold), "%s", word ? word : ""); }

void qnet_rbe_admit_stats(bool force) {
    QnetRbeState& r = g_rbe;
    // `force` skips the 5 s limit but still restarts it through the stamp below.
    if (!force && !since(r.admit_logged, r.admit_ms, 5000)) return;
    r.admit_logged = 1;
    r.admit_ms = qnet_rbe_now();
    const QnetRbeInventCounts& c = r.inv;
    qnet_rbe_line("rbe: admit stats invent_gap1=%u gap2=%u gap3+=%u gap1_grace=%u gap1_case_a=%u gap1_case_b=%u "
                  "tip_ema=%u invent_runway_empty=%u invent_tip_stale=%u invent_gap1_legacy=%u cushion_wait=%u "
                  "pcap_stalls=%u pcap_enters=%u freeze=%d D=%d P=%d cushion=%d mispredict=%u note_late=%u "
                  "suppressed_rb=%u suppressed_off=%u debt_ms=%u debt_added=%u\n",
                  c.invent_gap1, c.gap2, c.gap3, c.gap1_grace, c.case_a, c.case_b, r.tip_ema, c.runway_empty,
                  c.tip_stale, c.gap1_legacy, c.cushion_wait, c.pcap_stalls, c.pcap_enters, r.frozen, qnet_rbe_delay(),
                  prediction(), r.rebuilding, r.mispredicts, r.note_late, r.suppressed_rb, r.suppressed_off, r.debt,
                  r.debt_added);
}

// Adaptive delay, host only: D + 1 after three prediction-cap freezes in 5 s.
void qnet_rbe_adapt_delay() {
    QnetRbeState& r = g_rbe;
    QnetSession* s = qnet_rbe_session();
    if (!qnet_rbe_knobs().adapt_delay || qnet_rbe_local_slot() != 0 || !s) return;
    uint32_t now = qnet_rbe_now();
    // Each call counts as one freeze. The window starts at its first freeze and does not slide, so
    // a freeze more than 5 s later starts a new count at 1.
    if (!r.adapt_window || now - r.adapt_start > 5000) {
        r.adapt_window = 1;
        r.adapt_start = now;
        r.adapt_freezes = 0;
    }
    ++r.adapt_freezes;
    int32_t d = qnet_rbe_delay();
    // Needs three freezes, 10 s since the last bump and a D of at most 15. If the session refuses,
    // the count stays and another freeze in the same window asks again.
    if (r.adapt_freezes < 3 || (r.bumped && now - r.last_bump < 10000) || d > 15) return;
    int32_t next = d + 1 > kMaxAutoD ? kMaxAutoD : d + 1;
    if (!qnet_session_request_delay(s, next)) return;
    r.adapt_window = 0;
    r.adapt_freezes = 0;
    r.bumped = 1;
    r.last_bump = now;
    qnet_rbe_line("rbe: adaptive delay bump %d → %d (pcap freezes in window; P stays %d)\n", d, next, prediction());
}

// [SECTION] interface

void qnet_rbe_bind(const QnetRbePacingHooks* hooks) {
    // Binding null just clears the state and leaves it unbound, which turns pacing off.
    g_rbe = QnetRbeState{};
    if (!hooks) return;
    qnet_rbe_knobs();
    // The struct is copied, but its pointers to the delay, slot, session and prediction are
    // followed on each use, so what they point to must outlive the binding.
    g_rbe.hooks = *hooks;
    g_rbe.bound = true;
    // Has to follow the hooks, since the time comes from one of them.
    uint32_t now = qnet_rbe_now();
    g_rbe.auto_last_run = now;
    card_restart(now);
}

int qnet_rbe_pace(uint32_t sim, uint32_t wire, const QnetSessionStats* stats) {
    QnetRbeState& r = g_rbe;
    if (!stats || !r.bound) return 0;
    // Remembered for qnet_rbe_after_admit, which isn't given the sim tick.
    r.last_sim = sim;
    track_tip(stats);
    const QnetRbePacingHooks& h = r.hooks;
    const char* reason = nullptr;
    // Asked before timesync, so a tick held here spends no debt. Either kind of hold returns
    // before the statistics, which thus cover only ticks let through.
    if (h.pre_admit_hold && h.pre_admit_hold(h.user, sim, wire, &reason)) {
        qnet_rbe_set_hold(reason ? reason : "pre_admit_hold");
        diag_line(sim, stats->lead);
        return 1;
    }
    bool timesync = qnet_rbe_knobs().timesync;
    // Not called during an episode, so the debt is neither paid nor lost while a correction runs.
    if (timesync && !episode_busy() && timesync_hold(wire)) {
        qnet_rbe_set_hold("timesync_pace");
        return 1;
    }
    if (!r.lead_count || stats->lead < r.lead_min) r.lead_min = stats->lead;
    if (!r.lead_count || stats->lead > r.lead_max) r.lead_max = stats->lead;
    r.lead_sum += stats->lead;
    ++r.lead_count;
    if (timesync) phase_debt(stats);
    runway_and_phase_lines(sim, wire, stats);
    diag_line(sim, stats->lead);
    // Runs before scorecard, so the current tick's arrival belongs to the next window when this
    // call closes one.
    auto_delay();
    scorecard(sim, wire, stats);
    cushion(stats);
    return 0;
}

void qnet_rbe_delay_commit() {
    QnetRbeState& r = g_rbe;
    const QnetRbePacingHooks& h = r.hooks;
    QnetSession* s = qnet_rbe_session();
    if (!r.bound || !s || !h.delay) return;
    int a = qnet_session_input_delay(s);
    // Session delays below 2 are ignored, and the delay in use stays as it was.
    if (a < 2) return;
    // Raises the local value only: a session delay of 3 is used as 5 while the engine is enabled
    // in real-delay mode. The session itself is not told.
    if (a < kFloorD && h.enabled && *h.enabled && qnet_rbe_real_delay()) {
        if (!g_knobs.floor_logged) {
            g_knobs.floor_logged = 1;
            qnet_rbe_line("rbe: delay floor %u → %u (rollback min D; lobby seed was undersized)\n",
                          static_cast<unsigned>(a), static_cast<unsigned>(kFloorD));
        }
        a = kFloorD;
    }
    if (*h.delay == a) return;
    qnet_rbe_line("rbe: delay committed %d → %u (session)\n", *h.delay, static_cast<unsigned>(a));
    *h.delay = a;
}

uint32_t qnet_rbe_wire_tick(uint32_t tick) {
    if (qnet_rbe_real_delay()) return tick;
    int32_t d = qnet_rbe_delay();
    // Legacy mode plays a later wire tick: tick 100 with D = 5 maps to 105. D is held within 0 to
    // 255.
    return tick + static_cast<uint32_t>(d < 0 ? 0 : d > 255 ? 255 : d);
}

int qnet_rbe_real_delay() { return qnet_rbe_knobs().zero_delay ? 0 : 1; }
const char* qnet_rbe_hold_text() { return g_rbe.hold; }
void qnet_rbe_clear_hold() { g_rbe.hold[0] = 0; }
uint32_t qnet_rbe_mispredict_count() { return g_rbe.mispredicts; }
uint32_t qnet_rbe_debt_ms() { return g_rbe.debt; }

void qnet_rbe_after_admit(int invented) {
    QnetRbeState& r = g_rbe;
    if (!r.bound) return;
    if (r.frozen) {
        r.frozen = 0;
        qnet_rbe_line("rbe: pcap FREEZE exit (remote caught up / invent ok) D=%d enters=%u\n", qnet_rbe_delay(),
                      r.inv.pcap_enters);
    }
    if (invented) qnet_rbe_admit_stats(false);
    // The lead is worked out from the last tip seen: tip 98 at sim 100 wraps when unsigned and
    // comes back as -2 through the cast.
    diag_line(r.last_sim, r.tip_init ? static_cast<int32_t>(r.tip_last - r.last_sim) : 0);
}

void qnet_rbe_note_mispredict(uint32_t age) {
    QnetRbeState& r = g_rbe;
    // Counted before any test, so the mispredict totals include notes that add no debt.
    ++r.mispredicts;
    r.age_sum += age;
    if (age > r.age_max) r.age_max = age;
    if (!r.bound || !qnet_rbe_knobs().timesync) return;
    if (episode_busy() || tip_hold()) {
        ++r.suppressed_rb;
        return;
    }
    uint32_t now = qnet_rbe_now();
    // During the 10 s pause notes are only counted; the first one after it lifts the pause and
    // adds debt again.
    if (r.ts_off && static_cast<int32_t>(now - r.ts_off_until) < 0) {
        ++r.suppressed_off;
        return;
    }
    r.ts_off = 0;
    // A quarter more than one tick: 16 ms ticks give 20 ms, the same as the default before a tick
    // is measured.
    uint32_t f = r.tick_ema ? r.tick_ema * 5 / 4 : 20, cap = debt_cap();
    int32_t d = qnet_rbe_delay();
    uint32_t dd = static_cast<uint32_t>(d < 2 ? 2 : d);
    // Each tick of age beyond D (at least 2) adds another quarter. With D = 5 and age 9, 20
    // becomes 20 + 4 * 20 / 4 = 40 ms.
    if (age > dd) f += (age - dd) * f / 4;
    if (r.debt >= cap) {
        // Eighteen notes in a row at a full debt mean that slowing down does not help, so the debt
        // is dropped and pacing pauses. A note that finds room below the cap starts the count
        // again.
        if (++r.cap_notes >= 18) {
            r.cap_notes = 0;
            r.ts_off = 1;
            r.ts_off_until = now + 10000;
            r.debt = 0;
            r.ts_logged = 0;
            qnet_rbe_line("rbe: timesync OFF 10s (mispredicts keep landing at the pacing cap — transit latency, not "
                          "phase skew)\n");
            return;
        }
    } else {
        r.cap_notes = 0;
    }
    ++r.note_late;
    r.debt_added += f;
    r.debt = r.debt + f > cap ? cap : r.debt + f;
}

void qnet_rbe_note_arrival(int seat, const QnetRbRow* row) {
    QnetRbeState& r = g_rbe;
    r.gap1_expiries = 0;
    // The first row from whichever seat ends the pending miss; rows after it add no lateness until
    // another miss is pending.
    if (!r.pending_miss) return;
    r.pending_miss = 0;
    uint32_t late = qnet_rbe_now() - r.miss_start;
    // Waits of 2 s or more are outages and would swamp the average that auto_delay turns into
    // ticks.
    if (late > 1999) return;
    r.late_sum += late;
    ++r.late_count;
    if (late > r.late_max) r.late_max = late;
}

void qnet_rbe_cushion_start() {
    QnetRbeState& r = g_rbe;
    r.cap_notes = 0;
    // A repeated call does not move rebuild_start, so the 400 ms in cushion run from the first
    // one.
    if (r.rebuilding) return;
    r.rebuilding = 1;
    r.rebuild_start = qnet_rbe_now();
}

uint32_t qnet_rbe_rtt_estimate(uint32_t* measured) {
    uint32_t est = 17;
    if (g_rbe.hooks.delay) {
        int32_t d = *g_rbe.hooks.delay;
        if (d < 1) d = 4;
        // A guess from the delay when nothing better is known, a quarter of D at 17 ms per tick
        // within 8 to 24 ms: D = 5 gives 21, and D = 6 gives 25, cut to 24.
        est = static_cast<uint32_t>(clamp_long(d * 17L / 4, 8, 24));
    }
    uint32_t m = qnet_rbe_measured_rtt();
    if (measured) *measured = m;
    // The measured value is used only when it is above the guess, so a low reading never shortens
    // the estimate.
    return m > 3 && m > est ? m : est;
}

int64_t qnet_rbe_tip_age() {
    // -1 says no tip has been seen yet, which callers must tell apart from an age of 0.
    if (!g_rbe.tip_init) return -1;
    return qnet_rbe_now() - g_rbe.tip_changed_ms;
}
