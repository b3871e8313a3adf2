// The lobby stream: TCP connect, the verified TLS handshake, send and receive.
#include "online/lobby/lobby_stream.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "platform/net.h"
#include "platform/net_local.h"

// Opens a TCP connection to the first address that accepts, adds a verified TLS session when
// asked, then moves bytes without blocking. Send and recv take the TLS or the plain path by
// whether ssl is set; both answer 0 for "try again later" and -1 when the stream can't be used.
// Every TLS session shares the one context kept here. A failed handshake goes through close, so
// the caller gets back an empty stream.
static SSL_CTX* g_tls_ctx;

// Dials run on worker threads; the context is made once under a lock.
static std::mutex g_tls_lock;

// The context is stored only once it is fully set up, so after a failure part way the next dial
// starts over.
static SSL_CTX* tls_context() {
    std::lock_guard<std::mutex> hold(g_tls_lock);
    if (g_tls_ctx) return g_tls_ctx;
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // The system's trust store; SSL_CERT_FILE / SSL_CERT_DIR override it.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    // The backlog retries with its bytes moved by compaction and more appended.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    g_tls_ctx = ctx;
    return ctx;
}

static int remaining_ms(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

static int wait_fd(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    int n;
    do {
        n = poll(&p, 1, timeout_ms);
    } while (n < 0 && errno == EINTR);
    return n;
}

static int tls_handshake(QnetLobbyStream* s, const char* host) {
    SSL_CTX* ctx = tls_context();
    if (!ctx) return -1;
    SSL* ssl = SSL_new(ctx);
    if (!ssl) return -1;
    // The stream owns the session from here, so the error returns below free nothing; open's call
    // to close does it.
    s->ssl = ssl;
    if (SSL_set_fd(ssl, s->fd) != 1) return -1;
    in_addr literal{};
    if (inet_pton(AF_INET, host, &literal) == 1) {
        // An address is checked against the certificate's IP entries; no SNI.
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) != 1) return -1;
    } else if (SSL_set_tlsext_host_name(ssl, host) != 1 || SSL_set1_host(ssl, host) != 1) {
        return -1;
    }
    // One deadline covers the whole handshake: if the first wait takes 1200 ms of the 5000, the
    // next gets at most 3800.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(QNET_LOBBY_CONNECT_BOUND_MS);
    for (;;) {
        int rc = SSL_connect(ssl);
        if (rc == 1) break;
        int err = SSL_get_error(ssl, rc);
        short ev = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!ev) return -1;
        int left = remaining_ms(end);
        if (left == 0 || wait_fd(s->fd, ev, left) <= 0) return -1;
    }
    return SSL_get_verify_result(ssl) == X509_V_OK ? 0 : -1;
}

int qnet_lobby_stream_open(QnetLobbyStream* s, const char* host, uint16_t port, int tls) {
    // The stream must already be initialised, since close reads both fields; a reused stream drops
    // its old connection here.
    qnet_lobby_stream_close(s);
    QnetEndpoint addrs[16];
    int n = qnet_resolve_ipv4_all(host, port, addrs, 16);
    if (n < 0) return -2;
    // With 16 addresses that each time out after 5000 ms, this loop takes about 80 seconds.
    for (int i = 0; i < n && s->fd < 0; ++i) s->fd = qnet_tcp_connect_bounded(&addrs[i], QNET_LOBBY_CONNECT_BOUND_MS);
    if (s->fd < 0) return -3;
    if (tls && tls_handshake(s, host) != 0) {
        // OpenSSL's error queue belongs to the thread, and leftovers would mislead a later
        // SSL_get_error on it.
        ERR_clear_error();
        qnet_lobby_stream_close(s);
        return -1;
    }
    return 0;
}

long qnet_lobby_stream_send(const void* bytes, size_t length, void* stream) {
    auto* s = static_cast<QnetLobbyStream*>(stream);
    if (!s || s->fd < 0) return -1;
    if (length == 0) return 0;
    if (s->ssl) {
        size_t written = 0;
        int rc = SSL_write_ex(s->ssl, bytes, length, &written);
        if (rc == 1) return static_cast<long>(written);
        int err = SSL_get_error(s->ssl, rc);
        if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return 0;
        ERR_clear_error();
        return -1;
    }
    for (;;) {
        ssize_t n = send(s->fd, bytes, length, MSG_NOSIGNAL);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return -1;
    }
}

int qnet_lobby_stream_send_all(QnetLobbyStream* s, const void* bytes, size_t length, int timeout_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const auto* p = static_cast<const uint8_t*>(bytes);
    size_t done = 0;
    // With 10 bytes and a first send of 4, done becomes 4 and the next call offers the 6 bytes
    // from p + 4. The deadline is consulted only when a send returns 0.
    while (done < length) {
        long n = qnet_lobby_stream_send(p + done, length - done, s);
        if (n < 0) return -1;
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        int left = remaining_ms(end);
        if (left == 0 || wait_fd(s->fd, POLLOUT, left) <= 0) return -1;
    }
    return 0;
}

long qnet_lobby_stream_recv(QnetLobbyStream* s, void* buffer, size_t size) {
    // A zero size is refused because a result of 0 has to keep meaning that nothing is waiting.
    if (!s || s->fd < 0 || size == 0) return -1;
    if (s->ssl) {
        size_t got = 0;
        int rc = SSL_read_ex(s->ssl, buffer, size, &got);
        if (rc == 1) return static_cast<long>(got);
        int err = SSL_get_error(s->ssl, rc);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return 0;
        ERR_clear_error();
        return -1;
    }
    for (;;) {
        ssize_t n = recv(s->fd, buffer, size, 0);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // A recv of 0 means the peer closed its side, and it is reported as -1 like an error.
        return -1;
    }
}

void qnet_lobby_stream_close(QnetLobbyStream* s) {
    if (!s) return;
    // SSL_set_fd leaves the descriptor to its caller, so SSL_free does not close it and the close
    // below is still needed. Resetting both fields makes a second call do nothing.
    if (s->ssl) {
        SSL_free(s->ssl);
        s->ssl = nullptr;
    }
    if (s->fd >= 0) close(s->fd);
    s->fd = -1;
}
