// The peer session: two to eight seats over one UDP link, the
// HELLO/READY/START handshake, input rows with redundancy and acks, the
// input delay, peer liveness, reliable state transfer and the queues of the
// rollback engine's control messages. Pumped once per frame; never blocks.
#pragma once
#include <cstddef>
#include <cstdint>
#include "netplay/rb_row.h"
#include "netplay/wire.h"

struct QnetSession;

struct QnetSessionConfig {
    uint8_t seats;         // 2..8
    uint8_t local_seat;    // 0..seats; seats makes the session an observer
    uint8_t observer_seat; // sender seat of an observer: 0 or >= seats
    uint8_t input_delay;
    uint8_t input_redundancy;
    uint32_t session_id;
    uint32_t session_tag;
    uint32_t occupied_mask; // 0: every seat below the seat count
};

struct QnetSessionCallbacks {
    // Fills length and data of the local row sampled at a tick.
    void (*sample_local)(uint32_t tick, QnetInputRow* out, void* user);
    // Required, never called.
    void (*reserved)(void* user);
    // Optional clock in ms; qnet_now_ms when null.
    uint64_t (*clock)(void* user);
    void* spare[2];
    void* user;
};

struct QnetSessionStats {
    uint32_t tick;
    uint32_t input_delay;
    uint32_t local_seat;
    uint32_t seats;
    uint8_t running;
    uint8_t bye_received;
    uint64_t ms_since_last_datagram;
    uint32_t remote_newest;
    int32_t lead;
    uint8_t mismatch;
    uint32_t mismatch_tick;
    uint32_t mismatch_local;
    uint32_t mismatch_peer;
    char transport[16];
    uint8_t xfer_busy;
    uint8_t xfer_op;
    uint8_t xfer_outgoing;
    uint32_t xfer_size;
    uint32_t xfer_progress;
    uint8_t xfer_target_mask;
    uint8_t xfer_acked_mask;
    uint8_t xfer_incoming_mask;
    uint8_t offer_asked_mask;
    uint8_t offer_answered_mask;
    uint8_t bye_mask;
    uint64_t datagrams_received;
    uint64_t input_sent;
    uint64_t strangers_dropped;  // datagrams from other endpoints once the peer is known
    uint64_t corrupt_rows;       // repeated INPUT rows whose bytes differed: dropped
    int64_t seat_ms_since[8];
};

// Life cycle.
QnetSession* qnet_session_create(const QnetSessionConfig* config, const QnetSessionCallbacks* callbacks);
int qnet_session_connect(QnetSession* s, const char* local, const char* peer);
void qnet_session_pump(QnetSession* s);
int qnet_session_send_bye(QnetSession* s);
void qnet_session_destroy(QnetSession* s);

// Where a session stands, as qnet_session_state reports it.
enum QnetSessionState : int {
    QNET_SESSION_CREATED = 0,
    QNET_SESSION_CONNECTING = 1,  // saying HELLO
    QNET_SESSION_HANDSHAKE = 2,   // heard the peer, waiting for START
    QNET_SESSION_RUNNING = 3,
};

// Queries.
int qnet_session_is_running(const QnetSession* s);
int qnet_session_input_delay(const QnetSession* s);
// A QnetSessionState; 0 for no session.
int qnet_session_state(const QnetSession* s);
uint32_t qnet_session_tick(const QnetSession* s);
int qnet_session_peer_gone(const QnetSession* s, uint32_t ms);
void qnet_session_stats(const QnetSession* s, QnetSessionStats* out);
int qnet_session_row(const QnetSession* s, int seat, uint32_t tick, QnetInputRow* out);
int qnet_session_remote_row(const QnetSession* s, int seat, uint32_t tick, QnetInputRow* out);
int qnet_session_remote_newest(const QnetSession* s, int seat, uint32_t* out);
uint32_t qnet_session_row_age_ms(const QnetSession* s, int seat, uint32_t tick);
// Smoothed round trip in ms from sending an input row to the peer's
// acknowledgement of it; 0 before the first.
uint32_t qnet_session_rtt_ms(const QnetSession* s);

// Input and delay.
int qnet_session_sample_local(QnetSession* s, uint32_t tick);
void qnet_session_set_tick(QnetSession* s, uint32_t tick);
int qnet_session_request_delay(QnetSession* s, int delay);

// Rollback-control messages: sends return 0 when handed to the link, -1
// otherwise; takes return 1 and the oldest entry, 0 when empty.
int qnet_session_send_sync(QnetSession* s, uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target,
                           uint8_t slot, uint8_t kind, uint8_t flags);
int qnet_session_send_seal_rows(QnetSession* s, uint32_t epoch, uint32_t load, uint32_t target, uint8_t slot,
                                uint32_t first, const QnetRbRow* rows, int count);
int qnet_session_send_baseline(QnetSession* s, uint32_t epoch, uint32_t load, const uint32_t digests[4]);
int qnet_session_send_post(QnetSession* s, uint32_t epoch, uint32_t target, uint32_t digest, uint32_t value,
                           uint8_t flag);
int qnet_session_send_tick_digest(QnetSession* s, uint32_t tick, uint32_t digest);
int qnet_session_send_confirmed(QnetSession* s, uint32_t tick);
int qnet_session_send_modset(QnetSession* s, const char* text);
int qnet_session_send_seat_text(QnetSession* s, uint8_t value, const char* text);

struct QnetSyncMsg {
    uint32_t epoch, mismatch, load, target;
    uint8_t slot, kind, flags, sender;
};
struct QnetSealRowsMsg {
    uint32_t epoch, load, target, first;
    uint8_t slot;
    uint16_t count;
    uint8_t rows[24][8];
    uint8_t sender;
};
struct QnetBaselineMsg {
    uint32_t epoch, load, digests[4];
    uint8_t sender;
};
struct QnetPostMsg {
    uint32_t epoch, target, digest, value;
    uint8_t flag, sender;
};
struct QnetTickDigestMsg {
    uint32_t tick, digest;
    uint8_t sender;
};
struct QnetHostEventMsg {
    uint8_t sender, code, b18, b19;
    uint32_t value32;
    uint16_t value16;
};

int qnet_session_take_sync(QnetSession* s, QnetSyncMsg* out);
// Rows come back as engine rows whose tick is the row index.
int qnet_session_take_seal_rows(QnetSession* s, uint32_t* epoch, uint32_t* load, uint32_t* target, uint8_t* slot,
                                uint32_t* first, QnetRbRow* rows, int* count);
int qnet_session_take_baseline(QnetSession* s, QnetBaselineMsg* out);
int qnet_session_take_post(QnetSession* s, QnetPostMsg* out);
int qnet_session_take_tick_digest(QnetSession* s, uint32_t* tick, uint32_t* digest);
int qnet_session_take_confirmed(QnetSession* s, uint32_t* tick);
int qnet_session_last_sender(const QnetSession* s);
int qnet_session_take_modset(QnetSession* s, char* buffer, size_t size);
int qnet_session_take_seat_text(QnetSession* s, uint8_t* value, char* buffer, size_t size);
void qnet_session_set_peer_filter(QnetSession* s, int seat);
int qnet_session_sender_seat(const QnetSession* s);
int qnet_session_is_observer(const QnetSession* s);

// Reliable state transfer inside a running session.
int qnet_state_send(QnetSession* s, uint8_t op, uint8_t value, const void* blob, uint32_t size);
int qnet_state_poll(QnetSession* s, int* seat, uint8_t* op, uint8_t* value, const uint8_t** blob, uint32_t* size);
void qnet_state_cancel(QnetSession* s, int seat, int flag);
int qnet_state_busy(const QnetSession* s);
void qnet_state_step(QnetSession* s);
