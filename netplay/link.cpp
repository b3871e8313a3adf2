// The peer session's UDP end of the wire.
#include "netplay/link.h"
#include <cstring>

// Opens the session's socket and moves datagrams between it and one peer. The peer is either given
// to qnet_link_connect or learned: receiving notes each source, a HELLO puts that source on a
// short list, and adoption makes it the peer if it is on the list. Receiving can pass through the
// link simulator, which is created on the first receive. A link must be initialised before it is
// opened, because opening first closes whatever the link holds.
void qnet_link_init(QnetLink* link) {
    if (!link) return;
    memset(link, 0, sizeof(*link));
    // After the memset the handle would be 0, which can be a real descriptor; closing it would hit
    // somebody else's file.
    link->sock = QNET_INVALID_SOCKET;
}

// Closes the socket and forgets the peer, the learned source and the simulator.
static void link_reset(QnetLink* link) {
    qnet_udp_close(&link->sock);
    if (link->sim) qnet_sim_destroy(link->sim);
    // Back in the initial state, so a second close finds nothing left to release.
    qnet_link_init(link);
}

void qnet_link_close(QnetLink* link) {
    if (link) link_reset(link);
}

int qnet_link_open(QnetLink* link, const char* local) {
    if (!link) return -1;
    link_reset(link);
    qnet_net_startup();
    char host[128];
    uint16_t port = 0;
    QnetEndpoint ep;
    if (!local || qnet_parse_hostport(local, host, sizeof(host), &port) != 0 ||
        qnet_resolve_ipv4(host, port, &ep) != 0)
        return -1;
    link->sock = qnet_udp_socket();
    if (!qnet_socket_valid(link->sock)) return -1;
    qnet_udp_set_rcvbuf(link->sock, 262144); // the kernel may cap it
    if (qnet_udp_bind(link->sock, &ep) != 0 || qnet_udp_set_nonblocking(link->sock) != 0) {
        link_reset(link);
        return -1;
    }
    // Set last: sending and receiving refuse the link until the socket is bound and non-blocking.
    link->mode = 1;
    return 0;
}

int qnet_link_connect(QnetLink* link, const char* local, const char* peer) {
    if (qnet_link_open(link, local) != 0) return -1;
    if (!peer || !*peer) {
        // Without a peer address the link only listens; qnet_link_send fails until a peer is
        // adopted.
        link->learn_from_first = 1;
        link->peer_known = 0;
        return 0;
    }
    char host[128];
    uint16_t port = 0;
    // A peer needs a real port to send to, so 0 is refused here, though not for the local address.
    if (qnet_parse_hostport(peer, host, sizeof(host), &port) != 0 || port == 0 ||
        qnet_resolve_ipv4(host, port, &link->peer) != 0) {
        link_reset(link);
        return -1;
    }
    link->peer_known = 1;
    return 0;
}

int qnet_link_send(QnetLink* link, const void* bytes, size_t length) {
    if (!link || link->mode != 1 || !qnet_socket_valid(link->sock) || !link->peer_known) return -1;
    return qnet_udp_sendto(link->sock, bytes, length, &link->peer);
}

int qnet_link_recv_raw(QnetLink* link, void* buffer, size_t size, QnetEndpoint* source, int* source_known) {
    if (source_known) *source_known = 0;
    if (!link || link->mode != 1 || !qnet_socket_valid(link->sock) || !buffer) return -1;
    // Bounded: a flood of strangers cannot hold the caller here.
    for (int skipped = 0; skipped < 4096; ++skipped) {
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(link->sock, buffer, size, &from, &would_block);
        // An empty socket gives 0 and a real error -1, so callers can poll until 0.
        if (n < 0) return would_block ? 0 : -1;
        // While no peer is known every source passes, which is what makes learning possible.
        if (link->peer_known && !qnet_endpoint_equal(&from, &link->peer)) {
            ++link->strangers;
            continue;
        }
        if (source) *source = from;
        if (source_known) *source_known = 1;
        return n;
    }
    // After 4096 skipped datagrams the answer is the same as for an empty socket; the rest wait
    // for the next call.
    return 0;
}

static void note_source(QnetLink* link, const QnetEndpoint* source, int known) {
    if (known && link->learn_from_first && !link->peer_known) {
        // Overwritten by each datagram until a peer is adopted, so the HELLO and adoption calls
        // must come before the next receive.
        link->learned = *source;
        link->learned_valid = 1;
    }
}

int qnet_link_recv(QnetLink* link, void* buffer, size_t size) {
    if (!link || !buffer || size == 0) return -1;
    if (!link->sim_attempted) {
        // Set before the attempt, so a null result is not tried again and the environment is read
        // once per opened link.
        link->sim_attempted = 1;
        link->sim = qnet_sim_create();
    }
    QnetEndpoint source{};
    int known = 0;
    if (!link->sim) {
        int n = qnet_link_recv_raw(link, buffer, size, &source, &known);
        if (n > 0) note_source(link, &source, known);
        return n;
    }
    qnet_sim_tick(link->sim);
    uint8_t scratch[1200];
    bool socket_error = false;
    // Empties the socket into the simulator before asking for output, so that delays count from
    // about the time of arrival.
    for (;;) {
        int n = qnet_link_recv_raw(link, scratch, sizeof(scratch), &source, &known);
        if (n < 0) {
            // Remembered rather than returned, so datagrams that are already due are still
            // delivered first.
            socket_error = true;
            break;
        }
        if (n == 0) break;
        if (qnet_sim_offer(link->sim, scratch, static_cast<size_t>(n), &source)) continue;
        // Refused (hold queue full): delivered at once.
        if (static_cast<size_t>(n) <= size) {
            memcpy(buffer, scratch, static_cast<size_t>(n));
            note_source(link, &source, known);
            return n;
        }
    }
    int n = qnet_sim_dequeue(link->sim, buffer, size, &source);
    if (n > 0) {
        // The source is now that of the dequeued datagram, not of the last one read from the
        // socket, so learning sees who sent the bytes just handed out.
        note_source(link, &source, 1);
        return n;
    }
    return socket_error ? -1 : 0;
}

int qnet_link_learning(const QnetLink* link) {
    return link && link->learn_from_first && !link->hub && !link->peer_known ? 1 : 0;
}

static bool said_hello(const QnetLink* link, const QnetEndpoint* source) {
    for (int i = 0; i < link->hello_count; ++i)
        if (qnet_endpoint_equal(&link->hello_from[i], source)) return true;
    return false;
}

void qnet_link_note_hello(QnetLink* link) {
    // A source already on the list is not added again, so repeated HELLOs do not push out the
    // others.
    if (!qnet_link_learning(link) || !link->learned_valid || said_hello(link, &link->learned)) return;
    constexpr int kSlots = sizeof(link->hello_from) / sizeof(link->hello_from[0]);
    link->hello_from[link->hello_next] = link->learned;
    // Wraps after the last of the four slots, 3 to 0, so a fifth source replaces the oldest.
    link->hello_next = static_cast<uint8_t>((link->hello_next + 1) % kSlots);
    if (link->hello_count < kSlots) ++link->hello_count;
}

int qnet_link_adopt_peer(QnetLink* link) {
    if (!qnet_link_learning(link) || !link->learned_valid || !said_hello(link, &link->learned)) return 0;
    link->peer = link->learned;
    // Ends the learning: from now on other sources are filtered out, and the peer stays until the
    // link is reset.
    link->peer_known = 1;
    return 1;
}
