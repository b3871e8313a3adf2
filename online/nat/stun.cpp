// STUN Binding: the request, the response parser and the blocking binding from a fresh socket.
#include "online/nat/stun.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include "platform/net.h"

#ifndef QNET_DEFAULT_STUN_HOST
// Asks a STUN server which public address and port a socket appears under. The request builder and
// the response parser keep no state, so they serve both the blocking qnet_stun_binding here and
// callers that send from a socket of their own. qnet_stun_binding sends, waits and repeats until a
// valid answer or the timeout, and qnet_stun_public_ip turns its result into text. The default
// host is shared by the whole process.
#define QNET_DEFAULT_STUN_HOST ""
#endif

namespace {

constexpr uint16_t kBindingRequest = 0x0001;
constexpr uint16_t kBindingSuccess = 0x0101;
constexpr uint16_t kMappedAddress = 0x0001;
constexpr uint16_t kXorMappedAddress = 0x0020;
constexpr int kFirstWaitMs = 250;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Accepts first octets 1 to 223, which shuts out 0.x.x.x and everything from multicast upward.
// Private ranges such as 192.168.x.x pass.
bool usable(uint32_t address, uint16_t port) {
    uint32_t first = address >> 24;
    return first >= 1 && first <= 223 && address != 0xFFFFFFFFu && port != 0;
}

// Closes the socket on each of the many returns in qnet_stun_binding.
struct Socket {
    QnetSocket s = QNET_INVALID_SOCKET;
    ~Socket() { qnet_udp_close(&s); }
};

} // namespace

// A plain buffer without a lock: set it before other threads start reading it.
static char g_default_host[128] = QNET_DEFAULT_STUN_HOST;

const char* qnet_stun_default_host() { return g_default_host; }

void qnet_stun_set_default_host(const char* host) {
    snprintf(g_default_host, sizeof(g_default_host), "%s", host ? host : QNET_DEFAULT_STUN_HOST);
}

void qnet_stun_config_default(QnetStunConfig* out) {
    if (!out) return;
    memset(out, 0, sizeof(*out));
    snprintf(out->host, sizeof(out->host), "%s", qnet_stun_default_host());
    out->port = QNET_STUN_DEFAULT_PORT;
    out->timeout_ms = 750;
}

// The message is a bare 20-byte header: type, a body length of 0, the cookie 0x2112A442 in
// big-endian order and the transaction.
void qnet_stun_build_request(const uint8_t transaction[12], uint8_t out[QNET_STUN_REQUEST_BYTES]) {
    out[0] = kBindingRequest >> 8;
    out[1] = kBindingRequest & 0xFF;
    out[2] = out[3] = 0;
    out[4] = 0x21;
    out[5] = 0x12;
    out[6] = 0xA4;
    out[7] = 0x42;
    memcpy(out + 8, transaction, 12);
}

int qnet_stun_parse_response(const uint8_t* d, size_t length, const uint8_t transaction[12], uint32_t* address,
                             uint16_t* port) {
    if (!d || length < 20 || be16(d) != kBindingSuccess || be32(d + 4) != QNET_STUN_COOKIE) return -1;
    // A separate result for a well-formed header of another transaction, so that qnet_stun_binding
    // can pass over a stray answer without counting it as malformed.
    if (!transaction || memcmp(d + 8, transaction, 12) != 0) return 1;
    size_t body = be16(d + 2);
    // The stated body must fill the datagram exactly, in whole 4-byte units.
    if (body == 0 || body % 4 != 0 || 20 + body != length) return -1;
    bool have_mapped = false, have_xor = false;
    uint32_t mapped_addr = 0, xor_addr = 0;
    uint16_t mapped_port = 0, xor_port = 0;
    size_t at = 20;
    while (length - at >= 4) {
        uint16_t type = be16(d + at);
        size_t len = be16(d + at + 2);
        // Attributes are padded to 4 bytes, so a length of 5 takes up 8. The bound is checked on
        // the padded size before the value is read.
        size_t padded = (len + 3) & ~static_cast<size_t>(3);
        if (padded > length - at - 4) return -1;
        const uint8_t* v = d + at + 4;
        if (type == kMappedAddress || type == kXorMappedAddress) {
            if (len != 8 || v[0] != 0 || v[1] != 1) return -1;
            uint16_t p = be16(v + 2);
            uint32_t a = be32(v + 4);
            if (type == kXorMappedAddress) {
                // The XOR form hides the port under the cookie's upper half: 0x3F73 on the wire
                // becomes 0x1E61, port 7777. The address uses the whole cookie.
                p ^= QNET_STUN_COOKIE >> 16;
                a ^= QNET_STUN_COOKIE;
            }
            // One unusable address rejects the whole response, even if another attribute was good.
            if (!usable(a, p)) return -1;
            if (type == kXorMappedAddress) {
                have_xor = true;
                xor_addr = a;
                xor_port = p;
            } else {
                have_mapped = true;
                mapped_addr = a;
                mapped_port = p;
            }
        }
        at += 4 + padded;
    }
    if (at != length) return -1;
    if (!have_xor && !have_mapped) return -1;
    // The XOR form is preferred because some NATs rewrite plain addresses they find inside
    // packets.
    if (address) *address = have_xor ? xor_addr : mapped_addr;
    if (port) *port = have_xor ? xor_port : mapped_port;
    return 0;
}

// Returns 0 with both outputs set, -1 for bad arguments, -2 for a name that does not resolve, -3
// for a socket error, -4 for silence, -5 when malformed answers came and no good one, -6 without
// random bytes and -7 when the bind fails.
int qnet_stun_binding(const QnetStunConfig* config, const char* bind, uint32_t* address, uint16_t* port) {
    if (address) *address = 0;
    if (port) *port = 0;
    if (!address || !port) return -1;
    QnetStunConfig c;
    qnet_stun_config_default(&c);
    if (config) {
        if (config->host[0]) snprintf(c.host, sizeof(c.host), "%s", config->host);
        if (config->port) c.port = config->port;
        // Values below 1 keep the default of 750 ms, and values above 1000 are cut to 1000.
        if (config->timeout_ms >= 1) c.timeout_ms = config->timeout_ms > 1000 ? 1000 : config->timeout_ms;
    }
    QnetEndpoint local{};
    if (bind && *bind) {
        char host[128];
        uint16_t bind_port = 0;
        if (qnet_parse_hostport(bind, host, sizeof(host), &bind_port) != 0 || bind_port == 0) return -1;
        if (qnet_resolve_ipv4(host, bind_port, &local) != 0) return -2;
    } else if (qnet_resolve_ipv4("", 0, &local) != 0) {
        return -2;
    }
    QnetEndpoint server{};
    if (!c.host[0] || qnet_resolve_ipv4(c.host, c.port, &server) != 0) return -2;
    uint8_t transaction[12];
    if (qnet_random_bytes(transaction, sizeof(transaction)) != 0) return -6;
    uint8_t request[QNET_STUN_REQUEST_BYTES];
    qnet_stun_build_request(transaction, request);

    Socket sock;
    sock.s = qnet_udp_socket();
    if (!qnet_socket_valid(sock.s)) return -3;
    qnet_udp_set_reuseaddr(sock.s, 1);
    if (qnet_udp_set_nonblocking(sock.s) != 0) return -3;
    if (qnet_udp_bind(sock.s, &local) != 0) return -7;

    const uint64_t start = qnet_now_ms();
    const uint64_t timeout = static_cast<uint64_t>(c.timeout_ms);
    int wait = kFirstWaitMs;
    bool malformed = false;
    bool send_now = true;
    for (;;) {
        uint64_t elapsed = qnet_now_ms() - start;
        if (elapsed >= timeout) break;
        if (send_now && qnet_udp_sendto(sock.s, request, sizeof(request), &server) != static_cast<int>(sizeof(request)))
            return -3;
        send_now = false;
        uint64_t left = timeout - elapsed;
        int slice = static_cast<int>(left < static_cast<uint64_t>(wait) ? left : static_cast<uint64_t>(wait));
        int ready = qnet_udp_wait_readable(sock.s, slice);
        if (ready < 0) return -3;
        if (ready == 0) {
            // The wait grows while nothing comes. With a timeout of 1000 ms, requests leave at
            // about 0, 250 and 750 ms, and the last wait is cut to the 250 ms left.
            wait = wait < c.timeout_ms / 2 ? wait * 2 : c.timeout_ms;
            send_now = true;
            continue;
        }
        uint8_t reply[1500];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(sock.s, reply, sizeof(reply), &from, &would_block);
        if (n < 0) {
            // Readiness can prove false by the time of the read; that is no error, and no new
            // request is sent for it.
            if (would_block) continue;
            return -3;
        }
        if (!qnet_endpoint_equal(&from, &server)) continue;
        uint32_t a = 0;
        uint16_t p = 0;
        int rc = qnet_stun_parse_response(reply, static_cast<size_t>(n), transaction, &a, &p);
        if (rc == 0) {
            *address = a;
            *port = p;
            return 0;
        }
        // Remembered only for the return code; listening goes on because a valid answer may
        // follow.
        if (rc < 0) malformed = true;
    }
    return malformed ? -5 : -4;
}

int qnet_stun_public_ip(const QnetStunConfig* config, char* out, size_t capacity) {
    if (!out || capacity == 0) return -1;
    out[0] = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    int rc = qnet_stun_binding(config, nullptr, &address, &port);
    if (rc != 0) return rc;
    in_addr a{htonl(address)};
    char text[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &a, text, sizeof(text))) return -1;
    // The capacity must include the terminating zero, so 16 bytes hold any IPv4 address. A shorter
    // buffer gives -1 and stays empty instead of receiving a cut address.
    if (strlen(text) + 1 > capacity) return -1;
    memcpy(out, text, strlen(text) + 1);
    return 0;
}
