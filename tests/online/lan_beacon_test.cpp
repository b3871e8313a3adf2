// LAN beacons: the private-endpoint rule, text format and parse, the heard
// table on a test clock, each interface's broadcast address, and real
// broadcasts inside the test's namespace.
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include "online/lan/lan_beacon.h"
#include "online/lan/lan_room.h"
#include "support/online/standin.h"
#include "platform/net.h"

namespace {

// Stands in for the real clock in tests that install fake_now. The now source is global, so those
// tests put it back with nullptr at their end, and the namespace tests run on real time.
uint64_t g_now;
uint64_t fake_now() { return g_now; }

// Builds a beacon for one player of two, without a password and not started, since the remaining
// fields stay zero. snprintf cuts a text that is too long to the width of its field.
QnetLanBeacon beacon(const char* id, const char* endpoint) {
    QnetLanBeacon b{};
    snprintf(b.room_id, sizeof(b.room_id), "%s", id);
    snprintf(b.endpoint, sizeof(b.endpoint), "%s", endpoint);
    snprintf(b.game, sizeof(b.game), "Boltrunner");
    snprintf(b.version, sizeof(b.version), "1.0");
    snprintf(b.room_name, sizeof(b.room_name), "Room");
    b.players = 1;
    b.max_players = 2;
    return b;
}

} // namespace

TEST(LanBeacon, PrivateEndpointRule) {
    struct Case {
        const char* endpoint;
        bool ok;
    } cases[] = {
        {"192.168.1.5:7777", true},   {"172.31.255.255:1", true}, {"10.0.0.1:65535", true},
        {"192.168.1.5:7777x", false}, {"192.168.1.5:0", false},   {"203.0.113.5:7777", false},
        {"172.32.0.1:7777", false},   {"127.0.0.1:7777", false},  {"192.168.1.256:7777", false},
        {":7777", false},             {"192.168.1.5:", false},    {"192.168.1.5:70000", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qnet_lan_private_endpoint_ok(c.endpoint), c.ok) << c.endpoint;
}

TEST(LanBeacon, FormatAndParse) {
    QnetLanBeacon b = beacon("lan:192.168.1.5:7777", "192.168.1.5:7777");
    snprintf(b.room_name, sizeof(b.room_name), "Two\nLines");
    // The flag is written as 0 or 1, so 5 becomes pw=1 and reads back as 1. The line break in the
    // name becomes a space, because fields are separated by line breaks.
    b.has_password = 5;
    b.started = 1;
    char text[512];
    int n = qnet_lan_beacon_format(&b, text, sizeof(text));
    EXPECT_EQ(std::string(text, static_cast<size_t>(n)),
              "QNETBC1\nANNOUNCE\nlan:192.168.1.5:7777\n192.168.1.5:7777\nBoltrunner\n1.0\nTwo Lines\n"
              "pw=1 players=1 max=2 started=1\n");
    QnetLanBeacon back;
    ASSERT_EQ(qnet_lan_beacon_parse(text, &back), 1);
    EXPECT_STREQ(back.room_name, "Two Lines");
    EXPECT_EQ(back.has_password, 1);
    EXPECT_EQ(back.players, 1);
    EXPECT_EQ(back.max_players, 2);
    EXPECT_EQ(back.started, 1);
    EXPECT_EQ(qnet_lan_beacon_format(&b, text, 40), -1) << "does not fit";
    // Control characters leave names when a beacon is written and when one is read.
    snprintf(b.room_name, sizeof(b.room_name), "A\x1b[2J\xe2\x80\xae\xc2\x9b" "B\x7f");
    snprintf(b.game, sizeof(b.game), "G\x07\xe2\x81\xa8");
    // Only the control characters go, not the printable rest of an escape sequence: \x1b is
    // removed and [2J stays, giving A[2JB. The multi-byte sequences are UTF-8 for text direction
    // controls and a C1 control, and they are removed whole.
    ASSERT_GT(qnet_lan_beacon_format(&b, text, sizeof(text)), 0);
    ASSERT_EQ(qnet_lan_beacon_parse(text, &back), 1);
    EXPECT_STREQ(back.room_name, "A[2JB");
    EXPECT_STREQ(back.game, "G");
    // The same filter on the reading side, for text that did not pass through the formatter. The
    // literal is split before "ame" because a is a hex digit and would be taken into the escape in
    // front of it.
    const char* raw = "QNETBC1\nANNOUNCE\nid\x1b\n10.1.1.1:9\nG\xc2\x85\nV\x7f\nN\xe2\x80\xae" "ame\x1b]0;t\x07\n";
    ASSERT_EQ(qnet_lan_beacon_parse(raw, &back), 1);
    EXPECT_STREQ(back.room_id, "id");
    EXPECT_STREQ(back.game, "G");
    EXPECT_STREQ(back.version, "V");
    EXPECT_STREQ(back.room_name, "Name]0;t");
    // The id line is not empty as sent, but nothing is left of it after filtering, so the beacon
    // is refused just like one with an empty id.
    EXPECT_EQ(qnet_lan_beacon_parse("QNETBC1\nANNOUNCE\n\x1b\x7f\n10.1.1.1:9\n", &back), 0) << "no id left";
    snprintf(b.room_name, sizeof(b.room_name), "Two\nLines");
    snprintf(b.game, sizeof(b.game), "Boltrunner");
    // The last line may be missing, malformed or incomplete. The beacon is still accepted, but the
    // values are taken together or not at all: pw=1 players=2 without the rest leaves all four at
    // 0. The line ends here are CRLF, and the name must come back as N without the carriage
    // return.
    for (const char* tail : {"", "pw=x\n", "pw=1 players=2\n"}) {
        std::string t = std::string("QNETBC1\r\nANNOUNCE\r\nid\r\n10.1.1.1:9\r\nG\r\nV\r\nN\r\n") + tail;
        ASSERT_EQ(qnet_lan_beacon_parse(t.c_str(), &back), 1) << tail;
        EXPECT_EQ(back.has_password + back.players + back.max_players + back.started, 0) << tail;
        EXPECT_STREQ(back.room_name, "N");
    }
    // A loopback endpoint, a second line that merely starts with ANNOUNCE, and an empty id are
    // each enough to refuse a beacon.
    EXPECT_EQ(qnet_lan_beacon_parse("QNETBC1\nANNOUNCE\nid\n127.0.0.1:9\n", &back), 0);
    EXPECT_EQ(qnet_lan_beacon_parse("QNETBC1\nANNOUNCEX\nid\n10.1.1.1:9\n", &back), 0);
    EXPECT_EQ(qnet_lan_beacon_parse("QNETBC1\nANNOUNCE\n\n10.1.1.1:9\n", &back), 0);
    // The 511-byte cap: long fields are cut to their widths and fit.
    QnetLanBeacon big = beacon(std::string(39, 'i').c_str(), "192.168.100.100:65535");
    snprintf(big.game, sizeof(big.game), "%s", std::string(63, 'g').c_str());
    snprintf(big.room_name, sizeof(big.room_name), "%s", std::string(63, 'n').c_str());
    snprintf(big.version, sizeof(big.version), "%s", std::string(31, 'v').c_str());
    // Eleven characters per number, as wide as a 32-bit int gets, so the last line is long as
    // well.
    big.players = big.max_players = -2000000000;
    n = qnet_lan_beacon_format(&big, text, sizeof(text));
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 511);
}

TEST(LanBeacon, HeardTableOnATestClock) {
    qnet_set_now_source(fake_now);
    g_now = 1000000;
    QnetLanDiscovery d{};
    d.mode = 0;
    QnetLanBeacon first = beacon("room-0", "10.0.0.1:7777");
    qnet_lan_beacon_store(&d, &first, g_now);
    // The age limit includes its end: 5000 ms still counts, and one more millisecond drops the
    // room.
    g_now += 5000;
    EXPECT_EQ(qnet_lan_beacon_count(&d), 1) << "heard 5000 ms ago still counts";
    g_now += 1;
    EXPECT_EQ(qnet_lan_beacon_count(&d), 0);
    g_now = 2000000;
    // The rooms are heard one millisecond apart, from 2000000 to 2000031, so their order of age is
    // known and the choice of slot below can be predicted.
    for (int i = 0; i < 32; ++i) {
        QnetLanBeacon b = beacon(("room-" + std::to_string(i)).c_str(), "10.0.0.1:7777");
        qnet_lan_beacon_store(&d, &b, g_now + static_cast<uint64_t>(i));
    }
    g_now += 40;
    EXPECT_EQ(qnet_lan_beacon_count(&d), 32);
    // room-0 was inserted at the start of the test, and although it had expired, the loop found
    // its id and refreshed the slot. That makes 1 + 31 inserts, not 33.
    EXPECT_EQ(d.inserts, 32);
    // A known id only refreshes its slot.
    QnetLanBeacon again = beacon("room-0", "10.0.0.9:7777");
    // Heard again at 2000040, room-0 is now the newest, which leaves room-1 in slot 1 as the
    // oldest.
    qnet_lan_beacon_store(&d, &again, g_now);
    EXPECT_STREQ(d.slots[0].endpoint, "10.0.0.9:7777");
    EXPECT_EQ(qnet_lan_beacon_count(&d), 32);
    // While every room was heard within two seconds a 33rd is dropped.
    QnetLanBeacon extra = beacon("room-32", "10.0.0.1:7777");
    qnet_lan_beacon_store(&d, &extra, g_now);
    // The oldest entry is 39 ms old, so none may be evicted: the newcomer is counted as dropped
    // and slot 1 keeps its room.
    EXPECT_EQ(d.dropped, 1u);
    EXPECT_STREQ(d.slots[1].room_id, "room-1");
    // Later it replaces the slot heard longest ago (room-1 now).
    g_now += QNET_LAN_BEACON_KEEP_MS;
    // The same beacon again after the keep time. room-1 was last heard 39 ms longer ago than that
    // and gives up its slot, and dropped does not rise.
    qnet_lan_beacon_store(&d, &extra, g_now);
    EXPECT_STREQ(d.slots[1].room_id, "room-32");
    EXPECT_EQ(d.dropped, 1u);
    QnetLanBeacon out;
    EXPECT_EQ(qnet_lan_beacon_at(&d, 1, &out), 1);
    EXPECT_STREQ(out.room_id, "room-32");
    // Valid indexes run from 0 to one less than the count, here 31.
    EXPECT_EQ(qnet_lan_beacon_at(&d, 32, &out), 0);
    EXPECT_EQ(qnet_lan_beacon_at(&d, -1, &out), 0);
    qnet_set_now_source(nullptr);
}

// A neighbour floods 40 room names a second for 10 s (the same 40 again and
// again, or new ones every time) while the real room beacons once a second:
// the real room stays listed throughout and the refused beacons are counted.
TEST(LanBeacon, FloodOfNamesCannotHideARoom) {
    qnet_set_now_source(fake_now);
    for (bool fresh : {false, true}) {
        g_now = 3000000;
        QnetLanDiscovery d{};
        QnetLanBeacon real = beacon("lan:192.168.1.5:7777", "192.168.1.5:7777");
        // Stored before the flood begins, so the room already has a slot to defend.
        qnet_lan_beacon_store(&d, &real, g_now);
        int sent = 0;
        // A step of 25 ms gives 40 forged beacons a second and 400 over the run.
        for (int ms = 0; ms < 10000; ms += 25) {
            g_now = 3000000 + static_cast<uint64_t>(ms);
            // The real beacon goes in ahead of the forged one for the same tick. Its entry is
            // therefore at most 975 ms old when a forged beacon looks for a slot, well inside the
            // two seconds during which an entry cannot be replaced.
            if (ms % 1000 == 0) qnet_lan_beacon_store(&d, &real, g_now);
            // Either 400 different names or the same 40 in turn. Both are more than the 32 slots
            // can hold, so the table fills and beacons have to be refused.
            int name = fresh ? sent : sent % 40;
            QnetLanBeacon forged = beacon(("flood-" + std::to_string(name)).c_str(), "10.6.6.6:7777");
            qnet_lan_beacon_store(&d, &forged, g_now);
            ++sent;
            bool listed = false;
            QnetLanBeacon out;
            // Walks the listed rooms until the index runs out. This is done after each forged
            // beacon, so even a brief disappearance fails the test.
            for (int i = 0; qnet_lan_beacon_at(&d, i, &out); ++i) listed = listed || strcmp(out.room_id, real.room_id) == 0;
            ASSERT_TRUE(listed) << (fresh ? "fresh" : "repeated") << " names, at " << ms << " ms";
        }
        EXPECT_EQ(qnet_lan_beacon_count(&d), QNET_LAN_BEACON_SLOTS);
        EXPECT_GT(d.dropped, 0u) << (fresh ? "fresh" : "repeated");
    }
    qnet_set_now_source(nullptr);
}

TEST(LanBeacon, LinkBroadcastAddress) {
    struct Case {
        uint32_t address, netmask, reported, sent_to;
    } cases[] = {
        {0x0A090001, 0xFFFFFF00, 0x0A0900FF, 0x0A0900FF}, // the reported broadcast
        {0x0A090001, 0xFFFFFF00, 0x0A090001, 0x0A0900FF}, // none set: reports the address itself
        {0x0A090001, 0xFFFFFF00, 0, 0x0A0900FF},          // none reported at all
        {0xC0A80105, 0xFFFF0000, 0xC0A80105, 0xC0A8FFFF},
        {0xAC100203, 0xFFFFFFF0, 0xAC10020F, 0xAC10020F},
        {0x0A090001, 0xFFFFFF00, 0xFFFFFFFF, 0},          // the limited broadcast goes out anyway
        {0x0A090001, 0xFFFFFFFE, 0x0A090001, 0},          // a /31 has no broadcast address
        {0x0A090001, 0xFFFFFFFF, 0x0A090001, 0},
        {0x0A090001, 0, 0x0A090001, 0},                   // no netmask
    };
    for (const Case& k : cases)
        EXPECT_EQ(qnet_lan_link_broadcast(k.address, k.netmask, k.reported), k.sent_to)
            << std::hex << k.address << " mask " << k.netmask << " reported " << k.reported;
}

// Two programs on one machine and a link without a default route: the
// limited broadcast cannot leave, so the link's broadcast must reach every
// listener (a datagram to the machine's own address would reach only one,
// and never the other end of the cable), whether or not the address was
// given a broadcast address.
TEST(LanBeaconNetns, EveryListenerHearsALinkWithoutADefaultRoute) {
    if (!in_test_namespace()) GTEST_SKIP() << "broadcasts only inside netns_run.sh";
    // With "brd +" the ip tool sets the broadcast address from the prefix. Without it the
    // interface has none set, and the sender has to work it out.
    for (const char* brd : {"", "brd + "}) {
        SCOPED_TRACE(std::string("ip addr add 10.9.0.1/24 ") + brd);
        // set -e makes the shell stop at the first command that fails, so a half-built link does
        // not pass as success. No default route is added, unlike in the next test.
        ASSERT_EQ(run_shell(std::string("set -e; ip link add va type veth peer name vap; ip addr add 10.9.0.1/24 ") +
                            brd + "dev va; ip link set va up; ip link set vap up"),
                  0);
        ASSERT_EQ(wait_carrier("va vap"), 0);
        QnetLanDiscovery* listener[2] = {};
        QnetLanDiscovery* sender = nullptr;
        // Both listeners are open before the send, since a broadcast is not kept for sockets that
        // open later.
        ASSERT_EQ(qnet_lan_beacon_listen(&listener[0], 0), 0);
        ASSERT_EQ(qnet_lan_beacon_listen(&listener[1], 0), 0);
        ASSERT_EQ(qnet_lan_beacon_open_sender(&sender, 0), 0);
        QnetLanBeacon b = beacon("lan:10.9.0.1:7777", "10.9.0.1:7777");
        ASSERT_EQ(qnet_lan_beacon_set(sender, &b), 0);
        EXPECT_EQ(qnet_lan_beacon_send(sender), 0) << "the link's broadcast went out";
        EXPECT_EQ(sender->last_error, 0);
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        // Just one room is announced, so a listener counts at most 1 and a sum of 2 means that
        // both have heard it.
        auto heard = [&] { return qnet_lan_beacon_count(listener[0]) + qnet_lan_beacon_count(listener[1]); };
        while (heard() < 2 && std::chrono::steady_clock::now() < end) {
            for (QnetLanDiscovery* l : listener) qnet_lan_beacon_poll(l);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(qnet_lan_beacon_count(listener[0]), 1);
        EXPECT_EQ(qnet_lan_beacon_count(listener[1]), 1);
        qnet_lan_close(&sender);
        qnet_lan_close(&listener[0]);
        qnet_lan_close(&listener[1]);
        // Deleting one end of a veth pair removes the other, so the second round can create the
        // same names again.
        EXPECT_EQ(run_shell("ip link del va"), 0);
    }
}

TEST(LanBeaconNetns, BroadcastIsHeardAndDropsOut) {
    if (!in_test_namespace()) GTEST_SKIP() << "broadcasts only inside netns_run.sh";
    // Here the link does have a default route, so the limited broadcast has a way out.
    ASSERT_EQ(run_shell("set -e; ip link add va type veth peer name vap; ip addr add 10.9.0.1/24 dev va; "
                        "ip link set va up; ip link set vap up; ip route add default via 10.9.0.2"),
              0);
    ASSERT_EQ(wait_carrier("va vap"), 0);
    QnetLanDiscovery* listener = nullptr;
    QnetLanDiscovery* sender = nullptr;
    ASSERT_EQ(qnet_lan_beacon_listen(&listener, 0), 0);
    ASSERT_EQ(qnet_lan_beacon_open_sender(&sender, 0), 0);
    QnetLanBeacon loop = beacon("lan:127.0.0.1:7777", "127.0.0.1:7777");
    EXPECT_EQ(qnet_lan_beacon_set(sender, &loop), -1) << "loopback is never announced";
    EXPECT_EQ(qnet_lan_beacon_set(listener, &loop), -1);
    QnetLanBeacon b = beacon("lan:10.9.0.1:7777", "10.9.0.1:7777");
    ASSERT_EQ(qnet_lan_beacon_set(sender, &b), 0);

    auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    int sends = 0;
    while (qnet_lan_beacon_count(listener) == 0 && elapsed() < 1500) {
        // A send returns 0 even when nothing is due yet, so its result cannot be counted. A
        // changed next_send_ms is what shows that a broadcast really went out.
        uint64_t before = sender->next_send_ms;
        ASSERT_EQ(qnet_lan_beacon_send(sender), 0);
        if (sender->next_send_ms != before) ++sends;
        qnet_lan_beacon_poll(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(qnet_lan_beacon_count(listener), 1) << "heard within 1.5 s";
    EXPECT_EQ(sends, 1) << "one broadcast, sent at once";
    QnetLanBeacon heard;
    ASSERT_EQ(qnet_lan_beacon_at(listener, 0, &heard), 1);
    EXPECT_STREQ(heard.endpoint, "10.9.0.1:7777");
    // Setting the beacon again sends at once, inside the 1000 ms period.
    uint64_t next = sender->next_send_ms;
    ASSERT_EQ(qnet_lan_beacon_set(sender, &b), 0);
    ASSERT_EQ(qnet_lan_beacon_send(sender), 0);
    EXPECT_GE(sender->next_send_ms, next);
    EXPECT_NE(sender->next_send_ms, 0u);
    // Stop sending: the room drops out 5 s after its last beacon.
    for (int i = 0; i < 30; ++i) {
        // About 300 ms of polling takes in the beacon just sent. heard_ms is read after this, so
        // that it holds the time of the last beacon and not of the one before.
        qnet_lan_beacon_poll(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    uint64_t last = listener->heard_ms[0];
    // The limit of 9 s, counted from the first send, ends the loop if the room never drops out.
    while (qnet_lan_beacon_count(listener) == 1 && elapsed() < 9000) {
        qnet_lan_beacon_poll(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(qnet_lan_beacon_count(listener), 0);
    // Measured on the clock that stamps heard_ms. The extra 300 ms allows for the 50 ms steps of
    // the loop and for scheduling delays.
    EXPECT_GE(qnet_now_ms() - last, 5000u);
    EXPECT_LE(qnet_now_ms() - last, 5300u);
    qnet_lan_close(&sender);
    qnet_lan_close(&listener);
}
