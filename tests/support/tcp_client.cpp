// Loopback test client.
#include "support/tcp_client.h"
#include <cctype>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. Returns 0 when
// either call fails.
int tcp_free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, (sockaddr*)&a, sizeof a) == 0 && getsockname(fd, (sockaddr*)&a, &len) == 0) port = ntohs(a.sin_port);
    close(fd);
    return port;
}

TcpClient::~TcpClient() { close_now(); }

void TcpClient::close_now() {
    if (fd >= 0) close(fd);
    // With fd at -1 a second call does nothing, so the destructor can follow an explicit close.
    fd = -1;
}

bool TcpClient::connect_to(int port, int rcvbuf) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    if (rcvbuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    if (connect(fd, (sockaddr*)&a, sizeof a) != 0) {
        close_now();
        return false;
    }
    // Made non-blocking only after connecting, so connect reports its result directly while later
    // reads return at once and let pump run.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    return true;
}

bool TcpClient::send_text(const std::string& text) {
    size_t done = 0;
    // A send may take only part of the text, so done marks where to resume. A full buffer costs a
    // 200 microsecond pause per try, which limits the total pause to about two seconds.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
    for (int tries = 0; done < text.size() && tries < 10000; tries++) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n > 0) done += (size_t)n;
        else if (n < 0 && errno != EAGAIN) return false;
        else std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done == text.size();
}

std::vector<std::string> TcpClient::lines(size_t n, const std::function<void()>& pump, int max_ms) {
    std::vector<std::string> out;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        if (pump) pump();
        char buf[4096];
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got > 0) pending.append(buf, (size_t)got);
        size_t nl;
        // Bytes past the nth line stay in pending for the next call: with n = 1, "OK\nVAL" returns
        // "OK" and keeps "VAL". On a timeout the result holds fewer than n lines.
        while (out.size() < n && (nl = pending.find('\n')) != std::string::npos) {
            out.push_back(pending.substr(0, nl));
            pending.erase(0, nl + 1);
        }
        if (got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return out;
}

bool TcpClient::closed_by_peer(const std::function<void()>& pump, int max_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pump) pump();
        char buf[4096];
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        // Zero means the peer closed in order, and errors other than "no data yet" count as closed
        // too. Data that still arrives is discarded, not added to pending.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Matches recursively, and '*' tries each remaining tail, the empty one included. '#' takes the
// whole digit run and gives none back, so "#" matches "-12" but "#5" does not match "15".
bool tcp_reply_matches(const char* p, const char* s) {
    if (!*p) return !*s;
    if (*p == '*') {
        for (const char* t = s;; t++) {
            if (tcp_reply_matches(p + 1, t)) return true;
            if (!*t) return false;
        }
    }
    if (*p == '#') {
        const char* t = s;
        if (*t == '-') t++;
        if (!isdigit((unsigned char)*t)) return false;
        while (isdigit((unsigned char)*t)) t++;
        return tcp_reply_matches(p + 1, t);
    }
    return *p == *s && tcp_reply_matches(p + 1, s + 1);
}
