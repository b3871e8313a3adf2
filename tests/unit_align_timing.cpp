// CPU/PPU alignment: what a program can measure against the vertical-blank
// flag comes out the same whichever of the four alignments power-on chose
// (the MMC3 scanline IRQ, the odd-frame skip after $2001 writes), and so does
// the OAM corruption of a mid-frame rendering toggle. The cases drive bare bus
// cycles (no CPU) on an MMC3 cartridge. Timings count from the first cycle
// whose access sees the flag; frames are grouped by the dot the PPU has
// reached at that access (1, 2 or 3), which is all a program can learn about
// the phase, and by frame parity.
#include <gtest/gtest.h>
#include <array>
#include <cstring>
#include <functional>
#include "machine/machine.h"
#include "machine/ppu.h"
#include "unit_cart_image.h"

namespace {

void idle() {
    bus_cycle_begin(0x0000, BUS_INTERNAL);
    bus_cycle_end(false);
}

void put(uint16_t address, uint8_t value) {
    bus_cycle_begin(address, BUS_WRITE);
    bus_write(address, value);
    bus_cycle_end(false);
}

// Power-on with an MMC3 board, BG patterns at $0000 and sprites at $1000
// (so the sprite fetches raise A12 once per line), rendering off and the APU
// frame IRQ inhibited.
void power_on(uint8_t alignment) {
    ImageSpec s;
    s.mapper = 4;
    s.prg16 = 4;
    s.chr8 = 4;
    ASSERT_TRUE(load_spec(s));
    mach_power_on(alignment);
    put(0x4017, 0x40);
    put(0x2000, 0x08);
    put(0x2001, 0x00);
}

// Runs to the next frame whose vertical-blank flag is first seen with the PPU
// at `dot` of line 241 and whose next line 0 skips a dot (when rendering is
// on) as `skip` asks. Returns false when no such frame comes within 12.
bool to_frame(int dot, bool skip) {
    for (int frame = 0; frame < 12; frame++) {
        while (ppu.vblank) idle();
        int seen_dot = -1;
        while (seen_dot < 0) {
            bus_cycle_begin(0x0000, BUS_INTERNAL);
            if (ppu.vblank) seen_dot = ppu.dot;
            bus_cycle_end(false);
        }
        // odd_frame flips at the end of line 260; the skip needs it set then.
        if (seen_dot == dot && (ppu.odd_frame == 0) == skip) return true;
    }
    return false;
}

struct PhaseCase {
    int dot;
    bool skip;
};

const PhaseCase kPhases[] = {{1, false}, {2, false}, {3, false}, {1, true}, {2, true}, {3, true}};

// For each phase case, the value `measure` returns at alignment 0 must come
// back at alignments 1-3.
void expect_alignment_independent(const char* what, const std::function<int(const PhaseCase&)>& measure) {
    for (const PhaseCase& c : kPhases) {
        std::array<int, 4> v{};
        for (int a = 0; a < 4; a++) {
            power_on((uint8_t)a);
            ASSERT_TRUE(to_frame(c.dot, c.skip)) << "alignment " << a << " dot " << c.dot;
            v[a] = measure(c);
        }
        for (int a = 1; a < 4; a++)
            EXPECT_EQ(v[a], v[0]) << what << ": alignment " << a << " vs 0, flag seen at dot " << c.dot
                                  << (c.skip ? ", skipping frame" : ", full frame");
    }
}

// An MMC3 IRQ raised by the sprite fetch of line 0 reaches the CPU's IRQ
// input the same number of cycles after the flag at every alignment.
TEST(AlignTiming, Mmc3ScanlineIrqReachesTheCpuAtTheSameCycle) {
    expect_alignment_independent("cycles to the line-0 IRQ", [](const PhaseCase&) {
        put(0x2001, 0x18);
        put(0xC000, 0x01);  // pre-render clock reloads 1, line 0 clocks it to 0
        put(0xC001, 0x00);
        put(0xE001, 0x00);
        int n = 4;  // the four writes
        for (; n < 4000; n++) {
            bus_cycle_begin(0x0000, BUS_INTERNAL);
            const bool irq = hw.irq_line != 0;
            bus_cycle_end(false);
            if (irq) break;
        }
        EXPECT_EQ(ppu.scanline, 0);
        return n;
    });
}

// PPU position (line * 341 + dot) 2500 cycles after the flag was seen, in
// the frame to_frame finds, with $2001 written `first` at cycle 1 (unless
// negative) and `second` at cycle k. A skipped dot leaves it one dot ahead.
int position_after(uint8_t alignment, const PhaseCase& c, int first, int k, uint8_t second) {
    power_on(alignment);
    EXPECT_TRUE(to_frame(c.dot, c.skip));
    int n = 0;
    if (first >= 0) {
        put(0x2001, (uint8_t)first);
        n++;
    }
    for (; n + 1 < k; n++) idle();
    put(0x2001, second);
    for (n++; n < 2500; n++) idle();
    return ppu.scanline * 341 + ppu.dot;
}

// Enabling the background near the end of the pre-render line: the last
// write cycle that still shortens line 0 is the same at every alignment.
// Disabling it there: the first write cycle too late to stop the skip.
TEST(AlignTiming, OddFrameSkipFollowsMaskWritesAtTheSameCycle) {
    for (const bool enable : {true, false}) {
        expect_alignment_independent(enable ? "last enabling write that skips" : "first disabling write that skips",
                                     [enable](const PhaseCase& c) {
            if (!c.skip) return 0;  // no skip to place in this frame
            const uint8_t alignment = hw.align;
            const int plain = position_after(alignment, c, -1, 2300, 0x00);
            int edge = -1;
            for (int k = 2380; k <= 2392; k++) {
                const bool skipped = enable ? position_after(alignment, c, -1, k, 0x08) != plain
                                            : position_after(alignment, c, 0x08, k, 0x00) != plain;
                if (!enable && skipped) return k;
                if (enable && !skipped && edge >= 0) break;
                if (enable && skipped) edge = k;
            }
            EXPECT_NE(edge, -1) << "no skip seen";
            return edge;
        });
    }
}

// Byte i of the fill (attribute bytes keep bits 0-1 and 5-7 only).
uint8_t fill(int i) { return (uint8_t)((i * 7 + 1) & ((i & 3) == 2 ? 0xE3 : 0xFF)); }

// OAM filled with distinct bytes, rendering on, then switched off at dot 20
// of line 100 and on again at `on_line`; returns OAM one frame later.
std::array<uint8_t, 256> oam_after_toggle(uint8_t alignment, int on_line) {
    power_on(alignment);
    while (!ppu.vblank) idle();
    put(0x2003, 0x00);
    for (int i = 0; i < 256; i++) put(0x2004, (uint8_t)(i * 7 + 1));
    put(0x2001, 0x18);
    while (ppu.scanline != 100 || ppu.dot < 20) idle();
    put(0x2001, 0x00);
    while (ppu.scanline != on_line) idle();
    put(0x2001, 0x18);
    while (ppu.scanline != 20) idle();
    std::array<uint8_t, 256> out;
    memcpy(out.data(), ppu.oam, 256);
    return out;
}

// Switching rendering off inside the picture and on again inside the picture
// leaves OAM alone at every alignment; switched on again in vertical blank,
// it copies sprites 0-1 over one 8-byte row.
TEST(AlignTiming, OamCorruptionAfterAMidFrameToggle) {
    for (int a = 0; a < 4; a++) {
        const std::array<uint8_t, 256> again = oam_after_toggle((uint8_t)a, 101);
        for (int i = 0; i < 256; i++) ASSERT_EQ(again[i], fill(i)) << "alignment " << a << " byte " << i;
        const std::array<uint8_t, 256> later = oam_after_toggle((uint8_t)a, 250);
        int rows = 0;
        for (int row = 1; row < 32; row++) {
            bool same = true, copy = true;
            for (int i = 0; i < 8; i++) {
                same &= later[row * 8 + i] == fill(row * 8 + i);
                copy &= later[row * 8 + i] == fill(i);
            }
            ASSERT_TRUE(same || copy) << "alignment " << a << " row " << row;
            rows += copy;
        }
        EXPECT_EQ(rows, 1) << "alignment " << a;
    }
}

}  // namespace
