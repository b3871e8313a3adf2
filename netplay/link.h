// The peer session's end of the wire: one non-blocking UDP socket, a peer
// endpoint configured or learned from the source that completed its side of
// the handshake, a filter that skips (and counts) strangers once the peer is
// known, and the receive-side link simulator (latency, jitter, loss,
// duplicates, datagrams held back) switched on from the environment.
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/net.h"

struct QnetLinkSim;

struct QnetLink {
    int mode; // 0 closed, 1 UDP socket; hub and callback modes are not built
    QnetSocket sock;
    QnetEndpoint peer;
    uint8_t peer_known;
    QnetEndpoint learned;
    uint8_t learned_valid;
    uint8_t learn_from_first;
    uint8_t hub; // always 0
    // While learning: the latest sources that sent a valid HELLO; one of
    // them becomes the peer when it follows with its READY.
    QnetEndpoint hello_from[4];
    uint8_t hello_count, hello_next;
    uint64_t strangers; // datagrams from other endpoints skipped once the peer is known
    QnetLinkSim* sim;
    uint8_t sim_attempted;
};

void qnet_link_init(QnetLink* link);
int qnet_link_open(QnetLink* link, const char* local);
int qnet_link_connect(QnetLink* link, const char* local, const char* peer);
int qnet_link_send(QnetLink* link, const void* bytes, size_t length);
int qnet_link_recv_raw(QnetLink* link, void* buffer, size_t size, QnetEndpoint* source, int* source_known);
int qnet_link_recv(QnetLink* link, void* buffer, size_t size);
// 1 while the peer is still to be learned.
int qnet_link_learning(const QnetLink* link);
// The source of the datagram just received sent a valid HELLO.
void qnet_link_note_hello(QnetLink* link);
// The source of the datagram just received completed its handshake: it
// becomes the peer when it sent a HELLO before. 1 when it was adopted.
int qnet_link_adopt_peer(QnetLink* link);
void qnet_link_close(QnetLink* link);

// Link simulator: held datagrams are delivered in due-time order.
QnetLinkSim* qnet_sim_create();
// 1 taken (held or dropped), 0 refused (hold queue full or bad size).
int qnet_sim_offer(QnetLinkSim* sim, const void* bytes, size_t length, const QnetEndpoint* source);
// Length of the delivered datagram, 0 when nothing is due.
int qnet_sim_dequeue(QnetLinkSim* sim, void* buffer, size_t size, QnetEndpoint* source);
// Prints the banner when it is due again.
void qnet_sim_tick(QnetLinkSim* sim);
void qnet_sim_destroy(QnetLinkSim* sim);
