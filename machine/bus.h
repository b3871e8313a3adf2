// System bus and master clock: MachineHw ("HW  " section), BusControl, the
// per-cycle begin/access/end protocol and the tick work of both regions.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
struct MachineHw {
    uint8_t tick;
    uint8_t align;
    uint8_t reserved0[6];
    uint64_t cycles;
    uint16_t cpu_addr;
    uint8_t cpu_reading;
    uint8_t data_bus;
    uint8_t internal_bus;
    uint8_t data_driven;
    uint8_t irq_line;
    uint8_t ram[2048];
    uint8_t reserved1;
};
#pragma pack(pop)
static_assert(sizeof(MachineHw) == 2072, "MachineHw layout is stored in save states");

struct BusSpan {
    uint8_t* mem;
    uint32_t pending;
    uint16_t last_addr;
    uint8_t last_value;
    uint8_t last_kind;
    uint8_t last_driven;
    uint8_t active;
};

struct BusControl {
    uint32_t dma_cycles;
    uint8_t opcode_fetch;
    uint8_t untimed;
    uint64_t untimed_cycles;
    uint64_t untimed_budget;
    uint64_t untimed_io_writes;
    uint8_t frame_done;
    BusSpan span;
    uint64_t spans_flushed;
    uint64_t span_cycles;
};

extern MachineHw hw;
extern BusControl busctl;
// Every part of every cycle takes the full path: no inlined common case, no
// PPU batching, no cycle credit, no APU batch (equality runs set it).
extern uint8_t bus_full_paths;

enum : uint8_t { BUS_INTERNAL = 0, BUS_READ = 1, BUS_WRITE = 2, BUS_OPCODE = 3 };

void bus_cycle_begin(uint16_t address, uint8_t kind);
uint8_t bus_read(uint16_t address);
uint8_t bus_read_native(uint16_t address, uint8_t known);
void bus_write(uint16_t address, uint8_t value);
// The DMA unit's accesses: the cycle's own, not traced (the unit returns
// its record).
uint8_t bus_dma_read(uint16_t address);
void bus_dma_write(uint16_t address, uint8_t value);
void bus_cycle_end(bool last);
inline bool bus_irq_line() { return hw.irq_line != 0; }
void bus_clock_run_ticks(int count);
void bus_clock_tick_ntsc(int tick);
void bus_clock_tick_pal(int tick);
void bus_span_begin();
void bus_span_end();
void bus_span_flush();
int bus_prg_page(uint16_t address);
uint8_t bus_rom_patch_filter(uint16_t address, uint8_t value);
void bus_zapper_sense(int x, int y, uint16_t colour);
// Reads from this PRG address up take full cycles, never cycle credit (0: none).
void bus_credit_watch_from(uint16_t address);
