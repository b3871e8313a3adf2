// Inside the rollback engine: the engine record and the helpers its source
// files share (session binding read live, seats taking part, knobs).
#pragma once
#include "netplay/rb_engine.h"
#include "netplay/rb_ledger.h"

constexpr uint8_t QNET_RB_SYNC_NACK = 0;
constexpr uint8_t QNET_RB_SYNC_BEGIN = 1;
constexpr uint8_t QNET_RB_SYNC_ABORT = 2;
constexpr uint8_t QNET_RB_SYNC_COMMIT = 3;
constexpr uint8_t QNET_RB_SYNC_IDENTITY = 4;
constexpr uint8_t QNET_RB_SYNC_QUIESCE = 5;
constexpr uint8_t QNET_RB_SYNC_DIGEST_REQ = 6;

struct QnetRbNack {
    uint32_t epoch, mismatch, load, frontier;
    int32_t slot;
};

struct QnetRbDeferred {
    uint8_t active;
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint8_t flags;
    uint32_t since_ms;
};

struct QnetRbEarlySeal {
    uint32_t epoch, load, target, first;
    int32_t seat;
    int count;
    QnetRbRow rows[24];
};

struct QnetRbLastFork {
    uint8_t seen;
    uint32_t tick;
    const char* partition;
    uint32_t ours, peer;
};

struct QnetRbOwed {
    uint32_t tick;
    int8_t seat; // -1 none
};

struct QnetRbKnobs {
    int prediction;
    uint32_t snap_interval;
    uint32_t episode_timeout_ms;
    uint32_t lockstep_ticks;
    uint8_t lockstep_pinned;
    char lockstep_name[96];
    int force_fork;
    int force_mispredict;
    int force_boot_fork;
    int force_mod_mismatch;
    char force_modset[1024];
    int allow_boot_fork;
    char allow_boot_fork_name[96];
    int allow_mod_mismatch;
    char allow_mod_mismatch_name[96];
    uint32_t tip_runway;
};

// Match agreement (identity, mod set, boot digest) and the drain.
struct QnetRbAgreement {
    uint32_t peer_build[8], peer_content[8];
    uint32_t identity_mask;
    uint8_t identity_sent, resend_asked;
    uint32_t identity_ms;

    uint8_t modset_done, modset_agreed, modset_published, modset_started;
    char modset_refusal[96];  // the guest's answer, repeated when the host publishes again
    uint32_t confirmed_mask;
    uint32_t modset_start;

    uint32_t boot_ours;
    uint8_t boot_known, boot_waiting, boot_wait_logged;
    uint32_t boot_peer[8];
    uint32_t boot_mask;
    uint32_t boot_wait_start;

    uint8_t lobby_asked;

    uint32_t drain_ms, drain_sim;
    const char* drain_reason;
    uint8_t marker_sent, all_held;
    uint32_t marker_ms, all_held_ms;
    uint32_t promised_mask, acked_mask;
    // End agreement: each side reports the tick its digest chains agree
    // through once it will wait no longer (final), and whether it holds
    // every peer's final report.
    uint32_t peer_sim[8], peer_agreed[8];  // agreed + 1; 0 none
    uint32_t sim_mask, final_mask, holds_ours_mask, stopped_mask;
    uint8_t settled, everything;
    uint32_t settle_wait_ms, everything_ms, settled_ms;
    uint32_t resend_ms;  // our digests last sent again to a peer short of the end
    // The lowest fork tick a peer's final report named (it ended on it).
    uint32_t peer_fork_tick;
    uint8_t peer_fork_valid;
    int8_t peer_fork_seat;
};

struct QnetRbEngine {
    // Kept across starts.
    uint32_t build_digest, content_digest;
    char modset[1024];
    int (*modset_check)(const char*, char*, int);
    int (*modset_apply)(const char*, char*, int);

    // Everything below is zeroed by a start.
    QnetRbConfig cfg;
    QnetRbHostOps ops;
    QnetRbKnobs knobs;
    QnetRbLedger* ledger;
    QnetRbInputStore store;
    QnetRbDigestChain chains[8];

    uint8_t started;
    uint32_t sim;
    QnetRbRow publish_rows[8];
    const char* status;
    int last_result;
    uint32_t sampled_sim;
    uint8_t sampled;
    uint32_t admit_limit;

    uint32_t stage; // 0 idle, 1 sealing, 2 replaying, 3 verifying, 4 tiphold
    uint8_t replay_active;
    QnetRbOwed owed[QNET_RB_WINDOW];
    uint32_t lockstep_until;
    int inject_seat;
    uint32_t inject_counter;
    uint32_t inject_counted[8]; // newest tick + 1 each seat was counted for
    int failed_replay_seat;
    uint8_t boot_check_done;
    uint8_t pacing_enabled;
    uint32_t draining; // drain state, 0 none
    const char* refusal;
    uint32_t last_digest_req_ms;
    uint8_t digest_req_sent;
    uint32_t digest_requests;

    uint32_t episodes, forks, rtt_ms;
    int32_t peer_lead;  // the newest peer row past our tick, at the last admit check
    uint64_t resim_ticks;

    // Correction episode: opening and following.
    QnetRbEpisode ep;
    uint32_t stage_since;
    uint32_t tiphold_start;
    const char* end_reason;
    uint32_t initiator_flag;
    uint32_t episode_counter, opened_initiator, opened_follower;
    uint32_t cooldown, retry_not_before;
    uint32_t hold_retry_ms; // the last retry while fresh ticks wait for it
    uint8_t hold_retry_valid;
    uint32_t fork_cap;
    uint32_t nack_ceiling; // 0 none, else a retried load is at most this tick
    uint32_t recent_begins[32];
    uint32_t recent_count;
    uint32_t begin_counter[8];
    // Per initiating seat: the newest episode counter it aborted.
    uint32_t aborted_counter[8];
    uint8_t aborted_valid[8];
    QnetRbNack nacks[16];
    uint32_t nack_count;
    QnetRbDeferred deferred;
    uint32_t deferrals, live_tip_follows;
    uint32_t early_post_epoch[8], early_post_target[8], early_post_digest[8];
    uint32_t early_post_mask;
    uint32_t early_base_epoch[8], early_base_load[8], early_base_digests[8][4];
    uint32_t early_base_mask;
    QnetRbEarlySeal early_seal[16];
    uint32_t early_seal_count;
    uint32_t watch_tick[8], watch_since[8], watch_reported[8];
    uint8_t watch_valid[8], watch_reported_valid[8];
    // Per seat: the chain's kept fork being timed, and since when (ms).
    uint32_t fork_watch_tick[8], fork_watch_since[8];
    uint8_t fork_watch_valid[8];
    // The first tick whose correction was known lost (a fork from it on
    // ends the match at once).
    uint32_t lost_tick;
    uint8_t lost_valid;
    uint32_t late_rows[5];
    uint32_t drain_refused, observer_episodes;

    // Correction episode: stages.
    uint32_t heard_mask;
    uint32_t our_baseline[4];
    uint8_t baseline_active, prefix_logged;
    uint32_t baseline_pending;
    uint32_t peer_baseline[8][4];
    uint8_t tip_saved;
    uint32_t saved_tip;
    uint32_t replay_cursor;
    uint32_t replay_digest[64];
    uint64_t replay_mask;
    uint32_t target_digest;
    uint32_t post_mask;
    uint32_t post_digest[8], post_target[8];
    uint8_t rtt_sampled;
    uint32_t post_sent_ms, post_resend_ms, post_resends;
    uint32_t begin_sent_ms, begin_resends;
    uint32_t commit_mask;
    uint32_t tip_extends;
    uint32_t forced_fork_counter;
    QnetRbLastFork last_fork;
    uint32_t failed_replay_tick;

    QnetRbAgreement agree;
};

QnetSession* qnet_rb_session(const QnetRbEngine* e);
uint32_t qnet_rb_local_seat(const QnetRbEngine* e);
uint32_t qnet_rb_seat_count(const QnetRbEngine* e);
int32_t qnet_rb_delay(const QnetRbEngine* e);
bool qnet_rb_participates(const QnetRbEngine* e, uint32_t seat);
// Seats other than ours that take part.
uint32_t qnet_rb_peer_mask(const QnetRbEngine* e);
int qnet_rb_peer_count(const QnetRbEngine* e);
uint32_t qnet_rb_now(const QnetRbEngine* e);
bool qnet_rb_lockstep_active(const QnetRbEngine* e);
void qnet_rb_read_knobs(QnetRbEngine* e);
bool qnet_rb_row_for(QnetRbEngine* e, int seat, uint32_t tick, QnetRbRow* out);

// Which participating seat a message from `sender` counts as (any sender
// when exactly one peer takes part); -1 when none.
int qnet_rb_sender_seat(const QnetRbEngine* e, int sender);
bool qnet_rb_is_observer(const QnetRbEngine* e);
void qnet_rb_decode_real(QnetRbEngine* e, int seat, const QnetInputRow* sample, uint32_t tick, QnetRbRow* row);

// sim + ticks, but never past the admit limit, where sim stops.
uint32_t qnet_rb_ticks_ahead(const QnetRbEngine* e, uint32_t ticks);

// Correction episodes: detection, opening and following.
const char* qnet_rb_stage_name(uint32_t stage);
bool qnet_rb_first_owed(const QnetRbEngine* e, uint32_t* tick, int* seat);
// The oldest owed correction is so far behind the tip that fresh ticks wait.
bool qnet_rb_owed_hold(const QnetRbEngine* e);
// How far behind the tip that is: well inside the snapshot ring, so the
// peer, ahead of us and a round trip away, still holds the load snapshot.
uint32_t qnet_rb_owed_hold_ticks(const QnetRbEngine* e);
// Asks the host to grow the snapshot ring as the round trip and the peer's
// lead need it.
void qnet_rb_size_ring(QnetRbEngine* e);
// The round trip: the session's own (input rows to their acknowledgement),
// else the one sampled in episodes.
uint32_t qnet_rb_round_trip_ms(const QnetRbEngine* e);
void qnet_rb_mark_owed(QnetRbEngine* e, uint32_t tick, int seat);
void qnet_rb_scan_corrections(QnetRbEngine* e);
bool qnet_rb_find_load(QnetRbEngine* e, uint32_t mismatch, uint32_t* load);
int qnet_rb_open_correction(QnetRbEngine* e, uint32_t mismatch, int slot, bool as_initiator, uint32_t load,
                            uint32_t target, uint32_t epoch, uint8_t flags);
void qnet_rb_on_sync(QnetRbEngine* e, const QnetSyncMsg& m, int sender);
void qnet_rb_on_seal_rows(QnetRbEngine* e, uint32_t epoch, uint32_t load, uint32_t target, int seat, uint32_t first,
                          QnetRbRow* rows, int count, int sender);
void qnet_rb_step_deferred(QnetRbEngine* e);
void qnet_rb_send_nack(QnetRbEngine* e, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, int slot);
void qnet_rb_chain_watch(QnetRbEngine* e);
// How long a kept fork may stay open before the match ends on it: five
// episode timeouts (10 s by default) and 20 times the round trip.
uint32_t qnet_rb_fork_end_ms(const QnetRbEngine* e);
// A correction of `tick` was lost: an open fork at or after it is final.
void qnet_rb_note_lost(QnetRbEngine* e, uint32_t tick);
// Times every chain's kept fork; one that stays unrepaired past that bound
// ends the match (a refusal, "fork_unrepaired"), and the peers get our final
// report first, so they name the fork too instead of a lost peer.
void qnet_rb_fork_watch(QnetRbEngine* e);
// Our verdict is final: the end report goes to every peer (three copies, as
// it is the last thing they hear from us before the goodbye).
void qnet_rb_send_final_report(QnetRbEngine* e);
// Whether the epoch belongs to a BEGIN of another seat still to come.
bool qnet_rb_future_epoch(const QnetRbEngine* e, uint32_t epoch);

// Match agreement and the drain.
// Draining, and our quiesce marker (the promise to open no more episodes)
// went out: no correction opens here any more.
bool qnet_rb_promised(const QnetRbEngine* e);
int qnet_rb_pre_admit_hold(QnetRbEngine* e, uint32_t sim, uint32_t wire, const char** reason);
void qnet_rb_refuse(QnetRbEngine* e, const char* word);
void qnet_rb_send_identity(QnetRbEngine* e);
void qnet_rb_on_identity(QnetRbEngine* e, const QnetSyncMsg& m, int sender);
void qnet_rb_agree_modset(QnetRbEngine* e);
void qnet_rb_on_quiesce(QnetRbEngine* e, const QnetSyncMsg& m, int sender);
void qnet_rb_quiesce_check(QnetRbEngine* e, bool peer_present);
// Every peer's digest chain agrees with ours through this tick - 1 (0 none).
uint32_t qnet_rb_agreed_end(const QnetRbEngine* e);
// The fork the match ends on: the lowest of our chains' open forks and the
// one a peer's final report named; false when neither.
bool qnet_rb_ending_fork(const QnetRbEngine* e, int* seat, uint32_t* tick, uint32_t* ours, uint32_t* theirs);

// Correction episodes: stages.
void qnet_rb_step_episode(QnetRbEngine* e);
void qnet_rb_send_seal_rows(QnetRbEngine* e);
void qnet_rb_on_baseline(QnetRbEngine* e, const QnetBaselineMsg& m, int sender);
void qnet_rb_on_post(QnetRbEngine* e, const QnetPostMsg& m, int sender);
void qnet_rb_compare_baselines(QnetRbEngine* e);
int qnet_rb_replay_step(QnetRbEngine* e);
void qnet_rb_after_replay_step(QnetRbEngine* e);
int qnet_rb_tip_extend(QnetRbEngine* e, uint32_t tick, int slot, bool local);
void qnet_rb_abort(QnetRbEngine* e, uint32_t cls, const char* reason);
void qnet_rb_clear_episode(QnetRbEngine* e);
void qnet_rb_set_stage(QnetRbEngine* e, uint32_t stage);
void qnet_rb_send_begin(QnetRbEngine* e, uint32_t mismatch, uint32_t target, uint8_t flags);
