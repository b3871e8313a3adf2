// The host's traversal: UPnP (states 0-3), NAT-PMP (4-5), STUN from the
// game port (6), done (7); the game socket's probe answers; unmapping
// (a UPnP delete is handed to a worker).
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "online/nat/host_endpoint.h"
#include "online/nat/mapping_release.h"
#include "online/name_lookup.h"
#include "online/nat/stun.h"
#include "online/nat/upnp.h"
#include "platform/net_local.h"

namespace {

// Finds an address that players can reach the host at, as a state machine that falls from UPnP to
// NAT-PMP to STUN whenever a method fails. qnet_host_endpoint_open binds the game port and picks
// the first method, and qnet_nat_step then advances the current one. STUN answers arrive on the
// game socket, so qnet_host_endpoint_poll_socket must be called as well or that last method can
// only time out. The results gather in t->info, and qnet_nat_unmap takes back a router mapping and
// frees everything.
constexpr uint64_t kSsdpWaitMs = 2500;
// Longer than kHttpTimeoutMs, so a request's own deadline normally ends the state first and this
// one is the backstop.
constexpr uint64_t kUpnpStateMs = 4500;
constexpr int kHttpTimeoutMs = 4000;
constexpr uint64_t kNatpmpStateMs = 800;
constexpr uint64_t kStunSpacingMs = 500;
constexpr int kStunRequests = 3;
constexpr int kDeleteWaitMs = 600;
constexpr uint32_t kNatpmpLifetime = 7200;
constexpr const char kProbePrefix[] = "PLUMO_HOSTPROBE1 ";
constexpr const char kAckPrefix[] = "PLUMO_HOSTPROBE1_ACK ";
// The subtraction drops the terminating zero: the prefixes are 17 and 21 bytes long.
constexpr size_t kProbePrefixLen = sizeof(kProbePrefix) - 1;
constexpr size_t kAckPrefixLen = sizeof(kAckPrefix) - 1;
constexpr const char* kNoAddress =
    "Could not find a public address for this machine: the lobby server will relay the match.";

// [SECTION] Status and sockets

void dotted(uint32_t address, char* out, size_t capacity) {
    in_addr a{htonl(address)};
    if (!inet_ntop(AF_INET, &a, out, static_cast<socklen_t>(capacity)) && capacity) out[0] = 0;
}

void set_status(QnetNatTraversal* t, const char* status) {
    snprintf(t->info.status, sizeof(t->info.status), "%s", status);
}

// The common end of success and failure. The game socket stays open for play and probes, and the
// router's URL, service type and gateway are kept because qnet_nat_unmap needs them later.
void finish(QnetNatTraversal* t) {
    set_status(t, "done");
    t->info.done = 1;
    t->state = QNET_NAT_DONE;
    qnet_udp_close(&t->ssdp_socket);
    qnet_udp_close(&t->natpmp_socket);
    qnet_http_reset(&t->http);
}

QnetSocket open_any_port() {
    QnetSocket s = qnet_udp_socket();
    QnetEndpoint any{};
    // Non-blocking mode matters: the receive loops read until a call returns a negative count, and
    // would hang on a blocking socket. Callers need to test only the returned handle, since a
    // partly prepared socket is closed here.
    if (!qnet_socket_valid(s) || qnet_resolve_ipv4("", 0, &any) != 0 || qnet_udp_bind(s, &any) != 0 ||
        qnet_udp_set_nonblocking(s) != 0) {
        qnet_udp_close(&s);
        return QNET_INVALID_SOCKET;
    }
    return s;
}

// [SECTION] Starting STUN and NAT-PMP

void stun_fail(QnetNatTraversal* t) {
    // The state still becomes done, so an empty endpoint is what tells callers that no public
    // address was found.
    t->info.endpoint[0] = t->info.method[0] = 0;
    snprintf(t->info.message, sizeof(t->info.message), "%s", kNoAddress);
    finish(t);
}

// qnet_stun_public_address: STUN from the game port.
void stun_start(QnetNatTraversal* t) {
    t->state = QNET_NAT_STUN;
    set_status(t, "stun");
    t->stun_sent = 0;
    // Zero lets the first stun_step act at once instead of after the spacing.
    t->stun_next_ms = 0;
    t->stun_resolved = 0;
    char host[128];
    uint16_t port = 0;
    // The host and port are only checked here; stun_resolve parses them again when it starts the
    // lookup.
    if (qnet_parse_hostport(t->stun_server, host, sizeof(host), &port) != 0 || port == 0 ||
        qnet_random_bytes(t->stun_transaction, sizeof(t->stun_transaction)) != 0)
        stun_fail(t);
}

// The server's name is looked up off this thread; 1 while that runs.
int stun_resolve(QnetNatTraversal* t) {
    // Returns 0 once the address is known, 1 while the lookup runs and another value on failure.
    // The result is kept in stun_endpoint, which also serves to recognise the server's answers.
    if (t->stun_resolved) return 0;
    char host[128];
    uint16_t port = 0;
    if (qnet_parse_hostport(t->stun_server, host, sizeof(host), &port) != 0) return -1;
    const int rc = qnet_resolve_ipv4_async(host, port, &t->stun_endpoint);
    if (rc == 0) t->stun_resolved = 1;
    return rc;
}

void put_be16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void put_be32(uint8_t* p, uint32_t v) {
    put_be16(p, static_cast<uint16_t>(v >> 16));
    put_be16(p + 2, static_cast<uint16_t>(v));
}

// Fills a NAT-PMP request of version 0 and opcode 1, map UDP, with its numbers in big-endian
// order. Port 7777 on both sides for 7200 seconds gives the bytes 00 01 00 00 1E 61 1E 61 00 00 1C
// 20.
void natpmp_mapping_request(uint8_t out[12], uint16_t internal, uint16_t external, uint32_t lifetime) {
    out[0] = 0;
    out[1] = 1;
    out[2] = out[3] = 0;
    put_be16(out + 4, internal);
    put_be16(out + 6, external);
    put_be32(out + 8, lifetime);
}

// qnet_natpmp_start: ask the default gateway for its external address.
void natpmp_start(QnetNatTraversal* t) {
    uint32_t gateway = 0;
    if (!t->router_allowed || qnet_platform_default_gateway(&gateway) != 0) {
        stun_start(t);
        return;
    }
    dotted(gateway, t->gateway, sizeof(t->gateway));
    t->natpmp_socket = open_any_port();
    // Version 0 and opcode 0 ask for the external address. It is sent once, so a lost datagram
    // costs the whole kNatpmpStateMs and then leads to STUN.
    const uint8_t request[2] = {0, 0};
    if (qnet_resolve_ipv4(t->gateway, QNET_NATPMP_PORT, &t->gateway_endpoint) != 0 ||
        !qnet_socket_valid(t->natpmp_socket) ||
        qnet_udp_sendto(t->natpmp_socket, request, sizeof(request), &t->gateway_endpoint) != 2) {
        qnet_udp_close(&t->natpmp_socket);
        stun_start(t);
        return;
    }
    t->state = QNET_NAT_PMP_ADDRESS;
    set_status(t, "nat-pmp");
    t->deadline_ms = qnet_now_ms() + kNatpmpStateMs;
}

// The way out of UPnP after its search socket was opened. It leaves control_url and
// upnp_mapped_port alone, so a mapping the router already accepted can still be deleted at the
// end.
void to_natpmp(QnetNatTraversal* t) {
    qnet_http_reset(&t->http);
    qnet_udp_close(&t->ssdp_socket);
    natpmp_start(t);
}

// [SECTION] UPnP: the SSDP search, the description and the mapping

void ssdp_search(QnetNatTraversal* t) {
    t->ssdp_socket = open_any_port();
    QnetEndpoint group{};
    if (!qnet_socket_valid(t->ssdp_socket) || qnet_resolve_ipv4(QNET_SSDP_ADDRESS, QNET_SSDP_PORT, &group) != 0) {
        qnet_udp_close(&t->ssdp_socket);
        natpmp_start(t);
        return;
    }
    // All the searches leave from one socket, so whichever target is answered, the reply is read
    // in wait_ssdp. A failed send is not checked because the deadline covers it.
    for (const char* target : QNET_SSDP_TARGETS) {
        char text[256];
        size_t n = qnet_ssdp_search_text(target, text, sizeof(text));
        qnet_udp_sendto(t->ssdp_socket, text, n, &group);
    }
    t->state = QNET_NAT_SSDP;
    set_status(t, "upnp");
    t->deadline_ms = qnet_now_ms() + kSsdpWaitMs;
}

// qnet_upnp_wait_ssdp: the first trusted LOCATION answer.
void wait_ssdp(QnetNatTraversal* t) {
    for (;;) {
        char answer[2048];
        QnetEndpoint from{};
        int would_block = 0;
        // One byte is left free so that the answer can be terminated and parsed as text.
        int n = qnet_udp_recvfrom(t->ssdp_socket, answer, sizeof(answer) - 1, &from, &would_block);
        if (n < 0) break;
        answer[n] = 0;
        char location[512];
        if (!qnet_ssdp_location(answer, location, sizeof(location))) continue;
        // The location is judged against the sender's address, passed in host byte order. A
        // rejected answer does not end the search; the next queued one is tried.
        if (!qnet_ssdp_location_trusted(location, ntohl(from.sin_addr.s_addr))) continue;
        // The first accepted answer wins, and later ones are no longer read.
        qnet_udp_close(&t->ssdp_socket);
        snprintf(t->description_url, sizeof(t->description_url), "%s", location);
        if (qnet_http_begin(&t->http, location, nullptr, nullptr, kHttpTimeoutMs) != 0) {
            to_natpmp(t);
            return;
        }
        t->state = QNET_NAT_DESCRIPTION;
        set_status(t, "upnp");
        t->deadline_ms = qnet_now_ms() + kUpnpStateMs;
        return;
    }
    if (qnet_now_ms() >= t->deadline_ms) to_natpmp(t);
}

bool post(QnetNatTraversal* t, const char* action, const char* body) {
    char soap_action[160];
    snprintf(soap_action, sizeof(soap_action), "%s#%s", t->service_type, action);
    // Starting a request resets t->http, so anything needed from the previous reply must be copied
    // out before this call. The state is left for the caller to set, and each request gets a fresh
    // deadline.
    if (qnet_http_begin(&t->http, t->control_url, soap_action, body, kHttpTimeoutMs) != 0) return false;
    t->deadline_ms = qnet_now_ms() + kUpnpStateMs;
    return true;
}

bool description_received(QnetNatTraversal* t) {
    // The body can be parsed as a string because the HTTP client terminates the reply at its
    // received length.
    const char* text = t->http.reply + t->http.header_length;
    char control[512], service[96];
    if (!qnet_upnp_parse_description(text, t->description_url, control, sizeof(control), service, sizeof(service)))
        return false;
    // The router that described itself is the only one we post to.
    if (!qnet_upnp_same_host(control, t->description_url)) return false;
    char host[128], path[512];
    uint16_t port = 0;
    if (!qnet_parse_http_url(control, host, sizeof(host), &port, path, sizeof(path))) return false;
    QnetEndpoint ep{};
    char ip[INET_ADDRSTRLEN];
    uint32_t local = 0;
    // Only the address in ep is used, not its port. The route to the router tells which local
    // address this machine has on that network, and the mapping must name that one as its target.
    if (qnet_resolve_ipv4(host, 9, &ep) != 0 || !inet_ntop(AF_INET, &ep.sin_addr, ip, sizeof(ip)) ||
        qnet_platform_route_address(ip, &local) != 0)
        return false;
    // Stored only after the checks above have passed, so a refused description leaves no control
    // URL behind.
    snprintf(t->control_url, sizeof(t->control_url), "%s", control);
    snprintf(t->service_type, sizeof(t->service_type), "%s", service);
    dotted(local, t->local_address, sizeof(t->local_address));
    char body[2048];
    if (!qnet_upnp_add_mapping_body(t->service_type, t->info.local_port, t->local_address, body, sizeof(body)))
        return false;
    if (!post(t, "AddPortMapping", body)) return false;
    t->state = QNET_NAT_ADD_MAPPING;
    set_status(t, "upnp");
    return true;
}

// qnet_upnp_add_mapping: states 1 to 3.
void upnp_step(QnetNatTraversal* t) {
    int st = qnet_http_poll(&t->http);
    // A reply with another status, such as the 500 of a SOAP fault, skips this block and moves on
    // to NAT-PMP below.
    if (st == QNET_HTTP_COMPLETE && t->http.status == 200) {
        if (t->state == QNET_NAT_DESCRIPTION) {
            if (!description_received(t)) to_natpmp(t);
            return;
        }
        if (t->state == QNET_NAT_ADD_MAPPING) {
            // Recorded as soon as the router accepts, before the external address is known. If a
            // later step fails, qnet_nat_unmap still knows that there is a mapping to delete.
            t->upnp_mapped_port = t->info.local_port;
            char body[1024];
            if (!qnet_upnp_external_ip_body(t->service_type, body, sizeof(body)) ||
                !post(t, "GetExternalIPAddress", body)) {
                to_natpmp(t);
                return;
            }
            t->state = QNET_NAT_EXTERNAL_IP;
            return;
        }
        char address[INET_ADDRSTRLEN];
        if (!qnet_upnp_external_ip(t->http.reply + t->http.header_length, address, sizeof(address))) {
            to_natpmp(t);
            return;
        }
        snprintf(t->external_address, sizeof(t->external_address), "%s", address);
        // The public port is the local one, since the mapping was requested with that single port
        // number.
        snprintf(t->info.endpoint, sizeof(t->info.endpoint), "%s:%u", address, t->info.local_port);
        snprintf(t->info.method, sizeof(t->info.method), "upnp");
        snprintf(t->info.message, sizeof(t->info.message), "Your router forwards UDP port %u (UPnP).",
                 t->info.local_port);
        finish(t);
        return;
    }
    // Reached while the request is still running too; then nothing changes until the next step or
    // the deadline.
    if (st == QNET_HTTP_COMPLETE || st == QNET_HTTP_FAILED || qnet_now_ms() >= t->deadline_ms) to_natpmp(t);
}

// [SECTION] Stepping NAT-PMP and STUN

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// qnet_natpmp_map: states 4 and 5.
void natpmp_step(QnetNatTraversal* t) {
    for (;;) {
        uint8_t reply[64];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(t->natpmp_socket, reply, sizeof(reply), &from, &would_block);
        if (n < 0) break;
        // Other senders can reach this socket, so only datagrams from the gateway's own address
        // and port are considered.
        if (!qnet_endpoint_equal(&from, &t->gateway_endpoint)) continue;
        if (t->state == QNET_NAT_PMP_ADDRESS) {
            // A valid answer has at least 12 bytes, version 0, opcode 128 (the request's 0 plus
            // 128) and result 0. Anything else is skipped, and the deadline decides when to give
            // up.
            if (n < 12 || reply[0] != 0 || reply[1] != 128 || be16(reply + 2) != 0) continue;
            // The casts come before the shifts because a first byte of 128 or more would otherwise
            // reach the sign bit of an int.
            uint32_t external = static_cast<uint32_t>(reply[8]) << 24 | static_cast<uint32_t>(reply[9]) << 16 |
                                static_cast<uint32_t>(reply[10]) << 8 | reply[11];
            dotted(external, t->external_address, sizeof(t->external_address));
            uint8_t request[12];
            natpmp_mapping_request(request, t->info.local_port, t->info.local_port, kNatpmpLifetime);
            qnet_udp_sendto(t->natpmp_socket, request, sizeof(request), &t->gateway_endpoint);
            t->state = QNET_NAT_PMP_MAPPING;
            set_status(t, "nat-pmp");
            t->deadline_ms = qnet_now_ms() + kNatpmpStateMs;
            continue;
        }
        uint16_t mapped = n >= 16 ? be16(reply + 10) : 0;
        // Stricter than the address stage: a gateway datagram that is not a successful mapping
        // answer ends NAT-PMP at once. The length is tested before the port is read, since bytes
        // past n were never written.
        if (n < 16 || reply[0] != 0 || reply[1] != 129 || be16(reply + 2) != 0 || mapped == 0) {
            qnet_udp_close(&t->natpmp_socket);
            stun_start(t);
            return;
        }
        // The router may grant another external port than the one asked for, so the endpoint uses
        // the port from its answer.
        t->mapped_port = mapped;
        t->natpmp_mapped = 1;
        snprintf(t->info.endpoint, sizeof(t->info.endpoint), "%s:%u", t->external_address, mapped);
        snprintf(t->info.method, sizeof(t->info.method), "nat-pmp");
        snprintf(t->info.message, sizeof(t->info.message), "Your router forwards UDP port %u (NAT-PMP).", mapped);
        finish(t);
        return;
    }
    if (qnet_now_ms() >= t->deadline_ms) {
        qnet_udp_close(&t->natpmp_socket);
        stun_start(t);
    }
}

// qnet_stun_send_step: three requests 500 ms apart from the game socket.
void stun_step(QnetNatTraversal* t) {
    uint64_t now = qnet_now_ms();
    // With a name that resolves at once, requests leave at 0, 500 and 1000 ms and the attempt
    // fails at 1500 ms. The last request thus gets its full spacing to be answered before the
    // count is found used up.
    if (now < t->stun_next_ms) return;
    const int resolved = stun_resolve(t);
    // A running lookup uses up none of the three requests.
    if (resolved == 1) return;
    if (resolved != 0 || t->stun_sent >= kStunRequests) {
        stun_fail(t);
        return;
    }
    uint8_t request[QNET_STUN_REQUEST_BYTES];
    // The three requests share one transaction, so an answer to any of them is accepted.
    qnet_stun_build_request(t->stun_transaction, request);
    // Sent from the game socket because the answer must show the public port the router gives to
    // that socket; another socket could get a different one.
    qnet_udp_sendto(t->game_socket, request, sizeof(request), &t->stun_endpoint);
    ++t->stun_sent;
    t->stun_next_ms = now + kStunSpacingMs;
}

} // namespace

// [SECTION] Opening the game port and the traversal's step

QnetSocket qnet_udp_open_port(uint16_t port, int* bound) {
    if (bound) *bound = 0;
    QnetSocket s = qnet_udp_socket();
    QnetEndpoint ep{};
    if (!qnet_socket_valid(s) || qnet_resolve_ipv4("", port, &ep) != 0 || qnet_udp_bind(s, &ep) != 0 ||
        qnet_udp_set_nonblocking(s) != 0) {
        qnet_udp_close(&s);
        return QNET_INVALID_SOCKET;
    }
    if (bound) *bound = 1;
    return s;
}

int qnet_host_endpoint_open(QnetHostEndpoint* c, uint16_t port, const char* stun_server, int router_allowed) {
    if (!c) return -1;
    c->traversal = nullptr;
    qnet_net_startup();
    QnetNatTraversal* t = static_cast<QnetNatTraversal*>(calloc(1, sizeof(QnetNatTraversal)));
    if (!t) return -1;
    // calloc runs no member initialisers and 0 can be a real descriptor, so the handles are marked
    // invalid before any path can reach qnet_nat_traversal_free.
    t->game_socket = t->ssdp_socket = t->natpmp_socket = QNET_INVALID_SOCKET;
    t->http.socket = -1;
    int bound = 0;
    uint16_t chosen = port;
    // A port named by the caller is tried alone; with 0, consecutive ports from
    // QNET_HOST_FIRST_PORT are tried until one binds.
    if (port) {
        t->game_socket = qnet_udp_open_port(port, &bound);
    } else {
        for (int i = 0; i < QNET_HOST_PORT_TRIES && !bound; ++i) {
            chosen = static_cast<uint16_t>(QNET_HOST_FIRST_PORT + i);
            t->game_socket = qnet_udp_open_port(chosen, &bound);
        }
    }
    if (!bound) {
        qnet_nat_traversal_free(t);
        return -2;
    }
    t->info.local_port = chosen;
    const char* no_router = getenv("QNET_HOST_RELAY_NO_ROUTER");
    // The variable can only forbid the router, not allow it: a value starting with 1 overrides the
    // argument.
    t->router_allowed = router_allowed && !(no_router && no_router[0] == '1');
    if (stun_server && *stun_server) snprintf(t->stun_server, sizeof(t->stun_server), "%s", stun_server);
    else snprintf(t->stun_server, sizeof(t->stun_server), "%s:%u", qnet_stun_default_host(), QNET_STUN_DEFAULT_PORT);
    // Written before the branches because they may finish at once and replace it.
    snprintf(t->info.message, sizeof(t->info.message), "Opening UDP port %u...", chosen);
    const char* fixed = getenv("QNET_HOST_RELAY_ENDPOINT");
    // A fixed endpoint skips discovery entirely, and the traversal starts out done.
    if (fixed && *fixed) {
        snprintf(t->info.endpoint, sizeof(t->info.endpoint), "%.63s", fixed);
        snprintf(t->info.method, sizeof(t->info.method), "env");
        snprintf(t->info.message, sizeof(t->info.message), "Advertising QNET_HOST_RELAY_ENDPOINT (test override).");
        finish(t);
    } else if (t->router_allowed) {
        ssdp_search(t);
    } else {
        stun_start(t);
    }
    c->traversal = t;
    return 0;
}

void qnet_nat_step(QnetNatTraversal* t) {
    switch (t->state) {
    case QNET_NAT_SSDP: wait_ssdp(t); break;
    case QNET_NAT_DESCRIPTION:
    case QNET_NAT_ADD_MAPPING:
    case QNET_NAT_EXTERNAL_IP: upnp_step(t); break;
    case QNET_NAT_PMP_ADDRESS:
    case QNET_NAT_PMP_MAPPING: natpmp_step(t); break;
    case QNET_NAT_STUN: stun_step(t); break;
    // A finished traversal lands here, so stepping it further changes nothing.
    default: break;
    }
}

// [SECTION] Probe answers, freeing and unmapping

void qnet_host_endpoint_poll_socket(QnetNatTraversal* t) {
    // Empties the socket in one call. A datagram that is neither a probe nor the awaited STUN
    // answer is dropped, so this must not run beside another reader that expects game traffic.
    for (;;) {
        uint8_t d[1500];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(t->game_socket, d, sizeof(d), &from, &would_block);
        if (n < 0) return;
        size_t len = static_cast<size_t>(n);
        if (len > kProbePrefixLen && memcmp(d, kProbePrefix, kProbePrefixLen) == 0) {
            // The acknowledgement swaps the prefix for one 4 bytes longer and echoes the rest, so
            // "PLUMO_HOSTPROBE1 abc" with 20 bytes returns as 24. Probes over 251 bytes would not
            // fit the 256-byte limit and get no answer.
            if (len + 4 < 256) {
                uint8_t ack[256];
                memcpy(ack, kAckPrefix, kAckPrefixLen);
                memcpy(ack + kAckPrefixLen, d + kProbePrefixLen, len - kProbePrefixLen);
                qnet_udp_sendto(t->game_socket, ack, len + 4, &from);
                ++t->info.acks_sent;
            }
            continue;
        }
        // Only the STUN server's own answer can set the endpoint.
        if (t->state != QNET_NAT_STUN || !qnet_endpoint_equal(&from, &t->stun_endpoint)) continue;
        uint32_t address = 0;
        uint16_t port = 0;
        // A reply that does not parse or belongs to another transaction leaves the state as it is,
        // so a later answer can still succeed.
        if (qnet_stun_parse_response(d, len, t->stun_transaction, &address, &port) != 0 || port == 0) continue;
        char ip[INET_ADDRSTRLEN];
        dotted(address, ip, sizeof(ip));
        snprintf(t->info.endpoint, sizeof(t->info.endpoint), "%s:%u", ip, port);
        snprintf(t->info.method, sizeof(t->info.method), "stun");
        snprintf(t->info.message, sizeof(t->info.message),
                 "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is forwarded to this "
                 "machine; otherwise the lobby server relays the match.",
                 t->info.local_port);
        // The state is now done, so a second answer to a repeated request is ignored.
        finish(t);
    }
}

void qnet_nat_traversal_free(QnetNatTraversal* t) {
    if (!t) return;
    qnet_udp_close(&t->game_socket);
    qnet_udp_close(&t->ssdp_socket);
    qnet_udp_close(&t->natpmp_socket);
    qnet_http_free(&t->http);
    free(t);
}

void qnet_nat_unmap(QnetHostEndpoint* c) {
    if (!c || !c->traversal) return;
    QnetNatTraversal* t = c->traversal;
    // upnp_mapped_port can be set even when the endpoint finally came from STUN, so the mapping is
    // tested here and not the method.
    if (t->upnp_mapped_port && t->control_url[0] && !t->natpmp_mapped) {
        // The router's answer is not waited for here: a worker sends the
        // delete while the caller carries on.
        char body[1024];
        char soap_action[160];
        snprintf(soap_action, sizeof(soap_action), "%s#DeletePortMapping", t->service_type);
        if (qnet_upnp_delete_mapping_body(t->service_type, t->upnp_mapped_port, body, sizeof(body)))
            qnet_mapping_release_start(t->control_url, soap_action, body, kDeleteWaitMs);
    } else if (t->natpmp_mapped && t->gateway[0] && t->mapped_port) {
        // finish closed the NAT-PMP socket long ago, so the delete needs a new one. In NAT-PMP,
        // external port 0 with lifetime 0 asks for removal of the internal port's mapping; it is
        // sent once without waiting for a reply.
        QnetSocket s = open_any_port();
        uint8_t request[12];
        natpmp_mapping_request(request, t->info.local_port, 0, 0);
        if (qnet_socket_valid(s)) qnet_udp_sendto(s, request, sizeof(request), &t->gateway_endpoint);
        qnet_udp_close(&s);
    }
    // This closes the game socket too. The worker holds its own copies of the strings, so freeing
    // the traversal does not disturb its delete.
    qnet_nat_traversal_free(t);
    c->traversal = nullptr;
}
