// The miss log: ROM instruction starts that ran on the interpreter, per PRG
// 4 KB page and CPU address, merged across runs and read back by the
// generator as seeds; the RAM starts of the run follow as comments.
#pragma once
#include <cstdint>

// Allocates fresh zeroed miss counters (ROM starts of the cartridge loaded
// now, RAM starts and their opcodes) so the runner counts misses from now
// on; the host calls it for --miss-log. False when out of memory.
bool cyc_miss_log_enable();

// Frees the miss counters: the runner counts nothing and takes its quick
// paths again. Power-up calls it, so a run never inherits another's counters
// (sized for another cartridge).
void cyc_miss_log_disable();

// Merges the file at path into miss_rom_counts, rewrites it and prints the
// summary line. False (nothing printed) when the file cannot be written.
bool cyc_miss_log_write(const char* path);

// Adds the counts of one miss-log text to miss_rom_counts; returns the
// number of lines taken.
uint32_t cyc_miss_log_merge_text(const char* text);
