// The bench cartridge under the game's description: native and interpreted
// runs agree, every hook site's bytes match with the gameplay bank mapped,
// and the enhancements' plugins bind to the declared sites.
#include "engine/descriptor.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/runner.h"
#include "support/bench.h"
#include "support/fixtures.h"
#include <gtest/gtest.h>

// Runs the same 600 frames in two processes and compares the hash files byte for byte. The check
// for content is needed because two empty files would match. The site count in the output must
// change together with the one asserted in the next test.
TEST(GameBench, SixHundredFramesHashTheSameNativeAndInterpreted) {
    std::string dir = fresh_temp_dir("game_bench");
    BenchRun a = bench_subprocess({"--frames", "600", "--hash-out", dir + "/native.txt"});
    BenchRun b = bench_subprocess({"--frames", "600", "--hash-out", dir + "/interp.txt", "--interp-only"});
    ASSERT_EQ(a.code, 0) << a.output;
    ASSERT_EQ(b.code, 0) << b.output;
    std::vector<uint8_t> x, y;
    ASSERT_TRUE(read_file(dir + "/native.txt", &x));
    ASSERT_TRUE(read_file(dir + "/interp.txt", &y));
    EXPECT_FALSE(x.empty());
    EXPECT_EQ(x, y);
    EXPECT_NE(a.output.find("79 sites"), std::string::npos) << a.output;
    EXPECT_NE(a.output.find("0 content mismatches"), std::string::npos) << a.output;
}

TEST(GameBench, EverySiteMatchesWithTheGameplayBankMapped) {
    ASSERT_EQ(cyc_hook_site_count(), 79);
    BENCH_BOTH_WAYS([](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        // The frames have to come before the check, because a site's bytes can match only while
        // the bank that holds them is mapped.
        bench_frames(3);  // reset maps bank 5
        for (int i = 0; i < cyc_hook_site_count(); i++) EXPECT_TRUE(cyc_hook_site_check(i)) << "site " << i;
    });
}

TEST(GameBench, EveryRegisteredPluginBindsToADeclaredSite) {
    EXPECT_TRUE(cyc_hooks_bind());
}

TEST(GameBench, ObjectsMoveTheSameWayBothWays) {
    uint64_t hashes[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(30);
        EXPECT_EQ(cyc_mod_peek(0x0031), 1);     // stage select ran
        EXPECT_EQ(cyc_mod_peek(0x0054), 0x20);  // stage start ran
        // The bound is below the 30 frames run because the frames spent on start-up have no
        // dispatch.
        EXPECT_GT(cyc_mod_peek(0x0012), 20);    // player dispatch once per gameplay frame
        hashes[k++] = bench_ram_hash();
    });
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST(GameBench, DescriptorCarriesTheCatalogIdentityOfTheImage) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(read_file(bench_image_path(), &image));
    ASSERT_GT(image.size(), 16u);
    // This is the usual CRC-32 with the reflected polynomial, taken bit by bit. It starts behind
    // the 16-byte file header, so the header does not affect the identity.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 16; i < image.size(); i++) {
        crc ^= image[i];
        // 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    EXPECT_EQ(cyc_descriptor()->target_crc32, ~crc);
    EXPECT_NE(cyc_descriptor()->target_crc32, 0u);
}

TEST(GameBench, RunsToASiteAndStopsOnItsFirstInstruction) {
    uint64_t hashes[2] = {};
    uint32_t frames[2] = {};
    int k = 0;
    BENCH_BOTH_WAYS([&](bool native) {
        std::string err;
        ASSERT_TRUE(bench_load(native, &err)) << err;
        bench_frames(3);
        ASSERT_TRUE(bench_run_to_site(0x98F2, 2));
        EXPECT_EQ(cyc_mod_peek(0x002F), 0);  // the object pass's first slot
        // A site further on is visited first, so that the next stop at $98F2 is the pass for slot
        // 1 and not the one already reached.
        ASSERT_TRUE(bench_run_to_site(0x998A, 1));
        ASSERT_TRUE(bench_run_to_site(0x98F2, 1));
        EXPECT_EQ(cyc_mod_peek(0x002F), 1);
        ASSERT_TRUE(bench_run_to_site(0xD131, 1));  // the sprite build after the pass
        // After the pass the slot number is one past the last slot, 31.
        EXPECT_EQ(cyc_mod_peek(0x002F), 32);
        // The hash is taken in the middle of a frame, so the two ways of running must agree at
        // this very instruction and not just at the frame's end.
        hashes[k] = bench_ram_hash();
        frames[k++] = frame_counter;
        bench_frames(1);  // finishes the frame
        EXPECT_EQ(frame_counter, frames[k - 1] + 1);
        // The second argument limits the frames to run. A site that is not reached uses up both,
        // which with the frame finished above makes 3.
        EXPECT_FALSE(bench_run_to_site(0xFFF0, 2));  // never executed
        EXPECT_EQ(frame_counter, frames[k - 1] + 3);
    });
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_EQ(frames[0], frames[1]);
}
