// Machine blocks and host API: power-on RAM fill, region, Zapper, extra
// scanlines, peek, digests, RGB frame, state/memory text and hashes, and the
// state-field table form.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/trace.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/state_fields.h"
#include "support/capture_text.h"
#include "support/fixtures.h"
#include "support/romrun.h"

namespace {

// Checks the host-facing machine calls against the hw, cpu, ppu, cart and mach_extras globals,
// which the tests also change directly to reach a given state. Each test starts from a freshly
// loaded cpu_base image. Region and RAM fill are only requests until mach_power_on applies them,
// so tests set them, power on and then look. Those settings, like the palette table, outlast a
// test and have to be put back. The state-field test at the end works on its own struct and needs
// no machine.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // loaded image.
        ASSERT_TRUE(romrun_load(asm_image_path("cpu_base"), &err)) << err;
    }
    void TearDown() override {
        // SetUp does not choose these settings, so without this a test would inherit them;
        // RamFillModes, for one, ends with the fill set to ones.
        mach_set_ram_fill(MACH_RAM_PATTERN);
        mach_set_region(0);
        mach_zapper_port(0);
    }
};

TEST_F(MachineTest, RamFillModes) {
    // A byte is 0xF0 where address bits 1 and 4 are equal and 0x0F where they differ: address 0
    // gives F0, 2 gives 0F, and 0x10 starts with 0F.
    const uint8_t head[] = {0xF0, 0xF0, 0x0F, 0x0F};
    const uint8_t block1[] = {0x0F, 0x0F, 0xF0, 0xF0};
    EXPECT_EQ(memcmp(mach_ram(), head, 4), 0);
    EXPECT_EQ(memcmp(mach_ram() + 0x10, block1, 4), 0);
    EXPECT_EQ(mach_ram()[0x7FF], 0xF0);  // bit 1 and bit 4 both set
    mach_set_ram_fill(MACH_RAM_ZEROS);
    mach_power_on(0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(mach_ram()[i], 0x00);
    mach_set_ram_fill(MACH_RAM_ONES);
    mach_power_on(0);
    for (int i = 0; i < 2048; i++) ASSERT_EQ(mach_ram()[i], 0xFF);
}

TEST_F(MachineTest, PowerOnState) {
    // Running first moves the counters off their initial values, so the checks show that power-on
    // resets them.
    romrun_frames(2);
    mach_power_on(3);
    EXPECT_EQ(hw.tick, 1);
    EXPECT_EQ(hw.align, 3);
    EXPECT_EQ(hw.cycles, 0u);
    EXPECT_EQ(busctl.frame_done, 0);
    EXPECT_EQ(trace_hash, 0u);
    EXPECT_EQ(mach_extras.aim_x, -1);
    EXPECT_EQ(mach_cycles(), 0u);
}

TEST_F(MachineTest, RegionSetter) {
    EXPECT_FALSE(mach_set_region(2));
    EXPECT_FALSE(mach_set_region(-1));
    EXPECT_TRUE(mach_set_region(1));
    EXPECT_EQ(mach_region(), 0) << "takes effect at the next power-on";
    // The period follows the region in force, not the requested one: about 60.1 frames per second
    // here, and about 50.0 after the power-on below.
    EXPECT_DOUBLE_EQ(mach_frame_period(), 0.016639267339780495);
    mach_power_on(7);
    EXPECT_EQ(mach_region(), 1);
    EXPECT_EQ(mach_extras.pal_phase, 2);
    EXPECT_DOUBLE_EQ(mach_frame_period(), 0.019997208826311463);
    EXPECT_STREQ(mach_product_name(), "corvane");
}

TEST_F(MachineTest, ZapperAimAndState) {
    EXPECT_FALSE(mach_zapper_port(3));
    ASSERT_TRUE(mach_zapper_port(2));
    ZapperState z;
    // Column 256 is just past the right edge, so both coordinates become -1, while the trigger is
    // still stored.
    mach_zapper_aim(256, 10, 1);
    mach_zapper_state(&z);
    EXPECT_EQ(z.port, 2u);
    EXPECT_EQ(z.x, -1);
    EXPECT_EQ(z.y, -1);
    EXPECT_EQ(z.trigger, 1);
    EXPECT_EQ(z.light, 0);
    mach_zapper_aim(100, 239, 0);
    mach_zapper_state(&z);
    EXPECT_EQ(z.x, 100);
    EXPECT_EQ(z.y, 239);
    EXPECT_EQ(z.trigger, 0);
}

// The light sensor sees a bright pixel near the aim for 6820 dots; $4017 reports it.
TEST_F(MachineTest, ZapperLightOnPort2) {
    ASSERT_TRUE(mach_zapper_port(2));
    mach_zapper_aim(50, 60, 1);
    // With a reset pending, cpu_step would not run the instruction placed at 0x300.
    cpu.reset_request = cpu.reset_sequence = 0;
    hw.ram[0x300] = 0xAD;  // LDA $4017
    hw.ram[0x301] = 0x17;
    hw.ram[0x302] = 0x40;
    cpu.pc = 0x300;
    cpu_step();
    // 0x40 is the high operand byte still on the bus, 0x10 is the trigger, and 0x08 is set while
    // no light is seen, so the sensor bit is active low.
    EXPECT_EQ(cpu.a, 0x40 | 0x10 | 0x08) << "trigger held, no light";
    // The two entries are overwritten so that one colour is surely bright and the other surely
    // dark. The table is global, so both are restored once the sensor calls are done.
    uint32_t saved = ppu_palette_rgb[0x30], dark = ppu_palette_rgb[0x0F];
    ppu_palette_rgb[0x30] = 0xFFFFFFFF;
    ppu_palette_rgb[0x0F] = 0xFF000000;
    // The aim is (50, 60). This pixel is 10 columns away and is ignored; (54, 56) is 4 away on
    // both axes and counts.
    bus_zapper_sense(60, 60, 0x30);  // too far
    EXPECT_EQ(mach_extras.light_deadline, 0u);
    bus_zapper_sense(54, 56, 0x0F);  // near but dark
    EXPECT_EQ(mach_extras.light_deadline, 0u);
    bus_zapper_sense(54, 56, 0x30);
    EXPECT_EQ(mach_extras.light_deadline, mach_extras.zapper_clock + 6820);
    ppu_palette_rgb[0x30] = saved;
    ppu_palette_rgb[0x0F] = dark;
    // The same load runs again. Its few cycles are far fewer than 6820 dots, so the deadline has
    // not passed at the read.
    cpu.pc = 0x300;
    cpu_step();
    EXPECT_EQ(cpu.a, 0x40 | 0x10) << "light sensed";
    ZapperState z;
    mach_zapper_state(&z);
    EXPECT_EQ(z.light, 1);
}

TEST_F(MachineTest, ExtraScanlinesOnlyForSomeBoards) {
    EXPECT_FALSE(mach_extra_scanlines_supported());
    EXPECT_FALSE(mach_set_extra_scanlines(8));
    // Zero is accepted even on a board without support, since it asks for no extra lines.
    EXPECT_TRUE(mach_set_extra_scanlines(0));
    uint16_t saved = cart.mapper;
    // Support is judged from the mapper number at the time of the call, so changing the field is
    // enough. It is put back before the power-on, which then sees the real board.
    cart.mapper = 4;
    EXPECT_TRUE(mach_set_extra_scanlines(8));
    EXPECT_EQ(mach_extra_scanlines(), 8);
    // A refused count leaves the earlier value of 8 in place.
    EXPECT_FALSE(mach_set_extra_scanlines(263));
    EXPECT_EQ(mach_extra_scanlines(), 8);
    cart.mapper = saved;
    mach_power_on(0);
    EXPECT_EQ(mach_extra_scanlines(), 0);
}

TEST_F(MachineTest, PeekHasNoSideEffects) {
    uint8_t v = 0;
    ppu.vblank = 1;
    // A real read of $2002 clears the vblank flag, so peek refuses the address instead of
    // returning a value.
    EXPECT_FALSE(mach_peek(0x2002, &v));
    EXPECT_EQ(ppu.vblank, 1);
    EXPECT_FALSE(mach_peek(0x4015, &v));
    hw.ram[0x123] = 0x99;
    // The 2 KB of RAM repeat up to 0x1FFF: 0x1923 & 0x7FF = 0x123.
    ASSERT_TRUE(mach_peek(0x1923, &v));
    EXPECT_EQ(v, 0x99);
    ASSERT_TRUE(mach_peek(0xFFFC, &v));
    // slots[7] is the PRG offset of the 4 KB window at 0xF000, and 0xFFFC lies 0xFFC bytes into
    // it.
    EXPECT_EQ(v, cart.prg_rom[cart.slots[7] + 0xFFC]);
    uint32_t wsize = 0;
    uint8_t* w = mach_wram(&wsize);
    ASSERT_NE(w, nullptr);
    w[0x10 % wsize] = 0x42;
    ASSERT_TRUE(mach_peek(0x6010, &v));
    EXPECT_EQ(v, 0x42);
}

TEST_F(MachineTest, PrgHashIsFnv1a) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &img));
    uint32_t h = 0x811C9DC5u;
    // The sum skips the 16-byte iNES header and covers 16 KB of PRG. FNV-1a needs the XOR before
    // the multiply.
    for (size_t i = 16; i < 16 + 16384; i++) h = (h ^ img[i]) * 16777619u;
    EXPECT_EQ(mach_prg_hash(), h);
    uint32_t saved = cart.prg_size;
    // With no PRG bytes the result is the bare starting value, even though a digest was worked out
    // just before.
    cart.prg_size = 0;
    EXPECT_EQ(mach_prg_hash(), 0x811C9DC5u);
    cart.prg_size = saved;
}

// The digest is cached per load: an image of the same size (whose PRG buffer
// the allocator may hand back at the same address) hashes afresh.
TEST_F(MachineTest, PrgHashFollowsEachLoad) {
    std::vector<uint8_t> img;
    ASSERT_TRUE(read_file(asm_image_path("cpu_base"), &img));
    auto fnv = [&](const std::vector<uint8_t>& bytes) {
        uint32_t h = 0x811C9DC5u;
        for (size_t i = 16; i < 16 + 16384; i++) h = (h ^ bytes[i]) * 16777619u;
        return h;
    };
    const uint32_t original = mach_prg_hash();
    EXPECT_EQ(mach_prg_hash(), original);
    for (int round = 0; round < 3; round++) {
        std::vector<uint8_t> changed = img;
        // Each round flips bits in a different PRG byte, so the rounds also differ from each other
        // and a digest left from an earlier round would not match.
        changed[16 + 100 + round] ^= 0x5A;
        ASSERT_TRUE(cart_load_ines(changed.data(), changed.size())) << cart_load_error();
        EXPECT_EQ(mach_prg_hash(), fnv(changed)) << "round " << round;
        EXPECT_NE(mach_prg_hash(), original);
        ASSERT_TRUE(cart_load_ines(img.data(), img.size()));
        EXPECT_EQ(mach_prg_hash(), original);
    }
}

TEST_F(MachineTest, FrameRgba) {
    uint32_t saved = ppu_palette_rgb[0x1C5];
    ppu_palette_rgb[0x1C5] = 0xFF123456;
    ppu_frame[0] = 0x1C5;
    // Only the low nine bits select a colour: 0xFFC5 & 0x1FF = 0x1C5, the same entry as pixel 0.
    ppu_frame[1] = 0xFFC5;  // high bits ignored
    const uint32_t* rgba = mach_frame_rgba();
    EXPECT_EQ(rgba[0], 0xFF123456u);
    EXPECT_EQ(rgba[1], 0xFF123456u);
    EXPECT_EQ(mach_frame_pixels(), ppu_frame);
    ppu_palette_rgb[0x1C5] = saved;
}

TEST_F(MachineTest, StateTextRegionLinesOnlyOnPal) {
    std::string ntsc = capture_text(mach_state_dump);
    // rfind with position 0 can match only at the start, so this is a prefix test: the dump has to
    // open with these lines.
    EXPECT_EQ(ntsc.rfind("hw.tick 01\nhw.align 00\nhw.cycles 0\nhw.cpu_addr 0000\n", 0), 0u) << ntsc;
    EXPECT_EQ(ntsc.find("region."), std::string::npos);
    EXPECT_NE(ntsc.find("extra.scanlines 0\nextra.line 0\nextra.active 0\n"), std::string::npos);
    ASSERT_TRUE(mach_set_region(1));
    mach_power_on(3);
    std::string pal = capture_text(mach_state_dump);
    EXPECT_NE(pal.find("hw.irq_line 00\nregion.pal 1\nregion.phase 3\n"), std::string::npos) << pal;
}

TEST_F(MachineTest, StateHashStableUntilTheMachineRuns) {
    uint64_t a = mach_state_hash(), b = mach_state_hash();
    EXPECT_EQ(a, b);
    cpu_read(0x0000, 0);
    EXPECT_NE(mach_state_hash(), a) << "one CPU cycle moves the PPU dot";
    // the PAL phase takes part only on PAL
    ASSERT_TRUE(mach_set_region(1));
    mach_power_on(0);
    uint64_t p0 = mach_state_hash();
    mach_extras.pal_phase = 1;
    EXPECT_NE(mach_state_hash(), p0);
}

TEST_F(MachineTest, StateHashSeedAndBusFields) {
    // Alignment, tick, dot and scanline each get their own bit range in the seed, so a change in
    // one cannot cancel a change in another.
    uint64_t seed = (uint64_t)hw.align << 40 | (uint64_t)hw.tick << 32 | (uint64_t)ppu.dot << 16 | ppu.scanline;
    uint64_t v = hw.cpu_addr;
    // The order of this list is part of the hash: each step multiplies by 131 before adding, so
    // swapping two fields would give a different value.
    for (uint8_t f : {hw.cpu_reading, hw.data_bus, hw.internal_bus, hw.data_driven, hw.irq_line}) v = v * 131 + f;
    // Evaluated from the inside out: the bus fields are mixed first, then cart, PPU and APU each
    // continue from the result before.
    uint64_t h = apu_state_hash(ppu_state_hash(cart_state_hash(cyc_hash_mix(seed, v))));
    EXPECT_EQ(mach_state_hash(), h);
    hw.data_bus ^= 1;
    EXPECT_NE(mach_state_hash(), h);
}

TEST_F(MachineTest, MemoryTextLayout) {
    // Palette entries are dumped as six bits, so 0xFF appears as 3F below.
    ppu.palette[0] = 0xFF;
    std::string t = capture_text(mach_mem_dump);
    EXPECT_EQ(t.rfind("cycles 0\nram 0000: F0 F0 0F 0F", 0), 0u);
    // Rows hold 32 bytes, so 07E0 is the last row of the 2 KB and no row 0800 may follow.
    EXPECT_NE(t.find("\nram 07E0:"), std::string::npos);
    EXPECT_EQ(t.find("\nram 0800:"), std::string::npos);
    EXPECT_NE(t.find("\nciram 07E0:"), std::string::npos);
    EXPECT_NE(t.find("\noam 00E0:"), std::string::npos);
    EXPECT_NE(t.find("\npalette 0000: 3F "), std::string::npos);
    EXPECT_NE(t.find("\nframe   0: 000 000"), std::string::npos);
    EXPECT_NE(t.find("\nframe 239:"), std::string::npos);
    EXPECT_EQ(t.find("exram"), std::string::npos);
}

TEST_F(MachineTest, MemoryHashCoversRamAndCycles) {
    uint64_t a = mach_mem_hash();
    EXPECT_EQ(a, mach_mem_hash());
    // The last RAM byte is changed, which shows that the hash reaches the end of the array.
    hw.ram[0x7FF] ^= 0x80;
    uint64_t b = mach_mem_hash();
    EXPECT_NE(a, b);
    hw.cycles++;
    EXPECT_NE(mach_mem_hash(), b);
}

TEST(StateFields, DumpAndHashForm) {
    struct Block {
        uint16_t counter;
        uint8_t pad;
        uint8_t bytes[40];
    } blk{};
    blk.counter = 0x1234;
    // No row names this field, so 0xEE must affect neither the text nor the hash.
    blk.pad = 0xEE;
    for (int i = 0; i < 40; i++) blk.bytes[i] = (uint8_t)i;
    // Each row gives name, byte offset and size. The offset of 3 is the two-byte counter plus the
    // one-byte pad, so it must change along with the struct.
    const StateFieldDesc rows[] = {{"counter", 0, 2}, {"bytes", 3, 40}};
    std::string t = capture_text([&](FILE* f) { state_fields_dump(f, "ppu.", &blk, rows, 2); });
    std::string bytes_line = "ppu.bytes ";
    char hex[3];
    for (int i = 0; i < 40; i++) {
        // The dump puts a space after 32 bytes, so the 40-byte field splits into 32 and 8.
        if (i == 32) bytes_line += ' ';
        snprintf(hex, sizeof hex, "%02X", i);
        bytes_line += hex;
    }
    // Fields are printed byte by byte in memory order, so 0x1234 reads 3412 on a little-endian
    // host.
    EXPECT_EQ(t, "ppu.counter 3412\n" + bytes_line + "\n");
    // One running value covers both rows without restarting: 0x34, then 0x12, then the 40 bytes.
    // It is mixed with the seed 77 once, at the end.
    uint64_t b = 0x34;
    b = b * 131 + 0x12;
    for (int i = 0; i < 40; i++) b = b * 131 + (uint64_t)i;
    EXPECT_EQ(state_fields_hash(77, &blk, rows, 2), cyc_hash_mix(77, b));
}

}  // namespace
