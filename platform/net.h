// Socket, clock and random source of online play: IPv4 UDP sockets used
// non-blocking and polled from the main thread, monotonic milliseconds,
// short sleeps, system random bytes and host:port texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>

typedef int QnetSocket;
constexpr QnetSocket QNET_INVALID_SOCKET = -1;
typedef struct sockaddr_in QnetEndpoint;

// Once per process: marks the layer started and ignores SIGPIPE, so a send
// to a closed TCP peer fails with EPIPE instead of ending the program.
void qnet_net_startup();
QnetSocket qnet_udp_socket();
void qnet_udp_close(QnetSocket* s);
bool qnet_socket_valid(QnetSocket s);
// These return 0 or the errno of the failure.
int qnet_udp_bind(QnetSocket s, const QnetEndpoint* ep);
int qnet_udp_set_nonblocking(QnetSocket s);
int qnet_udp_set_broadcast(QnetSocket s, int on);
int qnet_udp_set_reuseaddr(QnetSocket s, int on);
int qnet_udp_set_rcvbuf(QnetSocket s, int bytes);
// Bytes sent or -1.
int qnet_udp_sendto(QnetSocket s, const void* bytes, size_t length, const QnetEndpoint* ep);
// Length or -1; *would_block is set only when no datagram is waiting.
int qnet_udp_recvfrom(QnetSocket s, void* buffer, size_t size, QnetEndpoint* from, int* would_block);
// 1 readable (or error/hang-up), 0 timeout, -1 invalid socket or failed poll.
int qnet_udp_wait_readable(QnetSocket s, int timeout_ms);
// Local endpoint of a bound socket; false on failure.
bool qnet_udp_local_endpoint(QnetSocket s, QnetEndpoint* out);

uint64_t qnet_now_ms();
// Tests only: replaces the source of qnet_now_ms (null restores the clock).
void qnet_set_now_source(uint64_t (*source)());
void qnet_sleep_us(uint32_t microseconds);
int qnet_random_bytes(void* buffer, size_t length);

int qnet_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port);
int qnet_resolve_ipv4(const char* host, uint16_t port, QnetEndpoint* out);
bool qnet_endpoint_equal(const QnetEndpoint* a, const QnetEndpoint* b);
