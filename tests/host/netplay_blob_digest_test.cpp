// nes_netplay_blob_digests over blobs from a peer whose "CART" section is
// shorter than a lean record's head and tail: the section folds as it
// stands, as the byte-by-byte definition does, and nothing past it is read
// (the sanitizer program runs this file too, on a buffer of the exact size).
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "host/netplay_state.h"
#include "support/netplay_digest_model.h"

namespace {

void add_section(std::vector<uint8_t>* b, const char* tag, uint32_t length, uint8_t seed) {
    b->insert(b->end(), tag, tag + 4);
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(length >> (8 * i)));
    for (uint32_t i = 0; i < length; ++i) b->push_back(static_cast<uint8_t>(seed + i * 29));
}

}  // namespace

TEST(NetplayBlobDigest, ShortCartSectionsFoldAsTheyStand) {
    for (uint32_t length : {0u, 1u, 16u})
        for (bool cart_last : {false, true}) {
            SCOPED_TRACE("CART of " + std::to_string(length) + (cart_last ? " bytes, last" : " bytes"));
            std::vector<uint8_t> b(32, 0);
            memcpy(b.data(), "CYCSTATE", 8);
            b[8] = 2;
            add_section(&b, "CPU ", 24, 0x11);
            if (!cart_last) add_section(&b, "PPU ", 40, 0x22);
            add_section(&b, "CART", length, 0x33);
            static const char trailer[17] = "CYCRBIN2\x01\x02\x03\x04\x05\x06\x07\x08";
            b.insert(b.end(), trailer, trailer + 16);
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
            memcpy(exact.get(), b.data(), b.size());
            uint32_t got[4], want[4];
            nes_netplay_blob_digests(exact.get(), b.size(), got);
            model_digests(b, want);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(want[i], got[i]) << "digest " << i;
        }
}
