// Dialing the lobby server: name lookup, TCP connect, TLS and the upgrade
// request, either inline or on a worker thread so the caller's frames keep
// coming while a name server or a host does not answer. One dial at a time;
// a newer dial or an abandon drops the older one's stream when it ends.
#pragma once
#include "online/lobby/lobby_stream.h"

struct QnetLobbyDial {
    char host[128];
    int port;
    char path[128];
    int tls;
    char key[25];
    QnetLobbyStream stream;
    // 0 open with the upgrade request sent; -1 TLS failed; -2 the host does
    // not resolve; -3 no address accepted; -4 the request could not be sent.
    int rc;
};

// Runs the dial on this thread.
void qnet_lobby_dial_run(QnetLobbyDial* dial);
// Starts the dial on a worker thread, abandoning any dial still running.
void qnet_lobby_dial_start(const QnetLobbyDial& dial);
// 1 when the started dial ended (out holds its result and owns its
// stream), 0 while it runs, -1 when no dial was started.
int qnet_lobby_dial_poll(QnetLobbyDial* out);
// The running dial's stream, if any, is closed when it ends.
void qnet_lobby_dial_abandon();
bool qnet_lobby_dial_running();
