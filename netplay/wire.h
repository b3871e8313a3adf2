// Session datagrams: the frame (tag, type, session id, payload, FNV-1a
// trailer), one encoder per sent type and the checked decoder into the flat
// QnetMessage record. Every multi-byte field is little-endian.
//
// Where a new message joins:
// - a number in QnetMsgType (never reuse one: old peers drop unknown types);
// - its fields in QnetMessage and its encoder below (netplay/wire.cpp), its
//   case in qnet_wire_decode with the exact length check;
// - dispatch in netplay/session.cpp: handled there, or for rollback control
//   queued by qnet_session_queue_control (netplay/session_control.cpp) with a
//   queue in QnetSession (netplay/session_record.h) and a send and a take in
//   netplay/session.h;
// - tests in tests/netplay/ (the codec table, the fuzz of the decoder).
#pragma once
#include <cstddef>
#include <cstdint>
#include "netplay/rb_row.h"

constexpr uint32_t QNET_SESSION_TAG = 0x514E4554u;
constexpr int QNET_DATAGRAM_MAX = 1200;
constexpr int QNET_HEADER_BYTES = 10;
constexpr int QNET_FRAME_MIN = 14;
constexpr int QNET_INPUT_ROWS_MAX = 21;
constexpr int QNET_ROW_BYTES_MAX = 32;
constexpr int QNET_CHUNK_MAX = 1120;
constexpr int QNET_SEAL_ROWS_MAX = 24;
constexpr int QNET_MODSET_MAX = 1024; // lengths below this
constexpr int QNET_SEAT_TEXT_MAX = 96; // lengths below this

enum QnetMsgType : uint16_t {
    QNET_MSG_HELLO = 1,
    QNET_MSG_READY = 2,
    QNET_MSG_START = 3,
    QNET_MSG_INPUT = 4,
    QNET_MSG_DELAY = 5,
    QNET_MSG_DIGEST = 6,
    QNET_MSG_BYE = 7,
    QNET_MSG_XFER_BEGIN = 8,
    QNET_MSG_XFER_CHUNK = 9,
    QNET_MSG_XFER_ACK = 10,
    QNET_MSG_XFER_OFFER = 11,
    QNET_MSG_XFER_HAVE = 12,
    QNET_MSG_HOST_EVENT = 13,
    QNET_MSG_RB_SYNC = 20,
    QNET_MSG_RB_SEAL_ROWS = 21,
    QNET_MSG_RB_BASELINE = 22,
    QNET_MSG_RB_POST = 23,
    QNET_MSG_RB_TICK_DIGEST = 24,
    QNET_MSG_RB_CONFIRMED = 25,
    QNET_MSG_RB_MODSET = 26,
    QNET_MSG_RB_SEAT_TEXT = 27,
};

struct QnetDatagramHeader {
    uint32_t tag;
    uint16_t type;
    uint32_t session_id;
};

// One row of an input ring and of an INPUT datagram.
struct QnetInputRow {
    uint32_t tick;
    uint16_t length; // 0..32
    uint8_t data[QNET_ROW_BYTES_MAX];
    uint8_t valid;
};

// The decoded datagram: the fields of every type side by side.
struct QnetMessage {
    uint16_t type;
    uint32_t session_id;
    uint8_t seat; // sender seat (byte 10) where the type has one
    // HELLO
    uint8_t seat_count;
    uint8_t delay;
    // START
    uint32_t start_tick;
    // INPUT
    uint16_t input_epoch;
    uint32_t ack_tick;
    uint8_t row_count;
    QnetInputRow rows[QNET_INPUT_ROWS_MAX];
    uint8_t ack_count;
    uint32_t acks[8];
    // DELAY
    uint8_t delay_value;
    uint32_t delay_tick;
    // DIGEST
    uint16_t digest_epoch;
    uint32_t digest_tick;
    uint32_t digest;
    // XFER_*
    uint8_t xfer_op;
    uint8_t xfer_value;
    uint32_t xfer_id;
    uint32_t xfer_size;
    uint32_t xfer_fnv;
    uint32_t xfer_offset;
    uint16_t chunk_len;
    uint8_t chunk[QNET_CHUNK_MAX];
    uint8_t offer_mask;
    uint8_t have_flag;
    // HOST_EVENT
    uint8_t event_code;
    uint32_t event_value32;
    uint16_t event_value16;
    uint8_t event_b18;
    uint8_t event_b19;
    // RB_SYNC
    uint8_t sync_slot;
    uint8_t sync_kind;
    uint8_t sync_flags;
    uint32_t sync_epoch;
    uint32_t sync_mismatch;
    uint32_t sync_load;
    uint32_t sync_target;
    // RB_SEAL_ROWS: entries of 8 bytes (buttons lo, hi, axis x, axis y, aux, predicted, present, spare)
    uint8_t seal_slot;
    uint16_t seal_count;
    uint32_t seal_epoch;
    uint32_t seal_load;
    uint32_t seal_target;
    uint32_t seal_first;
    uint8_t seal_rows[QNET_SEAL_ROWS_MAX][8];
    // RB_BASELINE
    uint32_t base_epoch;
    uint32_t base_load;
    uint32_t base_digests[4];
    // RB_POST
    uint8_t post_flag;
    uint32_t post_epoch;
    uint32_t post_target;
    uint32_t post_digest;
    uint32_t post_value;
    // RB_TICK_DIGEST
    uint32_t td_tick;
    uint32_t td_digest;
    // RB_CONFIRMED
    uint32_t confirmed_tick;
    // RB_MODSET / RB_SEAT_TEXT
    char modset[QNET_MODSET_MAX + 1];
    char seat_text[QNET_SEAT_TEXT_MAX + 1];
    uint8_t text_value;
    uint16_t text_len;
};

uint32_t qnet_fnv1a32(const void* bytes, size_t length);
uint32_t qnet_fnv1a32_update(uint32_t hash, const void* bytes, size_t length);
int qnet_wire_seal(uint8_t* start, uint8_t* end, size_t buffer_size);

// Encoders: total datagram length, or -1 when the buffer is too small or a
// field is out of range.
int qnet_wire_encode_hello(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                           uint8_t seat_count, uint8_t delay);
int qnet_wire_encode_ready(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat);
int qnet_wire_encode_start(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint32_t tick);
int qnet_wire_encode_input(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                           uint16_t epoch, uint32_t ack_tick, const QnetInputRow* rows, int count);
int qnet_wire_encode_input_acks(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint16_t epoch, uint32_t ack_tick, const QnetInputRow* rows, int count,
                                const uint32_t* acks, int ack_count);
int qnet_wire_encode_delay(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t delay,
                           uint32_t tick);
int qnet_wire_encode_bye(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat);
int qnet_wire_encode_xfer_begin(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint8_t op, uint8_t value, uint32_t id, uint32_t blob_size, uint32_t fnv);
int qnet_wire_encode_xfer_chunk(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint32_t id, uint32_t offset, const uint8_t* bytes, int n);
int qnet_wire_encode_xfer_ack(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                              uint32_t id, uint32_t received);
int qnet_wire_encode_xfer_offer(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                uint8_t op, uint8_t value, uint8_t answered_mask, uint32_t blob_size,
                                uint32_t fnv);
int qnet_wire_encode_xfer_have(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t op, uint8_t value, uint8_t have, uint32_t blob_size, uint32_t fnv);
int qnet_wire_encode_sync(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                          uint8_t slot, uint8_t kind, uint8_t flags, uint32_t epoch, uint32_t mismatch,
                          uint32_t load, uint32_t target);
int qnet_wire_encode_seal_rows(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t slot, uint32_t epoch, uint32_t load, uint32_t target,
                               uint32_t first, const QnetRbRow* rows, int count);
int qnet_wire_encode_baseline(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                              uint32_t epoch, uint32_t load, const uint32_t digests[4]);
int qnet_wire_encode_post(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                          uint8_t flag, uint32_t epoch, uint32_t target, uint32_t digest, uint32_t value);
int qnet_wire_encode_tick_digest(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                                 uint32_t tick, uint32_t digest);
int qnet_wire_encode_confirmed(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint32_t tick);
int qnet_wire_encode_modset(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                            const char* text);
int qnet_wire_encode_seat_text(uint8_t* buf, size_t size, uint32_t tag, uint32_t sid, uint8_t seat,
                               uint8_t value, const char* text);

// 0 and the decoded record, or -1 (the caller drops the datagram).
int qnet_wire_decode(const uint8_t* datagram, size_t length, uint32_t expected_tag, QnetMessage* out);

// RB_SEAL_ROWS entry <-> engine row (tick = the row index).
void qnet_wire_seal_entry_to_row(const uint8_t entry[8], uint32_t index, QnetRbRow* out);
