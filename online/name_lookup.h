// Name lookups that never hold the caller: an address text is answered at
// once; a host name is looked up on a worker thread while the caller asks
// again on later steps. Main thread only.
#pragma once
#include <cstdint>
#include "platform/net.h"

// 0 with the IPv4 endpoint in out; 1 while the lookup runs; -1 when the name
// does not resolve (the next call starts a new lookup).
int qnet_resolve_ipv4_async(const char* host, uint16_t port, QnetEndpoint* out);
