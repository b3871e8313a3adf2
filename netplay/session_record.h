// Inside the peer session: the session record with its rings, queues and
// state-transfer records, and the helpers its source files share. Only the
// netplay sources include this.
#pragma once
#include <cstdint>
#include "netplay/link.h"
#include "netplay/session.h"

constexpr int QNET_RING = 128;
constexpr int QNET_QUEUE = 32;
constexpr int QNET_TICK_DIGEST_QUEUE = 256;
constexpr uint32_t QNET_XFER_MAX = 8388608;
constexpr uint32_t QNET_XFER_BITMAP_CHUNKS = 7490;

struct QnetInputRing {
    QnetInputRow rows[QNET_RING];
};

// A fixed ring of queued control messages.
template <typename T, int N>
struct QnetQueue {
    T items[N];
    int write, read, count;
};

struct QnetXferOut {
    uint8_t active, complete, op, value;
    uint32_t id, size, fnv;
    uint8_t* blob;
    uint8_t targets;
    uint32_t acked[8];
    uint64_t check_time[8];
    uint32_t next_offset;
    uint64_t last_step, last_begin, last_progress, start;
    uint32_t progress_acked;
    uint8_t progress_printed;
    uint32_t cwnd, chunks_per_step, timeout_ms;
};

struct QnetXferIn {
    uint8_t active, complete, op, value;
    uint32_t id, size, fnv, contiguous;
    uint8_t* buffer;
    uint64_t last_ack, start;
    uint8_t bitmap[(QNET_XFER_BITMAP_CHUNKS + 7) / 8];
};

struct QnetXferRecord {
    uint32_t id, size, fnv;
    uint8_t op, value, delivered, valid;
    uint64_t last_reack;
};

struct QnetXferOffer {
    uint8_t active, initiator, asked, answered, held, request_received, answer, op, value;
    uint32_t size, fnv;
    uint64_t last_sent;
};

struct QnetDigestSlot {
    uint32_t tick, digest;
    uint8_t valid;
};

struct QnetArrival {
    uint32_t tick;
    uint64_t at;
};

struct QnetSession {
    QnetSessionConfig cfg;
    QnetSessionCallbacks cb;
    QnetLink link;
    QnetSessionState state;

    QnetInputRing local;
    QnetInputRing remote[8];
    uint8_t ready[8];
    uint8_t start_sent;

    uint8_t delay;
    uint8_t delay_pending, delay_pending_value;
    uint32_t delay_effective_tick;
    uint64_t last_delay_sent;
    uint8_t delay_sent_once;

    uint32_t tick;
    uint32_t peer_ack;
    uint32_t contiguous[8];
    uint32_t reported_ack[8];
    uint8_t reported_ack_valid[8];

    uint64_t last_hello, last_ready, last_input;
    uint8_t hello_sent_once, ready_sent_once;
    uint32_t last_input_newest;
    uint8_t input_burst_valid;

    uint8_t host, observer, sender_seat;

    QnetDigestSlot local_digests[QNET_RING];
    QnetDigestSlot peer_digests[8][QNET_RING];
    uint8_t mismatch;
    uint32_t mismatch_tick, mismatch_local, mismatch_peer;

    uint64_t last_rx;      // session clock
    uint64_t last_rx_wall; // qnet_now_ms, for peer_gone
    uint8_t heard;
    uint64_t created_wall;
    uint8_t bye_received;
    uint64_t seat_last[8];
    uint8_t bye_mask;

    QnetXferOut xout;
    QnetXferIn xin[8];
    QnetXferRecord xrec[8];
    QnetXferOffer offer;
    uint8_t transfer_active;
    uint32_t xfer_counter;
    int last_polled;

    uint16_t epoch;
    uint64_t rx_count, input_sent;
    uint64_t corrupt_rows;  // repeated rows whose bytes differ from the copy held
    uint32_t conflict_logged[8];  // the last tick whose conflict was logged, + 1, per seat
    uint32_t conflict_lines;
    QnetArrival arrivals[8][QNET_RING];
    // When each local row first went out, and the smoothed round trip from
    // there to the peer's acknowledgement of it (0 before the first).
    QnetArrival sent_at[QNET_RING];
    uint32_t rtt_ms;
    int peer_filter;

    QnetQueue<QnetSyncMsg, QNET_QUEUE> q_sync;
    QnetQueue<QnetSealRowsMsg, QNET_QUEUE> q_seal;
    QnetQueue<QnetBaselineMsg, QNET_QUEUE> q_baseline;
    QnetQueue<QnetPostMsg, QNET_QUEUE> q_post;
    QnetQueue<QnetTickDigestMsg, QNET_TICK_DIGEST_QUEUE> q_tick_digest;
    QnetQueue<uint32_t, QNET_QUEUE> q_confirmed;
    QnetQueue<QnetHostEventMsg, QNET_QUEUE> q_host_event;
    int last_sender;
    uint32_t control_dropped;

    char modset[QNET_MODSET_MAX];
    uint8_t modset_present;
    char seat_text[8][QNET_SEAT_TEXT_MAX];
    uint8_t seat_text_value[8];
    uint8_t seat_text_pending;
};

uint64_t qnet_session_now(const QnetSession* s);
// A clock reading that is never 0 (0 marks "never").
uint64_t qnet_session_stamp(const QnetSession* s);
int qnet_session_send_raw(QnetSession* s, const uint8_t* bytes, int length);
bool qnet_session_seat_occupied(const QnetSession* s, int seat);
// Control messages from a decoded datagram into their queues.
void qnet_session_queue_control(QnetSession* s, const QnetMessage* m);

// State transfer (transfer.cpp).
void qnet_xfer_on_message(QnetSession* s, const QnetMessage* m);
void qnet_xfer_offer_step(QnetSession* s);
void qnet_xfer_update_active(QnetSession* s);
bool qnet_xfer_any_active(const QnetSession* s);
void qnet_xfer_release_all(QnetSession* s);
void qnet_xfer_fill_stats(const QnetSession* s, QnetSessionStats* out);
