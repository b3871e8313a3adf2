// Cycle credit: after a full bus cycle that leaves the PPU owing and the APU
// in a quiet batch, with nothing else clocked per cycle, the next cycles that
// touch only internal RAM or PRG ROM just count. A credited cycle owes its
// half-dots and APU step and does the access; everything else takes the
// full cycle, which grants the credit afresh at its end.
#pragma once
#include <cstdint>
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/owe.h"
#include "machine/ppu/shortcut_rules.h"
#include "machine/ppu/status_ahead.h"

// The credit holds while ppu_step.owed - ppu_step.credit_base < ppu_step.credit_span: each
// credited cycle adds its half-dots to ppu_step.owed, and a PPU sync or reset
// (ppu_step.owed back to 0) ends it at once. The APU batch must still be open.
extern uint64_t bus_credit_grants;  // credits of at least one cycle granted

void bus_credit_grant();

// Credited PRG reads lie in $8000 .. $8000 + bus_credit_prg_span - 1. The
// span stops below the reads a board's notice acts on (cart_credit_watch:
// the disk HLE's watched routine, MMC5's NMI vector), which need the full
// cycle's read notice; 0x8000 while none is watched.
extern uint16_t bus_credit_prg_span;

// Credited cycles left while bus_credit_live() holds. The APU batch counts
// down with the credit and is never shorter; the smaller count is taken all
// the same.
inline __attribute__((always_inline)) uint32_t bus_credit_cycles_left() {
    const uint32_t cycles = (ppu_step.credit_span - (ppu_step.owed - ppu_step.credit_base)) / PPU_OWE_CYCLE_HALVES;
    return cycles < apu_lazy_left ? cycles : apu_lazy_left;
}

// A read the credit covers when it holds: internal RAM, or PRG ROM or RAM
// mapped in the span above.
inline __attribute__((always_inline)) bool bus_credit_read_at(uint16_t address) {
    if (address < 0x2000) return true;
    return (uint16_t)(address - 0x8000) < bus_credit_prg_span && !(cart.slots[(address >> 12) & 7] & CART_SLOT_OPEN);
}
// A read cycle the credit covers.
inline bool bus_credit_read_ok(uint16_t address) { return bus_credit_live() && bus_credit_read_at(address); }
// The byte a read of address reads when the credit holds: internal RAM, or
// PRG ROM or RAM in the span, found with one look at the window's slot;
// null for any other address.
inline __attribute__((always_inline)) const uint8_t* bus_credit_byte_at(uint16_t address) {
    if (address < 0x2000) return &hw.ram[address & 0x7FF];
    if ((uint16_t)(address - 0x8000) >= bus_credit_prg_span) return nullptr;
    const uint32_t slot = cart.slots[(address >> 12) & 7];
    if (slot & CART_SLOT_OPEN) return nullptr;
    return slot & CART_SLOT_WRAM ? &cart.wram[(slot | (address & 0xFFFu)) & 0x1FFFFu]
                                 : &cart.prg_rom[slot + (address & 0xFFFu)];
}
// The byte a read cycle the credit covers reads (bus_credit_read_ok); null
// when the credit does not cover it.
inline __attribute__((always_inline)) const uint8_t* bus_credit_read_byte(uint16_t address) {
    return bus_credit_live() ? bus_credit_byte_at(address) : nullptr;
}
// The bus state a credited read of v leaves.
inline __attribute__((always_inline)) uint8_t bus_credit_read_value(uint8_t v) {
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = v;
    return v;
}

// A write the credit covers when it holds: internal RAM nobody watches.
inline __attribute__((always_inline)) bool bus_credit_write_at(uint16_t address) {
    return address < 0x2000 && !view_watch[address & 0x7FF];
}
// A write cycle the credit covers.
inline __attribute__((always_inline)) bool bus_credit_write_ok(uint16_t address) {
    return bus_credit_write_at(address) && bus_credit_live();
}
// Credited cycles from here on while nothing but credited cycles runs: the
// cycles bus_credit_live() holds for, each adding its half-dots to
// ppu_step.owed and taking one from the APU batch.
inline uint32_t bus_credit_cycles_ahead() {
    if (!bus_credit_live()) return 0;
    const uint32_t halves = ppu_step.credit_span - (ppu_step.owed - ppu_step.credit_base);
    const uint32_t cycles = (uint32_t)(((uint64_t)halves + PPU_OWE_CYCLE_HALVES - 1) / PPU_OWE_CYCLE_HALVES);
    return cycles < apu_lazy_left ? cycles : apu_lazy_left;
}

// The bus state the start of a credited cycle leaves.
inline __attribute__((always_inline)) void bus_credit_start(uint16_t address, uint8_t kind) {
    hw.cpu_addr = address;
    hw.cpu_reading = kind & 1;
    busctl.opcode_fetch = kind == BUS_OPCODE;
}
// The clock of n credited cycles, counted at once: what n cycles one by one
// would count.
inline __attribute__((always_inline)) void bus_credit_clock(uint32_t n) {
    hw.cycles += n;
    ppu_owe_cycles(n);
    apu_lazy_left -= n;
}
// The clock of a credited cycle and the bus state its start leaves.
inline __attribute__((always_inline)) void bus_credit_cycle(uint16_t address, uint8_t kind) {
    bus_credit_start(address, kind);
    bus_credit_clock(1);
}

// The accesses of credited cycles.
inline __attribute__((always_inline)) uint8_t bus_credit_read(uint16_t address) {
    uint8_t v;
    if (address < 0x2000) {
        v = hw.ram[address & 0x7FF];
    } else {
        const uint32_t slot = cart.slots[(address >> 12) & 7];
        v = slot & CART_SLOT_WRAM ? cart.wram[(slot | (address & 0xFFFu)) & 0x1FFFFu]
                                  : cart.prg_rom[slot + (address & 0xFFFu)];
    }
    return bus_credit_read_value(v);
}

// A read cycle of $6000-$7FFF the credit covers: the board answers there
// from its work RAM alone, following the PPU at most through A12 known
// ahead of the owed half-dots, so the read needs no catch-up.
inline bool bus_credit_low_read_ok(uint16_t address) {
    if ((uint16_t)(address - 0x6000) >= 0x2000) return false;  // outside the work RAM window
    if (!cart_low_reads_plain) return false;                   // the board answers there with more than work RAM
    if (!bus_credit_live()) return false;                      // no credit holds
    return ppu_board_a12_ahead_stretch();                      // the answer needs more of the PPU than A12
}
// Such a credited read, in the full cycle's order: the half-dots of ticks
// 1-11 owed, the board told A12 as after them, the access (work RAM or open
// bus), then tick 0's half-dot and the clock.
inline uint8_t bus_credit_low_read(uint16_t address) {
    bus_credit_start(address, BUS_READ);
    ppu_owe_cycle_ticks_1_11(hw.align);  // owes at least two A halves
    const unsigned a12 = ppu_board_a12_owed();
    if (a12 != cart.regs.a12 && cart.watches_ppu_bus) cart_ppu_addr((uint16_t)(a12 << 12));
    uint8_t v = hw.data_bus;
    hw.data_driven = cart_wram_read(address, &v) ? 1 : 0;  // cart_cpu_read of a plain board
    hw.data_bus = hw.internal_bus = v;
    ppu_owe_cycle_tick_0(hw.align);
    hw.cycles++;
    apu_lazy_left--;
    return v;
}

// A read cycle of a controller port ($4016/$4017) the credit covers: the
// port answers from its shift register alone (no Zapper there, which looks
// at the picture), and no sprite or sample DMA can take the cycle (a DMA
// halting on a port read clocks the register again). bus_credit_pad_port
// asks all but the live credit, for callers that know it holds.
inline bool bus_credit_pad_port(uint16_t address) {
    if ((uint16_t)(address - 0x4016) >= 2) return false;             // not a controller port
    if (mach_extras.zapper_port == (address & 1) + 1) return false;  // the Zapper follows the picture
    return !(apu.oam_dma | apu.dmc_dma);                             // a DMA would halt on this read
}
inline bool bus_credit_pad_read_ok(uint16_t address) {
    return bus_credit_pad_port(address) && bus_credit_live();  // no credit holds
}
// Such a credited read, in the full cycle's order: the half-dots of ticks
// 1-11 owed, the port read with the APU batch's steps before this cycle's
// (the port runs them first), then tick 0's half-dot and the clock. The
// upper bits are open bus and the data bus is left undriven.
inline uint8_t bus_credit_pad_read(uint16_t address) {
    bus_credit_start(address, BUS_READ);
    ppu_owe_cycle_ticks_1_11(hw.align);
    const uint8_t v = (uint8_t)((hw.data_bus & 0xE0) | apu_pad_read(address & 1));
    hw.data_driven = 0;
    hw.data_bus = hw.internal_bus = v;
    ppu_owe_cycle_tick_0(hw.align);
    hw.cycles++;
    apu_lazy_left--;
    return v;
}

// A write cycle of the controller strobe ($4016) the credit covers: the
// write goes to the ports alone, and no board watches it.
// bus_credit_pad_strobe asks all but the live credit.
inline bool bus_credit_pad_strobe(uint16_t address) {
    if (address != 0x4016) return false;      // not the strobe
    if (cart.cpu_write_notice) return false;  // the board sees the write
    return !(apu.oam_dma | apu.dmc_dma);      // a DMA is pending
}
inline bool bus_credit_pad_write_ok(uint16_t address) {
    return bus_credit_pad_strobe(address) && bus_credit_live();  // no credit holds
}
// Such a credited write, in the full cycle's order: the ports take the
// strobe with the APU batch's steps before this cycle's, then the clock.
inline void bus_credit_pad_write(uint16_t address, uint8_t value) {
    bus_credit_start(address, BUS_WRITE);
    apu_pads_strobe(value);
    hw.data_bus = hw.internal_bus = value;
    bus_credit_clock(1);
}

// A read cycle of $2002 (or a mirror) while the credit holds, answered
// ahead of the owed stretch (ppu_status_poll_again when an earlier read's
// flags still hold, else ppu_status_read_credited). It leaves what the
// full register read leaves: ticks 0-7 run (tick 0's APU step in the quiet
// batch; the NMI and IRQ samples hold under the credit), the next cycle to
// run ticks 8-11 as a full one, the credit ended. False, with nothing
// changed, when it takes the full cycle.
inline __attribute__((always_inline)) bool bus_credit_status_read(uint16_t address, uint8_t* v) {
    if ((address & 0xE007) != 0x2002) return false;             // not the status register
    if (cart.m2_clocked | cart.is_disk) return false;           // the board works in each of the read's ticks
    if (!bus_credit_live() || busctl.frame_done) return false;  // no credit holds
    if (!ppu_status_poll_again(v) && !ppu_status_read_credited(v)) return false;  // the flags need the PPU run
    bus_credit_start(address, BUS_READ);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = *v;
    apu_lazy_left--;
    hw.cycles++;
    hw.tick = 8;
    ppu_step.credit_span = 0;
    return true;
}

// The cycle after such a read starts at tick 8. It may go on credit when
// the credit held for `cycles` whole cycles as the read began, two or more:
// the read and that cycle owe two whole cycles' half-dots and dots and take
// two APU steps, so the stretch and the batch hold both.
inline bool bus_credit_rest_ok(uint32_t cycles) {
    return cycles >= 2;  // the read took the credit's last cycle
}
// Such a cycle on credit (bus_credit_rest_ok), reading or fetching internal
// RAM or PRG ROM in the span (bus_credit_byte_at), with nothing run since
// the read: ticks 8-11 and tick 0 owe their half-dots, tick 0 takes its
// APU step from the batch, and the credit the read ended (span: its
// ppu_step.credit_span) goes on. The full cycle's end would grant it afresh
// as far: nothing bus_credit_allowed asks changed under the two cycles.
inline void bus_credit_rest_cycle(uint16_t address, uint8_t kind, uint32_t span) {
    bus_credit_start(address, kind);
    ppu_owe_read_rest(hw.align);
    hw.cycles++;
    apu_lazy_left--;
    hw.tick = 1;
    ppu_step.credit_span = span;
}

inline void bus_credit_write(uint16_t address, uint8_t value) {
    hw.ram[address & 0x7FF] = value;
    hw.data_bus = hw.internal_bus = value;
}
