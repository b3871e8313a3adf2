// STUN: the strict response parser over a table of hand-built datagrams,
// and the blocking binding against a responder thread on 127.0.0.1.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>
#include "online/nat/stun.h"
#include "stun_fixture.h"
#include "platform/net.h"

namespace {

// The ID the parse table hands to the parser as the expected one. response() stamps the same ID by
// default, so a row has to name another one to test a mismatch.
const uint8_t kTx[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// The defaults make a valid answer, so each case states only what it breaks. 0x0101 is STUN's
// Binding success type, and extra adds bytes that the header's length field does not count.
std::vector<uint8_t> response(const std::vector<Attr>& attrs, const uint8_t* tx = kTx, size_t extra = 0,
                              uint16_t type = 0x0101) {
    return stun_response(attrs, tx, extra, type);
}

constexpr uint32_t kPublic = 0xCB007107; // 203.0.113.7
constexpr uint32_t kOther = 0xC6336401;  // 198.51.100.1

} // namespace

// Result 0 means a usable address, 1 a response to some other request, and -1 a datagram that is
// malformed or carries no usable address.
TEST(StunParse, Table) {
    // The first byte is 9 and the other eleven are zero, so it differs from kTx at once.
    const uint8_t other_tx[12] = {9};
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        int result;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {"MAPPED only", response({address_attr(false, kPublic, 4000)}), 0, kPublic, 4000},
        {"XOR first", response({address_attr(true, kPublic, 4000), address_attr(false, kOther, 1)}), 0, kPublic, 4000},
        {"XOR second", response({address_attr(false, kOther, 1), address_attr(true, kPublic, 4000)}), 0, kPublic, 4000},
        {"unknown attribute skipped", response({{0x8022, {'a', 'b', 'c'}}, address_attr(true, kPublic, 9)}), 0, kPublic,
         9},
        {"0.x address", response({address_attr(true, 0x00010203, 4000)}), -1, 0, 0},
        {"multicast", response({address_attr(false, 0xE0000001, 4000)}), -1, 0, 0},
        {"broadcast", response({address_attr(false, 0xFFFFFFFF, 4000)}), -1, 0, 0},
        {"port 0", response({address_attr(true, kPublic, 0)}), -1, 0, 0},
        {"family 2", response({address_attr(true, kPublic, 4000, 2)}), -1, 0, 0},
        {"no address", response({{0x8022, {1, 2, 3, 4}}}), -1, 0, 0},
        {"empty body", response({}), -1, 0, 0},
        {"another transaction", response({address_attr(true, kPublic, 4000)}, other_tx), 1, 0, 0},
        {"request type", response({address_attr(true, kPublic, 4000)}, kTx, 0, 0x0001), -1, 0, 0},
        {"one byte left over", response({address_attr(true, kPublic, 4000)}, kTx, 1), -1, 0, 0},
        {"three bytes left over", response({address_attr(true, kPublic, 4000)}, kTx, 3), -1, 0, 0},
        {"short", std::vector<uint8_t>(19, 0), -1, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(qnet_stun_parse_response(c.datagram.data(), c.datagram.size(), kTx, &address, &port), c.result)
            << c.what;
        // The outputs are compared on success alone. The zeros in the failing rows are fillers,
        // not expected values.
        if (c.result == 0) {
            EXPECT_EQ(address, c.address) << c.what;
            EXPECT_EQ(port, c.port) << c.what;
        }
    }
    // A value that runs past the end, and a length field that is not a multiple of 4.
    std::vector<uint8_t> d = response({address_attr(true, kPublic, 4000)});
    // Byte 23 is the low byte of the first attribute's length: 20 header bytes, 2 of type, then
    // the length. An IPv4 value is 8 bytes and ends at byte 32, while a length of 12 claims bytes
    // up to 36.
    d[23] = 12;
    EXPECT_EQ(qnet_stun_parse_response(d.data(), d.size(), kTx, nullptr, nullptr), -1);
    d = response({address_attr(true, kPublic, 4000)}, kTx, 2);
    // The header length grows from 12 to 14 to cover the two extra bytes. It then agrees with the
    // datagram's size, so being no multiple of 4 is what remains to refuse.
    d[3] += 2;
    EXPECT_EQ(qnet_stun_parse_response(d.data(), d.size(), kTx, nullptr, nullptr), -1);
}

namespace {

// Malformed is the good answer with one byte left over, and OtherTransaction is the good answer
// under a foreign ID. Silent sends nothing but still records arrivals.
enum class Reply { Good, Malformed, OtherTransaction, Silent };

// A STUN server on 127.0.0.1 that answers every request the given way and
// notes when each request arrived.
struct Responder {
    QnetSocket s = QNET_INVALID_SOCKET;
    uint16_t port = 0;
    std::thread thread;
    // Atomic because the test thread sets it while the responder thread polls it.
    std::atomic<bool> stop{false};
    // Written by the responder thread without a lock, so read it only after joining that thread.
    std::vector<uint64_t> arrivals;

    // Binds to port 0 so that the system picks a free port, then reads the real one back. config()
    // copies that port, so call start() first.
    void start(Reply reply) {
        s = qnet_udp_socket();
        QnetEndpoint ep{};
        qnet_resolve_ipv4("127.0.0.1", 0, &ep);
        ASSERT_EQ(qnet_udp_bind(s, &ep), 0);
        qnet_udp_local_endpoint(s, &ep);
        port = ntohs(ep.sin_port);
        thread = std::thread([this, reply] {
            // An idle round waits up to 10 ms, so 400 rounds end the thread after about 4 s even
            // if stop is never set.
            for (int i = 0; i < 400 && !stop; ++i) {
                if (qnet_udp_wait_readable(s, 10) <= 0) continue;
                uint8_t d[64];
                QnetEndpoint from{};
                int would_block = 0;
                int n = qnet_udp_recvfrom(s, d, sizeof(d), &from, &would_block);
                // A request without attributes is just the 20-byte header. Anything else gets no
                // answer and no entry in arrivals.
                if (n != 20) continue;
                arrivals.push_back(qnet_now_ms());
                const uint8_t other[12] = {0xEE};
                std::vector<uint8_t> out;
                // Bytes 8 to 19 of the request are its transaction ID, which a good answer must
                // echo.
                if (reply == Reply::Good) out = response({address_attr(true, kPublic, 4242)}, d + 8);
                if (reply == Reply::Malformed) out = response({address_attr(true, kPublic, 4242)}, d + 8, 1);
                if (reply == Reply::OtherTransaction) out = response({address_attr(true, kPublic, 4242)}, other);
                if (!out.empty()) qnet_udp_sendto(s, out.data(), out.size(), &from);
            }
        });
    }
    // The timeout is passed on unchanged, so tests can hand the client 0 or 5000 and watch its own
    // limits.
    QnetStunConfig config(int timeout_ms) const {
        QnetStunConfig c{};
        snprintf(c.host, sizeof(c.host), "127.0.0.1");
        c.port = port;
        c.timeout_ms = timeout_ms;
        return c;
    }
    // The thread uses the socket until it ends, so the join has to come before the close. It is
    // not joinable if the bind failed or a test already joined it.
    ~Responder() {
        stop = true;
        if (thread.joinable()) thread.join();
        qnet_udp_close(&s);
    }
};

} // namespace

TEST(StunBinding, ResultsAgainstALocalResponder) {
    struct Case {
        Reply reply;
        int result;
    } cases[] = {{Reply::Good, 0}, {Reply::Malformed, -5}, {Reply::OtherTransaction, -4}, {Reply::Silent, -4}};
    for (const Case& c : cases) {
        Responder r;
        r.start(c.reply);
        QnetStunConfig config = r.config(0);
        // Starting at 1 shows that the zero expected after a failure was written by the call.
        uint32_t address = 1;
        uint16_t port = 1;
        uint64_t started = qnet_now_ms();
        EXPECT_EQ(qnet_stun_binding(&config, nullptr, &address, &port), c.result) << static_cast<int>(c.reply);
        uint64_t took = qnet_now_ms() - started;
        if (c.result == 0) {
            EXPECT_EQ(address, kPublic);
            EXPECT_EQ(port, 4242);
            continue;
        }
        // The malformed answer gets here too: it changes the code to -5 but does not end the wait
        // early.
        EXPECT_EQ(address, 0u);
        EXPECT_GE(took, 740u) << "a timeout of 0 acts as 750 ms";
        EXPECT_LT(took, 1000u);
        if (c.reply == Reply::Silent) {
            r.stop = true;
            r.thread.join();
            ASSERT_EQ(r.arrivals.size(), 2u) << "sent at 0 and about 250 ms";
            uint64_t gap = r.arrivals[1] - r.arrivals[0];
            EXPECT_GE(gap, 240u);
            EXPECT_LT(gap, 400u);
        }
    }
}

TEST(StunBinding, TimeoutCapAndBindTexts) {
    Responder r;
    r.start(Reply::Silent);
    QnetStunConfig config = r.config(5000);
    uint32_t address = 0;
    uint16_t port = 0;
    uint64_t started = qnet_now_ms();
    EXPECT_EQ(qnet_stun_binding(&config, nullptr, &address, &port), -4);
    uint64_t took = qnet_now_ms() - started;
    EXPECT_GE(took, 990u) << "5000 ms acts as 1000";
    EXPECT_LT(took, 1400u);

    Responder good;
    good.start(Reply::Good);
    config = good.config(750);
    EXPECT_EQ(qnet_stun_binding(&config, "0.0.0.0:0", &address, &port), -1);
    EXPECT_EQ(qnet_stun_binding(&config, "nonsense", &address, &port), -1);
    EXPECT_EQ(qnet_stun_binding(&config, nullptr, nullptr, &port), -1);
    EXPECT_EQ(qnet_stun_binding(&config, "", &address, &port), 0) << "an empty bind text takes any port";
    char text[16];
    EXPECT_EQ(qnet_stun_public_ip(&config, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "203.0.113.7");
    EXPECT_EQ(qnet_stun_public_ip(&config, text, 8), -1) << "does not fit";
    // A copy, so config keeps its working host. The .invalid domain is reserved and never
    // resolves, which gives -2.
    QnetStunConfig unnamed = config;
    snprintf(unnamed.host, sizeof(unnamed.host), "no-such-host.invalid");
    EXPECT_EQ(qnet_stun_binding(&unnamed, nullptr, &address, &port), -2);

    QnetStunConfig d;
    qnet_stun_config_default(&d);
    EXPECT_EQ(d.port, 19302);
    EXPECT_EQ(d.timeout_ms, 750);
    EXPECT_STREQ(d.host, qnet_stun_default_host());
}
