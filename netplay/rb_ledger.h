// The rollback engine's memory: the episode ledger (sealed rows of the open
// correction episode, seal masks, ledger state and the confirmed-through
// watermark), the per-seat digest chains (our digest of each tick against
// the peer's) and the input store (each seat's rows of the last 128 ticks,
// real or invented, and hold-last prediction).
#pragma once
#include <cstdint>
#include "netplay/rb_predict.h"
#include "netplay/rb_row.h"

constexpr int QNET_RB_WINDOW = 128;

struct QnetRbEpisode {
    uint32_t epoch, mismatch, load, target;
    int32_t slot;
    uint8_t initiator, follower, confirmed;
};

// Operations of the engine the ledger keeps; it calls only `row` itself.
struct QnetRbLedgerAdapters {
    void* user;
    bool (*snap_save)(void* user, uint32_t tick);
    bool (*snap_load)(void* user, uint32_t tick);
    bool (*replay_tick)(void* user, uint32_t tick);
    uint32_t (*digest)(void* user, int index);
    bool (*chains_agree_through)(void* user, uint32_t tick);
    bool (*row)(void* user, int seat, uint32_t tick, QnetRbRow* out);
};

struct QnetRbLedgerConfig {
    uint32_t local_seat;
    int32_t delay;
    uint32_t capacity;
    uint32_t seats;
    uint32_t runway;
    int32_t tip_lead;
    uint32_t longest_span;
    uint32_t occupied;
};

// Where the open correction episode stands.
enum QnetRbLedgerState : uint32_t {
    QNET_RB_LEDGER_NONE = 0,
    QNET_RB_LEDGER_SEALING = 1,
    QNET_RB_LEDGER_SEALED = 2,
    QNET_RB_LEDGER_REPLAYING = 3,
    QNET_RB_LEDGER_VERIFYING = 4,
    QNET_RB_LEDGER_TIP_HOLD = 5,
    QNET_RB_LEDGER_CLEARED = 6,
    QNET_RB_LEDGER_TERMINAL = 7,
};

struct QnetRbLedger {
    QnetRbLedgerConfig cfg; // normalised
    QnetRbLedgerAdapters adapters;
    QnetPredictHooks compare_hooks; // handed to qnet_predict_compare; the engine sets none
    QnetRbLedgerState state;
    QnetRbEpisode episode;
    QnetRbRow* rows; // capacity x 8
    uint32_t span_len;
    uint32_t base;
    uint8_t active;
    uint64_t seal_mask[8];
    uint32_t watermark;
};

QnetRbLedger* qnet_rb_episode_create(const QnetRbLedgerConfig* config, const QnetRbLedgerAdapters* adapters);
void qnet_rb_ledger_free(QnetRbLedger* l);
void qnet_rb_ledger_open(QnetRbLedger* l, const QnetRbEpisode* episode);
void qnet_rb_ledger_seal(QnetRbLedger* l, uint32_t load, uint32_t target);
void qnet_rb_ledger_seal_row(QnetRbLedger* l, uint32_t tick, uint32_t index, int seat);
bool qnet_rb_ledger_extend(QnetRbLedger* l, uint32_t tick);
bool qnet_rb_ledger_can_extend(const QnetRbLedger* l, uint32_t tick);
bool qnet_rb_ledger_accept_rows(QnetRbLedger* l, uint32_t epoch, uint32_t load, uint32_t target, int seat,
                                uint32_t first, const QnetRbRow* rows, int count);
bool qnet_rb_ledger_all_sealed(const QnetRbLedger* l);
bool qnet_rb_ledger_read_rows(const QnetRbLedger* l, int seat, uint32_t index, int n, QnetRbRow* out, int* count);
bool qnet_rb_ledger_row(const QnetRbLedger* l, int seat, uint32_t tick, QnetRbRow* out);
bool qnet_rb_ledger_commit(QnetRbLedger* l);
void qnet_rb_ledger_clear(QnetRbLedger* l);
// A QnetRbLedgerState; any other number is ignored.
void qnet_rb_ledger_set_state(QnetRbLedger* l, uint32_t state);
// Cuts the span back to end at `target` (a peer's rows may have lengthened
// it past the ticks this side replayed).
void qnet_rb_ledger_trim(QnetRbLedger* l, uint32_t target);
void qnet_rb_ledger_set_verifying(QnetRbLedger* l);
void qnet_rb_ledger_reset(QnetRbLedger* l);
uint32_t qnet_rb_ledger_watermark(const QnetRbLedger* l);
void qnet_rb_ledger_raise_watermark(QnetRbLedger* l, uint32_t tick);
void qnet_rb_ledger_lower_watermark(QnetRbLedger* l, uint32_t tick);
void qnet_rb_ledger_note_commit(QnetRbLedger* l);
uint32_t qnet_rb_ledger_runway(const QnetRbLedger* l);
uint32_t qnet_rb_ledger_max_span(const QnetRbLedger* l);
uint32_t qnet_rb_ledger_base(const QnetRbLedger* l);
uint32_t qnet_rb_ledger_span_len(const QnetRbLedger* l);
bool qnet_rb_ledger_active(const QnetRbLedger* l);
bool qnet_rb_span_confirmed(uint32_t load, uint32_t target, uint32_t watermark, uint32_t longest);
uint32_t qnet_rb_target_for(const QnetRbLedger* l, uint32_t mismatch, uint32_t tip);
// Verdict 0..9 of a prediction against the real row; 0 and 1 ask for a correction.
int qnet_rb_classify_prediction(const QnetRbLedger* l, const QnetRbRow* predicted, const QnetRbRow* real, int mode);

struct QnetRbDigestChain {
    uint32_t local_tick[QNET_RB_WINDOW], local_digest[QNET_RB_WINDOW];
    uint8_t local_present[QNET_RB_WINDOW];
    uint32_t peer_tick[QNET_RB_WINDOW], peer_digest[QNET_RB_WINDOW];
    uint8_t peer_present[QNET_RB_WINDOW];
    uint32_t agreed;
    uint8_t agreed_valid;
    // The first tick whose two digests were seen to differ, kept until the
    // chain agrees through it (a replay or a re-sent digest), even after
    // the window has moved past it.
    uint8_t fork_valid;
    uint8_t fork_past_gap;  // seen beyond ticks whose digests were lost
    uint32_t fork_tick, fork_ours, fork_theirs;
};

void qnet_rb_chain_put_local(QnetRbDigestChain* c, uint32_t tick, uint32_t digest);
void qnet_rb_chain_put_peer(QnetRbDigestChain* c, uint32_t tick, uint32_t digest);
bool qnet_rb_chain_first_fork(const QnetRbDigestChain* c, uint32_t* tick, uint32_t* ours, uint32_t* theirs);
// The kept fork, when one is open.
bool qnet_rb_chain_open_fork(const QnetRbDigestChain* c, uint32_t* tick, uint32_t* ours, uint32_t* theirs);
void qnet_rb_chain_jump(QnetRbDigestChain* c);
uint32_t qnet_rb_chain_agreed(const QnetRbDigestChain* c);
bool qnet_rb_chain_agreed_at(const QnetRbDigestChain* c, uint32_t tick);
bool qnet_rb_chain_local(const QnetRbDigestChain* c, uint32_t tick, uint32_t* digest);
bool qnet_rb_chain_peer(const QnetRbDigestChain* c, uint32_t tick, uint32_t* digest);
void qnet_rb_chain_reset_at(QnetRbDigestChain* c, uint32_t tick);
void qnet_rb_chain_clear(QnetRbDigestChain* c);

struct QnetRbInputStore {
    QnetRbRow rows[8][QNET_RB_WINDOW];
    uint32_t seats;
    uint32_t invented;
    uint32_t promoted;
    QnetRbRow neutral[8];
};

void qnet_rb_store_init(QnetRbInputStore* s, uint32_t seats);
void qnet_rb_store_set_neutral(QnetRbInputStore* s, int seat, const QnetRbRow* row);
bool qnet_rb_store_put(QnetRbInputStore* s, int seat, const QnetRbRow* row);
bool qnet_rb_store_get(const QnetRbInputStore* s, int seat, uint32_t tick, QnetRbRow* out);
bool qnet_rb_store_predict(QnetRbInputStore* s, int seat, uint32_t tick, QnetRbRow* out);
bool qnet_rb_store_promote(QnetRbInputStore* s, int seat, const QnetRbRow* row);
QnetPredictSample qnet_rb_row_to_sample(const QnetRbRow* row);
