// Ranking of local addresses, the adapters of a namespace with veth pairs,
// the default-route address and the free UDP port search.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <string>
#include <vector>
#include "online/local_address.h"
#include "support/online/standin.h"
#include "platform/net.h"
#include "platform/net_local.h"

namespace {

// Checks how adapter addresses are classed, ordered and cut to a capacity, then the same ranking
// on real veth links, then the search for a free UDP port. Addresses are host-order integers, and
// ranked() turns the result back into text so that an expected order reads as a list of strings.
// The two tests that depend on interfaces or ports skip themselves outside the test namespace. The
// namespace test builds its links and route step by step, so its later counts depend on the
// earlier commands.
uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

QnetAdapterAddress row(const char* address, const char* name) {
    QnetAdapterAddress r{};
    r.address = ip(address);
    snprintf(r.name, sizeof(r.name), "%s", name);
    return r;
}

// The total may exceed the capacity, so reading stops at whichever is smaller. A null route is
// passed on as "no default route" with address 0.
std::vector<std::string> ranked(std::vector<QnetAdapterAddress> rows, const char* route, int capacity, int* total,
                                std::vector<std::string>* names = nullptr) {
    // Holds at least one element, so the pointer handed over is usable even for capacity 0.
    std::vector<QnetLocalAddress> out(capacity > 0 ? capacity : 1);
    *total = qnet_local_address_rank(rows.data(), static_cast<int>(rows.size()), route != nullptr,
                                     route ? ip(route) : 0, out.data(), capacity);
    std::vector<std::string> addrs;
    for (int i = 0; i < *total && i < capacity; ++i) {
        addrs.push_back(out[i].address);
        if (names) names->push_back(out[i].name);
    }
    return addrs;
}

} // namespace

TEST(LocalAddressRank, OrderClassesAndDuplicates) {
    EXPECT_EQ(qnet_address_class(ip("10.1.2.3")), 0);
    EXPECT_EQ(qnet_address_class(ip("172.16.0.1")), 0);
    EXPECT_EQ(qnet_address_class(ip("172.31.255.1")), 0);
    EXPECT_EQ(qnet_address_class(ip("172.32.0.1")), 2);
    EXPECT_EQ(qnet_address_class(ip("192.168.9.9")), 0);
    EXPECT_EQ(qnet_address_class(ip("100.64.0.1")), 1);
    EXPECT_EQ(qnet_address_class(ip("100.127.255.1")), 1);
    EXPECT_EQ(qnet_address_class(ip("100.128.0.1")), 2);
    EXPECT_EQ(qnet_address_class(ip("169.254.3.4")), 3);
    EXPECT_EQ(qnet_address_class(ip("127.0.0.1")), 4);

    int total = 0;
    // All three are class 0: the route's address comes first, and the rest follow in ascending
    // order, not in input order.
    auto a = ranked({row("172.20.0.1", "virtual"), row("10.0.0.5", "wired"), row("192.168.1.20", "wifi")},
                    "192.168.1.20", 8, &total);
    EXPECT_EQ(a, (std::vector<std::string>{"192.168.1.20", "10.0.0.5", "172.20.0.1"}));

    std::vector<std::string> names;
    a = ranked({row("127.0.0.1", "lo"), row("169.254.1.1", "ll"), row("8.8.4.4", "pub"), row("100.64.0.5", "cg"),
                row("10.0.0.5", "zeta"), row("10.0.0.5", "alpha"), row("0.1.2.3", "zero"), row("224.0.0.1", "mc"),
                row("255.255.255.255", "bc")},
               nullptr, 8, &total, &names);
    EXPECT_EQ(a, (std::vector<std::string>{"10.0.0.5", "100.64.0.5", "8.8.4.4", "169.254.1.1", "127.0.0.1"}));
    EXPECT_EQ(names[0], "alpha") << "a shared address keeps the name that sorts first";

    a = ranked({row("10.0.0.1", "a"), row("10.0.0.2", "b"), row("10.0.0.3", "c"), row("10.0.0.4", "d"),
                row("10.0.0.5", "")},
               nullptr, 2, &total);
    // The total counts what was found, not what fitted, and the row with an empty name counts too.
    EXPECT_EQ(total, 5);
    EXPECT_EQ(a.size(), 2u);
    QnetLocalAddress none[1];
    EXPECT_EQ(qnet_local_address(nullptr, 1), -1);
    (void)none;
}

TEST(LocalAddressNetns, AdaptersOfTheNamespaceRankedWithTheDefaultRoute) {
    if (!in_test_namespace()) GTEST_SKIP() << "changes interfaces: runs only inside netns_run.sh";
    // Both ends of va, vb and vc are raised because a veth end has carrier only while its peer is
    // up; vd stays down for now.
    const char* setup =
        "set -e; "
        "ip link add va type veth peer name vap; ip addr add 10.9.0.1/24 dev va; ip link set va up; ip link set vap up; "
        "ip link add vb type veth peer name vbp; ip addr add 192.168.50.1/24 dev vb; ip link set vb up; ip link set vbp up; "
        "ip link add vc type veth peer name vcp; ip addr add 100.64.0.5/24 dev vc; ip link set vc up; ip link set vcp up; "
        "ip link add vd type veth peer name vdp; ip addr add 169.254.1.1/16 dev vd";
    ASSERT_EQ(run_shell(setup), 0);
    ASSERT_EQ(wait_carrier("va vb vc"), 0);
    QnetLocalAddress out[8];
    int n = qnet_local_address(out, 8);
    std::vector<std::string> got;
    for (int i = 0; i < n && i < 8; ++i) got.push_back(out[i].address);
    EXPECT_EQ(got, (std::vector<std::string>{"10.9.0.1", "192.168.50.1", "100.64.0.5", "127.0.0.1"}))
        << "the down adapter contributes nothing; no default route";
    EXPECT_STREQ(out[0].name, "va");

    ASSERT_EQ(run_shell("ip route add default via 192.168.50.2"), 0);
    n = qnet_local_address(out, 2);
    // Four addresses exist (va, vb, vc and loopback) although only two fit. The gateway lies in
    // vb's /24, which makes vb's address the default-route one.
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(out[0].address, "192.168.50.1") << "the default route first";
    EXPECT_STREQ(out[1].address, "10.9.0.1");

    ASSERT_EQ(run_shell("ip link set vd up; ip link set vdp up"), 0);
    ASSERT_EQ(wait_carrier("vd"), 0);
    EXPECT_EQ(qnet_local_address(out, 2), 5);
}

TEST(FreeUdpPort, StartTriesAndUsedPortsSkipped) {
    if (!in_test_namespace()) GTEST_SKIP() << "needs the namespace's own free ports";
    // Start 0 selects the default start port, 7777.
    EXPECT_EQ(qnet_udp_find_free_port(0, 32), 7777);
    QnetSocket held = qnet_udp_socket();
    QnetEndpoint ep{};
    // The address stays zero, which is INADDR_ANY, so the port is taken on all local addresses.
    ep.sin_family = AF_INET;
    ep.sin_port = htons(7777);
    ASSERT_EQ(qnet_udp_bind(held, &ep), 0);
    EXPECT_EQ(qnet_udp_find_free_port(7777, 32), 7778);
    // One try covers 7777 alone, and that port is held.
    EXPECT_EQ(qnet_udp_find_free_port(7777, 1), -1);
    QnetSocket top = qnet_udp_socket();
    ep.sin_port = htons(65535);
    ASSERT_EQ(qnet_udp_bind(top, &ep), 0);
    EXPECT_EQ(qnet_udp_find_free_port(65535, 32), -1) << "never beyond 65535";
    qnet_udp_close(&top);
    EXPECT_EQ(qnet_udp_find_free_port(65535, 32), 65535);
    qnet_udp_close(&held);
}
