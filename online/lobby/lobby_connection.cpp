// Connecting to the lobby server (at once, or dialed off the main thread and
// taken over by the pump), the opening handshake, reading frames, the two
// outbound paths and the per-frame pump.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_automatch.h"
#include "online/lobby/lobby_dial.h"
#include "online/lobby/lobby_host_endpoint.h"
#include "online/lobby/lobby_seats.h"
#include "online/lobby/lobby_state.h"
#include "online/lobby/lobby_transfer.h"
#include "online/utf8_text.h"
#include "platform/net.h"

// [SECTION] The message tap and the connection state

static void (*g_tap)(const char*, size_t, void*);
static void* g_tap_user;
// Holds the one text message being handled, with a terminating NUL. The next message overwrites
// it, so neither the tap nor the handler may keep a pointer into it.
static char g_message[QNET_WS_MAX_PAYLOAD + 1];

// The tap sees each text message before qnet_lobby_on_message handles it; null turns it off.
void qnet_lobby_set_message_tap(void (*tap)(const char*, size_t, void*), void* user) {
    g_tap = tap;
    g_tap_user = user;
}

static bool socket_open(const QnetLobbyState* s) { return s->stream.fd >= 0; }

int qnet_lobby_is_connected() {
    const QnetLobbyState* s = qnet_lobby_state();
    return s->connected && socket_open(s) ? 1 : 0;
}

// Stricter than connected: the upgrade must be finished and a player id known. Closing wipes the
// id, so this drops back to 0 with the connection.
int qnet_lobby_is_welcomed() {
    const QnetLobbyState* s = qnet_lobby_state();
    return qnet_lobby_is_connected() && s->handshake_done && s->player_id[0] ? 1 : 0;
}

// Resets the whole lobby state except the backlog cap, display name, game name and game version.
// The state pointer stays valid but its contents do not, so code that calls anything able to close
// must check the socket again before going on. Requests still in the queue are lost too.
void qnet_lobby_close() {
    QnetLobbyState* s = qnet_lobby_state();
    qnet_lobby_dial_abandon();
    qnet_lobby_host_endpoint_stop();
    // The dial, the streams and the transfer are ended before the memset, which would otherwise
    // erase the handles needed to release them.
    qnet_lobby_stream_close(&s->stream);
    qnet_ws_backlog_free(&s->backlog);
    qnet_lobby_transfer_close();
    int64_t cap = s->backlog.cap;
    char name[64], game[64], version[32];
    memcpy(name, s->display_name, sizeof(name));
    memcpy(game, s->game_name, sizeof(game));
    memcpy(version, s->game_version, sizeof(version));
    memset(static_cast<void*>(s), 0, sizeof(*s));
    // The fields from here on have a resting value other than zero and must be set again after the
    // memset. A descriptor of 0 would count as an open socket.
    s->stream.fd = -1;
    s->backlog.cap = cap;
    memcpy(s->display_name, name, sizeof(name));
    memcpy(s->game_name, game, sizeof(game));
    snprintf(s->game_version, sizeof(s->game_version), "%s", version[0] ? version : "dev");
    for (int& r : s->rtt) r = -1;
    s->swap_asker_seat = -1;
    s->room_caps.input_delay = 6;
}

// [SECTION] Connecting: the URL, the dial and its takeover

// Splits a lobby URL into host, port and path; tls is set for wss://.
static void parse_url(QnetLobbyState* s, const char* url, int* tls) {
    snprintf(s->url, sizeof(s->url), "%s", url);
    *tls = 0;
    const char* rest = url;
    if (strncmp(rest, "wss://", 6) == 0) {
        *tls = 1;
        rest += 6;
    } else if (strncmp(rest, "ws://", 5) == 0) {
        rest += 5;
    }
    const char* slash = strchr(rest, '/');
    size_t auth_len = slash ? static_cast<size_t>(slash - rest) : strlen(rest);
    // Cut to fit authority with its terminator.
    if (auth_len > 191) auth_len = 191;
    char authority[192];
    memcpy(authority, rest, auth_len);
    authority[auth_len] = 0;
    snprintf(s->path, sizeof(s->path), "%s", slash ? slash : "/");
    // Used when the URL names no port, for ws and wss alike.
    s->server_port = 8765;
    char* colon = strrchr(authority, ':');
    if (colon && !strchr(authority, ']')) {
        *colon = 0;
        char* end = nullptr;
        long port = strtol(colon + 1, &end, 10);
        // The whole text after the colon must be a number: "host:9000" gives 9000, while "host:"
        // and "host:80x" give -1, which dial_prepare refuses.
        s->server_port = (end && *end == 0 && colon[1]) ? static_cast<int>(port) : -1;
    }
    // Puts a terminator at the last byte the memcpy takes, so a host that is too long is cut but
    // still ends properly.
    authority[sizeof(s->server_host) - 1] = 0;
    memcpy(s->server_host, authority, sizeof(s->server_host));
}

// Closes any connection and fills the dial from the URL; -2 when the URL
// names no usable host and port.
static int dial_prepare(QnetLobbyState* s, const char* url, QnetLobbyDial* dial) {
    fprintf(stderr, "qnet_lobby: this build presents game_version=\"%s\"\n",
            s->game_version[0] ? s->game_version : "dev");
    // Must come before parsing, since closing wipes the state that parse_url fills. For the same
    // reason url must not point into that state.
    qnet_lobby_close();
    qnet_net_startup();
    const char* target = url && *url ? url : qnet_lobby_default_url();
    int tls = 0;
    parse_url(s, target, &tls);
    // The key is made here once per attempt. The dial sends it and upgrade_answer later checks the
    // server's reply against the copy in the state.
    if (s->server_port < 1 || s->server_port > 65535 || !s->server_host[0] || qnet_ws_make_key(s->ws_key) != 0) {
        qnet_lobby_close();
        return -2;
    }
    *dial = QnetLobbyDial{};
    // The dial gets its own copies, so a background dial need not read the lobby state while the
    // main thread changes it.
    snprintf(dial->host, sizeof(dial->host), "%s", s->server_host);
    snprintf(dial->path, sizeof(dial->path), "%s", s->path);
    snprintf(dial->key, sizeof(dial->key), "%s", s->ws_key);
    dial->port = s->server_port;
    dial->tls = tls;
    return 0;
}

// Takes over a finished dial's stream, or closes on its failure.
static int dial_adopt(QnetLobbyState* s, QnetLobbyDial* dial) {
    if (dial->rc != 0) {
        fprintf(stderr, "qnet_lobby: could not reach the lobby server at %s:%d (%s)\n", dial->host, dial->port,
                dial->rc == -2   ? "name not resolved"
                : dial->rc == -3 ? "no address accepted the connection"
                : dial->rc == -1 ? "TLS failed"
                                 : "upgrade request not sent");
        // The log line comes first and uses the dial's own host and port, because closing clears
        // those in the state.
        qnet_lobby_close();
        return dial->rc;
    }
    // From here the lobby state owns the stream and qnet_lobby_close releases it. The connection
    // is not usable for frames until the pump has finished the upgrade.
    s->stream = dial->stream;
    s->connected = 1;
    s->handshake_done = 0;
    s->handshake_len = 0;
    return 0;
}

// Resolves and connects inside the call, so it can block. A result of 0 means the stream is open,
// not that the server has accepted the upgrade. -2 stands for a bad URL as well as for an
// unresolved name.
int qnet_lobby_connect(const char* url) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetLobbyDial dial;
    if (dial_prepare(s, url, &dial) != 0) return -2;
    qnet_lobby_dial_run(&dial);
    return dial_adopt(s, &dial);
}

// Returns 0 once the dial has been started; its success or failure shows up later, when the pump
// adopts it. Requests made in the meantime are queued.
int qnet_lobby_connect_start(const char* url) {
    QnetLobbyState* s = qnet_lobby_state();
    QnetLobbyDial dial;
    if (dial_prepare(s, url, &dial) != 0) return -2;
    qnet_lobby_dial_start(dial);
    return 0;
}

int qnet_lobby_is_dialing() { return qnet_lobby_dial_running() ? 1 : 0; }

// [SECTION] The opening handshake

// Value of a header in an HTTP reply (name matched without regard to case).
static bool header_value(const char* reply, const char* name, char* out, size_t capacity) {
    size_t name_len = strlen(name);
    // Starting at the first line break skips the status line.
    for (const char* line = strstr(reply, "\r\n"); line; line = strstr(line, "\r\n")) {
        line += 2;
        // The colon check stops a header whose name merely begins with the wanted one from
        // matching.
        if (strncasecmp(line, name, name_len) == 0 && line[name_len] == ':') {
            const char* v = line + name_len + 1;
            while (*v == ' ' || *v == '\t') ++v;
            size_t len = strcspn(v, "\r\n");
            while (len && (v[len - 1] == ' ' || v[len - 1] == '\t')) --len;
            // A value that does not fit is treated as not found, since a shortened one could
            // compare wrongly.
            if (len >= capacity) return false;
            memcpy(out, v, len);
            out[len] = 0;
            return true;
        }
    }
    return false;
}

// refused means the status was not 101; wrong_key means it was, but the accept header was missing
// or did not match. Both end the connection and differ in what is logged.
enum class Upgrade { accepted, refused, wrong_key };

static Upgrade upgrade_answer(const QnetLobbyState* s) {
    // The character after 101 is checked so that a longer number such as 1010 is not taken for it.
    if (strncmp(s->handshake, "HTTP/1.1 101", 12) != 0 || (s->handshake[12] != ' ' && s->handshake[12] != '\r'))
        return Upgrade::refused;
    // The accept value is a SHA-1 digest in base64, 28 characters plus the terminator.
    char expected[29], got[64];
    qnet_ws_accept_for(s->ws_key, expected);
    bool key_ok = header_value(s->handshake, "Sec-WebSocket-Accept", got, sizeof(got)) && strcmp(got, expected) == 0;
    return key_ok ? Upgrade::accepted : Upgrade::wrong_key;
}

// Does one read per pump and collects the reply in s->handshake until the blank line arrives. Zero
// bytes means nothing has come yet; a negative result closes the connection.
static void handshake_step(QnetLobbyState* s) {
    // One byte is held back for the NUL written after the new data.
    size_t free_bytes = QNET_LOBBY_HANDSHAKE_CAP - 1 - s->handshake_len;
    long n = qnet_lobby_stream_recv(&s->stream, s->handshake + s->handshake_len, free_bytes);
    if (n == 0) return;
    if (n < 0) {
        qnet_lobby_close();
        return;
    }
    s->handshake_len += static_cast<uint64_t>(n);
    s->handshake[s->handshake_len] = 0;
    // Searched over every byte read: a NUL ahead of the blank line (frame
    // bytes before the answer) must not hide it and stall the upgrade.
    const char* blank = static_cast<const char*>(memmem(s->handshake, s->handshake_len, "\r\n\r\n", 4));
    if (!blank) {
        // With the buffer full and no blank line the reply can never complete.
        if (s->handshake_len >= QNET_LOBBY_HANDSHAKE_CAP - 1) {
            fprintf(stderr, "qnet_lobby: upgrade reply over %zu bytes; disconnecting\n",
                    QNET_LOBBY_HANDSHAKE_CAP - 1);
            qnet_lobby_close();
        }
        return;
    }
    Upgrade answer = upgrade_answer(s);
    if (answer == Upgrade::wrong_key) {
        fprintf(stderr, "qnet_lobby: server answered the WebSocket upgrade with a wrong or missing accept key "
                        "(Sec-WebSocket-Accept); disconnecting\n");
        qnet_lobby_close();
        return;
    }
    if (answer == Upgrade::refused) {
        int status_len = static_cast<int>(strcspn(s->handshake, "\r\n"));
        fprintf(stderr, "qnet_lobby: server refused the WebSocket upgrade (%.*s); disconnecting\n",
                status_len < 40 ? status_len : 40, s->handshake);
        qnet_lobby_close();
        return;
    }
    // Must be set before qnet_lobby_flush_queue, which sends the queue only after the handshake.
    s->handshake_done = 1;
    size_t head = static_cast<size_t>(blank + 4 - s->handshake);
    // The server may send frames right behind its reply. With 150 bytes read and a head of 130,
    // the last 20 are the start of frame data and move to the receive buffer.
    size_t extra = s->handshake_len - head;
    memcpy(s->recv, s->handshake + head, extra);
    s->recv_len = extra;
    s->handshake_len = 0;
    qnet_lobby_flush_queue();
    qnet_lobby_read_frames();
}

// [SECTION] Outbound paths: the pre-handshake queue and the backlog

// Queues a request until the handshake; -1 when no connection is open or
// being dialed (closed, by a loss or on purpose): nothing would send it.
static int queue_before_handshake(QnetLobbyState* s, const char* text) {
    if (!socket_open(s) && !qnet_lobby_dial_running()) {
        if (!s->closed_drop_logged)
            fprintf(stderr, "qnet_lobby: the connection to the lobby server was closed; dropping %.40s... (and any "
                            "further request until it connects again)\n", text);
        // Logged once until the next close clears the flag, so repeated requests do not flood the
        // log.
        s->closed_drop_logged = 1;
        return -1;
    }
    // A full queue drops the request but still returns 0, so 0 does not mean that it will be sent.
    if (s->queue_count >= QNET_LOBBY_QUEUE_SLOTS) {
        fprintf(stderr, "qnet_lobby: send queue full before the handshake; dropping %.40s...\n", text);
        return 0;
    }
    snprintf(s->queue[s->queue_count++], QNET_LOBBY_QUEUE_TEXT, "%s", text);
    return 0;
}

// Just records the loss; the pump does the closing, so a sender deep in a call chain does not have
// the state wiped under it. The first reason is kept and later calls do nothing.
void qnet_lobby_mark_lost(const char* reason) {
    QnetLobbyState* s = qnet_lobby_state();
    if (s->lost) return;
    s->lost = 1;
    snprintf(s->lost_reason, sizeof(s->lost_reason), "%s", reason ? reason : "");
    fprintf(stderr,
            "qnet_lobby: lobby connection lost on send: %s (backlog %zu bytes, %llu would-blocks, %llu mid-frame); "
            "disconnecting\n",
            s->lost_reason, static_cast<size_t>(qnet_ws_backlog_pending(&s->backlog)),
            static_cast<unsigned long long>(s->backlog.would_blocks),
            static_cast<unsigned long long>(s->backlog.mid_frame));
}

// With no socket there is nothing to do and the result is 0. After the handshake the pump comes
// through here on each frame, giving bytes still in the backlog another try.
int qnet_lobby_flush() {
    QnetLobbyState* s = qnet_lobby_state();
    if (s->lost) return -1;
    if (!socket_open(s)) return 0;
    if (qnet_ws_flush_with(&s->backlog, qnet_lobby_stream_send, &s->stream) < 0) {
        qnet_lobby_mark_lost("socket error");
        return -1;
    }
    return 0;
}

// Frames one message into the backlog and flushes; shared by every send path.
static int send_framed(uint8_t opcode, const void* payload, size_t length) {
    QnetLobbyState* s = qnet_lobby_state();
    if (s->lost) return -1;
    int rc = qnet_ws_queue_frame(&s->backlog, opcode, payload, length, 1);
    // An overfull backlog costs the connection, while another framing error drops just this
    // message and leaves the connection up.
    if (rc == -2) {
        qnet_lobby_mark_lost("outbound backlog over its cap (server not reading)");
        return -1;
    }
    if (rc < 0) {
        fprintf(stderr, "qnet_lobby: cannot frame a %zu-byte message: %.*s...\n", length,
                static_cast<int>(length < 40 ? length : 40), static_cast<const char*>(payload));
        return -1;
    }
    return qnet_lobby_flush();
}

// Does not look at the handshake or at a size limit of its own, so callers check first that the
// upgrade is done.
int qnet_lobby_send_frame(const char* text) {
    if (!text) return -1;
    return send_framed(0x1, text, strlen(text));
}

int qnet_lobby_send(const char* text) {
    if (!text) return -1;
    QnetLobbyState* s = qnet_lobby_state();
    size_t len = strlen(text);
    // The limit holds even when connected, so a request does not succeed or fail by whether it had
    // to be queued. A refusal returns 0, not -1.
    if (len >= QNET_LOBBY_QUEUE_TEXT) {
        fprintf(stderr, "qnet_lobby: refusing to send a %zu-byte frame (limit %zu): %.40s...\n", len,
                QNET_LOBBY_QUEUE_TEXT - 1, text);
        return 0;
    }
    if (s->handshake_done && socket_open(s)) return qnet_lobby_send_frame(text);
    return queue_before_handshake(s, text);
}

// Skips the length check of qnet_lobby_send. Text that may be queued must still be shorter than
// QNET_LOBBY_QUEUE_TEXT, since the queue slot cuts it.
int qnet_lobby_send_constant(const char* text) {
    if (!text) return -1;
    QnetLobbyState* s = qnet_lobby_state();
    if (!s->handshake_done || !socket_open(s)) return queue_before_handshake(s, text);
    return qnet_lobby_send_frame(text);
}

void qnet_lobby_flush_queue() {
    QnetLobbyState* s = qnet_lobby_state();
    if (s->handshake_done) {
        for (int i = 0; i < s->queue_count; ++i)
            if (qnet_lobby_send_frame(s->queue[i]) != 0) break;
        // Cleared even when a send failed, so the requests behind the failed one are dropped and
        // not sent later out of context.
        s->queue_count = 0;
    }
    if (!s->lost && socket_open(s)) qnet_lobby_flush();
}

// [SECTION] Reading frames

static void drop_front(QnetLobbyState* s, size_t n) {
    // The regions overlap, hence memmove. Pointers into the buffer, such as payload, no longer
    // refer to the same frame afterwards.
    memmove(s->recv, s->recv + n, s->recv_len - n);
    s->recv_len -= n;
}

// Handles the complete frames in the buffer and leaves a partial one for the next call. The socket
// is checked on each round because a message handler may close the connection.
void qnet_lobby_read_frames() {
    QnetLobbyState* s = qnet_lobby_state();
    while (socket_open(s) && s->recv_len >= 2) {
        uint8_t opcode = s->recv[0] & 0x0F;
        uint8_t len7 = s->recv[1] & 0x7F;
        // The WebSocket standard forbids masking from server to client, so this is a protocol
        // error.
        if (s->recv[1] & 0x80) {
            fprintf(stderr, "qnet_lobby: server sent a masked frame; disconnecting\n");
            qnet_lobby_close();
            return;
        }
        // 127 announces a 64-bit length; such frames are refused before their length is read.
        if (len7 == 127) {
            fprintf(stderr, "qnet_lobby: server frame over %zu bytes; disconnecting\n", QNET_WS_MAX_PAYLOAD);
            qnet_lobby_close();
            return;
        }
        size_t header = 2, length = len7;
        if (len7 == 126) {
            if (s->recv_len < 4) return;
            // The extended length is big-endian: bytes 0x01 and 0x2C give 300.
            length = (static_cast<size_t>(s->recv[2]) << 8) | s->recv[3];
            header = 4;
        }
        if (s->recv_len < header + length) return;
        const uint8_t* payload = s->recv + header;
        if (opcode == 0x8) {
            drop_front(s, header + length);
            qnet_lobby_close();
            return;
        }
        if (opcode == 0x1) {
            memcpy(g_message, payload, length);
            g_message[length] = 0;
            // The frame leaves the buffer before the tap and handler run, so it is not seen again
            // if they close the connection or read frames themselves.
            drop_front(s, header + length);
            if (g_tap) g_tap(g_message, length, g_tap_user);
            qnet_lobby_on_message(g_message);
            continue;
        }
        if (opcode == 0x9) {
            // A pong returns the ping's bytes, and control frames carry at most 125. They are
            // copied because drop_front moves the buffer over them.
            uint8_t ping[125];
            size_t n = length < sizeof(ping) ? length : sizeof(ping);
            memcpy(ping, payload, n);
            drop_front(s, header + length);
            send_framed(0xA, ping, n);
            continue;
        }
        drop_front(s, header + length); // continuation, binary, pong
    }
}

// [SECTION] Keepalive and the per-frame pump

// Bound on reads per pump, so a server that never stops sending cannot hold the frame.
constexpr int QNET_LOBBY_READS_PER_PUMP = 256;

// Sends the current time about once a second, as a guest in a room that has not launched. The next
// time is zero after a close, so the first one goes out at once.
static void keepalive_step(QnetLobbyState* s) {
    if (!s->in_room || s->host || s->launch_ready) return;
    uint64_t now = qnet_now_ms();
    if (now < s->next_keepalive_ms) return;
    char text[24];
    snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(now));
    qnet_lobby_signal("", 100, 0, text);
    s->next_keepalive_ms = now + 1000;
}

// Runs the whole connection from one caller. The steps ahead of the connection check also run
// while disconnected, and a finished dial is taken over among them, so without this call a started
// dial never becomes a connection.
void qnet_lobby_pump() {
    QnetLobbyState* s = qnet_lobby_state();
    qnet_lobby_host_endpoint_step();
    qnet_lobby_mod_transfer_step();
    qnet_lobby_probe_poll();
    qnet_lobby_seat_log_tick();
    QnetLobbyDial dial;
    if (qnet_lobby_dial_poll(&dial) == 1) dial_adopt(s, &dial);
    if (!s->connected || !socket_open(s)) return;
    // Closes a connection that a send marked as lost since the last pump.
    if (s->lost) {
        qnet_lobby_close();
        return;
    }
    if (!s->handshake_done) {
        handshake_step(s);
        return;
    }
    // Sending goes before reading and may itself find the connection lost, hence the second check.
    qnet_lobby_flush_queue();
    if (s->lost) {
        qnet_lobby_close();
        return;
    }
    qnet_lobby_read_frames();
    // If the buffer is still full after parsing, the frame at its front can never complete, and
    // the next read would have no room.
    if (socket_open(s) && s->recv_len >= QNET_LOBBY_RECV_CAP) {
        qnet_lobby_close();
        return;
    }
    for (int i = 0; i < QNET_LOBBY_READS_PER_PUMP && socket_open(s); ++i) {
        long n = qnet_lobby_stream_recv(&s->stream, s->recv + s->recv_len, QNET_LOBBY_RECV_CAP - s->recv_len);
        if (n == 0) break;
        if (n < 0) {
            qnet_lobby_close();
            return;
        }
        s->recv_len += static_cast<uint64_t>(n);
        // Parsing after each read frees room for the next one.
        qnet_lobby_read_frames();
        if (socket_open(s) && s->recv_len >= QNET_LOBBY_RECV_CAP) {
            qnet_lobby_close();
            return;
        }
    }
    // Checked again, as a handler may have closed the connection during the loop.
    if (socket_open(s)) keepalive_step(s);
}
