// The lobby dial: connect and upgrade request on a worker, and the one slot its result waits in.
#include "online/lobby/lobby_dial.h"
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Connects to the lobby server and sends the websocket upgrade request, either on the calling
// thread or on a detached worker. A start puts a shared slot in g_slot; worker and main thread
// each hold a reference, so the slot outlives whichever lets go first. Once the worker has copied
// its input, the lock covers done, abandoned and dial. A finished result leaves the slot through a
// poll that hands over the stream, or through an abandon that closes it.
struct Slot {
    std::mutex lock;
    bool done = false;
    bool abandoned = false;
    QnetLobbyDial dial{};
};

std::shared_ptr<Slot> g_slot;  // main thread only

}  // namespace

void qnet_lobby_dial_run(QnetLobbyDial* d) {
    d->stream = QnetLobbyStream{};
    d->rc = qnet_lobby_stream_open(&d->stream, d->host, static_cast<uint16_t>(d->port), d->tls);
    if (d->rc != 0) return;
    char request[640];
    const int n = snprintf(request, sizeof(request),
                           "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                           d->path, d->host, d->port, d->key);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(request) ||
        qnet_lobby_stream_send_all(&d->stream, request, static_cast<size_t>(n), QNET_LOBBY_CONNECT_BOUND_MS) != 0) {
        qnet_lobby_stream_close(&d->stream);
        d->rc = -4;
    }
}

void qnet_lobby_dial_start(const QnetLobbyDial& dial) {
    qnet_lobby_dial_abandon();
    auto slot = std::make_shared<Slot>();
    slot->dial = dial;
    g_slot = slot;
    std::thread([slot] {
        QnetLobbyDial d = slot->dial;
        qnet_lobby_dial_run(&d);
        std::lock_guard<std::mutex> hold(slot->lock);
        // Abandon sets this flag under the same lock, so one side alone closes the stream: the
        // worker if the abandon came first, the abandon if done was already set.
        if (slot->abandoned) {
            qnet_lobby_stream_close(&d.stream);
            return;
        }
        slot->dial = d;
        slot->done = true;
    }).detach();
}

int qnet_lobby_dial_poll(QnetLobbyDial* out) {
    if (!g_slot) return -1;
    {
        std::lock_guard<std::mutex> hold(g_slot->lock);
        if (!g_slot->done) return 0;
        *out = g_slot->dial;
    }
    g_slot.reset();
    return 1;
}

void qnet_lobby_dial_abandon() {
    if (!g_slot) return;
    {
        std::lock_guard<std::mutex> hold(g_slot->lock);
        g_slot->abandoned = true;
        if (g_slot->done) qnet_lobby_stream_close(&g_slot->dial.stream);
    }
    g_slot.reset();
}

// Stays true after the worker has ended, until a poll or an abandon empties the slot.
bool qnet_lobby_dial_running() { return g_slot != nullptr; }
