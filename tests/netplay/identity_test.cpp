// SHA-256 of the netplay library against the FIPS vectors and libcrypto (the
// oracle), and build and ROM identity: profiles, fingerprints, the session
// reference and the build version of this very test program.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "netplay/identity.h"
#include "netplay/sha256.h"
#include "support/fixtures.h"

namespace {

// Checks the library's SHA-256 by comparing hex digests with fixed vectors and with libcrypto,
// then uses libcrypto to check the identity values built on top of it. Build identity is derived
// from the running executable, and ROM identity from a file the test writes. The ROM values are
// kept between calls, so the ROM test depends on no ROM having been hashed earlier in the process.
std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%02x", d[i]);
        s += b;
    }
    return s;
}

std::string ours(const std::vector<uint8_t>& v) {
    uint8_t d[32];
    qnet_sha256(v.data(), v.size(), d);
    return hex(d, 32);
}

std::string oracle(const std::vector<uint8_t>& v) {
    uint8_t d[32];
    SHA256(v.data(), v.size(), d);
    return hex(d, 32);
}

// The standard fixes the output of mt19937, so equal size and seed give equal bytes. Callers rely
// on this when they build the same input twice.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Sha256, FipsVectors) {
    EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", ours({}));
    EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", ours({'a', 'b', 'c'}));
}

TEST(Sha256, BlockEndingsAndLargeInputMatchLibcrypto) {
    // Padding adds one marker byte and an 8-byte length. 55 bytes still fit one 64-byte block (55
    // + 1 + 8), while 56 need a second; 119 and 120 are the same edge one block later.
    for (size_t n : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u})
        EXPECT_EQ(oracle(random_bytes(n, static_cast<uint32_t>(n))), ours(random_bytes(n, static_cast<uint32_t>(n))))
            << n;
    std::vector<uint8_t> mib = random_bytes(1u << 20, 99);
    EXPECT_EQ(oracle(mib), ours(mib));
}

TEST(Sha256, SplitUpdatesEqualOneCall) {
    std::vector<uint8_t> v = random_bytes(1000, 7);
    std::mt19937 rng(3);
    for (int round = 0; round < 50; ++round) {
        QnetSha256 c;
        qnet_sha256_init(&c);
        size_t at = 0;
        while (at < v.size()) {
            // Pieces run from 0 to 129 bytes, so they cover empty updates, pieces within a block
            // and pieces longer than two blocks. The generator carries on between rounds, which
            // gives each round other split points.
            size_t n = std::min<size_t>(v.size() - at, rng() % 130);
            qnet_sha256_update(&c, v.data() + at, n);
            at += n;
        }
        uint8_t d[32];
        qnet_sha256_final(&c, d);
        EXPECT_EQ(ours(v), hex(d, 32)) << round;
    }
}

TEST(Identity, Profiles) {
    // Names match exactly, case included, and null is accepted as an unsupported backend.
    struct Case {
        const char* backend;
        const char* name;
        uint32_t bit;
    } cases[] = {{"LLE", "cycle-lle-c1", 1}, {"HLE", "cycle-hle-c1", 4}, {"hle", "cycle-unsupported", 0},
                 {"LLEx", "cycle-unsupported", 0}, {nullptr, "cycle-unsupported", 0}};
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, nes_netplay_profile_name(c.backend)) << (c.backend ? c.backend : "null");
        EXPECT_EQ(c.bit, nes_netplay_profile_bit(c.backend)) << (c.backend ? c.backend : "null");
    }
    // Bit 4 is set in both masks, since 5 is 4 + 1. The first argument must be a single bit below
    // 8 that both masks contain.
    EXPECT_EQ(1, nes_netplay_profile_qualified(4, 5, 4));
    EXPECT_EQ(0, nes_netplay_profile_qualified(3, 3, 3)) << "two bits";
    EXPECT_EQ(0, nes_netplay_profile_qualified(8, 8, 8)) << "not below 8";
    EXPECT_EQ(0, nes_netplay_profile_qualified(0, 7, 7));
    EXPECT_EQ(0, nes_netplay_profile_qualified(1, 1, 4)) << "missing from one mask";
}

TEST(Identity, FingerprintAndSessionReference) {
    uint8_t d[32] = {};
    EXPECT_EQ(1u, nes_digest_fingerprint(d)) << "words that XOR to 0";
    // Bytes 0 and 4 have the same place in two neighbouring 32-bit words, so they cancel out. The
    // XOR is 0 again, and 1 is returned in its place.
    d[0] = 0x12;
    d[4] = 0x12;
    EXPECT_EQ(1u, nes_digest_fingerprint(d));
    // Byte 31 is the low byte of the last word, as the words are read big-endian, so the result is
    // 5.
    d[31] = 0x05;
    EXPECT_EQ(5u, nes_digest_fingerprint(d));
    // Room for "sha256:" (7), the 43 characters of 32 bytes in unpadded base64url, and the NUL:
    // 51.
    char ref[51];
    nes_session_reference("", ref);
    EXPECT_STREQ("sha256:47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU", ref);
    nes_session_reference("abc", ref);
    EXPECT_STREQ("sha256:ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0", ref);
}

TEST(Identity, BuildVersionIsThisProgramsDigest) {
    FILE* f = fopen("/proc/self/exe", "rb");
    ASSERT_NE(nullptr, f);
    std::vector<uint8_t> exe;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) exe.insert(exe.end(), buf, buf + n);
    fclose(f);
    // Twelve hex digits are the first six bytes of the digest.
    std::string want = "0.2.0+" + oracle(exe).substr(0, 12);
    EXPECT_EQ(want, nes_build_version());
    EXPECT_EQ(nes_build_version(), nes_build_version()) << "kept, not recomputed";
    EXPECT_EQ(oracle(exe), hex(nes_build_sha256(), 32));
    EXPECT_EQ(nes_digest_fingerprint(nes_build_sha256()), nes_build_fingerprint());
    EXPECT_NE(0u, nes_build_fingerprint());
}

TEST(Identity, RomHash) {
    // This must stay ahead of the first successful hash, because nothing here resets the stored
    // values.
    EXPECT_STREQ("", nes_rom_sha256_hex()) << "empty before a ROM was hashed";
    EXPECT_EQ(0u, nes_rom_fingerprint());
    EXPECT_EQ(0, nes_rom_hash_file(nullptr));
    EXPECT_EQ(0, nes_rom_hash_file(""));
    std::string dir = fresh_temp_dir("identity");
    std::string empty = dir + "/empty.nes", rom = dir + "/rom.nes";
    fclose(fopen(empty.c_str(), "wb"));
    EXPECT_EQ(0, nes_rom_hash_file(empty.c_str())) << "an empty file";
    EXPECT_EQ(0, nes_rom_hash_file((dir + "/missing.nes").c_str()));
    EXPECT_STREQ("", nes_rom_sha256_hex());
    std::vector<uint8_t> bytes = random_bytes(40976, 5);
    FILE* f = fopen(rom.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_EQ(1, nes_rom_hash_file(rom.c_str()));
    EXPECT_EQ(oracle(bytes), nes_rom_sha256_hex());
    uint8_t d[32];
    SHA256(bytes.data(), bytes.size(), d);
    EXPECT_EQ(nes_digest_fingerprint(d), nes_rom_fingerprint());
    // The failure is tried again now that a ROM is stored, to show that it does not clear the
    // earlier digest.
    EXPECT_EQ(0, nes_rom_hash_file(empty.c_str()));
    EXPECT_EQ(oracle(bytes), nes_rom_sha256_hex()) << "a failure keeps the previous values";
    // The files go first, since remove deletes a folder only when it is empty.
    remove(empty.c_str());
    remove(rom.c_str());
    remove(dir.c_str());
}

} // namespace
