// Client side of WebSocket framing: masked frames of at most 65535 bytes,
// the outbound backlog of framed messages that compacts at frame
// boundaries, its flush over a non-blocking stream, and the handshake's
// key and accept values.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/net.h"

constexpr size_t QNET_WS_MAX_PAYLOAD = 65535;
constexpr int64_t QNET_WS_BACKLOG_DEFAULT_CAP = 262144;

struct QnetWsBacklog {
    uint8_t* buffer = nullptr;
    uint64_t end = 0;
    uint64_t sent = 0;
    uint64_t frame_boundary = 0; // end of the last frame sent completely
    uint64_t capacity = 0;
    int64_t cap = 0; // 0: QNET_WS_BACKLOG_DEFAULT_CAP
    uint64_t frames_queued = 0;
    uint64_t would_blocks = 0;
    uint64_t mid_frame = 0;
    int64_t high_water = 0;
};

// Sends up to length bytes: the count sent, 0 when the stream is full
// (would block), -1 on an error. EINTR is the sender's to retry.
typedef long (*QnetWsSendFn)(const void* bytes, size_t length, void* user);

// Frame with the given opcode; mask != 0 masks with a fresh random key.
// Frame length or -1 (payload too long, output too small, no randomness).
int qnet_ws_frame(uint8_t opcode, const void* payload, size_t length, int mask, uint8_t* out, size_t capacity);
int qnet_ws_frame_text(const char* text, int mask, uint8_t* out, size_t capacity);
// 0, -1 too long or framing failed, -2 over the cap, -3 no memory.
int qnet_ws_queue_text(QnetWsBacklog* b, const char* text, int mask);
int qnet_ws_queue_frame(QnetWsBacklog* b, uint8_t opcode, const void* payload, size_t length, int mask);
// 0 all sent, >= 0 bytes still waiting when the stream is full, -1 error.
long qnet_ws_flush(QnetWsBacklog* b, QnetSocket socket);
long qnet_ws_flush_with(QnetWsBacklog* b, QnetWsSendFn send, void* user);
uint64_t qnet_ws_backlog_pending(const QnetWsBacklog* b);
void qnet_ws_backlog_free(QnetWsBacklog* b);

// Standard Base64 of bytes; writes a NUL-terminated text, returns its length.
size_t qnet_base64(const uint8_t* bytes, size_t length, char* out, size_t capacity);
// Sec-WebSocket-Key: 16 random bytes in Base64 (25 bytes with the NUL); 0 or -1.
int qnet_ws_make_key(char out[25]);
// Sec-WebSocket-Accept expected for a key (29 bytes with the NUL).
void qnet_ws_accept_for(const char* key, char out[29]);
