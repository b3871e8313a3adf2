// The lobby connection's byte stream: a non-blocking TCP socket, with TLS
// (server name sent, certificate and host name verified) for wss:// URLs.
#pragma once
#include <cstddef>
#include <cstdint>

struct ssl_st;

struct QnetLobbyStream {
    int fd = -1;
    ssl_st* ssl = nullptr;
};

// Longest wait for one address to accept, and for the TLS handshake.
constexpr int QNET_LOBBY_CONNECT_BOUND_MS = 5000;

// 0 open; -1 TLS handshake or verification failed; -2 the host does not
// resolve; -3 no address accepted the connection.
int qnet_lobby_stream_open(QnetLobbyStream* s, const char* host, uint16_t port, int tls);
// Bytes sent (> 0), 0 when the stream is full, -1 on an error.
long qnet_lobby_stream_send(const void* bytes, size_t length, void* stream);
// Sends everything, waiting up to timeout_ms for room; 0 or -1.
int qnet_lobby_stream_send_all(QnetLobbyStream* s, const void* bytes, size_t length, int timeout_ms);
// Bytes read (> 0), 0 when nothing is waiting, -1 on an error or end of stream.
long qnet_lobby_stream_recv(QnetLobbyStream* s, void* buffer, size_t size);
void qnet_lobby_stream_close(QnetLobbyStream* s);
