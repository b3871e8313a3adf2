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
// The record of the cycle under way is one word laid out as the hash takes
// it: bits 8-15 the value, 16-31 the address, 40-47 the letter ('-' until an
// access is recorded, then 'R' or 'W'), and the flags above.
constexpr uint64_t TRACE_RECORDED = 1ull << 56;
constexpr uint64_t TRACE_DMA = 1ull << 57;
constexpr uint64_t TRACE_DMA_HALT = 1ull << 58;
constexpr uint64_t TRACE_CLEAR = (uint64_t)'-' << 40;        // nothing recorded
constexpr uint64_t TRACE_HALT_VALUE = 0x2000000000000ull;  // what a DMA halt cycle folds

extern uint8_t trace_on;
extern FILE* trace_file;
extern uint64_t trace_hash;
extern uint32_t trace_counter;
extern uint64_t trace_record;

#define CYC_TRACE_INLINE inline __attribute__((always_inline))

CYC_TRACE_INLINE uint64_t cyc_hash_mix(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}
// cyc_hash_mix for a running hash: v and the constant are added off the
// chain through h (the empty asm keeps the compiler from adding the constant
// to the shifts instead), so each fold waits four steps on h, not five. On
// x86-64, (h << 6) + (h >> 2) is two address computations (h * 8, then
// h / 4 + that * 8), which copy nothing: one instruction fewer per fold.
CYC_TRACE_INLINE uint64_t cyc_trace_mix(uint64_t h, uint64_t v) {
    uint64_t c = v + 0x9E3779B97F4A7C15ull;
    asm("" : "+r"(c));
#if defined(__x86_64__)
    uint64_t eight, sum = h >> 2;
    asm("lea (,%2,8), %0\n\tlea (%1,%0,8), %1" : "=&r"(eight), "+r"(sum) : "r"(h));
    return h ^ (c + sum);
#else
    return h ^ (c + ((h << 6) + (h >> 2)));
#endif
}

void cyc_trace_reset();  // clears hash, counter and the cycle record
// The trace lines, written only with a trace file (out of line).
void cyc_trace_line_cycle(uint64_t record, bool last, uint8_t data_bus);
void cyc_trace_line_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
// cyc_trace_whole_cycle and cyc_trace_fetch while cyc_trace_plain() fails
// (out of line: a file is open or the cycle recorded already).
void cyc_trace_whole_cycle_recorded(uint16_t address, uint8_t value, bool write, bool last);
void cyc_trace_fetch_recorded(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p, uint8_t opcode);

// The folds run inline on every traced cycle: a store or one mix.
// The record of a cycle's first access, with the DMA flags it carries.
CYC_TRACE_INLINE uint64_t cyc_trace_access_record(uint64_t dma_flags, uint16_t address, uint8_t value, bool write) {
    return dma_flags | TRACE_RECORDED | (uint64_t)(write ? 'W' : 'R') << 40 | (uint64_t)address << 16 |
           (uint64_t)value << 8;
}
CYC_TRACE_INLINE void cyc_trace_bus_access(uint16_t address, uint8_t value, bool write) {
    const uint64_t r = trace_record;
    if (r & TRACE_RECORDED) return;
    trace_record = cyc_trace_access_record(r & (TRACE_DMA | TRACE_DMA_HALT), address, value, write);
}

CYC_TRACE_INLINE void cyc_trace_dma_cycle(bool halt) {
    trace_record = (trace_record & ~TRACE_DMA_HALT) | TRACE_DMA | (halt ? TRACE_DMA_HALT : 0);
}

// The value a stolen cycle (record r carries TRACE_DMA) folds: the letter in
// lower case, no done bit.
CYC_TRACE_INLINE uint64_t cyc_trace_dma_value(uint64_t r, uint8_t data_bus) {
    if (r & TRACE_DMA_HALT) return TRACE_HALT_VALUE;
    return ((r & 0xFFFFFFFFFF00ull) | data_bus) + (32ull << 40);
}
// The value a cycle of the CPU's own (no DMA flags in r) folds.
CYC_TRACE_INLINE uint64_t cyc_trace_cpu_value(uint64_t r, bool last, uint8_t data_bus) {
    return (r & 0xFFFFFFFFFF00ull) | data_bus | (uint64_t)last << 48;
}
// The value a cycle with record r folds.
CYC_TRACE_INLINE uint64_t cyc_trace_cycle_value(uint64_t r, bool last, uint8_t data_bus) {
    return r & TRACE_DMA ? cyc_trace_dma_value(r, data_bus) : cyc_trace_cpu_value(r, last, data_bus);
}

// The byte twice (bits 0-15) for a cycle's value and data bus fields: one
// multiply where the byte is known only at run time (the compiler would
// take three instructions, on every traced cycle of the interpreter), folded
// away where it is a constant (translated code).
CYC_TRACE_INLINE uint64_t cyc_trace_byte_twice(uint8_t value) {
#if defined(__x86_64__)
    if (!__builtin_constant_p(value)) {
        uint64_t twice;  // a 32-bit result clears the top half: no widening after
        asm("imul $0x101, %k1, %k0" : "=r"(twice) : "r"((uint32_t)value));
        return twice;
    }
#endif
    return value * 0x101ull;
}

// The value of a whole cycle with one access, no DMA, that leaves the
// accessed value on the data bus (the credited cycles).
// The fields do not overlap, so they are added: the letter then joins the
// mix constant at compile time.
CYC_TRACE_INLINE uint64_t cyc_trace_access_value(uint16_t address, uint8_t value, bool write, bool last) {
    return ((uint64_t)(write ? 'W' : 'R') << 40) + ((uint64_t)address << 16) + cyc_trace_byte_twice(value) +
           ((uint64_t)last << 48);
}

// The two values an instruction line folds.
CYC_TRACE_INLINE uint64_t cyc_trace_instruction_value(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s) {
    return ((uint64_t)pc << 32) + (1ull << 48) + ((uint64_t)a << 24 | (uint64_t)x << 16 | (uint64_t)y << 8 | s);
}

// True while a credited cycle may fold straight into the hash: nothing
// recorded in the cycle so far and no file to write.
CYC_TRACE_INLINE bool cyc_trace_plain() { return (trace_record == TRACE_CLEAR) & (trace_file == nullptr); }

// The end of a cycle with record r: its value folds, the line is written
// with a file, the record clears.
CYC_TRACE_INLINE void cyc_trace_cycle_end(uint64_t r, uint64_t value, bool last, uint8_t data_bus) {
    trace_hash = cyc_trace_mix(trace_hash, value);
    if (__builtin_expect(trace_file != nullptr, 0)) cyc_trace_line_cycle(r, last, data_bus);
    trace_counter++;
    trace_record = TRACE_CLEAR;
}
CYC_TRACE_INLINE void cyc_trace_bus_cycle(bool last, uint8_t data_bus) {
    const uint64_t r = trace_record;
    cyc_trace_cycle_end(r, cyc_trace_cycle_value(r, last, data_bus), last, data_bus);
}
// cyc_trace_bus_cycle for a cycle the CPU kept: stolen cycles end on their
// own, so its record carries no DMA flags.
CYC_TRACE_INLINE void cyc_trace_cpu_cycle(bool last, uint8_t data_bus) {
    const uint64_t r = trace_record;
    cyc_trace_cycle_end(r, cyc_trace_cpu_value(r, last, data_bus), last, data_bus);
}

CYC_TRACE_INLINE void cyc_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    trace_hash = cyc_trace_mix(cyc_trace_mix(trace_hash, cyc_trace_instruction_value(pc, a, x, y, s)), p);
    if (__builtin_expect(trace_file != nullptr, 0)) cyc_trace_line_instruction(pc, a, x, y, s, p);
}

// A whole cycle with one access, no DMA, that leaves the accessed value on
// the data bus (the credited cycles). The plain form is for a caller that
// found cyc_trace_plain() at the start of its stretch: only full cycles
// record, and they clear the record at their end.
CYC_TRACE_INLINE void cyc_trace_whole_cycle_plain(uint16_t address, uint8_t value, bool write, bool last) {
    trace_hash = cyc_trace_mix(trace_hash, cyc_trace_access_value(address, value, write, last));
    trace_counter++;
}
CYC_TRACE_INLINE void cyc_trace_whole_cycle(uint16_t address, uint8_t value, bool write, bool last) {
    if (__builtin_expect(!cyc_trace_plain(), 0)) return cyc_trace_whole_cycle_recorded(address, value, write, last);
    cyc_trace_whole_cycle_plain(address, value, write, last);
}

// The three folds of an instruction line and its credited opcode fetch.
CYC_TRACE_INLINE uint64_t cyc_trace_fetch_fold(uint64_t h, uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s,
                                               uint8_t p, uint8_t opcode) {
    h = cyc_trace_mix(cyc_trace_mix(h, cyc_trace_instruction_value(pc, a, x, y, s)), p);
    return cyc_trace_mix(h, cyc_trace_access_value(pc, opcode, false, false));
}

// An instruction line and its credited opcode fetch: three mixes, one store.
// The plain form as for cyc_trace_whole_cycle_plain.
CYC_TRACE_INLINE void cyc_trace_fetch_plain(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p,
                                            uint8_t opcode) {
    trace_hash = cyc_trace_fetch_fold(trace_hash, pc, a, x, y, s, p, opcode);
    trace_counter++;
}
CYC_TRACE_INLINE void cyc_trace_fetch(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p,
                                      uint8_t opcode) {
    if (__builtin_expect(!cyc_trace_plain(), 0)) return cyc_trace_fetch_recorded(pc, a, x, y, s, p, opcode);
    cyc_trace_fetch_plain(pc, a, x, y, s, p, opcode);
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
