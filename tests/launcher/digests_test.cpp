// Launcher digests: FIPS 180-4 vectors, incremental feeding, CRC-32.
#include "launcher/digests.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// The buffer holds 40 hex digits and the terminating zero.
std::string sha1_text(const std::string& m) {
    uint8_t d[20];
    char hex[41];
    qui_sha1_digest(m.data(), m.size(), d);
    qui_sha1_hex(d, hex);
    return hex;
}

std::string sha256_text(const std::string& m) {
    uint8_t d[32];
    char hex[65];
    qui_sha256(m.data(), m.size(), d);
    qui_hex_lower(d, 32, hex);
    return hex;
}

struct DigestCase {
    std::string message;
    const char* sha1;
    const char* sha256;
};

// The lengths matter: 3 bytes fit one block with their padding, 56 do not, 1000000 is exactly
// 15625 blocks of 64 so the padding needs a block of its own, and the empty message is padding
// only.
const DigestCase kFips[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
};

TEST(LauncherDigests, FipsVectors) {
    for (const DigestCase& c : kFips) {
        EXPECT_EQ(sha1_text(c.message), c.sha1) << c.message.size() << " bytes";
        EXPECT_EQ(sha256_text(c.message), c.sha256) << c.message.size() << " bytes";
    }
}

// Pieces of 1, 63, 64, 65, 7 ... bytes cross every block-boundary case.
TEST(LauncherDigests, IncrementalEqualsOneShot) {
    std::string m;
    // The multiplier is odd, so neighbouring 64-byte blocks differ and mixing them up changes the
    // digest.
    for (int i = 0; i < 3001; i++) m.push_back((char)(i * 131 + 7));
    const size_t pieces[] = {1, 63, 64, 65, 7, 0, 128, 55, 56, 57, 1000};
    QuiSha1 s1;
    QuiSha256 s2;
    qui_sha1_init(&s1);
    qui_sha256_init(&s2);
    uint32_t crc = 0;
    size_t at = 0;
    // The eleven sizes add up to 1496. Two rounds reach 2992, then pieces of 1 and 8 bytes finish
    // the 3001. The empty piece does not move the position, but k still advances, so the loop
    // ends.
    for (size_t k = 0; at < m.size(); k++) {
        size_t n = std::min(pieces[k % std::size(pieces)], m.size() - at);
        qui_sha1_update(&s1, m.data() + at, n);
        qui_sha256_update(&s2, m.data() + at, n);
        // The running CRC starts at 0 and each result is the next call's input, with no closing
        // step.
        crc = qui_crc32_update(crc, m.data() + at, n);
        at += n;
    }
    uint8_t a1[20], b1[20], a2[32], b2[32];
    qui_sha1_final(&s1, a1);
    qui_sha256_final(&s2, a2);
    qui_sha1_digest(m.data(), m.size(), b1);
    qui_sha256(m.data(), m.size(), b2);
    EXPECT_EQ(0, memcmp(a1, b1, 20));
    EXPECT_EQ(0, memcmp(a2, b2, 32));
    EXPECT_EQ(crc, qui_crc32(m.data(), m.size()));
}

// 56 bytes need a second padding block.
TEST(LauncherDigests, FiftySixBytesPadIntoSecondBlock) {
    // The message, the 0x80 marker and the 8-byte length make 65 bytes, one more than a block.
    EXPECT_EQ(sha1_text(std::string(56, 'a')), "c2db330f6083854c99d4b5bfb6e8f29f201be699");
}

TEST(LauncherDigests, Crc32) {
    // This is the standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(qui_crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(qui_crc32("", 0), 0u);
}

}  // namespace
