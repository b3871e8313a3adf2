// The engine as the machine sees it: everything the machine calls or reads
// in engine/ is declared here, so that edge is in one place. The bus and
// instruction trace with its hash, the hash mix, the RAM watch and its write
// hook, the ROM patches the bus applies, the event ring (its kinds, the push
// calls and the reset), the frame number, the frame-end flag and the
// background layer's pixel hook. The engine defines them; its own headers
// include this one. Nothing else in machine/ includes engine/.
#pragma once
#include <cstdint>
#include <cstdio>

// --- Trace and hashes (engine/trace.cpp) ---
struct CycTraceRecord {
    uint8_t recorded;
    uint8_t write;
    uint8_t dma;
    uint8_t dma_halt;
    uint16_t address;
    uint8_t value;
};

extern uint8_t trace_on;
extern FILE* trace_file;
extern uint64_t trace_hash;
extern uint32_t trace_counter;
extern CycTraceRecord trace_cycle;

inline uint64_t cyc_hash_mix(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

void cyc_trace_reset();  // clears hash, counter and the cycle record
// The trace lines, written only with a trace file (out of line).
void cyc_trace_line_cycle(const CycTraceRecord& r, bool last, uint8_t data_bus);
void cyc_trace_line_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);

// The folds run inline on every traced cycle: a few stores and one mix.
inline void cyc_trace_bus_access(uint16_t address, uint8_t value, bool write) {
    if (trace_cycle.recorded) return;
    trace_cycle.recorded = 1;
    trace_cycle.address = address;
    trace_cycle.value = value;
    trace_cycle.write = write;
}

inline void cyc_trace_dma_cycle(bool halt) {
    trace_cycle.dma = 1;
    trace_cycle.dma_halt = halt;
}

// The record's fields are read one by one: each load then takes its byte
// straight from the store that wrote it.
inline void cyc_trace_bus_cycle(bool last, uint8_t data_bus) {
    const uint8_t recorded = trace_cycle.recorded, dma = trace_cycle.dma;
    uint64_t v = 0x2000000000000ull;  // a DMA halt cycle
    if (!(dma && trace_cycle.dma_halt)) {
        const uint8_t letter = (uint8_t)((!recorded ? '-' : (trace_cycle.write ? 'W' : 'R')) + (dma ? 32 : 0));
        v = (uint64_t)letter << 40 | (uint64_t)trace_cycle.address << 16 | (uint64_t)trace_cycle.value << 8 | data_bus;
        if (!dma) v |= (uint64_t)(last ? 1 : 0) << 48;
    }
    trace_hash = cyc_hash_mix(trace_hash, v);
    if (__builtin_expect(trace_file != nullptr, 0)) cyc_trace_line_cycle(trace_cycle, last, data_bus);
    trace_counter++;
    trace_cycle = CycTraceRecord{};
}

// A whole cycle with one access, no DMA, that leaves the accessed value on
// the data bus (the credited cycles).
inline void cyc_trace_whole_cycle(uint16_t address, uint8_t value, bool write, bool last) {
    if (__builtin_expect(trace_cycle.recorded | trace_cycle.dma | (trace_file != nullptr), 0)) {
        cyc_trace_bus_access(address, value, write);
        cyc_trace_bus_cycle(last, value);
        return;
    }
    // Nothing recorded yet, so the record is clear and stays so.
    const uint64_t letter = write ? 'W' : 'R';
    trace_hash = cyc_hash_mix(trace_hash, letter << 40 | (uint64_t)address << 16 | (uint64_t)value << 8 | value |
                                              (uint64_t)(last ? 1 : 0) << 48);
    trace_counter++;
}

inline void cyc_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    const uint64_t v = ((uint64_t)(pc | 0x10000u) << 32) | (uint64_t)a << 24 | (uint64_t)x << 16 |
                       (uint64_t)y << 8 | s;
    trace_hash = cyc_hash_mix(cyc_hash_mix(trace_hash, v), p);
    if (__builtin_expect(trace_file != nullptr, 0)) cyc_trace_line_instruction(pc, a, x, y, s, p);
}
uint64_t cyc_memory_hash(uint64_t seed, const uint8_t* ram, const uint8_t* ciram, uint32_t ciram_len,
                         const uint8_t* oam, const uint8_t* palette, const uint8_t* chr_ram,
                         uint32_t chr_ram_len, const uint8_t* wram, uint32_t wram_len,
                         const uint16_t* picture);
void cyc_hex_dump(FILE* f, const char* name, const uint8_t* bytes, uint32_t length, uint8_t mask);

// --- RAM watch (engine/ramview.cpp) ---
enum { VIEW_WATCH_SIZE = 34816 };
extern uint8_t view_watch[VIEW_WATCH_SIZE];  // RAM writes use entries 0-2047, work RAM 2048 on
extern uint8_t view_watch_wram;
extern void (*ram_write_hook)(uint16_t view_address, uint8_t value);

// --- ROM patches (engine/modapi.cpp) ---
struct RomPatch {
    uint16_t address;
    uint8_t value;     // the new byte
    uint8_t expected;  // the ROM byte it replaces
    uint8_t by_offset;
    uint32_t prg_offset;
};
typedef RomPatch CycRomPatch;

enum { CYC_ROM_PATCH_MAX = 64 };
extern RomPatch rom_patches[CYC_ROM_PATCH_MAX];  // the first cyc_mod_rom_patch_count() are live
extern RomPatch* rom_patch_list;                 // rom_patches, or null while the list is empty
uint32_t cyc_mod_rom_patch_count();

// --- Event ring (engine/ring.cpp), cleared at power-on ---
enum CycEventKind {
    EV_NONE = 0, EV_FDS_READ, EV_FDS_WRITE, EV_FDS_IRQ, EV_FDS_ACK, EV_FDS_BYTE, EV_FDS_MOTOR,
    EV_FDS_REWIND, EV_FDS_READY, EV_FDS_END, EV_FDS_SIDE, EV_FDS_CRC, EV_FDS_WRUN, EV_FDS_WBLOCK,
    EV_FDS_SAVE, EV_FDS_LOAD, EV_VIEW_VALID, EV_VIEW_REJECT, EV_VIEW_INVALID, EV_VIEW_EXIT,
    EV_RAM_INTERP, EV_VIEW_FRAME, EV_FDS_ENV, EV_FDS_AUDIO, EV_FDS_IDREQ, EV_FDS_IDBYTES,
    EV_FDS_SPAN, EV_FDS_HLE, EV_MOD_HOOK, EV_MOD_CALL, EV_MOD_FAIL, EV_STATE, EV_VIDEO, EV_CHEAT,
    EV_REPLAY,
};
void cyc_event(int kind, uint16_t a, uint32_t b);
// An event whose last field holds a value instead of a fold count.
void cyc_event_value(int kind, uint16_t a, uint32_t b, uint32_t value);
void cyc_ring_reset();

// --- Frame runner (engine/runner.cpp) ---
extern uint8_t frame_ended;     // raised by the PPU at scanline 241, dot 1
extern uint32_t frame_counter;  // frames completed since power-on

// --- Background layer (engine/present_background.cpp), fed while ppu_bg_layer.enabled ---
bool cyc_present_background_pixel(uint32_t index, uint8_t emphasis, bool greyscale);
// The last entry of the layer was written straight into ppu_bg_layer.layer.
void cyc_present_background_complete();
