/*
 * Speaks the wire protocol by hand over one UDP socket. The constructor binds it, aim or the first
 * decoded sender supplies the target, the message methods encode into a stack buffer and pass it
 * to send, and poll collects answers for count and last. Messages go out with the current tag and
 * sid fields, so a test may change them in between. The rest are process-wide helpers for ports,
 * time and environment.
 */
#include "support/netplay/wire_peer.h"
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

// Port 0 lets the kernel choose; the address is read back after the bind, when the port is known,
// for endpoint_text.
WirePeer::WirePeer(uint8_t seat_, uint32_t sid_) : sid(sid_), seat(seat_) {
    sock = qnet_udp_socket();
    QnetEndpoint ep;
    qnet_resolve_ipv4("127.0.0.1", 0, &ep);
    qnet_udp_bind(sock, &ep);
    qnet_udp_set_nonblocking(sock);
    qnet_udp_local_endpoint(sock, &self);
}

WirePeer::~WirePeer() { qnet_udp_close(&sock); }

std::string WirePeer::endpoint_text() const { return loopback(ntohs(self.sin_port)); }

void WirePeer::aim(const std::string& host_port) {
    char host[64];
    uint16_t port = 0;
    if (qnet_parse_hostport(host_port.c_str(), host, sizeof(host), &port) == 0 &&
        qnet_resolve_ipv4(host, port, &target) == 0)
        has_target = true;
}

int WirePeer::send(const uint8_t* bytes, int length) {
    // Encoder results go straight in here, so a zero or negative length is refused before the cast
    // makes a huge size of it.
    if (!has_target || length <= 0) return -1;
    return qnet_udp_sendto(sock, bytes, static_cast<size_t>(length), &target);
}

int WirePeer::poll(int ms) {
    int got = 0;
    // Real time, also while a FakeClock stands in for qnet_now_ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
    for (int guard = 0; guard < 100000; ++guard) {
        uint8_t buf[QNET_DATAGRAM_MAX];
        QnetEndpoint from{};
        int wb = 0;
        int n = qnet_udp_recvfrom(sock, buf, sizeof(buf), &from, &wb);
        if (n > 0) {
            auto m = std::make_shared<QnetMessage>();
            // Datagrams that do not decode are skipped before the target is set, so a stray one
            // cannot become the target.
            if (qnet_wire_decode(buf, static_cast<size_t>(n), tag, m.get()) != 0) continue;
            if (!has_target) {
                target = from;
                has_target = true;
            }
            if (drop_incoming && drop_incoming(*m)) continue;
            // at_ms follows qnet_now_ms and so a FakeClock, unlike the deadline.
            received.push_back({qnet_now_ms(), m});
            ++got;
            // Skips the deadline check, so queued datagrams are drained even with ms = 0.
            continue;
        }
        if (std::chrono::steady_clock::now() >= end) break;
        qnet_udp_wait_readable(sock, 1);
    }
    return got;
}

int WirePeer::count(uint16_t type) const {
    int n = 0;
    for (const auto& r : received) n += r.msg->type == type;
    return n;
}

// The message belongs to received: clear() ends it unless a shared_ptr copy is held, while later
// polls do not move it.
const QnetMessage* WirePeer::last(uint16_t type) const {
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (it->msg->type == type) return it->msg.get();
    return nullptr;
}

void WirePeer::hello(uint8_t seats, uint8_t delay) {
    uint8_t b[64];
    send(b, qnet_wire_encode_hello(b, sizeof(b), tag, sid, seat, seats, delay));
}

void WirePeer::ready() {
    uint8_t b[64];
    send(b, qnet_wire_encode_ready(b, sizeof(b), tag, sid, seat));
}

void WirePeer::start(uint32_t tick) {
    uint8_t b[64];
    send(b, qnet_wire_encode_start(b, sizeof(b), tag, sid, tick));
}

void WirePeer::bye() {
    uint8_t b[64];
    send(b, qnet_wire_encode_bye(b, sizeof(b), tag, sid, seat));
}

void WirePeer::input(const std::vector<QnetInputRow>& rows, uint32_t ack_tick) {
    uint8_t b[QNET_DATAGRAM_MAX];
    send(b, qnet_wire_encode_input(b, sizeof(b), tag, sid, seat, 0, ack_tick, rows.data(),
                                   static_cast<int>(rows.size())));
}

void WirePeer::sync(uint8_t kind, uint32_t epoch) {
    uint8_t b[64];
    send(b, qnet_wire_encode_sync(b, sizeof(b), tag, sid, seat, seat, kind, 0, epoch, 0, 0, 0));
}

// A closed port can come back from the kernel on the next call, before the
// child given it first has bound it: each port goes out once per process.
uint16_t free_udp_port() {
    static std::mutex lock;
    static std::set<uint16_t> given;
    std::lock_guard<std::mutex> hold(lock);
    uint16_t port = 0;
    for (int tries = 0; tries < 64; ++tries) {
        QnetSocket s = qnet_udp_socket();
        QnetEndpoint ep;
        qnet_resolve_ipv4("127.0.0.1", 0, &ep);
        qnet_udp_bind(s, &ep);
        qnet_udp_local_endpoint(s, &ep);
        qnet_udp_close(&s);
        port = ntohs(ep.sin_port);
        // insert reports whether the port is new. After 64 repeats the last one is returned
        // anyway.
        if (given.insert(port).second) break;
    }
    return port;
}

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

QnetInputRow make_row(uint32_t tick, std::initializer_list<uint8_t> bytes) {
    QnetInputRow r{};
    r.tick = tick;
    for (uint8_t b : bytes) r.data[r.length++] = b;
    r.valid = 1;
    return r;
}

// Shared by every FakeClock, so two must not overlap: the first to end removes the source for
// both.
uint64_t FakeClock::now = 0;
static uint64_t fake_clock_now() { return FakeClock::now; }
FakeClock::FakeClock(uint64_t start) {
    now = start;
    qnet_set_now_source(fake_clock_now);
}
FakeClock::~FakeClock() { qnet_set_now_source(nullptr); }

void EnvGuard::set(const char* name, const char* value) {
    const char* old = getenv(name);
    if (old)
        saved.emplace_back(name, old);
    else
        unset_after.emplace_back(name);
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

EnvGuard::~EnvGuard() {
    // Newest first, so after set("A", "1") and set("A", "2") the original value is written last. A
    // name that was unset at first is in both lists after a second set, hence the unsets follow.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
    for (const auto& n : unset_after) unsetenv(n.c_str());
}
