// Loopback TCP sockets over POSIX.
#include "platform/tcp_socket.h"
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <ctime>
#include <unistd.h>

// Gives a small TCP server on the loopback address sockets that do not block. The listener and the
// accepted connections are both non-blocking, so a caller can poll plat_tcp_accept and
// plat_tcp_recv; only plat_tcp_send_all waits, up to its time limit. Descriptors belong to the
// caller, who ends them with plat_tcp_close.
static bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

int plat_tcp_listen_loopback(int port) {
    if (port < 1 || port > 65535) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // Lets a restarted program bind the port while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, (sockaddr*)&addr, sizeof addr) != 0 || listen(fd, 1) != 0 || !set_nonblocking(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int plat_tcp_accept(int listener) {
    if (listener < 0) return -1;
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return fd;
}

// Returns the bytes read, 0 when the peer has closed, -1 when nothing can be read now, and -2 on
// failure.
long plat_tcp_recv(int socket, void* buffer, size_t capacity) {
    ssize_t n = recv(socket, buffer, capacity, 0);
    if (n > 0) return (long)n;
    if (n == 0) return 0;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return -1;
    return -2;
}

static long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

bool plat_tcp_send_all(int socket, const void* bytes, size_t length, int timeout_ms) {
    const char* p = (const char*)bytes;
    // One deadline for the whole buffer, so partial sends do not extend it. After false, part of
    // the data may already have gone out.
    long deadline = now_ms() + timeout_ms;
    while (length > 0) {
        ssize_t n = send(socket, p, length, MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            length -= (size_t)n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            long left = deadline - now_ms();
            if (left <= 0) return false;
            pollfd pfd{socket, POLLOUT, 0};
            int r = poll(&pfd, 1, (int)left);
            if (r > 0 && (pfd.revents & POLLOUT)) continue;
            return false;  // the peer does not read
        }
        return false;
    }
    return true;
}

void plat_tcp_close(int socket) {
    if (socket >= 0) close(socket);
}
