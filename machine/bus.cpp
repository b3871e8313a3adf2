// Placeholder until the bus lands.
#include "machine/bus.h"
MachineHw hw;
BusControl busctl;
void bus_cycle_begin(uint16_t, uint8_t) {}
uint8_t bus_read(uint16_t) { return 0; }
uint8_t bus_read_native(uint16_t, uint8_t known) { return known; }
void bus_write(uint16_t, uint8_t) {}
void bus_dma_write(uint16_t, uint8_t) {}
void bus_cycle_end(bool) {}
void bus_clock_run_ticks(int) {}
void bus_clock_tick_ntsc(int) {}
void bus_clock_tick_pal(int) {}
void bus_span_begin() {}
void bus_span_end() {}
void bus_span_flush() {}
int bus_prg_page(uint16_t) { return 0; }
uint8_t bus_rom_patch_filter(uint16_t, uint8_t value) { return value; }
void bus_zapper_sense(int, int, uint16_t) {}
