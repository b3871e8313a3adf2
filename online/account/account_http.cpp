// The account's blocking /auth client and its small JSON reading.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include "online/account/account.h"
#include "online/lobby/lobby_stream.h"
#include "platform/net.h"

namespace {

// Applies to the send and afresh to each wait for more bytes, so a whole exchange can last longer
// than 5 s.
constexpr int kTimeoutMs = 5000;
// Head and body count together; a reply longer than this is cut here and still judged by what
// arrived.
constexpr size_t kReplyCap = 4095;
constexpr size_t kRequestCap = 2047;

bool loopback_host(const char* host) {
    return strcmp(host, "localhost") == 0 || strncmp(host, "127.", 4) == 0 || strcmp(host, "::1") == 0 ||
           strcmp(host, "[::1]") == 0;
}

// One flag for the whole process, raised by the first warning printed.
std::atomic<int> g_warned{0};

// The value of a header in the head (lines after the status line), names
// compared without case; false when absent.
bool header_value(const std::string& head, const char* name, std::string* value) {
    const size_t name_len = strlen(name);
    // The search starts at the first line break, which steps over the status line.
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const size_t start = at + 2;
        const size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The colon must stand right after the name, so a longer header that begins with the same
        // letters does not match. For "Content-Length: 12" the name is 14 long, v moves from 15
        // past the space to 16, and the value is "12".
        if (line.size() > name_len && line[name_len] == ':' && strncasecmp(line.c_str(), name, name_len) == 0) {
            size_t v = name_len + 1;
            while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
            *value = line.substr(v);
            return true;
        }
        // On the last line end is npos, which stops the loop.
        at = end;
    }
    return false;
}

// True once the whole answer is in: its head, and the body its length
// names (none for 1xx, 204 and 304). An answer without a length ends when
// the server closes.
bool reply_complete(const std::string& got) {
    const size_t head_end = got.find("\r\n\r\n");
    // "HTTP/1.1 200" is 12 bytes, the least that holds a status code; the code itself starts at
    // offset 9.
    if (head_end == std::string::npos || got.size() < 12 || got.compare(0, 5, "HTTP/") != 0) return false;
    const int status = atoi(got.c_str() + 9);
    if ((status >= 100 && status < 200) || status == 204 || status == 304) return true;
    std::string length;
    // Only the head is passed on, so a body line that looks like this header cannot match.
    if (!header_value(got.substr(0, head_end), "Content-Length", &length)) return false;
    char* end = nullptr;
    const unsigned long long n = strtoull(length.c_str(), &end, 10);
    // The body starts 4 bytes after head_end. With head_end 80 and a length of 20 the answer is
    // complete at 104 bytes. A length without digits counts as none, and the caller reads on.
    return end != length.c_str() && got.size() - (head_end + 4) >= n;
}

} // namespace

void qnet_account_warn_clear(const char* host, int tls) {
    // The order matters: the flag is raised only after the TLS and loopback tests fail, so a
    // harmless call does not use up the single warning.
    if (tls || loopback_host(host) || g_warned.exchange(1)) return;
    fprintf(stderr, "qnet_account: the lobby URL is not wss://, so sign-in travels unencrypted to %s\n", host);
}

// Blocks the calling thread. Gives the HTTP status, or -1 for no usable host or port (also when
// the open gives -2), -2 when the connection fails otherwise, -3 when the request is too long or
// cannot be sent, -4 when the answer is not HTTP.
int qnet_account_http_post(const char* path, const char* body, char* reply, size_t capacity) {
    if (reply && capacity) reply[0] = 0;
    QnetAccount* a = qnet_account();
    char host[192];
    int port, tls;
    {
        // The address is copied out so that the lock is not held during the network calls, which
        // can take seconds.
        std::lock_guard<std::mutex> lock(a->texts);
        snprintf(host, sizeof(host), "%s", a->lobby_host);
        port = a->port;
        tls = a->tls;
    }
    if (!host[0] || port <= 0 || port > 65535) return -1;
    char request[kRequestCap + 1];
    int n = snprintf(request, sizeof(request),
                     "POST %s HTTP/1.1\r\nHost: %s:%d\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                     "Connection: close\r\n\r\n%s",
                     path, host, port, static_cast<int>(strlen(body)), body);
    // snprintf returns the length it wanted to write, so a request that was cut shows up here and
    // is not sent.
    if (n < 0 || static_cast<size_t>(n) > kRequestCap) return -3;
    qnet_account_warn_clear(host, tls);
    QnetLobbyStream s;
    int rc = qnet_lobby_stream_open(&s, host, static_cast<uint16_t>(port), tls);
    if (rc == -2) return -1;
    if (rc != 0) return -2;
    if (qnet_lobby_stream_send_all(&s, request, static_cast<size_t>(n), kTimeoutMs) != 0) {
        qnet_lobby_stream_close(&s);
        return -3;
    }
    std::string got;
    while (got.size() < kReplyCap) {
        char buf[1024];
        // Asks for no more than the room left, so got cannot grow past kReplyCap.
        size_t want = kReplyCap - got.size() < sizeof(buf) ? kReplyCap - got.size() : sizeof(buf);
        long r = qnet_lobby_stream_recv(&s, buf, want);
        if (r > 0) {
            got.append(buf, static_cast<size_t>(r));
            if (reply_complete(got)) break;  // a server that keeps the line open is not waited for
            continue;
        }
        // A read of 0 means wait and try again; an error, a timeout or a failed wait ends the
        // loop, and whatever came so far is judged below.
        if (r < 0 || qnet_udp_wait_readable(s.fd, kTimeoutMs) <= 0) break;
    }
    qnet_lobby_stream_close(&s);
    if (got.size() < 12 || got.compare(0, 5, "HTTP/") != 0) return -4;
    int status = atoi(got.c_str() + 9);
    size_t body_at = got.find("\r\n\r\n");
    // Without a blank line after the head, reply stays empty although the status is still
    // returned.
    if (reply && capacity && body_at != std::string::npos)
        snprintf(reply, capacity, "%s", got.c_str() + body_at + 4);
    return status;
}

// A text search, not a parser: it takes the first place where the quoted key occurs, at any depth,
// and the next colon after it. An empty value gives false, just like a missing key or a value that
// is not a string.
bool qnet_account_json_string(const char* text, const char* key, char* out, size_t capacity) {
    if (capacity) out[0] = 0;
    if (!text || !key || !capacity) return false;
    std::string quoted = std::string("\"") + key + "\"";
    const char* p = strstr(text, quoted.c_str());
    if (!p) return false;
    p = strchr(p + quoted.size(), ':');
    if (!p) return false;
    ++p;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p != '"') return false;
    ++p;
    size_t n = 0;
    // Keeps one byte for the end mark; a longer value is cut and still counts as found.
    while (*p && *p != '"' && n + 1 < capacity) {
        char ch = *p++;
        if (ch == '\\' && *p) {
            ch = *p++;
            if (ch == 'n') ch = '\n';
            else if (ch == 'r') ch = '\r';
            else if (ch == 't') ch = '\t';
        }
        out[n++] = ch;
    }
    out[n] = 0;
    return n > 0;
}

// The limit includes both quotes, and characters below 0x20 are dropped. Capacity must be larger
// than limit, or the final copy loses the closing quote.
void qnet_account_json_value(const char* text, size_t limit, char* out, size_t capacity) {
    std::string v = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        unsigned char ch = static_cast<unsigned char>(*p);
        if (ch < 0x20) continue;
        size_t need = (ch == '"' || ch == '\\') ? 2 : 1;
        // The extra 1 reserves the closing quote, and an escape pair goes in whole or not at all.
        // With limit 6 the text ab"cd keeps a, b and the escaped quote (5 characters so far),
        // stops at c, and closes at exactly 6.
        if (v.size() + need + 1 > limit) break;
        if (need == 2) v += '\\';
        v += static_cast<char>(ch);
    }
    v += '"';
    snprintf(out, capacity, "%s", v.c_str());
}
