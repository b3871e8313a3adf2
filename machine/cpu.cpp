// Placeholder until the 6502 core lands.
#include "machine/cpu.h"
CpuRegs cpu;
void cpu_step() {}
void cpu_interrupt(bool) {}
void cpu_jam() {}
void cpu_jam_cycle() {}
void cpu_set_nmi_line(uint8_t level) { if (level && !cpu.nmi_line) cpu.nmi_edge = 1; cpu.nmi_line = level; }
void cpu_power_up() {}
void cpu_reset() {}
uint8_t cpu_read(uint16_t, uint8_t) { return 0; }
void cpu_write(uint16_t, uint8_t, uint8_t) {}
void cpu_adc(uint8_t) {}
void cpu_sbc(uint8_t) {}
void cpu_set_p(uint8_t) {}
uint8_t cpu_get_p(bool) { return 0x20; }
uint8_t cpu_ram_read_hook(uint16_t, uint16_t, uint8_t value) { return value; }
