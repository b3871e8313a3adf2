// Frame log "CYCFRAME": file header, record layout and the mid-frame range.
#include <gtest/gtest.h>
#include "host/files.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>
#include <vector>

namespace {

// Writes frame logs to temporary files and checks the bytes read back. One test fills the
// machine's memories with known patterns and compares a single record block by block; the other
// runs the mid-frame callback over frames 0 to 5 and recovers the logged frame numbers. The
// callback works from a file, range and frame number set by earlier calls, so these must be set
// before it runs.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

std::vector<uint8_t> contents(FILE* f) {
    fflush(f);
    // The position serves as the file's size, so the stream must stand at its end.
    long n = ftell(f);
    std::vector<uint8_t> v((size_t)n);
    rewind(f);
    EXPECT_EQ(fread(v.data(), 1, v.size(), f), v.size());
    fseek(f, 0, SEEK_END);
    return v;
}

// Each memory gets its own seed, so blocks written in the wrong order fail the comparison.
void fill(uint8_t* p, size_t n, uint8_t seed) {
    for (size_t i = 0; i < n; i++) p[i] = (uint8_t)(i * 13 + seed);
}

}  // namespace

TEST(FrameLog, HeaderAndRecordLayout) {
    uint32_t ciram_size = 0, wram_size = 0, chr_size = 0;
    uint8_t* ciram = mach_ciram(&ciram_size);
    uint8_t* wram = mach_wram(&wram_size);
    uint8_t* chr = mach_chr_ram(&chr_size);
    fill(mach_palette_ram(), 32, 1);
    fill(mach_oam(), 256, 2);
    fill(mach_ram(), 2048, 3);
    fill(ciram, ciram_size, 4);
    // Either memory may be absent; its size field is then 0 and its block is left out.
    if (wram) fill(wram, wram_size, 5);
    if (chr) fill(chr, chr_size, 6);
    // Values reach 0x1FF, so both bytes of a pixel are tested.
    for (int i = 0; i < 256 * 240; i++) ppu_frame[i] = (uint16_t)((i * 5) & 0x1FF);

    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    cyc_frame_log_header(f);
    cyc_frame_log_record(f, 77);
    std::vector<uint8_t> v = contents(f);
    fclose(f);

    ASSERT_EQ(memcmp(v.data(), "CYCFRAME", 8), 0);
    EXPECT_EQ(le32(&v[8]), 2u);
    const uint8_t* r = &v[12];
    uint64_t cycles = mach_cycles();
    EXPECT_EQ(le32(r), 77u);
    EXPECT_EQ(le32(r + 4), (uint32_t)cycles);
    EXPECT_EQ(le32(r + 8), (uint32_t)(cycles >> 32));
    EXPECT_EQ(le32(r + 12), 2048u);
    EXPECT_EQ(le32(r + 16), ciram_size);
    EXPECT_EQ(le32(r + 20), wram ? wram_size : 0u);
    EXPECT_EQ(le32(r + 24), chr ? chr_size : 0u);
    // 256 * 240 pixels of two bytes: 122880.
    EXPECT_EQ(le32(r + 28), 0x1E000u);
    EXPECT_EQ(le32(r + 32), 0u);
    size_t body = 32 + 256 + 2048 + ciram_size + (wram ? wram_size : 0) + (chr ? chr_size : 0) + 0x1E000;
    // 12 is the 8-byte mark plus the version; 36 is nine 32-bit fields.
    ASSERT_EQ(v.size(), 12 + 36 + body);

    const uint8_t* b = r + 36;
    EXPECT_EQ(memcmp(b, mach_palette_ram(), 32), 0);
    b += 32;
    EXPECT_EQ(memcmp(b, mach_oam(), 256), 0);
    b += 256;
    EXPECT_EQ(memcmp(b, mach_ram(), 2048), 0);
    b += 2048;
    EXPECT_EQ(memcmp(b, ciram, ciram_size), 0);
    b += ciram_size;
    if (wram) {
        EXPECT_EQ(memcmp(b, wram, wram_size), 0);
        b += wram_size;
    }
    if (chr) {
        EXPECT_EQ(memcmp(b, chr, chr_size), 0);
        b += chr_size;
    }
    for (int i = 0; i < 256 * 240; i += 997)
        ASSERT_EQ(b[2 * i] | b[2 * i + 1] << 8, ppu_frame[i]) << i;
}

TEST(FrameLog, MidFrameCallbackHonoursTheRange) {
    // A negative last frame means no end, so 4:-7 logs 4 and 5; 3:1 logs nothing.
    struct Case {
        int32_t first, last;
        std::vector<uint32_t> want;
    } cases[] = {
        {2, 3, {2, 3}},
        {0, -1, {0, 1, 2, 3, 4, 5}},
        {4, -7, {4, 5}},
        {3, 1, {}},
    };
    for (const Case& c : cases) {
        FILE* f = tmpfile();
        ASSERT_TRUE(f);
        cyc_frame_log_set_range(f, c.first, c.last);
        for (long frame = 0; frame <= 5; frame++) {
            cyc_frame_log_set_frame(frame);
            cyc_frame_log_midframe();
        }
        // Detaches the file before it is closed, so that no later callback writes to it.
        cyc_frame_log_set_range(nullptr, 0, -1);
        std::vector<uint8_t> v = contents(f);
        fclose(f);
        std::vector<uint32_t> frames;
        size_t pos = 0;
        while (pos + 36 <= v.size()) {
            const uint8_t* r = &v[pos];
            frames.push_back(le32(r));
            // The 32 palette and 256 OAM bytes have no size field.
            pos += 36 + 32 + 256 + le32(r + 12) + le32(r + 16) + le32(r + 20) + le32(r + 24) + le32(r + 28) +
                   le32(r + 32);
        }
        // Holds only if the records fill the file exactly.
        EXPECT_EQ(pos, v.size());
        EXPECT_EQ(frames, c.want) << c.first << ":" << c.last;
    }
}
