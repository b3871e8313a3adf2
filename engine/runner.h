// Frame runner: runs the machine a frame at a time, choosing per instruction
// boundary between hook sites, translated native code, RAM views and the
// interpreter; owns the frame flags, frame counter, cycle statistics and the
// interpreter miss counters.
#pragma once
#include <cstdint>
#include "machine/engine_calls.h"  // frame_ended, frame_counter

extern uint8_t native_enabled;           // 0: every step goes to the interpreter
extern void (*line_callback)();          // called when the run stopped at stop_line

// Cycle statistics by executor.
extern uint64_t native_cycles;           // native code and RAM views together
extern uint64_t view_cycles;             // RAM-view share of native_cycles
extern uint64_t interp_ram_cycles;       // interpreted, PC below $2000
extern uint64_t interp_rom_cycles;       // interpreted, PC mapped to PRG ROM
extern uint64_t interp_cart_ram_cycles;  // interpreted, PC >= $6000 not in PRG ROM
extern uint64_t interp_io_cycles;        // interpreted, PC in $2000-$5FFF

// Miss counters, allocated zeroed by cyc_miss_log_enable (engine/misslog.cpp)
// when the host asks for --miss-log; null otherwise.
extern uint32_t* miss_rom_counts;        // cyc_miss_index_size() entries
extern uint32_t* miss_ram_counts;        // 65536 entries, one per CPU address
extern uint8_t (*miss_ram_opcodes)[32];  // 65536 rows: bit n = opcode n started there

enum { CYC_UNTIL_REACHED = 0, CYC_UNTIL_FRAME_DONE = 1, CYC_UNTIL_STACK_ROSE = 2, CYC_UNTIL_JAMMED = 3 };

void cyc_run_frame();
void cyc_step();
int cyc_run_until(uint16_t target_pc, uint8_t target_s);
void cyc_cpu_power_up();

uint64_t cyc_miss_index_size();
void cyc_miss_index_split(uint64_t index, uint32_t* page, uint16_t* address);
