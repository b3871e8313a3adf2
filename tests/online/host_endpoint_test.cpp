// The host-endpoint context on the test clock: STUN from the game port,
// the environment overrides, the busy-port retry, probe answers, the
// guest's probe and its reports, and (inside a namespace with a veth
// "router") NAT-PMP and UPnP mapping and their removal.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "online/nat/host_endpoint.h"
#include "support/online/http_standin.h"
#include "online/nat/mapping_release.h"
#include "support/online/standin.h"
#include "stun_fixture.h"
#include "platform/net.h"

namespace {

// Test clock in milliseconds, handed to the code under test by the now source that SetUp installs.
// It starts at 1000, and times in the tests count from there.
uint64_t g_now = 1000;
// Texts passed to capture_send, failed sends included. A test that counts messages therefore
// counts attempts, not successes.
std::vector<std::string> g_sent;
int g_send_result = 0;

// Records the text before returning g_send_result, so a send that reports failure still leaves an
// entry. The text is copied into a string, so the caller's buffer need not outlive the call.
int capture_send(const char* text, void*) {
    g_sent.emplace_back(text);
    return g_send_result;
}

// Port 0 lets the system choose a free port, which port_of reads back. When the bind fails the
// socket is closed before it is returned, so a caller that depends on the port has to check the
// result.
QnetSocket bound_socket(const char* address, uint16_t port) {
    QnetSocket s = qnet_udp_socket();
    QnetEndpoint ep{};
    qnet_resolve_ipv4(address, port, &ep);
    if (qnet_udp_bind(s, &ep) != 0) qnet_udp_close(&s);
    return s;
}

uint16_t port_of(QnetSocket s) {
    QnetEndpoint ep{};
    qnet_udp_local_endpoint(s, &ep);
    return ntohs(ep.sin_port);
}

// Every datagram waiting on s within wait_ms (real time).
std::vector<std::string> drain(QnetSocket s, int wait_ms, QnetEndpoint* last_from = nullptr) {
    std::vector<std::string> out;
    // The first wait lasts up to wait_ms. Once a datagram has arrived the wait shrinks to 20 ms,
    // so a burst is collected without paying the full wait again, while an empty result costs the
    // whole of wait_ms.
    while (qnet_udp_wait_readable(s, wait_ms) > 0) {
        char d[2048];
        QnetEndpoint from{};
        int would_block = 0;
        int n = qnet_udp_recvfrom(s, d, sizeof(d), &from, &would_block);
        if (n < 0) break;
        out.emplace_back(d, static_cast<size_t>(n));
        if (last_from) *last_from = from;
        wait_ms = 20;
    }
    return out;
}

void send_to(QnetSocket s, const std::string& bytes, const char* address, uint16_t port) {
    QnetEndpoint ep{};
    qnet_resolve_ipv4(address, port, &ep);
    qnet_udp_sendto(s, bytes.data(), bytes.size(), &ep);
}

// Gives a test its own context, a loopback socket that plays the STUN server, and a ready hosting
// request. Tests move the clock with at() and read the outcome from c->info and g_sent.
class HostEndpoint : public ::testing::Test {
protected:
    QnetHostEndpoint* c = nullptr;
    QnetSocket stun = QNET_INVALID_SOCKET;
    // Owns the characters that host points to through c_str(), so it must stay unchanged for as
    // long as host is in use.
    std::string stun_text;
    QnetHostEndpointRequest host{};
    void SetUp() override {
        unsetenv("QNET_HOST_RELAY_ENDPOINT");
        // Skips the router steps, so a plain test goes straight to STUN and does not ask the
        // network's real router for a mapping. The router tests unset this again.
        setenv("QNET_HOST_RELAY_NO_ROUTER", "1", 1);
        g_now = 1000;
        qnet_set_now_source([] { return g_now; });
        g_sent.clear();
        g_send_result = 0;
        c = qnet_host_endpoint_new();
        stun = bound_socket("127.0.0.1", 0);
        stun_text = "127.0.0.1:" + std::to_string(port_of(stun));
        // The second value makes this a hosting request; the guest request in
        // GuestProbeReportsAndRepeats has 0 there. The third is the wanted port, where 0 takes the
        // first free game port, and the fourth is the probe target.
        host = QnetHostEndpointRequest{1, 1, 0, "", stun_text.c_str(), capture_send, nullptr};
    }
    void TearDown() override {
        qnet_host_endpoint_stop(c);
        qnet_host_endpoint_free(c);
        qnet_udp_close(&stun);
        // The real clock returns after the context is gone, so the context does not see time jump.
        // The environment belongs to the whole process and would otherwise leak into later tests.
        qnet_set_now_source(nullptr);
        unsetenv("QNET_HOST_RELAY_NO_ROUTER");
        unsetenv("QNET_HOST_RELAY_ENDPOINT");
    }
    // Sets the clock to 1000 + t and runs one update, so at(1500, host) updates at 2500. Real
    // sleeps between calls do not advance the context's timers.
    void at(uint64_t t, const QnetHostEndpointRequest& r) {
        g_now = 1000 + t;
        qnet_host_endpoint_update(c, &r);
    }
};

const char* kNoAddress = "Could not find a public address for this machine: the lobby server will relay the match.";

} // namespace

TEST_F(HostEndpoint, NoRouterStunThreeTimesThenGivesUp) {
    at(0, host);
    ASSERT_NE(c->traversal, nullptr);
    EXPECT_EQ(c->info.local_port, 7777) << "port 0 takes the first free game port";
    EXPECT_STREQ(c->info.status, "stun");
    // The times sit on both sides of each deadline: nothing is due at 499 and 999, the second and
    // third requests go out at 500 and 1000, and at 1499 the last wait is still running.
    const uint64_t steps[] = {499, 500, 999, 1000, 1499};
    for (uint64_t t : steps) at(t, host);
    EXPECT_EQ(c->info.done, 0);
    auto got = drain(stun, 100);
    ASSERT_EQ(got.size(), 3u) << "requests at 0, 500 and 1000 ms";
    // 20 bytes is a bare STUN header with no attributes.
    for (const std::string& d : got) EXPECT_EQ(d.size(), 20u) << "only Binding requests";
    // 500 ms after the third request the wait is over: the context is done, with an empty endpoint
    // and a message for the player.
    at(1500, host);
    EXPECT_EQ(c->info.done, 1);
    EXPECT_STREQ(c->info.status, "done");
    EXPECT_STREQ(c->info.endpoint, "");
    EXPECT_STREQ(c->info.message, kNoAddress);
    EXPECT_TRUE(g_sent.empty()) << "nothing to publish";
}

TEST_F(HostEndpoint, StunAnswerFromTheServerOnlyPublishedOnce) {
    at(0, host);
    QnetEndpoint requester{};
    auto got = drain(stun, 200, &requester);
    ASSERT_EQ(got.size(), 1u);
    // The transaction ID starts at byte 8 of a STUN header, after the type, length and magic
    // cookie. Both answers below carry the right ID, so the forged one can be turned down only for
    // where it came from.
    const uint8_t* tx = reinterpret_cast<const uint8_t*>(got[0].data()) + 8;
    auto forged = stun_response({address_attr(true, 0xC6336401, 1111)}, tx);
    QnetSocket other = bound_socket("127.0.0.1", 0);
    send_to(other, std::string(forged.begin(), forged.end()), "127.0.0.1", 7777);
    // Real time for the datagram to arrive over loopback. The test clock stands still meanwhile,
    // so no resend falls due.
    qnet_sleep_us(20000);
    at(10, host);
    EXPECT_EQ(c->info.done, 0) << "an answer from another port is ignored";
    auto real = stun_response({address_attr(true, 0xCB007107, 4242)}, tx);
    qnet_udp_sendto(stun, real.data(), real.size(), &requester);
    qnet_sleep_us(20000);
    at(20, host);
    EXPECT_EQ(c->info.done, 1);
    EXPECT_STREQ(c->info.endpoint, "203.0.113.7:4242");
    EXPECT_STREQ(c->info.method, "stun");
    // One more update after the answer, to show that a published endpoint is not sent a second
    // time.
    at(30, host);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], R"({"op":"set_host_endpoint","host_endpoint":"203.0.113.7:4242"})");

    // Probes: 251 bytes are answered with 255, 252 bytes are not.
    std::string probe = "PLUMO_HOSTPROBE1 " + std::string(234, '7');
    // The prefix is 17 characters, so 234 digits make 251 bytes. The answer's prefix is 4 longer,
    // which gives 255.
    send_to(other, probe, "127.0.0.1", 7777);
    // One digit more makes 252 bytes, whose answer would need 256. The single entry in acks shows
    // that this probe was ignored.
    send_to(other, probe + "8", "127.0.0.1", 7777);
    qnet_sleep_us(20000);
    at(40, host);
    auto acks = drain(other, 100);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0], "PLUMO_HOSTPROBE1_ACK " + std::string(234, '7'));
    EXPECT_EQ(c->info.acks_sent, 1);
    qnet_udp_close(&other);
}

TEST_F(HostEndpoint, EnvironmentEndpointBusyPortsAndRetriedPublishing) {
    setenv("QNET_HOST_RELAY_ENDPOINT", "198.51.100.9:7000", 1);
    // The updates at 0 and 1 fail to send, the one at 2 succeeds and the one at 3 has nothing left
    // to do, which makes three entries in g_sent.
    g_send_result = -1;
    at(0, host);
    EXPECT_STREQ(c->info.method, "env");
    EXPECT_STREQ(c->info.message, "Advertising QNET_HOST_RELAY_ENDPOINT (test override).");
    at(1, host);
    g_send_result = 0;
    at(2, host);
    at(3, host);
    ASSERT_EQ(g_sent.size(), 3u) << "offered again until the send takes it, then once";
    EXPECT_EQ(g_sent[2], R"({"op":"set_host_endpoint","host_endpoint":"198.51.100.9:7000"})");
    EXPECT_TRUE(drain(stun, 50).empty()) << "no datagram";

    // Every game port busy: the message, then a retry after 5 s.
    qnet_host_endpoint_stop(c);
    EXPECT_EQ(c->traversal, nullptr);
    std::vector<QnetSocket> busy;
    for (int i = 0; i < QNET_HOST_PORT_TRIES; ++i) busy.push_back(bound_socket("0.0.0.0", 7777 + i));
    at(100, host);
    EXPECT_EQ(c->traversal, nullptr);
    EXPECT_STREQ(c->info.message, "UDP port 0 is in use; retrying.");
    // Entry 13 held 7777 + 13 = 7790, now the one free port in the range. The failed try was at
    // 100, so the retry is due at 5100 and the update at 5099 must not open anything.
    qnet_udp_close(&busy[13]);
    at(5099, host);
    EXPECT_EQ(c->traversal, nullptr);
    at(5100, host);
    ASSERT_NE(c->traversal, nullptr);
    EXPECT_EQ(c->info.local_port, 7790);
    for (QnetSocket& s : busy) qnet_udp_close(&s);
}

TEST_F(HostEndpoint, GuestProbeReportsAndRepeats) {
    // A second context hosts on 7777 (answering probes); this one probes it.
    setenv("QNET_HOST_RELAY_ENDPOINT", "127.0.0.1:7777", 1);
    QnetHostEndpoint* h = qnet_host_endpoint_new();
    // The hosting context is updated first so that it holds 7777 before the guest probes it. It
    // also publishes its endpoint through capture_send, which is why g_sent is cleared before the
    // guest starts.
    qnet_host_endpoint_update(h, &host);
    QnetHostEndpointRequest guest{1, 0, 0, "127.0.0.1:7777", nullptr, capture_send, nullptr};
    g_sent.clear();
    // One round for both sides: the guest updates, its datagram gets 5 ms to arrive, the host
    // updates and answers, and the answer gets 5 ms to come back. The guest reads that answer in
    // the following round, so a report takes more than one round.
    auto both = [&](uint64_t t) {
        at(t, guest);
        qnet_sleep_us(5000);
        qnet_host_endpoint_update(h, &host);
        qnet_sleep_us(5000);
    };
    both(0);
    EXPECT_EQ(c->mode, 2);
    EXPECT_EQ(c->probe_active, 1);
    for (uint64_t t = 1; t < 5 && g_sent.empty(); ++t) both(t);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], R"({"op":"path_report","path":"direct"})");
    EXPECT_STREQ(c->verdict, "direct");
    // Turns the clock back into the t of the round that reported. The repeat is counted from
    // there: a report at t = 1 puts the next probe at 45001, with nothing at 45000.
    const uint64_t reported = g_now - 1000;
    both(reported + 44999);
    EXPECT_EQ(c->probe, nullptr) << "not before 45 s";
    both(reported + 45000);
    EXPECT_NE(c->probe, nullptr);

    // A target that never answers: six probes 400 ms apart, "fail", again after 20 s.
    QnetHostEndpointRequest lost = guest;
    lost.probe_target = "127.0.0.1:7999";
    at(50000, lost);
    ASSERT_NE(c->probe, nullptr);
    // Kept for comparison with the probe made after the target changes again.
    std::string first_probe = c->probe->probe;
    EXPECT_STREQ(c->verdict, "") << "a new target clears the verdict";
    // Updates at 50000, 50400 and so on up to 52000. The first repeats the time of the update
    // above and sends nothing extra, so the count is exactly six.
    for (int i = 0; i < 6; ++i) at(50000 + 400 * i, lost);
    EXPECT_EQ(c->probe->sent, 6);
    g_sent.clear();
    at(52399, lost);
    EXPECT_TRUE(g_sent.empty());
    // The last probe left at 52000 and gets its own 400 ms, so the failure is reported at 52400.
    // The pause of 20 s runs from that report, which puts the next probe at 72400.
    at(52400, lost);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], R"({"op":"path_report","path":"fail"})");
    at(72399, lost);
    EXPECT_EQ(c->probe, nullptr);
    at(72400, lost);
    ASSERT_NE(c->probe, nullptr);

    // Changing the target mid-probe restarts with a new nonce.
    at(72401, guest);
    ASSERT_NE(c->probe, nullptr);
    EXPECT_STRNE(c->probe->probe, first_probe.c_str());
    EXPECT_STREQ(c->probe_target, "127.0.0.1:7777");
    // TearDown knows only about c, so the test frees its second context itself.
    qnet_host_endpoint_free(h);
}

namespace {

// The "router" side of a veth pair inside the test's namespace; a pair left
// by an earlier test of the same run is removed first.
bool make_router() {
    return run_shell("ip link del hv0 2>/dev/null; "
                     "ip link add hv0 type veth peer name hv1 && ip addr add 10.9.0.1/24 dev hv0 && "
                     "ip addr add 10.9.0.2/24 dev hv1 && ip link set hv0 up && ip link set hv1 up && "
                     "ip route add default via 10.9.0.2") == 0 &&
           wait_carrier("hv0 hv1") == 0;
}

// NAT-PMP on 10.9.0.2:5351; mapped_port 0 answers a mapping with port 0.
struct NatPmp {
    QnetSocket s = QNET_INVALID_SOCKET;
    std::thread thread;
    std::atomic<bool> stop{false};
    // Guards requests, which the thread appends to while the test may be reading through seen().
    std::mutex m;
    std::vector<std::string> requests;
    void start(uint16_t mapped_port) {
        // Bound before the thread starts, so a request sent right after start() returns is queued
        // and not lost. The method returns void because ASSERT macros leave the function they
        // stand in.
        s = bound_socket("10.9.0.2", QNET_NATPMP_PORT);
        ASSERT_TRUE(qnet_socket_valid(s));
        thread = std::thread([this, mapped_port] {
            // Idle passes last up to 10 ms, so a quiet thread ends by itself after about 10 s even
            // if stop is not set.
            for (int i = 0; i < 1000 && !stop; ++i) {
                if (qnet_udp_wait_readable(s, 10) <= 0) continue;
                uint8_t d[64];
                QnetEndpoint from{};
                int wb = 0;
                int n = qnet_udp_recvfrom(s, d, sizeof(d), &from, &wb);
                if (n < 2) continue;
                {
                    std::lock_guard<std::mutex> lock(m);
                    requests.emplace_back(reinterpret_cast<char*>(d), static_cast<size_t>(n));
                }
                if (d[1] == 0) {
                    // Answer to an address request: a reply's opcode is the request's plus 128,
                    // the result code is 0, and the last four bytes are the external address
                    // 203.0.113.50.
                    uint8_t r[12] = {0, 128, 0, 0, 0, 0, 0, 1, 203, 0, 113, 50};
                    qnet_udp_sendto(s, r, sizeof(r), &from);
                } else if (d[1] == 1 && n == 12 && (d[8] | d[9] | d[10] | d[11])) {
                    // Answer to a UDP mapping request with a nonzero lifetime in bytes 8 to 11. It
                    // echoes the internal port, then gives the mapped port, high byte first, and a
                    // lifetime of 0x1C20 = 7200 s. A lifetime of 0 means delete; that request is
                    // recorded but not answered.
                    uint8_t r[16] = {0, 129, 0, 0, 0, 0, 0, 1, d[4], d[5],
                                     static_cast<uint8_t>(mapped_port >> 8), static_cast<uint8_t>(mapped_port),
                                     0, 0, 0x1C, 0x20};
                    qnet_udp_sendto(s, r, sizeof(r), &from);
                }
            }
        });
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(m);
        return requests;
    }
    ~NatPmp() {
        // The thread uses s, so it is joined before the socket closes. It is not joinable when
        // start() stopped at its assertion.
        stop = true;
        if (thread.joinable()) thread.join();
        qnet_udp_close(&s);
    }
};

} // namespace

TEST_F(HostEndpoint, NatPmpMapsAndUnmapsWhenNoUpnpAnswers) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth router: runs only inside netns_run.sh";
    ASSERT_TRUE(make_router());
    // SetUp has already set the variable, so it is cleared here, before the first update starts
    // the traversal.
    unsetenv("QNET_HOST_RELAY_NO_ROUTER");
    NatPmp router;
    router.start(7777);
    at(0, host);
    EXPECT_STREQ(c->info.status, "upnp") << "UPnP is asked first";
    at(2499, host);
    EXPECT_EQ(c->traversal->state, QNET_NAT_SSDP);
    at(2500, host);
    EXPECT_STREQ(c->info.status, "nat-pmp") << "no SSDP answer in 2.5 s";
    // Polls for up to half a second of real time with the clock held at 2501, so the mapping comes
    // from the router's answers and not from a timer.
    for (int i = 0; i < 100 && !c->info.done; ++i) {
        qnet_sleep_us(5000);
        at(2501, host);
    }
    EXPECT_STREQ(c->info.method, "nat-pmp");
    EXPECT_STREQ(c->info.endpoint, "203.0.113.50:7777");
    EXPECT_STREQ(c->info.message, "Your router forwards UDP port 7777 (NAT-PMP).");
    qnet_host_endpoint_stop(c);
    // Lets the router thread record the delete, which gets no answer to wait for. The expected
    // three requests are the two that asked for the address and the mapping, then the delete.
    qnet_sleep_us(50000);
    auto seen = router.seen();
    ASSERT_EQ(seen.size(), 3u);
    // The explicit length is needed because the text contains zero bytes. 0x1e61 is 7777, the
    // internal port; the external port and the lifetime are both 0.
    EXPECT_EQ(seen[2], std::string("\0\1\0\0\x1e\x61\0\0\0\0\0\0", 12)) << "the lifetime-0 delete";
}

TEST_F(HostEndpoint, NatPmpMappedPortZeroGoesToStun) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth router: runs only inside netns_run.sh";
    ASSERT_TRUE(make_router());
    unsetenv("QNET_HOST_RELAY_NO_ROUTER");
    NatPmp router;
    router.start(0);
    at(0, host);
    at(2500, host);
    // The router reports success but with mapped port 0. Since the clock stays at 2501, it is that
    // answer and not a timeout that moves the context on to STUN.
    for (int i = 0; i < 100 && c->traversal->state != QNET_NAT_STUN; ++i) {
        qnet_sleep_us(5000);
        at(2501, host);
    }
    EXPECT_STREQ(c->info.status, "stun");
}

namespace {

// An internet gateway device on 10.9.0.2: SSDP answers (from the router's
// own address) and an HTTP server for the description and SOAP control.
struct Igd {
    // The four settings below are read by the threads without the lock, so a test changes them
    // before start().
    std::string location = "http://10.9.0.2:5000/rootDesc.xml";
    std::string control = "/ctl/IPConn";
    int add_status = 200;
    std::string external = "203.0.113.60";
    QnetSocket ssdp = QNET_INVALID_SOCKET;
    int listener = -1;
    std::thread ssdp_thread, http_thread;
    std::atomic<bool> stop{false};
    std::mutex m;
    std::vector<std::string> actions;

    void start() {
        ssdp = qnet_udp_socket();
        int one = 1;
        // Has to be set before the bind to take effect on it.
        setsockopt(ssdp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        QnetEndpoint any{};
        qnet_resolve_ipv4("0.0.0.0", 1900, &any);
        ASSERT_EQ(qnet_udp_bind(ssdp, &any), 0);
        // Searches go to the SSDP multicast group, so the socket must join it to receive them.
        // INADDR_ANY leaves the choice of interface to the kernel.
        ip_mreq mreq{};
        inet_pton(AF_INET, "239.255.255.250", &mreq.imr_multiaddr);
        mreq.imr_interface.s_addr = htonl(INADDR_ANY);
        ASSERT_EQ(setsockopt(ssdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)), 0);
        listener = http_standin_listen("10.9.0.2", 5000, nullptr);
        ASSERT_GE(listener, 0);
        ssdp_thread = std::thread([this] {
            QnetSocket answer = bound_socket("10.9.0.2", 0);
            for (int i = 0; i < 1000 && !stop; ++i) {
                if (qnet_udp_wait_readable(ssdp, 10) <= 0) continue;
                char d[1024];
                QnetEndpoint from{};
                int wb = 0;
                if (qnet_udp_recvfrom(ssdp, d, sizeof(d), &from, &wb) <= 0) continue;
                std::string reply = "HTTP/1.1 200 OK\r\nLOCATION: " + location + "\r\nST: x\r\n\r\n";
                qnet_udp_sendto(answer, reply.data(), reply.size(), &from);
            }
            qnet_udp_close(&answer);
        });
        http_thread = std::thread([this] {
            for (int i = 0; i < 1000 && !stop; ++i) {
                int fd = http_standin_accept(listener, 10);
                if (fd < 0) continue;
                std::string req = http_standin_read_request(fd);
                std::string body;
                int status = 200;
                if (req.rfind("GET", 0) == 0) {
                    body = "<root><device><serviceList><service><serviceType>"
                           "urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL>" +
                           control + "</controlURL></service></serviceList></device></root>";
                } else {
                    size_t a = req.find("SOAPAction: \"");
                    // The search text is 13 characters long, so the value starts at a + 13 and
                    // runs to the closing quote. What follows the # is recorded: a value ending in
                    // #AddPortMapping is stored as AddPortMapping.
                    std::string action = req.substr(a + 13, req.find('"', a + 13) - a - 13);
                    {
                        std::lock_guard<std::mutex> lock(m);
                        actions.push_back(action.substr(action.find('#') + 1));
                    }
                    // The action is already recorded at this point, so a refused AddPortMapping
                    // still shows up in seen().
                    if (action.find("AddPortMapping") != std::string::npos) status = add_status;
                    if (action.find("GetExternalIPAddress") != std::string::npos)
                        body = "<u:GetExternalIPAddressResponse><NewExternalIPAddress>" + external +
                               "</NewExternalIPAddress></u:GetExternalIPAddressResponse>";
                }
                std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
                // MSG_NOSIGNAL keeps a client that has already closed its end from killing the
                // test process with SIGPIPE.
                send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                close(fd);
            }
        });
    }
    std::vector<std::string> seen() {
        std::lock_guard<std::mutex> lock(m);
        return actions;
    }
    ~Igd() {
        // Both threads use the sockets below, so they are joined before anything is closed.
        stop = true;
        if (ssdp_thread.joinable()) ssdp_thread.join();
        if (http_thread.joinable()) http_thread.join();
        qnet_udp_close(&ssdp);
        if (listener >= 0) close(listener);
    }
};

} // namespace

TEST_F(HostEndpoint, UpnpMapsReadsTheAddressAndDeletes) {
    if (!in_test_namespace()) GTEST_SKIP() << "adds a veth router: runs only inside netns_run.sh";
    ASSERT_TRUE(make_router());
    unsetenv("QNET_HOST_RELAY_NO_ROUTER");
    // The first case maps. The others break at different points: the router refuses the mapping,
    // the description is said to be on loopback, or the control URL names another machine. They
    // must leave method empty and move on to NAT-PMP.
    struct Case {
        const char* what;
        std::string location;
        std::string control;
        int add_status;
        const char* method;
    } cases[] = {
        {"good", "http://10.9.0.2:5000/rootDesc.xml", "/ctl/IPConn", 200, "upnp"},
        {"AddPortMapping refused", "http://10.9.0.2:5000/rootDesc.xml", "/ctl/IPConn", 500, ""},
        {"LOCATION on loopback", "http://127.0.0.1:5000/rootDesc.xml", "/ctl/IPConn", 200, ""},
        {"foreign control URL", "http://10.9.0.2:5000/rootDesc.xml", "http://10.9.0.1:5000/ctl", 200, ""},
    };
    for (const Case& k : cases) {
        // Made anew inside the loop, so its destructor frees ports 1900 and 5000 before the next
        // case binds them.
        Igd igd;
        igd.location = k.location;
        igd.control = k.control;
        igd.add_status = k.add_status;
        igd.start();
        QnetHostEndpoint* ctx = qnet_host_endpoint_new();
        // An earlier case may have pushed the clock forward by 2500.
        g_now = 1000;
        qnet_host_endpoint_update(ctx, &host);
        // Relies on the order of the states: values up to QNET_NAT_EXTERNAL_IP belong to the UPnP
        // part, and the loop ends once the context has moved past it or 300 passes are used up.
        for (int i = 0; i < 300 && ctx->traversal && ctx->traversal->state <= QNET_NAT_EXTERNAL_IP; ++i) {
            qnet_sleep_us(5000);
            // After about half a second of real time without a usable answer, the clock jumps over
            // the 2.5 s SSDP limit.
            if (ctx->traversal->state == QNET_NAT_SSDP && i == 100) g_now += 2500; // no trusted answer came
            qnet_host_endpoint_update(ctx, &host);
        }
        EXPECT_STREQ(ctx->info.method, k.method) << k.what;
        if (std::string(k.method) == "upnp") {
            EXPECT_STREQ(ctx->info.endpoint, "203.0.113.60:7777");
            EXPECT_STREQ(ctx->info.message, "Your router forwards UDP port 7777 (UPnP).");
            qnet_host_endpoint_stop(ctx);
            // The delete is posted from another thread, so the gateway's record is complete only
            // after this wait.
            ASSERT_TRUE(qnet_mapping_release_wait(3000));
            auto seen = igd.seen();
            ASSERT_EQ(seen.size(), 3u);
            EXPECT_EQ(seen[2], "DeletePortMapping") << "deleted by the stop's worker";
        } else {
            EXPECT_STREQ(ctx->info.status, "nat-pmp") << k.what << ": handed on to NAT-PMP";
            // The refused case is left out because its AddPortMapping did reach the gateway.
            if (k.add_status == 200) {
                auto seen = igd.seen();
                EXPECT_TRUE(seen.empty()) << k.what << ": nothing was posted";
            }
        }
        qnet_host_endpoint_free(ctx);
    }
}

// Leaving a room never waits on the router: the UPnP delete goes out from a
// worker while the router holds its answer, and still reaches the router.
TEST(HostEndpointUnmap, RouterHoldingItsAnswerDoesNotHoldTheLeave) {
    uint16_t port = 0;
    const int listener = http_standin_listen("127.0.0.1", 0, &port);
    ASSERT_GE(listener, 0);
    std::atomic<bool> left{false};
    // Written by the router thread and read by the test after join(), so it needs no lock.
    std::string request;
    std::thread router([&] {
        int fd = -1;
        for (int i = 0; i < 500 && fd < 0; ++i) fd = http_standin_accept(listener, 10);
        if (fd < 0) return;
        request = http_standin_read_request(fd, 2000);
        // The request has been read but the answer is held until the test sets left, or for about
        // 5 s if it does not.
        for (int i = 0; i < 500 && !left; ++i) qnet_sleep_us(10000);
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
        send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(fd);
    });
    QnetHostEndpoint* c = qnet_host_endpoint_new();
    // A traversal built by hand with nothing but a UPnP mapping to remove. The context takes
    // ownership, so the test does not free it. After calloc the sockets would be 0, a valid
    // descriptor, hence the explicit invalid values.
    auto* t = static_cast<QnetNatTraversal*>(calloc(1, sizeof(QnetNatTraversal)));
    t->game_socket = t->ssdp_socket = t->natpmp_socket = QNET_INVALID_SOCKET;
    t->http.socket = -1;
    t->upnp_mapped_port = 7781;
    snprintf(t->control_url, sizeof(t->control_url), "http://127.0.0.1:%u/ctl", port);
    snprintf(t->service_type, sizeof(t->service_type), "urn:schemas-upnp-org:service:WANIPConnection:1");
    c->traversal = t;

    qnet_host_endpoint_stop(c);
    EXPECT_EQ(c->traversal, nullptr);
    // The router cannot have answered yet because left is still false, so a pending release here
    // proves that the stop returned without waiting.
    EXPECT_EQ(qnet_mapping_releases_pending(), 1) << "the delete is still waiting for the router's answer";
    left = true;
    EXPECT_TRUE(qnet_mapping_release_wait(5000));
    router.join();
    close(listener);
    qnet_host_endpoint_free(c);
    EXPECT_NE(request.find("#DeletePortMapping\""), std::string::npos) << request;
    EXPECT_NE(request.find("<NewExternalPort>7781</NewExternalPort>"), std::string::npos) << request;
}
