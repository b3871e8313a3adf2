/*
 * Checks that the smoke image exists and is a 16-byte header, 16 KB PRG and 8 KB CHR.
 */
#include <gtest/gtest.h>
#include "support/fixtures.h"

TEST(Fixtures, AssembledProgramHasInesHeader) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("smoke"), &img));
    ASSERT_EQ(img.size(), 16u + 16384u + 8192u);
    EXPECT_EQ(img[0], 'N');
    EXPECT_EQ(img[3], 0x1A);
}
