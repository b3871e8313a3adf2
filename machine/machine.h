// Host API of the machine (mach_*): power-on, region and console model,
// input, memories, RGB frame, state/memory text and the two machine hashes.
#pragma once
#include <cstdint>
#include <cstdio>

struct MachineExtras {
    uint64_t zapper_clock;
    uint64_t light_deadline;
    int16_t aim_x;
    uint16_t aim_y;
    uint8_t zapper_port;
    uint8_t trigger;
    uint8_t region;
    uint8_t pal_phase;
    uint16_t extra_scanlines;
    uint16_t extra_line;
    uint8_t extra_active;
    uint8_t (*ram_read_hook)(uint16_t pc, uint16_t ram_index, uint8_t value);
    void (*jump_callback)();
};

extern MachineExtras mach_extras;

struct ZapperState {
    uint32_t port;
    int32_t x;
    int32_t y;
    uint8_t trigger;
    uint8_t light;
};

enum { MACH_RAM_PATTERN = 0, MACH_RAM_ZEROS = 1, MACH_RAM_ONES = 2 };

void mach_set_ram_fill(int mode);
int mach_ram_fill();
void mach_power_on(uint8_t alignment);
bool mach_set_region(int region);
int mach_region();
void mach_set_console_model(int model);
int mach_console_model();
const char* mach_console_model_name(int model);
double mach_cpu_clock_rate();
double mach_frame_period();
const char* mach_product_name();
int mach_set_pad(int port, uint8_t buttons);
bool mach_zapper_port(int port);
void mach_zapper_aim(int x, int y, int trigger);
void mach_zapper_state(ZapperState* out);
bool mach_set_extra_scanlines(int count);
int mach_extra_scanlines();
bool mach_extra_scanlines_supported();
bool mach_barcode_scan(const char* digits, uint32_t cycles_per_bit);
bool mach_audio_enable(int sample_rate);
int mach_audio_read(int16_t* buffer, int count);
uint8_t* mach_ram();
uint8_t* mach_ciram(uint32_t* size);
uint8_t* mach_oam();
uint8_t* mach_palette_ram();
uint8_t* mach_wram(uint32_t* size);
uint8_t* mach_chr_ram(uint32_t* size);
const uint16_t* mach_frame_pixels();
const uint32_t* mach_frame_rgba();
uint64_t mach_cycles();
bool mach_peek(uint16_t address, uint8_t* out);
// The length bytes from address on, as mach_peek reads them, where they lie
// in one piece (CPU RAM within its 2 KB, or one 4 KB page of $8000-$FFFF
// mapped to ROM or work RAM); null otherwise.
const uint8_t* mach_peek_span(uint16_t address, uint32_t length);
// FNV-1a of PRG ROM, hashed once per load.
uint32_t mach_prg_hash();
void mach_state_dump(FILE* f);
uint64_t mach_state_hash();
void mach_mem_dump(FILE* f);
uint64_t mach_mem_hash();
