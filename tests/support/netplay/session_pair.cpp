/*
 * Wraps a real session so that its local input can be computed from tick and salt. The constructor
 * creates it with callbacks pointing back at the object, connect ties it to a peer address, and
 * pump_until then drives it.
 */
#include "support/netplay/session_pair.h"
#include <chrono>
#include "platform/net.h"

static void sample_cb(uint32_t tick, QnetInputRow* out, void* user) {
    auto* t = static_cast<TestSession*>(user);
    ++t->samples;
    *out = TestSession::sample_for(tick, t->salt);
}

static void reserved_cb(void*) {}

// Tick 0x123 with salt 0x41 gives bytes 0x23 and 0x40, so a test can work out the row a seat must
// have sent.
QnetInputRow TestSession::sample_for(uint32_t tick, uint8_t salt) {
    QnetInputRow r{};
    r.tick = tick;
    r.length = 2;
    r.data[0] = static_cast<uint8_t>(tick);
    r.data[1] = static_cast<uint8_t>((tick >> 8) ^ salt);
    r.valid = 1;
    return r;
}

TestSession::TestSession(uint8_t seats, uint8_t local, uint8_t delay, uint8_t redundancy, uint32_t occupied,
                         uint8_t observer_seat) {
    salt = static_cast<uint8_t>(0x40 + local);
    QnetSessionConfig cfg{};
    cfg.seats = seats;
    cfg.local_seat = local;
    cfg.observer_seat = observer_seat;
    cfg.input_delay = delay;
    cfg.input_redundancy = redundancy;
    cfg.session_id = 1;
    cfg.session_tag = QNET_SESSION_TAG;
    cfg.occupied_mask = occupied;
    QnetSessionCallbacks cb{};
    cb.sample_local = sample_cb;
    cb.reserved = reserved_cb;
    // The callbacks reach the object through this pointer, so it must stay at its address until
    // the destructor.
    cb.user = this;
    s = qnet_session_create(&cfg, &cb);
}

TestSession::~TestSession() { qnet_session_destroy(s); }

bool TestSession::connect(const std::string& local, const std::string& peer) {
    return qnet_session_connect(s, local.c_str(), peer.c_str()) == 0;
}

bool pump_until(std::initializer_list<QnetSession*> sessions, const std::function<bool()>& done, int limit_ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    for (int guard = 0; guard < 10000000; ++guard) {
        // Pumping comes before both checks, so a limit of 0 still gives one round.
        for (QnetSession* s : sessions) qnet_session_pump(s);
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        qnet_sleep_us(200);
    }
    return false;
}
