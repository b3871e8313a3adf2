// nes_sha256 against the FIPS 180-4 vectors and, on random data of every
// length up to 300, against OpenSSL's EVP digest.
#include "netplay/sha256.h"
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <random>
#include <string>
#include <vector>

namespace {
// Writes two lowercase digits per byte, high half first, so 0x3A becomes "3a".
std::string hex(const uint8_t* d, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}
// Passes the size explicitly, so the empty string hashes zero bytes. The 32-byte digest comes back
// as 64 digits.
std::string sha256(const std::string& text) {
    uint8_t d[32];
    nes_sha256(text.data(), text.size(), d);
    return hex(d, 32);
}
}  // namespace

TEST(NesSha256, FipsVectors) {
    EXPECT_EQ(sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // This text is 56 bytes long. With the 0x80 byte and the 8-byte length it needs 65 bytes, so
    // the padding spills into a second 64-byte block.
    EXPECT_EQ(sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // A million bytes fill exactly 15625 blocks, which leaves the padding a block of its own.
    EXPECT_EQ(sha256(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(NesSha256, MatchesOpenSslOnRandomLengths) {
    // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 rng(99);
    std::vector<uint8_t> data(300);
    for (uint8_t& b : data) b = (uint8_t)rng();
    for (size_t n = 0; n <= 300; n++) {
        uint8_t ours[32], theirs[32];
        unsigned int length = 0;
        nes_sha256(data.data(), n, ours);
        // Checks that the reference digest was made and has 32 bytes before it is compared.
        ASSERT_EQ(EVP_Digest(data.data(), n, theirs, &length, EVP_sha256(), nullptr), 1);
        ASSERT_EQ(length, 32u);
        ASSERT_EQ(hex(ours, 32), hex(theirs, 32)) << "length " << n;
    }
}
