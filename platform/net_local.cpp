// Local network facts: adapter addresses, default route, bounded connects.
#include "platform/net_local.h"
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Answers questions about the machine's IPv4 network and opens TCP connections without blocking
// for long. A connect begins in qnet_tcp_connect_start; the caller then either checks it with
// qnet_tcp_connect_poll, or lets qnet_tcp_connect_bounded do the start and the wait in one call.
// The default gateway is read as text from the kernel and searched by qnet_parse_route_table,
// which works on a plain string. Addresses passed as uint32_t are in host order, while those
// inside a QnetEndpoint stay in network order.
int qnet_platform_ipv4_adapters(QnetAdapterVisit visit, void* user) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so the pointer is tested
        // before the family.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_RUNNING) == 0) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // The name points into the list freed below, so a visitor that keeps it must copy the
        // text.
        if (visit) visit(ntohl(in->sin_addr.s_addr), a->ifa_name ? a->ifa_name : "", user);
    }
    freeifaddrs(list);
    return 0;
}

// Reads the answer from getsockname: once the socket is connected, its local address is the one
// the system picked for that route. *out is written only on success.
int qnet_platform_route_address(const char* probe_ip, uint32_t* out) {
    if (!probe_ip || !out) return -1;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(53);
    if (inet_pton(AF_INET, probe_ip, &target.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return -1;
    int rc = -1;
    // Connecting a UDP socket only picks the route; no datagram leaves.
    if (connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0) {
        sockaddr_in local{};
        socklen_t len = sizeof(local);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_addr.s_addr != 0) {
            *out = ntohl(local.sin_addr.s_addr);
            rc = 0;
        }
    }
    close(fd);
    return rc;
}

// Waits for the socket to become writable, then asks SO_ERROR how the connect ended, since a
// refused connect wakes poll too. A negative timeout counts as 0, because poll would take it as no
// limit.
int qnet_tcp_connect_bounded(const QnetEndpoint* ep, int timeout_ms) {
    if (!ep) {
        errno = EINVAL;
        return -1;
    }
    int fd = qnet_tcp_connect_start(ep);
    if (fd < 0) return -1;
    {
        // Returns at once when the connect already finished.
        pollfd p{fd, POLLOUT, 0};
        int n;
        do {
            n = poll(&p, 1, timeout_ms < 0 ? 0 : timeout_ms);
        } while (n < 0 && errno == EINTR);
        int err = 0;
        socklen_t len = sizeof(err);
        if (n == 0) err = ETIMEDOUT;
        else if (n < 0) err = errno;
        else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            // close may change errno, so the reason is kept in err and stored afterwards.
            close(fd);
            errno = err;
            return -1;
        }
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof(one));
    return fd;
}

int qnet_tcp_connect_start(const QnetEndpoint* ep) {
    if (!ep) {
        errno = EINVAL;
        return -1;
    }
    qnet_net_startup();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) return -1;
    int rc = connect(fd, reinterpret_cast<const sockaddr*>(ep), sizeof(*ep));
    // EINPROGRESS is the usual result of a non-blocking connect and means that it goes on in the
    // background.
    if (rc != 0 && errno != EINPROGRESS && errno != EAGAIN && errno != EWOULDBLOCK) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// Leaves the descriptor open in every case, so the caller closes it after -1 as well.
int qnet_tcp_connect_poll(int fd) {
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
        n = poll(&p, 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    int err = 0;
    socklen_t len = sizeof(err);
    // Tested before n == 0, so a negative fd, which poll skips with 0, ends as -1 here and not as
    // still connecting.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return -1;
    if (n == 0) return 0;
    return (p.revents & (POLLERR | POLLHUP | POLLNVAL)) ? -1 : 1;
}

long qnet_tcp_send_some(int fd, const void* bytes, size_t length) {
    ssize_t n;
    do {
        n = send(fd, bytes, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
    // Also reached when send returns 0, as it does for a length of 0.
    return -2;
}

int qnet_parse_route_table(const char* text, uint32_t* out) {
    if (!text || !out) return -1;
    constexpr unsigned kUp = 0x1, kGateway = 0x2;
    const char* line = strchr(text, '\n'); // the first line names the columns
    while (line && *line) {
        // Steps over the newline that strchr found; after the last one sscanf reads nothing and
        // the next strchr ends the loop.
        ++line;
        char iface[64];
        unsigned destination = 0, gateway = 0, flags = 0;
        if (sscanf(line, "%63s %x %x %x", iface, &destination, &gateway, &flags) == 4 && destination == 0 &&
            gateway != 0 && (flags & (kUp | kGateway)) == (kUp | kGateway)) {
            *out = (gateway & 0xFFu) << 24 | (gateway >> 8 & 0xFFu) << 16 | (gateway >> 16 & 0xFFu) << 8 | gateway >> 24;
            return 0;
        }
        line = strchr(line, '\n');
    }
    return -1;
}

int qnet_platform_default_gateway(uint32_t* out) {
    FILE* f = fopen("/proc/net/route", "re");
    if (!f) return -1;
    char text[16384];
    // One byte is held back for the terminator that the string search in the parser needs.
    size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
    return qnet_parse_route_table(text, out);
}

int qnet_resolve_ipv4_all(const char* host, uint16_t port, QnetEndpoint* out, int capacity) {
    if (!host || !*host || !out || capacity < 1) return -1;
    qnet_net_startup();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    char service[8];
    snprintf(service, sizeof(service), "%u", port);
    addrinfo* res = nullptr;
    if (getaddrinfo(host, service, &hints, &res) != 0 || !res) return -1;
    int count = 0;
    for (addrinfo* a = res; a && count < capacity; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        memcpy(&out[count++], a->ai_addr, sizeof(sockaddr_in));
    }
    freeaddrinfo(res);
    return count > 0 ? count : -1;
}

int qnet_udp_find_free_port(int start_port, int tries) {
    int port = start_port >= 1 && start_port <= 65535 ? start_port : 7777;
    if (tries < 1) tries = 32;
    // Both limits apply: start 65534 with 32 tries tests 65534 and 65535, then gives -1.
    for (int i = 0; i < tries && port <= 65535; ++i, ++port) {
        QnetSocket s = qnet_udp_socket();
        if (!qnet_socket_valid(s)) return -1;
        QnetEndpoint ep{};
        ep.sin_family = AF_INET;
        ep.sin_port = htons(static_cast<uint16_t>(port));
        int rc = qnet_udp_bind(s, &ep);
        // Closed before the result is looked at, so no path leaks the socket. The port is not
        // reserved for the caller, who has to bind it again.
        qnet_udp_close(&s);
        if (rc == 0) return port;
    }
    return -1;
}
