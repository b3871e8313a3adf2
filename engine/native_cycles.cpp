// Bus cycles of translated code: each function is one whole CPU cycle, with
// the common case of the bus protocol inlined from bus_hot.h.
#include "engine/rt.h"
#include "machine/bus_hot.h"

// A credited cycle returns early; the full cycle is a tail call, so the
// credited one saves no registers.
#define CYC_CYCLE __attribute__((noinline))

// The start and end of a full cycle, or of an untimed one (isolated calls
// take every cycle this way): each full cycle below has an untimed copy
// with both inline, so that an untimed cycle is one call.
template <bool Untimed>
static inline __attribute__((always_inline)) void cycle_begin(uint16_t address, uint8_t kind) {
    if (Untimed) bus_cycle_begin_untimed(address, kind);
    else bus_cycle_begin_hot(address, kind);
}
template <bool Untimed>
static inline __attribute__((always_inline)) void cycle_end(bool last) {
    if (Untimed) ppu_step.credit_span = 0;
    else bus_cycle_end_hot(last);
}

// The access of bus_read_native, inline while no board watches PRG reads,
// no ROM patch is live (nothing to filter then) and no equality run is on.
static inline bool plain_prg() { return !bus_full_paths && !rom_patch_list && !cart.cpu_read_notice; }

static inline uint8_t read_native(uint16_t address, uint8_t byte) {
    if (!plain_prg()) return bus_read_native(address, byte);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = byte;
    if (trace_on) cyc_trace_bus_access(address, byte, false);
    return byte;
}

template <bool Untimed>
static CYC_CYCLE bool opcode_fetch_full(uint16_t pc, uint8_t opcode) {
    cycle_begin<Untimed>(pc, BUS_OPCODE);
    if (trace_on) cyc_trace_instruction(pc, cpu.a, cpu.x, cpu.y, cpu.s, cpu_traced_p());
    read_native(pc, opcode);
    cycle_end<Untimed>(false);
    return (cpu.reset_sequence | cpu.irq_pending | cpu.nmi_pending) != 0;
}

CYC_CYCLE bool cyc_rt_opcode_fetch(uint16_t pc, uint8_t opcode) {
    if (bus_credit_live()) return cyc_rt_credit_fetch(pc, opcode);
    if (busctl.untimed) return opcode_fetch_full<true>(pc, opcode);
    return opcode_fetch_full<false>(pc, opcode);
}

template <bool Untimed>
static CYC_CYCLE uint8_t read_operand_full(uint16_t address, uint8_t byte, uint32_t flags) {
    cycle_begin<Untimed>(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    uint8_t value = read_native(address, byte);
    cycle_end<Untimed>((flags & CPU_LAST) != 0);
    return value;
}

CYC_CYCLE uint8_t cyc_rt_read_operand(uint16_t address, uint8_t byte, uint32_t flags) {
    if (bus_credit_live()) return cyc_rt_credit_operand(address, byte, flags);
    if (busctl.untimed) return read_operand_full<true>(address, byte, flags);
    return read_operand_full<false>(address, byte, flags);
}

template <bool Untimed>
static CYC_CYCLE uint8_t read_ram_full(uint16_t address, uint32_t flags) {
    cycle_begin<Untimed>(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    uint8_t v = hw.ram[address & 0x7FF];
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = v;
    if (trace_on) cyc_trace_bus_access(address, v, false);
    cycle_end<Untimed>((flags & CPU_LAST) != 0);
    return v;
}

CYC_CYCLE uint8_t cyc_rt_read_ram(uint16_t address, uint32_t flags) {
    if (bus_credit_live()) return cyc_rt_credit_read(address, flags);
    if (busctl.untimed) return read_ram_full<true>(address, flags);
    return read_ram_full<false>(address, flags);
}

template <bool Untimed>
static CYC_CYCLE void write_ram_full(uint16_t address, uint8_t value, uint32_t flags) {
    cycle_begin<Untimed>(address, BUS_WRITE);
    if (flags & CPU_POLL) cyc_rt_poll_irq(CPU_POLL);
    if (trace_on) cyc_trace_bus_access(address, value, true);
    if (cart.cpu_write_notice) cart_cpu_write(address, value);
    uint16_t i = address & 0x7FF;
    if (view_watch[i] && hw.ram[i] != value) ram_write_hook(i, value);
    hw.ram[i] = value;
    hw.data_bus = hw.internal_bus = value;
    cycle_end<Untimed>((flags & CPU_LAST) != 0);
}

CYC_CYCLE void cyc_rt_write_ram(uint16_t address, uint8_t value, uint32_t flags) {
    if (bus_credit_write_ok(address)) return cyc_rt_credit_write(address, value, flags);
    if (busctl.untimed) return write_ram_full<true>(address, value, flags);
    write_ram_full<false>(address, value, flags);
}

// The interpreter's read and write cycles (cpu_read, cpu_write), without the
// extra jump.
template <bool Untimed>
static CYC_CYCLE uint8_t read_full(uint16_t address, uint32_t flags) {
    cycle_begin<Untimed>(address, BUS_READ);
    if (flags & 3) cyc_rt_poll_irq(flags);
    uint8_t v = bus_read_hot(address);
    cycle_end<Untimed>((flags & CPU_LAST) != 0);
    return v;
}

CYC_CYCLE uint8_t cyc_rt_credit_port_read(uint16_t address, uint32_t flags) {
    const uint8_t v = bus_credit_pad_read(address);
    if (flags & 3) cyc_rt_poll_irq(flags);
    if (trace_on) cyc_rt_trace_whole(address, v, false, (flags & CPU_LAST) != 0);
    return v;
}

CYC_CYCLE uint8_t cyc_rt_read(uint16_t address, uint32_t flags) {
    if (bus_credit_read_ok(address)) return cyc_rt_credit_read(address, flags);
    if (bus_credit_pad_read_ok(address)) return cyc_rt_credit_port_read(address, flags);
    if (busctl.untimed) return read_full<true>(address, flags);
    return read_full<false>(address, flags);
}

template <bool Untimed>
static CYC_CYCLE void write_full(uint16_t address, uint8_t value, uint32_t flags) {
    cycle_begin<Untimed>(address, BUS_WRITE);
    if (flags & CPU_POLL) cyc_rt_poll_irq(CPU_POLL);
    bus_write_hot(address, value);
    cycle_end<Untimed>((flags & CPU_LAST) != 0);
}

CYC_CYCLE void cyc_rt_credit_strobe(uint16_t address, uint8_t value, uint32_t flags) {
    bus_credit_pad_write(address, value);
    if (flags & CPU_POLL) cyc_rt_poll_irq(CPU_POLL);
    if (trace_on) cyc_rt_trace_whole(address, value, true, (flags & CPU_LAST) != 0);
}

CYC_CYCLE void cyc_rt_write(uint16_t address, uint8_t value, uint32_t flags) {
    if (bus_credit_write_ok(address)) return cyc_rt_credit_write(address, value, flags);
    if (bus_credit_pad_write_ok(address)) return cyc_rt_credit_strobe(address, value, flags);
    if (busctl.untimed) return write_full<true>(address, value, flags);
    write_full<false>(address, value, flags);
}
