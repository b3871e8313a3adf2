// Stepping modes with the ASIC boards: the mid-line PPU program run on each
// board (its header patched to the board's number) gives the same state,
// memory, picture and line records batched, unbatched and on the full model.
// Its bank-table writes land in each board's registers, so CHR latches,
// nametables from CHR ROM, CIRAM-mapped slots and cycle counters all run.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "machine/cart.h"
#include "machine/machine.h"
#include "support/fixtures.h"
#include "support/ppu_equal.h"
#include "support/romrun.h"

namespace {

std::vector<FrameHashes> run(const std::vector<uint8_t>& image, int alignment, Stepping s, int frames) {
    std::vector<FrameHashes> out;
    std::string err;
    if (!romrun_load_image(image, &err)) return out;
    romrun_power_on((uint8_t)alignment);
    set_stepping(s);
    for (int f = 0; f < frames; f++) {
        romrun_frame();
        out.push_back(frame_hashes());
    }
    set_stepping(BATCHED);
    return out;
}

TEST(AsicBoardStepping, ModesMatchOnEveryBoard) {
    std::vector<uint8_t> base;
    ASSERT_TRUE(read_file(asm_image_path("ppu_midline"), &base));
    ASSERT_GT(base.size(), 16u);
    const int frames = 10;
    int align = 0;
    for (uint16_t mapper : {9, 10, 19, 210, 69, 16, 18, 32, 65, 67, 68, 80, 207}) {
        std::vector<uint8_t> image = base;
        image[6] = (uint8_t)((image[6] & 0x0F) | (mapper & 0x0F) << 4);
        image[7] = (uint8_t)((image[7] & 0x0F) | (mapper & 0xF0));
        align = (align + 1) & 3;
        const auto batched = run(image, align, BATCHED, frames);
        ASSERT_EQ(cart.mapper, mapper) << cart_load_error();
        const auto unbatched = run(image, align, UNBATCHED, frames);
        const auto full = run(image, align, FULL_MODEL, frames);
        ASSERT_EQ(batched.size(), (size_t)frames) << mapper;
        ASSERT_EQ(unbatched.size(), (size_t)frames) << mapper;
        ASSERT_EQ(full.size(), (size_t)frames) << mapper;
        for (int f = 0; f < frames; f++) {
            ASSERT_TRUE(batched[f] == unbatched[f]) << "mapper " << mapper << " a" << align << " frame " << f + 1;
            ASSERT_TRUE(batched[f] == full[f]) << "mapper " << mapper << " a" << align << " full, frame " << f + 1;
        }
    }
}

}  // namespace
