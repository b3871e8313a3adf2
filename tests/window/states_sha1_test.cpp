// SHA-1 of the save slots against the FIPS 180 vectors and, on random data of
// every padding length, against OpenSSL's digest.
#include "window/states.h"
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {
// Two characters per byte, high nibble first, so 0xDA gives "da". The table is lower case because
// FipsVectors compares with lower-case literals.
std::string hex(const uint8_t d[20]) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 20; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}
std::string sha1(const std::string& text) {
    uint8_t d[20];
    cyc_states_sha1(text.data(), text.size(), d);
    return hex(d);
}
}  // namespace

TEST(StatesSha1, FipsVectors) {
    EXPECT_EQ(sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million bytes are exactly 15625 blocks of 64, so the padding needs a further block holding
    // no message bytes.
    EXPECT_EQ(sha1(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(StatesSha1, MatchesOpenSslOnRandomData) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> data(5000);
    for (uint8_t& b : data) b = (uint8_t)rng();
    std::vector<size_t> lengths;
    // A tail of 55 bytes still fits one block with the 0x80 byte and the 8-byte length (55 + 1 + 8
    // = 64); 56 spills into a second. Going to 130 crosses that edge twice, at 56 and at 120.
    for (size_t n = 0; n <= 130; n++) lengths.push_back(n);  // every padding case, 56 among them
    for (size_t n : {1000u, 4095u, 4096u, 4999u, 5000u}) lengths.push_back(n);
    for (size_t n : lengths) {
        uint8_t ours[20], theirs[20];
        cyc_states_sha1(data.data(), n, ours);
        SHA1(data.data(), n, theirs);
        ASSERT_EQ(hex(ours), hex(theirs)) << "length " << n;
    }
}
