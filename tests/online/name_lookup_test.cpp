// Name lookups that never hold the caller: addresses answer at once, names
// answer "still looking" until the worker's lookup ends, then its result
// once; a failed name is looked up afresh on the next ask.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <thread>
#include "online/name_lookup.h"

namespace {

// Asks until the answer is not "still looking" (bounded); counts the waits.
int ask_until_done(const char* host, uint16_t port, QnetEndpoint* out, int* waits) {
    for (int i = 0; i < 2000; ++i) {
        int rc = qnet_resolve_ipv4_async(host, port, out);
        if (rc != 1) return rc;
        ++*waits;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 1;
}

} // namespace

TEST(NameLookup, AddressesAtOnceNamesOffTheCallersThread) {
    const struct {
        const char* host;
        int result;
        bool waits;            // answered "still looking" first
        const char* address;   // when resolved
    } cases[] = {
        {"127.0.0.1", 0, false, "127.0.0.1"},
        {"10.9.0.7", 0, false, "10.9.0.7"},
        {"localhost", 0, true, "127.0.0.1"},
        {"no-such-host.invalid", -1, true, nullptr},
    };
    for (const auto& c : cases) {
        QnetEndpoint ep{};
        int waits = 0;
        EXPECT_EQ(ask_until_done(c.host, 7777, &ep, &waits), c.result) << c.host;
        EXPECT_EQ(waits > 0, c.waits) << c.host;
        if (!c.address) continue;
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &ep.sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address) << c.host;
        EXPECT_EQ(ntohs(ep.sin_port), 7777) << c.host;
    }
    // Each ask after an answer starts a new lookup.
    QnetEndpoint ep{};
    EXPECT_EQ(qnet_resolve_ipv4_async("localhost", 7777, &ep), 1);
    int waits = 0;
    EXPECT_EQ(ask_until_done("localhost", 7777, &ep, &waits), 0);
}
