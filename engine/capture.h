// RAM capture for the capture log: the variants of every interpreted
// RAM-resident instruction, snapshots of the 1 KB chunks it ran in, the
// volatile stores into guarded bytes, and the log file that merges them
// across runs. Allocated by cyc_capture_enable ("--capture-log") only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

extern uint8_t capture_on;
extern uint32_t captures_dropped;

enum { CAPTURE_CHUNKS = 34, CAPTURE_CHUNK_SIZE = 1024, CAPTURE_SNAPSHOT_BYTES = 1026, CAPTURE_MAX_SNAPSHOTS = 256,
       CAPTURE_MAX_VARIANTS = 32768 };

void cyc_capture_enable();
void cyc_capture_disable();  // frees everything (tests)
// Records a store of an unexpected value into a guarded byte.
void cyc_capture_volatile(uint16_t address, uint8_t value, uint32_t image_id, uint32_t count);
// Writes the log at path after merging what it already holds; the number of
// "insn" lines, or -1 when capture is off or the file cannot be written.
long cyc_capture_log_write(const char* path, const char* program_name);
void cyc_capture_log_merge(const char* path);
uint64_t cyc_capture_ram_instructions();  // interpreted RAM instructions this run

// One text line of any length without '\r' and '\n' (malloc'd, caller
// frees), or null at the end of the file.
char* cyc_text_read_line(FILE* f);
// Appends formatted text of any length.
void cyc_text_append(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// 6502 instruction length by opcode (BRK counts 2, JAM 1).
int cyc_insn_length(uint8_t opcode);

// Read access for tests.
uint32_t cyc_capture_variant_count(uint32_t view_address);
uint32_t cyc_capture_snapshot_count(uint32_t chunk);
