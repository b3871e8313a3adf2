// The NES state blob of rollback netplay on a running machine: one build per
// frame however often it is asked for, refused blobs leave the machine
// alone, each partition digest covers its own sections, and save, load and
// save again give the same bytes.
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/runner.h"
#include "game/module/module.h"
#include "host/netplay_state.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/netplay_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes blob() {
    size_t size = 0;
    const uint8_t* b = nes_netplay_state_save(&size);
    return b ? Bytes(b, b + size) : Bytes();
}

struct Digests {
    uint32_t d[4];
};

Digests parts() {
    Digests x;
    nes_netplay_digest_parts(x.d);
    return x;
}

// Offset of a section's payload in a blob, or 0.
size_t section(const Bytes& b, const char* tag, uint32_t* length) {
    for (size_t pos = 32; pos + 8 <= b.size() - 16;) {
        uint32_t len = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | static_cast<uint32_t>(b[pos + 7]) << 24;
        if (memcmp(&b[pos], tag, 4) == 0) {
            *length = len;
            return pos + 8;
        }
        pos += 8 + len;
    }
    return 0;
}

TEST(NetplayState, OneBuildPerFrameAndTheTrailer) {
    ASSERT_TRUE(netplay_test_boot("input_pads"));
    netplay_test_frames(10);
    uint64_t before = nes_netplay_state_builds();
    uint32_t a = nes_netplay_digest_master();
    uint32_t b = nes_netplay_digest_master();
    Bytes x = blob();
    EXPECT_EQ(a, b);
    EXPECT_EQ(before + 1, nes_netplay_state_builds()) << "two digests and a save share one build";
    ASSERT_GE(x.size(), 48u);
    EXPECT_EQ(0, memcmp("CYCSTATE", x.data(), 8));
    EXPECT_EQ(0, memcmp("CYCRBIN2", &x[x.size() - 16], 8));
    EXPECT_STREQ("cpu_wram", nes_netplay_part_name(0));
    EXPECT_STREQ("ppu", nes_netplay_part_name(1));
    EXPECT_STREQ("apu_io_mods", nes_netplay_part_name(2));
    EXPECT_STREQ("unknown", nes_netplay_part_name(3));
}

TEST(NetplayState, RefusedBlobsLeaveTheMachineAlone) {
    ASSERT_TRUE(netplay_test_boot("input_pads"));
    netplay_test_frames(5);
    Bytes good = blob();
    netplay_test_frames(5);
    uint64_t hash = mach_state_hash();
    Bytes short_blob(good.end() - 47, good.end());
    EXPECT_EQ(0, nes_netplay_state_load(short_blob.data(), short_blob.size()));
    for (int i = 0; i < 8; ++i) {
        Bytes bad = good;
        bad[bad.size() - 16 + i] ^= 0x20;
        EXPECT_EQ(0, nes_netplay_state_load(bad.data(), bad.size())) << "trailer byte " << i;
    }
    EXPECT_EQ(hash, mach_state_hash());
    EXPECT_EQ(1, nes_netplay_state_load(good.data(), good.size()));
    EXPECT_NE(hash, mach_state_hash());
}

TEST(NetplayState, EachPartitionCoversItsOwnSections) {
    ASSERT_TRUE(netplay_test_boot("input_pads"));
    netplay_test_frames(8);
    Digests base = parts();
    ppu.emphasis ^= 0x20;
    nes_netplay_state_invalidate();
    Digests changed = parts();
    EXPECT_NE(base.d[0], changed.d[0]);
    EXPECT_EQ(base.d[1], changed.d[1]);
    EXPECT_NE(base.d[2], changed.d[2]);
    EXPECT_EQ(base.d[3], changed.d[3]);
    ppu.emphasis ^= 0x20;
    nes_netplay_state_invalidate();
    uint8_t pads[4] = {static_cast<uint8_t>(game_module_published_pad(0) ^ 1u), 0, 0, 0};
    game_module_set_pads(pads, 4);
    nes_netplay_state_invalidate();
    changed = parts();
    EXPECT_NE(base.d[0], changed.d[0]);
    EXPECT_EQ(base.d[1], changed.d[1]);
    EXPECT_EQ(base.d[2], changed.d[2]);
    EXPECT_NE(base.d[3], changed.d[3]);
    // The audio output buffer enters no digest.
    Bytes b = blob();
    uint32_t length = 0;
    size_t at = section(b, "AOUT", &length);
    ASSERT_NE(0u, at);
    ASSERT_GT(length, 0u);
    uint32_t before[4], after[4];
    nes_netplay_blob_digests(b.data(), b.size(), before);
    for (uint32_t i = 0; i < length; ++i) b[at + i] ^= 0x5A;
    nes_netplay_blob_digests(b.data(), b.size(), after);
    EXPECT_EQ(0, memcmp(before, after, sizeof(before)));
}

// A snapshot written into the caller's buffer holds the bytes of a fresh
// save, stale cache or not. Stale, it leaves the cache alone and reuses the
// buffer; current, the cached blob itself is handed over (the buffer taken in
// exchange is scribbled on here, so a build that trusted it would show) and
// its digests stay without another walk. Either loads back to the same state.
TEST(NetplayState, SnapshotIntoTheCallersBuffer) {
    ASSERT_TRUE(netplay_test_boot("input_pads"));
    uint8_t* buffer = nullptr;
    size_t capacity = 0, size = 0;
    for (int round = 0; round < 3; ++round) {
        netplay_test_frames(7);
        nes_netplay_state_invalidate();
        uint64_t builds = nes_netplay_state_builds();
        uint8_t* before = buffer;
        ASSERT_TRUE(nes_netplay_state_save_into(&buffer, &capacity, &size));
        EXPECT_EQ(builds, nes_netplay_state_builds()) << "the snapshot is no build of the cache";
        Bytes into(buffer, buffer + size);
        if (before) EXPECT_EQ(before, buffer) << "round " << round << ": the buffer is kept";
        uint32_t expect[4], got[4];
        nes_netplay_digest_parts(got);
        nes_netplay_blob_digests(into.data(), into.size(), expect);
        EXPECT_EQ(0, memcmp(expect, got, sizeof got)) << "round " << round;
        EXPECT_EQ(blob(), into) << "round " << round;
        // With the cache current the snapshot is the cached blob.
        const uint8_t* cached = nes_netplay_state_save(nullptr);
        memset(buffer, 0xEE, capacity);
        builds = nes_netplay_state_builds();
        ASSERT_TRUE(nes_netplay_state_save_into(&buffer, &capacity, &size));
        EXPECT_EQ(cached, buffer) << "round " << round << ": handed over, not copied";
        EXPECT_EQ(into, Bytes(buffer, buffer + size)) << "round " << round;
        nes_netplay_digest_parts(got);
        EXPECT_EQ(0, memcmp(expect, got, sizeof got)) << "round " << round << ": the digests stay";
        EXPECT_EQ(builds, nes_netplay_state_builds()) << "round " << round << ": no build for the digests";
        // The next save builds into the buffer taken in exchange.
        EXPECT_EQ(into, blob()) << "round " << round;
        EXPECT_EQ(builds + 1, nes_netplay_state_builds()) << "round " << round;
        memset(buffer + size / 2, 0xEE, size - size / 2);
        EXPECT_EQ(into, blob()) << "round " << round << ": the snapshot is the caller's now";
        uint32_t after[4];
        nes_netplay_blob_digests(blob().data(), blob().size(), after);
        nes_netplay_digest_parts(got);
        EXPECT_EQ(0, memcmp(after, got, sizeof got)) << "round " << round;
        memcpy(buffer, into.data(), size);
    }
    Bytes kept(buffer, buffer + size);
    netplay_test_frames(5);
    ASSERT_EQ(1, nes_netplay_state_load(kept.data(), kept.size()));
    EXPECT_EQ(kept, blob());
    free(buffer);
}

TEST(NetplayState, SaveLoadSaveIsByteIdentical) {
    ASSERT_TRUE(netplay_test_boot("input_pads"));
    for (int frame = 0; frame < 600; frame += 60) {
        netplay_test_frames(60);
        Bytes first = blob();
        ASSERT_EQ(1, nes_netplay_state_load(first.data(), first.size())) << frame;
        Bytes second = blob();
        EXPECT_EQ(first, second) << "frame " << frame;
    }
    testing::internal::CaptureStdout();
    nes_netplay_state_timing_line("test");
    std::string line = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0u, line.find("RB_STATE_TIMING test bytes=")) << line;
    EXPECT_NE(std::string::npos, line.find(" save_us p50=")) << line;
}

} // namespace
