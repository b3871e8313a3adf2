// WebSocket client framing, the outbound backlog and its flush, base64 and the handshake key.
#include "online/lobby/ws_frame.h"
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <openssl/sha.h>
#include <sys/socket.h>

// Builds WebSocket frames, keeps the unsent ones in one growing buffer, and makes the Base64 key
// and accept texts of the handshake. Queuing writes a frame at end; flushing moves sent forward by
// what the stream took and frame_boundary forward by whole frames, so frame_boundary <= sent <=
// end holds. Space before frame_boundary is reclaimed by the next queue call, or at once when
// everything has gone. Queuing only stores bytes, so a flush has to follow, repeated while it
// returns more than 0.
int qnet_ws_frame(uint8_t opcode, const void* payload, size_t length, int mask, uint8_t* out, size_t capacity) {
    if (length > QNET_WS_MAX_PAYLOAD || (!payload && length) || !out) return -1;
    // From 126 bytes on the length takes two extra bytes: a masked payload of 125 makes 2 + 4 +
    // 125 = 131 bytes, one of 126 makes 4 + 4 + 126 = 134.
    size_t header = (length <= 125 ? 2 : 4) + (mask ? 4 : 0);
    if (capacity < header + length) return -1;
    out[0] = static_cast<uint8_t>(0x80 | (opcode & 0x0F));
    size_t at = 2;
    if (length <= 125) {
        out[1] = static_cast<uint8_t>(length);
    } else {
        out[1] = 126;
        out[2] = static_cast<uint8_t>(length >> 8);
        out[3] = static_cast<uint8_t>(length);
        at = 4;
    }
    const auto* src = static_cast<const uint8_t*>(payload);
    if (mask) {
        uint8_t key[4];
        // A failure here comes after the first bytes of out were written, so callers must go by
        // the result; the queue does so by leaving end where it was.
        if (qnet_random_bytes(key, sizeof(key)) != 0) return -1;
        out[1] |= 0x80;
        memcpy(out + at, key, 4);
        at += 4;
        for (size_t i = 0; i < length; ++i) out[at + i] = static_cast<uint8_t>(src[i] ^ key[i & 3]);
    } else if (length) {
        memcpy(out + at, src, length);
    }
    return static_cast<int>(at + length);
}

int qnet_ws_frame_text(const char* text, int mask, uint8_t* out, size_t capacity) {
    if (!text) return -1;
    return qnet_ws_frame(0x1, text, strlen(text), mask, out, capacity);
}

int qnet_ws_queue_frame(QnetWsBacklog* b, uint8_t opcode, const void* payload, size_t length, int mask) {
    if (!b || length > QNET_WS_MAX_PAYLOAD) return -1;
    uint64_t cap = b->cap > 0 ? static_cast<uint64_t>(b->cap) : static_cast<uint64_t>(QNET_WS_BACKLOG_DEFAULT_CAP);
    // The 8 is the largest header, 4 bytes plus a 4-byte key, so the real size need not be known
    // yet. Only unsent bytes count: with end 1000 and sent 400, 600 are waiting.
    if ((b->end - b->sent) + length + 8 > cap) return -2;
    if (b->frame_boundary > 0) {
        // Drop the frames sent completely; a partly sent frame stays whole.
        memmove(b->buffer, b->buffer + b->frame_boundary, b->end - b->frame_boundary);
        b->end -= b->frame_boundary;
        b->sent -= b->frame_boundary;
        b->frame_boundary = 0;
    }
    uint64_t need = b->end + length + 8;
    if (b->capacity < need) {
        uint64_t grown = b->capacity ? b->capacity : 4096;
        while (grown < need) grown *= 2;
        // If realloc fails the old buffer stays valid and in place, so the frames already waiting
        // survive a -3.
        void* p = realloc(b->buffer, grown);
        if (!p) return -3;
        b->buffer = static_cast<uint8_t*>(p);
        b->capacity = grown;
    }
    int n = qnet_ws_frame(opcode, payload, length, mask, b->buffer + b->end, b->capacity - b->end);
    if (n < 0) return -1;
    b->end += static_cast<uint64_t>(n);
    b->frames_queued++;
    int64_t waiting = static_cast<int64_t>(b->end - b->sent);
    if (waiting > b->high_water) b->high_water = waiting;
    return 0;
}

int qnet_ws_queue_text(QnetWsBacklog* b, const char* text, int mask) {
    if (!text) return -1;
    return qnet_ws_queue_frame(b, 0x1, text, strlen(text), mask);
}

// Length of the frame starting at p (header, mask key and payload).
static uint64_t frame_length_at(const uint8_t* p, uint64_t available) {
    if (available < 2) return 0;
    uint64_t len = p[1] & 0x7F;
    uint64_t header = 2;
    if (len == 126) {
        if (available < 4) return 0;
        len = (static_cast<uint64_t>(p[2]) << 8) | p[3];
        header = 4;
    }
    if (p[1] & 0x80) header += 4;
    return header + len;
}

long qnet_ws_flush_with(QnetWsBacklog* b, QnetWsSendFn send, void* user) {
    if (!b || !send) return -1;
    while (b->sent < b->end) {
        long n = send(b->buffer + b->sent, b->end - b->sent, user);
        if (n == 0) {
            b->would_blocks++;
            // When sent is past the boundary, the stream stopped inside a frame, and the rest of
            // that frame must go out before any other.
            if (b->sent != b->frame_boundary) b->mid_frame++;
            return static_cast<long>(b->end - b->sent);
        }
        if (n < 0) return -1;
        b->sent += static_cast<uint64_t>(n);
        // One send may finish several frames or none. With frames of 10 and 20 bytes and 15 bytes
        // sent, the boundary moves to 10 and stops, since 10 + 20 is more than 15.
        for (;;) {
            uint64_t len = frame_length_at(b->buffer + b->frame_boundary, b->end - b->frame_boundary);
            if (len == 0 || b->frame_boundary + len > b->sent) break;
            b->frame_boundary += len;
        }
    }
    b->end = b->sent = b->frame_boundary = 0;
    return 0;
}

static long socket_send(const void* bytes, size_t length, void* user) {
    int fd = *static_cast<const int*>(user);
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of a SIGPIPE that
        // would end the process.
        ssize_t n = send(fd, bytes, length, MSG_NOSIGNAL);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1; // an error, or a send of 0 bytes
    }
}

long qnet_ws_flush(QnetWsBacklog* b, QnetSocket socket) {
    if (!qnet_socket_valid(socket)) return -1;
    return qnet_ws_flush_with(b, socket_send, &socket);
}

uint64_t qnet_ws_backlog_pending(const QnetWsBacklog* b) { return b ? b->end - b->sent : 0; }

void qnet_ws_backlog_free(QnetWsBacklog* b) {
    if (!b) return;
    int64_t cap = b->cap;
    free(b->buffer);
    *b = QnetWsBacklog{};
    b->cap = cap;
}

size_t qnet_base64(const uint8_t* bytes, size_t length, char* out, size_t capacity) {
    static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Every started group of 3 bytes gives 4 characters: 16 bytes give 24 and 20 give 28, plus the
    // NUL. An output too small returns 0 and is left untouched.
    size_t need = (length + 2) / 3 * 4;
    if (!out || capacity < need + 1) return 0;
    size_t o = 0;
    for (size_t i = 0; i < length; i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < length) v |= bytes[i + 2];
        out[o++] = abc[(v >> 18) & 63];
        out[o++] = abc[(v >> 12) & 63];
        out[o++] = i + 1 < length ? abc[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? abc[v & 63] : '=';
    }
    out[o] = 0;
    return o;
}

int qnet_ws_make_key(char out[25]) {
    uint8_t raw[16];
    if (qnet_random_bytes(raw, sizeof(raw)) != 0) return -1;
    qnet_base64(raw, sizeof(raw), out, 25);
    return 0;
}

void qnet_ws_accept_for(const char* key, char out[29]) {
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    char joined[128];
    // At most 64 key characters are used, so with the 36 of the guid the joined text stays within
    // 128 bytes. A null key counts as empty.
    size_t klen = strnlen(key ? key : "", 64);
    memcpy(joined, key ? key : "", klen);
    memcpy(joined + klen, guid, sizeof(guid) - 1);
    uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const uint8_t*>(joined), klen + sizeof(guid) - 1, digest);
    qnet_base64(digest, sizeof(digest), out, 29);
}
