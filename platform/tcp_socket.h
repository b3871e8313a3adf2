// Loopback TCP sockets of the host platform: a non-blocking IPv4 listener on
// 127.0.0.1, accepting, receiving, and sending with a bounded wait for a
// peer that does not read. Descriptors are ints, -1 for none.
#pragma once
#include <cstddef>

// Listener on 127.0.0.1:port (1..65535) with address reuse and a backlog of
// one, non-blocking; -1 on failure.
int plat_tcp_listen_loopback(int port);
// A waiting client made non-blocking, or -1 when none waits.
int plat_tcp_accept(int listener);
// > 0 bytes received; 0 the peer closed; -1 nothing to read now; -2 failed.
long plat_tcp_recv(int socket, void* buffer, size_t capacity);
// Sends every byte within timeout_ms in all, waiting while the socket is
// full; false when the peer failed or did not read in time.
// Never raises SIGPIPE.
bool plat_tcp_send_all(int socket, const void* bytes, size_t length, int timeout_ms);
void plat_tcp_close(int socket);
