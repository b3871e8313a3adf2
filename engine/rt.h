// Runtime of translated code: everything a generated slice function uses.
// Slices read and write `cpu` directly, perform bus cycles through the bus
// protocol and the inline hooks below, and return with cpu.pc at the next
// instruction to execute.
#pragma once
#include <cstdint>
#include "engine/generated_api.h"
#include "engine/hooks.h"
#include "engine/modapi.h"
#include "engine/ramview.h"
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"

// Status byte as traced: N V 0 0 D I Z C.
inline uint8_t cyc_rt_p() {
    return (uint8_t)(cpu.n << 7 | cpu.v << 6 | cpu.d << 3 | cpu.i << 2 | cpu.z << 1 | cpu.c);
}

// Interrupt poll of a hand-built cycle. CPU_POLL re-evaluates IRQ;
// CPU_POLL_KEEP alone keeps an IRQ already latched.
inline void cyc_rt_poll_irq(uint32_t flags) {
    if (cpu.nmi_edge) cpu.nmi_pending = 1;
    if ((flags & CPU_POLL) || !cpu.irq_pending) cpu.irq_pending = (bus_irq_line() && !cpu.i) ? 1 : 0;
}

// The access of bus_read_native, inline while nothing traces, no board
// watches PRG reads and no ROM patch is live (nothing to filter then).
inline bool cyc_rt_plain_prg() { return !trace_on && !rom_patch_list && cart.mapper != 5 && !cart.is_disk; }

inline uint8_t cyc_rt_read_native(uint16_t address, uint8_t byte) {
    if (!cyc_rt_plain_prg()) return bus_read_native(address, byte);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = byte;
    return byte;
}

// Opcode-fetch cycle of a known opcode; true when an interrupt sequence must
// run instead of the instruction.
inline bool cyc_rt_opcode_fetch(uint16_t pc, uint8_t opcode) {
    bus_cycle_begin(pc, BUS_OPCODE);
    if (cyc_rt_plain_prg()) {
        hw.data_driven = 1;
        hw.data_bus = hw.internal_bus = opcode;
    } else {
        if (trace_on) cyc_trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, cyc_rt_p());
        bus_read_native(pc, opcode);
    }
    bus_cycle_end(false);
    return (cpu.reset_sequence | cpu.irq_pending | cpu.nmi_pending) != 0;
}

// One complete read cycle of a known instruction byte.
inline uint8_t cyc_rt_read_operand(uint16_t address, uint8_t byte, uint32_t flags) {
    bus_cycle_begin(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    uint8_t value = cyc_rt_read_native(address, byte);
    bus_cycle_end((flags & CPU_LAST) != 0);
    return value;
}

// Read and write cycles at an address the translation knows lies in
// internal RAM ($0000-$1FFF): the bus decode of that range, inline.
inline uint8_t cyc_rt_read_ram(uint16_t address, uint32_t flags) {
    bus_cycle_begin(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    uint8_t v = hw.ram[address & 0x7FF];
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = v;
    if (trace_on) cyc_trace_bus_access(address, v, false);
    bus_cycle_end((flags & CPU_LAST) != 0);
    return v;
}

inline void cyc_rt_write_ram(uint16_t address, uint8_t value, uint32_t flags) {
    bus_cycle_begin(address, BUS_WRITE);
    if (flags & CPU_POLL) cyc_rt_poll_irq(CPU_POLL);
    if (trace_on) cyc_trace_bus_access(address, value, true);
    if (cart.mapper == 5) cart_cpu_write(address, value);
    uint16_t i = address & 0x7FF;
    if (view_watch[i] && hw.ram[i] != value) ram_write_hook(i, value);
    hw.ram[i] = value;
    hw.data_bus = hw.internal_bus = value;
    bus_cycle_end((flags & CPU_LAST) != 0);
}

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
