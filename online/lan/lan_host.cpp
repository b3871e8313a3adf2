// The host side of a Direct IP room: admits one guest, answers its
// requests and sends it the room's state.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include "online/lan/lan_room.h"

// Runs one room over a UDP socket that the caller polls. qnet_lan_direct_listen creates the
// QnetLanHost, and each qnet_lan_host_receive call drains waiting datagrams through host_handle,
// which updates both the host object and the caller's QnetLanRoom. The seat is split between the
// two: has_guest and guest hold the address that sends go to, while guest_name marks the seat as
// taken for joins, so code that frees a seat must clear both. Requests other than JOIN_REQ take
// effect only from the seated guest's address. Sends are single datagrams without retry.
bool qnet_lan_pong_rtt(const char* line, int* out_rtt) {
    if (!line || !*line) return false;
    char* end = nullptr;
    unsigned long long then = strtoull(line, &end, 10);
    if (!end || *end || line[0] == '-') return false;
    uint64_t now = qnet_now_ms();
    if (then > now) return false;
    uint64_t rtt = now - then;
    if (out_rtt) *out_rtt = rtt > 60000 ? 60000 : static_cast<int>(rtt);
    return true;
}

// Takes a builder's result directly as length: a negative one, such as -7 for a message that did
// not fit, is passed back and nothing is sent. A send that takes fewer bytes than length counts as
// a failure.
int qnet_lan_send_text(QnetSocket s, const char* text, int length, const QnetEndpoint* to) {
    if (length < 0) return length;
    if (!qnet_socket_valid(s)) return -1;
    return qnet_udp_sendto(s, text, static_cast<size_t>(length), to) == length ? 0 : -1;
}

// The stamp goes back as text, unparsed, because only the side that sent the PING can measure it
// against its own clock.
void qnet_lan_reply_pong(QnetSocket s, const QnetLanLines* lines, const QnetEndpoint* to) {
    const char* stamp = qnet_lan_field(lines, 0);
    const char* f[] = {stamp ? stamp : "0"};
    char out[QNET_LAN_MESSAGE_MAX + 1];
    qnet_lan_send_text(s, out, qnet_lan_build(out, sizeof(out), "PONG", f, 1), to);
}

QnetSocket qnet_lan_open_bound(const QnetEndpoint* ep) {
    QnetSocket s = qnet_udp_socket();
    if (!qnet_socket_valid(s)) return s;
    // No address reuse: another program must not share the room's port and
    // read its joins. A roomy buffer keeps the peer's datagrams during a
    // flood between two drains (the kernel may cap it).
    qnet_udp_set_rcvbuf(s, QNET_LAN_RECEIVE_BUFFER);
    // The socket must not block, because qnet_lan_host_receive looks at its time budget only
    // between reads. On either failure s goes to qnet_udp_close and is then returned, so callers
    // must test it with qnet_socket_valid.
    if (qnet_udp_bind(s, ep) != 0 || qnet_udp_set_nonblocking(s) != 0) qnet_udp_close(&s);
    return s;
}

// Returns -7 for an unusable listen string and -1 when the address, socket or memory cannot be
// had; *out is written only on success. The caller then owns the host and releases it with
// qnet_lan_close.
int qnet_lan_direct_listen(QnetLanHost** out, const char* listen) {
    if (!out || !listen || !*listen) return -7;
    char host[64];
    uint16_t port = 0;
    // Port 0 is refused because the system would then bind a port of its own choosing, not one a
    // guest could be told.
    if (qnet_parse_hostport(listen, host, sizeof(host), &port) != 0 || port == 0) return -7;
    QnetEndpoint ep;
    if (qnet_resolve_ipv4(host, port, &ep) != 0) return -1;
    QnetSocket s = qnet_lan_open_bound(&ep);
    if (!qnet_socket_valid(s)) return -1;
    // The braces zero the object, so it starts with no guest, an empty chat ring and no swap
    // request.
    auto* h = new (std::nothrow) QnetLanHost{};
    if (!h) {
        qnet_udp_close(&s);
        return -1;
    }
    h->socket = s;
    snprintf(h->listen, sizeof(h->listen), "%s", listen);
    *out = h;
    return 0;
}

// has_guest is tested first because h->guest keeps the old address after a seat is freed.
static bool from_guest(const QnetLanHost* h, const QnetEndpoint* from) {
    return h->has_guest && qnet_endpoint_equal(&h->guest, from);
}

static void send_join_ok(QnetLanHost* h, const QnetLanRoom* room, const QnetEndpoint* to) {
    char out[QNET_LAN_MESSAGE_MAX + 1];
    qnet_lan_send_text(h->socket, out, qnet_lan_build_join_ok(room, out, sizeof(out)), to);
}

static void send_join_nak(QnetLanHost* h, const char* reason, const QnetEndpoint* to) {
    char out[64];
    const char* f[] = {reason};
    qnet_lan_send_text(h->socket, out, qnet_lan_build(out, sizeof(out), "JOIN_NAK", f, 1), to);
}

// Returns 1 only when a new guest takes the seat. A repeated request and a refusal both return 0,
// since the room did not change.
static int handle_join_req(QnetLanHost* h, QnetLanRoom* room, const QnetLanLines* lines, const QnetEndpoint* from) {
    const char* game = qnet_lan_field(lines, 0);
    const char* version = qnet_lan_field(lines, 1);
    const char* password = qnet_lan_field(lines, 2);
    const char* name = qnet_lan_field(lines, 3);
    game = game ? game : "";
    version = version ? version : "";
    // A request without a password line counts as an empty password, so it matches a room that has
    // none.
    password = password ? password : "";
    bool password_ok = strcmp(password, room->password) == 0;
    // UDP may lose the JOIN_OK, so the seated guest can ask again and gets the same answer instead
    // of "full". Once the room has started this no longer applies and the request falls through to
    // "started".
    if (room->guest_name[0] && from_guest(h, from) && password_ok && !room->started) {
        send_join_ok(h, room, from); // the seated guest asking again
        return 0;
    }
    // The first failing check names the reason, so a wrong password sent to a full room answers
    // "password", not "full".
    const char* refusal = nullptr;
    if (strcmp(game, room->game) != 0 || strcmp(version, room->version) != 0) refusal = "identity";
    else if (!password_ok) refusal = "password";
    else if (room->started) refusal = "started";
    else if (room->guest_name[0]) refusal = "full";
    if (refusal) {
        send_join_nak(h, refusal, from);
        return 0;
    }
    qnet_lan_take_text(room->guest_name, sizeof(room->guest_name), name, "Player");
    room->started = 0;
    h->has_guest = 1;
    h->guest = *from;
    // Seating counts as being heard; without it qnet_lan_host_drop_silent would measure from an
    // older time and could free the new seat at once.
    h->guest_heard_ms = qnet_now_ms();
    send_join_ok(h, room, from);
    return 1;
}

// One datagram with the magic; the seat changed (1) or not (0). Only a kind
// the host knows, from the seated guest's address, keeps the seat alive.
static int host_handle(QnetLanHost* h, QnetLanRoom* room, const QnetLanLines* lines, const QnetEndpoint* from,
                       int* out_rtt) {
    const char* kind = qnet_lan_kind(lines);
    // Taken before the request is handled, so a JOIN_REQ that wins the seat still counts as coming
    // from a stranger here; handle_join_req sets the heard time itself.
    const bool guest = from_guest(h, from);
    int changed = 0;
    if (strcmp(kind, "PING") == 0) {
        if (guest) qnet_lan_reply_pong(h->socket, lines, from);
    } else if (strcmp(kind, "PONG") == 0) {
        int rtt;
        if (guest && out_rtt && qnet_lan_pong_rtt(qnet_lan_field(lines, 0), &rtt)) *out_rtt = rtt;
    } else if (strcmp(kind, "JOIN_REQ") == 0) {
        changed = handle_join_req(h, room, lines, from);
    } else if (strcmp(kind, "SWAPREQ") == 0) {
        if (guest) h->swap_requested = 1;
    } else if (strcmp(kind, "CHATREQ") == 0) {
        char text[256];
        qnet_lan_clean_chat(qnet_lan_field(lines, 1), text, sizeof(text));
        if (text[0] && guest) {
            const char* sender = qnet_lan_field(lines, 0);
            // The seat name comes from the room record, not from the datagram, so a guest cannot
            // pick the one shown beside its chat.
            const char* seat = room->guest_name[0] ? room->guest_name : "Player";
            qnet_lan_chat_push(&h->chat, sender, seat, text);
            const char* f[] = {sender ? sender : "", seat, text};
            char out[QNET_LAN_MESSAGE_MAX + 1];
            // The guest's own line is sent back to it as CHAT, with the cleaned text that the
            // host's ring received.
            qnet_lan_send_text(h->socket, out, qnet_lan_build(out, sizeof(out), "CHAT", f, 3), &h->guest);
        }
    } else if (strcmp(kind, "LEAVE") == 0) {
        if (guest && room->guest_name[0]) {
            room->guest_name[0] = 0;
            room->started = 0;
            h->has_guest = 0;
            changed = 1;
        }
    } else {
        return 0;
    }
    // The second from_guest test matters after LEAVE, which has just emptied the seat: guest is
    // still true then, but there is no one left to keep alive.
    if (guest && from_guest(h, from)) h->guest_heard_ms = qnet_now_ms();
    return changed;
}

// Returns 1 if any datagram in the drain changed the seat, even when a join and a leave cancel
// out. out_rtt is written only when a valid PONG arrives, and the last one wins, so the caller
// should preset it.
int qnet_lan_host_receive(QnetLanHost* h, QnetLanRoom* room, int* out_rtt) {
    if (!h || !room || !qnet_socket_valid(h->socket)) return 0;
    int changed = 0;
    const auto end = std::chrono::steady_clock::now() + QNET_LAN_READ_BUDGET;
    do {
        char buf[QNET_LAN_MESSAGE_MAX + 1];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(h->socket, buf, sizeof(buf), &from, &would_block);
        // A negative count means that nothing waits or that the read failed; both end the drain
        // without an error to the caller.
        if (n < 0) break;
        QnetLanLines lines;
        if (qnet_lan_split(buf, static_cast<size_t>(n), &lines)) changed |= host_handle(h, room, &lines, &from, out_rtt);
    } while (std::chrono::steady_clock::now() < end);
    return changed;
}

static int send_to_guest(QnetLanHost* h, const char* text, int length) {
    if (length < 0) return -7;
    return qnet_lan_send_text(h->socket, text, length, &h->guest);
}

int qnet_lan_host_send_room(QnetLanHost* h, const QnetLanRoom* room) {
    if (!h || !room) return -7;
    // Having no guest is a success here, so the room can be sent after every change; the caps and
    // start senders return -1 instead.
    if (!h->has_guest) return 0;
    char out[QNET_LAN_MESSAGE_MAX + 1];
    return send_to_guest(h, out, qnet_lan_build_room(room, out, sizeof(out)));
}

int qnet_lan_host_send_caps(QnetLanHost* h, const QnetLanRoom* room) {
    if (!h || !h->has_guest) return -1;
    char out[QNET_LAN_MESSAGE_MAX + 1];
    return send_to_guest(h, out, qnet_lan_build_caps(room, out, sizeof(out)));
}

int qnet_lan_host_send_start(QnetLanHost* h, const QnetLanRoom* room) {
    if (!h || !h->has_guest) return -1;
    char out[QNET_LAN_MESSAGE_MAX + 1];
    return send_to_guest(h, out, qnet_lan_build_start(room, out, sizeof(out)));
}

static int send_bare(QnetSocket s, const char* kind, const char* field, const QnetEndpoint* to) {
    // Room for the magic, a short kind and one short field only; longer text makes qnet_lan_build
    // return -7.
    char out[96];
    const char* f[] = {field};
    int n = qnet_lan_build(out, sizeof(out), kind, f, field ? 1 : 0);
    if (n < 0) return -7;
    return qnet_lan_send_text(s, out, n, to);
}

int qnet_lan_host_ping(QnetLanHost* h) {
    if (!h || !h->has_guest) return -1;
    // The largest 64-bit value has 20 digits, so it fits with its terminator.
    char stamp[24];
    snprintf(stamp, sizeof(stamp), "%llu", static_cast<unsigned long long>(qnet_now_ms()));
    return send_bare(h->socket, "PING", stamp, &h->guest);
}

int qnet_lan_host_chat(QnetLanHost* h, const char* name, const char* seat_name, const char* text) {
    char clean[256];
    if (!h || qnet_lan_clean_chat(text, clean, sizeof(clean)) == 0) return -7;
    // The host's own line enters its ring before any send, so it shows even with an empty seat or
    // a failed send.
    qnet_lan_chat_push(&h->chat, name, seat_name, clean);
    if (!h->has_guest) return 0;
    const char* f[] = {name ? name : "", seat_name ? seat_name : "", clean};
    char out[QNET_LAN_MESSAGE_MAX + 1];
    return send_to_guest(h, out, qnet_lan_build(out, sizeof(out), "CHAT", f, 3));
}

int qnet_lan_host_swap_answer(QnetLanHost* h, int accepted) {
    if (!h) return -7;
    if (!h->has_guest) return 0;
    return send_bare(h->socket, "SWAPRES", accepted ? "1" : "0", &h->guest);
}

// Frees only the host object's half of the seat. The room record is not passed in, so until the
// caller empties guest_name, handle_join_req answers new guests with "full".
int qnet_lan_host_kick(QnetLanHost* h) {
    if (!h || !h->has_guest) return -1;
    send_bare(h->socket, "KICK", nullptr, &h->guest);
    h->has_guest = 0;
    return 0;
}

int qnet_lan_host_close_room(QnetLanHost* h) {
    if (!h) return -7;
    if (!h->has_guest) return 0;
    send_bare(h->socket, "CLOSE", nullptr, &h->guest);
    h->has_guest = 0;
    return 0;
}

int qnet_lan_host_drop_silent(QnetLanHost* h, QnetLanRoom* room, uint64_t limit_ms) {
    if (!h || !room || !h->has_guest) return 0;
    const uint64_t now = qnet_now_ms();
    // A clock that stepped back would make the unsigned difference huge, so that case keeps the
    // guest. With a limit of 5000 and a guest heard at 10000, it stays at 14999 and is dropped at
    // 15000.
    if (now < h->guest_heard_ms || now - h->guest_heard_ms < limit_ms) return 0;
    h->has_guest = 0;
    room->guest_name[0] = 0;
    room->started = 0;
    return 1;
}

int qnet_lan_host_chat_pop(QnetLanHost* h, QnetLanChat* out) { return h ? qnet_lan_chat_pop(&h->chat, out) : 0; }

// Reading the request clears it, so several SWAPREQs between two calls are reported once.
int qnet_lan_host_swap_requested(QnetLanHost* h) {
    if (!h || !h->swap_requested) return 0;
    h->swap_requested = 0;
    return 1;
}

// Sends nothing to the guest; call qnet_lan_host_close_room first if it should be told. The
// caller's pointer is nulled, so a second call does nothing.
void qnet_lan_close(QnetLanHost** host) {
    if (!host || !*host) return;
    qnet_udp_close(&(*host)->socket);
    delete *host;
    *host = nullptr;
}
