// Random and mutated datagrams through the decoder: nothing it accepts may
// carry a count or length outside its array. Built a second time under
// AddressSanitizer and UBSan (cyc_netplay_asan_tests).
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "netplay/wire.h"

namespace {

// Advances the state in place and returns it. The state must not start at zero, because zero maps
// to itself and the sequence would never leave it.
uint32_t xorshift(uint32_t* s) {
    uint32_t x = *s;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return *s = x;
}

// Checks the counts of each kind whatever the message type, since m is reused and users index
// arrays by these fields.
void check_bounds(const QnetMessage& m, size_t length) {
    // Must hold before the loop below uses the count as an index limit.
    ASSERT_LE(m.row_count, QNET_INPUT_ROWS_MAX);
    for (int i = 0; i < m.row_count; ++i) ASSERT_LE(m.rows[i].length, QNET_ROW_BYTES_MAX);
    ASSERT_TRUE(m.ack_count == 0 || (m.ack_count >= 3 && m.ack_count <= 8));
    ASSERT_LE(m.chunk_len, QNET_CHUNK_MAX);
    ASSERT_LE(m.seal_count, QNET_SEAL_ROWS_MAX);
    ASSERT_LT(m.text_len, QNET_MODSET_MAX);
    // A missing terminator would let strlen run past the array.
    ASSERT_LT(strlen(m.modset), sizeof(m.modset));
    ASSERT_LT(strlen(m.seat_text), sizeof(m.seat_text));
    ASSERT_LE(length, static_cast<size_t>(QNET_DATAGRAM_MAX));
}

// Re-seals a mutated datagram half of the time, so mutations reach the
// per-type checks instead of dying at the trailer.
TEST(WireFuzz, MillionDatagrams) {
    // A fixed seed makes a failing run repeatable.
    uint32_t seed = 0x5EED1234;
    static QnetMessage m;
    std::vector<std::vector<uint8_t>> seeds;
    uint8_t buf[QNET_DATAGRAM_MAX];
    // Row lengths 2, 32 and 0 cover a short, a full and an empty row.
    QnetInputRow rows[3] = {{1, 2, {1, 2}, 1}, {2, 32, {}, 1}, {3, 0, {}, 1}};
    uint32_t acks[4] = {1, 2, 3, 4};
    QnetRbRow rb[5] = {};
    uint8_t data[200] = {};
    int n;
    n = qnet_wire_encode_input_acks(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, 9, rows, 3, acks, 4);
    // Copies the bytes, so buf can be reused for the next seed.
    seeds.emplace_back(buf, buf + n);
    n = qnet_wire_encode_xfer_chunk(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 5, 0, data, 200);
    seeds.emplace_back(buf, buf + n);
    n = qnet_wire_encode_seal_rows(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, 1, 2, 3, 0, rb, 5);
    seeds.emplace_back(buf, buf + n);
    n = qnet_wire_encode_modset(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, "abc");
    seeds.emplace_back(buf, buf + n);
    n = qnet_wire_encode_seat_text(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, "seat");
    seeds.emplace_back(buf, buf + n);
    n = qnet_wire_encode_sync(buf, sizeof(buf), QNET_SESSION_TAG, 1, 0, 0, 1, 0, 1, 2, 3, 4);
    seeds.emplace_back(buf, buf + n);
    int accepted = 0;
    for (int iter = 0; iter < 1000000; ++iter) {
        size_t len;
        std::vector<uint8_t> d;
        if (iter % 4 == 0) {
            len = xorshift(&seed) % (QNET_DATAGRAM_MAX + 1);
            d.resize(len);
            for (auto& b : d) b = static_cast<uint8_t>(xorshift(&seed));
            // Gives random bytes the right tag, so they are not refused for that alone.
            if (len >= 4) {
                d[0] = 0x54, d[1] = 0x45, d[2] = 0x4E, d[3] = 0x51;
            }
        } else {
            d = seeds[xorshift(&seed) % seeds.size()];
            int flips = 1 + xorshift(&seed) % 4;
            // Changes only bytes from 4 up to the trailer. For the 21-byte modset seed the index
            // is 4 + 0..12, so 16 at most, and the trailer starts at 17.
            for (int f = 0; f < flips; ++f) d[4 + xorshift(&seed) % (d.size() - 8)] = static_cast<uint8_t>(xorshift(&seed));
            // Cuts the datagram or extends it with zeros by up to 39 bytes.
            if (xorshift(&seed) % 3 == 0) d.resize(xorshift(&seed) % (d.size() + 40));
        }
        len = d.size();
        // Below 14 bytes there is no room for header and trailer.
        if (len >= 14 && (xorshift(&seed) & 1)) qnet_wire_seal(d.data(), d.data() + len - 4, len);
        // Decode from an exact-size heap copy, so any overread is caught.
        std::vector<uint8_t> exact(d.begin(), d.end());
        // An empty datagram is passed as a null pointer with length 0.
        if (qnet_wire_decode(exact.empty() ? nullptr : exact.data(), len, QNET_SESSION_TAG, &m) == 0) {
            ++accepted;
            check_bounds(m, len);
        }
    }
    // Keeps the test from passing with hardly a datagram reaching check_bounds.
    EXPECT_GT(accepted, 1000);
}

} // namespace
