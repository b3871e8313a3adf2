// The rollback engine "qnet_rb": keeps the seats of one deterministic guest
// in step over a peer session. Each host iteration it admits the next tick
// (real rows where they arrived, invented ones where pacing allows),
// publishes the rows, records tick digests against the peers' and notices
// mispredictions afterwards. The host supplies snapshots, running and
// digests through QnetRbHostOps. One engine record per process.
#pragma once
#include <cstdint>
#include "netplay/rb_row.h"
#include "netplay/session.h"

struct QnetRbEngine;

struct QnetRbConfig {
    QnetSession** session; // re-read on every use
    uint32_t* local_slot;  // absent or above 8 reads as 0
    int32_t* seats;        // absent reads as 2; clamped to 1..8
    int32_t* delay;        // absent reads as 2, negative as 0
    int32_t* prediction;   // default of the PREDICTION knob
    uint32_t force_turn;
    uint32_t occupied;     // 0: every seat below the seat count
    uint32_t replay_shape; // 1 incremental, other values inline
    const char* part_names[3];
    int32_t snap_depth;
    const char* log_name;
    const char* knob_prefix;
    uint16_t inject_bits;
};

struct QnetRbHostOps {
    void* user;
    bool (*snap_save)(void* user, uint32_t tick);
    bool (*snap_load)(void* user, uint32_t tick);
    bool (*snap_has)(void* user, uint32_t tick);
    bool (*snap_oldest)(void* user, uint32_t* tick);
    void (*snap_drop_after)(void* user, uint32_t tick);
    void (*publish)(void* user, uint32_t tick, const QnetRbRow* rows, int count, int replay);
    bool (*run_tick)(void* user, uint32_t tick);
    void (*resim_begin)(void* user, int reason);
    void (*resim_end)(void* user, uint32_t tick);
    uint32_t (*digest_master)(void* user);
    void (*digest_parts)(void* user, uint32_t out[4]);
    void (*decode_sample)(void* user, int seat, const QnetInputRow* sample, QnetRbRow* row);
    void (*sanitize_row)(void* user, int seat, QnetRbRow* row);
    void (*neutral_row)(void* user, int seat, QnetRbRow* row);
    void (*note_sample)(void* user, int seat, uint32_t tick, const QnetInputRow* sample);
    void (*boot_report)(void* user);
    void (*request_return_to_lobby)(void* user);
    void (*log)(void* user, const char* text);
    uint32_t (*now_ms)(void* user);
    // Optional: grows the snapshot ring to hold `depth` snapshots, keeping
    // those it holds; false when it cannot.
    bool (*snap_reserve)(void* user, uint32_t depth);
};

// Fixed non-zero masks of the two forcing test knobs.
constexpr uint32_t QNET_RB_BOOT_FORK_MASK = 0xB007F0C5u;
constexpr uint32_t QNET_RB_CONTENT_FORK_MASK = 0xC0DE5A17u;

QnetRbEngine* qnet_rb_new();
int qnet_rb_start(QnetRbEngine* e, const QnetRbConfig* config, const QnetRbHostOps* ops);
int qnet_rb_tick(QnetRbEngine* e);
void qnet_rb_after_tick(QnetRbEngine* e);
void qnet_rb_destroy(QnetRbEngine* e);
void qnet_rb_set_identity(QnetRbEngine* e, uint32_t build, uint32_t content);
void qnet_rb_set_modset(QnetRbEngine* e, const char* text,
                        int (*check)(const char* host_text, char* reason, int size),
                        int (*apply)(const char* host_text, char* out, int size));
// Admits no fresh tick at or beyond `tick` (0: no limit), so that peers stop
// on the same tick; messages, corrections and replays go on. Reset by start.
void qnet_rb_set_admit_limit(QnetRbEngine* e, uint32_t tick);
// Drains the engine at the end of a match: no new episode opens, open ones
// finish, and every peer promises the same.
void qnet_rb_request_quiesce(QnetRbEngine* e);
// 0 none, 1 draining, 2 quiesced, 3 timed out.
uint32_t qnet_rb_drain_state(const QnetRbEngine* e);

uint32_t qnet_rb_sim(const QnetRbEngine* e);
uint32_t qnet_rb_confirmed_through(const QnetRbEngine* e);
uint32_t qnet_rb_episode_count(const QnetRbEngine* e);
uint32_t qnet_rb_fork_count(const QnetRbEngine* e);
uint64_t qnet_rb_resim_ticks(const QnetRbEngine* e);
uint32_t qnet_rb_invent_count(const QnetRbEngine* e);
uint32_t qnet_rb_promote_count(const QnetRbEngine* e);
uint32_t qnet_rb_rtt_ms(const QnetRbEngine* e);
// How long an open fork may stay unrepaired before the match ends on it (ms).
uint32_t qnet_rb_fork_bound_ms(const QnetRbEngine* e);
const char* qnet_rb_refusal(const QnetRbEngine* e);
// Status word of the last qnet_rb_tick that admitted nothing (null after an admitted tick).
const char* qnet_rb_status(const QnetRbEngine* e);
int qnet_rb_started(const QnetRbEngine* e);
int qnet_rb_prediction(const QnetRbEngine* e);
uint32_t qnet_rb_snap_interval(const QnetRbEngine* e);
int qnet_rb_lockstep_pinned(const QnetRbEngine* e, const char** name);
// RB_SYNC DIGEST_REQ messages sent (sessions of three or more seats).
uint32_t qnet_rb_digest_requests(const QnetRbEngine* e);
// Corrections now owed (mispredicted rows no episode has replayed yet).
uint32_t qnet_rb_owed_count(const QnetRbEngine* e);
// Agreed-through tick of a peer seat's digest chain; false when none.
bool qnet_rb_chain_agreed_through(const QnetRbEngine* e, int seat, uint32_t* tick);
// Our recorded digest of a tick (from the lowest peer seat's chain).
bool qnet_rb_local_digest(const QnetRbEngine* e, uint32_t tick, uint32_t* digest);

// The last fork seen (baseline or POST): tick, partition name, both master digests.
bool qnet_rb_last_fork(const QnetRbEngine* e, uint32_t* tick, const char** partition, uint32_t* ours, uint32_t* peer);
// The first tick whose digests disagree with a peer seat's and that no
// correction has closed (at the end of a match: the machines differ).
bool qnet_rb_open_disagreement(const QnetRbEngine* e, int* seat, uint32_t* tick, uint32_t* ours, uint32_t* theirs);
// How a match ended: the machines are apart when any check failed; `cause`
// names the first ("open fork", "fork count", "unconfirmed", "peer
// unconfirmed", "no peer verdict").
struct QnetRbEndVerdict {
    bool apart;
    const char* cause;
    int seat;
    uint32_t tick, ours, theirs;  // the fork, when one is known
    uint32_t end;                 // the last tick both sides ran
    uint32_t confirmed;           // our digest chains agree through this tick (0xFFFFFFFF: none)
    uint32_t peer_confirmed;      // the same, as the peer reported it
    bool peer_final;              // every peer's end report is held
};
// The verdict at the end of a match; false when the engine never ran a tick.
bool qnet_rb_end_verdict(const QnetRbEngine* e, QnetRbEndVerdict* out);
// Stage of the correction episode: 0 idle, 1 sealing, 2 replaying, 3 verifying, 4 tiphold.
uint32_t qnet_rb_stage(const QnetRbEngine* e);

void qnet_rb_log(const QnetRbEngine* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void qnet_rb_log_raw(const QnetRbEngine* e, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
