// PPU state block: field table layout, the "ppu." dump, the state hash, and
// the synthesised RGB palette.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "machine/ppu.h"
#include "machine/state_fields.h"
#include "ppu_harness.h"
#include "support/capture_text.h"

static std::string dump_text() { return capture_text(ppu_state_dump); }

// Returns one line of the dump without its newline, or an empty string if the name is absent. The
// space that ends the key keeps "v" from matching "vblank". The first line has no newline before
// it, so it is compared separately.
static std::string dump_line(const std::string& text, const char* name) {
    const std::string key = std::string("ppu.") + name + " ";
    size_t at = text.find("\n" + key);
    if (text.compare(0, key.size(), key) == 0) at = 0;
    else if (at != std::string::npos) at++;
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(PpuState, FieldTableCoversBlockExceptReservedBytes) {
    int n = 0;
    const StateFieldDesc* rows = ppu_state_fields(&n);
    ASSERT_EQ(n, 109);
    // Rows are in offset order and tile bytes 0..271 except 31, 128-135 and 219.
    std::vector<int> owner(272, -1);
    uint32_t last = 0;
    for (int i = 0; i < n; i++) {
        // Offsets may not go backwards, and the owner table catches two rows claiming the same
        // byte. The ASSERT on the range has to come before owner is indexed.
        EXPECT_GE(rows[i].offset, last) << rows[i].name;
        last = rows[i].offset;
        for (uint32_t b = 0; b < rows[i].count; b++) {
            ASSERT_LT(rows[i].offset + b, 272u);
            EXPECT_EQ(owner[rows[i].offset + b], -1) << rows[i].name;
            owner[rows[i].offset + b] = i;
        }
    }
    for (int b = 0; b < 272; b++) {
        // Ten bytes must have no row: 31, 219 and the eight from 128 to 135. The other 262 must
        // each have one.
        const bool reserved = b == 31 || b == 219 || (b >= 128 && b < 136);
        EXPECT_EQ(owner[b] == -1, reserved) << "byte " << b;
    }
    EXPECT_STREQ(rows[0].name, "scanline");
    EXPECT_STREQ(rows[49].name, "io_decay_clock");
    EXPECT_EQ(rows[50].count, 64u);
    EXPECT_STREQ(rows[108].name, "color");
}

TEST(PpuState, DumpAfterReset) {
    PpuRig rig;
    const std::string text = dump_text();
    EXPECT_EQ(dump_line(text, "odd_frame"), "ppu.odd_frame 01");
    EXPECT_EQ(dump_line(text, "scanline"), "ppu.scanline 0000");
    EXPECT_EQ(dump_line(text, "io_decay_deadline"), "ppu.io_decay_deadline " + std::string(64, '0') + " " + std::string(64, '0'));
    EXPECT_EQ(dump_line(text, "oam2"), "ppu.oam2 " + std::string(64, 'F'));
    int lines = 0;
    for (char c : text) lines += c == '\n';
    EXPECT_EQ(lines, 109);
    ppu.v = 0x1234;
    // Values are dumped byte by byte in memory order, so $1234 appears low byte first as 3412.
    EXPECT_EQ(dump_line(dump_text(), "v"), "ppu.v 3412");
}

TEST(PpuState, HashCoversTableOnly) {
    PpuRig rig;
    const uint64_t h = ppu_state_hash(77);
    EXPECT_EQ(ppu_state_hash(77), h);
    // None of these five changes may reach the hash. The later change to fine_x, which does have a
    // row, shows that the hash still reacts to table fields.
    ppu.oam[5] ^= 0xFF;
    ppu.decay_next = 1234;
    ppu.reserved0 = 9;
    ppu.ciram[100] ^= 1;
    ppu.palette[3] ^= 1;
    EXPECT_EQ(ppu_state_hash(77), h);
    ppu.fine_x ^= 1;
    EXPECT_NE(ppu_state_hash(77), h);
    memset(&ppu, 0, sizeof ppu);
    EXPECT_EQ(ppu_state_hash(0), 0x9E3779B97F4A7C15ull);
}

TEST(PpuState, ResetContents) {
    PpuRig rig;
    EXPECT_EQ(ppu.ciram[0], 0xF0);
    EXPECT_EQ(ppu.ciram[2], 0x0F);
    EXPECT_EQ(ppu.ciram[16], 0x0F);
    EXPECT_EQ(ppu.ciram[18], 0xF0);
    // Index 2048 is the first byte past the two 1 KB pages that the mirrored layouts use.
    EXPECT_EQ(ppu.ciram[2048], 0x00);
    EXPECT_EQ(ppu.palette[2], 0x28);
    EXPECT_EQ(ppu.palette[0x16], 0x21);
    EXPECT_EQ(ppu.decay_next, ~0ull);
    EXPECT_EQ(ppu_step.mode, PPU_MODE_UNDECIDED);
}

TEST(PpuPalette, SampleValues) {
    ppu_palette_build();
    // The index holds the 6-bit colour with the three emphasis bits above it, so $1C0 is colour 0
    // with all three set and $40 is colour 0 with the lowest one.
    struct { int index; uint32_t rgb; } cases[] = {
        {0x00, 0xFF666666}, {0x01, 0xFF0020B9}, {0x16, 0xFFC63500}, {0x40, 0xFF6C442D},
        {0x1C0, 0xFF353535}, {0x30, 0xFFFFFFFF}, {0x20, 0xFFFFFFFF}, {0x0D, 0xFF000000},
        {0x0E, 0xFF000000}, {0x0F, 0xFF000000},
    };
    for (auto& c : cases) EXPECT_EQ(ppu_palette_rgb[c.index], c.rgb) << std::hex << c.index;
    // Columns 14 and 15 must be black at each of the four brightness levels, that is at $0E, $1E,
    // $2E and $3E and the entry after each.
    for (int level = 0; level < 4; level++) {
        EXPECT_EQ(ppu_palette_rgb[level << 4 | 14], 0xFF000000u);
        EXPECT_EQ(ppu_palette_rgb[level << 4 | 15], 0xFF000000u);
    }
    // All three emphasis bits keep a grey grey.
    const uint32_t g = ppu_palette_rgb[0x1C0];
    EXPECT_EQ(g & 0xFF, (g >> 8) & 0xFF);
    EXPECT_EQ(g & 0xFF, (g >> 16) & 0xFF);
}
