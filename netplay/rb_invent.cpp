// Invent decision: whether a remote seat's missing row for the wire tick is
// invented now or the tick is held (lockstep, boot tip wait, prediction-cap
// freeze, cushion, gap-1 grace, tip and depth staleness, runway grace), the
// per-seat stall budget, and the report of a hole below the remote tip.
#include "netplay/rb_pacing_state.h"

namespace {

constexpr uint8_t kCountedGrace = 1, kCountedCushion = 2;

// The int results in this file mean 1 for hold the tick and 0 for go ahead with an invented row.
// The word goes both to the pacing state and to the caller.
int hold(const char* word, const char** reason) {
    qnet_rbe_set_hold(word);
    *reason = word;
    return 1;
}

// Holds that first look for a hole below the remote tip.
int hold_or_hole(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, const char* word,
                 const char** reason) {
    // A missing row older than the newest remote tick is a gap in the stream rather than a late
    // tip, so it is reported as a hole. The caller still gets its own word, while the stored hold
    // word becomes wire_hole.
    if (wire < stats->remote_newest) {
        qnet_rbe_wire_hole(seat, sim, wire, stats, word);
        *reason = word;
        return 1;
    }
    return hold(word, reason);
}

// A held tick is polled again and again. The bit lets a statistic rise once per wire tick, and
// qnet_rbe_invent clears the bits when the wire tick changes.
bool count_once(uint8_t bit) {
    if (g_rbe.inv_counted & bit) return false;
    g_rbe.inv_counted |= bit;
    return true;
}

int invent(uint32_t sim, uint32_t wire, const QnetSessionStats* stats, const char* word, uint32_t* counter,
           const char** reason) {
    QnetRbeState& r = g_rbe;
    uint32_t now = qnet_rbe_now(), tip = stats->remote_newest;
    ++*counter;
    uint32_t depth = wire > tip ? wire - tip : 0;
    if (depth <= 1) ++r.inv.invent_gap1;
    else if (depth == 2) ++r.inv.gap2;
    else ++r.inv.gap3;
    // Inventions less than 50 ms apart form a burst. The first one logs with burst at 0, the next
    // fifteen stay silent, and the sixteenth logs again.
    bool burst = r.invent_line_valid && now - r.invent_line_ms < 50;
    r.burst = burst ? r.burst + 1 : 0;
    r.invent_line_valid = 1;
    r.invent_line_ms = now;
    if (!burst || r.burst % 16 == 0)
        qnet_rbe_line("rbe: invent sim=%u wire=%u remote_tip=%u D=%d pred_depth=%u remote_lead=%d reason=%s%s\n", sim,
                      wire, tip, qnet_rbe_delay(), depth, stats->lead, word, burst ? " (burst)" : "");
    // qnet_rbe_invent booked a miss when this wire tick first came up. Going ahead takes it back
    // out of misses, once per wire tick, while card_misses keeps it.
    if (r.pending_miss) {
        r.pending_miss = 0;
        if (r.misses) --r.misses;
    }
    r.hold[0] = 0;
    *reason = word;
    return 0;
}

// Handles a wire tick exactly one past the remote tip: hold for up to u ms through
// qnet_rbe_invent_grace, then invent. With u at 0 it invents at once and leaves the expiry count
// alone.
int gap1(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, const char** reason) {
    QnetRbeState& r = g_rbe;
    const QnetRbeKnobs& k = qnet_rbe_knobs();
    uint32_t now = qnet_rbe_now(), measured = qnet_rbe_measured_rtt();
    uint32_t u;
    bool case_a = false;
    if (k.gap1_flat_ms >= 0) {
        u = static_cast<uint32_t>(k.gap1_flat_ms);
        // The signed difference keeps the deadline test right when the millisecond clock wraps.
        // While the shrink window is open and the measured RTT is above 3, the flat grace is cut
        // to at most 6 ms.
        if (r.shrink_open && static_cast<int32_t>(now - r.shrink_until) < 0 && measured > 3) u = u < 6 ? u : 6;
        else r.shrink_open = 0;
    } else {
        int64_t age = qnet_rbe_tip_age();
        uint32_t ema = r.tip_ema ? r.tip_ema : 17;
        // True only if we lead by at least one tick, the tip age is known and it is under one and
        // a half average tip intervals. With the default 17, an age of 25 passes (50 < 51) and 26
        // does not. It picks the counter and the logged word, not the grace length.
        case_a = !(stats->lead < 1 || age < 0 || 2 * age >= 3 * static_cast<int64_t>(ema));
        ++(case_a ? r.inv.case_a : r.inv.case_b);
        // Half the round trip plus 4 ms, levelling off at 20: a measured 30 gives 19 ms, and 34 or
        // more gives 20.
        u = measured < 34 ? measured / 2 + 4 : 20;
    }
    if (u) {
        if (qnet_rbe_invent_grace(seat, wire, u, 0)) {
            if (count_once(kCountedGrace)) {
                ++r.inv.gap1_grace;
                qnet_rbe_admit_stats(false);
            }
            return hold("gap1_grace", reason);
        }
        if (measured > 3) {
            // Reached only once the grace has run out. The tenth such expiry opens a 1000 ms
            // shrink window and restarts the count; a measured RTT of 3 or less also resets it.
            if (++r.gap1_expiries >= 10) {
                r.gap1_expiries = 0;
                r.shrink_open = 1;
                r.shrink_until = now + 1000;
                qnet_rbe_line("rbe: gap1 invent grace SHRINK %ums for %ums (stall expired into invent repeatedly; "
                              "trusted RTT only)\n",
                              6u, 1000u);
            }
        } else {
            r.gap1_expiries = 0;
        }
    }
    return invent(sim, wire, stats, case_a ? "GAP1_PHASE" : "GAP1_LEGACY", &r.inv.gap1_legacy, reason);
}

} // namespace

// The checks run in priority order and the first that applies decides. Without stats the tick is
// held and reason stays null, so callers must cope with a null reason on a hold.
int qnet_rbe_invent(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, int prediction,
                    const char** reason) {
    *reason = nullptr;
    if (!stats) return 1;
    QnetRbeState& r = g_rbe;
    const QnetRbePacingHooks& h = r.hooks;
    uint32_t now = qnet_rbe_now(), tip = stats->remote_newest;
    // First sight of this wire tick: start its wait clock and book one miss. Later polls of the
    // same tick skip this, so inv_first_seen measures the whole wait.
    if (!r.inv_wire_valid || r.inv_wire != wire) {
        r.inv_wire_valid = 1;
        r.inv_wire = wire;
        r.inv_first_seen = now;
        r.inv_counted = 0;
        ++r.misses;
        ++r.card_misses;
        r.pending_miss = 1;
        r.miss_start = now;
    }
    if (qnet_rbe_hook(h.lockstep)) {
        const char* word = h.lockstep_reason ? h.lockstep_reason(h.user) : nullptr;
        return hold_or_hole(seat, sim, wire, stats, word && *word ? word : "lockstep_no_invent", reason);
    }
    int32_t d = qnet_rbe_delay();
    // The peer must be past the larger of the delay and 2. With a delay of 4, a tip of 4 still
    // holds and 5 passes; a negative delay counts as 2.
    if (tip <= static_cast<uint32_t>(d > 2 ? d : 2)) {
        if (!r.boot_wait_logged) {
            r.boot_wait_logged = 1;
            qnet_rbe_line("rbe: boot tip wait sim=%u wire=%u remote_tip=%u D=%d (no invent until peer past "
                          "delay-prefix — rematch dig asymmetry)\n",
                          sim, wire, tip, d);
        }
        return hold("boot_tip_wait", reason);
    }
    uint32_t p = static_cast<uint32_t>(prediction < 0 ? 0 : prediction);
    // The cap is inclusive: with a prediction of 8 and a tip of 100, wire 108 may go on and 109
    // freezes. The first comparison keeps the unsigned subtraction from wrapping.
    if (wire > tip && wire - tip > p) {
        ++r.inv.pcap_stalls;
        r.froze_once = 1;
        r.last_freeze = now;
        // The log line, the enter count and the delay adaptation belong to the edge into the
        // freeze; pcap_stalls rises on every frozen poll.
        if (!r.frozen) {
            ++r.inv.pcap_enters;
            r.frozen = 1;
            qnet_rbe_line("rbe: pcap FREEZE enter wire=%u remote=%u P=%d gap=%u D=%d\n", wire, tip, prediction,
                          wire - tip, d);
            qnet_rbe_adapt_delay();
        }
        qnet_rbe_admit_stats(false);
        return hold("pcap_freeze", reason);
    }
    if (r.rebuilding && !qnet_rbe_hook(h.episode_busy))
        return hold_or_hole(seat, sim, wire, stats, "cushion_rebuild", reason);
    uint32_t gap = wire > tip ? wire - tip : 0;
    const QnetRbeKnobs& k = qnet_rbe_knobs();
    if (k.gap1_invent && gap == 1) return gap1(seat, sim, wire, stats, reason);
    uint32_t waited = now - r.inv_first_seen;
    uint32_t rtt = qnet_rbe_rtt_estimate(nullptr);
    if (!k.gap1_invent && stats->lead >= 1) {
        // Four round trips, clamped to 150..400 ms: an rtt of 20 waits 150, 60 waits 240 and 120
        // waits 400.
        uint32_t window = 4 * rtt < 150 ? 150 : 4 * rtt > 400 ? 400 : 4 * rtt;
        if (waited < window) {
            if (count_once(kCountedCushion)) ++r.inv.cushion_wait;
            if (gap == 1 && count_once(kCountedGrace)) {
                ++r.inv.gap1_grace;
                qnet_rbe_admit_stats(false);
            }
            return hold_or_hole(seat, sim, wire, stats, "tip_stale_wait", reason);
        }
        return invent(sim, wire, stats, "TIP_STALE", &r.inv.tip_stale, reason);
    }
    // A gap above 1 puts the wire past the tip, so no hole is possible and a plain hold is enough.
    // The wait is one round trip, at least 40 ms.
    if (gap > 1 && waited < (rtt > 40 ? rtt : 40)) return hold("depth_stale_wait", reason);
    if (qnet_rbe_invent_grace(seat, wire, 12, 1)) return hold_or_hole(seat, sim, wire, stats, "runway_grace", reason);
    return invent(sim, wire, stats, "RUNWAY_EMPTY", &r.inv.runway_empty, reason);
}

// Returns 1 while the seat's wait for this wire tick is within budget and 0 once it may be
// invented. Wire, start time and expiry are kept per seat; streak, off and tick_ema are shared by
// all seats.
int qnet_rbe_invent_grace(int seat, uint32_t wire, uint32_t cap_ms, int count_streak) {
    QnetRbeGrace& g = g_rbe.grace;
    const QnetRbeKnobs& k = qnet_rbe_knobs();
    uint32_t now = qnet_rbe_now();
    if (k.grace_floor == 0 || cap_ms == 0 || seat < 0 || seat > 7) return 0;
    if (g.off && static_cast<int32_t>(now - g.off_until) < 0) return 0;
    g.off = 0;
    if (!g.valid[seat] || g.wire[seat] != wire) {
        // The streak survives only if the previous wire tick used up its budget, so it counts
        // expiries in a row.
        if (!(g.valid[seat] && g.expired[seat])) g.streak = 0;
        uint32_t dt = now - g.since[seat];
        // Only directly consecutive wire ticks teach the tick length, a new sample weighing a
        // quarter: 16 with a sample of 24 becomes 18. This must run before since and wire are
        // overwritten below.
        if (g.valid[seat] && wire == g.wire[seat] + 1 && dt >= 1 && dt <= 250)
            g.tick_ema = g.tick_ema ? (dt + 3 * g.tick_ema) / 4 : dt;
        g.valid[seat] = 1;
        g.wire[seat] = wire;
        g.since[seat] = now;
        g.expired[seat] = 0;
        g.logged[seat] = 0;
        return 1;
    }
    uint32_t measured = 0, rtt = qnet_rbe_rtt_estimate(&measured);
    int32_t d = qnet_rbe_delay();
    uint32_t delay_ms = d < 1 ? 0 : static_cast<uint32_t>(d) * (g.tick_ema ? g.tick_ema : 17);
    uint32_t half = delay_ms / 2 < 20 ? 20 : delay_ms / 2 > 80 ? 80 : delay_ms / 2;
    uint32_t floor = static_cast<uint32_t>(k.grace_floor), scaled = rtt + rtt / 2;
    // The smaller of half the input delay (kept in 20..80) and the larger of floor and 1.5 rtt,
    // then capped. A delay of 4 ticks at 17 ms gives half 34; floor 8 and rtt 20 give 30, so the
    // budget is 30, or 12 under the runway cap.
    uint32_t budget = half < (floor > scaled ? floor : scaled) ? half : (floor > scaled ? floor : scaled);
    if (cap_ms < budget) budget = cap_ms;
    if (!g.logged[seat]) {
        g.logged[seat] = 1;
        qnet_rbe_line("rbe: invent grace budget=%u ms (floor=%d rtt=%u rtt_raw=%u tick_ema=%u delay_ms=%u cap=%u) "
                      "slot=%d wire=%u\n",
                      budget, k.grace_floor, rtt, measured, g.tick_ema, delay_ms, cap_ms, seat, wire);
    }
    if (now - g.since[seat] < budget) return 1;
    if (g.expired[seat]) return 0;
    // Marks the expiry so that further polls of this wire tick do not add to the streak. It is set
    // even when count_streak is 0.
    g.expired[seat] = 1;
    if (!count_streak) return 0;
    // The fifteenth counted expiry in a row switches the grace off for 5 seconds, during which
    // calls return 0 at once.
    if (++g.streak > 14) {
        g.streak = 0;
        g.off = 1;
        g.off_until = now + 5000;
        qnet_rbe_line("rbe: invent grace OFF 5s (remote input consistently later than %u ms)\n", budget);
    }
    return 0;
}

// Expects wire below the remote tip, as hold_or_hole ensures, since tip - wire is unsigned.
void qnet_rbe_wire_hole(int seat, uint32_t sim, uint32_t wire, const QnetSessionStats* stats, const char* hold) {
    QnetRbeState& r = g_rbe;
    uint32_t tip = stats->remote_newest, now = qnet_rbe_now();
    QnetSession* s = qnet_rbe_session();
    int64_t first = -1;
    // The receive ring holds far fewer rows than this; the scan stays bounded.
    uint32_t last = tip - wire > 1024 ? wire + 1024 : tip;
    for (uint32_t t = wire + 1; s && t <= last && t > wire; ++t) {
        QnetInputRow row;
        if (qnet_session_remote_row(s, seat, t, &row) && row.valid) {
            first = t;
            break;
        }
    }
    // The hole ends just before the first row found, or at the tip if none was. Need 100 with the
    // first row at 104 gives hole_end 103 and a span of 4.
    uint32_t hole_end = first >= 0 ? static_cast<uint32_t>(first) - 1 : tip;
    int32_t d = qnet_rbe_delay();
    uint32_t red = static_cast<uint32_t>(d + 1 > 3 ? d + 1 : 3);
    // Lowest tick in a window of red rows ending at the tip. Tip 110 with delay 4 gives red 5 and
    // low 106, so a need of 100 lies outside it.
    uint32_t low = tip + 1 <= red ? 0 : tip - red + 1;
    // Logs again only when the wire or tip changes or a second has passed, because a held tick
    // comes through here on each poll.
    if (!r.hole_valid || r.hole_wire != wire || r.hole_tip != tip || now - r.hole_ms >= 1000) {
        r.hole_valid = 1;
        r.hole_wire = wire;
        r.hole_tip = tip;
        r.hole_ms = now;
        uint32_t span = hole_end >= wire ? hole_end - wire + 1 : 1;
        qnet_rbe_line("rbe: WIRE_HOLE slot=%d sim=%u need=%u tip=%u hole_end=%u hole_span=%u first_present=%d lead=%d "
                      "red_win_lo≈%u need_in_red_win=%d stall=%s (tip-window retransmit may no longer cover need)\n",
                      seat, sim, wire, tip, hole_end, span, static_cast<int>(first), stats->lead, low,
                      wire >= low ? 1 : 0, hold && *hold ? hold : "?");
    }
    qnet_rbe_set_hold("wire_hole");
}
