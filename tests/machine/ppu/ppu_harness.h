// Drives the PPU alone: an 8 KB CHR RAM cartridge, the NTSC/PAL tick order
// of the master clock for half-dots, and register accesses between cycles.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"

// Steps the PPU without a CPU by calling its two half-dot functions on the master ticks where they
// fall. The constructor maps the rig's own CHR buffer into the global cartridge, sets region and
// alignment, then resets the PPU; the destructor unhooks the buffer. Because that state is global,
// only one rig can be in use at a time. Everything advances through one_tick, and register
// accesses first run up to tick 0, so they land at a fixed place in the CPU cycle.
struct PpuRig {
    std::vector<uint8_t> chr = std::vector<uint8_t>(8192, 0);
    int tick = 0;  // next master tick within the CPU cycle
    uint64_t half_a_count = 0;

    explicit PpuRig(int region = 0, int align = 0, int mirroring = 1, bool fast = true) {
        cart.chr_mem = chr.data();
        cart.chr_size = 8192;
        cart.chr_pages = 8;
        cart.chr_is_ram = 1;
        cart.mapper = 0;
        cart.mirroring = (uint8_t)mirroring;
        cart.header.four_screen = 0;
        cart.ciram_slots = 0;
        cart.watches_ppu_bus = 0;
        memset(&cart.regs, 0, sizeof cart.regs);
        for (int i = 0; i < 8; i++) {
            // Eight 1 KB banks mapped straight through: bank 5 starts at 5 << 10 = 0x1400.
            cart.slots[8 + i] = (uint32_t)i << 10;
            cart.chr_writable[i] = 1;
        }
        memset(&mach_extras, 0, sizeof mach_extras);
        mach_extras.region = (uint8_t)region;
        mach_extras.aim_x = -1;
        hw.align = (uint8_t)align;
        hw.data_bus = 0;
        busctl.frame_done = 0;
        busctl.untimed = 0;
        stop_line = -1;
        line_callback_pending = 0;
        ppu_fast_paths = fast ? 1 : 0;
        ppu_reset();
        tick = 1;
    }
    ~PpuRig() {
        cart.chr_mem = nullptr;
        cart.chr_size = 0;
        ppu_fast_paths = 1;
        stop_line = -1;
        mach_extras.region = 0;
    }

    void one_tick() {
        const int t = tick;
        if (mach_extras.region == 0) {
            // A cycle's 12 ticks are a multiple of 4, so the pattern repeats each cycle: at align
            // 0, half B runs on ticks 2, 6 and 10, half A on 4, 8 and 0.
            const int m = (t + hw.align) & 3;
            if (m == 0) { ppu_half_a(); half_a_count++; }
            else if (m == 2) ppu_half_b();
            tick = t == 11 ? 0 : t + 1;
        } else {
            const int p = mach_extras.pal_phase;
            if ((p + t) % 5 == 0) { ppu_half_a(); half_a_count++; }
            if ((p + t) % 5 == 2) ppu_half_b();
            // 16 ticks leave one over from 5, so the phase moves on each cycle. It must move
            // before tick 0: from phase 0, tick 15 is an A half and tick 0 then gives (1 + 0) % 5
            // = 1; with the old phase it would be a second A half in a row.
            if (t == 15) mach_extras.pal_phase = (uint8_t)((p + 1) % 5);
            tick = t == 15 ? 0 : t + 1;
        }
    }
    // The ticks of one CPU cycle: 1..11 (15), then tick 0.
    void cycle() {
        const int last = mach_extras.region ? 15 : 11;
        while (tick != 0) one_tick();
        // After step_to has stopped mid-cycle, only the ticks left in that cycle run.
        one_tick();
        (void)last;
    }
    void cycles(int n) { for (int i = 0; i < n; i++) cycle(); }
    // Runs whole cycles until the PPU reaches (line, dot) or later on that line.
    void run_to(int line, int dot) {
        // Gives up silently after the limit, and can pass the dot, since a cycle spans about
        // three.
        for (int guard = 0; guard < 200000; guard++) {
            if (ppu.scanline == line && ppu.dot >= dot) return;
            cycle();
        }
    }
    // Runs ticks until a half-dot A has just reached exactly (line, dot).
    bool step_to(int line, int dot) {
        for (int guard = 0; guard < 2000000; guard++) {
            const uint64_t before = half_a_count;
            one_tick();
            // The count tells a fresh A half from ticks that merely find the PPU still on the dot.
            // A rig already there therefore runs on to the next visit.
            if (half_a_count != before && ppu.scanline == line && ppu.dot == dot) return true;
        }
        return false;
    }
    void run_frame() {
        // A flag left set would end the loop before any cycle ran.
        busctl.frame_done = 0;
        while (!busctl.frame_done) cycle();
        busctl.frame_done = 0;
    }
    // A register access between the cycle's ticks 1-11 and tick 0.
    void write(int reg, uint8_t value) {
        const int last = mach_extras.region ? 15 : 11;
        while (tick != 0) one_tick();
        (void)last;
        busctl.untimed = 1;
        ppu_reg_write((uint16_t)(0x2000 + reg), value);
        busctl.untimed = 0;
        // Set before tick 0, which at align 0 is itself an A half.
        hw.data_bus = value;
        one_tick();
    }
    uint8_t read(int reg) {
        while (tick != 0) one_tick();
        busctl.untimed = 1;
        const uint8_t v = ppu_reg_read((uint16_t)(0x2000 + reg));
        busctl.untimed = 0;
        hw.data_bus = v;
        one_tick();
        return v;
    }
    void set_addr(uint16_t a) {
        // High byte first: 0x3F05 goes out as 0x3F, then 0x05. An unpaired earlier write to $2005
        // or $2006 would swap the halves.
        write(6, (uint8_t)(a >> 8));
        write(6, (uint8_t)a);
        cycles(2);
    }
    void poke(uint16_t a, const uint8_t* bytes, int n) {
        set_addr(a);
        for (int i = 0; i < n; i++) {
            // Bytes land at consecutive addresses only while bit 2 of $2000 is clear; set, it
            // makes $2007 step by 32.
            write(7, bytes[i]);
            cycles(2);
        }
    }
};

inline uint64_t ppu_picture_hash() {
    uint64_t h = 1469598103934665603ull;
    // Folds in whole 16-bit entries, so bits above the six colour bits count too, and so does the
    // order of the pixels.
    for (uint16_t e : ppu_frame) h = (h ^ e) * 1099511628211ull;
    return h;
}
