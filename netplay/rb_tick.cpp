// Rollback engine tick: admitting and publishing the rows of the next tick,
// recording tick digests after it ran, the peers' tick digests and digest
// requests, and the order in which correction episodes are driven.
#include <cstring>
#include "netplay/rb_engine_record.h"
#include "netplay/rb_pacing.h"

namespace {

int lowest_peer(const QnetRbEngine* e) {
    // The count-trailing-zeros builtin is undefined for 0, so an empty mask is answered with -1
    // first. A mask of binary 0110 gives seat 1.
    uint32_t peers = qnet_rb_peer_mask(e);
    return peers ? __builtin_ctz(peers) : -1;
}

int participating_sender(const QnetRbEngine* e, int sender) { return qnet_rb_sender_seat(e, sender); }

void decode_real(QnetRbEngine* e, int seat, const QnetInputRow* sample, uint32_t tick, QnetRbRow* row) {
    qnet_rb_decode_real(e, seat, sample, tick, row);
}

bool is_owed(const QnetRbEngine* e, uint32_t tick) {
    // Slots are reused by the low bits of the tick, so a slot counts only if it stores this very
    // tick; a negative seat marks it as free.
    const QnetRbOwed& o = e->owed[tick & (QNET_RB_WINDOW - 1)];
    return o.seat >= 0 && o.tick == tick;
}

// Raises the confirmed watermark to the tick through which every peer's
// digest chain agrees with ours.
void confirm_agreed(QnetRbEngine* e) {
    // The watermark can go no further than the slowest peer: with chains agreed through 40 and 37
    // it is raised to 37. A single peer without any agreed tick stops the whole step, because
    // least would otherwise ignore that peer.
    uint32_t peers = qnet_rb_peer_mask(e), least = 0xFFFFFFFFu;
    if (!peers) return;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        if (!e->chains[seat].agreed_valid) return;
        if (e->chains[seat].agreed < least) least = e->chains[seat].agreed;
    }
    qnet_rb_ledger_raise_watermark(e->ledger, least);
}

void send_tick_digest(QnetRbEngine* e, uint32_t tick, uint32_t digest) {
    if (QnetSession* s = qnet_rb_session(e)) qnet_session_send_tick_digest(s, tick, digest);
}

} // namespace

int qnet_rb_sender_seat(const QnetRbEngine* e, int sender) {
    uint32_t peers = qnet_rb_peer_mask(e);
    // With one peer the sender value is not looked at, so even an unknown sender of -1 maps to
    // that peer. With several, the sender has to be a seat in the mask, and -1 tells callers to
    // drop the message.
    if (__builtin_popcount(peers) == 1) return __builtin_ctz(peers);
    if (sender < 0 || sender > 7 || !((peers >> sender) & 1u)) return -1;
    return sender;
}

bool qnet_rb_is_observer(const QnetRbEngine* e) { return qnet_rb_local_seat(e) >= qnet_rb_seat_count(e); }

void qnet_rb_decode_real(QnetRbEngine* e, int seat, const QnetInputRow* sample, uint32_t tick, QnetRbRow* row) {
    *row = QnetRbRow{};
    e->ops.decode_sample(e->ops.user, seat, sample, row);
    // These fields are set after the callback so that they hold whatever the callback wrote into
    // the row.
    row->tick = tick;
    row->present = 1;
    row->predicted = 0;
}

// [SECTION] rows of a seat

bool qnet_rb_row_for(QnetRbEngine* e, int seat, uint32_t tick, QnetRbRow* out) {
    // Returns one row for a seat: the stored one where the seat is played, a neutral one where it
    // is not. A false result means the row is not known yet, and out is then left untouched.
    if (seat < 0 || static_cast<uint32_t>(seat) >= qnet_rb_seat_count(e)) return false;
    uint32_t local = qnet_rb_local_seat(e);
    QnetRbRow row{};
    bool found = false;
    // An occupied mask of 0 means that every seat is played, so the bit test applies only to a
    // mask that is set.
    if (static_cast<uint32_t>(seat) == local || e->cfg.occupied == 0 || ((e->cfg.occupied >> seat) & 1u)) {
        found = qnet_rb_store_get(&e->store, seat, tick, &row);
        QnetInputRow sample;
        QnetSession* s = qnet_rb_session(e);
        // Our own input may have been handed to the session before the engine stored it for this
        // tick. The session's copy is then decoded and stored, so later lookups find the same row.
        if (!found && static_cast<uint32_t>(seat) == local && s &&
            qnet_session_row(s, seat, qnet_rbe_wire_tick(tick), &sample) && sample.valid) {
            decode_real(e, seat, &sample, tick, &row);
            qnet_rb_log(e, "RB local row sealed from published input tick=%u (our tip=%u) slot=%d buttons=%04x\n",
                        tick, e->sim ? e->sim - 1 : 0, seat, row.buttons);
            qnet_rb_store_put(&e->store, seat, &row);
            found = true;
        }
    } else {
        QnetInputRow neutral{};
        neutral.tick = qnet_rbe_wire_tick(tick);
        neutral.valid = 1;
        decode_real(e, seat, &neutral, tick, &row);
        found = true;
    }
    if (!found) return false;
    // Sanitizing works on the local copy after the store was written, so the store keeps the row
    // as decoded and each lookup sanitizes afresh.
    if (e->ops.sanitize_row) e->ops.sanitize_row(e->ops.user, seat, &row);
    if (out) *out = row;
    return true;
}

// [SECTION] control messages

static void on_digest_request(QnetRbEngine* e, const QnetSyncMsg& m, int sender) {
    // The requested tick travels in the mismatch field. The request is answered only if it names
    // our seat, comes from a participating peer and asks for a tick we have already run.
    if (m.slot != qnet_rb_local_seat(e) || participating_sender(e, sender) < 0 || m.mismatch >= e->sim) return;
    // qnet_rb_after_tick writes the same digest of ours into each peer's chain, so the lowest
    // peer's chain serves as the source whoever asked.
    int low = lowest_peer(e);
    uint32_t digest;
    if (low >= 0 && qnet_rb_chain_local(&e->chains[low], m.mismatch, &digest)) send_tick_digest(e, m.mismatch, digest);
}

// Drains every control queue in order: RB_SYNC, RB_SEAL_ROWS, RB_BASELINE,
// RB_POST, RB_CONFIRMED, RB_TICK_DIGEST.
static void on_episode_messages(QnetRbEngine* e) {
    QnetSession* s = qnet_rb_session(e);
    if (!s) return;
    QnetSyncMsg sync;
    while (qnet_session_take_sync(s, &sync)) {
        int sender = qnet_session_last_sender(s);
        // Digest requests, identity and quiesce messages are handled even without a ledger. Other
        // sync kinds belong to episodes and are taken off the queue but dropped when no ledger
        // exists.
        if (sync.kind == QNET_RB_SYNC_DIGEST_REQ) on_digest_request(e, sync, sender);
        else if (sync.kind == QNET_RB_SYNC_IDENTITY) qnet_rb_on_identity(e, sync, sender);
        else if (sync.kind == QNET_RB_SYNC_QUIESCE) qnet_rb_on_quiesce(e, sync, sender);
        else if (e->ledger) qnet_rb_on_sync(e, sync, sender);
    }
    QnetRbRow rows[24];
    int count;
    uint32_t epoch, load, target, first;
    uint8_t slot;
    while (qnet_session_take_seal_rows(s, &epoch, &load, &target, &slot, &first, rows, &count))
        if (e->ledger) qnet_rb_on_seal_rows(e, epoch, load, target, slot, first, rows, count, qnet_session_last_sender(s));
    QnetBaselineMsg baseline;
    while (qnet_session_take_baseline(s, &baseline))
        if (e->ledger) qnet_rb_on_baseline(e, baseline, qnet_session_last_sender(s));
    QnetPostMsg post;
    while (qnet_session_take_post(s, &post))
        if (e->ledger) qnet_rb_on_post(e, post, qnet_session_last_sender(s));
    uint32_t tick, digest;
    // A peer confirms only ticks we ran, and sends digests of ticks within
    // the window around ours; anything else is damaged or forged.
    while (qnet_session_take_confirmed(s, &tick))
        if (tick < e->sim) qnet_rb_ledger_raise_watermark(e->ledger, tick);
    while (qnet_session_take_tick_digest(s, &tick, &digest)) {
        int seat = participating_sender(e, qnet_session_last_sender(s));
        // The oldest tick our chain still keeps is sim - window: at the admit
        // limit no later tick ages it out, so its late digest must count.
        uint64_t t64 = tick, sim = e->sim;
        // The sums are done in 64 bits so they cannot wrap near the top of the tick range. The
        // window is added to the tick rather than subtracted from sim, because at sim 3 the
        // subtraction would fall below zero.
        bool in_window = t64 < sim + QNET_RB_WINDOW / 2 && t64 + QNET_RB_WINDOW >= sim;
        if (seat >= 0 && in_window) qnet_rb_chain_put_peer(&e->chains[seat], tick, digest);
    }
    // Peer digests keep arriving after the last admitted tick (at the admit
    // limit nothing runs after_tick), so agreement confirms here too, in the
    // stages where ticks are admitted.
    if (e->stage == 0 || e->stage == 4) confirm_agreed(e);
}

// True when the chain holds the peer's digest of a tick after `tick`: the
// digest of `tick` was lost rather than still on its way.
static bool peer_sent_later(const QnetRbDigestChain& c, uint32_t tick) {
    // Slots are ordered by tick modulo the window, not by age, so the whole array is searched. The
    // greater-than test comes before the subtraction, which is unsigned and would wrap for an
    // older tick.
    for (int s = 0; s < QNET_RB_WINDOW; ++s)
        if (c.peer_present[s] && c.peer_tick[s] > tick && c.peer_tick[s] - tick < QNET_RB_WINDOW) return true;
    return false;
}

// Asks a peer again for the digest of the first tick its chain lacks while
// ours is held (with one peer: while draining, or once a later one came),
// or whose copy differs from ours (a re-sent digest may have been lost); at
// most every 50 ms.
static void request_digests(QnetRbEngine* e) {
    if (e->stage != 0 && e->stage != 4) return;
    bool lacking = qnet_rb_peer_count(e) >= 2 || e->draining;
    uint32_t now = qnet_rb_now(e);
    // The flag separates "nothing asked yet" from a request made at time 0. Unsigned subtraction
    // survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms, so the request still waits.
    if (e->digest_req_sent && now - e->last_digest_req_ms < 50) return;
    QnetSession* s = qnet_rb_session(e);
    uint32_t peers = qnet_rb_peer_mask(e);
    bool sent = false;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        const QnetRbDigestChain& c = e->chains[seat];
        // The first tick not yet agreed, which is tick 0 for a chain without any agreement. If
        // agreed is 40, tick 41 is the one examined, and later ones wait their turn.
        uint32_t t = c.agreed_valid ? c.agreed + 1 : 0;
        uint32_t ours = 0, theirs = 0;
        if (t >= e->sim || !qnet_rb_chain_local(&c, t, &ours)) continue;
        bool held = qnet_rb_chain_peer(&c, t, &theirs);
        // A held digest is asked for again only when it differs from ours. A missing one is asked
        // for when lacking is set or when a later digest shows that it was lost.
        if (held ? theirs == ours : !lacking && !peer_sent_later(c, t)) continue;
        // The peer's seat goes along because on_digest_request ignores a request whose slot is not
        // its own. The 50 ms timer restarts only if some send succeeded, so a failed request is
        // tried again on the next call.
        if (qnet_session_send_sync(s, 0, t, 0, 0, static_cast<uint8_t>(seat), QNET_RB_SYNC_DIGEST_REQ, 0) == 0) {
            sent = true;
            ++e->digest_requests;
        }
    }
    if (sent) {
        e->last_digest_req_ms = now;
        e->digest_req_sent = 1;
    }
}

// [SECTION] tick

// The row of a remote seat for tick `sim`: real when it arrived, else
// invented when pacing allows. False with the hold word when neither.
static bool remote_row(QnetRbEngine* e, int seat, uint32_t wire, const QnetSessionStats* stats, QnetRbRow* row,
                       bool* invented, const char** hold) {
    QnetSession* s = qnet_rb_session(e);
    uint32_t sim = e->sim;
    QnetRbKnobs& k = e->knobs;
    // A tick is counted once: ticks run again after a replay are never
    // injected, as they may lie below the confirmed watermark, which no scan
    // revisits.
    if (k.force_mispredict > 0 && e->boot_check_done && !e->draining && sim + 1 > e->inject_counted[seat]) {
        // Storing sim + 1 leaves 0 to mean that no tick of this seat was counted yet, so tick 0
        // can be counted as well.
        e->inject_counted[seat] = sim + 1;
        // The counter is shared by the remote seats. With force_mispredict at 3 and two remote
        // seats, tick 0 counts 1 and 2, and the first seat of tick 1 reaches 3 and is picked.
        if (++e->inject_counter % static_cast<uint32_t>(k.force_mispredict) == 0) {
            e->inject_seat = seat;
            qnet_rb_log_raw(e, "rbe: forced late row slot=%d sim=%u (invent + corrupt)\n", seat, sim);
        }
    }
    // Lockstep allows no invented rows, so a pending injection is dropped here; otherwise the seat
    // would refuse its real row and have no guess to use instead.
    if (e->inject_seat == seat && qnet_rb_lockstep_active(e)) {
        qnet_rb_log_raw(e, "rbe: injected mispredict cancelled slot=%d sim=%u — lockstep forbids invent\n", seat, sim);
        e->inject_seat = -1;
    }
    QnetInputRow sample;
    bool real = qnet_session_remote_row(s, seat, wire, &sample) && sample.valid;
    auto take_real = [&]() {
        decode_real(e, seat, &sample, sim, row);
        if (e->ops.note_sample) e->ops.note_sample(e->ops.user, seat, sim, &sample);
        qnet_rb_store_put(&e->store, seat, row);
        qnet_rbe_note_arrival(seat, row);
    };
    // A seat picked for injection passes over its real row on purpose and goes on to the guess
    // below, as if the row had come late.
    if (real && e->inject_seat != seat) {
        take_real();
        return true;
    }
    // With several peers the caller's stats describe the slowest one, while a guess for this seat
    // must go by its own lead. The copy is changed so the other seats still see the shared values.
    // A newest of 47 at tick 50 gives a lead of -3.
    QnetSessionStats copy = *stats;
    if (qnet_rb_peer_count(e) >= 2) {
        uint32_t newest = 0;
        qnet_session_remote_newest(s, seat, &newest);
        copy.remote_newest = newest;
        copy.lead = static_cast<int32_t>(newest - copy.tick);
    }
    const char* reason = nullptr;
    if (qnet_rbe_invent(seat, sim, wire, &copy, k.prediction, &reason) == 0) {
        qnet_rb_store_predict(&e->store, seat, sim, row);
        if (e->inject_seat == seat) {
            // Flipping bits makes the guess differ from the plain prediction, and clearing
            // inject_seat limits this to one row. It happens before sanitizing and storing, so the
            // stored row and the returned one are equal.
            row->buttons ^= e->cfg.inject_bits ? e->cfg.inject_bits : 64;
            e->inject_seat = -1;
        }
        if (e->ops.sanitize_row) e->ops.sanitize_row(e->ops.user, seat, row);
        qnet_rb_store_put(&e->store, seat, row);
        *invented = true;
        return true;
    }
    // During a cushion rebuild the guess is refused although the real row is at hand, so the
    // injection gives way and the tick can run. For other refusals inject_seat stays set and the
    // next call tries again; inject_counted keeps the tick from being counted twice.
    if (e->inject_seat == seat && reason && strcmp(reason, "cushion_rebuild") == 0 && real) {
        qnet_rb_log_raw(e, "rbe: injected mispredict cancelled slot=%d sim=%u -- cushion rebuild requires real input\n",
                        seat, sim);
        e->inject_seat = -1;
        take_real();
        return true;
    }
    *hold = reason ? reason : "remote_miss";
    return false;
}

// Admits at most one tick per call. It returns 1 once the rows of tick sim are published, 0 when
// nothing may run, or the result of a replay step. qnet_rb_after_tick belongs after the tick has
// run, since it is what advances sim.
int qnet_rb_tick(QnetRbEngine* e) {
    if (!e || !e->started || !e->cfg.session) return 0;
    QnetSession* s = qnet_rb_session(e);
    if (!s) return 0;
    // A replay takes the whole call: no messages are drained and no new input is sampled until it
    // leaves stage 2.
    if (e->stage == 2) return qnet_rb_replay_step(e);
    if (!qnet_session_is_running(s)) {
        // While draining, the session may have stopped but messages still matter, so the queues
        // are read even though no tick is admitted.
        if (e->draining) on_episode_messages(e);
        qnet_rb_quiesce_check(e, false);
        return 0;
    }
    // Arrived messages are taken in first, so the digest requests, the correction scan and the
    // episode step below act on the newest rows and digests instead of those of the previous call.
    on_episode_messages(e);
    request_digests(e);
    qnet_rb_step_deferred(e);
    qnet_rb_agree_modset(e);
    qnet_rb_send_identity(e);
    qnet_rb_scan_corrections(e);
    qnet_rb_step_episode(e);
    qnet_rb_quiesce_check(e, !(qnet_rb_peer_count(e) == 1 && qnet_session_peer_gone(s, 0)));
    qnet_rb_chain_watch(e);
    qnet_rb_fork_watch(e);
    qnet_rb_size_ring(e);
    // The stage is tested again because the steps above can open an episode or move it into
    // replay. Going on with the old stage would admit a new tick in the middle of a correction.
    if (e->stage == 2) return qnet_rb_replay_step(e);
    if (e->stage == 1 || e->stage == 3) {
        e->status = "episode";
        return 0;
    }
    if (e->refusal) {
        e->status = "refused";
        return 0;
    }
    if (e->admit_limit && e->sim >= e->admit_limit) {
        e->status = "match_limit";
        return 0;
    }
    if (qnet_rb_owed_hold(e)) {
        e->status = "owed_hold";
        return 0;
    }
    QnetSessionStats stats;
    qnet_session_stats(s, &stats);
    // The session reports the newest row over all seats, but a tick needs a row from each peer, so
    // pacing uses the slowest. With newest rows 60 and 54 at tick 50, the lead becomes 4 and not
    // 10.
    if (qnet_rb_peer_count(e) >= 2) {
        uint32_t peers = qnet_rb_peer_mask(e), least = 0;
        bool any = false;
        for (int seat = 0; seat < 8; ++seat) {
            uint32_t newest;
            if (!((peers >> seat) & 1u) || !qnet_session_remote_newest(s, seat, &newest)) continue;
            if (!any || newest < least) least = newest;
            any = true;
        }
        stats.remote_newest = least;
        stats.lead = static_cast<int32_t>(least - stats.tick);
    }
    e->peer_lead = stats.lead;
    qnet_rbe_delay_commit();
    // A held tick comes back here with the same sim, so local input is sampled once per tick. It
    // precedes the pacing check because sampling also sends: a peer waiting for our rows gets them
    // even while we hold.
    if (!e->sampled || e->sampled_sim != e->sim) {
        qnet_session_sample_local(s, e->sim);
        e->sampled_sim = e->sim;
        e->sampled = 1;
    }
    uint32_t wire = qnet_rbe_wire_tick(e->sim);
    if (qnet_rbe_pace(e->sim, wire, &stats)) {
        e->status = qnet_rbe_hold_text();
        return 0;
    }
    uint32_t local = qnet_rb_local_seat(e), seats = qnet_rb_seat_count(e);
    bool invented = false;
    for (uint32_t seat = 0; seat < seats; ++seat) {
        QnetRbRow row{};
        if (seat == local) {
            QnetInputRow sample;
            if (qnet_session_row(s, static_cast<int>(seat), wire, &sample) && sample.valid) {
                decode_real(e, static_cast<int>(seat), &sample, e->sim, &row);
                if (e->ops.note_sample) e->ops.note_sample(e->ops.user, static_cast<int>(seat), e->sim, &sample);
            } else {
                // If the session has no local row for this wire tick, a neutral one stands in and
                // is marked as real, not predicted. The tick therefore does not hold on our own
                // seat.
                e->ops.neutral_row(e->ops.user, static_cast<int>(seat), &row);
                row.tick = e->sim;
                row.present = 1;
                row.predicted = 0;
            }
            qnet_rb_store_put(&e->store, static_cast<int>(seat), &row);
        } else {
            const char* hold = nullptr;
            // A hold leaves before anything is published or counted as admitted. Rows of earlier
            // seats are already stored, and the next call goes through the loop again from seat 0
            // and writes them anew.
            if (!remote_row(e, static_cast<int>(seat), wire, &stats, &row, &invented, &hold)) {
                e->status = hold;
                return 0;
            }
        }
        e->publish_rows[seat] = row;
    }
    qnet_rbe_after_admit(invented ? 1 : 0);
    qnet_rbe_clear_hold();
    e->status = nullptr;
    // The snapshot precedes publishing, so it holds the state before tick sim runs. An interval of
    // 4 saves at ticks 0, 4 and 8, while 0 and 1 save at each tick.
    if (e->knobs.snap_interval < 2 || e->sim % e->knobs.snap_interval == 0) e->ops.snap_save(e->ops.user, e->sim);
    e->ops.publish(e->ops.user, e->sim, e->publish_rows, static_cast<int>(seats), 0);
    e->last_result = 1;
    return 1;
}

void qnet_rb_after_tick(QnetRbEngine* e) {
    if (!e || !e->started) return;
    int result = e->last_result;
    // The result is consumed at once, so a second call without a new tick cannot be mistaken for
    // the end of a replay step.
    e->last_result = 0;
    if (result == 2 && e->stage == 2) {
        qnet_rb_after_replay_step(e);
        return;
    }
    if (e->replay_active) return;
    uint32_t d = e->ops.digest_master(e->ops.user);
    if (e->sim == 0 && e->knobs.force_boot_fork) {
        // The mask changes only the digest that is recorded and sent, not the state of the
        // machine.
        d ^= QNET_RB_BOOT_FORK_MASK;
        qnet_rb_log_raw(e, "rbe: forced boot fork — publishing %08x for tick 0\n", d);
    }
    uint32_t peers = qnet_rb_peer_mask(e);
    for (int seat = 0; seat < 8; ++seat)
        if ((peers >> seat) & 1u) qnet_rb_chain_put_local(&e->chains[seat], e->sim, d);
    // The digest goes out before sim is advanced, so it carries the number of the tick that has
    // just run. The session tick follows afterwards, which is also where a pending delay change
    // takes effect.
    send_tick_digest(e, e->sim, d);
    ++e->sim;
    if (QnetSession* s = qnet_rb_session(e)) qnet_session_set_tick(s, e->sim);
    if (e->sim > 129 && is_owed(e, e->sim - 129)) {
        // The slot is freed after the loss is noted, so the same correction is not reported again.
        QnetRbOwed& o = e->owed[(e->sim - 129) & (QNET_RB_WINDOW - 1)];
        qnet_rb_log(e,
                    "RB correction LOST tick=%u slot=%d — it aged out of the input history before any episode could "
                    "replay it. This peer ran that tick on input its owner never sent; unless the guest ignored that "
                    "input, the peers now differ.\n",
                    o.tick, o.seat);
        qnet_rb_note_lost(e, o.tick);
        o.seat = -1;
    }
    if (e->lockstep_until && e->sim >= e->lockstep_until) {
        qnet_rb_log(e, "RB lockstep released at %u — predicting again\n", e->sim);
        e->lockstep_until = 0;
    }
    qnet_rb_send_identity(e);
    for (int seat = 0; seat < 8; ++seat)
        if ((peers >> seat) & 1u) qnet_rb_chain_jump(&e->chains[seat]);
    qnet_rb_chain_watch(e);
    // Agreement is confirmed last, after our new digest is in the chains and the chains have been
    // advanced.
    confirm_agreed(e);
}
