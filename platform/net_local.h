// Local network facts of this machine: the IPv4 addresses of the adapters
// that are up, the address of the default route, and TCP connects bounded
// in time (all POSIX: getifaddrs, a connected UDP socket, poll).
#pragma once
#include <cstddef>
#include <cstdint>
#include "platform/net.h"

// Called once per IPv4 address of an adapter that is up and running;
// address in host order, name as the system reports it.
typedef void (*QnetAdapterVisit)(uint32_t address, const char* name, void* user);
// 0 after visiting every address, -1 when the system cannot list them.
int qnet_platform_ipv4_adapters(QnetAdapterVisit visit, void* user);

// Local address (host order) the system would use to reach probe_ip
// (a dotted quad); nothing is sent. 0 on success, -1 when there is no route.
int qnet_platform_route_address(const char* probe_ip, uint32_t* out);

// Non-blocking stream socket whose connect to `ep` has begun (or already
// succeeded); -1 with errno set when it could not start.
int qnet_tcp_connect_start(const QnetEndpoint* ep);
// Without waiting: 1 connected, 0 still connecting, -1 failed.
int qnet_tcp_connect_poll(int fd);
// Without waiting: bytes sent (> 0), -1 the socket is full, -2 failed or
// nothing was taken. Never raises SIGPIPE.
long qnet_tcp_send_some(int fd, const void* bytes, size_t length);

// Default gateway (host order) from the kernel's IPv4 routing table: the
// first up route to 0.0.0.0 through a non-zero gateway. 0, or -1 when none.
int qnet_platform_default_gateway(uint32_t* out);
// The same search over the text of a routing table in the kernel's format
// (addresses as little-endian hex).
int qnet_parse_route_table(const char* text, uint32_t* out);

// Stream socket connected to `ep` within timeout_ms, left non-blocking;
// -1 with errno set (ETIMEDOUT when the bound passed).
int qnet_tcp_connect_bounded(const QnetEndpoint* ep, int timeout_ms);
// Every IPv4 address of a host name; returns the count written (at most
// capacity) or -1 when the name does not resolve.
int qnet_resolve_ipv4_all(const char* host, uint16_t port, QnetEndpoint* out, int capacity);

// First UDP port from start_port upwards (at most `tries` of them, never
// above 65535) that binds on 0.0.0.0 without address reuse; the socket is
// closed at once. A start outside 1..65535 means 7777, fewer than 1 tries 32.
// -1 when none binds or no socket can be made.
int qnet_udp_find_free_port(int start_port, int tries);
