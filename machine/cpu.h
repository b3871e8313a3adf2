// 6502 core of the 2A03: registers, interrupt latches and the cycle-level
// operations shared by the interpreter and translated code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct CpuRegs {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t c, z, i, d, v, n;
    uint8_t nmi_line;
    uint8_t nmi_edge;
    uint8_t nmi_pending;
    uint8_t irq_pending;
    uint8_t reset_sequence;
    uint8_t jammed;
    uint8_t reset_request;
};

extern CpuRegs cpu;

enum : uint8_t {
    CPU_POLL = 1,       // poll NMI and IRQ in this cycle
    CPU_POLL_KEEP = 2,  // poll NMI; IRQ only when irq_pending is clear
    CPU_LAST = 4,       // last cycle of the instruction (bus trace)
};

void cpu_step();
// Steps whose credited cycles are clocked only at cpu_kept_close: open
// before the first, close after the last and before anything else reads the
// clock, the PPU's owed stretch or the APU batch. An instruction with a
// trace that is not plain (cyc_trace_plain) clocks each cycle.
void cpu_kept_open();
void cpu_step_kept();
// cpu_step_kept for runs that start with the trace on and plain: the
// folding steps without a call between.
void cpu_step_kept_traced();
void cpu_kept_close();
// cpu_step_kept over and over for runs with the trace off, the step
// inlined: stops after the step that jumps back at most `back` bytes, ends
// the frame, sets *stop, jams, turns the trace on or leaves PRG ROM, and
// returns the PC that step started at (the caller asks the same again).
uint16_t cpu_steps_kept(const uint8_t* stop, uint16_t back);
void cpu_interrupt(bool brk);
void cpu_jam();
void cpu_jam_cycle();
// NMI input sampled once per cycle; a rising level latches the edge.
inline void cpu_set_nmi_line(uint8_t level) {
    if (level && !cpu.nmi_line) cpu.nmi_edge = 1;
    cpu.nmi_line = level;
}
void cpu_power_up();
void cpu_reset();
uint8_t cpu_read(uint16_t address, uint8_t flags);
void cpu_write(uint16_t address, uint8_t value, uint8_t flags);
void cpu_adc(uint8_t value);
void cpu_sbc(uint8_t value);
void cpu_set_p(uint8_t p);
uint8_t cpu_get_p(bool b_flag);  // composed status byte, bit 5 set

// The status byte as traced, N V 0 0 D I Z C: the six flag bytes (each 0 or
// 1, in the order c z i d v n) read as one word, their low bits gathered
// into the top byte by one multiply (the partial products meet nowhere).
static_assert(offsetof(CpuRegs, n) == offsetof(CpuRegs, c) + 5 && sizeof(CpuRegs) >= offsetof(CpuRegs, c) + 8);
// On x86-64 both constants are memory operands, which saves loading each
// into a register first (every traced instruction takes this).
inline __attribute__((always_inline)) uint8_t cpu_traced_p() {
    static constexpr uint64_t low_bits = 0x010101010101ull, gather = 0x0102040840800000ull;
    uint64_t w;
    memcpy(&w, reinterpret_cast<const unsigned char*>(&cpu) + offsetof(CpuRegs, c), sizeof w);
#if defined(__x86_64__)
    asm("and %1, %0\n\timul %2, %0" : "+r"(w) : "m"(low_bits), "m"(gather));
    return (uint8_t)(w >> 56);
#else
    return (uint8_t)(((w & low_bits) * gather) >> 56);
#endif
}
uint8_t cpu_ram_read_hook(uint16_t pc, uint16_t address, uint8_t value);
