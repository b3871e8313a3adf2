// Bus and instruction trace with its running hash, the hash mix, the memory
// hash, the hex dump writer and the CPU register snapshot.
#pragma once
#include <cstdint>
#include <cstdio>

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

struct CpuSnapshot {
    uint16_t pc;
    uint8_t a, x, y, s, p;
    uint8_t nmi_pending, irq_pending;
};

inline uint64_t cyc_hash_mix(uint64_t h, uint64_t v) {
    return h ^ (v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

void cyc_trace_reset();  // clears hash, counter and the cycle record
void cyc_trace_bus_access(uint16_t address, uint8_t value, bool write);
void cyc_trace_dma_cycle(bool halt);
void cyc_trace_bus_cycle(bool last, uint8_t data_bus);
void cyc_trace_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p);
uint64_t cyc_memory_hash(uint64_t seed, const uint8_t* ram, const uint8_t* ciram, uint32_t ciram_len,
                         const uint8_t* oam, const uint8_t* palette, const uint8_t* chr_ram,
                         uint32_t chr_ram_len, const uint8_t* wram, uint32_t wram_len,
                         const uint16_t* picture);
void cyc_hex_dump(FILE* f, const char* name, const uint8_t* bytes, uint32_t length, uint8_t mask);
void cyc_cpu_snapshot(CpuSnapshot* out);
