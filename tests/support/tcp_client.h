// Loopback test client of the TCP command server: connect, send, and read
// reply lines while something (the in-process server poll or another
// process) answers; every wait is bounded.
#pragma once
#include <functional>
#include <string>
#include <vector>

// A free port on 127.0.0.1 (bound once and released).
int tcp_free_port();

// Glob over a reply: '#' is a run of digits (with an optional minus), '*' any text.
bool tcp_reply_matches(const char* pattern, const char* reply);

struct TcpClient {
    int fd = -1;
    std::string pending;
    ~TcpClient();
    // rcvbuf > 0 shrinks the receive buffer before connecting.
    bool connect_to(int port, int rcvbuf = 0);
    bool send_text(const std::string& text);
    // Reads up to n lines, calling pump between attempts, for at most max_ms.
    std::vector<std::string> lines(size_t n, const std::function<void()>& pump, int max_ms = 3000);
    // True when the server closed the connection within max_ms.
    bool closed_by_peer(const std::function<void()>& pump, int max_ms = 3000);
    void close_now();
};
