// Inside the rollback engine: the engine record and the helpers its source
// files share (session binding read live, seats taking part, knobs).
#pragma once
#include "netplay/rb_engine.h"
#include "netplay/rb_ledger.h"

constexpr uint8_t QNET_RB_SYNC_DIGEST_REQ = 6;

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
    uint32_t inject_counted[8]; // tick + 1 each seat was last counted for
    int failed_replay_seat;
    uint8_t boot_check_done;
    uint8_t pacing_enabled;
    uint32_t draining; // drain state, 0 none
    const char* refusal;
    uint32_t last_digest_req_ms;
    uint8_t digest_req_sent;
    uint32_t digest_requests;

    uint32_t episodes, forks, rtt_ms;
    uint64_t resim_ticks;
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
