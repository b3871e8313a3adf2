// Match start and end agreement: the identity exchange, the host's mod set,
// the tick-0 digest check, the one refusal of a match that cannot be played,
// and the drain (quiesce) at its end.
#include <cstdio>
#include <cstring>
#include "netplay/log_text.h"
#include "netplay/rb_engine_record.h"

namespace {

constexpr uint32_t kAgreeTimeoutMs = 4000;
constexpr uint32_t kDrainTimeoutMs = 10000;
constexpr const char* kCannotHonour = "cannot honour the host's set";
constexpr uint8_t kFinal = 1;       // quiesce marker: the sender's agreed tick is final
constexpr uint8_t kHoldsYours = 2;  // quiesce marker: the sender holds every peer's final report
constexpr uint8_t kStopped = 4;     // quiesce marker: the sender runs no further tick
constexpr uint8_t kForked = 8;      // quiesce marker: final, and the target is the fork tick the sender ended on

bool is_host(const QnetRbEngine* e) { return qnet_rb_local_seat(e) == 0; }

uint32_t content_sent(const QnetRbEngine* e) {
    return e->knobs.force_mod_mismatch ? e->content_digest ^ QNET_RB_CONTENT_FORK_MASK : e->content_digest;
}

void modset_refuse(QnetRbEngine* e, const char* reason) {
    QnetRbAgreement& a = e->agree;
    if (a.modset_done) return;
    a.modset_done = 1;
    qnet_rb_log(e,
                "MOD SET NOT AGREED — %s. The match cannot start: the host decides which mods run, and a peer that "
                "cannot match them is running a different game.\n",
                reason);
    if (e->knobs.allow_mod_mismatch) {
        qnet_rb_log(e, "  %s=1 — starting anyway; expect an immediate desync\n", e->knobs.allow_mod_mismatch_name);
        a.modset_agreed = 1;
        return;
    }
    qnet_rb_refuse(e, "mod_set_not_agreed");
}

void host_modset(QnetRbEngine* e, QnetSession* s) {
    QnetRbAgreement& a = e->agree;
    if (!a.modset_published || e->sim % 30 == 0) {
        const char* text = e->knobs.force_modset[0] ? e->knobs.force_modset : e->modset;
        if (qnet_session_send_modset(s, text) == 0) a.modset_published = 1;
    }
    uint8_t value = 0;
    char text[128];
    while (!a.modset_done && qnet_session_take_seat_text(s, &value, text, sizeof(text))) {
        int seat = qnet_rb_sender_seat(e, qnet_session_last_sender(s));
        if (seat < 0) continue;
        if (value) {
            char shown[128], reason[192];
            qnet_log_text(shown, sizeof(shown), text[0] ? text : "(no reason given)");
            snprintf(reason, sizeof(reason), "peer (seat %d) reports: %s", seat, shown);
            modset_refuse(e, reason);
            return;
        }
        if (!(a.confirmed_mask >> seat & 1u)) {
            qnet_rb_log(e, "peer confirmed the mod set (seat %d)\n", seat);
            a.confirmed_mask |= 1u << seat;
        }
    }
    uint32_t peers = qnet_rb_peer_mask(e);
    if (!a.modset_done && (a.confirmed_mask & peers) == peers) a.modset_done = a.modset_agreed = 1;
}

void guest_modset(QnetRbEngine* e, QnetSession* s) {
    QnetRbAgreement& a = e->agree;
    char host_text[1100];
    if (!qnet_session_take_modset(s, host_text, sizeof(host_text))) return;
    if (a.modset_done) {
        // The same answer again: a host that reads late keeps only the newest.
        const char* again = a.modset_refusal[0] ? a.modset_refusal : kCannotHonour;
        qnet_session_send_seat_text(s, a.modset_agreed ? 0 : 1, a.modset_agreed ? "" : again);
        return;
    }
    char reason[96] = "";
    int refused = e->modset_check ? e->modset_check(host_text, reason, sizeof(reason)) : 0;
    qnet_session_send_seat_text(s, static_cast<uint8_t>(refused ? 1 : 0), reason);
    if (refused) snprintf(a.modset_refusal, sizeof(a.modset_refusal), "%s", reason);
    char shown[1100];
    qnet_log_text(shown, sizeof(shown), host_text);
    if (!refused) {
        a.modset_done = a.modset_agreed = 1;
        qnet_rb_log(e, "host mod set accepted:\n%s", shown);
        return;
    }
    int applied = 1;
    if (e->modset_apply) {
        char out[96] = "";
        applied = e->modset_apply(host_text, out, sizeof(out));
    }
    char composed[1400];
    snprintf(composed, sizeof(composed), "%s.%s Host wants:\n%s", reason[0] ? reason : kCannotHonour,
             applied == 0 ? " Your settings have been changed to match the host — start the game again to join."
                          : " Your settings were NOT changed; this build cannot run the host's set at all.",
             shown);
    modset_refuse(e, composed);
}

// The identity detail of a boot digest mismatch.
void identity_detail(QnetRbEngine* e, int seat) {
    QnetRbAgreement& a = e->agree;
    if (!(a.identity_mask >> seat & 1u)) {
        qnet_rb_log(e,
                    "  peer identity (seat %d) not in yet — it travels with the same tick and can lose the race by a "
                    "hair. If no \"peer identity\" line follows, the peer predates the message, which is itself a "
                    "likely cause.\n",
                    seat);
        return;
    }
    const char* mark = "  <-- DIFFERENT";
    qnet_rb_log(e, "  peer identity (seat %d): build ours=%08x peer=%08x%s, content ours=%08x peer=%08x%s\n", seat,
                e->build_digest, a.peer_build[seat], e->build_digest != a.peer_build[seat] ? mark : "",
                content_sent(e), a.peer_content[seat], content_sent(e) != a.peer_content[seat] ? mark : "");
}

// At sim 1: true while the tick-0 digests are still awaited.
bool boot_digest_wait(QnetRbEngine* e) {
    QnetRbAgreement& a = e->agree;
    if (e->boot_check_done || !e->started) return false;
    uint32_t peers = qnet_rb_peer_mask(e);
    if (!a.boot_known) {
        if (!peers || !qnet_rb_chain_local(&e->chains[__builtin_ctz(peers)], 0, &a.boot_ours)) {
            if (peers) return true;
            a.boot_ours = e->ops.digest_master(e->ops.user);
        }
        a.boot_known = 1;
        if (e->ops.boot_report) e->ops.boot_report(e->ops.user);
    }
    for (int seat = 0; seat < 8; ++seat)
        if ((peers >> seat & 1u) && !(a.boot_mask >> seat & 1u) &&
            qnet_rb_chain_peer(&e->chains[seat], 0, &a.boot_peer[seat]))
            a.boot_mask |= 1u << seat;
    uint32_t now = qnet_rb_now(e);
    if ((a.boot_mask & peers) != peers) {
        if (!a.boot_waiting) {
            a.boot_waiting = 1;
            a.boot_wait_start = now;
        }
        if (!a.boot_wait_logged) {
            a.boot_wait_logged = 1;
            qnet_rb_log(e, "RB boot digest wait — ours=%08x, peer tick 0 not in yet\n", a.boot_ours);
        }
        if (now - a.boot_wait_start <= kAgreeTimeoutMs) return true;
        qnet_rb_log(e,
                    "RB boot digest TIMED OUT after %u ms — starting UNVERIFIED (seats %x never sent tick 0). If this "
                    "match desyncs, suspect the starting state, not the netcode.\n",
                    kAgreeTimeoutMs, peers & ~a.boot_mask);
        e->boot_check_done = 1;
        return false;
    }
    e->boot_check_done = 1;
    bool equal = true;
    for (int seat = 0; seat < 8; ++seat) {
        if (!(peers >> seat & 1u) || a.boot_peer[seat] == a.boot_ours) continue;
        equal = false;
        qnet_rb_log(e,
                    "RB BOOT DIGEST MISMATCH ours=%08x peer=%08x (seat %d) — the two sides did not start from the "
                    "same state, so this match cannot be played. Rollback corrects inputs, not a divergent start.\n",
                    a.boot_ours, a.boot_peer[seat], seat);
        identity_detail(e, seat);
    }
    if (equal) {
        qnet_rb_log(e, "RB boot digest agreed (%08x)%s\n", a.boot_ours,
                    __builtin_popcount(peers) > 1 ? " with every peer" : "");
        return false;
    }
    if (e->knobs.allow_boot_fork) {
        qnet_rb_log(e, "  %s=1 — continuing anyway; every episode will fork at its baseline\n",
                    e->knobs.allow_boot_fork_name);
        return false;
    }
    qnet_rb_refuse(e, "boot_digest_mismatch");
    return false;
}

void begin_drain(QnetRbEngine* e) {
    QnetRbAgreement& a = e->agree;
    if (!e->started || e->draining) return;
    e->draining = 1;
    a.drain_ms = qnet_rb_now(e);
    a.drain_sim = e->sim;
    e->inject_seat = -1;
    qnet_rb_log(e,
                "RB quiesce requested at sim=%u (%s) — stage=%s; once every row run here is real and nothing is owed, "
                "this side promises to open no new episode; open ones finish, peer BEGINs are still followed\n",
                e->sim, a.drain_reason ? a.drain_reason : "host request", qnet_rb_stage_name(e->stage));
}

// The marker: whether we hold every peer's promise, our tick, the tick our
// digest chains agree through (+1, 0 none) or, in a final report on a fork,
// the fork tick, and the end-agreement flags.
void send_marker(QnetRbEngine* e) {
    QnetRbAgreement& a = e->agree;
    QnetSession* s = qnet_rb_session(e);
    uint32_t peers = qnet_rb_peer_mask(e);
    uint32_t all = (a.promised_mask & peers) == peers ? 1 : 0;
    bool stopped = e->stage == 0 && (!e->admit_limit || e->sim >= e->admit_limit);
    uint32_t target = qnet_rb_agreed_end(e), fork = 0;
    bool forked = a.settled && qnet_rb_ending_fork(e, nullptr, &fork, nullptr, nullptr) && fork < e->sim;
    if (forked) target = fork;
    uint8_t flags = static_cast<uint8_t>((a.settled ? kFinal : 0) | ((a.final_mask & peers) == peers ? kHoldsYours : 0) |
                                         (stopped ? kStopped : 0) | (forked ? kForked : 0));
    if (s) qnet_session_send_sync(s, 0, all, e->sim, target, static_cast<uint8_t>(qnet_rb_local_seat(e)),
                                  QNET_RB_SYNC_QUIESCE, flags);
    a.marker_sent = 1;
    a.marker_ms = qnet_rb_now(e);
}

// The marker promises that this side opens no more episodes, so it is sent
// only once none can be needed: the side runs no further tick, no episode is
// open or owed, and every peer row it ran since the confirmed watermark is
// the real one (a guess among them could not be corrected any more).
bool rows_settled(const QnetRbEngine* e) {
    if (e->agree.marker_sent) return true;
    if (e->stage != 0 || e->deferred.active || qnet_rb_owed_count(e) != 0) return false;
    if (e->admit_limit && e->sim < e->admit_limit) return false;
    uint32_t from = qnet_rb_ledger_watermark(e->ledger) + 1, peers = qnet_rb_peer_mask(e);
    if (e->sim > QNET_RB_WINDOW && from < e->sim - QNET_RB_WINDOW) from = e->sim - QNET_RB_WINDOW;
    for (uint32_t t = from; t < e->sim; ++t)
        for (int seat = 0; seat < 8; ++seat) {
            QnetRbRow row;
            if ((peers >> seat & 1u) && qnet_rb_store_get(&e->store, seat, t, &row) && row.predicted) return false;
        }
    return true;
}

// The last tick every side ran, + 1: ours, or a peer's when it stopped
// earlier.
uint32_t end_sim(const QnetRbEngine* e) {
    const QnetRbAgreement& a = e->agree;
    uint32_t peers = qnet_rb_peer_mask(e), end = e->sim;
    for (int seat = 0; seat < 8; ++seat)
        if ((peers & a.sim_mask) >> seat & 1u && a.peer_sim[seat] < end) end = a.peer_sim[seat];
    return end;
}

bool any_open_fork(const QnetRbEngine* e, int* seat, uint32_t* tick, uint32_t* ours, uint32_t* theirs) {
    uint32_t peers = qnet_rb_peer_mask(e);
    for (int k = 0; k < 8; ++k) {
        if (!((peers >> k) & 1u) || !qnet_rb_chain_open_fork(&e->chains[k], tick, ours, theirs)) continue;
        if (seat) *seat = k;
        return true;
    }
    return false;
}

// A peer's final report says its chains stop short of `end`.
bool peer_reports_short(const QnetRbEngine* e, uint32_t end) {
    const QnetRbAgreement& a = e->agree;
    uint32_t peers = qnet_rb_peer_mask(e);
    for (int seat = 0; seat < 8; ++seat)
        if ((peers & a.final_mask) >> seat & 1u && a.peer_agreed[seat] < end) return true;
    return false;
}

// How long the end waits on a fork or a short chain before settling apart:
// re-sent digests can take seconds on a poor link, so up to the fork bound
// (counted from when the fork was first seen, while the match ran), and not
// at all past a correction known lost or on a fork a peer ended on.
bool waited_out(const QnetRbEngine* e, uint32_t now, bool fork, int seat, uint32_t tick) {
    const QnetRbAgreement& a = e->agree;
    if (a.peer_fork_valid) return true;
    if (fork && e->lost_valid && tick >= e->lost_tick) return true;
    uint32_t waited = now - a.settle_wait_ms;
    if (fork && e->fork_watch_valid[seat] && e->fork_watch_tick[seat] == tick && now - e->fork_watch_since[seat] > waited)
        waited = now - e->fork_watch_since[seat];
    return waited >= qnet_rb_fork_end_ms(e);
}

// Our digests agree through the end, yet a peer's final report stops short
// of it without naming a fork: the peer may lack digests of ours, so they go
// again and its report is awaited again, up to the fork bound.
bool ask_peer_again(QnetRbEngine* e, uint32_t now) {
    QnetRbAgreement& a = e->agree;
    uint32_t end = end_sim(e);
    if (a.peer_fork_valid || qnet_rb_agreed_end(e) < end || !peer_reports_short(e, end)) return false;
    if (now - a.settled_ms >= qnet_rb_fork_end_ms(e)) return false;
    uint32_t gap = qnet_rb_round_trip_ms(e) > 50 ? qnet_rb_round_trip_ms(e) : 50;
    if (a.resend_ms && now - a.resend_ms < gap) return true;
    a.resend_ms = now ? now : 1;
    uint32_t peers = qnet_rb_peer_mask(e), from = end;
    for (int seat = 0; seat < 8; ++seat)
        if ((peers & a.final_mask) >> seat & 1u && a.peer_agreed[seat] < from) from = a.peer_agreed[seat];
    if (end > QNET_RB_WINDOW && from < end - QNET_RB_WINDOW) from = end - QNET_RB_WINDOW;
    QnetSession* s = qnet_rb_session(e);
    const QnetRbDigestChain& c = e->chains[__builtin_ctz(peers)];
    for (uint32_t t = from; t < end && s; ++t) {
        uint32_t digest;
        if (qnet_rb_chain_local(&c, t, &digest)) qnet_session_send_tick_digest(s, t, digest);
    }
    send_marker(e);
    return true;
}

// Our side of the end agreement: settled once the chains agree through the
// end, or, past the wait above (digests are asked for again meanwhile),
// apart when a fork stayed open or a chain stays short of the end while a
// fork was counted here or a peer reports its chains short too. Done once
// every peer's final report is held (a short one only after asking again)
// and each peer holds ours (or half a second passed).
bool end_agreed(QnetRbEngine* e, uint32_t now) {
    QnetRbAgreement& a = e->agree;
    uint32_t peers = qnet_rb_peer_mask(e);
    bool stopped = !e->admit_limit || e->sim >= e->admit_limit;
    if (!a.settled && (!stopped || (a.stopped_mask & peers) != peers)) return false;
    if (!a.settled) {
        if (!a.settle_wait_ms) a.settle_wait_ms = now ? now : 1;
        uint32_t end = end_sim(e), agreed = qnet_rb_agreed_end(e), tick = 0, ours = 0, theirs = 0;
        int seat = 0;
        bool fork = any_open_fork(e, &seat, &tick, &ours, &theirs);
        bool short_and_forked = agreed < end && (e->forks || peer_reports_short(e, end));
        if (agreed >= end && !fork && !a.peer_fork_valid) {
            a.settled = 1;
            qnet_rb_log(e, "RB end: digests agree through tick %u\n", end ? end - 1 : 0);
        } else if ((fork || short_and_forked || a.peer_fork_valid) && waited_out(e, now, fork, seat, tick)) {
            a.settled = 1;
            if (fork || a.peer_fork_valid) {
                qnet_rb_ending_fork(e, nullptr, &tick, &ours, &theirs);
                qnet_rb_log(e, "RB end: digests differ from tick %u (local %08x, peer %08x)\n", tick, ours, theirs);
            } else {
                qnet_rb_log(e, "RB end: digests agree only before tick %u of %u, forks counted %u — settled as apart\n",
                            agreed, end, e->forks);
            }
        }
        if (a.settled) {
            a.settled_ms = now ? now : 1;
            send_marker(e);
        }
    }
    if (!a.settled || (a.final_mask & peers) != peers || ask_peer_again(e, now)) return false;
    if (!a.everything) {
        a.everything = 1;
        a.everything_ms = now;
        send_marker(e);
    }
    return (a.holds_ours_mask & peers) == peers || now - a.everything_ms >= 500;
}

} // namespace

// [SECTION] refusal and the pre-admit hold

void qnet_rb_refuse(QnetRbEngine* e, const char* word) {
    if (e->refusal) return;
    e->refusal = word;
    e->status = "refused";
    qnet_rb_log(e,
                "RB match refused (%s) at sim=%u — no further tick is admitted; asking the host to return to the "
                "lobby\n",
                word, e->sim);
    if (!e->agree.lobby_asked && e->ops.request_return_to_lobby) {
        e->agree.lobby_asked = 1;
        e->ops.request_return_to_lobby(e->ops.user);
    }
}

int qnet_rb_pre_admit_hold(QnetRbEngine* e, uint32_t sim, uint32_t wire, const char** reason) {
    if (e->modset[0] && !e->agree.modset_done && e->stage == 0) {
        *reason = "modset_wait";
        return 1;
    }
    if (sim == 1 && e->stage == 0 && boot_digest_wait(e)) {
        *reason = "boot_digest_wait";
        return 1;
    }
    if (e->refusal) {
        *reason = "refused";
        return 1;
    }
    return 0;
}

// [SECTION] identity

void qnet_rb_send_identity(QnetRbEngine* e) {
    QnetRbAgreement& a = e->agree;
    QnetSession* s = qnet_rb_session(e);
    if (!s || e->sim > 90 || (!e->build_digest && !e->content_digest)) return;
    uint32_t peers = qnet_rb_peer_mask(e), now = qnet_rb_now(e);
    if ((a.identity_mask & peers) == peers && a.identity_sent && !a.resend_asked) return;
    if (a.identity_sent && now - a.identity_ms < 100) return;
    uint32_t local = qnet_rb_local_seat(e);
    int r = qnet_session_send_sync(s, 0, e->build_digest, content_sent(e), a.identity_mask | (1u << local),
                                   static_cast<uint8_t>(local), QNET_RB_SYNC_IDENTITY, 0);
    a.identity_ms = now;
    if (r == 0 || e->knobs.force_mod_mismatch) {
        a.identity_sent = 1;
        a.resend_asked = 0;
    }
}

void qnet_rb_on_identity(QnetRbEngine* e, const QnetSyncMsg& m, int sender) {
    QnetRbAgreement& a = e->agree;
    int seat = qnet_rb_sender_seat(e, sender);
    if (seat < 0) return;
    if (!(m.target >> qnet_rb_local_seat(e) & 1u)) a.resend_asked = 1;
    bool held = a.identity_mask >> seat & 1u;
    if (held && a.peer_build[seat] == m.mismatch && a.peer_content[seat] == m.load) return;
    a.peer_build[seat] = m.mismatch;
    a.peer_content[seat] = m.load;
    a.identity_mask |= 1u << seat;
    if (!e->build_digest && !e->content_digest) return;
    uint32_t ours = content_sent(e);
    if (e->build_digest == m.mismatch && ours == m.load) {
        qnet_rb_log(e, "peer identity matches (seat %d: build=%08x content=%08x)\n", seat, m.mismatch, m.load);
        return;
    }
    if (e->build_digest != m.mismatch)
        qnet_rb_log(e,
                    "peer BUILD differs (seat %d) ours=%08x peer=%08x — not refused on its own, because a build can "
                    "differ without changing what the guest simulates. The boot digest is the arbiter.\n",
                    seat, e->build_digest, m.mismatch);
    if (ours == m.load) return;
    qnet_rb_log(e,
                "MOD SETS DIFFER ours=%08x peer=%08x (seat %d) — this match cannot be played. Every mod in the set "
                "changes what the guest simulates, so the two sides are running different games. Compare the \"game: "
                "mod set\" line in each log; the host's selection is the one to match.\n",
                ours, m.load, seat);
    if (e->knobs.allow_mod_mismatch) {
        qnet_rb_log(e, "  %s=1 — continuing anyway; expect an immediate desync\n", e->knobs.allow_mod_mismatch_name);
        return;
    }
    qnet_rb_refuse(e, "mod_set_mismatch");
}

// [SECTION] mod set

void qnet_rb_agree_modset(QnetRbEngine* e) {
    QnetRbAgreement& a = e->agree;
    QnetSession* s = qnet_rb_session(e);
    if (!s || !e->modset[0]) return;
    uint32_t now = qnet_rb_now(e);
    if (!a.modset_started) {
        a.modset_started = 1;
        a.modset_start = now;
    }
    if (is_host(e)) {
        if (!a.modset_done) host_modset(e, s);
    } else {
        guest_modset(e, s);
    }
    if (a.modset_done || now - a.modset_start <= kAgreeTimeoutMs) return;
    if (!is_host(e)) {
        modset_refuse(e, "the host never published one (an older build does not send it)");
        return;
    }
    char reason[160];
    snprintf(reason, sizeof(reason), "the peer never confirmed it (seats %x of %x answered; an older build cannot answer)",
             a.confirmed_mask, qnet_rb_peer_mask(e));
    modset_refuse(e, reason);
}

// [SECTION] drain

void qnet_rb_request_quiesce(QnetRbEngine* e) {
    if (e) begin_drain(e);
}

uint32_t qnet_rb_drain_state(const QnetRbEngine* e) { return e ? e->draining : 0; }

bool qnet_rb_promised(const QnetRbEngine* e) { return e->draining && e->agree.marker_sent; }

void qnet_rb_send_final_report(QnetRbEngine* e) {
    e->agree.settled = 1;
    for (int i = 0; i < 3; ++i) send_marker(e);
}

namespace {

// A peer that is not draining with us reports its verdict final while our
// chain with it holds a fork it never agreed past, or names the fork it
// ended on: no correction will come. We end too, naming the fork.
bool fork_final_at_peer(QnetRbEngine* e, int seat, const QnetSyncMsg& m) {
    uint32_t tick = 0, ours = 0, theirs = 0;
    if (e->refusal) return false;
    if (m.flags & kForked) {
        qnet_rb_ending_fork(e, &seat, &tick, &ours, &theirs);
    } else if (!qnet_rb_chain_open_fork(&e->chains[seat], &tick, &ours, &theirs) || m.target > tick) {
        return false;
    }
    uint32_t age = e->fork_watch_valid[seat] ? qnet_rb_now(e) - e->fork_watch_since[seat] : 0;
    qnet_rb_log(e,
                "RB fork UNREPAIRED tick=%u seat=%d local=%08x peer=%08x — open for %u ms (bound %u ms), and the peer "
                "ended the match on it, so no correction will repair it: the two games differ and the match ends "
                "at sim=%u\n",
                tick, seat, ours, theirs, age, qnet_rb_fork_end_ms(e), e->sim);
    qnet_rb_refuse(e, "fork_unrepaired");
    return true;
}

} // namespace

void qnet_rb_on_quiesce(QnetRbEngine* e, const QnetSyncMsg& m, int sender) {
    QnetRbAgreement& a = e->agree;
    int seat = qnet_rb_sender_seat(e, sender);
    // A peer runs at most a few ticks past us, and agrees through no tick
    // it has not run.
    if (seat < 0 || m.load > e->sim + QNET_RB_WINDOW / 2 || m.target > m.load) return;
    if ((m.flags & kFinal) && (m.flags & kForked) && (!a.peer_fork_valid || m.target < a.peer_fork_tick)) {
        a.peer_fork_valid = 1;
        a.peer_fork_tick = m.target;
        a.peer_fork_seat = static_cast<int8_t>(seat);
    }
    if ((m.flags & kFinal) && !e->draining && fork_final_at_peer(e, seat, m)) return;
    a.peer_sim[seat] = m.load;
    a.sim_mask |= 1u << seat;
    if (m.flags & kFinal) {
        if ((a.final_mask >> seat & 1u) == 0 && (m.flags & kForked))
            qnet_rb_log(e, "RB end: seat %d reports that it ends on a fork at tick %u (it ran %u)\n", seat, m.target,
                        m.load);
        else if ((a.final_mask >> seat & 1u) == 0)
            qnet_rb_log(e, "RB end: seat %d reports its digests agree through tick %d (it ran %u)\n", seat,
                        static_cast<int>(m.target) - 1, m.load);
        // A report held back on the link may come after a newer one.
        if (!(a.final_mask >> seat & 1u) || m.target > a.peer_agreed[seat]) a.peer_agreed[seat] = m.target;
        a.final_mask |= 1u << seat;
    }
    if (m.flags & kHoldsYours) a.holds_ours_mask |= 1u << seat;
    if (m.flags & kStopped) a.stopped_mask |= 1u << seat;
    if (!(a.promised_mask >> seat & 1u)) {
        qnet_rb_log(e, "RB quiesce: seat %d will open no more episodes (its sim=%u, ours=%u)\n", seat, m.load, e->sim);
        a.promised_mask |= 1u << seat;
    }
    if (m.mismatch) a.acked_mask |= 1u << seat;
    if (!e->draining) {
        a.drain_reason = "the peer is draining";
        begin_drain(e);
    }
}

void qnet_rb_quiesce_check(QnetRbEngine* e, bool peer_present) {
    QnetRbAgreement& a = e->agree;
    if (e->draining != 1) return;
    uint32_t now = qnet_rb_now(e), peers = qnet_rb_peer_mask(e);
    // Waiting at the end for re-sent digests may take up to the fork bound.
    uint32_t limit = kDrainTimeoutMs + (a.settle_wait_ms ? qnet_rb_fork_end_ms(e) : 0);
    if (now - a.drain_ms > limit) {
        e->draining = 3;
        qnet_rb_log(e,
                    "RB quiesce TIMED OUT after %u ms at sim=%u — stage=%s, peer markers held %x of %x, acknowledged "
                    "%x. The episode ledger is NOT guaranteed to balance: a peer vanished, predates the marker, or an "
                    "episode never resolved.\n",
                    now - a.drain_ms, e->sim, qnet_rb_stage_name(e->stage), a.promised_mask & peers, peers,
                    a.acked_mask & peers);
        return;
    }
    // With the peer gone no row is still to come: nothing is waited for.
    if (e->stage != 0 || e->deferred.active || (peer_present && !rows_settled(e))) return;
    if (peer_present && (!a.marker_sent || now - a.marker_ms >= 50)) send_marker(e);
    if ((a.promised_mask & peers) != peers) return;
    if (peer_present && !end_agreed(e, now)) return;
    if (!a.all_held) {
        a.all_held = 1;
        a.all_held_ms = now;
    }
    if (peer_present) {
        if ((a.acked_mask & peers) != peers && now - a.all_held_ms < 500) return;
        send_marker(e);
    }
    e->draining = 2;
    qnet_rb_log(e,
                "RB quiesced at sim=%u after %u ms (requested at sim=%u: %s) — no episode open here and every peer "
                "has promised to open none. Opened here: %u as initiator, %u as follower; corrections not opened "
                "while draining: %u; still owed: %u; peers acknowledged %x of %x; follows that waited for their load "
                "tick: %u, that took it at our tip: %u; POSTs re-sent: %u, BEGINs re-sent: %u\n",
                e->sim, now - a.drain_ms, a.drain_sim, a.drain_reason ? a.drain_reason : "host request",
                e->opened_initiator, e->opened_follower, e->drain_refused, qnet_rb_owed_count(e), a.acked_mask & peers,
                peers, e->deferrals, e->live_tip_follows, e->post_resends, e->begin_resends);
}

// [SECTION] end verdict

uint32_t qnet_rb_agreed_end(const QnetRbEngine* e) {
    uint32_t peers = qnet_rb_peer_mask(e), least = 0xFFFFFFFFu;
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        const QnetRbDigestChain& c = e->chains[seat];
        uint32_t through = c.agreed_valid ? c.agreed + 1 : 0;
        if (through < least) least = through;
    }
    return peers ? least : 0;
}

bool qnet_rb_ending_fork(const QnetRbEngine* e, int* seat, uint32_t* tick, uint32_t* ours, uint32_t* theirs) {
    const QnetRbAgreement& a = e->agree;
    int k = 0;
    uint32_t t = 0, o = 0, p = 0;
    bool open = any_open_fork(e, &k, &t, &o, &p);
    if (a.peer_fork_valid && (!open || a.peer_fork_tick < t)) {
        k = a.peer_fork_seat;
        t = a.peer_fork_tick;
        o = p = 0;
        qnet_rb_chain_local(&e->chains[k], t, &o);
        qnet_rb_chain_peer(&e->chains[k], t, &p);
    } else if (!open) {
        return false;
    }
    if (seat) *seat = k;
    if (tick) *tick = t;
    if (ours) *ours = o;
    if (theirs) *theirs = p;
    return true;
}

bool qnet_rb_end_verdict(const QnetRbEngine* e, QnetRbEndVerdict* out) {
    if (!e || !e->started || !e->ledger || !out) return false;
    const QnetRbAgreement& a = e->agree;
    uint32_t peers = qnet_rb_peer_mask(e);
    if (!peers || e->sim == 0) return false;
    QnetRbEndVerdict v{};
    uint32_t end = end_sim(e), own = qnet_rb_agreed_end(e);
    v.end = end ? end - 1 : 0;
    v.confirmed = own - 1;
    v.peer_confirmed = 0xFFFFFFFFu;
    v.seat = -1;
    v.peer_final = (a.final_mask & peers) == peers;
    auto fail = [&](const char* cause) {
        if (!v.apart) v.cause = cause;
        v.apart = true;
    };
    if (qnet_rb_ending_fork(e, &v.seat, &v.tick, &v.ours, &v.theirs)) fail("open fork");
    // A fork seen here and repaired, with the chains agreeing through the
    // end afterwards, is no failure: the peer, which may not have seen it,
    // reaches the same verdict.
    if (e->forks && own < end) {
        if (!v.apart && e->last_fork.seen) {
            v.tick = e->last_fork.tick;
            v.ours = e->last_fork.ours;
            v.theirs = e->last_fork.peer;
        }
        fail("fork count");
    }
    if (own < end) {
        if (!v.apart) v.tick = own;
        fail("unconfirmed");
    }
    for (int seat = 0; seat < 8; ++seat) {
        if (!((peers >> seat) & 1u)) continue;
        if (!(a.final_mask >> seat & 1u)) {
            if (!v.apart) v.seat = seat;
            fail("no peer verdict");
            continue;
        }
        if (v.peer_confirmed == 0xFFFFFFFFu || a.peer_agreed[seat] - 1 < v.peer_confirmed)
            v.peer_confirmed = a.peer_agreed[seat] - 1;
        if (a.peer_agreed[seat] < end) {
            if (!v.apart) {
                v.seat = seat;
                v.tick = a.peer_agreed[seat];
            }
            fail("peer unconfirmed");
        }
    }
    *out = v;
    return true;
}
