// Composer helpers: per-line PPU facts, palette, pattern and nametable reads,
// and the sprite painter.
#include <gtest/gtest.h>
#include "engine/present.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>
#include <vector>

namespace {

// NROM with 8 KB of CHR RAM, so tests can write their own tiles.
class PresentAccess : public testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> img(16 + 16384, 0);
        memcpy(img.data(), "NES\x1A", 4);
        img[4] = 1;
        img[6] = 0x01;  // vertical mirroring
        ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
        mach_power_on(0);
        for (int i = 0; i < 512; i++) ppu_palette_rgb[i] = 0xFF000000u | (uint32_t)i;
        for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(i + 0x20);
        for (PpuLineInfo& r : ppu_line_info) r = PpuLineInfo{0, 0, 0, 0x1E, 0};
        memset(ppu.oam, 0xFF, sizeof ppu.oam);
        memset(cart.chr_mem, 0, 8192);
        // tile 1: value 1 everywhere; tile 2: value 3 in the leftmost column only
        for (int r = 0; r < 8; r++) {
            cart.chr_mem[16 + r] = 0xFF;
            cart.chr_mem[32 + r] = 0x80;
            cart.chr_mem[40 + r] = 0x80;
        }
        frame.assign(300 * 240, 0);
    }
    void sprite(int index, int y, int tile, int attr, int x) {
        uint8_t* o = &ppu.oam[index * 4];
        o[0] = (uint8_t)y;
        o[1] = (uint8_t)tile;
        o[2] = (uint8_t)attr;
        o[3] = (uint8_t)x;
    }
    uint32_t at(int x, int y) const { return frame[(size_t)y * 300 + x]; }
    uint32_t colour(int palette, int value) const { return 0xFF000000u | (0x20 + 0x10 + palette * 4 + value); }
    std::vector<uint32_t> frame;
};

}  // namespace

TEST_F(PresentAccess, LineFacts) {
    ppu_line_info[0] = PpuLineInfo{(uint16_t)(5 | 1 << 10 | 10 << 5 | 1 << 11 | 5 << 12), 3, 0x38, 0x1E, 0};
    ppu_line_info[239] = PpuLineInfo{0, 7, 0x00, 0xA0, 0};
    EXPECT_EQ(cyc_present_line_bg_table(-5), 0x1000u);
    EXPECT_EQ(cyc_present_line_sprite_table(0), 0x1000u);
    EXPECT_EQ(cyc_present_line_tall_sprites(0), 1);
    EXPECT_EQ(cyc_present_line_bg_table(400), 0u);
    EXPECT_EQ(cyc_present_line_mask(500), 0xA0);
    EXPECT_EQ(cyc_present_line_scroll_x(0), (5 + 32 - 2) * 8 + 3);
    EXPECT_EQ(cyc_present_line_scroll_x(239), 62 * 8 + 7);  // coarse 0 wraps back
    EXPECT_EQ(cyc_present_line_scroll_y(0), (10 + 30) * 8 + 5);
    // Colours take the emphasis of line 239 (mask bits 5-7 = 5).
    ppu.palette[3] = 0xFF;
    EXPECT_EQ(cyc_present_palette_ram(3 + 32), 0x3F);
    EXPECT_EQ(cyc_present_palette_rgb(3), 0xFF000000u | (5 * 64 + 0x3F));
    EXPECT_EQ(cyc_present_color_rgb(0x41), 0xFF000000u | (5 * 64 + 0x01));
}

TEST_F(PresentAccess, PatternAndNametableReads) {
    cart.chr_mem[0x1234] = 0x5A;
    EXPECT_EQ(cyc_present_chr_read(0x1234), 0x5A);
    EXPECT_EQ(cyc_present_chr_read(0x3234), 0x5A);  // pattern space wraps at 8 KB
    cart.slots[8 + 4] = 0x2000 + 0x1000;             // CHR RAM offsets wrap
    EXPECT_EQ(cyc_present_chr_read(0x1234), 0x5A);
    cart.chr_is_ram = 0;                             // as CHR ROM, beyond its end reads 0
    EXPECT_EQ(cyc_present_chr_read(0x1234), 0);

    for (int i = 0; i < 4096; i++) ppu.ciram[i] = (uint8_t)(i >> 8);
    struct Case {
        uint8_t mirroring;
        uint32_t address;
        uint8_t want;
    } cases[] = {
        {MIRROR_VERTICAL, 0x2400, 0x04},   {MIRROR_VERTICAL, 0x2800, 0x00},
        {MIRROR_HORIZONTAL, 0x2400, 0x00}, {MIRROR_HORIZONTAL, 0x2C10, 0x04},
        {MIRROR_ONE_LOWER, 0x2C00, 0x00},  {MIRROR_ONE_UPPER, 0x2000, 0x04},
    };
    for (const Case& c : cases) {
        cart.mirroring = c.mirroring;
        EXPECT_EQ(cyc_present_nt_read(c.address), c.want) << (int)c.mirroring << " " << std::hex << c.address;
    }
    cart.header.four_screen = 1;
    EXPECT_EQ(cyc_present_nt_read(0x2C00), 0x0C);
}

TEST_F(PresentAccess, SpritePainter) {
    sprite(0, 238, 1, 0, 40);   // Y 238: only line 239
    sprite(1, 239, 1, 0, 60);   // Y 239: nothing
    sprite(2, 9, 1, 1, 100);    // lower index over sprite 3
    sprite(3, 9, 1, 2, 104);
    sprite(4, 29, 2, 0x40, 0);  // horizontal flip: rightmost column
    sprite(5, 49, 1, 0x20, 200);  // behind background
    cyc_present_draw_sprites(frame.data(), 300, 240, 10, nullptr, nullptr, nullptr);
    EXPECT_EQ(at(50, 239), colour(0, 1));
    EXPECT_EQ(at(50, 238), 0u);
    EXPECT_EQ(at(75, 239), 0u);
    EXPECT_EQ(at(112, 10), colour(1, 1));  // columns 110..117 from sprite 2
    EXPECT_EQ(at(116, 17), colour(1, 1));
    EXPECT_EQ(at(118, 10), colour(2, 1));
    EXPECT_EQ(at(17, 30), colour(0, 3));
    EXPECT_EQ(at(10, 30), 0u);
    EXPECT_EQ(at(210, 50), colour(0, 1));  // no coverage given: painted

    std::vector<uint8_t> coverage(300 * 240, 1);
    std::fill(frame.begin(), frame.end(), 0);
    cyc_present_draw_sprites(frame.data(), 300, 240, 10, coverage.data(), nullptr, nullptr);
    EXPECT_EQ(at(210, 50), 0u);            // behind opaque background
    EXPECT_EQ(at(112, 10), colour(1, 1));  // in front regardless

    // Line limit, sprites switched off on the top line, left-column clip.
    std::fill(frame.begin(), frame.end(), 0);
    cyc_present_draw_sprites(frame.data(), 300, 12, 10, nullptr, nullptr, nullptr);
    EXPECT_EQ(at(112, 11), colour(1, 1));
    EXPECT_EQ(at(112, 12), 0u);
    std::fill(frame.begin(), frame.end(), 0);
    ppu_line_info[10].mask = 0x0E;
    sprite(6, 99, 1, 0, 2);
    ppu_line_info[100].mask = 0x1A;  // left 8 columns hidden for sprites
    cyc_present_draw_sprites(frame.data(), 300, 240, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(at(112, 10), 0u);
    EXPECT_EQ(at(7, 100), 0u);
    EXPECT_EQ(at(8, 100), colour(0, 1));
}

TEST_F(PresentAccess, SpriteCallbackSkipsAndMoves) {
    sprite(0, 9, 1, 0, 0);
    sprite(1, 19, 1, 0, 50);
    ppu_line_info[10].mask = ppu_line_info[20].mask = 0x1A;
    struct Log {
        std::vector<int> seen;
    } log;
    auto cb = [](int index, int x, int top, int* column, void* data) -> int {
        ((Log*)data)->seen.push_back(index * 1000 + x * 10 + top % 10);
        if (index == 1) return 0;
        *column += 100;  // moved: no left-column clip
        return 1;
    };
    cyc_present_draw_sprites(frame.data(), 300, 240, 0, nullptr, cb, &log);
    EXPECT_EQ(log.seen, (std::vector<int>{1500, 0}));
    EXPECT_EQ(at(100, 10), colour(0, 1));
    EXPECT_EQ(at(50, 20), 0u);
}
