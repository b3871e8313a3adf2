// Sockets, clock and random source of online play.
#include "platform/net.h"
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

// Wraps IPv4 UDP sockets, a millisecond clock, sleeping, random bytes and address parsing over
// POSIX calls. An endpoint comes from splitting "host:port" text and resolving the host; the
// socket is then created, configured and bound, and datagrams move through send, wait and receive.
// Setup calls return 0 or an errno value, while transfer and parsing calls return -1 on failure.
// The only shared state is the startup flag and the replaceable clock source.
static bool g_started;
static uint64_t (*g_now_source)();

void qnet_net_startup() {
    if (g_started) return;
    // Ignored for the whole process, since SIGPIPE's default action would end it.
    signal(SIGPIPE, SIG_IGN);
    g_started = true;
}

QnetSocket qnet_udp_socket() {
    qnet_net_startup();
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? QNET_INVALID_SOCKET : fd;
}

// Resetting the caller's handle makes a second close do nothing, so it can't close an unrelated
// descriptor that has since got the same number.
void qnet_udp_close(QnetSocket* s) {
    if (!s || *s == QNET_INVALID_SOCKET) return;
    close(*s);
    *s = QNET_INVALID_SOCKET;
}

bool qnet_socket_valid(QnetSocket s) { return s != QNET_INVALID_SOCKET; }

// Reads errno, so it must directly follow the system call; the -1 keeps a failure from looking
// like 0 when errno is unset.
static int result_of(int rc) { return rc == 0 ? 0 : (errno ? errno : -1); }

int qnet_udp_bind(QnetSocket s, const QnetEndpoint* ep) {
    if (!qnet_socket_valid(s) || !ep) return EBADF;
    return result_of(bind(s, reinterpret_cast<const sockaddr*>(ep), sizeof(*ep)));
}

int qnet_udp_set_nonblocking(QnetSocket s) {
    if (!qnet_socket_valid(s)) return EBADF;
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return errno;
    // Adds to the flags just read, so the descriptor's other status flags survive.
    return result_of(fcntl(s, F_SETFL, flags | O_NONBLOCK));
}

static int set_int_option(QnetSocket s, int name, int value) {
    if (!qnet_socket_valid(s)) return EBADF;
    return result_of(setsockopt(s, SOL_SOCKET, name, &value, sizeof(value)));
}

int qnet_udp_set_broadcast(QnetSocket s, int on) { return set_int_option(s, SO_BROADCAST, on ? 1 : 0); }
int qnet_udp_set_reuseaddr(QnetSocket s, int on) { return set_int_option(s, SO_REUSEADDR, on ? 1 : 0); }
int qnet_udp_set_rcvbuf(QnetSocket s, int bytes) { return set_int_option(s, SO_RCVBUF, bytes); }

int qnet_udp_sendto(QnetSocket s, const void* bytes, size_t length, const QnetEndpoint* ep) {
    if (!qnet_socket_valid(s) || !ep || (!bytes && length)) return -1;
    ssize_t n;
    do {
        n = sendto(s, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(ep), sizeof(*ep));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

// Returns the datagram's length, where 0 is an empty datagram and not a closed peer. A -1 with
// *would_block set to 1 means nothing is queued; *from is written only on success.
int qnet_udp_recvfrom(QnetSocket s, void* buffer, size_t size, QnetEndpoint* from, int* would_block) {
    if (would_block) *would_block = 0;
    if (!qnet_socket_valid(s) || !buffer) return -1;
    sockaddr_in src{};
    socklen_t len = sizeof(src);
    ssize_t n;
    do {
        // The kernel overwrites len with the address size, so each retry starts from the full size
        // again.
        len = sizeof(src);
        n = recvfrom(s, buffer, size, 0, reinterpret_cast<sockaddr*>(&src), &len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (from) *from = src;
    return static_cast<int>(n);
}

int qnet_udp_wait_readable(QnetSocket s, int timeout_ms) {
    if (!qnet_socket_valid(s)) return -1;
    pollfd p{s, POLLIN | POLLPRI, 0};
    int rc;
    do {
        // A negative timeout would make poll wait forever; here it becomes 0, an immediate check.
        rc = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return -1;
    if (rc == 0) return 0;
    // Error conditions count as readable too, so the caller goes on to a receive that can report
    // them.
    return (p.revents & (POLLIN | POLLPRI | POLLERR | POLLHUP | POLLNVAL)) ? 1 : 0;
}

// After a bind to port 0, this tells which port the system picked.
bool qnet_udp_local_endpoint(QnetSocket s, QnetEndpoint* out) {
    if (!qnet_socket_valid(s) || !out) return false;
    socklen_t len = sizeof(*out);
    return getsockname(s, reinterpret_cast<sockaddr*>(out), &len) == 0;
}

static uint64_t monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// An installed source replaces only this reading; qnet_sleep_us still waits in real time.
uint64_t qnet_now_ms() { return g_now_source ? g_now_source() : monotonic_ms(); }

void qnet_set_now_source(uint64_t (*source)()) { g_now_source = source; }

void qnet_sleep_us(uint32_t microseconds) {
    if (microseconds == 0) return;
    timespec ts{};
    ts.tv_sec = microseconds / 1000000u;
    ts.tv_nsec = static_cast<long>(microseconds % 1000000u) * 1000;
    // clock_nanosleep returns its error instead of setting errno, and writes the unslept time back
    // into ts, so an interrupted sleep resumes with just the remainder.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

int qnet_random_bytes(void* buffer, size_t length) {
    if (length == 0) return 0;
    if (!buffer) return -1;
    auto* p = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = getrandom(p + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // getrandom may deliver fewer bytes than asked, so the loop continues behind those already
        // filled.
        done += static_cast<size_t>(n);
    }
    return 0;
}

int qnet_parse_hostport(const char* text, char* host, size_t host_size, uint16_t* port) {
    if (!text || !port) return -1;
    const char* colon = strrchr(text, ':');
    if (!colon) return -1;
    size_t host_len = static_cast<size_t>(colon - text);
    const char* host_text = host_len ? text : "0.0.0.0";
    if (!host_len) host_len = 7;
    if (host_len >= host_size) return -1;
    const char* digits = colon + 1;
    if (!*digits) return -1;
    unsigned long value = 0;
    for (const char* d = digits; *d; ++d) {
        if (*d < '0' || *d > '9') return -1;
        value = value * 10 + static_cast<unsigned long>(*d - '0');
        // Checked after each digit, so a long number can't overflow: "65536" goes from 6553 to
        // 65536 and is refused.
        if (value > 65535) return -1;
    }
    if (host) {
        memcpy(host, host_text, host_len);
        host[host_len] = 0;
    }
    *port = static_cast<uint16_t>(value);
    return 0;
}

int qnet_resolve_ipv4(const char* host, uint16_t port, QnetEndpoint* out) {
    if (!out) return -1;
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    if (!host || !*host || strcmp(host, "0.0.0.0") == 0) {
        out->sin_addr.s_addr = htonl(INADDR_ANY);
        return 0;
    }
    // A dotted address is settled here without a name lookup, which may block.
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return 0;
    qnet_net_startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    char service[8];
    snprintf(service, sizeof(service), "%u", port);
    addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
    int rc = -1;
    for (addrinfo* a = res; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            memcpy(out, a->ai_addr, sizeof(sockaddr_in));
            out->sin_port = htons(port);
            rc = 0;
            break;
        }
    }
    freeaddrinfo(res);
    return rc;
}

// Compares port and address in network byte order, ignoring family and padding; a null never
// equals anything, not even another null.
bool qnet_endpoint_equal(const QnetEndpoint* a, const QnetEndpoint* b) {
    return a && b && a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
}
