// PPU: state block, half-dot steps called by the master clock, registers,
// picture buffer and the frame signals.
#pragma once
#include <cstdint>
#include <cstdio>

// Leading fields of the PPU state block; the full block follows them.
struct PpuState {
    uint16_t scanline;
    uint16_t dot;
    uint8_t odd_frame;
    uint8_t skipped_dot;
    uint8_t nmi_enable;
    uint8_t vblank;
    uint8_t oam[256];
    uint8_t palette[32];
    uint8_t ciram[4096];
};

extern PpuState ppu;
extern uint16_t ppu_frame[256 * 240];

// Frame signals owned by the frame runner, raised by the PPU.
extern int32_t stop_line;  // -1 = never
extern uint8_t line_callback_pending;

void ppu_reset();
void ppu_half_a();
void ppu_half_b();
bool ppu_fast_cycle(int alignment);
void ppu_span(uint32_t cycles, int alignment);
void ppu_fast_path_reset();
uint8_t ppu_reg_read(uint16_t address);
void ppu_reg_write(uint16_t address, uint8_t value);
inline uint8_t ppu_nmi_level() { return ppu.vblank & ppu.nmi_enable; }
void ppu_palette_build();
extern uint32_t ppu_palette_rgb[512];
void ppu_state_dump(FILE* f);
uint64_t ppu_state_hash(uint64_t h);
const char* ppu_implementation_name();
