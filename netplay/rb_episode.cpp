// Correction episodes: finding mispredictions (the correction scan and the
// retry of owed corrections), the load tick, opening an episode as its
// initiator or as a follower of a peer's BEGIN, the RB_SYNC kinds NACK,
// BEGIN, ABORT and COMMIT, the early buffers and the chain watch.
#include <cstring>
#include "netplay/rb_engine_record.h"
#include "netplay/rb_pacing.h"

namespace {

// The owed table is a ring indexed by the low bits of the tick, so ticks QNET_RB_WINDOW apart
// share a slot. The stored tick tells a live mark from an older one in the same slot, and a
// negative seat means the slot is empty.
bool owed_at(const QnetRbEngine* e, uint32_t tick) {
    const QnetRbOwed& o = e->owed[tick & (QNET_RB_WINDOW - 1)];
    return o.seat >= 0 && o.tick == tick;
}

uint32_t watermark(const QnetRbEngine* e) { return qnet_rb_ledger_watermark(e->ledger); }

// Returns 0 when the ring holds no snapshot, which looks the same as a snapshot of tick 0. It
// feeds log lines only; decisions about reach call snap_oldest and check its result.
uint32_t oldest_snap(const QnetRbEngine* e) {
    uint32_t oldest = 0;
    if (!e->ops.snap_oldest(e->ops.user, &oldest)) oldest = 0;
    return oldest;
}

// The frontier sent is our ledger's watermark. The initiator turns it into a ceiling of frontier +
// 1 for the load tick of its next try.
void nack_at_frontier(QnetRbEngine* e, uint32_t epoch, uint32_t mismatch, uint32_t load, int slot) {
    qnet_rb_send_nack(e, epoch, mismatch, load, watermark(e), slot);
}

// Both ends are included, and the end test sits after the row check so that a one-tick span is
// checked too. Callers must ensure load <= end, since otherwise the walk would run on until the
// counter wraps. The missing tick is written only when the result is false.
bool have_local_rows(QnetRbEngine* e, uint32_t load, uint32_t end, uint32_t* missing) {
    int local = static_cast<int>(qnet_rb_local_seat(e));
    for (uint32_t t = load;; ++t) {
        if (!qnet_rb_row_for(e, local, t, nullptr)) {
            *missing = t;
            return false;
        }
        if (t == end) return true;
    }
}

// Our rows of load..end are not all there yet, but the first missing one is
// at or past our tip and the span ends within the prediction cap: they come
// as we go on, so the follow waits for them instead of refusing.
bool local_rows_coming(QnetRbEngine* e, uint32_t load, uint32_t end, uint32_t* missing) {
    // A tip short of the load tick is not handled here: both callers test that case themselves.
    // The order test and the limit of 64 keep the row walk below bounded.
    if (qnet_rb_is_observer(e) || end < load || end - load >= 64 || e->sim < load) return false;
    uint32_t cap = e->knobs.prediction > 0 ? static_cast<uint32_t>(e->knobs.prediction) : 0;
    // With sim=100 and a prediction cap of 8, spans ending at 107 or earlier can be waited for,
    // and 108 cannot. The row walk must stay last in this condition, because the next line reads
    // the missing tick, which is set only when that walk fails.
    if (end >= e->sim + cap || have_local_rows(e, load, end, missing)) return false;
    // A gap before our tip lies in ticks already run, so going on would not fill it. With sim=100,
    // a first gap at 101 is worth waiting for and one at 97 is not.
    return *missing >= e->sim;
}

// Takes what the early buffers hold for the epoch just followed; keeps only
// entries that still belong to a future BEGIN.
void take_early(QnetRbEngine* e) {
    // Must run once the episode is set up and in stage 1, with its masks already cleared, because
    // the held messages are passed to the same handlers that take live ones.
    uint32_t epoch = e->ep.epoch;
    for (int seat = 0; seat < 8; ++seat) {
        uint32_t bit = 1u << seat;
        if ((e->early_post_mask & bit) && e->early_post_epoch[seat] == epoch) {
            QnetPostMsg m{};
            m.epoch = epoch;
            m.target = e->early_post_target[seat];
            m.digest = e->early_post_digest[seat];
            m.flag = 1;
            // Cleared before the handler runs, so that a held post is delivered once.
            e->early_post_mask &= ~bit;
            qnet_rb_log(e, "RB POST epoch=%u taken from the early buffer\n", epoch);
            qnet_rb_on_post(e, m, seat);
        } else if ((e->early_post_mask & bit) && !qnet_rb_future_epoch(e, e->early_post_epoch[seat])) {
            e->early_post_mask &= ~bit;
        }
        // A baseline must match the load tick as well as the epoch. One with the right epoch but
        // another load falls to the branch below and is dropped, since the epoch just followed no
        // longer counts as a future one.
        if ((e->early_base_mask & bit) && e->early_base_epoch[seat] == epoch && e->early_base_load[seat] == e->ep.load) {
            QnetBaselineMsg m{};
            m.epoch = epoch;
            m.load = e->early_base_load[seat];
            memcpy(m.digests, e->early_base_digests[seat], sizeof(m.digests));
            e->early_base_mask &= ~bit;
            qnet_rb_log(e, "RB BASELINE epoch=%u taken from the early buffer\n", epoch);
            qnet_rb_on_baseline(e, m, seat);
        } else if ((e->early_base_mask & bit) && !qnet_rb_future_epoch(e, e->early_base_epoch[seat])) {
            e->early_base_mask &= ~bit;
        }
    }
    uint32_t taken = 0, kept = 0;
    // Compacts the array in place: chunks of this epoch go to the ledger, chunks of future epochs
    // slide down, and the rest are dropped. kept never passes i, so no unread chunk is
    // overwritten, and the survivors stay in order of arrival, which the eviction in
    // qnet_rb_on_seal_rows relies on.
    for (uint32_t i = 0; i < e->early_seal_count; ++i) {
        QnetRbEarlySeal& c = e->early_seal[i];
        if (c.epoch == epoch) {
            qnet_rb_ledger_accept_rows(e->ledger, c.epoch, c.load, c.target, c.seat, c.first, c.rows, c.count);
            ++taken;
        } else if (qnet_rb_future_epoch(e, c.epoch)) {
            if (kept != i) e->early_seal[kept] = c;
            ++kept;
        }
    }
    e->early_seal_count = kept;
    if (taken) qnet_rb_log(e, "RB SEAL_ROWS epoch=%u: %u chunk(s) taken from the early buffer\n", epoch, taken);
}

bool recent_begin(const QnetRbEngine* e, uint32_t epoch) {
    // recent_count is a running total and not a fill level. Until 32 BEGINs have come only the
    // first entries are filled; after that the whole ring is searched, in no particular order.
    uint32_t n = e->recent_count < 32 ? e->recent_count : 32;
    for (uint32_t i = 0; i < n; ++i)
        if (e->recent_begins[i] == epoch) return true;
    return false;
}

} // namespace

// Turns a wait in ticks into the tick at which it ends, cut to admit_limit when the tip has not
// passed that limit. With sim=100, ticks=30 and a limit of 110 the wait ends at 110, not 130. A
// limit of 0 means none.
uint32_t qnet_rb_ticks_ahead(const QnetRbEngine* e, uint32_t ticks) {
    uint32_t t = e->sim + ticks;
    return e->admit_limit && t > e->admit_limit && e->sim <= e->admit_limit ? e->admit_limit : t;
}

const char* qnet_rb_stage_name(uint32_t stage) {
    // The order must match the numeric stages that the code tests directly, such as 0 for idle and
    // 4 for tiphold.
    static const char* const names[] = {"idle", "sealing", "replaying", "verifying", "tiphold"};
    return stage < 5 ? names[stage] : "?";
}

// Walks upward from 128 ticks behind the tip, so the first hit is the oldest owed tick; older
// marks are no longer seen. The tick found is below sim, which lets callers compute sim - 1 - tick
// without wrapping. Either output may be null, and neither is written when nothing is owed.
bool qnet_rb_first_owed(const QnetRbEngine* e, uint32_t* tick, int* seat) {
    uint32_t lo = e->sim > 128 ? e->sim - 128 : 0;
    for (uint32_t t = lo; t < e->sim; ++t) {
        if (!owed_at(e, t)) continue;
        if (tick) *tick = t;
        if (seat) *seat = e->owed[t & (QNET_RB_WINDOW - 1)].seat;
        return true;
    }
    return false;
}

// A tick holds one mark, so marking it for a second seat replaces the first, as does marking a
// tick one window later.
void qnet_rb_mark_owed(QnetRbEngine* e, uint32_t tick, int seat) {
    e->owed[tick & (QNET_RB_WINDOW - 1)] = {tick, static_cast<int8_t>(seat)};
}

// An epoch carries its initiator's seat in the low three bits and that seat's counter above them.
// Epoch 43 is counter 5 of seat 3, and it is a future one as long as the last BEGIN accepted from
// seat 3 had a counter below 5.
bool qnet_rb_future_epoch(const QnetRbEngine* e, uint32_t epoch) {
    uint32_t seat = epoch & 7;
    if (seat == qnet_rb_local_seat(e)) return false;
    // A deferred BEGIN has already raised begin_counter, so the counter test below would call it
    // past. Without this line the rows and digests that arrive during the wait would be thrown
    // away.
    if (e->deferred.active && e->deferred.epoch == epoch) return true;
    return (epoch >> 3) > e->begin_counter[seat];
}

// [SECTION] correction scan

// Fresh ticks wait once the oldest owed correction is this many ticks
// behind the tip, so its replay still fits the 64-row seal mask when a
// slow or lossy link delays its episode.
constexpr uint32_t kOwedHoldTicks = 40;
// The hold never comes nearer the tip than this.
constexpr uint32_t kOwedHoldMin = 8;
// Ticks kept spare beyond the peer's lead and a round trip.
constexpr uint32_t kRingSpare = 6;
// The largest ring the host is asked for.
constexpr uint32_t kRingMost = 240;

// The session's own figure wins; the engine's rtt_ms stands in while the session reports 0.
uint32_t qnet_rb_round_trip_ms(const QnetRbEngine* e) {
    uint32_t ping = qnet_session_rtt_ms(qnet_rb_session(e));
    return ping ? ping : e->rtt_ms;
}

// Ticks a follower may be past the tick we are at when our BEGIN reaches
// it: its lead and a round trip (a tick is 16-17 ms), and a few spare.
static uint32_t follower_margin(const QnetRbEngine* e) {
    // A negative lead counts as 0, and the round trip is rounded up to whole ticks of 16 ms. A
    // lead of 3 and a round trip of 100 ms give 3 + 7 + 6 = 16 ticks.
    uint32_t lead = e->peer_lead > 0 ? static_cast<uint32_t>(e->peer_lead) : 0;
    return lead + (qnet_rb_round_trip_ms(e) + 15) / 16 + kRingSpare;
}

// Gives the age at which an owed correction stops fresh ticks, shortened when the ring is too
// small to keep its snapshot for a follower. With a margin of 16 and an interval of 1, a depth of
// 60 gives the full 40, a depth of 40 gives 24, and a depth of 20 gives the minimum of 8.
uint32_t qnet_rb_owed_hold_ticks(const QnetRbEngine* e) {
    if (e->cfg.snap_depth <= 0) return kOwedHoldTicks;
    uint32_t reach = static_cast<uint32_t>(e->cfg.snap_depth) * (e->knobs.snap_interval ? e->knobs.snap_interval : 1);
    uint32_t margin = follower_margin(e);
    if (reach >= kOwedHoldTicks + margin) return kOwedHoldTicks;
    return reach > margin + kOwedHoldMin ? reach - margin : kOwedHoldMin;
}

void qnet_rb_size_ring(QnetRbEngine* e) {
    if (!e->ops.snap_reserve || e->cfg.snap_depth <= 0) return;
    uint32_t interval = e->knobs.snap_interval ? e->knobs.snap_interval : 1;
    // Rounds up to whole snapshots. With a margin of 16 the ring must reach 56 ticks: at an
    // interval of 1 that is 56 snapshots, at 2 it is 28, which the step of eight below raises to
    // 32. The cap of 240 is itself a multiple of eight, so that rounding cannot exceed it.
    uint32_t want = (kOwedHoldTicks + follower_margin(e) + interval - 1) / interval;
    if (want > kRingMost) want = kRingMost;
    // Grown in steps of eight, so a drifting round trip does not copy the ring often.
    want = (want + 7) & ~7u;
    uint32_t depth = static_cast<uint32_t>(e->cfg.snap_depth);
    // The ring only grows: a round trip that drops again leaves it as large as it was.
    if (want <= depth) return;
    if (!e->ops.snap_reserve(e->ops.user, want)) return;
    qnet_rb_log(e, "RB snapshot ring grown %u -> %u (round trip %u ms, peer lead %d ticks)\n", depth, want,
                qnet_rb_round_trip_ms(e), e->peer_lead);
    // Updated only after the host has agreed, because qnet_rb_owed_hold_ticks derives its reach
    // from this depth. After a refusal the old depth stands and a later call may ask again.
    e->cfg.snap_depth = static_cast<int32_t>(want);
}

// An owed correction whose load snapshot is among the ring's oldest would be
// lost to the next few admitted ticks if it waited out a cooldown.
static bool owed_about_to_age_out(QnetRbEngine* e, uint32_t* tick, int* seat) {
    uint32_t load, oldest;
    // Not a pure query: qnet_rb_find_load may lift the fork cap or the NACK ceiling on the way. It
    // also applies them, so the load tested here is the one an episode would really use.
    if (!qnet_rb_first_owed(e, tick, seat) || !qnet_rb_find_load(e, *tick, &load)) return false;
    if (!e->ops.snap_oldest(e->ops.user, &oldest)) return false;
    // An owed tick whose replay up to the tip no longer fits 64 rows gains nothing from skipping
    // the cooldown, so it does not count as urgent.
    return load <= oldest + 2 && e->sim - 1 - *tick < 64;
}

// Not under a fork cap: its loads reach back before the owed tick anyway,
// and the cap is lifted only as the tip moves on.
bool qnet_rb_owed_hold(const QnetRbEngine* e) {
    uint32_t tick;
    return !e->fork_cap && qnet_rb_first_owed(e, &tick, nullptr) && e->sim - tick >= qnet_rb_owed_hold_ticks(e);
}

// Returns true when it has dealt with an owed correction, whether by opening it, failing to open
// it or giving it up; the scan then does nothing more in that pass. False means nothing was due
// and the scan may go on.
static bool retry_owed(QnetRbEngine* e) {
    if (e->stage != 0 || qnet_rb_promised(e) || e->deferred.active) return false;
    uint32_t tick;
    int seat;
    // While fresh ticks wait for an old correction, the tick-counted
    // cooldowns cannot run out: the retry is spaced by time instead.
    if (qnet_rb_owed_hold(e)) {
        // At least 50 ms lie between tries, or one round trip if that is longer. The unsigned
        // difference stays right when the millisecond clock wraps.
        uint32_t now = qnet_rb_now(e), gap = e->rtt_ms > 50 ? e->rtt_ms : 50;
        if (e->hold_retry_valid && now - e->hold_retry_ms < gap) return false;
        e->hold_retry_ms = now;
        e->hold_retry_valid = 1;
        // Both waits are cleared because the tip stands still under the hold.
        // qnet_rb_open_correction tests the cooldown as well, so skipping the checks here would
        // not be enough.
        e->cooldown = e->retry_not_before = 0;
    }
    if (e->sim < e->retry_not_before) return false;
    if (e->cooldown && e->sim < e->cooldown) {
        if (!owed_about_to_age_out(e, &tick, &seat)) return false;
        qnet_rb_log(e, "RB correction tick=%u slot=%d cannot wait for the cooldown — its snapshot is about to age out\n",
                    tick, seat);
        // Needed for the open below, which refuses an initiator while a cooldown is running.
        e->cooldown = 0;
    }
    if (!qnet_rb_first_owed(e, &tick, &seat)) return false;
    uint32_t load;
    if (qnet_rb_find_load(e, tick, &load)) {
        // The replay runs to sim - 1, so with sim=164 an owed tick of 100 still fits (63 ticks
        // apart) and with sim=165 it does not.
        if (e->sim - 1 - tick < 64) {
            qnet_rb_log(e, "RB correction retried tick=%u slot=%d — the episode that should have applied it did not commit\n",
                        tick, seat);
            // A refused open waits 30 ticks before the next try, or less near the admit limit. The
            // owed mark stays whether or not the open succeeds, so a correction whose episode
            // fails later is found again.
            if (!qnet_rb_open_correction(e, tick, seat, true, 0, 0, 0, 0)) e->retry_not_before = qnet_rb_ticks_ahead(e, 30);
            return true;
        }
        qnet_rb_log(e,
                    "RB correction LOST tick=%u slot=%d — replaying it now would re-run %u..%u, more than the %u-row "
                    "seal mask carries. This peer ran that tick on input its owner never sent; unless the guest "
                    "ignored that input, the peers now differ.\n",
                    tick, seat, tick, e->sim - 1, 64u);
    } else {
        qnet_rb_log(e,
                    "RB correction LOST tick=%u slot=%d — no snapshot reaches it any more (ring oldest=%u). This peer "
                    "ran that tick on input its owner never sent; unless the guest ignored that input, the peers now "
                    "differ.\n",
                    tick, seat, oldest_snap(e));
    }
    // The lost tick is recorded before its mark goes, because qnet_rb_fork_watch uses it to end
    // the match at once if the peers' digests still differ from there on.
    qnet_rb_note_lost(e, tick);
    // Frees the slot so that the next owed correction can come up; otherwise this tick would be
    // found first on each pass until it left the 128-tick window.
    e->owed[tick & (QNET_RB_WINDOW - 1)].seat = -1;
    return true;
}

// Compares the rows we predicted for the other seats with the rows that have since arrived. Ticks
// up to the watermark are skipped, and one pass handles at most one misprediction that needs
// correcting. Seats are scanned in order, so that one need not be the oldest across all seats.
void qnet_rb_scan_corrections(QnetRbEngine* e) {
    QnetSession* s = qnet_rb_session(e);
    if (!s || !qnet_session_is_running(s)) return;
    uint32_t start = watermark(e) + 1;
    // The same 128-tick reach as qnet_rb_first_owed, so a tick marked here can also be found by
    // the retry.
    if (e->sim > 128 && start < e->sim - 128) start = e->sim - 128;
    // Old debts come first. A new episode opened ahead of them could load after the owed tick and
    // leave it uncorrected.
    if (retry_owed(e)) return;
    uint32_t local = qnet_rb_local_seat(e);
    for (uint32_t seat = 0; seat < qnet_rb_seat_count(e); ++seat) {
        if (seat == local) continue;
        int si = static_cast<int>(seat);
        for (uint32_t t = start; t < e->sim; ++t) {
            QnetRbRow predicted;
            if (!qnet_rb_store_get(&e->store, si, t, &predicted) || !predicted.predicted) continue;
            QnetInputRow sample;
            if (!qnet_session_remote_row(s, si, qnet_rbe_wire_tick(t), &sample) || !sample.valid) continue;
            QnetRbRow real;
            qnet_rb_decode_real(e, si, &sample, t, &real);
            if (real.buttons == predicted.buttons && real.axis_x == predicted.axis_x && real.axis_y == predicted.axis_y) {
                // A correct guess needs no replay, so the real row simply takes its place in the
                // store.
                qnet_rb_store_promote(&e->store, si, &real);
                continue;
            }
            int verdict = qnet_rb_classify_prediction(e->ledger, &predicted, &real, 1);
            // The real row goes into the store even if no episode can open now. From here on it is
            // the owed mark, not the stored prediction, that remembers the tick needs a replay.
            qnet_rb_store_promote(&e->store, si, &real);
            // Verdicts above 1 need no correction, even though the rows differ.
            if (verdict > 1) continue;
            qnet_rbe_note_mispredict(e->sim - t);
            // Marked before any attempt to open, so that each way out below, refusals included,
            // leaves something for retry_owed to pick up.
            qnet_rb_mark_owed(e, t, si);
            if (e->stage != 0) {
                // The tick lies inside the span already being corrected, so no second episode is
                // wanted. If that episode ends without settling it, the mark remains.
                if (t >= e->ep.load && t <= e->ep.target) return;
                // In tiphold the running episode can be stretched to take in the tick, which saves
                // a new one. In other stages, or when the stretch fails, the row is counted as
                // late and waits for the retry.
                if (e->stage == 4 && qnet_rb_tip_extend(e, t, si, true)) return;
                uint32_t n = ++e->late_rows[e->stage < 5 ? e->stage : 0];
                qnet_rb_log(e, "RB late wire UNAPPLIED stage=%s tick=%u slot=%d sim=%u span=%u..%u pub=%04x wire=%04x (n=%u)\n",
                            qnet_rb_stage_name(e->stage), t, si, e->sim, e->ep.load, e->ep.target, predicted.buttons,
                            real.buttons, n);
                return;
            }
            if (e->cooldown && e->sim < e->cooldown)
                qnet_rb_log(e, "RB correction deferred tick=%u slot=%d — cooldown until %u, re-opened after it\n", t, si,
                            e->cooldown);
            else if (e->deferred.active)
                qnet_rb_log(e, "RB correction deferred tick=%u slot=%d — following epoch=%u first, re-opened after it\n",
                            t, si, e->deferred.epoch);
            else
                qnet_rb_open_correction(e, t, si, true, 0, 0, 0, 0);
            return;
        }
    }
}

// [SECTION] load tick and opening

bool qnet_rb_find_load(QnetRbEngine* e, uint32_t mismatch, uint32_t* load) {
    uint32_t oldest = 0;
    if (!e->ops.snap_oldest(e->ops.user, &oldest)) return false;
    uint32_t start = mismatch;
    if (e->fork_cap) {
        // With the oldest snapshot at or past the cap, none is left before it to load, and keeping
        // the cap would make each later search at or beyond it fail.
        if (oldest >= e->fork_cap) {
            qnet_rb_log(e, "RB fork cap %u aged out (oldest snap %u) — lifted\n", e->fork_cap, oldest);
            e->fork_cap = 0;
        } else if (mismatch >= e->fork_cap) {
            // The load must come before the capped tick: with a cap of 90 and a mismatch of 100,
            // the search starts at 89.
            start = e->fork_cap - 1;
        }
    }
    // The ceiling keeps a quarter of the seal mask spare for a follower
    // whose tip is ahead of ours.
    if (e->nack_ceiling) {
        // With a ceiling of 100 the limit holds up to sim=147 and is dropped at 148, leaving 16 of
        // the 64 rows spare. It is also dropped once the ring has moved past it, since no snapshot
        // could then satisfy it.
        if (oldest > e->nack_ceiling || e->sim - e->nack_ceiling >= 48) e->nack_ceiling = 0;
        else if (start > e->nack_ceiling) start = e->nack_ceiling;
    }
    // Also what makes the loop below end: starting at or above oldest, the walk down must meet it,
    // and it stops there before the counter could pass below 0.
    if (start < oldest) return false;
    for (uint32_t t = start;; --t) {
        if (e->ops.snap_has(e->ops.user, t)) {
            if (load) *load = t;
            return true;
        }
        if (t == oldest) return false;
    }
}

void qnet_rb_send_nack(QnetRbEngine* e, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, int slot) {
    // Kept in a ring of 16, even without a session, so that on_begin can repeat the answer when
    // the same BEGIN arrives again, which suggests that the first NACK was lost. The frontier
    // travels in the field that a BEGIN uses for its target.
    e->nacks[e->nack_count % 16] = {epoch, mismatch, load, frontier, slot};
    ++e->nack_count;
    if (QnetSession* s = qnet_rb_session(e))
        qnet_session_send_sync(s, epoch, mismatch, load, frontier, static_cast<uint8_t>(slot), QNET_RB_SYNC_NACK, 0);
}

// Takes epoch, load and slot from e->ep, so the episode must be filled in first. In the flags, bit
// 0 says the span is confirmed and bit 1 marks a tip extension of an episode already begun.
void qnet_rb_send_begin(QnetRbEngine* e, uint32_t mismatch, uint32_t target, uint8_t flags) {
    if (QnetSession* s = qnet_rb_session(e))
        qnet_session_send_sync(s, e->ep.epoch, mismatch, e->ep.load, target, static_cast<uint8_t>(e->ep.slot),
                               QNET_RB_SYNC_BEGIN, flags);
}

// Opens an episode and returns 1, or returns 0 with no episode open. An initiator works out load,
// target and epoch itself and ignores the values passed in; a follower takes them from the peer's
// BEGIN. It runs only from idle, and a caller that wants a refused correction retried must have
// marked it as owed.
int qnet_rb_open_correction(QnetRbEngine* e, uint32_t mismatch, int slot, bool as_initiator, uint32_t load,
                            uint32_t target, uint32_t epoch, uint8_t flags) {
    if (!e->ledger || e->stage != 0) return 0;
    uint32_t sim = e->sim;
    if (as_initiator) {
        if (e->cooldown && sim < e->cooldown) return 0;
        if (qnet_rb_promised(e)) {
            ++e->drain_refused;
            qnet_rb_log(e, "RB drain: correction not opened mismatch=%u slot=%d — promised to open no new episode (%u so far)\n",
                        mismatch, slot, e->drain_refused);
            return 0;
        }
        if (mismatch == 0) return 0;
        if (!qnet_rb_find_load(e, mismatch, &load)) {
            qnet_rb_log(e,
                        "RB episode refused at mismatch=%u — no snapshot in reach (ring oldest=%u, confirmed through=%u, "
                        "fork_cap=%u)\n",
                        mismatch, oldest_snap(e), watermark(e), e->fork_cap);
            qnet_rbe_note_mispredict(sim - mismatch);
            return 0;
        }
        uint32_t last = sim ? sim - 1 : 0;
        // The replay runs up to the last tick already simulated. With sim=100 and a mismatch at
        // 95, the target is 99.
        target = mismatch > last ? mismatch : last;
    } else {
        if (mismatch == 0) {
            qnet_rb_log(e, "RB follow refused epoch=%u — BEGIN carried no mismatch tick\n", epoch);
            return 0;
        }
        // A snapshot of a tick holds the state before that tick runs, so when load equals sim the
        // live state is what is needed. The save comes last in the condition, so it happens only
        // when the snapshot is absent and no replay has the state elsewhere.
        if (!e->ops.snap_has(e->ops.user, load) && load == sim && !e->replay_active &&
            e->ops.snap_save(e->ops.user, sim)) {
            ++e->live_tip_follows;
            qnet_rb_log(e, "RB follow at our live tip epoch=%u load=%u — the load snapshot is the live state; taken now\n",
                        epoch, load);
        }
        if (!e->ops.snap_has(e->ops.user, load)) {
            qnet_rb_log(e, "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick (ring oldest=%u, our sim=%u)\n",
                        epoch, load, target, oldest_snap(e), sim);
            nack_at_frontier(e, epoch, mismatch, load, slot);
            return 0;
        }
        uint32_t owed;
        int owed_seat;
        // Loading after a tick we still owe would replay on top of a wrong state. The frontier
        // sent is the tick before the debt: owing tick 90 sends 89, which makes the initiator load
        // at 90 or earlier next time.
        if (qnet_rb_first_owed(e, &owed, &owed_seat) && owed < load) {
            uint32_t frontier = owed ? owed - 1 : 0;
            qnet_rb_log(e,
                        "RB follow refused epoch=%u span=%u..%u — we owe a correction at tick=%u slot=%d before it; NACK "
                        "at frontier=%u\n",
                        epoch, load, target, owed, owed_seat, frontier);
            qnet_rb_send_nack(e, epoch, mismatch, load, frontier, slot);
            return 0;
        }
        // A BEGIN may carry a target below its mismatch; the span is stretched so that it covers
        // the tick to be corrected.
        uint32_t end = target > mismatch ? target : mismatch;
        uint32_t missing;
        // Spans past the seal mask are refused below; the row walk stays bounded.
        if (!qnet_rb_is_observer(e) && end >= load && end - load < 64 && !have_local_rows(e, load, end, &missing)) {
            qnet_rb_log(e, "RB follow refused epoch=%u span=%u..%u — no local row at tick=%u (our sim=%u); NACK at frontier=%u\n",
                        epoch, load, end, missing, sim, watermark(e));
            nack_at_frontier(e, epoch, mismatch, load, slot);
            return 0;
        }
        target = end;
    }
    // Both ends are sealed, so 100..163 is 64 rows and fits, while 100..164 is refused.
    if (target >= load && target - load >= 64) {
        qnet_rb_log(e, "RB episode refused — span %u..%u exceeds the 64-row seal mask (fork_cap=%u)\n", load, target,
                    e->fork_cap);
        return 0;
    }
    e->ep = QnetRbEpisode{};
    if (as_initiator) {
        // Counter 4 on seat 2 gives (5 << 3) | 2 = 42. The counter is not taken back if sealing
        // fails below, so an epoch number is not used twice.
        epoch = ((e->episode_counter + 1) << 3) | (qnet_rb_local_seat(e) & 7);
        ++e->episode_counter;
    }
    e->ep.epoch = epoch;
    e->ep.mismatch = mismatch;
    e->ep.load = load;
    e->ep.target = target;
    e->ep.slot = slot;
    e->ep.initiator = as_initiator;
    e->ep.follower = !as_initiator;
    // The initiator judges whether the whole span is confirmed; a follower takes that verdict from
    // bit 0 of the BEGIN.
    e->ep.confirmed = as_initiator ? qnet_rb_span_confirmed(load, target, watermark(e), qnet_rb_ledger_max_span(e->ledger))
                                   : (flags & 1);
    qnet_rb_ledger_open(e->ledger, &e->ep);
    qnet_rb_ledger_seal(e->ledger, load, target);
    // The ledger reports a refusal by not being active after the seal. This is checked before
    // anything is sent, so peers do not hear of an episode that never started here.
    if (!qnet_rb_ledger_active(e->ledger)) {
        qnet_rb_log(e, "RB %s refused epoch=%u span=%u..%u slot=%d — engine would not seal the span\n",
                    as_initiator ? "episode" : "follow", epoch, load, target, slot);
        e->ep = QnetRbEpisode{};
        qnet_rb_ledger_reset(e->ledger);
        return 0;
    }
    if (as_initiator) {
        // BEGIN goes out ahead of our seal rows. A peer that gets them in the other order holds
        // the rows in its early buffer until the BEGIN arrives.
        qnet_rb_send_begin(e, mismatch, target, e->ep.confirmed ? 1 : 0);
        e->begin_sent_ms = qnet_rb_now(e);
    }
    e->heard_mask = 0;
    qnet_rb_send_seal_rows(e);
    e->initiator_flag = as_initiator;
    e->tip_extends = 0;
    // These must be cleared before take_early, whose held posts and baselines already belong to
    // this episode.
    e->post_mask = e->commit_mask = e->baseline_pending = 0;
    e->rtt_sampled = 0;
    qnet_rb_set_stage(e, 1);
    ++e->episodes;
    if (as_initiator) ++e->opened_initiator;
    else ++e->opened_follower;
    if (!as_initiator) take_early(e);
    uint32_t rewind = load < sim ? sim - load : 0;
    qnet_rb_log_raw(e, "rbe: RESIM episode #%u %s slot=%d mismatch=%u load=%u target=%u (rewind %u frames, replay %u) epoch=%u\n",
                    e->episodes, as_initiator ? "initiator" : "follower", slot, mismatch, load, target, rewind,
                    target - load + 1, epoch);
    return 1;
}

// [SECTION] following

static void on_begin(QnetRbEngine* e, const QnetSyncMsg& m, int s) {
    int slot = m.slot;
    if (qnet_rb_is_observer(e)) {
        ++e->observer_episodes;
        if (!(m.flags & 2))
            qnet_rb_log(e, "RB observer ignores episode epoch=%u (seat %d) — lockstep, nothing to correct\n", m.epoch, s);
        return;
    }
    if (m.flags & 2) {
        bool ours = e->stage != 0 && m.epoch == e->ep.epoch;
        // Only in verifying or tiphold can an extension be taken on directly. If it cannot be
        // followed the episode is aborted, since the initiator has already moved its target on.
        if ((e->stage == 3 || e->stage == 4) && ours) {
            if (!qnet_rb_tip_extend(e, m.target, slot, false)) qnet_rb_abort(e, 0, "cannot follow peer tip-extend");
            return;
        }
        // While the follow is still waiting, an extension only needs a later target; the wait
        // itself goes on from its original start time.
        if (e->deferred.active && e->deferred.epoch == m.epoch && m.target > e->deferred.target) {
            qnet_rb_log(e, "RB follow deferred epoch=%u tip-extended %u→%u while we wait for load=%u\n", m.epoch,
                        e->deferred.target, m.target, e->deferred.load);
            e->deferred.target = m.target;
            return;
        }
        qnet_rb_log(e, "RB tip-extend declined epoch=%u target=%u — we are %s%s\n", m.epoch, m.target,
                    qnet_rb_stage_name(e->stage), ours ? "" : " on another epoch");
        // Sent straight to the session and not through qnet_rb_send_nack, so it takes no place in
        // the ring of answers kept for repeated BEGINs.
        if (QnetSession* ss = qnet_rb_session(e))
            qnet_session_send_sync(ss, m.epoch, m.mismatch, m.load, watermark(e), m.slot, QNET_RB_SYNC_NACK, 0);
        return;
    }
    if (recent_begin(e, m.epoch)) {
        uint32_t n = e->nack_count < 16 ? e->nack_count : 16;
        QnetSession* ss = qnet_rb_session(e);
        for (uint32_t i = 0; i < n && ss; ++i) {
            // Walks the kept answers from oldest to newest. With 20 sent so far, n is 16 and the
            // first index is 4, the oldest still held.
            const QnetRbNack& k = e->nacks[(e->nack_count - n + i) % 16];
            if (k.epoch == m.epoch)
                qnet_session_send_sync(ss, k.epoch, k.mismatch, k.load, k.frontier, static_cast<uint8_t>(k.slot),
                                       QNET_RB_SYNC_NACK, 0);
        }
        return;
    }
    // Recorded before any decision, so each epoch is judged once, and a repeat only gets the
    // earlier NACK again, if there was one.
    e->recent_begins[e->recent_count % 32] = m.epoch;
    ++e->recent_count;
    uint32_t iseat = m.epoch & 7, counter = m.epoch >> 3;
    // A BEGIN re-sent before its ABORT but arriving after it is stale: its
    // initiator will never seal or post for it.
    if (e->aborted_valid[iseat] && counter <= e->aborted_counter[iseat]) {
        qnet_rb_log(e, "RB follow refused epoch=%u — its initiator already aborted it\n", m.epoch);
        return;
    }
    if (counter < e->begin_counter[iseat]) {
        qnet_rb_log(e, "RB follow refused epoch=%u — it arrived after a newer BEGIN from seat %u; NACK at frontier=%u\n",
                    m.epoch, iseat, watermark(e));
        nack_at_frontier(e, m.epoch, m.mismatch, m.load, slot);
        return;
    }
    // Raised even if the BEGIN is refused below. From here on qnet_rb_future_epoch treats this
    // epoch as past, unless it becomes the deferred one.
    e->begin_counter[iseat] = counter;
    if (e->stage != 0) {
        int ours = static_cast<int>(e->ep.epoch & 7);
        // Of two competing episodes, the one from the lower seat wins. Because every peer applies
        // the same rule, they settle on the same episode without further messages: if we are in
        // seat 2's episode and seat 0 sends a BEGIN, we drop ours and follow seat 0.
        if (s < ours) {
            if (e->ep.follower)
                qnet_rb_log(e, "RB follow switched epoch=%u → epoch=%u — the lower seat's episode wins, and seat %d will yield to it too\n",
                            e->ep.epoch, m.epoch, ours);
            e->end_reason = "yielded to a peer BEGIN";
            qnet_rb_clear_episode(e);
        } else if (e->ep.follower && s == ours && counter > (e->ep.epoch >> 3)) {
            qnet_rb_log(e, "RB follow released epoch=%u in %s — seat %d has opened epoch=%u, so it is over there\n",
                        e->ep.epoch, qnet_rb_stage_name(e->stage), s, m.epoch);
            e->end_reason = "its initiator opened the next episode";
            qnet_rb_clear_episode(e);
        } else {
            qnet_rb_log(e, "RB follow refused epoch=%u — busy in %s (ours epoch=%u); NACK at frontier=%u\n", m.epoch,
                        qnet_rb_stage_name(e->stage), e->ep.epoch, watermark(e));
            nack_at_frontier(e, m.epoch, m.mismatch, m.load, slot);
            return;
        }
    }
    if (e->deferred.active) {
        QnetRbDeferred& d = e->deferred;
        if (d.epoch == m.epoch) return;
        uint32_t dseat = d.epoch & 7;
        // Only one follow can wait at a time. The same lower-seat rule decides, and between two
        // BEGINs of one seat the higher counter wins.
        if (static_cast<int>(dseat) < s || (static_cast<int>(dseat) == s && (d.epoch >> 3) >= counter)) {
            qnet_rb_log(e, "RB follow refused epoch=%u — busy waiting to follow epoch=%u (its seat is lower); NACK at frontier=%u\n",
                        m.epoch, d.epoch, watermark(e));
            nack_at_frontier(e, m.epoch, m.mismatch, m.load, slot);
            return;
        }
        qnet_rb_log(e,
                    "RB follow refused epoch=%u span=%u..%u — superseded by epoch=%u before we reached its load tick; "
                    "NACK at frontier=%u\n",
                    d.epoch, d.load, d.target, m.epoch, watermark(e));
        // The displaced initiator is told at once, so it can end its episode instead of waiting
        // for posts that we will not send.
        nack_at_frontier(e, d.epoch, d.mismatch, d.load, d.slot);
        d = QnetRbDeferred{};
    }
    uint32_t missing = 0;
    bool rows_coming = m.mismatch != 0 && e->stage == 0 &&
                       local_rows_coming(e, m.load, m.target > m.mismatch ? m.target : m.mismatch, &missing);
    // Two things are worth waiting for: our tip reaching the load tick, or our own rows of the
    // span. A BEGIN without a mismatch tick is not deferred but goes on to
    // qnet_rb_open_correction, which refuses it.
    if ((e->sim < m.load || rows_coming) && m.mismatch != 0 && e->stage == 0) {
        e->deferred = {1, m.epoch, m.mismatch, m.load, m.target, slot, m.flags, qnet_rb_now(e)};
        ++e->deferrals;
        if (rows_coming)
            qnet_rb_log(e, "RB follow deferred epoch=%u span=%u..%u — no local row at tick=%u yet (our sim=%u); following when it is there\n",
                        m.epoch, m.load, m.target, missing, e->sim);
        else
            qnet_rb_log(e, "RB follow deferred epoch=%u span=%u..%u — our sim=%u has not reached the load tick; following when it does\n",
                        m.epoch, m.load, m.target, e->sim);
        return;
    }
    qnet_rb_open_correction(e, m.mismatch, slot, false, m.load, m.target, m.epoch, m.flags);
}

void qnet_rb_step_deferred(QnetRbEngine* e) {
    QnetRbDeferred& d = e->deferred;
    if (!d.active || e->stage != 0) return;
    uint32_t waited = qnet_rb_now(e) - d.since_ms;
    uint32_t missing = 0;
    bool rows_coming = local_rows_coming(e, d.load, d.target > d.mismatch ? d.target : d.mismatch, &missing);
    if (e->sim >= d.load && !rows_coming) {
        // Copied and cleared before the open, because d refers to e->deferred itself. Left active,
        // the epoch would still count as a future one while take_early sorts the buffers, and its
        // stale entries would be kept.
        QnetRbDeferred copy = d;
        d = QnetRbDeferred{};
        qnet_rb_log(e, "RB follow resumed epoch=%u after %u ms — our sim=%u reached load=%u\n", copy.epoch, waited, e->sim,
                    copy.load);
        qnet_rb_open_correction(e, copy.mismatch, copy.slot, false, copy.load, copy.target, copy.epoch, copy.flags);
        return;
    }
    // The wait is limited to half the episode timeout: with 2000 ms, the refusal goes out once
    // more than 1000 ms have passed. The two branches differ only in the reason they log.
    if (waited > e->knobs.episode_timeout_ms / 2 && rows_coming) {
        qnet_rb_log(e, "RB follow refused epoch=%u span=%u..%u — no local row at tick=%u (our sim=%u); NACK at frontier=%u\n",
                    d.epoch, d.load, d.target, missing, e->sim, watermark(e));
        nack_at_frontier(e, d.epoch, d.mismatch, d.load, d.slot);
        d = QnetRbDeferred{};
    } else if (waited > e->knobs.episode_timeout_ms / 2) {
        qnet_rb_log(e,
                    "RB follow refused epoch=%u span=%u..%u — no snapshot at load tick: our sim=%u did not reach it "
                    "within %u ms; NACK at frontier=%u\n",
                    d.epoch, d.load, d.target, e->sim, waited, watermark(e));
        nack_at_frontier(e, d.epoch, d.mismatch, d.load, d.slot);
        d = QnetRbDeferred{};
    }
}

void qnet_rb_on_sync(QnetRbEngine* e, const QnetSyncMsg& m, int sender) {
    int s = qnet_rb_sender_seat(e, sender);
    bool current = e->stage != 0 && m.epoch == e->ep.epoch;
    switch (m.kind) {
    case QNET_RB_SYNC_BEGIN:
        if (s >= 0) on_begin(e, m, s);
        break;
    case QNET_RB_SYNC_NACK: {
        if (!current) break;
        // The peer needs the span to start at its frontier + 1 (it may owe a
        // correction there): the retry loads no later, so the peer can
        // follow it instead of both sides refusing each other's episodes.
        uint32_t ceiling = m.target + 1;
        // Worked out before the abort, while e->ep still describes the refused episode. An
        // existing ceiling is only ever lowered, so the strictest of several peers counts.
        bool lower = ceiling < e->ep.load && (!e->nack_ceiling || ceiling < e->nack_ceiling);
        qnet_rb_ledger_lower_watermark(e->ledger, m.target);
        qnet_rb_abort(e, 0, "peer NACK");
        if (lower) e->nack_ceiling = ceiling;
        break;
    }
    case QNET_RB_SYNC_ABORT:
        // Only the initiator may abort its own epoch. The highest aborted counter is remembered so
        // that on_begin can turn away a BEGIN that arrives after its ABORT.
        if (s >= 0 && static_cast<int>(m.epoch & 7) == s &&
            (!e->aborted_valid[s] || (m.epoch >> 3) > e->aborted_counter[s])) {
            e->aborted_counter[s] = m.epoch >> 3;
            e->aborted_valid[s] = 1;
        }
        if (e->deferred.active && e->deferred.epoch == m.epoch) {
            qnet_rb_log(e, "RB follow refused epoch=%u span=%u..%u — its initiator aborted it (class %u) before we reached its load tick\n",
                        m.epoch, e->deferred.load, e->deferred.target, m.mismatch);
            e->deferred = QnetRbDeferred{};
        } else if (current) {
            qnet_rb_log(e, "RB episode dropped by peer epoch=%u load=%u target=%u class=%u (peer aborted)\n", m.epoch,
                        e->ep.load, e->ep.target, m.mismatch);
            e->end_reason = "peer aborted";
            qnet_rb_clear_episode(e);
            // A non-zero class brings a cooldown of up to 30 ticks. With class 0 the cooldown is
            // set to the current tick, which has already run out, so a new episode may open at
            // once.
            e->cooldown = m.mismatch ? qnet_rb_ticks_ahead(e, 30) : e->sim;
        }
        break;
    case QNET_RB_SYNC_COMMIT:
        if (!current || e->stage != 4 || s < 0) break;
        e->commit_mask |= 1u << s;
        // The episode ends once every bit of the current peer mask is present; bits of seats no
        // longer in that mask do no harm.
        if ((e->commit_mask & qnet_rb_peer_mask(e)) == qnet_rb_peer_mask(e)) {
            e->end_reason = "every peer committed";
            qnet_rb_clear_episode(e);
        }
        break;
    default:
        break;
    }
}

void qnet_rb_on_seal_rows(QnetRbEngine* e, uint32_t epoch, uint32_t load, uint32_t target, int seat, uint32_t first,
                          QnetRbRow* rows, int count, int sender) {
    // The count is limited before the rows are read, cleaned up or copied into an early chunk.
    if (count > 24) count = 24;
    if (count < 0) count = 0;
    // Done before the split below, so rows that go to the early buffer are already sanitized;
    // take_early hands them to the ledger as they are.
    for (int i = 0; i < count; ++i)
        if (e->ops.sanitize_row) e->ops.sanitize_row(e->ops.user, seat, &rows[i]);
    if (e->stage != 0 && epoch == e->ep.epoch) {
        qnet_rb_ledger_accept_rows(e->ledger, epoch, load, target, seat, first, rows, count);
        int s = qnet_rb_sender_seat(e, sender);
        if (s >= 0) e->heard_mask |= 1u << s;
        return;
    }
    // Rows of neither the running episode nor a future one are leftovers of a finished or refused
    // one and are dropped.
    if (!qnet_rb_future_epoch(e, epoch)) return;
    if (e->early_seal_count == 16) {
        qnet_rb_log(e, "RB SEAL_ROWS epoch=%u held early, but the buffer is full (%u chunks) — the oldest (epoch=%u) is dropped\n",
                    epoch, 16u, e->early_seal[0].epoch);
        // Shifts the other 15 chunks down, which keeps index 0 the oldest for the next time the
        // buffer is full.
        memmove(&e->early_seal[0], &e->early_seal[1], sizeof(QnetRbEarlySeal) * 15);
        --e->early_seal_count;
    }
    QnetRbEarlySeal& c = e->early_seal[e->early_seal_count++];
    c = {epoch, load, target, first, seat, count, {}};
    memcpy(c.rows, rows, sizeof(QnetRbRow) * static_cast<size_t>(count));
}

// [SECTION] chain watch

bool qnet_rb_open_disagreement(const QnetRbEngine* e, int* seat, uint32_t* tick, uint32_t* ours, uint32_t* theirs) {
    if (!e || !e->ledger) return false;
    if (qnet_rb_ending_fork(e, seat, tick, ours, theirs)) return true;
    uint32_t peers = qnet_rb_peer_mask(e);
    for (int k = 0; k < 8; ++k) {
        const QnetRbDigestChain* c = &e->chains[k];
        if (!((peers >> k) & 1u) ||
            (!qnet_rb_chain_open_fork(c, tick, ours, theirs) && !qnet_rb_chain_first_fork(c, tick, ours, theirs)))
            continue;
        if (seat) *seat = k;
        return true;
    }
    return false;
}

// Finds digest forks that no known correction explains. With one peer it only reports them; with
// more it opens a repair itself. It acts only when idle, as a running episode may be about to
// settle the fork.
void qnet_rb_chain_watch(QnetRbEngine* e) {
    if (e->stage != 0 || !e->ledger) return;
    uint32_t owed = 0;
    bool has_owed = qnet_rb_first_owed(e, &owed, nullptr);
    // The settle time is twice the round trip plus 250 ms, and at least 300 ms. A round trip of
    // 100 ms gives 450 ms; one of 20 ms gives 290, raised to 300.
    uint32_t twice = 2 * e->rtt_ms + 250;
    uint32_t settle = twice > 300 ? twice : 300;
    uint32_t now = qnet_rb_now(e), peers = qnet_rb_peer_mask(e);
    int npeers = qnet_rb_peer_count(e);
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        uint32_t tick, ours, theirs;
        // A fork at or after an owed tick is expected, since we ran on from a wrong input there.
        // The timer is dropped and starts afresh if the fork outlasts that correction.
        if (!qnet_rb_chain_first_fork(&e->chains[seat], &tick, &ours, &theirs) || (has_owed && tick >= owed)) {
            e->watch_valid[seat] = 0;
            continue;
        }
        // The time counts for one particular tick: when the first fork moves to another tick, the
        // wait starts over.
        if (!e->watch_valid[seat] || e->watch_tick[seat] != tick) {
            e->watch_valid[seat] = 1;
            e->watch_tick[seat] = tick;
            e->watch_since[seat] = now;
            continue;
        }
        uint32_t age = now - e->watch_since[seat];
        if (age < settle) continue;
        if (npeers == 1) {
            // Each stalled tick is reported once per seat; without this the line would be logged
            // on every pass.
            if (e->watch_reported_valid[seat] && e->watch_reported[seat] == tick) continue;
            e->watch_reported_valid[seat] = 1;
            e->watch_reported[seat] = tick;
            qnet_rb_log(e,
                        "RB chain stall tick=%u local=%08x peer=%08x — unresolved for %ums (settle %ums). The confirmed "
                        "watermark cannot advance past this tick. ADVISORY: not acted on.\n",
                        tick, ours, theirs, age, settle);
            continue;
        }
        if (qnet_rb_open_correction(e, tick, seat, true, 0, 0, 0, 0)) {
            qnet_rb_log(e, "RB chain repair tick=%u local=%08x peer=%08x seat=%d after %ums\n", tick, ours, theirs, seat,
                        age);
            // Marked as owed after the open, so that retry_owed tries again if this episode does
            // not commit.
            qnet_rb_mark_owed(e, tick, seat);
            e->watch_valid[seat] = 0;
            return;
        }
        // The repair was refused, so a full settle time passes before the next try.
        e->watch_since[seat] = now;
    }
}

// [SECTION] fork watch

// Added to the fork bound for each millisecond of round trip: a slower link
// needs more time for the aborts and retries of a correction. Honest forks
// on links of 150-250 ms each way with 10-20 % loss closed within 5 s (p99.9
// 4.4 s); the bound there is 16-22 s.
constexpr uint32_t kForkEndPerRtt = 20;

uint32_t qnet_rb_fork_end_ms(const QnetRbEngine* e) {
    // With an episode timeout of 2000 ms and a round trip of 300 ms, the bound is 10000 + 6000 =
    // 16000 ms.
    return 5 * e->knobs.episode_timeout_ms + kForkEndPerRtt * qnet_rb_round_trip_ms(e);
}

uint32_t qnet_rb_fork_bound_ms(const QnetRbEngine* e) { return e && e->ledger ? qnet_rb_fork_end_ms(e) : 0; }

// Keeps the earliest lost tick, since everything from there on may differ between the peers.
void qnet_rb_note_lost(QnetRbEngine* e, uint32_t tick) {
    if (!e->lost_valid || tick < e->lost_tick) e->lost_tick = tick;
    e->lost_valid = 1;
}

// Ends the match when a fork stays open past its bound. Unlike qnet_rb_chain_watch it runs during
// episodes too, so a string of failing corrections cannot put off the end.
void qnet_rb_fork_watch(QnetRbEngine* e) {
    if (!e->ledger || e->draining || e->refusal) return;
    uint32_t now = qnet_rb_now(e), peers = qnet_rb_peer_mask(e);
    // The digests agree past a lost correction: the guest ignored that row.
    if (e->lost_valid && qnet_rb_agreed_end(e) > e->lost_tick) e->lost_valid = 0;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        uint32_t tick = 0, ours = 0, theirs = 0;
        bool open = qnet_rb_chain_open_fork(&e->chains[seat], &tick, &ours, &theirs);
        bool watched = e->fork_watch_valid[seat];
        // A fork that has closed, or whose tick has changed, counts as repaired. In the second
        // case the new tick starts its own clock in the same pass, because watched is reset as
        // well.
        if (watched && (!open || e->fork_watch_tick[seat] != tick)) {
            qnet_rb_log(e, "RB fork tick=%u seat=%d repaired after %u ms\n", e->fork_watch_tick[seat], seat,
                        now - e->fork_watch_since[seat]);
            e->fork_watch_valid[seat] = watched = 0;
        }
        if (!open) continue;
        if (!watched) {
            e->fork_watch_valid[seat] = 1;
            e->fork_watch_tick[seat] = tick;
            e->fork_watch_since[seat] = now;
            continue;
        }
        // A fork at or after a correction known lost is never repaired.
        uint32_t age = now - e->fork_watch_since[seat], bound = qnet_rb_fork_end_ms(e);
        // Nothing is left to wait for, so the bound falls to 0 and the fork ends the match on the
        // next pass that still sees it; the pass that first sees it only starts the clock.
        if (e->lost_valid && tick >= e->lost_tick) bound = 0;
        if (age < bound) continue;
        qnet_rb_log(e,
                    "RB fork UNREPAIRED tick=%u seat=%d local=%08x peer=%08x — open for %u ms (bound %u ms), so no "
                    "correction will repair it: the two games differ and the match ends at sim=%u\n",
                    tick, seat, ours, theirs, age, bound, e->sim);
        qnet_rb_refuse(e, "fork_unrepaired");
        qnet_rb_send_final_report(e);
        return;
    }
}
