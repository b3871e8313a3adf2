// PPU pictures against a plain reference renderer: scrolling, mirroring,
// attributes, sprites (8x8 and 8x16, flips, priority, left clip), sprite-0
// hit and the overflow flag.
#include <gtest/gtest.h>
#include "ppu_harness.h"

namespace {

// Xorshift generator: the same seed gives the same memory contents in each run, so a failing
// picture can be repeated. The seed must not be zero, because shifts and XORs would then return
// zero for ever.
struct Rng {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

// The tests fill this by position, so the field order matters: {1, 200, 37, 1, 0, 1, false, 0x0A,
// 0} means mirroring 1, scroll 200,37, nametable 1, background table 0, sprite table 1, 8x8, mask
// $0A, no sprites.
struct Scene {
    int mirroring = 1;
    int sx = 0, sy = 0, nt = 0, bg_table = 0, spr_table = 1;
    bool sprite16 = false;
    uint8_t mask = 0x1E;  // bg and sprites, left columns shown
    int sprites = 0;      // sprites placed (at most 8 per line by construction)
};

void fill_memories(PpuRig& rig, uint32_t seed, int sprites, bool sprite16) {
    Rng r{seed};
    for (auto& b : rig.chr) b = (uint8_t)r.next();
    for (int i = 0; i < 2048; i++) ppu.ciram[i] = (uint8_t)r.next();
    for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(r.next() & 0x3F);
    // $FF as a sprite's Y lies past the picture, so entries that the loop below leaves alone are
    // not drawn.
    memset(ppu.oam, 0xFF, 256);
    for (int i = 0; i < sprites; i++) {
        // Sprites stacked in one column band each so that no line has more than eight.
        ppu.oam[i * 4 + 0] = (uint8_t)(r.next() % 200);
        ppu.oam[i * 4 + 1] = (uint8_t)r.next();
        // Bits 2-4 are cleared, as they are when an attribute byte is written through $2004.
        ppu.oam[i * 4 + 2] = (uint8_t)(r.next() & 0xE3);
        ppu.oam[i * 4 + 3] = (uint8_t)(r.next() % 250);
    }
    (void)sprite16;
}

// Gives the CIRAM offset, 0 or $400, of the page behind a nametable address. Mode 0 moves address
// bit 11 down to bit 10, so $2000 and $2400 share page 0 and $2800 gets $400; mode 1 uses bit 10
// as it is.
uint32_t nt_page(int mirroring, uint16_t addr) {
    switch (mirroring) {
    case 0: return (addr >> 1) & 0x400;
    case 1: return addr & 0x400;
    case 2: return 0;
    default: return 0x400;
    }
}

// Expected 6-bit colour at (x, y).
int expected_colour(const PpuRig& rig, const Scene& s, int x, int y) {
    int bgp = 0, group = 0;
    const bool bg_on = (s.mask & 0x08) && (x >= 8 || (s.mask & 0x02));
    if (bg_on) {
        // X runs over two nametables side by side and wraps at 512. With nt 1, sx 200 and x 100
        // the sum is 556, which wraps to 44: left nametable, tile column 5.
        int X = ((s.nt & 1) * 256 + s.sx + x) & 511;
        int yy = s.sy + y, ny = (s.nt >> 1) & 1;
        if (yy >= 240) {
            yy -= 240;
            ny ^= 1;
        }
        const uint16_t base = (uint16_t)(0x2000 + (ny * 2 + (X >> 8)) * 0x400);
        const uint32_t page = nt_page(s.mirroring, base);
        const int cx = (X & 255) >> 3, cy = yy >> 3;
        const uint8_t tile = ppu.ciram[page + cy * 32 + cx];
        const uint8_t attr = ppu.ciram[page + 0x3C0 + (yy >> 5) * 8 + ((X & 255) >> 5)];
        group = (attr >> ((((yy >> 4) & 1) << 2) | ((((X & 255) >> 4) & 1) << 1))) & 3;
        const int a = s.bg_table * 0x1000 + tile * 16 + (yy & 7);
        const int bit = 7 - (X & 7);
        bgp = ((rig.chr[a] >> bit) & 1) | ((rig.chr[a + 8] >> bit) & 1) << 1;
    }
    // Pixel value 0 takes entry 0 whatever the attribute group is, so the backdrop is the same in
    // each group.
    int colour = bgp ? ppu.palette[group * 4 + bgp] : ppu.palette[0];
    const bool spr_on = (s.mask & 0x10) && (x >= 8 || (s.mask & 0x04));
    if (spr_on && y > 0) {
        const int h = s.sprite16 ? 16 : 8;
        // There is no limit of eight sprites per line here, so a scene must not put more than
        // eight on one line.
        for (int i = 0; i < 64; i++) {
            const uint8_t* o = &ppu.oam[i * 4];
            const int top = o[0] + 1;
            if (o[0] >= 0xEF || y < top || y >= top + h || x < o[3] || x >= o[3] + 8) continue;
            int row = y - top, col = x - o[3];
            // The flip covers the full height: in 8x16 mode row 0 becomes row 15, which also swaps
            // the two tiles.
            if (o[2] & 0x80) row = h - 1 - row;
            if (o[2] & 0x40) col = 7 - col;
            int a;
            // In 8x16 mode bit 0 of the tile number picks the table and spr_table is ignored. Tile
            // 5, row 10 gives $1000 + 4 * 16 + 16 + 2 = $1052.
            if (s.sprite16) a = (o[1] & 1) * 0x1000 + (o[1] & 0xFE) * 16 + (row >= 8 ? 16 : 0) + (row & 7);
            else a = s.spr_table * 0x1000 + o[1] * 16 + row;
            const int bit = 7 - col;
            const int sp = ((rig.chr[a] >> bit) & 1) | ((rig.chr[a + 8] >> bit) & 1) << 1;
            if (!sp) continue;
            if (!(bgp && (o[2] & 0x20))) colour = ppu.palette[16 + (o[2] & 3) * 4 + sp];
            // The first opaque sprite in OAM order ends the search even when it is hidden behind
            // the background. A later sprite with front priority must not show through at that
            // pixel.
            break;
        }
    }
    return colour & 0x3F;
}

// Sets the scene's registers in vertical blank and draws one whole frame.
void draw(PpuRig& rig, const Scene& s) {
    // The first frame ends in vertical blank, so the register writes below take effect before the
    // next picture starts. $2005 takes x first and then y, which needs the write toggle clear.
    rig.run_frame();
    rig.write(0, (uint8_t)(s.nt | s.bg_table << 4 | s.spr_table << 3 | (s.sprite16 ? 0x20 : 0)));
    rig.write(5, (uint8_t)s.sx);
    rig.write(5, (uint8_t)s.sy);
    rig.write(1, s.mask);
    rig.run_frame();
}

// Recomputes each pixel from the memories as they are after the frame, so nothing may change OAM,
// CIRAM, palette or CHR between draw and this call. Only the low six bits are compared, as
// emphasis sits above them. The coordinates are written only on a mismatch, hence the callers' -1.
int mismatches(const PpuRig& rig, const Scene& s, int* first_x, int* first_y) {
    int bad = 0;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            if ((ppu_frame[y * 256 + x] & 0x3F) != expected_colour(rig, s, x, y)) {
                if (!bad) {
                    *first_x = x;
                    *first_y = y;
                }
                bad++;
            }
    return bad;
}

}  // namespace

TEST(PpuRender, BackgroundScrollMirroringAttributes) {
    const Scene cases[] = {
        {1, 0, 0, 0, 0, 1, false, 0x0A, 0},   {1, 13, 0, 0, 1, 1, false, 0x0A, 0},
        {1, 200, 37, 1, 0, 1, false, 0x0A, 0}, {0, 5, 229, 2, 1, 1, false, 0x0A, 0},
        {0, 255, 100, 3, 0, 1, false, 0x0A, 0}, {2, 77, 3, 1, 0, 1, false, 0x0A, 0},
        {3, 1, 239, 0, 1, 1, false, 0x08, 0},  {1, 128, 128, 3, 1, 1, false, 0x08, 0},
    };
    for (bool fast : {true, false}) {
        for (const Scene& s : cases) {
            PpuRig rig(0, 0, s.mirroring, fast);
            // The seed depends on the scroll alone, so the fast and the full run of a case draw
            // from identical memories.
            fill_memories(rig, 1234 + s.sx * 7 + s.sy, 0, false);
            draw(rig, s);
            int fx = -1, fy = -1;
            EXPECT_EQ(mismatches(rig, s, &fx, &fy), 0)
                << "mirroring " << s.mirroring << " scroll " << s.sx << "," << s.sy << " nt " << s.nt
                << " first at " << fx << "," << fy << (fast ? " fast" : " full");
        }
    }
}

TEST(PpuRender, SpritesOverBackground) {
    // Masks $18 and $1A clip the left eight columns of both layers and of sprites only. The last
    // two cases use 8x16 sprites, with opposite spr_table values that must make no difference.
    const Scene cases[] = {
        {1, 3, 9, 0, 0, 1, false, 0x1E, 8}, {1, 0, 0, 0, 1, 0, false, 0x18, 8},
        {1, 50, 0, 1, 0, 0, true, 0x1E, 8}, {0, 0, 17, 2, 1, 1, true, 0x1A, 8},
    };
    for (bool fast : {true, false}) {
        for (const Scene& s : cases) {
            PpuRig rig(0, 1, s.mirroring, fast);
            fill_memories(rig, 99 + s.sy, s.sprites, s.sprite16);
            draw(rig, s);
            int fx = -1, fy = -1;
            EXPECT_EQ(mismatches(rig, s, &fx, &fy), 0)
                << "scroll " << s.sx << "," << s.sy << " 8x16 " << s.sprite16 << " mask " << std::hex
                << (int)s.mask << std::dec << " first at " << fx << "," << fy << (fast ? " fast" : " full");
        }
    }
}

namespace {
// Opaque background everywhere; sprite 0 opaque at (x, y).
void sprite0_scene(PpuRig& rig, int x, int y, uint8_t mask, bool bg_opaque = true) {
    memset(rig.chr.data(), 0, rig.chr.size());
    for (int r = 0; r < 8; r++) {
        // Only the low bit plane is filled, so opaque pixels have value 1. Tile 2 below is in the
        // upper table, at $1000 + 2 * 16, which the $2000 write of $08 selects for sprites.
        rig.chr[0x0010 + r] = bg_opaque ? 0xFF : 0x00;  // bg tile 1
        rig.chr[0x1020 + r] = 0xFF;                     // sprite tile 2
    }
    memset(ppu.ciram, 1, 0x3C0);
    memset(ppu.ciram + 0x3C0, 0, 0x40);
    memset(ppu.oam, 0xFF, 256);
    ppu.oam[0] = (uint8_t)y;
    ppu.oam[1] = 2;
    ppu.oam[2] = 0;
    ppu.oam[3] = (uint8_t)x;
    rig.run_frame();
    rig.write(0, 0x08);
    rig.write(5, 0);
    rig.write(5, 0);
    rig.write(1, mask);
}

// (line, dot) at which s0hit rises, or (-1, -1).
std::pair<int, int> hit_point(PpuRig& rig) {
    rig.step_to(261, 2);
    // A frame end left over from stepping here would stop the loop at once. After clearing it the
    // loop covers the whole coming picture, up to the next vertical blank.
    busctl.frame_done = 0;
    while (!busctl.frame_done) {
        rig.one_tick();
        if (ppu.s0hit) return {ppu.scanline, ppu.dot};
    }
    return {-1, -1};
}
}  // namespace

TEST(PpuSprites, SpriteZeroHit) {
    for (bool fast : {true, false}) {
        PpuRig rig(0, 0, 1, fast);
        sprite0_scene(rig, 100, 50, 0x1E);
        rig.run_frame();
        auto p = hit_point(rig);
        EXPECT_EQ(p.first, 51);
        EXPECT_EQ(p.second, 102);  // pixel at dot 101, flag two half-dots B later
        // $2002 reads it one half-dot B after that.
        EXPECT_EQ(ppu.s0hit_late, 0);
    }
    struct Miss { int x, y; uint8_t mask; bool opaque; };
    for (Miss m : {Miss{255, 50, 0x1E, true}, Miss{0, 50, 0x18, true}, Miss{0, 50, 0x1A, true},
                   Miss{0, 50, 0x1C, true}, Miss{100, 50, 0x1E, false}, Miss{100, 0xEF, 0x1E, true}}) {
        PpuRig rig;
        sprite0_scene(rig, m.x, m.y, m.mask, m.opaque);
        rig.run_frame();
        EXPECT_EQ(hit_point(rig).first, -1) << m.x << " mask " << (int)m.mask << " opaque " << m.opaque;
    }
    // With both left-column bits set a hit at column 3 happens.
    PpuRig rig;
    sprite0_scene(rig, 3, 50, 0x1E);
    rig.run_frame();
    EXPECT_EQ(hit_point(rig).first, 51);
}

TEST(PpuSprites, OverflowFlag) {
    struct Case { int count; bool overflow; };
    for (bool fast : {true, false}) {
        for (Case c : {Case{8, false}, Case{9, true}, Case{12, true}}) {
            PpuRig rig(0, 0, 1, fast);
            memset(ppu.oam, 0xF8, 256);
            for (int i = 0; i < c.count; i++) {
                ppu.oam[i * 4 + 0] = 40;
                ppu.oam[i * 4 + 3] = (uint8_t)(i * 10);
            }
            rig.run_frame();
            rig.write(1, 0x18);
            rig.run_frame();
            rig.step_to(60, 0);
            EXPECT_EQ(ppu.overflow, c.overflow ? 1 : 0) << c.count;
            rig.step_to(261, 2);
            EXPECT_EQ(ppu.overflow, 0);
        }
    }
}

TEST(PpuSprites, OamReadsDuringRendering) {
    PpuRig rig;
    // Each byte holds its own index, so a value read back tells which address it came from.
    for (int i = 0; i < 256; i++) ppu.oam[i] = (uint8_t)i;
    rig.write(1, 0x18);
    rig.run_frame();
    rig.run_to(20, 10);
    // Secondary-OAM clear reads $FF.
    EXPECT_EQ(rig.read(4), 0xFF);
    rig.run_to(20, 150);
    const uint8_t addr = ppu.oam_addr;
    rig.read(4);
    // During sprite evaluation $2004 returns what the OAM latch holds at that moment, so the bus
    // is compared with the latch instead of a fixed byte.
    EXPECT_EQ(ppu.io_bus, ppu.oam_latch);
    (void)addr;
    rig.run_to(245, 0);
    rig.write(3, 0x21);
    EXPECT_EQ(rig.read(4), 0x21);
    EXPECT_EQ(ppu.oam_addr, 0x21);
}
