// The online dialogs' endpoint helpers: the port of a host:port text, the
// same text with another port, and finding a UDP port free to bind.
#include "launcher/pages/pages.h"
#include "platform/net.h"
#include "platform/net_local.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool port_in_range(long port) { return port >= 1 && port <= 65535; }

// Leading decimal digits after optional spaces and sign, as atoi reads
// them; large values saturate instead of overflowing.
long leading_number(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < 1000000) v = v * 10 + (*s - '0');
    return negative ? -v : v;
}

}  // namespace

int qui_endpoint_port(const char* text) {
    if (!text || !*text) return 7777;
    const char* colon = strrchr(text, ':');
    if (!colon || !colon[1]) return 7777;
    long port = leading_number(colon + 1);
    return port_in_range(port) ? (int)port : 7777;
}

int qui_endpoint_set_port(char* text, size_t size, int port) {
    if (!text || size <= 3 || !port_in_range(port)) return -1;
    char host[64];
    const char* colon = strrchr(text, ':');
    size_t n = colon ? (size_t)(colon - text) : strlen(text);
    if (n > sizeof(host) - 1) n = sizeof(host) - 1;
    memcpy(host, text, n);
    host[n] = 0;
    int written = snprintf(text, size, "%s:%d", host[0] ? host : "0.0.0.0", port);
    return written >= 0 && (size_t)written < size ? 0 : -1;
}

int qui_port_probe(int first_port, int tries) {
    qnet_net_startup();
    return qnet_udp_find_free_port(first_port, tries);
}

bool qui_port_free(int port) {
    if (!port_in_range(port)) return false;
    return qui_port_probe(port, 1) == port;
}

int qui_guest_endpoint(char* out, size_t size) {
    int port = qui_port_probe(7778, 32);
    if (port < 0 || !out || size < 16) return -1;
    int written = snprintf(out, size, "0.0.0.0:%d", port);
    return written >= 0 && (size_t)written < size ? 0 : -1;
}
