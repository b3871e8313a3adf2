/*
 * Opens a TCP listener, takes one connection within a bounded wait and gathers a request from it
 * without blocking reads. The listener goes to the accept call and the accepted descriptor to the
 * read call; both stay open for the caller to close.
 */
#include "support/online/http_standin.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int http_standin_listen(const char* address, uint16_t port, uint16_t* bound_port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back.
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound_port) *bound_port = ntohs(a.sin_port);
    return fd;
}

int http_standin_accept(int listener, int wait_ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) return -1;
    return accept(listener, nullptr, nullptr);
}

std::string http_standin_read_request(int fd, int limit_ms) {
    std::string req;
    for (int k = 0; k < limit_ms; ++k) {
        char buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        if (n > 0) req.append(buf, static_cast<size_t>(n));
        size_t h = req.find("\r\n\r\n");
        if (h != std::string::npos) {
            size_t cl = req.find("Content-Length: ");
            size_t need = cl == std::string::npos ? 0 : std::stoul(req.substr(cl + 16));
            // The 4 is the blank line itself: h = 100 with a 20-byte body needs 124 bytes.
            if (req.size() >= h + 4 + need) break;
        }
        usleep(1000);
    }
    return req;
}
