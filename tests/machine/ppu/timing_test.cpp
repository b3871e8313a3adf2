// PPU timing: frame lengths with the odd-frame skip, vertical blank and the
// frame signals, the stop line, registers, the open-bus latch and its decay.
#include <gtest/gtest.h>
#include "ppu_harness.h"
#include "machine/ppu/internal.h"
#include "machine/ppu/status_ahead.h"

// Dots (half-dots A) between successive frame ends.
static std::vector<uint64_t> frame_lengths(PpuRig& rig, int frames) {
    std::vector<uint64_t> out;
    // Runs to a frame end first, so that each measured length goes from one frame end to the next.
    rig.run_frame();
    for (int i = 0; i < frames; i++) {
        const uint64_t start = rig.half_a_count;
        rig.run_frame();
        out.push_back(rig.half_a_count - start);
    }
    return out;
}

TEST(PpuTiming, FrameLengths) {
    struct Case { int region; bool fast; uint8_t mask; uint64_t a, b; };
    // 89342 is 262 lines of 341 dots and 106392 is 312 lines of 341. With background or sprites
    // on, every second NTSC frame is one dot shorter.
    const Case cases[] = {
        {0, true, 0x00, 89342, 89342},  {0, false, 0x00, 89342, 89342}, {0, true, 0x08, 89341, 89342},
        {0, false, 0x10, 89341, 89342}, {1, true, 0x18, 106392, 106392}, {1, false, 0x00, 106392, 106392},
    };
    for (const Case& c : cases) {
        PpuRig rig(c.region, 0, 1, c.fast);
        rig.run_frame();
        rig.write(1, c.mask);
        std::vector<uint64_t> len = frame_lengths(rig, 4);
        // Frame ends are sampled at CPU-cycle granularity: allow the rounding.
        uint64_t total = 0;
        for (uint64_t l : len) total += l;
        // Two frames of each length are summed, so the result does not depend on whether a long or
        // a short frame comes first.
        const uint64_t expect = 2 * (c.a + c.b);
        // The values are unsigned, so the smaller is taken from the larger; a plain difference
        // could wrap to a huge number.
        EXPECT_LE(total > expect ? total - expect : expect - total, 3u)
            << "region " << c.region << " mask " << (int)c.mask;
        if (c.a != c.b) {
            EXPECT_NE(len[0], len[1]);
            EXPECT_NE(len[1], len[2]);
        }
    }
}

// The dot at which line 0 is first seen in each of `frames` frames.
static std::vector<int> line0_first_dots(PpuRig& rig, int frames) {
    std::vector<int> out;
    for (int f = 0; f < frames; f++) {
        rig.step_to(261, 340);
        const uint64_t before = rig.half_a_count;
        while (rig.half_a_count == before) rig.one_tick();
        out.push_back(ppu.dot);
        EXPECT_EQ(ppu.scanline, 0);
        EXPECT_EQ(ppu.skipped_dot, ppu.dot == 1);
    }
    return out;
}

TEST(PpuTiming, OddFrameSkipNeedsRenderingAtLineStart) {
    for (bool fast : {true, false}) {
        PpuRig rig(0, 0, 1, fast);
        rig.write(1, 0x08);
        std::vector<int> dots = line0_first_dots(rig, 6);
        // Neighbouring frames must give one 0 and one 1 in either order, so their sum is 1. The
        // next check asks that frames 0 and 2 agree.
        EXPECT_EQ(dots[0] + dots[1], 1);
        EXPECT_EQ(dots[0] + dots[2], 2 * dots[0]);
        EXPECT_EQ(dots[3] + dots[4], 1);
        rig.write(1, 0x00);
        for (int d : line0_first_dots(rig, 4)) EXPECT_EQ(d, 0);
    }
    PpuRig pal(1, 0);
    pal.write(1, 0x08);
    for (int f = 0; f < 4; f++) {
        // PAL has 312 lines, so its last one is 311. No frame there may skip a dot, even with
        // rendering on.
        pal.step_to(311, 340);
        pal.step_to(0, 0);
        EXPECT_EQ(ppu.skipped_dot, 0);
    }
}

TEST(PpuTiming, StopLineOncePerFrameWithExtraLines) {
    PpuRig rig(0, 0);
    mach_extras.extra_scanlines = 20;
    stop_line = 240;
    // With a stop line set, frame_done is raised at the stop as well as at the frame end, so a
    // single run_frame may return early. Only frame_ended tells that the frame is over.
    frame_ended = 0;
    while (!frame_ended) rig.run_frame();
    line_callback_pending = 0;
    for (int f = 0; f < 3; f++) {
        int stops = 0;
        bool ended = false;
        frame_ended = 0;
        while (!ended) {
            rig.cycle();
            if (busctl.frame_done) {
                busctl.frame_done = 0;
                if (line_callback_pending) {
                    line_callback_pending = 0;
                    stops++;
                    EXPECT_EQ(ppu.scanline, 240);
                    EXPECT_EQ(mach_extras.extra_line, 0);
                }
                if (frame_ended) ended = true;
            }
        }
        EXPECT_EQ(stops, 1);
        EXPECT_EQ(ppu.scanline, 241);
    }
    // frame_lengths expects run_frame to return once per frame, so the stop line has to be off.
    // The 20 extra lines add 20 * 341 = 6820 dots, making 96162.
    stop_line = -1;
    const std::vector<uint64_t> len = frame_lengths(rig, 2);
    EXPECT_NEAR((double)len[0], 89342 + 20 * 341, 3);
}

TEST(PpuTiming, VblankFlagAndNmiLevel) {
    PpuRig rig;
    ASSERT_TRUE(rig.step_to(241, 0));
    EXPECT_EQ(ppu.vblank, 0);
    // At dot 0 the flag is only pending. Flag, frame_done and frame_ended are all seen one dot
    // later.
    EXPECT_EQ(ppu.vblank_pending, 1);
    EXPECT_EQ(busctl.frame_done, 0);
    ASSERT_TRUE(rig.step_to(241, 1));
    EXPECT_EQ(ppu.vblank, 1);
    EXPECT_EQ(busctl.frame_done, 1);
    EXPECT_EQ(frame_ended, 1);
    EXPECT_EQ(ppu_nmi_level(), 0);
    // The NMI level needs both the vertical blank flag and bit 7 of $2000, so enabling it inside
    // vertical blank raises the level at once. Reading $2002 clears the flag and thereby drops the
    // level.
    rig.write(0, 0x80);
    EXPECT_EQ(ppu_nmi_level(), 1);
    EXPECT_EQ(rig.read(2) & 0x80, 0x80);
    rig.cycle();
    EXPECT_EQ(rig.read(2) & 0x80, 0);
    EXPECT_EQ(ppu_nmi_level(), 0);
    rig.run_to(261, 2);
    EXPECT_EQ(ppu.vblank, 0);
}

TEST(PpuRegisters, OpenBusLatchAndDecay) {
    PpuRig rig;
    rig.write(0, 0x00);
    rig.write(3, 0x5F);  // $2003 write puts $5F on the latch
    EXPECT_EQ(rig.read(0), 0x5F);
    EXPECT_EQ(rig.read(5), 0x5F);
    // $2002 refreshes only bits 7-5: bits 4-0 decay from the write.
    rig.cycles(1786830 / 3 / 2);
    const uint8_t s = rig.read(2);
    EXPECT_EQ(s & 0x1F, 0x1F);
    rig.cycles(1786830 / 3 / 2 + 20);
    EXPECT_EQ(rig.read(0) & 0x1F, 0);
    rig.cycles(1786830 / 3);
    EXPECT_EQ(rig.read(0), 0);
}

TEST(PpuRegisters, DecayRunMatchesTicks) {
    PpuRig rig;
    ppu.io_bus = 0xA5;
    ppu_decay_refresh(0xFF);
    // Sets the two refreshes 1000 dots apart, so the latch has two deadlines. After n dots the
    // older bits are 500 dots overdue and bits 0 and 2 have 500 left, which leaves $05; the last
    // run of 600 clears those too.
    ppu.io_decay_clock += 1000;
    ppu_decay_refresh(0x05);
    // The saved state lets the single long run and the dot-by-dot ticks start from exactly the
    // same point.
    PpuState copy = ppu;
    const uint64_t n = OPEN_BUS_DECAY_DOTS - 500;
    ppu_decay_run(n);
    const PpuState run = ppu;
    ppu = copy;
    for (uint64_t i = 0; i < n; i++) ppu_decay_tick();
    EXPECT_EQ(ppu.io_bus, run.io_bus);
    EXPECT_EQ(ppu.io_decay_clock, run.io_decay_clock);
    EXPECT_EQ(ppu.decay_next, run.decay_next);
    EXPECT_EQ(ppu.io_bus, 0x05);
    ppu_decay_run(600);
    EXPECT_EQ(ppu.io_bus, 0x00);
}

// A write's bits decay OPEN_BUS_DECAY_DOTS after it, to the dot, also when a
// $2002 read answered ahead refreshed bits 7-5 in between.
TEST(PpuRegisters, WriteDecaysAtItsDeadline) {
    for (bool read : {false, true}) {
        SCOPED_TRACE(read ? "status read between" : "write alone");
        PpuRig rig;
        rig.write(3, 0xFF);
        const uint64_t due = ppu.io_decay_deadline[0];
        if (read) {
            ppu_decay_run(100);
            ppu_status_latch(0xFF, 40);
        }
        // The distance is worked out from the current clock, so it stops one dot before the
        // deadline in both variants. The next dot must clear the bits from the write and, after a
        // status read, leave only bits 7-5, which is $E0.
        ppu_decay_run(due - ppu.io_decay_clock - 1);
        EXPECT_EQ(ppu.io_bus, 0xFF);
        ppu_decay_run(1);
        EXPECT_EQ(ppu.io_bus, read ? 0xE0 : 0x00);
    }
}

TEST(PpuRegisters, PaletteThroughData) {
    PpuRig rig;
    const uint8_t v = 0x3F;
    // $3F10 is a mirror of $3F00, so the byte must land in entry 0.
    rig.poke(0x3F10, &v, 1);
    EXPECT_EQ(ppu.palette[0], 0x3F);
    const uint8_t nt = 0x77;
    rig.poke(0x2F00, &nt, 1);
    rig.write(0, 0x00);  // latch $00 so the palette read shows open-bus bits 6-7 = 0
    rig.set_addr(0x3F00);
    // This puts $C0 on the latch. A palette read supplies only six bits and takes the top two from
    // the latch, so the result is $C0 | $3F.
    rig.write(3, 0xC0);
    const uint8_t r = rig.read(7);
    EXPECT_EQ(r, 0xC0 | 0x3F);
    rig.cycles(3);
    EXPECT_EQ(ppu.read_buffer, 0x77);  // the nametable byte under the palette
    EXPECT_EQ(ppu.v, 0x3F01);
    // Greyscale masks palette reads.
    rig.write(1, 0x01);
    rig.cycles(2);
    rig.set_addr(0x3F00);
    EXPECT_EQ(rig.read(7) & 0x3F, 0x30);
}

TEST(PpuRegisters, DataBufferedReadsAndIncrement) {
    PpuRig rig;
    const uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
    rig.poke(0x2400, bytes, 4);
    EXPECT_EQ(ppu.ciram[0x400], 0x11);
    EXPECT_EQ(ppu.ciram[0x403], 0x44);
    rig.set_addr(0x2400);
    // A $2007 read returns the previous buffer contents and fetches the next byte, so this first
    // value is dropped. The cycles in between let the fetch finish.
    rig.read(7);
    rig.cycles(2);
    EXPECT_EQ(rig.read(7), 0x11);
    rig.cycles(2);
    EXPECT_EQ(rig.read(7), 0x22);
    rig.cycles(2);
    rig.write(0, 0x04);  // +32
    const uint8_t w = 0x99;
    rig.poke(0x2000, &w, 1);
    // With the step of 32 the poke at $2000 leaves v at $2020. The $98 goes there, to CIRAM offset
    // $20, and v moves on to $2040.
    rig.write(7, 0x98);
    rig.cycles(2);
    EXPECT_EQ(ppu.ciram[0x20], 0x98);
    EXPECT_EQ(ppu.v, 0x2040);
    // CHR RAM through the pattern side.
    rig.write(0, 0x00);
    const uint8_t c = 0xAB;
    rig.poke(0x1234, &c, 1);
    EXPECT_EQ(rig.chr[0x1234], 0xAB);
}

TEST(PpuRegisters, MirroringOfNametables) {
    struct Case { int mirroring; uint8_t four; uint16_t a, b; bool same; };
    const Case cases[] = {
        {0, 0, 0x2000, 0x2400, true}, {0, 0, 0x2000, 0x2800, false}, {1, 0, 0x2000, 0x2800, true},
        {1, 0, 0x2000, 0x2400, false}, {2, 0, 0x2000, 0x2C00, true}, {3, 0, 0x2400, 0x2800, true},
        {0, 1, 0x2C00, 0x2400, false},
    };
    for (const Case& c : cases) {
        PpuRig rig(0, 0, c.mirroring);
        cart.header.four_screen = c.four;
        const uint8_t x = 0x5A, y = 0xA5;
        // Writes $5A at a and then $A5 at b. If both addresses reach the same memory, reading a
        // gives $A5, otherwise its own $5A.
        rig.poke(c.a, &x, 1);
        rig.poke(c.b, &y, 1);
        rig.set_addr(c.a);
        rig.read(7);
        rig.cycles(2);
        EXPECT_EQ(rig.read(7), c.same ? 0xA5 : 0x5A) << c.mirroring << " " << std::hex << c.a << " " << c.b;
        cart.header.four_screen = 0;
    }
}

TEST(PpuRegisters, ScrollWritesAndToggle) {
    PpuRig rig;
    rig.write(0, 0x03);
    EXPECT_EQ(ppu.t & 0x0C00, 0x0C00);
    hw.data_bus = 0x00;
    rig.write(5, 0x7D);  // x = 125
    EXPECT_EQ(ppu.fine_x, 5);
    EXPECT_EQ(ppu.addr_latch, 1);
    rig.write(5, 0x5E);  // y = 94
    EXPECT_EQ(ppu.addr_latch, 0);
    // 125 is 15 * 8 + 5: coarse x 15 goes into t and 5 into fine_x. 94 is 11 * 8 + 6: coarse y 11
    // goes to bits 5-9 and fine y 6 to bits 12-14. With the nametable bits t is $6D6F.
    EXPECT_EQ(ppu.t, (uint16_t)(0x0C00 | (0x7D >> 3) | (0x5E & 7) << 12 | (0x5E >> 3) << 5));
    // A single write leaves the toggle set, so the $2002 read has something to clear.
    rig.write(5, 0x10);
    rig.read(2);  // clears the toggle
    EXPECT_EQ(ppu.addr_latch, 0);
}

TEST(PpuRegisters, OamDataWrites) {
    PpuRig rig;
    rig.write(3, 0x02);
    rig.write(4, 0xFF);
    // Offset 2 is an attribute byte, whose bits 2-4 are not stored; offset 3 keeps all eight.
    // Writes advance the address, while the read further down leaves it at $10.
    EXPECT_EQ(ppu.oam[2], 0xE3);
    EXPECT_EQ(ppu.oam_addr, 3);
    rig.write(4, 0xFF);
    EXPECT_EQ(ppu.oam[3], 0xFF);
    rig.write(3, 0x10);
    EXPECT_EQ(rig.read(4), ppu.oam[0x10]);
    EXPECT_EQ(ppu.oam_addr, 0x10);
    // During rendering a write stores nothing and moves to the next sprite.
    rig.write(1, 0x18);
    rig.run_to(10, 100);
    const uint8_t before = ppu.oam[0x11];
    rig.write(3, 0x11);
    rig.write(4, 0x42);
    EXPECT_EQ(ppu.oam_addr & 3, 0);
    EXPECT_EQ(ppu.oam[0x11], before);
}

TEST(PpuRender, RenderingOffShowsPaletteEntryAtV) {
    struct Case { uint16_t v; int entry; };
    for (Case c : {Case{0x3F05, 5}, Case{0x3F10, 0}, Case{0x3F13, 0x13}, Case{0x2000, 0}}) {
        PpuRig rig;
        // Gives each entry a different value, so the colour shown identifies the entry used. $3F10
        // must show entry 0, while $3F13 has an entry of its own.
        for (int i = 0; i < 32; i++) ppu.palette[i] = (uint8_t)(i + 1);
        rig.set_addr(c.v);
        rig.run_frame();
        // The second frame is drawn wholly after v was set, so every pixel of it must show the
        // chosen entry.
        rig.run_frame();
        bool all = true;
        for (uint16_t e : ppu_frame) all = all && e == ppu.palette[c.entry];
        EXPECT_TRUE(all) << std::hex << c.v;
    }
}

TEST(PpuRender, PalEmphasisSwapped) {
    for (int region : {0, 1}) {
        PpuRig rig(region);
        rig.write(1, 0x20);
        rig.run_frame();
        rig.run_frame();
        // Emphasis starts at bit 6 of a frame pixel. Mask bit 5 gives emphasis value 1 on NTSC and
        // 2 on PAL, where the two lower emphasis bits trade places.
        EXPECT_EQ(ppu_frame[100 * 256 + 100] >> 6, region ? 2 : 1);
    }
}
