// Correction episodes, the stages of an open one: sealing every seat's rows,
// loading the baseline and comparing its digests, the replay (incremental or
// inline), verifying the POST digests, commit and tip-hold with its
// tip-extends, aborts and clearing.
#include <cstdio>
#include <cstring>
#include "netplay/rb_engine_record.h"
#include "netplay/rb_pacing.h"

// [SECTION] Replay and stage helpers

namespace {

// A round trip of 120 ms gives 120; one that is short or not yet measured (0) gives 50, so resends
// never run on every step.
uint32_t resend_gap(const QnetRbEngine* e) { return e->rtt_ms > 50 ? e->rtt_ms : 50; }

// Counts from the last stage change, so each stage gets the full timeout anew. The unsigned
// subtraction stays right when the millisecond clock wraps.
bool timed_out(const QnetRbEngine* e) { return qnet_rb_now(e) - e->stage_since > e->knobs.episode_timeout_ms; }

const char* part_name(const QnetRbEngine* e, int part) {
    static const char* const fallback[3] = {"part0", "part1", "part2"};
    return e->cfg.part_names[part] ? e->cfg.part_names[part] : fallback[part];
}

// Lockstep is only ever prolonged. With 60 ticks, a fork at sim 100 holds through 160, a second
// one at 100 changes nothing, and one at 110 moves the end to 170. Zero ticks turns it off.
void start_lockstep(QnetRbEngine* e, const char* why) {
    uint32_t ticks = e->knobs.lockstep_ticks;
    if (!ticks || e->sim + ticks <= e->lockstep_until) return;
    qnet_rb_log(e, "RB lockstep for %u ticks (through %u) — %s\n", ticks, e->sim + ticks, why);
    e->lockstep_until = e->sim + ticks;
}

// The live tip saved before the baseline load comes back; the replay that
// used the machine ends.
void restore_tip(QnetRbEngine* e) {
    // Set only between a successful baseline load and finish_replay(), so an abort while sealing
    // or after the replay leaves the machine as it is.
    if (!e->tip_saved) return;
    e->tip_saved = 0;
    if (e->replay_active) {
        e->replay_active = 0;
        e->ops.resim_end(e->ops.user, e->saved_tip);
    }
    if (e->ops.snap_load(e->ops.user, e->saved_tip))
        qnet_rb_log(e, "RB tip restored after the episode ended mid-replay (tick %u) — the baseline load is undone\n",
                    e->saved_tip);
    else
        qnet_rb_log(e,
                    "RB tip NOT restored — no snapshot at tick %u. The engine is on the load tick's state while "
                    "sim=%u, and this peer has diverged\n",
                    e->saved_tip, e->sim);
}

void send_post(QnetRbEngine* e) {
    if (QnetSession* s = qnet_rb_session(e)) qnet_session_send_post(s, e->ep.epoch, e->ep.target, e->target_digest, 0, 1);
}

// Only the initiator repeats BEGIN, and only until every peer has been heard from. A baseline or
// POST from a peer counts as hearing it, since both are sent from inside the episode.
void resend_begin(QnetRbEngine* e) {
    if (!e->initiator_flag || !qnet_rb_session(e)) return;
    uint32_t peers = qnet_rb_peer_mask(e);
    if ((e->heard_mask & peers) == peers) return;
    uint32_t now = qnet_rb_now(e);
    if (now - e->begin_sent_ms < resend_gap(e)) return;
    qnet_rb_send_begin(e, e->ep.mismatch, e->ep.target, e->ep.confirmed ? 1 : 0);
    e->begin_sent_ms = now;
    ++e->begin_resends;
}

void timeout_or_resend(QnetRbEngine* e, const char* reason) {
    if (timed_out(e)) qnet_rb_abort(e, 1, reason);
    else resend_begin(e);
}

// An interval of 0 or 1 saves every tick; 4 saves ticks 8, 12, 16 and so on.
bool cadence(const QnetRbEngine* e, uint32_t tick) {
    return e->knobs.snap_interval < 2 || tick % e->knobs.snap_interval == 0;
}

// Every seat's sealed row of `tick`; false with the missing seat.
bool gather_rows(QnetRbEngine* e, uint32_t tick, int* missing) {
    uint32_t seats = qnet_rb_seat_count(e);
    for (uint32_t seat = 0; seat < seats; ++seat) {
        QnetRbRow row;
        if (!qnet_rb_ledger_row(e->ledger, static_cast<int>(seat), tick, &row)) {
            *missing = static_cast<int>(seat);
            return false;
        }
        // Works on the copy, so the ledger keeps the row as it was sealed.
        if (e->ops.sanitize_row) e->ops.sanitize_row(e->ops.user, static_cast<int>(seat), &row);
        e->publish_rows[seat] = row;
    }
    return true;
}

// Seat -2 marks a failed run_tick rather than a missing row. The text is built first because the
// abort wipes the episode whose span it quotes.
void replay_failed(QnetRbEngine* e, int seat, uint32_t tick) {
    char text[160];
    e->failed_replay_seat = seat;
    e->failed_replay_tick = tick;
    if (seat == -2)
        snprintf(text, sizeof(text), "host run_tick failed mid-replay at tick=%u (span %u..%u)", tick, e->ep.load,
                 e->ep.target);
    else
        snprintf(text, sizeof(text), "sealed row missing mid-replay: slot=%d tick=%u (span %u..%u, seal_base=%u span_len=%u)",
                 seat, tick, e->ep.load, e->ep.target, qnet_rb_ledger_base(e->ledger), qnet_rb_ledger_span_len(e->ledger));
    qnet_rb_abort(e, 1, text);
}

// The flag pairs each resim_begin with a single resim_end, whichever of this, finish_replay() or
// restore_tip() gets there first.
void end_replay_active(QnetRbEngine* e, uint32_t tick) {
    if (!e->replay_active) return;
    e->replay_active = 0;
    e->ops.resim_end(e->ops.user, tick);
}

// Bits count from the load tick: with load 100, tick 103 sets bit 3. Tick 164 would need bit 64,
// which the mask lacks, so it is dropped.
void note_replay_digest(QnetRbEngine* e, uint32_t tick, uint32_t digest) {
    uint32_t i = tick - e->ep.load;
    if (i >= 64) return;
    e->replay_digest[i] = digest;
    e->replay_mask |= 1ull << i;
}

// The replay ran on the peers' sealed rows: they become the store's rows, so
// a guess the replay already corrected is not waited for again.
void store_sealed_rows(QnetRbEngine* e) {
    uint32_t peers = qnet_rb_peer_mask(e);
    // The exit test sits at the bottom so that the target tick is included and the loop still ends
    // when the target is the largest uint32_t.
    for (uint32_t t = e->ep.load;; ++t) {
        for (int seat = 0; seat < 8; ++seat) {
            QnetRbRow sealed, stored;
            if (!((peers >> seat) & 1u) || !qnet_rb_ledger_row(e->ledger, seat, t, &sealed) || sealed.predicted) continue;
            // Only gaps and guesses are replaced; a real row already in the store stays.
            if (qnet_rb_store_get(&e->store, seat, t, &stored) && !stored.predicted) continue;
            sealed.tick = t;
            qnet_rb_store_put(&e->store, seat, &sealed);
        }
        if (t == e->ep.target) break;
    }
}

// Makes the replayed state the live one. Clearing tip_saved comes first: from here on an abort
// must not go back to the old tip, which was computed from the uncorrected rows.
void finish_replay(QnetRbEngine* e) {
    e->tip_saved = 0;
    store_sealed_rows(e);
    uint32_t peers = qnet_rb_peer_mask(e);
    QnetSession* s = qnet_rb_session(e);
    for (uint32_t i = 0; i < 64; ++i) {
        if (!((e->replay_mask >> i) & 1u)) continue;
        uint32_t tick = e->ep.load + i;
        // Each peer has its own digest chain, so the same local digest goes into every one of
        // them.
        for (int seat = 0; seat < 8; ++seat)
            if ((peers >> seat) & 1u) qnet_rb_chain_put_local(&e->chains[seat], tick, e->replay_digest[i]);
        if (s) qnet_session_send_tick_digest(s, tick, e->replay_digest[i]);
    }
    if (e->ep.target - e->ep.load < 128)
        for (uint32_t t = e->ep.load;; ++t) {
            // The array is a ring, so the slot may by now belong to another tick; the debt is
            // cleared only if the tick matches.
            QnetRbOwed& o = e->owed[t & (QNET_RB_WINDOW - 1)];
            if (o.tick == t) o.seat = -1;
            if (t == e->ep.target) break;
        }
    end_replay_active(e, e->ep.target);
    // Later snapshots, the saved tip among them, come from the uncorrected run and must not be
    // loaded again. With target 105 and an old tip of 110, sim becomes 106 and the ticks after the
    // target are run anew.
    e->ops.snap_drop_after(e->ops.user, e->ep.target);
    e->sim = e->ep.target + 1;
    if (s) qnet_session_set_tick(s, e->sim);
}

// Must follow finish_replay(), while the machine still stands right after the target tick, because
// the digest taken here is what the peers' POSTs are held against. The send time starts the
// round-trip sample in qnet_rb_on_post() as well as the resend timer of the tip-hold.
void enter_verifying(QnetRbEngine* e) {
    uint32_t d = e->ops.digest_master(e->ops.user);
    qnet_rb_ledger_set_verifying(e->ledger);
    e->target_digest = d;
    send_post(e);
    e->post_sent_ms = e->post_resend_ms = qnet_rb_now(e);
    qnet_rb_set_stage(e, 3);
}

void replay_inline(QnetRbEngine* e) {
    for (uint32_t t = e->ep.load;; ++t) {
        // Saved before the tick runs, so a snapshot at t holds the state that t starts from, and
        // loading it means replaying t as well.
        if (cadence(e, t)) e->ops.snap_save(e->ops.user, t);
        int missing = -1;
        if (!gather_rows(e, t, &missing)) {
            // Ends the replay at the failing tick, so the abort that follows restores the tip
            // without ending it twice. When run_tick fails, that is left to restore_tip().
            end_replay_active(e, t);
            replay_failed(e, missing, t);
            return;
        }
        e->ops.publish(e->ops.user, t, e->publish_rows, static_cast<int>(qnet_rb_seat_count(e)), 1);
        if (!e->ops.run_tick(e->ops.user, t)) {
            replay_failed(e, -2, t);
            return;
        }
        note_replay_digest(e, t, e->ops.digest_master(e->ops.user));
        ++e->resim_ticks;
        if (t == e->ep.target) break;
    }
    finish_replay(e);
    enter_verifying(e);
}

// Moves the machine from the live tip back to the load tick. The tip is saved first because the
// load overwrites it. tip_saved is raised only once the load has worked, so the two early aborts
// have nothing to restore.
void load_baseline(QnetRbEngine* e) {
    e->saved_tip = e->sim;
    if (!e->ops.snap_save(e->ops.user, e->sim)) {
        qnet_rb_abort(e, 3, "could not save the live tip before the baseline load");
        return;
    }
    if (!e->ops.snap_load(e->ops.user, e->ep.load)) {
        qnet_rb_abort(e, 3, "no snapshot at load tick");
        return;
    }
    e->tip_saved = 1;
    e->replay_mask = 0;
    if (QnetSession* s = qnet_rb_session(e)) {
        e->ops.digest_parts(e->ops.user, e->our_baseline);
        e->baseline_active = 1;
        qnet_session_send_baseline(s, e->ep.epoch, e->ep.load, e->our_baseline);
        // Peers' digests may have come in while this side was still sealing; they waited in
        // baseline_pending and can be compared now.
        qnet_rb_compare_baselines(e);
    }
    // The comparison may have aborted on a fork. The tip is then restored and the ledger reset, so
    // nothing below may run.
    if (e->stage == 0) return;
    qnet_rb_ledger_set_state(e->ledger, QNET_RB_LEDGER_REPLAYING);
    e->replay_active = 1;
    e->ops.resim_begin(e->ops.user, 3);
    // Shape 1 spreads the replay over calls to qnet_rb_replay_step(), starting at the cursor; any
    // other shape runs the whole span inside this call.
    if (e->cfg.replay_shape == 1) {
        e->replay_cursor = e->ep.load;
        qnet_rb_set_stage(e, 2);
    } else {
        replay_inline(e);
    }
}

// Three gates before the baseline is loaded: every seat sealed, no correction owed before the load
// tick, and no peer row before it that is still a guess. Either of the last two would mean the
// baseline itself may rest on wrong input, which a replay from the load tick cannot repair.
void step_sealing(QnetRbEngine* e) {
    if (!qnet_rb_ledger_all_sealed(e->ledger)) {
        timeout_or_resend(e, "timed out waiting for peer seal rows");
        return;
    }
    uint32_t owed;
    int owed_seat;
    if (qnet_rb_first_owed(e, &owed, &owed_seat) && owed < e->ep.load) {
        qnet_rb_log(e, "RB baseline prefix needs correction tick=%u slot=%d before load=%u -- realigning before the baseline load\n",
                    owed, owed_seat, e->ep.load);
        qnet_rb_abort(e, 0, "late correction precedes the baseline");
        // The abort has just set a cooldown of 30 ticks; dropping it lets an episode with an
        // earlier load open at once.
        e->cooldown = 0;
        return;
    }
    uint32_t from = qnet_rb_ledger_watermark(e->ledger) + 1;
    // Looks back 128 ticks at most: with sim 500 and watermark 300 the scan starts at 372, not
    // 301. The first test keeps the subtraction from wrapping early in a match.
    if (e->sim > 128 && from < e->sim - 128) from = e->sim - 128;
    uint32_t peers = qnet_rb_peer_mask(e);
    for (uint32_t t = from; t < e->ep.load && t < e->sim; ++t) {
        for (int seat = 0; seat < 8; ++seat) {
            QnetRbRow row;
            if (!((peers >> seat) & 1u) || !qnet_rb_store_get(&e->store, seat, t, &row) || !row.predicted) continue;
            if (!e->prefix_logged)
                qnet_rb_log(e, "RB baseline prefix waiting epoch=%u tick=%u slot=%d before load=%u\n", e->ep.epoch, t,
                            seat, e->ep.load);
            // The line prints once per episode although this wait is met on every step; clearing
            // the episode re-arms it.
            e->prefix_logged = 1;
            timeout_or_resend(e, "timed out waiting for peer seal rows");
            return;
        }
    }
    qnet_rb_ledger_set_state(e->ledger, QNET_RB_LEDGER_SEALED);
    load_baseline(e);
}

void record_fork(QnetRbEngine* e, uint32_t tick, const char* partition, uint32_t ours, uint32_t peer) {
    e->last_fork = {1, tick, partition, ours, peer};
    ++e->forks;
}

void step_verifying(QnetRbEngine* e) {
    // A tip-extend moves the target, so a POST may speak of the old one. Its bit is dropped and
    // the seat is waited for again.
    for (int seat = 0; seat < 8; ++seat)
        if (((e->post_mask >> seat) & 1u) && e->post_target[seat] != e->ep.target) e->post_mask &= ~(1u << seat);
    uint32_t peers = qnet_rb_peer_mask(e);
    if ((e->post_mask & peers) != peers) {
        timeout_or_resend(e, "timed out waiting for peer POST");
        return;
    }
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u) || e->post_digest[seat] == e->target_digest) continue;
        record_fork(e, e->ep.target, "post", e->target_digest, e->post_digest[seat]);
        qnet_rb_log(e, "RB POST FORK tick=%u local=%08x peer=%08x\n", e->ep.target, e->target_digest, e->post_digest[seat]);
        qnet_rb_ledger_set_state(e->ledger, QNET_RB_LEDGER_VERIFYING);
        // finish_replay() has already made the replayed state live, so the abort below keeps it;
        // lockstep therefore counts from the tick after the target.
        start_lockstep(e, "post fork");
        qnet_rb_abort(e, 1, "post digest fork");
        return;
    }
    // A copy, because clearing the episode in the refusal branch zeroes e->ep before the COMMIT
    // message below needs its fields.
    QnetRbEpisode ep = e->ep;
    // Every peer has matched the digest at the target, so the ticks through it count as confirmed.
    qnet_rb_ledger_raise_watermark(e->ledger, ep.target);
    if (e->fork_cap) {
        qnet_rb_log(e, "RB fork cap lifted (episode %u committed through %u)\n", e->episodes, ep.target);
        e->fork_cap = 0;
    }
    e->nack_ceiling = 0;
    // Digest chains start over at the target, since the ticks up to it have just been agreed on.
    for (int seat = 0; seat < 8; ++seat) qnet_rb_chain_reset_at(&e->chains[seat], ep.target);
    qnet_rbe_cushion_start();
    if (qnet_rb_ledger_commit(e->ledger)) {
        qnet_rb_log(e, "RB committed epoch=%u span=%u..%u — tip-hold for %u ticks\n", ep.epoch, ep.load, ep.target,
                    e->knobs.tip_runway);
        e->commit_mask = 0;
        qnet_rb_set_stage(e, 4);
        e->tiphold_start = e->sim;
    } else {
        qnet_rb_log(e, "RB committed epoch=%u span=%u..%u — no tip-hold (the core refused it); cleared\n", ep.epoch,
                    ep.load, ep.target);
        // Clearing raises the watermark to the ledger's target: never past
        // the ticks replayed here, or a guess after them is never checked.
        qnet_rb_ledger_trim(e->ledger, ep.target);
        qnet_rb_ledger_set_state(e->ledger, QNET_RB_LEDGER_CLEARED);
        qnet_rb_clear_episode(e);
    }
    if (QnetSession* s = qnet_rb_session(e)) {
        qnet_session_send_sync(s, ep.epoch, ep.mismatch, ep.load, ep.target, static_cast<uint8_t>(ep.slot),
                               QNET_RB_SYNC_COMMIT, 0);
        qnet_session_send_confirmed(s, qnet_rb_ledger_watermark(e->ledger));
    }
}

// Ends in one of two ways. With target 105 and a runway of 8 it is spent once sim reaches 114; if
// sim stands still, the stage timeout releases it. end_reason is set before the clear because the
// stage change logs it.
void step_tiphold(QnetRbEngine* e) {
    if (e->ep.target + e->knobs.tip_runway < e->sim) {
        e->end_reason = "runway spent";
        qnet_rb_clear_episode(e);
    } else if (timed_out(e)) {
        qnet_rb_log(e, "RB tip-hold expired epoch=%u target=%u sim=%u — releasing\n", e->ep.epoch, e->ep.target, e->sim);
        e->end_reason = "watchdog expired";
        qnet_rb_clear_episode(e);
    } else {
        uint32_t now = qnet_rb_now(e);
        // This side is done, but a peer that lost the POST is still verifying and can only finish
        // if it comes again.
        if (now - e->post_resend_ms >= resend_gap(e)) {
            send_post(e);
            e->post_resend_ms = now;
            ++e->post_resends;
        }
    }
}

} // namespace

// [SECTION] Stage changes, seals and baselines

void qnet_rb_set_stage(QnetRbEngine* e, uint32_t stage) {
    // Stages are 0 none, 1 sealing, 2 stepped replay, 3 verifying and 4 tip-hold. The line reads
    // e->ep and end_reason, so callers change stage before they wipe either.
    if (e->stage == 4 && stage != 4) {
        uint32_t held = e->sim > e->tiphold_start ? e->sim - e->tiphold_start : 0;
        qnet_rb_log(e, "RB tip-hold ended epoch=%u held=%u ticks (runway %u) — %s\n", e->ep.epoch, held,
                    e->knobs.tip_runway, e->end_reason ? e->end_reason : "cleared");
    }
    e->stage = stage;
    e->stage_since = qnet_rb_now(e);
}

// Sends the local seat's rows in batches of 24. `first` is an offset into the span, not a tick: a
// span of 60 goes out from offsets 0, 24 and 48. An observer has no rows of its own to seal.
void qnet_rb_send_seal_rows(QnetRbEngine* e) {
    QnetSession* s = qnet_rb_session(e);
    if (!s || qnet_rb_is_observer(e) || e->ep.target < e->ep.load) return;
    uint32_t span = e->ep.target - e->ep.load + 1;
    int local = static_cast<int>(qnet_rb_local_seat(e));
    QnetRbRow rows[24];
    for (uint32_t first = 0; first < span; first += 24) {
        int count = 0;
        qnet_rb_ledger_read_rows(e->ledger, local, first, 24, rows, &count);
        if (count <= 0) break;
        qnet_session_send_seal_rows(s, e->ep.epoch, e->ep.load, e->ep.target, static_cast<uint8_t>(local), first, rows,
                                    count);
    }
}

// Called from both sides of the race, after our own load and on each arriving baseline; it does
// nothing until both digests are there.
void qnet_rb_compare_baselines(QnetRbEngine* e) {
    if (!e->baseline_active || !e->baseline_pending) return;
    uint32_t pending = e->baseline_pending;
    // Taken over before the loop, so each peer's baseline is judged once and an abort finds
    // nothing left pending.
    e->baseline_pending = 0;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((pending >> seat) & 1u)) continue;
        const uint32_t* peer = e->peer_baseline[seat];
        bool fork = false;
        // With force_fork at 3, every third comparison is called a fork; 0 or less turns this off
        // and leaves the counter alone.
        if (e->knobs.force_fork >= 1 && ++e->forced_fork_counter % static_cast<uint32_t>(e->knobs.force_fork) == 0) {
            qnet_rb_log_raw(e, "rbe: forced fork verdict at load=%u (digests actually agree)\n", e->ep.load);
            fork = true;
        } else {
            // Only digest 0 decides. Digests 1 to 3 merely name the first part that differs, and
            // "other" remains when none of them does.
            fork = peer[0] != e->our_baseline[0];
        }
        if (!fork) continue;
        const char* partition = "other";
        for (int p = 1; p <= 3; ++p)
            if (peer[p] != e->our_baseline[p]) {
                partition = part_name(e, p - 1);
                break;
            }
        record_fork(e, e->ep.load, partition, e->our_baseline[0], peer[0]);
        // The cap only moves down: a fork at load 100 sets 100, a later one at 90 lowers it to 90,
        // and one at 95 would then leave it. Zero means no cap.
        if (!e->fork_cap || e->ep.load < e->fork_cap) {
            e->fork_cap = e->ep.load;
            qnet_rb_log(e, "RB fork cap — next load must be < %u\n", e->fork_cap);
        }
        qnet_rb_log(e, "RB BASELINE FORK tick=%u partition=%s local=%08x peer=%08x\n", e->ep.load, partition,
                    e->our_baseline[0], peer[0]);
        start_lockstep(e, "baseline fork");
        qnet_rb_abort(e, 1, "baseline digest fork");
        // The abort has cleared the episode, so the remaining seats have nothing left to be
        // compared with.
        return;
    }
}

void qnet_rb_on_baseline(QnetRbEngine* e, const QnetBaselineMsg& m, int sender) {
    bool open = e->stage != 0 && m.epoch == e->ep.epoch;
    if (!open) {
        // The sender indexes the early arrays directly, hence the range check. Epochs that are not
        // ahead of this side are dropped as stale.
        if (sender < 0 || sender > 7 || !qnet_rb_future_epoch(e, m.epoch)) return;
        e->early_base_epoch[sender] = m.epoch;
        e->early_base_load[sender] = m.load;
        memcpy(e->early_base_digests[sender], m.digests, sizeof(m.digests));
        e->early_base_mask |= 1u << sender;
        qnet_rb_log(e, "RB BASELINE epoch=%u arrived before its BEGIN — held for it\n", m.epoch);
        return;
    }
    if (m.load != e->ep.load) return;
    int seat = qnet_rb_sender_seat(e, sender);
    if (seat < 0) {
        qnet_rb_log(e, "RB BASELINE from seat %d ignored — that seat takes no part in this match\n", sender);
        return;
    }
    memcpy(e->peer_baseline[seat], m.digests, sizeof(m.digests));
    e->baseline_pending |= 1u << seat;
    e->heard_mask |= 1u << seat;
    // If our own baseline is not loaded yet this returns at once, and the pending bit keeps the
    // digests for load_baseline().
    qnet_rb_compare_baselines(e);
}

void qnet_rb_on_post(QnetRbEngine* e, const QnetPostMsg& m, int sender) {
    bool open = e->stage != 0 && m.epoch == e->ep.epoch;
    if (!open) {
        if (sender < 0 || sender > 7 || !qnet_rb_future_epoch(e, m.epoch)) return;
        e->early_post_epoch[sender] = m.epoch;
        e->early_post_target[sender] = m.target;
        e->early_post_digest[sender] = m.digest;
        e->early_post_mask |= 1u << sender;
        qnet_rb_log(e, "RB POST epoch=%u arrived before its BEGIN — held for it\n", m.epoch);
        return;
    }
    int seat = qnet_rb_sender_seat(e, sender);
    if (seat < 0) {
        qnet_rb_log(e, "RB POST from seat %d ignored — that seat takes no part in this match\n", sender);
        return;
    }
    // Only the first POST after our own is timed. The average keeps three quarters of the old
    // value: 100 with a sample of 60 gives (60 + 300) / 4 = 90. A sample above 1000 ms is
    // discarded, yet still uses up the one try.
    if (e->stage == 3 && !e->rtt_sampled) {
        e->rtt_sampled = 1;
        uint32_t sample = qnet_rb_now(e) - e->post_sent_ms;
        if (sample <= 1000) e->rtt_ms = e->rtt_ms ? (sample + 3 * e->rtt_ms) / 4 : sample;
    }
    // Stored whatever target it names; step_verifying() sorts out those that do not fit.
    e->post_target[seat] = m.target;
    e->post_digest[seat] = m.digest;
    e->post_mask |= 1u << seat;
    e->heard_mask |= 1u << seat;
}

// [SECTION] Replay steps and the episode

int qnet_rb_replay_step(QnetRbEngine* e) {
    // Only publishes the rows of the cursor tick. On 2 the caller has to run that tick and then
    // call qnet_rb_after_replay_step(); 0 means the episode was aborted.
    e->status = "replay";
    uint32_t t = e->replay_cursor;
    if (cadence(e, t)) e->ops.snap_save(e->ops.user, t);
    int missing = -1;
    if (!gather_rows(e, t, &missing)) {
        end_replay_active(e, t);
        replay_failed(e, missing, t);
        return 0;
    }
    e->ops.publish(e->ops.user, t, e->publish_rows, static_cast<int>(qnet_rb_seat_count(e)), 1);
    e->last_result = 2;
    return 2;
}

// Must come after the tick has run, since the digest is taken from the state it left. Once the
// cursor passes the target, it finishes just as the inline replay does.
void qnet_rb_after_replay_step(QnetRbEngine* e) {
    note_replay_digest(e, e->replay_cursor, e->ops.digest_master(e->ops.user));
    ++e->replay_cursor;
    ++e->resim_ticks;
    if (e->replay_cursor > e->ep.target) {
        finish_replay(e);
        enter_verifying(e);
    }
}

void qnet_rb_step_episode(QnetRbEngine* e) {
    switch (e->stage) {
    case 1: step_sealing(e); break;
    case 3: step_verifying(e); break;
    case 4: step_tiphold(e); break;
    // Stage 2 lands here: its progress comes from qnet_rb_replay_step() and
    // qnet_rb_after_replay_step().
    default: break;
    }
}

// [SECTION] Tip extension, abort and clear

int qnet_rb_tip_extend(QnetRbEngine* e, uint32_t tick, int slot, bool local) {
    // Stretches an episode that has already been replayed and sends it back to sealing with the
    // same load tick. All the refusals come before the first change, so a return of 0 leaves the
    // episode as it was.
    if (!e->ledger || (e->stage != 3 && e->stage != 4)) return 0;
    // The promise binds only work started here; an extension begun by a peer is still followed.
    if (local && qnet_rb_promised(e)) {
        qnet_rb_log(e, "RB tip-extend refused epoch=%u tick=%u — promised to open no new work\n", e->ep.epoch, tick);
        return 0;
    }
    if (e->tip_extends >= 4) {
        qnet_rb_log(e, "RB tip-extend refused epoch=%u tick=%u — %u already spent on this episode; let it commit so a fresh one covers it\n",
                    e->ep.epoch, tick, e->tip_extends);
        return 0;
    }
    // The longer span is replayed from the load tick again, so that snapshot must still exist.
    if (!e->ops.snap_has(e->ops.user, e->ep.load)) {
        qnet_rb_log(e, "RB tip-extend refused epoch=%u — load snapshot %u has aged out of the ring\n", e->ep.epoch,
                    e->ep.load);
        return 0;
    }
    uint32_t target = e->ep.target > tick ? e->ep.target : tick;
    // With load 100, a target of 163 is the last that fits.
    if (target - e->ep.load >= 64) return 0; // past the seal mask: the ledger refuses it
    int local_seat = static_cast<int>(qnet_rb_local_seat(e));
    if (!qnet_rb_is_observer(e))
        for (uint32_t t = e->ep.load; t <= target; ++t)
            if (!qnet_rb_row_for(e, local_seat, t, nullptr)) {
                qnet_rb_log(e, "RB tip-extend refused epoch=%u span=%u..%u — no local row at tick=%u\n", e->ep.epoch,
                            e->ep.load, target, t);
                return 0;
            }
    if (!qnet_rb_ledger_extend(e->ledger, target)) return 0;
    ++e->tip_extends;
    qnet_rb_log(e, "RB tip-extend epoch=%u %u→%u tick=%u slot=%d (#%u, %s)\n", e->ep.epoch, e->ep.target, target, tick,
                slot, e->tip_extends, local ? "local" : "from peer");
    if (local) qnet_rb_send_begin(e, tick, target, 2);
    e->ep.target = target;
    e->target_digest = 0;
    // POSTs and baselines gathered so far belong to the old span and must not satisfy the new one.
    e->post_mask = e->commit_mask = e->baseline_pending = 0;
    e->baseline_active = 0;
    e->rtt_sampled = 0;
    qnet_rb_ledger_set_state(e->ledger, QNET_RB_LEDGER_SEALING);
    qnet_rb_send_seal_rows(e);
    // Set only for the line qnet_rb_set_stage() prints when a tip-hold ends, then taken back so
    // that it cannot label a later stage change.
    e->end_reason = local ? "tip-extend (local)" : "tip-extend (from peer)";
    qnet_rb_set_stage(e, 1);
    e->end_reason = nullptr;
    return 1;
}

// The order matters: the ABORT message needs the epoch and slot, and restore_tip() logs the sim
// tick reached, so both run before the clear. The cooldown then keeps the next episode 30 ticks
// away unless the caller resets it.
void qnet_rb_abort(QnetRbEngine* e, uint32_t cls, const char* reason) {
    qnet_rb_log(e, "RB abort epoch=%u load=%u target=%u class=%u — %s\n", e->ep.epoch, e->ep.load, e->ep.target, cls,
                reason ? reason : "?");
    if (QnetSession* s = qnet_rb_session(e))
        qnet_session_send_sync(s, e->ep.epoch, cls, e->sim, 0, static_cast<uint8_t>(e->ep.slot), QNET_RB_SYNC_ABORT, 0);
    restore_tip(e);
    e->end_reason = "aborted";
    qnet_rb_clear_episode(e);
    e->cooldown = qnet_rb_ticks_ahead(e, 30);
}

// Changes stage first, while the epoch and end_reason are still there to be logged. The fork cap,
// the cooldown and the saved tip are left alone, so a caller that must restore the tip does so
// beforehand.
void qnet_rb_clear_episode(QnetRbEngine* e) {
    qnet_rb_set_stage(e, 0);
    e->end_reason = nullptr;
    e->initiator_flag = 0;
    e->post_mask = e->commit_mask = e->baseline_pending = 0;
    e->baseline_active = 0;
    e->prefix_logged = 0;
    e->ep = QnetRbEpisode{};
    qnet_rb_ledger_reset(e->ledger);
}
