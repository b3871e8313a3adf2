// Common case of the bus cycle protocol, inlined into the interpreter's
// cycle functions: NTSC, timed, tick 1 at the start of a cycle, no trace,
// RAM and PRG reads, RAM writes. Everything else goes to the full paths in
// bus.cpp, which keep the same order of work; with bus_full_paths every part
// of every cycle takes the full path. The trace folds as on the full path. Tick 0 ends by granting the cycle
// credit of bus_credit.h when the PPU owes and the APU batch is open.
#pragma once
#include "machine/engine_calls.h"
#include "machine/apu_hot.h"
#include "machine/bus.h"
#include "machine/bus_credit.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/owe.h"
#include "machine/ppu/tick_order.h"

void bus_cycle_begin_full(uint16_t address, uint8_t kind);
void bus_dma_steal();
void bus_cycle_end_full(bool last);
uint8_t bus_read_full(uint16_t address);
uint8_t bus_read_decode(uint16_t address);  // bus_read_full without the trace
void bus_write_full(uint16_t address, uint8_t value);

inline void bus_nmi_sample() { cpu_set_nmi_line(ppu_nmi_level()); }

// The PPU, NMI and IRQ parts of ticks 1-11, in the order of the alignment.
inline void bus_ntsc_ppu_ticks() {
    if (!ppu_fast_cycle(hw.align))
        ppu_cycle_ticks(
            hw.align, [] { ppu_half_a(); }, [] { ppu_half_b(); }, [] { bus_nmi_sample(); }, [] { apu_update_irq(); });
}

// Ticks 1-11 of an NTSC cycle in one block.
inline __attribute__((always_inline)) void bus_ntsc_ticks_1_11() {
    if (ppu_owe_ticks_1_11(hw.align)) {
        bus_nmi_sample();
        apu_update_irq();
    } else {
        bus_ntsc_ppu_ticks();
    }
    if (cart.is_disk) cart_disk_cycle();  // 11
}

// The bus state the start of a full or untimed cycle leaves.
inline __attribute__((always_inline)) void bus_cycle_open(uint16_t address, uint8_t kind) {
    cart_sync();
    ppu_step.credit_span = 0;
    hw.cpu_addr = address;
    busctl.dma_cycles = 0;
    hw.cpu_reading = (kind == BUS_READ || kind == BUS_OPCODE);
    busctl.opcode_fetch = (kind == BUS_OPCODE);
}

// The start of an untimed cycle (isolated calls): the clock stands still and
// the cycle only counts against the budget. Inline, as isolated runs take
// every cycle this way; the end of an untimed cycle only clears the credit.
inline __attribute__((always_inline)) void bus_cycle_begin_untimed(uint16_t address, uint8_t kind) {
    bus_cycle_open(address, kind);
    if (++busctl.untimed_cycles > busctl.untimed_budget) busctl.frame_done = 1;
}

inline __attribute__((always_inline)) void bus_cycle_begin_hot(uint16_t address, uint8_t kind) {
    if (__builtin_expect(busctl.untimed | bus_full_paths | mach_extras.region | (hw.tick ^ 1) | cart_lazy_pending, 0)) {
        if (busctl.untimed) bus_cycle_begin_untimed(address, kind);
        else bus_cycle_begin_full(address, kind);
        return;
    }
    hw.cpu_addr = address;
    busctl.dma_cycles = 0;
    hw.cpu_reading = kind & 1;  // BUS_READ and BUS_OPCODE
    busctl.opcode_fetch = kind == BUS_OPCODE;
    bus_ntsc_ticks_1_11();
    hw.tick = 0;
    if (__builtin_expect(apu_dma_wants_bus_inline(), 0)) bus_dma_steal();
}

// Tick 0 of an NTSC cycle.
inline void bus_cycle_end_hot(bool last) {
    if (__builtin_expect(busctl.untimed | bus_full_paths | mach_extras.region | hw.tick, 0)) {
        if (busctl.untimed) ppu_step.credit_span = 0;
        else bus_cycle_end_full(last);
        return;
    }
    apu_dma_end_cycle_inline();
    if (trace_on) cyc_trace_cpu_cycle(last, hw.data_bus);
    hw.cycles++;
    if (cart.m2_clocked) cart_m2_clock();
    if (hw.align == 0) {
        if (!ppu_owe_tick_0_a()) ppu_half_a();
    } else if (hw.align == 2) {
        if (!ppu_owe_tick_0_b()) ppu_half_b();
    }
    if (!mach_extras.extra_active) apu_step_inline();
    hw.tick = 1;
    if (ppu_step.owed && apu_lazy_left) bus_credit_grant();
}

// The PRG byte of a read of $8000-$FFFF, with the board's read notice and
// the ROM patch filter.
inline uint8_t bus_read_prg(uint16_t address) {
    const uint32_t slot = cart.slots[(address >> 12) & 7];
    uint8_t v;
    if (__builtin_expect(!(slot & (CART_SLOT_OPEN | CART_SLOT_WRAM)), 1)) {
        v = cart.prg_rom[slot + (address & 0xFFFu)];
        hw.data_driven = 1;
    } else if (slot & CART_SLOT_OPEN) {
        v = hw.data_bus;
    } else {
        v = cart.wram[(slot | (address & 0xFFFu)) & 0x1FFFFu];
        hw.data_driven = 1;
    }
    hw.data_bus = v;
    if (cart.cpu_read_notice) cart_cpu_read_notify(address, v);
    if (rom_patch_list) v = bus_rom_patch_filter(address, v);
    hw.data_bus = v;
    return v;
}

// Traced: the access records into the trace (not for the DMA unit's).
template <bool Traced = true>
inline uint8_t bus_read_hot(uint16_t address) {
    if (__builtin_expect(bus_full_paths || (uint16_t)(hw.cpu_addr - 0x4000) < 0x20, 0))
        return Traced ? bus_read_full(address) : bus_read_decode(address);
    uint8_t v;
    if (address < 0x2000) {
        v = hw.ram[address & 0x7FF];
        hw.data_driven = 1;
        hw.data_bus = v;
    } else if (address >= 0x8000) {
        hw.data_driven = 0;
        v = bus_read_prg(address);
    } else {
        return Traced ? bus_read_full(address) : bus_read_decode(address);
    }
    hw.internal_bus = v;
    if (Traced && trace_on) cyc_trace_bus_access(address, v, false);
    return v;
}

inline void bus_write_hot(uint16_t address, uint8_t value) {
    if (__builtin_expect(address >= 0x2000 || bus_full_paths || cart.cpu_write_notice, 0)) {
        bus_write_full(address, value);
        return;
    }
    if (trace_on) cyc_trace_bus_access(address, value, true);
    const uint16_t i = address & 0x7FF;
    if (view_watch[i] && hw.ram[i] != value) ram_write_hook(i, value);
    hw.ram[i] = value;
    hw.data_bus = hw.internal_bus = value;
}
