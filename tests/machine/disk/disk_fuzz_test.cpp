// Fuzz of the disk-image probe and side-stream construction: random and
// mutated images in every kind and profile, with the streams built at the
// measured length. Run under AddressSanitizer/UBSan in cyc_asan_tests.
#include "machine/disk/fds.h"
#include "support/disk_images.h"
#include <gtest/gtest.h>
#include <random>

// Damages copies of one valid single-side image, with a fixed seed so that a failure repeats, and
// probes each with both raw settings. A refused image is a valid outcome; an accepted one has up
// to three sides measured, then built into a buffer of exactly that length.
TEST(DiskFuzz, ProbeAndStreams) {
    std::mt19937 rng(0xD15C);
    const std::vector<uint8_t> good = disk_image({disk_side(0, disk_marker_program(1))});
    for (int iter = 0; iter < 120; iter++) {
        std::vector<uint8_t> image;
        switch (iter % 4) {
        case 0: image = good; break;
        case 1: image.assign(good.begin() + 16, good.end()); break;
        case 2: image.resize(rng() % 200); break;
        default: image.assign(good.begin(), good.begin() + 16 + rng() % 4000); break;
        }
        const size_t flips = image.empty() ? 0 : 1 + rng() % 24;
        for (size_t i = 0; i < flips; i++) {
            // About half the flips stay in the first 300 bytes, where the header and first blocks
            // lie.
            size_t at = rng() % (image.size() < 300 ? image.size() : 300);
            if (rng() & 1) at = rng() % image.size();
            image[at] = (uint8_t)(rng() & 1 ? rng() : (rng() % 6));
        }
        // In a headered image this byte is the side count, so 0 and counts beyond the data both
        // occur.
        if (!image.empty() && image.size() > 4 && (rng() & 3) == 0) image[4] = (uint8_t)(rng() % 4);
        for (bool raw : {false, true}) {
            FdsImageInfo info;
            if (!fds_disk_probe(image.data(), image.size(), raw, &info)) continue;
            ASSERT_GT(info.side_count, 0u);
            const uint32_t sides = info.side_count < 3 ? info.side_count : 3;
            for (uint32_t side = 0; side < sides; side++) {
                for (bool bounded : {false, true}) {
                    // The fourth argument is random here but false in the build below: the length
                    // must not depend on it.
                    uint32_t n = fds_side_build(&info, side, bounded, rng() & 1, nullptr, 0);
                    ASSERT_GE(n, info.side_size);
                    std::vector<uint8_t> s(n);
                    ASSERT_EQ(fds_side_build(&info, side, bounded, false, s.data(), n), n);
                    ASSERT_EQ(s[3537 - 1], 0);
                }
            }
        }
    }
}
