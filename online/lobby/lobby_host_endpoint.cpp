// The lobby client's one host-endpoint context: the request it builds
// every pump, and the stop and release calls of leaving and launching.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "online/nat/host_endpoint.h"
#include "online/lobby/lobby.h"
#include "online/lobby/lobby_host_endpoint.h"
#include "online/lobby/lobby_state.h"

namespace {

// Translates the current lobby state into a complete request at every step and hands it to one
// long-lived context, which the first step creates; a failed creation is tried again on the next.
// The request carries a send callback that goes back through the lobby connection and returns -1
// outside a room.
QnetHostEndpoint* g_context;

uint16_t bind_port(const char* bind) {
    const char* colon = strrchr(bind, ':');
    if (!colon || !colon[1]) return 0;
    char* end = nullptr;
    unsigned long port = strtoul(colon + 1, &end, 10);
    // The text after the last colon must be a whole number in range: "host:7000" gives 7000, while
    // "7000", "host:70x" and "host:70000" give 0.
    return *end == 0 && port >= 1 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

} // namespace

int qnet_lobby_send_raw_in_room(const char* text, void*) {
    const QnetLobbyState* s = qnet_lobby_state();
    if (!qnet_lobby_is_connected() || !s->in_room) return -1;
    qnet_lobby_send(text);
    qnet_lobby_flush_queue();
    return 0;
}

QnetHostEndpoint* qnet_lobby_host_endpoint() { return g_context; }

void qnet_lobby_host_endpoint_step() {
    if (!g_context) g_context = qnet_host_endpoint_new();
    if (!g_context) return;
    const QnetLobbyState* s = qnet_lobby_state();
    QnetHostEndpointRequest r{};
    r.is_host = s->host;
    r.local_port = bind_port(s->own_bind);
    // A host whose own bind has no usable port stays inactive, while a guest may go on with port
    // 0. A spectator seat or a launch that is ready also switches the request off.
    r.active = s->connected && s->stream.fd >= 0 && s->in_room && !s->launch_ready && !s->launch.is_spectator &&
               s->room_caps.valid && s->room_caps.relay_host && !(s->host && r.local_port == 0);
    r.probe_target = s->launch.host_endpoint;
    r.stun_server = nullptr;
    r.send = qnet_lobby_send_raw_in_room;
    r.user = nullptr;
    qnet_host_endpoint_update(g_context, &r);
}

void qnet_lobby_host_endpoint_stop() { qnet_host_endpoint_stop(g_context); }
void qnet_lobby_host_endpoint_release() { qnet_host_endpoint_release(g_context); }
