// The guest side of a Direct IP room: joining with a repeated JOIN_REQ,
// then the host's messages, pings, chat and seat swaps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "online/lan/lan_room.h"

// Joins a host's room over one UDP socket, then keeps a local room record in step with the host's
// messages. qnet_lan_direct_join sends the request, and qnet_lan_guest_poll_join is called while
// it returns 1, repeating the request at this interval because UDP may lose it;
// qnet_lan_direct_join_wait does both and blocks. Once joined, qnet_lan_guest_receive handles one
// datagram per call and fills the chat queue and swap answer that other calls collect. The joining
// flag separates the phases: until it clears, the in-room messages are not sent.
constexpr uint64_t QNET_LAN_JOIN_RESEND_MS = 400;

// A return of 0 means only that the request was sent, not that the host agreed. -7 marks unusable
// arguments and -1 a failed lookup, socket or allocation; *out is written only on success.
int qnet_lan_direct_join(const char* target, const char* game, const char* version, const char* password,
                         const char* name, const char* bind, QnetLanGuest** out) {
    if (!out || !target || !*target || !game || !*game) return -7;
    char host[64];
    uint16_t port = 0;
    if (qnet_parse_hostport(target, host, sizeof(host), &port) != 0 || port == 0 || target[0] == ':') return -7;
    char req[QNET_LAN_MESSAGE_MAX + 1];
    const char* f[] = {game, version ? version : "", password ? password : "", name && *name ? name : "Player"};
    // Built before any socket exists, so a request too long for a message fails with nothing to
    // release.
    int req_len = qnet_lan_build(req, sizeof(req), "JOIN_REQ", f, 4);
    if (req_len < 0) return -7;
    QnetEndpoint to;
    if (qnet_resolve_ipv4(host, port, &to) != 0) return -1;
    QnetEndpoint local{};
    local.sin_family = AF_INET;
    char bind_host[64];
    uint16_t bind_port = 0;
    // A bind text that does not parse or has port 0 is passed over and local keeps its zero
    // address and port; one that parses but cannot be resolved fails the join.
    if (bind && qnet_parse_hostport(bind, bind_host, sizeof(bind_host), &bind_port) == 0 && bind_port != 0) {
        if (qnet_resolve_ipv4(bind_host, bind_port, &local) != 0) return -1;
    }
    QnetSocket s = qnet_lan_open_bound(&local);
    if (!qnet_socket_valid(s)) return -1;
    auto* g = new (std::nothrow) QnetLanGuest{};
    if (!g) {
        qnet_udp_close(&s);
        return -1;
    }
    g->socket = s;
    g->host = to;
    snprintf(g->target, sizeof(g->target), "%s", target);
    snprintf(g->game, sizeof(g->game), "%s", game);
    snprintf(g->version, sizeof(g->version), "%s", version ? version : "");
    snprintf(g->name, sizeof(g->name), "%s", name ? name : "");
    // The terminator is copied too, because the resend measures the request with strlen.
    memcpy(g->join_req, req, static_cast<size_t>(req_len) + 1);
    // The result is not checked: a request that did not go out is repeated by
    // qnet_lan_guest_poll_join.
    qnet_lan_send_text(s, g->join_req, req_len, &g->host);
    g->joining = 1;
    g->last_join_req_ms = qnet_now_ms();
    *out = g;
    return 0;
}

// Each result is negative, since in join_result 0 means undecided and a poll result of 1 means
// still waiting. An unknown or missing reason gives -1.
static int refusal_code(const char* reason) {
    if (!reason) return -1;
    if (strcmp(reason, "full") == 0) return -2;
    if (strcmp(reason, "password") == 0) return -3;
    if (strcmp(reason, "identity") == 0) return -4;
    if (strcmp(reason, "started") == 0) return -5;
    return -1;
}

// Returns 1 while waiting, 0 once joined and a negative code on failure. room is filled by the
// call that reads JOIN_OK.
int qnet_lan_guest_poll_join(QnetLanGuest* g, QnetLanRoom* room) {
    if (!g || !room) return -7;
    // A refusal is final: later calls repeat it without reading or resending.
    if (g->join_result) return g->join_result;
    if (!g->joining) return 0;
    if (!qnet_socket_valid(g->socket)) return -1;
    const auto end = std::chrono::steady_clock::now() + QNET_LAN_READ_BUDGET;
    // At least one read is made whatever the clock says. The continue below jumps to the time
    // check, so stray datagrams use up the budget too and cannot hold the loop.
    do {
        char buf[QNET_LAN_MESSAGE_MAX + 1];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(g->socket, buf, sizeof(buf), &from, &would_block);
        if (n < 0) break;
        QnetLanLines lines;
        // Only the address the request went to may answer it.
        if (!qnet_lan_split(buf, static_cast<size_t>(n), &lines) || !qnet_endpoint_equal(&from, &g->host)) continue;
        const char* kind = qnet_lan_kind(&lines);
        if (strcmp(kind, "JOIN_OK") == 0) {
            QnetLanJoinDefaults d{g->target, g->name, g->game, g->version};
            qnet_lan_parse_join_ok(&lines, &d, room);
            g->joining = 0;
            // Starts the silence clock that qnet_lan_guest_host_silent measures from.
            g->host_heard_ms = qnet_now_ms();
            return 0;
        }
        if (strcmp(kind, "JOIN_NAK") == 0) {
            g->join_result = refusal_code(qnet_lan_field(&lines, 0));
            return g->join_result;
        }
    } while (std::chrono::steady_clock::now() < end);
    uint64_t now = qnet_now_ms();
    // A request last sent at 1000 is repeated by the first poll at 1400 or later.
    if (now - g->last_join_req_ms >= QNET_LAN_JOIN_RESEND_MS) {
        qnet_lan_send_text(g->socket, g->join_req, static_cast<int>(strlen(g->join_req)), &g->host);
        g->last_join_req_ms = now;
    }
    return 1;
}

// Blocks until joined, refused or out of time, which is -6. On failure the guest is closed here
// and *out stays null, so the caller has nothing to release.
int qnet_lan_direct_join_wait(const char* target, const char* game, const char* version, const char* password,
                              const char* name, const char* bind, int timeout_ms, QnetLanRoom* room,
                              QnetLanGuest** out) {
    if (!room || !out) return -7;
    memset(room, 0, sizeof(*room));
    *out = nullptr;
    QnetLanGuest* g = nullptr;
    int rc = qnet_lan_direct_join(target, game, version, password, name, bind, &g);
    if (rc != 0) return rc;
    uint64_t start = qnet_now_ms();
    // A timeout of zero or less means two seconds.
    uint64_t limit = static_cast<uint64_t>(timeout_ms < 1 ? 2000 : timeout_ms);
    for (;;) {
        rc = qnet_lan_guest_poll_join(g, room);
        if (rc == 0) {
            *out = g;
            return 0;
        }
        if (rc != 1) break;
        uint64_t now = qnet_now_ms();
        if (now >= start + limit) {
            rc = -6;
            break;
        }
        uint64_t left = start + limit - now;
        // The wait is capped at 400 ms so the loop wakes in time to resend, and shortened near the
        // end: with 100 ms left it waits 100.
        qnet_udp_wait_readable(g->socket, static_cast<int>(left < 400 ? left : 400));
    }
    qnet_lan_close(&g);
    memset(room, 0, sizeof(*room));
    return rc;
}

// Returns 1 for a start, 2 when the host closes the room, 3 with a round-trip time, 4 for a kick
// and -1 for a socket error. 0 means nothing to report, whether no datagram was waiting or one was
// handled quietly.
int qnet_lan_guest_receive(QnetLanGuest* g, QnetLanRoom* room, int* out_rtt) {
    if (!g || !qnet_socket_valid(g->socket)) return -1;
    // Nothing is read while joining, or this call could swallow the JOIN_OK or JOIN_NAK that
    // qnet_lan_guest_poll_join is waiting for.
    if (g->joining) return 0;
    char buf[QNET_LAN_MESSAGE_MAX + 1];
    QnetEndpoint from{};
    int would_block = 0;
    int n = qnet_udp_recvfrom(g->socket, buf, sizeof(buf), &from, &would_block);
    if (n < 0) return would_block ? 0 : -1;
    QnetLanLines lines;
    if (!qnet_lan_split(buf, static_cast<size_t>(n), &lines)) return 0;
    const char* kind = qnet_lan_kind(&lines);
    bool from_host = qnet_endpoint_equal(&from, &g->host);
    // Whatever splits into lines and comes from the host counts as a sign of life, even a kind not
    // known here.
    if (from_host) g->host_heard_ms = qnet_now_ms();
    if (strcmp(kind, "PING") == 0) {
        if (from_host) qnet_lan_reply_pong(g->socket, &lines, &from);
        return 0;
    }
    if (strcmp(kind, "PONG") == 0) {
        int rtt;
        if (from_host && out_rtt && qnet_lan_pong_rtt(qnet_lan_field(&lines, 0), &rtt)) {
            *out_rtt = rtt;
            return 3;
        }
        return 0;
    }
    // The messages below change state or end the room, so only the host may send them.
    if (!from_host) return 0;
    auto f = [&](int i) { return qnet_lan_field(&lines, i); };
    auto starts_1 = [](const char* s) { return s && s[0] == '1'; };
    if (strcmp(kind, "CLOSE") == 0) return 2;
    if (strcmp(kind, "KICK") == 0) return 4;
    if (strcmp(kind, "SWAPRES") == 0) {
        // Held until qnet_lan_guest_swap_result collects it; a later answer overwrites one not yet
        // read.
        g->swap_answer_received = 1;
        g->swap_accepted = starts_1(f(0)) ? 1 : 0;
        return 0;
    }
    if (strcmp(kind, "CHAT") == 0) {
        char text[256];
        // Text that cleans to nothing is not queued.
        if (qnet_lan_clean_chat(f(2), text, sizeof(text)) > 0) qnet_lan_chat_push(&g->chat, f(0), f(1), text);
        return 0;
    }
    // The remaining kinds write into the room, so without one they are ignored, START included.
    if (!room) return 0;
    if (strcmp(kind, "ROOM") == 0) {
        room->host_slot = starts_1(f(0)) ? 1 : 0;
        // A name line that is absent leaves the earlier name in place.
        if (f(1)) qnet_lan_take_text(room->host_name, sizeof(room->host_name), f(1), nullptr);
        if (f(2)) qnet_lan_take_text(room->guest_name, sizeof(room->guest_name), f(2), nullptr);
        room->started = starts_1(f(3)) ? 1 : 0;
        return 0;
    }
    bool start = strcmp(kind, "START") == 0;
    if (start || strcmp(kind, "CAPS") == 0) {
        // START carries start_id on line 4; CAPS has none, so its later lines sit one higher.
        int variant_line = start ? 4 : 3, mod_line = start ? 5 : 4;
        if (start) {
            room->started = 1;
            room->start_id = f(3) && *f(3) ? static_cast<uint32_t>(strtoul(f(3), nullptr, 10)) : 0;
        }
        // Missing mod and variant lines reset those settings to empty and 0, whereas an unreadable
        // rollback line keeps the current value.
        snprintf(room->mod_set, sizeof(room->mod_set), "%s", f(mod_line) ? f(mod_line) : "");
        room->session_variant = f(variant_line) ? atoi(f(variant_line)) : 0;
        room->input_delay = qnet_lan_parse_delay(f(0), 2);
        long v;
        if (qnet_lan_whole_number(f(1), &v)) room->rollback = v != 0 ? 1 : 0;
        room->prediction = qnet_lan_parse_prediction(f(2), room->prediction);
        return start ? 1 : 0;
    }
    return 0;
}

// Tells the host only; the socket stays open until qnet_lan_close. During a join nothing is sent
// and the result is 0.
int qnet_lan_guest_leave(QnetLanGuest* g) {
    if (!g || !qnet_socket_valid(g->socket)) return -1;
    if (g->joining) return 0;
    char out[32];
    return qnet_lan_send_text(g->socket, out, qnet_lan_build(out, sizeof(out), "LEAVE", nullptr, 0), &g->host);
}

// The send time travels in the message, so the guest keeps no record of pending pings. The round
// trip comes out of qnet_lan_guest_receive as 3.
int qnet_lan_guest_ping(QnetLanGuest* g) {
    if (!g || !qnet_socket_valid(g->socket) || g->joining) return -1;
    char stamp[24], out[64];
    snprintf(stamp, sizeof(stamp), "%llu", static_cast<unsigned long long>(qnet_now_ms()));
    const char* f[] = {stamp};
    return qnet_lan_send_text(g->socket, out, qnet_lan_build(out, sizeof(out), "PING", f, 1), &g->host);
}

// Sends a request to the host and does not queue the line locally: the guest's queue is filled
// from the host's CHAT messages. Text that cleans to nothing gives -7.
int qnet_lan_guest_chat(QnetLanGuest* g, const char* name, const char* text) {
    char clean[256];
    if (!g || qnet_lan_clean_chat(text, clean, sizeof(clean)) == 0) return -7;
    if (g->joining) return -1;
    const char* f[] = {name ? name : "", clean};
    char out[QNET_LAN_MESSAGE_MAX + 1];
    int n = qnet_lan_build(out, sizeof(out), "CHATREQ", f, 2);
    if (n < 0) return -7;
    return qnet_lan_send_text(g->socket, out, n, &g->host);
}

// The result covers the sending alone; the host's answer comes later as SWAPRES through
// qnet_lan_guest_receive.
int qnet_lan_guest_swap_request(QnetLanGuest* g) {
    if (!g) return -7;
    if (g->joining) return -1;
    char out[32];
    return qnet_lan_send_text(g->socket, out, qnet_lan_build(out, sizeof(out), "SWAPREQ", nullptr, 0), &g->host);
}

int qnet_lan_guest_chat_pop(QnetLanGuest* g, QnetLanChat* out) { return g ? qnet_lan_chat_pop(&g->chat, out) : 0; }

// Hands out each answer once: reading clears the flag, and further calls return 0 until another
// SWAPRES arrives.
int qnet_lan_guest_swap_result(QnetLanGuest* g, int* accepted) {
    if (!g || !g->swap_answer_received) return 0;
    g->swap_answer_received = 0;
    if (accepted) *accepted = g->swap_accepted;
    return 1;
}

bool qnet_lan_guest_host_silent(const QnetLanGuest* g, uint64_t limit_ms) {
    if (!g || g->joining) return false;
    const uint64_t now = qnet_now_ms();
    // The first test keeps the unsigned subtraction from wrapping. With the host last heard at
    // 10000 and a limit of 5000, this turns true at 15000.
    return now >= g->host_heard_ms && now - g->host_heard_ms >= limit_ms;
}

// Sends no LEAVE, so a guest that wants the host told must call qnet_lan_guest_leave first.
void qnet_lan_close(QnetLanGuest** guest) {
    if (!guest || !*guest) return;
    qnet_udp_close(&(*guest)->socket);
    delete *guest;
    *guest = nullptr;
}
