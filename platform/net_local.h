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

// Stream socket connected to `ep` within timeout_ms, left non-blocking;
// -1 with errno set (ETIMEDOUT when the bound passed).
int qnet_tcp_connect_bounded(const QnetEndpoint* ep, int timeout_ms);
// Every IPv4 address of a host name; returns the count written (at most
// capacity) or -1 when the name does not resolve.
int qnet_resolve_ipv4_all(const char* host, uint16_t port, QnetEndpoint* out, int capacity);
