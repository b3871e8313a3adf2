// The online dialogs' UDP port helpers on the namespace's own ports: a held
// port is skipped by the guest endpoint and reported as taken.
#include "launcher/pages/pages.h"
#include "support/online/standin.h"
#include "platform/net.h"
#include <gtest/gtest.h>

TEST(PortHelpers, HeldPortIsSkippedAndReportedTaken) {
    if (!in_test_namespace()) GTEST_SKIP() << "needs the namespace's own free ports";
    char out[32] = {};
    ASSERT_EQ(qui_guest_endpoint(out, sizeof out), 0);
    EXPECT_STREQ(out, "0.0.0.0:7778");
    EXPECT_TRUE(qui_port_free(7778));

    QnetSocket held = qnet_udp_socket();
    QnetEndpoint ep{};
    ep.sin_family = AF_INET;
    ep.sin_port = htons(7778);
    ASSERT_EQ(qnet_udp_bind(held, &ep), 0);
    EXPECT_FALSE(qui_port_free(7778));
    EXPECT_EQ(qui_guest_endpoint(out, sizeof out), 0);
    EXPECT_STREQ(out, "0.0.0.0:7779");
    EXPECT_EQ(qui_port_probe(0, 0), 7777) << "a first port out of range starts at 7777";
    EXPECT_EQ(qui_port_probe(7778, 1), -1);

    char small[15];
    EXPECT_EQ(qui_guest_endpoint(small, sizeof small), -1) << "under 16 bytes";
    EXPECT_FALSE(qui_port_free(0));
    EXPECT_FALSE(qui_port_free(65536));
    qnet_udp_close(&held);
}
