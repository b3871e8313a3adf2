// Session datagram codec: round trips of every sent type at its smallest and
// largest size, golden bytes, single-bit flips, truncations and the
// structure checks of the decoder.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "netplay/wire.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The golden datagrams begin with this tag in little-endian order, 54 45 4E 51.
constexpr uint32_t kTag = QNET_SESSION_TAG;
// Four different bytes, so a wrong byte order would show: the id goes out as 04 03 02 01.
constexpr uint32_t kSid = 0x01020304;

// Gives an encoder a full-size stack buffer and copies out as many bytes as it reports written.
// The check is an EXPECT because gtest's fatal assertions need a function returning void; a
// refused encode therefore records a failure and yields an empty vector.
Bytes run(const std::function<int(uint8_t*, size_t)>& enc) {
    uint8_t buf[QNET_DATAGRAM_MAX];
    int n = enc(buf, sizeof(buf));
    EXPECT_GT(n, 0);
    return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

// Fills the data with a rising sequence from fill, so neighbouring bytes differ; the rest stays
// zero from the initialiser. len must fit the data array, since the loop does not check it. valid
// is set in memory only: a row on the wire is four bytes of tick, two of length, then the data.
QnetInputRow row(uint32_t tick, uint16_t len, uint8_t fill) {
    QnetInputRow r{};
    r.tick = tick;
    r.length = len;
    for (int i = 0; i < len; ++i) r.data[i] = static_cast<uint8_t>(fill + i);
    r.valid = 1;
    return r;
}

// Encodes a decoded message again with the public encoders: a round trip
// that keeps every field gives back the same bytes.
Bytes reencode(const QnetMessage& m) {
    // A type without a case returns -1, which run reports as a failure, so a new entry in
    // samples() also needs a case here.
    return run([&](uint8_t* b, size_t s) -> int {
        switch (m.type) {
        case QNET_MSG_HELLO: return qnet_wire_encode_hello(b, s, kTag, m.session_id, m.seat, m.seat_count, m.delay);
        case QNET_MSG_READY: return qnet_wire_encode_ready(b, s, kTag, m.session_id, m.seat);
        case QNET_MSG_START: return qnet_wire_encode_start(b, s, kTag, m.session_id, m.start_tick);
        // Also serves the sample made with the plain input encoder. With ack_count 0 this call has
        // to leave out the ack block, or the bytes would not match the 28 of the smallest
        // datagram.
        case QNET_MSG_INPUT:
            return qnet_wire_encode_input_acks(b, s, kTag, m.session_id, m.seat, m.input_epoch, m.ack_tick, m.rows,
                                               m.row_count, m.acks, m.ack_count);
        case QNET_MSG_DELAY: return qnet_wire_encode_delay(b, s, kTag, m.session_id, m.delay_value, m.delay_tick);
        case QNET_MSG_BYE: return qnet_wire_encode_bye(b, s, kTag, m.session_id, m.seat);
        case QNET_MSG_XFER_BEGIN:
            return qnet_wire_encode_xfer_begin(b, s, kTag, m.session_id, m.seat, m.xfer_op, m.xfer_value, m.xfer_id,
                                               m.xfer_size, m.xfer_fnv);
        case QNET_MSG_XFER_CHUNK:
            return qnet_wire_encode_xfer_chunk(b, s, kTag, m.session_id, m.seat, m.xfer_id, m.xfer_offset, m.chunk,
                                               m.chunk_len);
        case QNET_MSG_XFER_ACK:
            return qnet_wire_encode_xfer_ack(b, s, kTag, m.session_id, m.seat, m.xfer_id, m.xfer_offset);
        case QNET_MSG_XFER_OFFER:
            return qnet_wire_encode_xfer_offer(b, s, kTag, m.session_id, m.seat, m.xfer_op, m.xfer_value,
                                               m.offer_mask, m.xfer_size, m.xfer_fnv);
        case QNET_MSG_XFER_HAVE:
            return qnet_wire_encode_xfer_have(b, s, kTag, m.session_id, m.seat, m.xfer_op, m.xfer_value, m.have_flag,
                                              m.xfer_size, m.xfer_fnv);
        case QNET_MSG_RB_SYNC:
            return qnet_wire_encode_sync(b, s, kTag, m.session_id, m.seat, m.sync_slot, m.sync_kind, m.sync_flags,
                                         m.sync_epoch, m.sync_mismatch, m.sync_load, m.sync_target);
        // The decoder stores seal rows as wire entries while the encoder takes QnetRbRow, so each
        // entry is converted first. The round trip thus covers qnet_wire_seal_entry_to_row too.
        case QNET_MSG_RB_SEAL_ROWS: {
            QnetRbRow rows[QNET_SEAL_ROWS_MAX];
            for (int i = 0; i < m.seal_count; ++i) qnet_wire_seal_entry_to_row(m.seal_rows[i], i, &rows[i]);
            return qnet_wire_encode_seal_rows(b, s, kTag, m.session_id, m.seat, m.seal_slot, m.seal_epoch,
                                              m.seal_load, m.seal_target, m.seal_first, rows, m.seal_count);
        }
        case QNET_MSG_RB_BASELINE:
            return qnet_wire_encode_baseline(b, s, kTag, m.session_id, m.seat, m.base_epoch, m.base_load,
                                             m.base_digests);
        case QNET_MSG_RB_POST:
            return qnet_wire_encode_post(b, s, kTag, m.session_id, m.seat, m.post_flag, m.post_epoch, m.post_target,
                                         m.post_digest, m.post_value);
        case QNET_MSG_RB_TICK_DIGEST:
            return qnet_wire_encode_tick_digest(b, s, kTag, m.session_id, m.seat, m.td_tick, m.td_digest);
        case QNET_MSG_RB_CONFIRMED:
            return qnet_wire_encode_confirmed(b, s, kTag, m.session_id, m.seat, m.confirmed_tick);
        case QNET_MSG_RB_MODSET: return qnet_wire_encode_modset(b, s, kTag, m.session_id, m.seat, m.modset);
        case QNET_MSG_RB_SEAT_TEXT:
            return qnet_wire_encode_seat_text(b, s, kTag, m.session_id, m.seat, m.text_value, m.seat_text);
        default: return -1;
        }
    });
}

// size is the expected length of the whole datagram, worked out by hand from the layout and not
// taken from the encoder, so a layout change fails even if encoder and decoder still agree. It
// includes 14 bytes of framing: tag 4, type 2, session id 4 and trailer 4.
struct Sample {
    const char* name;
    uint16_t type;
    size_t size;
    Bytes bytes;
};

// One smallest and one largest datagram of every sent type.
std::vector<Sample> samples() {
    std::vector<Sample> v;
    // Runs the encoder at once and keeps only its bytes, so the lambdas may capture the locals
    // below by reference.
    auto add = [&](const char* name, uint16_t type, size_t size, const std::function<int(uint8_t*, size_t)>& f) {
        v.push_back({name, type, size, run(f)});
    };
    // A row without data still costs its six bytes of tick and length.
    QnetInputRow one = row(0xA1B2C3D4, 0, 0);
    std::vector<QnetInputRow> full;
    // The largest input: 21 rows of 32 bytes, ticks 1000 to 1020. The fill steps by 7 per row, so
    // row 0 starts at 0 and row 20 at 140, and a row copied to the wrong place changes the bytes.
    for (int i = 0; i < 21; ++i) full.push_back(row(1000 + i, 32, static_cast<uint8_t>(i * 7)));
    // Eight is the largest ack count. The first and last values have the top bit set, so the full
    // 32 bits must survive.
    uint32_t acks8[8] = {0xFFFFFFFF, 1, 2, 3, 4, 5, 6, 0x80000000};
    uint8_t chunk[QNET_CHUNK_MAX];
    for (int i = 0; i < QNET_CHUNK_MAX; ++i) chunk[i] = static_cast<uint8_t>(i * 31);
    QnetRbRow rb[QNET_SEAL_ROWS_MAX];
    // The first signed field runs from 0 down to -23, so negative values pass through the
    // conversion in reencode as well.
    for (int i = 0; i < QNET_SEAL_ROWS_MAX; ++i)
        rb[i] = {0, static_cast<uint16_t>(0x3FF ^ (i * 77)), static_cast<int8_t>(-i), static_cast<int8_t>(i), 1, 1,
                 static_cast<uint8_t>(i & 1)};
    uint32_t dig[4] = {0xDEADBEEF, 1, 0x80000001, 0xFFFFFFFF};
    // One character below the 1024 that StructureEdgeCases shows being refused; the text below it
    // is likewise 95 against 96. The difference leaves room for the terminator in the decoded
    // array.
    std::string modset(1023, 'm');
    std::string seat(95, 's');
    add("hello", QNET_MSG_HELLO, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_hello(b, s, kTag, kSid, 7, 8, 20); });
    add("ready", QNET_MSG_READY, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_ready(b, s, kTag, kSid, 3); });
    add("start", QNET_MSG_START, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_start(b, s, kTag, kSid, 0x01020304); });
    // 14 bytes of framing, 8 of fixed input fields and one empty row of 6 make 28.
    add("input min", QNET_MSG_INPUT, 28, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_input(b, s, kTag, kSid, 1, 0, 0, &one, 1);
    });
    // 22 fixed bytes, 21 rows of 6 + 32 and an ack block of 1 + 8 * 4 make 853 bytes.
    add("input max", QNET_MSG_INPUT, 22 + 21 * 38 + 33, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_input_acks(b, s, kTag, kSid, 2, 0xBEEF, 0xFFFFFFFE, full.data(), 21, acks8, 8);
    });
    add("delay", QNET_MSG_DELAY, 22, [&](uint8_t* b, size_t s) { return qnet_wire_encode_delay(b, s, kTag, kSid, 20, 0xCAFEF00D); });
    add("bye", QNET_MSG_BYE, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_bye(b, s, kTag, kSid, 1); });
    add("xfer begin", QNET_MSG_XFER_BEGIN, 30, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_xfer_begin(b, s, kTag, kSid, 1, 5, 9, 0x41000001, 8388608, 0x12345678);
    });
    // Chunks have 16 fixed payload bytes, so one data byte gives 14 + 16 + 1 = 31.
    add("xfer chunk min", QNET_MSG_XFER_CHUNK, 31, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_xfer_chunk(b, s, kTag, kSid, 0, 1, 0, chunk, 1);
    });
    // 8387488 + 1120 = 8388608, so this chunk ends exactly at the transfer size used in the begin
    // sample.
    add("xfer chunk max", QNET_MSG_XFER_CHUNK, 30 + 1120, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_xfer_chunk(b, s, kTag, kSid, 0, 0xFFFFFFFF, 8387488, chunk, 1120);
    });
    add("xfer ack", QNET_MSG_XFER_ACK, 26, [&](uint8_t* b, size_t s) { return qnet_wire_encode_xfer_ack(b, s, kTag, kSid, 1, 77, 3000000); });
    add("xfer offer", QNET_MSG_XFER_OFFER, 26, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_xfer_offer(b, s, kTag, kSid, 0, 2, 1, 0x81, 96, 0xABCDEF01);
    });
    add("xfer have", QNET_MSG_XFER_HAVE, 26, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_xfer_have(b, s, kTag, kSid, 1, 2, 1, 1, 96, 0xABCDEF01);
    });
    add("sync", QNET_MSG_RB_SYNC, 34, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_sync(b, s, kTag, kSid, 1, 2, 6, 3, 0x19, 100, 90, 0xFFFFFFFF);
    });
    // Zero seal rows is a valid message, unlike zero input rows; only the 20 fixed payload bytes
    // travel.
    add("seal rows min", QNET_MSG_RB_SEAL_ROWS, 34, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_seal_rows(b, s, kTag, kSid, 0, 1, 9, 10, 11, 0, rb, 0);
    });
    // Each row takes seven bytes on the wire, so 34 + 7 * 24 = 202.
    add("seal rows max", QNET_MSG_RB_SEAL_ROWS, 34 + 7 * 24, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_seal_rows(b, s, kTag, kSid, 0, 1, 9, 10, 40, 24, rb, 24);
    });
    add("baseline", QNET_MSG_RB_BASELINE, 40, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_baseline(b, s, kTag, kSid, 1, 0x11, 0x22, dig);
    });
    add("post", QNET_MSG_RB_POST, 32, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_post(b, s, kTag, kSid, 1, 1, 0x11, 0x33, 0x44, 0x55);
    });
    add("tick digest", QNET_MSG_RB_TICK_DIGEST, 24, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_tick_digest(b, s, kTag, kSid, 1, 12345, 0x9ABCDEF0);
    });
    add("confirmed", QNET_MSG_RB_CONFIRMED, 20, [&](uint8_t* b, size_t s) { return qnet_wire_encode_confirmed(b, s, kTag, kSid, 0, 777); });
    add("modset min", QNET_MSG_RB_MODSET, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_modset(b, s, kTag, kSid, 0, ""); });
    // The text travels without its terminator: 14 bytes of framing, 4 fixed bytes and 1023
    // characters make 1041.
    add("modset max", QNET_MSG_RB_MODSET, 18 + 1023, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_modset(b, s, kTag, kSid, 0, modset.c_str());
    });
    add("seat text min", QNET_MSG_RB_SEAT_TEXT, 18, [&](uint8_t* b, size_t s) { return qnet_wire_encode_seat_text(b, s, kTag, kSid, 1, 0, ""); });
    add("seat text max", QNET_MSG_RB_SEAT_TEXT, 18 + 95, [&](uint8_t* b, size_t s) {
        return qnet_wire_encode_seat_text(b, s, kTag, kSid, 1, 1, seat.c_str());
    });
    return v;
}

TEST(WireCodec, RoundTripEveryTypeAtItsBounds) {
    // One message is reused for the whole loop, so values of an earlier sample may still be in it.
    // The comparison with reencode fails if a decode leaves a field it needs at an old value.
    static QnetMessage m;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        // The fatal checks come first because a datagram that was not built or decoded would leave
        // nothing meaningful to compare.
        ASSERT_EQ(s.size, s.bytes.size());
        ASSERT_EQ(0, qnet_wire_decode(s.bytes.data(), s.bytes.size(), kTag, &m));
        EXPECT_EQ(s.type, m.type);
        EXPECT_EQ(kSid, m.session_id);
        // Compares bytes and not fields, so one line covers each type, including the trailer
        // computed anew.
        EXPECT_EQ(s.bytes, reencode(m));
        // The datagram is intact here; only the tag the receiver expects differs.
        EXPECT_EQ(-1, qnet_wire_decode(s.bytes.data(), s.bytes.size(), kTag ^ 1, &m)) << "foreign tag";
    }
}

// Pins the format itself. A round trip still passes when encoder and decoder change in the same
// way, but peers built before and after such a change could not talk; these literals catch that.
TEST(WireCodec, GoldenBytes) {
    const Bytes hello = {0x54, 0x45, 0x4E, 0x51, 0x01, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03, 0x00,
                         0x0A, 0x42, 0xEC, 0xFF};
    // After the ten header bytes come seat 0, row count 2, epoch 0x0102 and ack tick 0x0A0B0C0D.
    // Row 5 has length 2 and data AA BB, row 6 has length 0. Then come ack count 3, three acks and
    // the trailer: 10 + 8 + 8 + 6 + 13 + 4 = 49 bytes.
    const Bytes input = {0x54, 0x45, 0x4E, 0x51, 0x04, 0x00, 0x04, 0x03, 0x02, 0x01, 0x00, 0x02, 0x02, 0x01, 0x0D,
                         0x0C, 0x0B, 0x0A, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0xAA, 0xBB, 0x06, 0x00, 0x00, 0x00,
                         0x00, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                         0x90, 0x60, 0x00, 0x25};
    // The offset 2240 is 0x08C0 and so appears as C0 08 00 00. The length 3 follows it, then the
    // data and the trailer.
    const Bytes chunk = {0x54, 0x45, 0x4E, 0x51, 0x09, 0x00, 0x04, 0x03, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x44,
                         0x33, 0x22, 0x11, 0xC0, 0x08, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x68,
                         0xF4, 0x8B, 0x3A};
    EXPECT_EQ(hello, run([](uint8_t* b, size_t s) { return qnet_wire_encode_hello(b, s, kTag, kSid, 1, 2, 3); }));
    QnetInputRow rows[2] = {row(5, 2, 0), row(6, 0, 0)};
    rows[0].data[0] = 0xAA;
    rows[0].data[1] = 0xBB;
    uint32_t acks[3] = {0xFFFFFFFF, 7, 0x01020304};
    EXPECT_EQ(input, run([&](uint8_t* b, size_t s) {
                  return qnet_wire_encode_input_acks(b, s, kTag, kSid, 0, 0x0102, 0x0A0B0C0D, rows, 2, acks, 3);
              }));
    const uint8_t data[3] = {1, 2, 3};
    EXPECT_EQ(chunk, run([&](uint8_t* b, size_t s) {
                  return qnet_wire_encode_xfer_chunk(b, s, kTag, kSid, 1, 0x11223344, 2240, data, 3);
              }));
    static QnetMessage m;
    // Checks named fields, which re-encoding cannot do: if both sides swapped two fields of equal
    // width, the bytes would still match.
    ASSERT_EQ(0, qnet_wire_decode(input.data(), input.size(), kTag, &m));
    EXPECT_EQ(2, m.row_count);
    EXPECT_EQ(5u, m.rows[0].tick);
    EXPECT_EQ(0xBB, m.rows[0].data[1]);
    EXPECT_EQ(3, m.ack_count);
    EXPECT_EQ(0x01020304u, m.acks[2]);
    EXPECT_EQ(0x0A0B0C0Du, m.ack_tick);
}

TEST(WireCodec, EveryBitFlipAndTruncationIsRejected) {
    static QnetMessage m;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        Bytes b = s.bytes;
        for (size_t bit = 0; bit < b.size() * 8; ++bit) {
            // For example bit 37 is mask 0x20 in byte 4, the low byte of the type. Flips also land
            // in the tag and in the trailer itself.
            b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            ASSERT_EQ(-1, qnet_wire_decode(b.data(), b.size(), kTag, &m)) << "bit " << bit;
            // The same XOR undoes the flip, so each pass tests exactly one wrong bit and the
            // truncations below start from the intact datagram.
            b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        }
        // Covers each shorter length, from empty to one byte missing.
        for (size_t n = 0; n < b.size(); ++n) ASSERT_EQ(-1, qnet_wire_decode(b.data(), n, kTag, &m)) << "length " << n;
    }
}

// Builds a datagram from raw payload bytes and seals it, so structure checks
// are reached past the trailer test.
Bytes raw(uint16_t type, const Bytes& payload) {
    // The header by hand: the session tag, the type with its low byte first, and kSid.
    Bytes b = {0x54, 0x45, 0x4E, 0x51, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8), 4, 3, 2, 1};
    b.insert(b.end(), payload.begin(), payload.end());
    // Makes room for the four trailer bytes, which qnet_wire_seal writes at the end of the
    // payload, given as its second argument.
    b.resize(b.size() + 4);
    EXPECT_GT(qnet_wire_seal(b.data(), b.data() + b.size() - 4, b.size()), 0);
    return b;
}

// The announced count is separate from the rows really written, so the two can disagree. Row i
// gets tick i, and only the low length byte is set, so lengths must stay below 256. The tail goes
// where the ack block would start.
Bytes input_payload(int announced, const std::vector<int>& lengths, const Bytes& tail) {
    Bytes p = {0, static_cast<uint8_t>(announced), 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < lengths.size(); ++i) {
        Bytes r = {static_cast<uint8_t>(i), 0, 0, 0, static_cast<uint8_t>(lengths[i]), 0};
        r.resize(r.size() + lengths[i], 0x5A);
        p.insert(p.end(), r.begin(), r.end());
    }
    p.insert(p.end(), tail.begin(), tail.end());
    return p;
}

// The row count is at byte 2 of the 20 fixed bytes, and carried sets how many seven-byte rows
// follow, whatever was announced.
Bytes seal_payload(int announced, int carried) {
    Bytes p(20, 0);
    p[2] = static_cast<uint8_t>(announced);
    p.resize(20 + 7 * carried, 1);
    return p;
}

// The length needs both bytes: 1121 is 0x461, stored as 61 04 at bytes 12 and 13.
Bytes chunk_payload(int n, int carried) {
    Bytes p(16, 0);
    p[12] = static_cast<uint8_t>(n);
    p[13] = static_cast<uint8_t>(n >> 8);
    p.resize(16 + carried, 0x77);
    return p;
}

// Serves both text types, modset and seat text, which keep the length at bytes 2 and 3 and the
// characters from byte 4.
Bytes text_payload(int n, int carried) {
    Bytes p = {1, 0, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
    p.resize(4 + carried, 'x');
    return p;
}

TEST(WireCodec, StructureEdgeCases) {
    // A whole ack block: the count 3, then the acks 0, 1 and 2 in four bytes each, 13 bytes in
    // all. The next one lacks the last byte.
    Bytes ack3 = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    Bytes ack3_short = {3, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0};
    // Cases just over a limit really carry the extra data, as with 22 rows or a 33-byte row, so a
    // missing payload cannot be the reason for the refusal. An ack count of 2 comes with its full
    // eight bytes for the same reason. Types 6 and 13 have no sample above, yet the decoder
    // accepts them.
    struct Case {
        const char* name;
        Bytes datagram;
        // The expected result of qnet_wire_decode: 0 for accepted, -1 for refused.
        int rc;
    } cases[] = {
        {"input 1 row", raw(4, input_payload(1, {2}, {})), 0},
        {"input 0 rows", raw(4, input_payload(0, {}, {})), -1},
        {"input 22 rows", raw(4, input_payload(22, std::vector<int>(22, 0), {})), -1},
        {"input 21 rows", raw(4, input_payload(21, std::vector<int>(21, 0), {})), 0},
        {"input row of 32", raw(4, input_payload(1, {32}, {})), 0},
        {"input row of 33", raw(4, input_payload(1, {33}, {})), -1},
        {"input fewer rows than announced", raw(4, input_payload(2, {1}, {})), -1},
        {"input 3 stray bytes", raw(4, input_payload(1, {1}, {9, 9, 9})), -1},
        {"input ack block of 3", raw(4, input_payload(1, {1}, ack3)), 0},
        {"input ack block one byte short", raw(4, input_payload(1, {1}, ack3_short)), -1},
        {"input ack count 2", raw(4, input_payload(1, {1}, {2, 0, 0, 0, 0, 0, 0, 0, 0})), -1},
        {"seal rows 24 of 24", raw(21, seal_payload(24, 24)), 0},
        {"seal rows 24 announced, 23 carried", raw(21, seal_payload(24, 23)), -1},
        {"seal rows 25 announced", raw(21, seal_payload(25, 25)), -1},
        {"chunk of 1", raw(9, chunk_payload(1, 1)), 0},
        {"chunk of 0", raw(9, chunk_payload(0, 0)), -1},
        {"chunk of 1121", raw(9, chunk_payload(1121, 1121)), -1},
        {"chunk overrunning", raw(9, chunk_payload(10, 9)), -1},
        {"seat text 95", raw(27, text_payload(95, 95)), 0},
        {"seat text 96", raw(27, text_payload(96, 96)), -1},
        {"modset 1023", raw(26, text_payload(1023, 1023)), 0},
        {"modset 1024", raw(26, text_payload(1024, 1024)), -1},
        {"modset overrunning", raw(26, text_payload(5, 4)), -1},
        {"digest accepted", raw(6, Bytes(12, 0)), 0},
        {"host event accepted", raw(13, Bytes(10, 0)), 0},
        {"host event short", raw(13, Bytes(9, 0)), -1},
        {"type 14", raw(14, Bytes(16, 0)), -1},
        {"type 0", raw(0, Bytes(16, 0)), -1},
        {"type 28", raw(28, Bytes(16, 0)), -1},
        {"confirmed short", raw(25, Bytes(5, 0)), -1},
    };
    static QnetMessage m;
    for (const Case& c : cases) EXPECT_EQ(c.rc, qnet_wire_decode(c.datagram.data(), c.datagram.size(), kTag, &m)) << c.name;
    // Index 18 is the case with 95 characters of seat text; a case inserted before it shifts the
    // index. It is decoded again because later cases have reused m.
    ASSERT_EQ(0, qnet_wire_decode(cases[18].datagram.data(), cases[18].datagram.size(), kTag, &m));
    // The datagram holds 95 characters and no terminator, so the length is right only if the
    // decoded text ends after them.
    EXPECT_EQ(95u, strlen(m.seat_text));
    // One byte less than the header and trailer need together.
    Bytes thirteen(13, 0);
    EXPECT_EQ(-1, qnet_wire_decode(thirteen.data(), thirteen.size(), kTag, &m));
}

TEST(WireCodec, EncodersRefuseOutOfRange) {
    uint8_t buf[QNET_DATAGRAM_MAX];
    QnetInputRow rows[22] = {};
    // Zero rows and 22 rows lie just outside the accepted range of 1 to 21.
    EXPECT_EQ(-1, qnet_wire_encode_input(buf, sizeof(buf), kTag, kSid, 0, 0, 0, rows, 0));
    EXPECT_EQ(-1, qnet_wire_encode_input(buf, sizeof(buf), kTag, kSid, 0, 0, 0, rows, 22));
    rows[0].length = 33;
    EXPECT_EQ(-1, qnet_wire_encode_input(buf, sizeof(buf), kTag, kSid, 0, 0, 0, rows, 1));
    // Back to a valid row, so the next two refusals can come only from the ack counts 2 and 9,
    // outside the range of 3 to 8.
    rows[0].length = 0;
    uint32_t acks[9] = {};
    EXPECT_EQ(-1, qnet_wire_encode_input_acks(buf, sizeof(buf), kTag, kSid, 0, 0, 0, rows, 1, acks, 2));
    EXPECT_EQ(-1, qnet_wire_encode_input_acks(buf, sizeof(buf), kTag, kSid, 0, 0, 0, rows, 1, acks, 9));
    uint8_t data[1121] = {};
    EXPECT_EQ(-1, qnet_wire_encode_xfer_chunk(buf, sizeof(buf), kTag, kSid, 0, 1, 0, data, 0));
    EXPECT_EQ(-1, qnet_wire_encode_xfer_chunk(buf, sizeof(buf), kTag, kSid, 0, 1, 0, data, 1121));
    // A hello needs 18 bytes: one less is refused, and an exact fit works.
    EXPECT_EQ(-1, qnet_wire_encode_hello(buf, 17, kTag, kSid, 0, 2, 2));
    EXPECT_EQ(18, qnet_wire_encode_hello(buf, 18, kTag, kSid, 0, 2, 2));
    QnetRbRow rb[30] = {};
    // Too many seal rows are cut to 24 and not refused, unlike input rows and chunks. A caller has
    // to send the remaining rows in another datagram.
    EXPECT_EQ(34 + 7 * 24, qnet_wire_encode_seal_rows(buf, sizeof(buf), kTag, kSid, 0, 0, 0, 0, 0, 0, rb, 30));
    // Ten bytes plus the trailer need 14, so a capacity of 13 fails; on success the total length
    // is returned.
    EXPECT_EQ(-1, qnet_wire_seal(buf, buf + 10, 13));
    EXPECT_EQ(14, qnet_wire_seal(buf, buf + 10, 14));
}

} // namespace
