// Bus and instruction trace, its running hash and the hex dump writer.
#include "engine/trace.h"
#include "machine/cpu.h"

// Holds the trace state and formats it as text. The running hash, the cycle counter and the
// pending record are shared with the trace calls from the included headers. The line writers print
// the current counter without advancing it, and need trace_file to be open.
uint8_t trace_on;
FILE* trace_file;
uint64_t trace_hash;
uint32_t trace_counter;
uint64_t trace_record = TRACE_CLEAR;

void cyc_trace_reset() {
    trace_hash = 0;
    trace_counter = 0;
    trace_record = TRACE_CLEAR;
}

void cyc_trace_line_cycle(uint64_t r, bool last, uint8_t data_bus) {
    const unsigned address = (unsigned)(r >> 16) & 0xFFFF, value = (unsigned)(r >> 8) & 0xFF;
    const bool dma = (r & TRACE_DMA) != 0;
    // A halt cycle prints its address only and returns before the letter and value are used.
    if (dma && (r & TRACE_DMA_HALT)) {
        fprintf(trace_file, "%u H (%04X)\n", trace_counter, address);
        return;
    }
    char letter = (char)(r >> 40);
    // Adding 32 turns an ASCII capital into lower case, marking DMA cycles: 'R' (82) would print
    // as 'r' (114).
    if (dma) letter = (char)(letter + 32);
    fprintf(trace_file, "%u %c %04X %02X db=%02X%s\n", trace_counter, letter, address, value, data_bus,
            (!dma && last) ? " done" : "");
}

void cyc_trace_line_instruction(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p) {
    fprintf(trace_file, "%u INSN PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X\n", trace_counter, pc, a, x, y, s, p);
}

void cyc_trace_whole_cycle_recorded(uint16_t address, uint8_t value, bool write, bool last) {
    cyc_trace_bus_access(address, value, write);
    cyc_trace_bus_cycle(last, value);
}

void cyc_trace_fetch_recorded(uint16_t pc, uint8_t a, uint8_t x, uint8_t y, uint8_t s, uint8_t p, uint8_t opcode) {
    // The instruction goes in before its opcode fetch, and the hash depends on that order.
    cyc_trace_instruction(pc, a, x, y, s, p);
    cyc_trace_whole_cycle_recorded(pc, opcode, false, false);
}

void cyc_hex_dump(FILE* f, const char* name, const uint8_t* bytes, uint32_t length, uint8_t mask) {
    // Each row covers 32 bytes and the last may be shorter: length 40 gives rows 0000 and 0020,
    // the second with 8 bytes. Length 0 writes nothing.
    for (uint32_t o = 0; o < length; o += 32) {
        fprintf(f, "%s %04X:", name, o);
        for (uint32_t i = o; i < o + 32 && i < length; i++) fprintf(f, " %02X", bytes[i] & mask);
        fputc('\n', f);
    }
}

void cyc_cpu_snapshot(CpuSnapshot* out) {
    out->pc = cpu.pc;
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    // Each flag must be 0 or 1 to stay in its own bit; bits 4 and 5 are left clear. With only n, i
    // and c set, p is 0x85.
    out->p = (uint8_t)(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
    out->nmi_pending = cpu.nmi_pending;
    out->irq_pending = cpu.irq_pending;
}
