// Our own background programs on the whole machine: every line of the
// picture matches a reference drawn from the line's recorded scroll and the
// PPU memories (scrolling across nametables, both mirrorings, attributes),
// and the pictures keep their golden hashes.
#include <gtest/gtest.h>
#include <string>
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

uint8_t chr_byte(int addr) { return cart_chr_read((uint16_t)addr); }

uint32_t nt_offset(int nt) {
    const uint16_t a = (uint16_t)(0x2000 + nt * 0x400);
    return cart.mirroring == 0 ? ((a >> 1) & 0x400) : (a & 0x400);
}

// Mismatching pixels of line y against the background the line's record describes.
int line_mismatches(int y) {
    const PpuLineInfo& li = ppu_line_info[y];
    const int bg_table = (li.ctrl >> 4) & 1;
    const int cx = li.v & 31, cy = (li.v >> 5) & 31, fy = li.v >> 12;
    const int nt_y = (li.v >> 11) & 1;
    // v at dot 1 already points two tiles past the first one shown.
    const int h0 = ((li.v >> 10) & 1) * 256 + cx * 8 - 16 + li.fine_x;
    int bad = 0;
    for (int x = 0; x < 256; x++) {
        const int h = (h0 + x) & 511;
        const uint32_t page = nt_offset(nt_y * 2 + (h >> 8));
        const uint8_t tile = ppu.ciram[page + cy * 32 + ((h & 255) >> 3)];
        const uint8_t attr = ppu.ciram[page + 0x3C0 + (cy >> 2) * 8 + ((h & 255) >> 5)];
        const int group = (attr >> (((cy >> 1) & 1) * 4 + (((h & 255) >> 4) & 1) * 2)) & 3;
        const int a = bg_table * 0x1000 + tile * 16 + fy;
        const int bit = 7 - (h & 7);
        const int p = ((chr_byte(a) >> bit) & 1) | ((chr_byte(a + 8) >> bit) & 1) << 1;
        const int want = (p ? ppu.palette[group * 4 + p] : ppu.palette[0]) & 0x3F;
        if ((ppu_frame[y * 256 + x] & 0x3F) != want) bad++;
    }
    return bad;
}

uint64_t picture_hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint16_t e : ppu_frame) h = (h ^ e) * 1099511628211ull;
    return h;
}

struct ProgramCase {
    const char* name;
    uint8_t mirroring;
    uint64_t golden;  // picture after 300 frames
};

class PpuPrograms : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(PpuPrograms, ScrollingPictureMatchesReference) {
    const ProgramCase& c = GetParam();
    std::string err;
    ASSERT_TRUE(romrun_load(asm_image_path(c.name), &err)) << err;
    EXPECT_EQ(cart.mirroring, c.mirroring);
    int checked = 0;
    for (int f = 1; f <= 300; f++) {
        romrun_frame();
        if (f < 4 || f % 7) continue;
        for (int y = 0; y < 240; y++) {
            const int bad = line_mismatches(y);
            ASSERT_EQ(bad, 0) << c.name << " frame " << f << " line " << y << " v=" << std::hex
                              << ppu_line_info[y].v << " fine_x=" << (int)ppu_line_info[y].fine_x;
        }
        checked++;
    }
    EXPECT_GT(checked, 30);
    EXPECT_EQ(picture_hash(), c.golden) << c.name << " picture hash 0x" << std::hex << picture_hash();
}

INSTANTIATE_TEST_SUITE_P(Background, PpuPrograms,
                         ::testing::Values(ProgramCase{"ppu_scroll_v", 1, 0x3afa3987a0b35449ull},
                                           ProgramCase{"ppu_scroll_h", 0, 0x1cc0a941bdedca18ull}),
                         [](const ::testing::TestParamInfo<ProgramCase>& i) { return std::string(i.param.name); });

}  // namespace
