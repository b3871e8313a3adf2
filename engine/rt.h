// Runtime of translated code: everything a generated slice function uses.
// Slices read and write `cpu` directly, perform bus cycles through the bus
// protocol and the inline hooks below, and return with cpu.pc at the next
// instruction to execute.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "engine/generated_api.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/ramview.h"
#include "engine/rt_fold.h"
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"

// Interrupt poll of a hand-built cycle. CPU_POLL re-evaluates IRQ;
// CPU_POLL_KEEP alone keeps an IRQ already latched.
inline __attribute__((always_inline)) void cyc_rt_poll_irq(uint32_t flags) {
    if (cpu.nmi_edge) cpu.nmi_pending = 1;
    if ((flags & CPU_POLL) || !cpu.irq_pending) cpu.irq_pending = (bus_irq_line() && !cpu.i) ? 1 : 0;
}

// Credited cycles (bus_credit_live() or bus_credit_write_ok() holds), small
// enough to sit inline in the slices (forced: the slices are too large for
// the compiler to inline them by itself). Clock false leaves the cycle's
// clock to the caller, which counts it in (bus_credit_clock) before anything
// else can look at the clock.
#define CYC_RT_INLINE inline __attribute__((always_inline))

// The trace hash over a stretch of credited cycles (those between two
// settle() calls, which the caller counts): start() takes trace_hash when
// the stretch starts, each cycle folds into the copy (kept in a register),
// and settle() stores it and counts the stretch's cycles. A stretch starts
// only while cyc_trace_plain() holds (cyc_rt_trace_refused), and nothing
// inside it records a cycle, opens a file, changes trace_on or folds into
// trace_hash itself.
struct CycRtTrace {
    uint64_t hash = 0;
    CYC_RT_INLINE void start() { hash = trace_hash; }
    CYC_RT_INLINE void whole(uint16_t address, uint8_t value, bool write, bool last) {
        hash = cyc_rt_fold_access(hash, address, value, write, last);
    }
    // line: the pc's entry (cyc_rt_fold_lines).
    CYC_RT_INLINE void fetch(const uint64_t* line, uint16_t pc, uint8_t opcode) {
        hash = cyc_rt_fold_fetch(hash, line, registers(), cpu_traced_p(), pc, opcode);
    }
    // a << 24 | x << 16 | y << 8 | s: the four bytes as stored, swapped (the
    // 32-bit swap leaves the top half clear, which the compiler's does not
    // know: one widening fewer).
    static CYC_RT_INLINE uint64_t registers() {
        static_assert(offsetof(CpuRegs, s) == offsetof(CpuRegs, a) + 3);
#if defined(__x86_64__)
        uint64_t w;  // loaded in the asm: the swap needs no copy of its own
        asm("mov %1, %k0\n\tbswap %k0" : "=r"(w) : "m"(*reinterpret_cast<const uint32_t*>(&cpu.a)));
        return w;
#else
        uint32_t bytes;
        memcpy(&bytes, &cpu.a, sizeof bytes);
        return __builtin_bswap32(bytes);
#endif
    }
    CYC_RT_INLINE void settle(uint32_t cycles) {
        trace_counter += cycles;
        trace_hash = hash;
    }
};
// Why a stretch of credited cycles folding into a CycRtTrace may not start:
// the trace is on and a cycle would not fold plainly (a file is open or the
// cycle recorded already). The cycles take the full path instead.
CYC_RT_INLINE bool cyc_rt_trace_refused() { return trace_on && !cyc_trace_plain(); }
// The folds of a credited cycle outside a stretch, into the globals as
// cyc_trace_whole_cycle and cyc_trace_fetch do, a plain one by the same
// folds as a stretch's.
CYC_RT_INLINE void cyc_rt_trace_whole(uint16_t address, uint8_t value, bool write, bool last) {
    if (__builtin_expect(!cyc_trace_plain(), 0)) return cyc_trace_whole_cycle_recorded(address, value, write, last);
    cyc_rt_fold_access_into(trace_hash, address, value, write, last);
    trace_counter++;
}
CYC_RT_INLINE void cyc_rt_trace_fetch(uint16_t pc, uint8_t opcode) {
    if (__builtin_expect(!cyc_trace_plain(), 0))
        return cyc_trace_fetch_recorded(pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p(), opcode);
    cyc_rt_fold_fetch_into(trace_hash, pc, CycRtTrace::registers(), cpu_traced_p(), opcode);
    trace_counter++;
}
template <bool Clock = true>
CYC_RT_INLINE void cyc_rt_credit_start(uint16_t address, uint8_t kind) {
    bus_credit_start(address, kind);
    if (Clock) bus_credit_clock(1);
}
template <bool Clock = true>
CYC_RT_INLINE bool cyc_rt_credit_fetch(uint16_t pc, uint8_t opcode) {
    cyc_rt_credit_start<Clock>(pc, BUS_OPCODE);
    if (trace_on) cyc_rt_trace_fetch(pc, opcode);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = opcode;
    return (cpu.reset_sequence | cpu.irq_pending | cpu.nmi_pending) != 0;
}
template <bool Clock = true>
CYC_RT_INLINE uint8_t cyc_rt_credit_operand(uint16_t address, uint8_t byte, uint32_t flags) {
    cyc_rt_credit_start<Clock>(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    if (trace_on) cyc_rt_trace_whole(address, byte, false, (flags & CPU_LAST) != 0);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = byte;
    return byte;
}
template <bool Clock = true>
CYC_RT_INLINE uint8_t cyc_rt_credit_read(uint16_t address, uint32_t flags) {
    cyc_rt_credit_start<Clock>(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    const uint8_t v = bus_credit_read(address);
    if (trace_on) cyc_rt_trace_whole(address, v, false, (flags & CPU_LAST) != 0);
    return v;
}
template <bool Clock = true>
CYC_RT_INLINE void cyc_rt_credit_write(uint16_t address, uint8_t value, uint32_t flags) {
    cyc_rt_credit_start<Clock>(address, BUS_WRITE);
    if (flags & CPU_POLL) cyc_rt_poll_irq(CPU_POLL);
    bus_credit_write(address, value);
    if (trace_on) cyc_rt_trace_whole(address, value, true, (flags & CPU_LAST) != 0);
}

// Whole bus cycles of translated code, one out-of-line call each (the
// common case of the bus protocol is inlined into them once, not into every
// slice). Flags as for cpu_read/cpu_write.

// Opcode-fetch cycle of a known opcode; true when an interrupt sequence must
// run instead of the instruction.
bool cyc_rt_opcode_fetch(uint16_t pc, uint8_t opcode);
// One complete read cycle of a known instruction byte.
uint8_t cyc_rt_read_operand(uint16_t address, uint8_t byte, uint32_t flags);
// Read and write cycles at an address the translation knows lies in
// internal RAM ($0000-$1FFF).
uint8_t cyc_rt_read_ram(uint16_t address, uint32_t flags);
void cyc_rt_write_ram(uint16_t address, uint8_t value, uint32_t flags);
// Read and write cycles at any address.
uint8_t cyc_rt_read(uint16_t address, uint32_t flags);
// Credited cycles of a controller port ($4016/$4017) and of the strobe,
// for callers that know the credit holds and bus_credit_pad_port or
// bus_credit_pad_strobe answers yes (out of line: they call into the ports).
uint8_t cyc_rt_credit_port_read(uint16_t address, uint32_t flags);
void cyc_rt_credit_strobe(uint16_t address, uint8_t value, uint32_t flags);
void cyc_rt_write(uint16_t address, uint8_t value, uint32_t flags);

// At a hook-site address: low byte nonzero when the slice must store pc and
// return to the frame runner before the instruction.
inline uint32_t cyc_rt_hook_check(uint16_t pc) {
    if (!hooks_active || cpu.reset_sequence || cpu.irq_pending || cpu.nmi_pending) return 0;
    if (last_hook_pc == (int32_t)pc) {
        last_hook_pc = -1;
        return 0;
    }
    hook_exit = 1;
    return 1u | (pc & 0xFF00u);
}
