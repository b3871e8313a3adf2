// Peer session: handshake, learning the peer, input rows, control queues,
// peer liveness and delay changes, against a second session or the scripted
// wire peer.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "netplay/session.h"
#include "support/netplay/session_pair.h"
#include "support/netplay/wire_peer.h"

namespace {

// The host knows the guest's endpoint, so its first HELLO reaches the guest
// before START. (A learning host sends its HELLO before it knows anyone.)
TEST(SessionHandshake, TwoSessionsRunAndGuestAdoptsHostDelay) {
    std::string a = loopback(free_udp_port()), b = loopback(free_udp_port());
    TestSession host(2, 0, 4), guest(2, 1, 2);
    ASSERT_TRUE(host.connect(a, b));
    ASSERT_TRUE(guest.connect(b, a));
    // The wait below allows 2000 ms but the check after it allows less than 500, so a slow
    // handshake shows up as a time and not just as a timeout.
    uint64_t t0 = qnet_now_ms();
    ASSERT_TRUE(pump_until({host.s, guest.s},
                           [&] { return qnet_session_is_running(host.s) && qnet_session_is_running(guest.s); }, 2000));
    EXPECT_LT(qnet_now_ms() - t0, 500u);
    // The guest was built with delay 2 and the host with 4: the host's value wins.
    EXPECT_EQ(4, qnet_session_input_delay(guest.s));
    EXPECT_EQ(0u, qnet_session_tick(guest.s));
}

TEST(SessionHandshake, HelloWithOtherSeatCountNeverAdvances) {
    std::string a = loopback(free_udp_port());
    TestSession guest(2, 1, 2);
    WirePeer host(0);
    ASSERT_TRUE(guest.connect(a, host.endpoint_text()));
    host.aim(a);
    for (int i = 0; i < 10; ++i) {
        // Three seats against the guest's two. Ten rounds of about 20 ms give the guest repeated
        // chances to take the HELLO, and its state must still be 1 afterwards.
        host.hello(3, 2);
        qnet_session_pump(guest.s);
        host.poll(20);
    }
    EXPECT_EQ(1, qnet_session_state(guest.s));
    host.hello(2, 2);
    // The result is not tested here because the next line checks the state itself and reports the
    // value on failure.
    pump_until({guest.s}, [&] { return qnet_session_state(guest.s) == 2; }, 500);
    EXPECT_EQ(2, qnet_session_state(guest.s));
}

TEST(SessionHandshake, GuestRepeatsReadyUntilLateStart) {
    std::string a = loopback(free_udp_port());
    TestSession guest(2, 1, 2);
    WirePeer host(0);
    ASSERT_TRUE(guest.connect(a, host.endpoint_text()));
    host.aim(a);
    host.hello(2, 2);
    // Each READY was sent by the pump before the poll that took it: no earlier
    // than that pump began, no later than it arrived. A late poll (a loaded
    // machine) delays arrivals but not those starts.
    std::vector<uint64_t> sent_from;
    // At one READY per 100 ms, 650 ms hold about seven; the bounds of 3 and 8 below leave room for
    // a slow machine.
    uint64_t end = qnet_now_ms() + 650;
    while (qnet_now_ms() < end) {
        const uint64_t pumped = qnet_now_ms();
        qnet_session_pump(guest.s);
        host.poll(5);
        // Keeps sent_from parallel to host.received. resize gives the new entries this round's
        // pump start and leaves older entries alone, so sent_from[i] is the earliest time message
        // i can have been sent.
        sent_from.resize(host.received.size(), pumped);
    }
    // Repeated about every 100 ms: never faster (timing under load may make it slower).
    int readies = host.count(QNET_MSG_READY);
    EXPECT_GE(readies, 3);
    EXPECT_LE(readies, 8);
    const uint64_t* prev = nullptr;
    for (size_t i = 0; i < host.received.size(); ++i) {
        if (host.received[i].msg->type != QNET_MSG_READY) continue;
        if (prev) {
            // Arrival of this READY minus the earliest sending time of the previous one can
            // overstate the real gap but not understate it. A late poll therefore cannot fail the
            // check, and 90 leaves 10 ms of slack below the nominal 100.
            EXPECT_GE(host.received[i].at_ms - *prev, 90u) << "READY " << i << " came too soon after the last";
        }
        // The pointer stays valid because sent_from no longer grows once the loop above has ended.
        prev = &sent_from[i];
    }
    EXPECT_FALSE(qnet_session_is_running(guest.s));
    host.start(0);
    ASSERT_TRUE(pump_until({guest.s}, [&] { return qnet_session_is_running(guest.s); }, 500));
    EXPECT_EQ(0u, qnet_session_tick(guest.s));
    // The test neither samples nor pumps after the wait, so the INPUT counted here was sent while
    // pump_until ran.
    host.poll(30);
    EXPECT_GE(host.count(QNET_MSG_INPUT), 1);
}

TEST(SessionHandshake, HostAnswersEveryLateReadyWithStart) {
    std::string a = loopback(free_udp_port());
    TestSession hs(2, 0, 2);
    WirePeer guest(1);
    ASSERT_TRUE(hs.connect(a, ""));
    guest.aim(a);
    guest.hello(2, 2);
    guest.ready();
    ASSERT_TRUE(pump_until({hs.s}, [&] { return qnet_session_is_running(hs.s); }, 500));
    guest.poll(30);
    ASSERT_EQ(1, guest.count(QNET_MSG_START));
    for (int i = 0; i < 3; ++i) {
        guest.ready();
        // A predicate that returns false makes pump_until run its full time. Here each READY gets
        // 20 ms of its own, so that three READYs give three answers.
        pump_until({hs.s}, [] { return false; }, 20);
    }
    guest.poll(30);
    // The count is cumulative since the peer's records are not cleared: one START from the
    // handshake plus three for the repeated READYs.
    EXPECT_EQ(4, guest.count(QNET_MSG_START));
    EXPECT_EQ(0u, guest.last(QNET_MSG_START)->start_tick);
}

TEST(SessionLink, StrangerCannotClaimAndSecondSenderIsIgnored) {
    std::string a = loopback(free_udp_port());
    TestSession hs(2, 0, 2);
    ASSERT_TRUE(hs.connect(a, ""));
    WirePeer stranger(1, 99), guest(1), second(1);
    stranger.aim(a);
    guest.aim(a);
    second.aim(a);
    // The stranger completes the whole HELLO and READY exchange, so the session id is what it is
    // refused for.
    stranger.hello(2, 2);
    stranger.ready();
    pump_until({hs.s}, [] { return false; }, 30);
    EXPECT_EQ(1, qnet_session_state(hs.s)) << "a datagram with another session id was taken";
    guest.hello(2, 2);
    guest.ready();
    ASSERT_TRUE(pump_until({hs.s}, [&] { return qnet_session_is_running(hs.s); }, 500));
    QnetSessionStats st;
    qnet_session_stats(hs.s, &st);
    // The guest sends nothing between this reading and the next one, so any increase would come
    // from the second sender.
    uint64_t before = st.datagrams_received;
    // This peer uses the same seat and session id as the adopted guest and differs in its address.
    second.hello(2, 2);
    second.bye();
    pump_until({hs.s}, [] { return false; }, 30);
    qnet_session_stats(hs.s, &st);
    EXPECT_EQ(before, st.datagrams_received);
    // With a timeout of 0 silence does not count, so this would turn true through a BYE. The
    // second sender's BYE must not end the guest's link.
    EXPECT_FALSE(qnet_session_peer_gone(hs.s, 0));
    guest.poll(30);
    stranger.poll(5);
    second.poll(5);
    EXPECT_GT(guest.count(QNET_MSG_START), 0);
    EXPECT_EQ(0, stranger.count(QNET_MSG_START) + stranger.count(QNET_MSG_INPUT));
    EXPECT_EQ(0, second.count(QNET_MSG_INPUT));
}

// Someone who knows the session id sends a HELLO from one address and a
// READY from another: neither address completed the handshake, so the host
// neither starts nor adopts; the real guest, which sends both, is adopted,
// and later HELLOs from anyone else are counted and dropped.
TEST(SessionLink, ForgedPairFromTwoAddressesCannotClaim) {
    std::string a = loopback(free_udp_port());
    TestSession hs(2, 0, 2);
    ASSERT_TRUE(hs.connect(a, ""));
    // All three claim seat 1 with the right session id, so the address is what tells them apart.
    WirePeer hello_only(1), ready_only(1), guest(1);
    for (WirePeer* p : {&hello_only, &ready_only, &guest}) p->aim(a);
    hello_only.hello(2, 2);
    ready_only.ready();
    ready_only.hello(3, 2); // another seat count is no HELLO of this match
    ready_only.ready();
    pump_until({hs.s}, [] { return false; }, 50);
    EXPECT_FALSE(qnet_session_is_running(hs.s));
    QnetSessionStats st;
    qnet_session_stats(hs.s, &st);
    EXPECT_EQ(0u, st.datagrams_received) << "nothing handled before a handshake completed";
    guest.hello(2, 2);
    guest.ready();
    ASSERT_TRUE(pump_until({hs.s}, [&] { return qnet_session_is_running(hs.s); }, 500));
    for (int i = 0; i < 3; ++i) hello_only.hello(2, 2);
    hello_only.ready();
    pump_until({hs.s}, [] { return false; }, 50);
    qnet_session_stats(hs.s, &st);
    // Three HELLOs and one READY sent after the guest was adopted. The four datagrams sent before
    // adoption are not in this count; with them it would be 8.
    EXPECT_EQ(4u, st.strangers_dropped);
    guest.poll(30);
    hello_only.poll(5);
    ready_only.poll(5);
    EXPECT_GT(guest.count(QNET_MSG_START), 0);
    EXPECT_EQ(0, hello_only.count(QNET_MSG_START) + ready_only.count(QNET_MSG_START));
}

TEST(SessionLink, PeerWithPortZeroIsRefused) {
    TestSession g(2, 1, 2);
    // A peer address without a usable port makes connect fail, and the session stays in state 0
    // instead of waiting for an answer.
    EXPECT_FALSE(g.connect(loopback(free_udp_port()), "127.0.0.1:0"));
    EXPECT_EQ(0, qnet_session_state(g.s));
}

// A guest session running against the scripted host, at tick `tick`.
struct RunningGuest {
    std::string addr = loopback(free_udp_port());
    TestSession guest;
    WirePeer host{0};
    // Brings the guest to the running state by sending HELLO and START back to back, without
    // waiting for its READY. The host announces the same delay the guest was built with, so
    // adopting it changes nothing. The checks are EXPECTs because gtest's ASSERT macros cannot be
    // used in a constructor.
    explicit RunningGuest(uint8_t delay) : guest(2, 1, delay) {
        EXPECT_TRUE(guest.connect(addr, host.endpoint_text()));
        host.aim(addr);
        host.hello(2, delay);
        host.start(0);
        EXPECT_TRUE(pump_until({guest.s}, [&] { return qnet_session_is_running(guest.s); }, 500));
    }
    // Sends all rows in one INPUT message and then pumps the guest for 15 ms, so that a check
    // right after the call sees the rows already accepted or refused.
    void deliver(const std::vector<QnetInputRow>& rows) {
        host.input(rows);
        pump_until({guest.s}, [] { return false; }, 15);
    }
};

TEST(SessionInput, DelayTwoPrefillsNeutralRowsAndSamplesAhead) {
    RunningGuest g(2);
    // With delay 2 the sample taken at tick 0 becomes row 2. Rows 0 and 1 have no sample behind
    // them and exist as empty rows.
    ASSERT_EQ(1, qnet_session_sample_local(g.guest.s, 0));
    QnetInputRow r;
    for (uint32_t t : {0u, 1u}) {
        ASSERT_EQ(1, qnet_session_row(g.guest.s, 1, t, &r));
        EXPECT_EQ(0, r.length);
    }
    ASSERT_EQ(1, qnet_session_row(g.guest.s, 1, 2, &r));
    EXPECT_EQ(0, memcmp(r.data, TestSession::sample_for(0, g.guest.salt).data, 2));
    // The session is still at tick 0, so tick 1 is refused. The sample count of 2 further down
    // shows that the refused call did not ask for a sample.
    EXPECT_EQ(0, qnet_session_sample_local(g.guest.s, 1)) << "not the current tick";
    qnet_session_set_tick(g.guest.s, 1);
    ASSERT_EQ(1, qnet_session_sample_local(g.guest.s, 1));
    ASSERT_EQ(1, qnet_session_row(g.guest.s, 1, 3, &r));
    EXPECT_EQ(0, memcmp(r.data, TestSession::sample_for(1, g.guest.salt).data, 2));
    EXPECT_EQ(2u, g.guest.samples);
    // The guest is not pumped after its second sample, so row 3 (tick 1 plus delay 2) must have
    // been sent by the sampling call itself.
    g.host.poll(30);
    const QnetMessage* in = g.host.last(QNET_MSG_INPUT);
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(3u, in->rows[in->row_count - 1].tick);
}

TEST(SessionInput, RowAcceptanceRules) {
    RunningGuest g(2);
    // The ages and distances below are measured from this tick: row 250 is 200 ahead and row 30 is
    // 20 behind.
    qnet_session_set_tick(g.guest.s, 50);
    QnetInputRow r;
    g.deliver({make_row(250, {1})});
    EXPECT_EQ(0, qnet_session_remote_row(g.guest.s, 0, 250, &r)) << "200 ticks ahead";
    g.deliver({make_row(30, {2})});
    EXPECT_EQ(1, qnet_session_remote_row(g.guest.s, 0, 30, &r)) << "20 old but newest";
    // Row 55 comes first in the message and becomes the newest, so row 29 is judged as an old row
    // that is not the newest.
    g.deliver({make_row(55, {3}), make_row(29, {4})});
    EXPECT_EQ(1, qnet_session_remote_row(g.guest.s, 0, 29, &r)) << "20 old and not newest: a late row fills its gap";
    EXPECT_EQ(1, qnet_session_remote_row(g.guest.s, 0, 55, &r));
    QnetSessionStats stats;
    g.deliver({make_row(55, {3})});
    qnet_session_stats(g.guest.s, &stats);
    EXPECT_EQ(0u, stats.corrupt_rows) << "an equal repeat is the usual redundancy";
    // Two kinds of difference from the stored {3}: this one changes length and content, the next
    // one content alone. Both must count as corrupt and leave the first copy in place.
    g.deliver({make_row(55, {9, 9})});
    g.deliver({make_row(55, {2})});
    ASSERT_EQ(1, qnet_session_remote_row(g.guest.s, 0, 55, &r));
    EXPECT_EQ(1, r.length);
    EXPECT_EQ(3, r.data[0]) << "a differing repeat replaced the first copy";
    qnet_session_stats(g.guest.s, &stats);
    EXPECT_EQ(2u, stats.corrupt_rows) << "differing repeats are counted as corrupt";
    uint32_t newest = 0;
    ASSERT_EQ(1, qnet_session_remote_newest(g.guest.s, 0, &newest));
    // Still 55: the refused row 250 did not move the newest mark.
    EXPECT_EQ(55u, newest);
    EXPECT_LT(qnet_session_row_age_ms(g.guest.s, 0, 55), 1000u);
    // 0xFFFFFFFF stands for no age. Row 56 has not arrived, and seat 1 in the next check is the
    // guest's own seat, whose rows do not come from the peer.
    EXPECT_EQ(0xFFFFFFFFu, qnet_session_row_age_ms(g.guest.s, 0, 56));
    EXPECT_EQ(0xFFFFFFFFu, qnet_session_row_age_ms(g.guest.s, 1, 55));
    qnet_session_set_tick(g.guest.s, 150);
    // Both sides of the age limit in one message: 150 - 86 = 64 is still taken, 150 - 85 = 65 is
    // not.
    g.deliver({make_row(86, {5}), make_row(85, {6})});
    EXPECT_EQ(1, qnet_session_remote_row(g.guest.s, 0, 86, &r)) << "64 old";
    EXPECT_EQ(0, qnet_session_remote_row(g.guest.s, 0, 85, &r)) << "65 old: past any correction";
}

// The peer sends again every row after the acknowledged one, so a row lost
// behind newer ones is acknowledged only once it came.
TEST(SessionInput, AckIsTheLastRowHeldWithoutAGap) {
    RunningGuest g(2);
    qnet_session_set_tick(g.guest.s, 8);
    std::vector<QnetInputRow> rows;
    // Rows 0 to 10 without 6, so the guest holds 0 to 5 and, behind the gap, 7 to 10.
    for (uint32_t t = 0; t <= 10; ++t)
        if (t != 6) rows.push_back(make_row(t, {static_cast<uint8_t>(t)}));
    g.deliver(rows);
    // Pumps long enough for the guest to send a fresh INPUT and reads the acknowledgement from the
    // last one received. 0xFFFFFFFF means that no INPUT came, which matches neither expected
    // value.
    auto ack = [&] {
        pump_until({g.guest.s}, [] { return false; }, 40);
        g.host.poll(30);
        const QnetMessage* in = g.host.last(QNET_MSG_INPUT);
        return in ? in->ack_tick : 0xFFFFFFFFu;
    };
    EXPECT_EQ(5u, ack()) << "not 10: row 6 is missing";
    g.deliver({make_row(6, {6})});
    // Filling the gap moves the acknowledgement from 5 straight to 10, because rows 7 to 10 were
    // kept while 6 was missing.
    EXPECT_EQ(10u, ack());
}

// The round trip runs from a row's first sending to the peer's
// acknowledgement of it: the row going out again meanwhile does not restart
// it, and an acknowledgement that does not advance is no new sample.
TEST(SessionInput, RoundTripRunsFromARowsFirstSendingToItsAcknowledgement) {
    RunningGuest g(2);
    EXPECT_EQ(0u, qnet_session_rtt_ms(g.guest.s));
    // With delay 2 this sample is row 2, the row the host acknowledges below.
    ASSERT_EQ(1, qnet_session_sample_local(g.guest.s, 0));
    pump_until({g.guest.s}, [] { return false; }, 200);
    g.host.poll(20);
    ASSERT_GT(g.host.count(QNET_MSG_INPUT), 2) << "the unacknowledged row goes out again";
    // The second argument is the acknowledged tick. The row first went out before the 200 ms wait,
    // so the round trip must be at least 200; timed from its latest repeat it would be far
    // shorter.
    g.host.input({make_row(0, {1})}, 2);
    pump_until({g.guest.s}, [] { return false; }, 20);
    uint32_t rtt = qnet_session_rtt_ms(g.guest.s);
    EXPECT_GE(rtt, 200u);
    EXPECT_LT(rtt, 600u);
    pump_until({g.guest.s}, [] { return false; }, 300);
    // Row 1 is new but the acknowledgement is still 2. Had it been sampled again, the extra 300 ms
    // would change the value, hence the exact comparison below.
    g.host.input({make_row(1, {1})}, 2);
    pump_until({g.guest.s}, [] { return false; }, 20);
    EXPECT_EQ(rtt, qnet_session_rtt_ms(g.guest.s)) << "the same acknowledgement again";
}

// A replay moved the tick past the rows sampled, and the peer holds them
// all: the session still sends (the newest row again), so the peer does not
// take the wait for silence.
TEST(SessionInput, TickPastTheSamplesStillSendsTheNewestRow) {
    RunningGuest g(2);
    ASSERT_EQ(1, qnet_session_sample_local(g.guest.s, 0));
    g.deliver({make_row(0, {1})});
    // Acknowledges row 2, the newest the guest has after sampling tick 0 with delay 2, so that
    // nothing is left to resend.
    g.host.input({make_row(1, {1})}, 2);
    qnet_session_set_tick(g.guest.s, 10);
    pump_until({g.guest.s}, [] { return false; }, 30);
    g.host.poll(20);
    // Throws away the messages sent before the acknowledgement was handled, so the INPUT found
    // below was sent with every sampled row already acknowledged.
    g.host.clear();
    pump_until({g.guest.s}, [] { return false; }, 60);
    g.host.poll(30);
    ASSERT_GT(g.host.count(QNET_MSG_INPUT), 0);
    const QnetMessage* in = g.host.last(QNET_MSG_INPUT);
    EXPECT_EQ(2u, in->rows[in->row_count - 1].tick) << "the newest row sampled";
}

TEST(SessionControl, FullQueueDropsAndReportsFirstAndEvery64th) {
    RunningGuest g(2);
    testing::internal::CaptureStderr();
    // 33 messages for 32 places: epochs 0 to 31 are queued and the last one is dropped, which is
    // the first drop and so is reported.
    for (int i = 0; i < 33; ++i) g.host.sync(1, static_cast<uint32_t>(i));
    pump_until({g.guest.s}, [] { return false; }, 40);
    std::string first = testing::internal::GetCapturedStderr();
    const std::string line =
        "vintrel_net: RB_SYNC dropped -- episode-control queue full (32 entries, 1 dropped this session)";
    EXPECT_NE(std::string::npos, first.find(line)) << first;
    testing::internal::CaptureStderr();
    // These bring the drops from 1 to 63 and must stay silent. The single message after them is
    // the 64th drop and is reported again.
    for (int i = 0; i < 62; ++i) g.host.sync(1, 100);
    pump_until({g.guest.s}, [] { return false; }, 40);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    testing::internal::CaptureStderr();
    g.host.sync(1, 100);
    pump_until({g.guest.s}, [] { return false; }, 30);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("(32 entries, 64 dropped this session)"));
    QnetSyncMsg m;
    int taken = 0;
    while (qnet_session_take_sync(g.guest.s, &m)) {
        // Epochs 0 to 31 come out in order and no 100 appears: a full queue turns away the new
        // message and keeps the old ones.
        EXPECT_EQ(static_cast<uint32_t>(taken), m.epoch) << "queue order";
        ++taken;
    }
    EXPECT_EQ(32, taken);
    EXPECT_EQ(0, qnet_session_last_sender(g.guest.s));
}

TEST(SessionControl, TextsAndTickDigests) {
    RunningGuest g(2);
    uint8_t b[QNET_DATAGRAM_MAX];
    // The encoder fills b and returns the length. Both happen before send runs, whichever argument
    // is evaluated first, because the first argument is just the address of b.
    g.host.send(b, qnet_wire_encode_modset(b, sizeof(b), QNET_SESSION_TAG, 1, 0, "mods: a b"));
    g.host.send(b, qnet_wire_encode_seat_text(b, sizeof(b), QNET_SESSION_TAG, 1, 0, 1, "no"));
    for (uint32_t t = 0; t < 300; ++t)
        g.host.send(b, qnet_wire_encode_tick_digest(b, sizeof(b), QNET_SESSION_TAG, 1, 0, t, t * 3));
    pump_until({g.guest.s}, [] { return false; }, 50);
    char text[64];
    // Four bytes cannot hold "mods: a b". The failed take still uses up the text, so a caller gets
    // no second try with a larger buffer.
    EXPECT_EQ(0, qnet_session_take_modset(g.guest.s, text, 4)) << "does not fit";
    EXPECT_EQ(0, qnet_session_take_modset(g.guest.s, text, sizeof(text))) << "present flag cleared anyway";
    uint8_t value = 0;
    ASSERT_EQ(1, qnet_session_take_seat_text(g.guest.s, &value, text, sizeof(text)));
    EXPECT_EQ(1, value);
    EXPECT_STREQ("no", text);
    uint32_t tick, digest, n = 0, first = 0;
    while (qnet_session_take_tick_digest(g.guest.s, &tick, &digest)) {
        if (!n) first = tick;
        ++n;
    }
    EXPECT_EQ(256u, n);
    // 300 digests were sent and 256 are kept, so the first one left is 300 - 256 = 44. Unlike the
    // sync queue above, this one gives up its oldest entries for new ones.
    EXPECT_EQ(44u, first) << "the oldest are dropped";
}

TEST(SessionLiveness, PeerGoneRules) {
    FakeClock clock(1000);
    std::string a = loopback(free_udp_port());
    TestSession guest(2, 1, 2);
    WirePeer host(0);
    ASSERT_TRUE(guest.connect(a, host.endpoint_text()));
    host.aim(a);
    // Nothing has been heard from the host yet, so the caller's 1500 ms does not apply. At 89000
    // ms the peer still counts as present, at 90001 as gone.
    clock.advance(89000);
    EXPECT_EQ(0, qnet_session_peer_gone(guest.s, 1500));
    clock.advance(1001);
    EXPECT_EQ(1, qnet_session_peer_gone(guest.s, 1500)) << "90 s without a word";
    // A timeout of 0 switches off the silence rule, even past the 90 s.
    EXPECT_EQ(0, qnet_session_peer_gone(guest.s, 0));
    host.hello(2, 2);
    // Gives the datagram time to cross loopback, since a single pump follows and would otherwise
    // find nothing.
    qnet_sleep_us(20000);
    qnet_session_pump(guest.s);
    EXPECT_EQ(0, qnet_session_peer_gone(guest.s, 1500));
    // Once the peer has spoken, the caller's timeout counts from its last message, and the limit
    // is inclusive: 1499 ms is not gone, 1500 is.
    clock.advance(1499);
    EXPECT_EQ(0, qnet_session_peer_gone(guest.s, 1500));
    clock.advance(1);
    EXPECT_EQ(1, qnet_session_peer_gone(guest.s, 1500));
    host.bye();
    qnet_sleep_us(20000);
    qnet_session_pump(guest.s);
    EXPECT_EQ(1, qnet_session_peer_gone(guest.s, 0)) << "BYE counts at once";
    QnetSessionStats st;
    qnet_session_stats(guest.s, &st);
    // Bit 0 is set, for the host's seat 0.
    EXPECT_EQ(1u, st.bye_mask);
}

TEST(SessionDelay, RequestIsClampedScheduledAndRepeated) {
    RunningGuest g(3);
    qnet_session_set_tick(g.guest.s, 10);
    FakeClock clock(5000);
    // 25 is above the limit and is cut to 20. The guest is not pumped before the poll, so the
    // request itself sends the first DELAY message.
    EXPECT_EQ(1, qnet_session_request_delay(g.guest.s, 25));
    g.host.poll(20);
    const QnetMessage* d = g.host.last(QNET_MSG_DELAY);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(20, d->delay_value);
    // The change is set for the current tick plus twice the old delay plus 8: 10 + 6 + 8 = 24.
    EXPECT_EQ(10u + 2 * 3 + 8, d->delay_tick);
    g.host.clear();
    clock.advance(20);
    qnet_session_pump(g.guest.s);
    g.host.poll(20);
    EXPECT_EQ(0, g.host.count(QNET_MSG_DELAY));
    // 20 ms after the request there was no repeat; at 50 ms in total there must be exactly one.
    clock.advance(30);
    qnet_session_pump(g.guest.s);
    g.host.poll(20);
    EXPECT_EQ(1, g.host.count(QNET_MSG_DELAY));
    // The old delay holds through tick 23 and the new one starts with tick 24, the tick sent in
    // the message.
    qnet_session_set_tick(g.guest.s, 23);
    EXPECT_EQ(3, qnet_session_input_delay(g.guest.s));
    qnet_session_set_tick(g.guest.s, 24);
    EXPECT_EQ(20, qnet_session_input_delay(g.guest.s));
    g.host.clear();
    clock.advance(100);
    qnet_session_pump(g.guest.s);
    g.host.poll(20);
    EXPECT_EQ(0, g.host.count(QNET_MSG_DELAY)) << "repeated past the effective tick";
    EXPECT_EQ(0, qnet_session_request_delay(g.guest.s, 20)) << "already the delay";
}

} // namespace
