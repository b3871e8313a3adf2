// Placeholder PPU: dot/line counters, vertical blank and NMI only.
#include "machine/ppu.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include <cstring>

// Each A half moves one dot, wraps the line and then the frame, and sets or clears the blank flag
// that register reads return. The picture buffer is written only at reset, when it is zeroed with
// the state block.
PpuState ppu;
uint16_t ppu_frame[256 * 240];
uint32_t ppu_palette_rgb[512];
int32_t stop_line = -1;
uint8_t line_callback_pending;

void ppu_reset() { memset(&ppu, 0, sizeof ppu); memset(ppu_frame, 0, sizeof ppu_frame); }
void ppu_half_a() {
    int lines = mach_extras.region ? 312 : 262;
    if (++ppu.dot > 340) {
        ppu.dot = 0;
        if (++ppu.scanline >= lines) ppu.scanline = 0;
    }
    if (ppu.dot == 1 && ppu.scanline == 241) { ppu.vblank = 1; busctl.frame_done = 1; }
    if (ppu.dot == 1 && ppu.scanline == lines - 1) ppu.vblank = 0;
    mach_extras.zapper_clock++;
}
void ppu_half_b() {}
bool ppu_fast_cycle(int) { return false; }
void ppu_span(uint32_t, int) {}
void ppu_fast_path_reset() {}
uint8_t ppu_reg_read(uint16_t address) {
    // Blank set with $5F on the bus reads $9F. The read clears the flag, so a second read gets bit
    // 7 low.
    if ((address & 7) == 2) { uint8_t v = ppu.vblank << 7; ppu.vblank = 0; return v | (hw.data_bus & 0x1F); }
    return hw.data_bus;
}
void ppu_reg_write(uint16_t address, uint8_t value) {
    if ((address & 7) == 0) ppu.nmi_enable = value >> 7;
}
void ppu_palette_build() {}
void ppu_state_dump(FILE*) {}
uint64_t ppu_state_hash(uint64_t h) { return h; }
const char* ppu_implementation_name() { return "LLE"; }
