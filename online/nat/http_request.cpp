// The polled HTTP/1.1 client: URL parsing, the request, header scanning and the reply.
#include "online/nat/http_request.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include "platform/net.h"
#include "platform/net_local.h"
#include "platform/tcp_socket.h"

namespace {

// Carries one HTTP exchange at a time through a state field that the caller advances.
// qnet_http_begin parses the URL, builds the whole request text and starts the connection;
// repeated qnet_http_poll calls then connect, send and receive as far as the socket allows. A
// running exchange ends through stop, which judges the bytes received so far, or through fail,
// which gives them up. The reply and its lengths stay usable until the next begin or reset, so
// callers read them before starting another request.
constexpr int kDefaultTimeoutMs = 4000;
constexpr const char* kUserAgent = "vintrel-net";

void close_socket(QnetHttpRequest* r) {
    if (r->socket >= 0) plat_tcp_close(r->socket);
    r->socket = -1;
}

int fail(QnetHttpRequest* r) {
    close_socket(r);
    r->state = QNET_HTTP_FAILED;
    return r->state;
}

// Ends the exchange with whatever has arrived. Twelve bytes is the length of "HTTP/1.1 200", where
// the text after the first space gives the status 200. COMPLETE does not mean success: a 404 ends
// there too, and so does a body cut short by the deadline or by a full buffer.
int stop(QnetHttpRequest* r) {
    close_socket(r);
    r->reply[r->received] = 0;
    qnet_http_scan_headers(r);
    if (r->received >= 12 && strncmp(r->reply, "HTTP/", 5) == 0) {
        const char* space = strchr(r->reply, ' ');
        r->status = space ? atoi(space + 1) : 0;
        r->state = QNET_HTTP_COMPLETE;
    } else {
        r->state = QNET_HTTP_FAILED;
    }
    return r->state;
}

// A content_length of 0 stands for a missing header as well as a stated zero, so such a reply runs
// until close, a full buffer or the deadline.
bool reply_done(const QnetHttpRequest* r) {
    return r->header_length && r->content_length && r->received >= r->header_length + r->content_length;
}

int receive(QnetHttpRequest* r) {
    // One byte is kept back for the terminator that the string searches on the reply depend on.
    while (r->received < QNET_HTTP_REPLY_CAP - 1) {
        long n = plat_tcp_recv(r->socket, r->reply + r->received, QNET_HTTP_REPLY_CAP - 1 - r->received);
        if (n == -1) return r->state;
        if (n == 0) return stop(r);
        // A broken connection still counts as the end of the reply once the headers are in.
        if (n < 0) return r->header_length ? stop(r) : fail(r);
        r->received += static_cast<size_t>(n);
        r->reply[r->received] = 0;
        qnet_http_scan_headers(r);
        if (reply_done(r)) return stop(r);
    }
    return stop(r);
}

} // namespace

bool qnet_parse_http_url(const char* url, char* host, size_t host_capacity, uint16_t* port, char* path,
                         size_t path_capacity) {
    if (host && host_capacity) host[0] = 0;
    if (path && path_capacity) path[0] = 0;
    if (port) *port = 0;
    if (!url || strncmp(url, "http://", 7) != 0 || !host || !port || !path || !host_capacity || !path_capacity)
        return false;
    const char* h = url + 7;
    const char* slash = strchr(h, '/');
    size_t hostport_len = slash ? static_cast<size_t>(slash - h) : strlen(h);
    char hostport[256];
    if (hostport_len >= sizeof(hostport)) return false;
    memcpy(hostport, h, hostport_len);
    hostport[hostport_len] = 0;
    unsigned long port_value = 80;
    char* colon = strchr(hostport, ':');
    if (colon) {
        *colon = 0;
        char* end = nullptr;
        port_value = strtoul(colon + 1, &end, 10);
        if (end == colon + 1 || *end || port_value > 65535) port_value = 0;
    }
    snprintf(host, host_capacity < 128 ? host_capacity : 128, "%.127s", hostport);
    snprintf(path, path_capacity < 512 ? path_capacity : 512, "%.511s", slash ? slash : "/");
    *port = static_cast<uint16_t>(port_value);
    return host[0] && *port;
}

void qnet_http_reset(QnetHttpRequest* r) {
    if (!r) return;
    // Needs socket to be -1 or an open descriptor, so a struct in zeroed memory must have it set
    // to -1 first.
    close_socket(r);
    free(r->request);
    r->request = nullptr;
    r->request_length = r->sent = r->received = r->header_length = r->content_length = 0;
    r->status = 0;
    r->state = QNET_HTTP_IDLE;
    r->deadline_ms = 0;
}

void qnet_http_free(QnetHttpRequest* r) {
    if (!r) return;
    qnet_http_reset(r);
    free(r->reply);
    r->reply = nullptr;
}

void qnet_http_scan_headers(QnetHttpRequest* r) {
    // Called after each read but does its work once: a nonzero header_length marks the headers as
    // found.
    if (r->header_length || !r->reply) return;
    r->reply[r->received] = 0;
    const char* end = strstr(r->reply, "\r\n\r\n");
    if (!end) return;
    r->header_length = static_cast<size_t>(end - r->reply) + 4;
    // The search stops at the blank line, so body text is not taken for a header.
    for (const char* p = r->reply; p + 15 <= end; ++p) {
        if (strncasecmp(p, "content-length:", 15) != 0) continue;
        const char* v = p + 15;
        while (*v == ' ' || *v == '\t') ++v;
        r->content_length = static_cast<size_t>(strtoull(v, nullptr, 10));
        break;
    }
}

int qnet_http_begin(QnetHttpRequest* r, const char* url, const char* soap_action, const char* body, int timeout_ms) {
    if (!r) return -1;
    qnet_http_reset(r);
    char host[128], path[512];
    uint16_t port = 0;
    QnetEndpoint ep{};
    if (!qnet_parse_http_url(url, host, sizeof(host), &port, path, sizeof(path)) ||
        qnet_resolve_ipv4(host, port, &ep) != 0) {
        qnet_http_reset(r);
        return -1;
    }
    if (!r->reply) r->reply = static_cast<char*>(malloc(QNET_HTTP_REPLY_CAP));
    if (!r->reply) return -1;
    const char* b = body ? body : "";
    size_t capacity = strlen(path) + strlen(host) + strlen(b) + (soap_action ? strlen(soap_action) : 0) + 512;
    r->request = static_cast<char*>(malloc(capacity));
    if (!r->request) return -1;
    // soap_action alone chooses POST; a GET ignores the body. "Connection: close" lets the
    // server's close mark the end of a reply that states no length.
    int n = soap_action
                ? snprintf(r->request, capacity,
                           "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: %s\r\nContent-Type: text/xml; "
                           "charset=\"utf-8\"\r\nSOAPAction: \"%s\"\r\nContent-Length: %u\r\nConnection: close\r\n\r\n%s",
                           path, host, port, kUserAgent, soap_action, static_cast<unsigned>(strlen(b)), b)
                : snprintf(r->request, capacity,
                           "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: %s\r\nAccept: text/xml\r\nConnection: "
                           "close\r\n\r\n",
                           path, host, port, kUserAgent);
    if (n < 0 || static_cast<size_t>(n) >= capacity) {
        qnet_http_reset(r);
        return -1;
    }
    r->request_length = static_cast<size_t>(n);
    r->socket = qnet_tcp_connect_start(&ep);
    if (r->socket < 0) {
        qnet_http_reset(r);
        return -1;
    }
    r->state = QNET_HTTP_CONNECTING;
    // One deadline covers connecting, sending and receiving together.
    r->deadline_ms = qnet_now_ms() + static_cast<uint64_t>(timeout_ms < 1 ? kDefaultTimeoutMs : timeout_ms);
    return 0;
}

int qnet_http_poll(QnetHttpRequest* r) {
    if (!r) return QNET_HTTP_FAILED;
    // Relies on the enum order: the three running states are adjacent.
    if (r->state < QNET_HTTP_CONNECTING || r->state > QNET_HTTP_RECEIVING) return r->state;
    if (qnet_now_ms() >= r->deadline_ms) {
        if (r->state == QNET_HTTP_RECEIVING && r->header_length) return stop(r);
        return fail(r);
    }
    // Each stage falls into the next, so one poll may connect, send and read.
    if (r->state == QNET_HTTP_CONNECTING) {
        int c = qnet_tcp_connect_poll(r->socket);
        if (c < 0) return fail(r);
        if (c == 0) return r->state;
        r->state = QNET_HTTP_SENDING;
    }
    if (r->state == QNET_HTTP_SENDING) {
        while (r->sent < r->request_length) {
            long n = qnet_tcp_send_some(r->socket, r->request + r->sent, r->request_length - r->sent);
            if (n == -1) return r->state;
            if (n < 0) return fail(r);
            r->sent += static_cast<size_t>(n);
        }
        r->state = QNET_HTTP_RECEIVING;
    }
    return receive(r);
}
