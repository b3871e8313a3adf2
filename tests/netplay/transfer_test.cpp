// Reliable state transfer: a small blob against the scripted peer, a large
// blob under loss between two sessions, repeated announces, refusals, a
// lost last acknowledgement, a corrupted blob, INPUT suspension with the
// HELLO keep-alive, and offers.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "netplay/session.h"
#include "support/netplay/session_pair.h"
#include "support/netplay/wire_peer.h"

namespace {

// Fills n bytes from a linear congruential generator, so that the same seed gives the same blob in
// each run. The multiplication wraps at 32 bits by the rules for unsigned numbers. Bits 16 to 23
// are used because the lowest bits of such a generator repeat after very few steps.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = static_cast<uint8_t>(seed >> 16);
    }
    return v;
}

// A guest session running against the scripted host (seat 0).
struct GuestRig {
    std::string addr = loopback(free_udp_port());
    TestSession guest{2, 1, 2};
    WirePeer host{0};
    // Runs the handshake from the host's side without waiting for READY. A failure is recorded
    // with EXPECT, since gtest's ASSERT macros cannot be used in a constructor.
    GuestRig() {
        EXPECT_TRUE(guest.connect(addr, host.endpoint_text()));
        host.aim(addr);
        host.hello(2, 2);
        host.start(0);
        EXPECT_TRUE(pump_until({guest.s}, [&] { return qnet_session_is_running(guest.s); }, 1000));
    }
    // Announces a transfer without sending any of its data. The size comes from the blob but the
    // checksum from the caller, and the guest later measures the complete blob against it.
    void begin(uint32_t id, uint8_t op, const std::vector<uint8_t>& blob, uint32_t fnv) {
        uint8_t b[64];
        host.send(b, qnet_wire_encode_xfer_begin(b, sizeof(b), QNET_SESSION_TAG, 1, 0, op, 0, id,
                                                 static_cast<uint32_t>(blob.size()), fnv));
    }
    // Sends the piece that starts at `offset`, 1120 bytes or what is left: a blob of 3000 goes as
    // 1120, 1120 and 760. `offset` must not exceed the blob's size, or the subtraction wraps
    // around. `bytes`, when given, replaces the content under the same offset and length and must
    // hold as many bytes as the piece.
    void chunk(uint32_t id, const std::vector<uint8_t>& blob, uint32_t offset, const uint8_t* bytes = nullptr) {
        uint8_t b[QNET_DATAGRAM_MAX];
        uint32_t n = static_cast<uint32_t>(std::min<size_t>(1120, blob.size() - offset));
        host.send(b, qnet_wire_encode_xfer_chunk(b, sizeof(b), QNET_SESSION_TAG, 1, 0, id, offset,
                                                 bytes ? bytes : blob.data() + offset, static_cast<int>(n)));
    }
    // Pumps the guest a little and returns the acknowledged counts seen.
    std::vector<uint32_t> acks(int ms = 30) {
        // Clears the peer's records first, so a call returns the acknowledgements that arrived
        // since the last one, in order of arrival.
        host.clear();
        pump_until({guest.s}, [] { return false; }, ms);
        host.poll(10);
        std::vector<uint32_t> v;
        for (auto& r : host.received)
            if (r.msg->type == QNET_MSG_XFER_ACK) v.push_back(r.msg->xfer_offset);
        return v;
    }
};

TEST(Transfer, SmallBlobAcknowledgedPolledCancelledAndReacknowledged) {
    GuestRig r;
    auto blob = pattern(96, 1);
    uint32_t fnv = qnet_fnv1a32(blob.data(), blob.size());
    r.begin(7, 2, blob, fnv);
    // An accepted announce is answered at once with 0 bytes held. The whole list is compared, so a
    // second acknowledgement would fail too.
    EXPECT_EQ(std::vector<uint32_t>{0}, r.acks());
    r.chunk(7, blob, 0);
    EXPECT_EQ(std::vector<uint32_t>{96}, r.acks());
    int seat = -1;
    uint8_t op = 0, value = 9;
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(1, qnet_state_poll(r.guest.s, &seat, &op, &value, &got, &size));
    EXPECT_EQ(0, seat);
    EXPECT_EQ(2, op);
    ASSERT_EQ(96u, size);
    // The bytes are compared before the cancel below, because `got` points at memory the caller
    // did not allocate and the cancel gives the transfer up.
    EXPECT_EQ(0, memcmp(got, blob.data(), 96));
    qnet_state_cancel(r.guest.s, 0, 0);
    EXPECT_EQ(0, qnet_state_poll(r.guest.s, &seat, &op, &value, &got, &size));
    QnetSessionStats st;
    qnet_session_stats(r.guest.s, &st);
    EXPECT_EQ(0, st.xfer_incoming_mask);
    r.chunk(7, blob, 0);
    // The blob is already gone, yet the guest still answers with the full size. A sender whose
    // last acknowledgement was lost needs that answer to finish.
    EXPECT_EQ(std::vector<uint32_t>{96}, r.acks()) << "a late duplicate chunk";
    r.begin(7, 2, blob, fnv);
    EXPECT_EQ(std::vector<uint32_t>{96}, r.acks()) << "a repeated announce after delivery";
    qnet_session_stats(r.guest.s, &st);
    EXPECT_EQ(0, st.xfer_incoming_mask) << "no slot opened again";
    r.begin(0x3FFFFFF0, 2, blob, fnv);
    // No answer at all, not even 0, whereas the repeated id 7 above was answered with its full
    // size.
    EXPECT_TRUE(r.acks().empty()) << "an id far behind is a stale announce";
}

TEST(Transfer, CorruptedChunkIsReceivedAgainFromZero) {
    GuestRig r;
    auto blob = pattern(3000, 2);
    uint32_t fnv = qnet_fnv1a32(blob.data(), blob.size());
    r.begin(9, 2, blob, fnv);
    // Takes the opening acknowledgement of 0 out of the way, so that the 0 looked for below comes
    // from the failed checksum.
    r.acks();
    std::vector<uint8_t> wrong(blob.begin() + 1120, blob.begin() + 2240);
    // One flipped byte, number 1125 of the blob. Offset and length stay right, so nothing but the
    // checksum over the complete blob can tell.
    wrong[5] ^= 0xFF;
    r.chunk(9, blob, 0);
    r.chunk(9, blob, 1120, wrong.data());
    r.chunk(9, blob, 2240);
    std::vector<uint32_t> after_bad = r.acks(40);
    ASSERT_FALSE(after_bad.empty());
    // All three chunks arrived, but a size of 3000 here would tell the sender it is done. Falling
    // back to 0 makes it send the blob again.
    EXPECT_EQ(0u, after_bad.back()) << "the mismatch is acknowledged as 0, never as the size";
    for (uint32_t a : after_bad) EXPECT_NE(3000u, a);
    EXPECT_EQ(0, qnet_state_poll(r.guest.s, nullptr, nullptr, nullptr, nullptr, nullptr));
    r.chunk(9, blob, 0);
    EXPECT_EQ(0, qnet_state_poll(r.guest.s, nullptr, nullptr, nullptr, nullptr, nullptr))
        << "stale chunk bits were kept";
    r.chunk(9, blob, 1120);
    r.chunk(9, blob, 2240);
    std::vector<uint32_t> last = r.acks(40);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(3000u, last.back());
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(1, qnet_state_poll(r.guest.s, nullptr, nullptr, nullptr, &got, &size));
    EXPECT_EQ(fnv, qnet_fnv1a32(got, size));
}

TEST(Transfer, GuestCapabilityIdCarriesTheSenderSeat) {
    GuestRig r;
    auto blob = pattern(40, 7);
    ASSERT_EQ(0, qnet_state_send(r.guest.s, 5, 1, blob.data(), 40));
    // The guest is not pumped after the send, so the announce and the first chunks go out from
    // qnet_state_send itself, before any acknowledgement.
    r.host.poll(20);
    const QnetMessage* begin = r.host.last(QNET_MSG_XFER_BEGIN);
    ASSERT_NE(nullptr, begin);
    EXPECT_EQ(0x40000001u, begin->xfer_id) << "((seat 1 - 1) | 0x40) << 24 | counter 1";
    EXPECT_EQ(5, begin->xfer_op);
    EXPECT_GT(r.host.count(QNET_MSG_XFER_CHUNK), 0);
}

TEST(Transfer, OfferIsAnsweredOnceAndStartsNothing) {
    GuestRig r;
    uint8_t b[64];
    // Two equal offers, each with 20 ms of its own to be handled; the count of one HAVE below
    // shows that the repeat is not answered.
    for (int i = 0; i < 2; ++i) {
        r.host.send(b, qnet_wire_encode_xfer_offer(b, sizeof(b), QNET_SESSION_TAG, 1, 0, 2, 0, 0x01, 500, 0x1234));
        pump_until({r.guest.s}, [] { return false; }, 20);
    }
    r.host.poll(20);
    ASSERT_EQ(1, r.host.count(QNET_MSG_XFER_HAVE));
    EXPECT_EQ(0, r.host.last(QNET_MSG_XFER_HAVE)->have_flag);
    EXPECT_EQ(500u, r.host.last(QNET_MSG_XFER_HAVE)->xfer_size);
    EXPECT_EQ(0, r.host.count(QNET_MSG_XFER_ACK) + r.host.count(QNET_MSG_XFER_BEGIN));
    EXPECT_EQ(0, qnet_state_busy(r.guest.s));
}

// A host session sending to the scripted guest (seat 1).
struct HostRig {
    std::string addr = loopback(free_udp_port());
    TestSession hs{2, 0, 2};
    WirePeer guest{1};
    // The host adopts an address once both HELLO and READY have come from it, so the scripted
    // guest sends the two from its one socket before the wait.
    HostRig() {
        EXPECT_TRUE(hs.connect(addr, ""));
        guest.aim(addr);
        guest.hello(2, 2);
        guest.ready();
        EXPECT_TRUE(pump_until({hs.s}, [&] { return qnet_session_is_running(hs.s); }, 1000));
    }
};

TEST(Transfer, Refusals) {
    HostRig h;
    auto blob = pattern(100, 3);
    // One byte over 8 MiB (8388608). The buffer really has that size, so the pointer and the
    // length passed below agree.
    std::vector<uint8_t> big(8388609);
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 2, 0, blob.data(), 0)) << "size 0";
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 2, 0, big.data(), 8388609)) << "size 8388609";
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 5, 0, blob.data(), 100)) << "op 5 from the host";
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 6, 0, blob.data(), 100)) << "an op nobody sends";
    qnet_session_set_peer_filter(h.hs.s, 0);
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 2, 0, blob.data(), 100)) << "empty target mask (filter on our own seat)";
    qnet_session_set_peer_filter(h.hs.s, -1);
    // The same call that was just refused now succeeds, so the refusal came from the filter. It
    // also shows that none of the refused calls left the session busy.
    ASSERT_EQ(0, qnet_state_send(h.hs.s, 2, 0, blob.data(), 100));
    EXPECT_EQ(-1, qnet_state_send(h.hs.s, 2, 0, blob.data(), 100)) << "while a transfer is busy";
    EXPECT_EQ(1, qnet_state_busy(h.hs.s));

    GuestRig g;
    EXPECT_EQ(-1, qnet_state_send(g.guest.s, 2, 0, blob.data(), 100)) << "op 2 from a guest";

    std::string oa = loopback(free_udp_port());
    // Seat 2 in a match of two seats, 0 and 1, makes this session an observer. Op 5 is accepted
    // from seat 1 in the capability test above, so the seat is what is refused here.
    TestSession observer(2, 2, 2);
    WirePeer host(0);
    ASSERT_TRUE(observer.connect(oa, host.endpoint_text()));
    host.aim(oa);
    host.hello(2, 2);
    host.start(0);
    ASSERT_TRUE(pump_until({observer.s}, [&] { return qnet_session_is_running(observer.s); }, 1000));
    EXPECT_EQ(-1, qnet_state_send(observer.s, 5, 0, blob.data(), 100)) << "from an observer";
    EXPECT_EQ(-1, qnet_state_send(nullptr, 2, 0, blob.data(), 100));
}

TEST(Transfer, InputPausesWithHelloKeepAliveAndResumes) {
    HostRig h;
    auto blob = pattern(2000, 4);
    ASSERT_EQ(0, qnet_state_send(h.hs.s, 2, 3, blob.data(), 2000));
    h.guest.poll(10);
    const QnetMessage* begin = h.guest.last(QNET_MSG_XFER_BEGIN);
    ASSERT_NE(nullptr, begin);
    EXPECT_EQ(2000u, begin->xfer_size);
    EXPECT_EQ(3, begin->xfer_value);
    // The id is copied before the records are cleared, as the acknowledgement further down needs
    // it.
    uint32_t id = begin->xfer_id;
    h.guest.clear();
    // The predicate serves as a hook: it polls the guest in each round, so that at_ms stays close
    // to the real arrival, and returns false to run the full 800 ms. No acknowledgement is sent
    // meanwhile, which keeps the transfer open.
    pump_until({h.hs.s},
               [&] {
                   h.guest.poll(0);
                   return false;
               },
               800);
    h.guest.poll(5);
    EXPECT_EQ(0, h.guest.count(QNET_MSG_INPUT)) << "INPUT while a transfer is under way";
    int hellos = h.guest.count(QNET_MSG_HELLO);
    EXPECT_GE(hellos, 2);
    // With at least 240 ms between them, no more than four HELLOs fit into 800 ms, for example at
    // 0, 240, 480 and 720.
    EXPECT_LE(hellos, 4);
    uint64_t prev = 0;
    for (auto& r : h.guest.received) {
        if (r.msg->type != QNET_MSG_HELLO) continue;
        if (prev) {
            EXPECT_GE(r.at_ms - prev, 240u);
        }
        prev = r.at_ms;
    }
    EXPECT_GT(h.guest.count(QNET_MSG_XFER_CHUNK), 0);
    uint8_t b[64];
    // Acknowledging all 2000 bytes is what ends the transfer for the host; until then it stays
    // busy and holds back INPUT.
    h.guest.send(b, qnet_wire_encode_xfer_ack(b, sizeof(b), QNET_SESSION_TAG, 1, 1, id, 2000));
    ASSERT_TRUE(pump_until({h.hs.s}, [&] { return qnet_session_is_running(h.hs.s) && !qnet_state_busy(h.hs.s); }, 500));
    int seat = -1;
    ASSERT_EQ(1, qnet_state_poll(h.hs.s, &seat, nullptr, nullptr, nullptr, nullptr));
    // On the sending side a finished transfer is reported through the same poll, under the
    // sender's own seat.
    EXPECT_EQ(0, seat) << "our own finished transfer";
    h.guest.clear();
    pump_until({h.hs.s}, [] { return false; }, 60);
    h.guest.poll(10);
    EXPECT_GT(h.guest.count(QNET_MSG_INPUT), 0) << "INPUT resumes after the transfer";
}

// Forwards datagrams between two sessions on loopback, dropping the ones a
// predicate picks; pumped from the test loop.
struct Relay {
    QnetSocket a = qnet_udp_socket(), b = qnet_udp_socket();
    QnetEndpoint a_ep{}, b_ep{}, to_b{}, from_a{};
    bool have_a = false;
    // Sees each message that decodes on its way from b to a and returns true to drop it.
    std::function<bool(const QnetMessage&)> drop_b_to_a;
    Relay(uint16_t target_b) {
        for (QnetSocket* s : {&a, &b}) {
            QnetEndpoint ep;
            // Port 0 lets the system choose a free port; the chosen ones are read back into a_ep
            // and b_ep below.
            qnet_resolve_ipv4("127.0.0.1", 0, &ep);
            qnet_udp_bind(*s, &ep);
            // pump reads until a socket is empty, so a blocking socket would stop the test loop
            // there.
            qnet_udp_set_nonblocking(*s);
        }
        qnet_udp_local_endpoint(a, &a_ep);
        qnet_udp_local_endpoint(b, &b_ep);
        qnet_resolve_ipv4("127.0.0.1", target_b, &to_b);
    }
    ~Relay() {
        qnet_udp_close(&a);
        qnet_udp_close(&b);
    }
    void pump() {
        uint8_t buf[QNET_DATAGRAM_MAX];
        static QnetMessage m;
        // At most 2000 datagrams per direction and call, so heavy traffic one way cannot keep pump
        // from returning.
        for (int i = 0; i < 2000; ++i) {
            QnetEndpoint src;
            int n = qnet_udp_recvfrom(a, buf, sizeof(buf), &src, nullptr);
            if (n <= 0) break;
            from_a = src;
            have_a = true;
            qnet_udp_sendto(b, buf, static_cast<size_t>(n), &to_b);
        }
        for (int i = 0; i < 2000; ++i) {
            int n = qnet_udp_recvfrom(b, buf, sizeof(buf), nullptr, nullptr);
            if (n <= 0) break;
            // A datagram that does not decode is not shown to the predicate and is passed on
            // unchanged.
            if (drop_b_to_a && qnet_wire_decode(buf, static_cast<size_t>(n), QNET_SESSION_TAG, &m) == 0 &&
                drop_b_to_a(m))
                continue;
            // Before anything has arrived on a there is no address to send to, and the datagram is
            // discarded.
            if (have_a) qnet_udp_sendto(a, buf, static_cast<size_t>(n), &from_a);
        }
    }
};

TEST(Transfer, LostLastAcknowledgementIsAnsweredFromTheDeliveredRecord) {
    uint16_t guest_port = free_udp_port();
    Relay relay(guest_port);
    TestSession hs(2, 0, 2), guest(2, 1, 2);
    // sin_port is in network byte order, so it is converted before it becomes part of an address
    // text.
    ASSERT_TRUE(hs.connect(loopback(free_udp_port()), loopback(ntohs(relay.a_ep.sin_port))));
    ASSERT_TRUE(guest.connect(loopback(guest_port), ""));
    auto blob = pattern(5000, 5);
    int dropped = 0;
    relay.drop_b_to_a = [&](const QnetMessage& m) {
        // Matches the first acknowledgement of the full 5000 bytes. The counter lets later ones
        // through, so the transfer can still end.
        if (m.type == QNET_MSG_XFER_ACK && m.xfer_offset == 5000 && dropped == 0) {
            ++dropped;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(pump_until({hs.s, guest.s},
                           [&] {
                               relay.pump();
                               return qnet_session_is_running(hs.s) && qnet_session_is_running(guest.s);
                           },
                           2000));
    ASSERT_EQ(0, qnet_state_send(hs.s, 2, 0, blob.data(), 5000));
    bool delivered = false;
    ASSERT_TRUE(pump_until({hs.s, guest.s},
                           [&] {
                               // Nothing passes between the two sessions unless the relay is
                               // pumped, so each wait does it from its condition.
                               relay.pump();
                               const uint8_t* got;
                               uint32_t size;
                               if (qnet_state_poll(guest.s, nullptr, nullptr, nullptr, &got, &size) == 1) {
                                   EXPECT_EQ(0, memcmp(got, blob.data(), size));
                                   // Gives up the received blob at once, so the sender's next try
                                   // meets a guest that no longer holds the data.
                                   qnet_state_cancel(guest.s, 0, 0);
                                   delivered = true;
                               }
                               // Delivery alone is not enough. The host stays busy until a second
                               // acknowledgement of 5000 arrives, which the guest must send after
                               // the cancel.
                               return delivered && !qnet_state_busy(hs.s);
                           },
                           3000));
    // Shows that the loss really took place; without it the test would pass on an ordinary
    // transfer.
    EXPECT_EQ(1, dropped);
    int seat = -1;
    EXPECT_EQ(1, qnet_state_poll(hs.s, &seat, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, seat);
}

TEST(Transfer, LargeBlobUnderThirtyPercentLoss) {
    EnvGuard env;
    env.set("QNET_SIM_LOSS_PCT", "30");
    env.set("QNET_SIM_LATENCY_MS", nullptr);
    env.set("QNET_SIM_JITTER_MS", nullptr);
    std::string a = loopback(free_udp_port()), b = loopback(free_udp_port());
    TestSession hs(2, 0, 2), guest(2, 1, 2);
    ASSERT_TRUE(hs.connect(a, b));
    ASSERT_TRUE(guest.connect(b, a));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(pump_until({hs.s, guest.s},
                           [&] { return qnet_session_is_running(hs.s) && qnet_session_is_running(guest.s); }, 3000));
    auto blob = pattern(3000000, 6);
    uint32_t fnv = qnet_fnv1a32(blob.data(), blob.size());
    ASSERT_EQ(0, qnet_state_send(hs.s, 2, 0, blob.data(), 3000000));
    uint32_t got_fnv = 0;
    bool done = pump_until({hs.s, guest.s},
                           [&] {
                               const uint8_t* got;
                               uint32_t size;
                               // 0 in got_fnv means not delivered yet. Once it is set, the poll is
                               // skipped and the 3,000,000 bytes are not hashed again in each
                               // round.
                               if (!got_fnv && qnet_state_poll(guest.s, nullptr, nullptr, nullptr, &got, &size) == 1)
                                   got_fnv = qnet_fnv1a32(got, size);
                               return got_fnv && !qnet_state_busy(hs.s);
                           },
                           60000);
    // Ends the capture before the ASSERT, so that a timeout does not leave stderr captured.
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_EQ(fnv, got_fnv);
    // Every progress line's acknowledged count is at least the one before.
    long prev = -1;
    int lines = 0;
    for (size_t at = err.find("qnet_state: xfer_id="); at != std::string::npos;
         at = err.find("qnet_state: xfer_id=", at + 1)) {
        unsigned id, op, acked, size;
        ASSERT_EQ(4, sscanf(err.c_str() + at, "qnet_state: xfer_id=%u op=%u %u/%u acked", &id, &op, &acked, &size));
        // prev starts at -1, so a first line with 0 acknowledged bytes passes. The cast keeps the
        // comparison signed, as -1 would otherwise turn into a huge unsigned number where long has
        // 32 bits.
        EXPECT_GE(static_cast<long>(acked), prev);
        prev = acked;
        ++lines;
    }
    EXPECT_GT(lines, 1);
    EXPECT_LE(prev, 3000000) << "the line stops once every target acknowledged the size";
}

} // namespace
