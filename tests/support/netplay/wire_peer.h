// Test support: a scripted wire peer (a raw UDP socket on 127.0.0.1 plus the
// datagram codec) that plays host or guest against a real session, sends,
// withholds or repeats any message and records what it receives. Also a free
// loopback port and a fake clock for the qnet_now_ms seam.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "netplay/wire.h"
#include "platform/net.h"

struct WirePeer {
    QnetSocket sock = QNET_INVALID_SOCKET;
    QnetEndpoint self{};
    QnetEndpoint target{};
    bool has_target = false;
    uint32_t tag = QNET_SESSION_TAG;
    uint32_t sid = 1;
    uint8_t seat = 0;
    struct Received {
        uint64_t at_ms;
        std::shared_ptr<QnetMessage> msg;
    };
    std::vector<Received> received;
    // Incoming messages for which this returns true are dropped unrecorded.
    std::function<bool(const QnetMessage&)> drop_incoming;

    explicit WirePeer(uint8_t seat_, uint32_t sid_ = 1);
    ~WirePeer();
    std::string endpoint_text() const;
    void aim(const std::string& host_port);
    int send(const uint8_t* bytes, int length);
    // Receives for up to `ms`; the first sender becomes the target when none is set.
    int poll(int ms);
    int count(uint16_t type) const;
    const QnetMessage* last(uint16_t type) const;
    void clear() { received.clear(); }

    void hello(uint8_t seats, uint8_t delay);
    void ready();
    void start(uint32_t tick = 0);
    void bye();
    void input(const std::vector<QnetInputRow>& rows, uint32_t ack_tick = 0);
    void sync(uint8_t kind, uint32_t epoch = 0);
};

uint16_t free_udp_port();
std::string loopback(uint16_t port);
QnetInputRow make_row(uint32_t tick, std::initializer_list<uint8_t> bytes);

// Fake clock for qnet_now_ms while a FakeClock lives.
struct FakeClock {
    static uint64_t now;
    FakeClock(uint64_t start);
    ~FakeClock();
    void advance(uint64_t ms) { now += ms; }
};

// Sets environment variables for the life of the guard and restores them.
struct EnvGuard {
    std::vector<std::pair<std::string, std::string>> saved;
    std::vector<std::string> unset_after;
    void set(const char* name, const char* value);
    ~EnvGuard();
};
