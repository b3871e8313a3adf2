// Socket, clock and random layer: host:port texts, resolution, a loopback
// socket pair and the random source.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "platform/net.h"

namespace {

// One table row: text is the input, and rc, host and port are the expected results. Rows that
// expect -1 carry a null host, because the loop compares host and port only when rc is 0.
struct HostPortCase {
    const char* text;
    int rc;
    const char* host;
    uint16_t port;
};

TEST(NetLayer, HostPortTable) {
    const HostPortCase cases[] = {
        {":7777", 0, "0.0.0.0", 7777},
        {"127.0.0.1:7777", 0, "127.0.0.1", 7777},
        {"localhost:0", 0, "localhost", 0},
        {"[::1]:7777", 0, "[::1]", 7777},
        {"a:1:2", 0, "a:1", 2},
        {"a:65535", 0, "a", 65535},
        {"a:", -1, nullptr, 0},
        {"a:70000", -1, nullptr, 0},
        {"a:65536", -1, nullptr, 0},
        {"a:77x", -1, nullptr, 0},
        {"a:-1", -1, nullptr, 0},
        {"7777", -1, nullptr, 0},
        {"", -1, nullptr, 0},
    };
    for (const auto& c : cases) {
        // No row expects "untouched" or port 1, so a call that returns 0 without writing its
        // outputs fails the comparisons.
        char host[32] = "untouched";
        uint16_t port = 1;
        EXPECT_EQ(c.rc, qnet_parse_hostport(c.text, host, sizeof(host), &port)) << c.text;
        if (c.rc == 0) {
            EXPECT_STREQ(c.host, host) << c.text;
            EXPECT_EQ(c.port, port) << c.text;
        }
    }
    // Forty characters cannot fit in 32 bytes, and the call must fail rather than return a
    // shortened name.
    std::string long_host(40, 'h');
    long_host += ":1";
    char host[32];
    uint16_t port = 0;
    EXPECT_EQ(-1, qnet_parse_hostport(long_host.c_str(), host, sizeof(host), &port));
    // Exactly one short of the buffer fits; without a buffer only the port is written.
    std::string fits(31, 'h');
    fits += ":9";
    EXPECT_EQ(0, qnet_parse_hostport(fits.c_str(), host, sizeof(host), &port));
    EXPECT_EQ(0, qnet_parse_hostport("x:12", nullptr, 8, &port));
    EXPECT_EQ(12, port);
}

TEST(NetLayer, ResolveIpv4) {
    QnetEndpoint ep;
    // Three spellings of the wildcard address. The cast gives the list one element type; a bare
    // nullptr beside string literals would not deduce.
    for (const char* any : {static_cast<const char*>(nullptr), "", "0.0.0.0"}) {
        ASSERT_EQ(0, qnet_resolve_ipv4(any, 7777, &ep));
        EXPECT_EQ(htonl(INADDR_ANY), ep.sin_addr.s_addr);
        EXPECT_EQ(htons(7777), ep.sin_port);
        EXPECT_EQ(AF_INET, ep.sin_family);
    }
    ASSERT_EQ(0, qnet_resolve_ipv4("127.0.0.2", 5, &ep));
    EXPECT_EQ(htonl(0x7F000002), ep.sin_addr.s_addr);
    ASSERT_EQ(0, qnet_resolve_ipv4("localhost", 6, &ep));
    EXPECT_EQ(htonl(0x7F000001), ep.sin_addr.s_addr);
    EXPECT_EQ(htons(6), ep.sin_port);
    // The parser accepts a bracketed IPv6 host, so this later step is where such an address is
    // turned down.
    EXPECT_EQ(-1, qnet_resolve_ipv4("[::1]", 7777, &ep));
}

TEST(NetLayer, InvalidNameFailsFastInNamespace) {
    if (!getenv("CYC_NETNS")) GTEST_SKIP() << "runs only inside netns_run.sh (it must not reach a resolver)";
    QnetEndpoint ep;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, qnet_resolve_ipv4("nothing-here.invalid", 7777, &ep));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Two nonblocking UDP sockets on loopback, closed again by the destructor.
struct SocketPair {
    QnetSocket a = QNET_INVALID_SOCKET, b = QNET_INVALID_SOCKET;
    QnetEndpoint a_ep{}, b_ep{};
    SocketPair() {
        for (QnetSocket* s : {&a, &b}) {
            *s = qnet_udp_socket();
            QnetEndpoint ep;
            // Port 0 lets the system choose a free port, so the real endpoints can be read only
            // after the bind.
            qnet_resolve_ipv4("127.0.0.1", 0, &ep);
            EXPECT_EQ(0, qnet_udp_bind(*s, &ep));
            EXPECT_EQ(0, qnet_udp_set_nonblocking(*s));
        }
        qnet_udp_local_endpoint(a, &a_ep);
        qnet_udp_local_endpoint(b, &b_ep);
    }
    ~SocketPair() {
        qnet_udp_close(&a);
        qnet_udp_close(&b);
    }
};

TEST(NetLayer, LoopbackPair) {
    SocketPair p;
    uint8_t buf[64];
    // Neither outcome yields 7, so the check proves that wb was written: 1 for an empty queue, 0
    // after a datagram.
    int wb = 7;
    EXPECT_EQ(-1, qnet_udp_recvfrom(p.b, buf, sizeof(buf), nullptr, &wb));
    EXPECT_EQ(1, wb);
    EXPECT_EQ(0, qnet_udp_wait_readable(p.b, 0));
    // A negative timeout must return at once, not wait forever as it would in poll().
    EXPECT_EQ(0, qnet_udp_wait_readable(p.b, -5));

    const char msg[] = "hello";
    ASSERT_EQ(5, qnet_udp_sendto(p.a, msg, 5, &p.b_ep));
    EXPECT_EQ(1, qnet_udp_wait_readable(p.b, 1000));
    QnetEndpoint from{};
    wb = 7;
    ASSERT_EQ(5, qnet_udp_recvfrom(p.b, buf, sizeof(buf), &from, &wb));
    EXPECT_EQ(0, wb);
    EXPECT_EQ(0, memcmp(buf, msg, 5));
    EXPECT_TRUE(qnet_endpoint_equal(&from, &p.a_ep));
    // A datagram also counts as readable with a negative timeout.
    ASSERT_EQ(5, qnet_udp_sendto(p.a, msg, 5, &p.b_ep));
    bool seen = false;
    // A negative timeout does not wait, so the loop does: up to 200 tries, 1 ms apart.
    for (int i = 0; i < 200 && !seen; ++i) {
        seen = qnet_udp_wait_readable(p.b, -1) == 1;
        if (!seen) qnet_sleep_us(1000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(0, qnet_udp_set_reuseaddr(p.a, 1));
    EXPECT_EQ(0, qnet_udp_set_broadcast(p.a, 0));
    EXPECT_EQ(0, qnet_udp_set_rcvbuf(p.a, 262144));
}

TEST(NetLayer, InvalidSocketFailsEverywhere) {
    QnetSocket s = QNET_INVALID_SOCKET;
    QnetEndpoint ep;
    qnet_resolve_ipv4("127.0.0.1", 1, &ep);
    uint8_t buf[8];
    int wb = 5;
    EXPECT_FALSE(qnet_socket_valid(s));
    EXPECT_NE(0, qnet_udp_bind(s, &ep));
    EXPECT_NE(0, qnet_udp_set_nonblocking(s));
    EXPECT_NE(0, qnet_udp_set_reuseaddr(s, 1));
    EXPECT_NE(0, qnet_udp_set_broadcast(s, 1));
    EXPECT_NE(0, qnet_udp_set_rcvbuf(s, 1024));
    EXPECT_EQ(-1, qnet_udp_sendto(s, buf, 1, &ep));
    EXPECT_EQ(-1, qnet_udp_recvfrom(s, buf, sizeof(buf), nullptr, &wb));
    // wb must be 0 here, so that a failed socket is not mistaken for an empty queue.
    EXPECT_EQ(0, wb);
    EXPECT_EQ(-1, qnet_udp_wait_readable(s, 0));
    qnet_udp_close(&s);
    EXPECT_EQ(QNET_INVALID_SOCKET, s);
}

TEST(NetLayer, RandomBytes) {
    EXPECT_EQ(0, qnet_random_bytes(nullptr, 0));
    EXPECT_EQ(-1, qnet_random_bytes(nullptr, 1));
    uint8_t one = 0;
    EXPECT_EQ(0, qnet_random_bytes(&one, 1));
    std::vector<uint8_t> big(1 << 20, 0);
    ASSERT_EQ(0, qnet_random_bytes(big.data(), big.size()));
    // A filled MiB has every byte value; a buffer left zero or half filled does not pass.
    size_t counts[256] = {};
    for (uint8_t b : big) ++counts[b];
    // 1048576 bytes over 256 values average 4096 each, which leaves 3000 far outside normal chance
    // variation.
    for (size_t c : counts) EXPECT_GT(c, 3000u);
    size_t tail_zero = 0;
    for (size_t i = big.size() - 4096; i < big.size(); ++i) tail_zero += big[i] == 0;
    // About 16 zeros are expected in 4096 random bytes, so an unfilled tail is caught.
    EXPECT_LT(tail_zero, 100u);
}

uint64_t g_fake_now = 0;
uint64_t fake_now() { return g_fake_now; }

TEST(NetLayer, ClockAndTestSeam) {
    uint64_t a = qnet_now_ms();
    qnet_sleep_us(0);
    qnet_sleep_us(2000);
    uint64_t b = qnet_now_ms();
    EXPECT_GE(b - a, 2u);
    g_fake_now = 123456789;
    qnet_set_now_source(fake_now);
    EXPECT_EQ(123456789u, qnet_now_ms());
    // Null puts the real clock back; otherwise later tests in this process would read the fixed
    // value.
    qnet_set_now_source(nullptr);
    EXPECT_GE(qnet_now_ms(), b);
}

} // namespace
