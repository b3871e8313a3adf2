// Waiting-loop credit: a short backward loop that only reads RAM (work RAM
// as mmc1_window.h allows) or ROM, writes nothing and comes back to its head
// with the registers and flags it left with is advanced by whole iterations
// while the credit holds, as stepping them would; each would run on credit
// from the same state and read the same bytes, so it only counts its cycles;
// the loop runs on by steps from the last whole iteration the credit covers,
// where the next event (an NMI or IRQ edge, DMA, the end of the owed PPU
// stretch, the frame end) is met as before. With the trace hash on, the
// skipped iterations fold the probed iteration's cycles into the hash once
// each, as stepping them would; a trace file makes the loop step.
#pragma once
#include <cstdint>
#include "engine/hooks.h"
#include "engine/wait_loop_shape.h"
#include "machine/bus_credit.h"
#include "machine/cpu.h"

extern uint8_t wait_credit_enabled;  // 0: every iteration steps (equality runs, benches)
extern uint64_t wait_credit_cycles;  // cycles advanced by whole iterations (a running count)

// Why a loop arriving at its head is not credited now; one reason a line.
inline __attribute__((always_inline)) bool wait_loop_refused() {
    if (!wait_credit_enabled) return true;  // switched off
    if (trace_on && !cyc_trace_plain()) return true;  // a trace file writes every cycle: the loop steps
    if (hooks_active | cpu.jammed) return true;                                  // a hook site may fire
    if (cpu.nmi_edge | cpu.nmi_pending | cpu.irq_pending | cpu.reset_sequence) return true;  // an interrupt is due
    if (!bus_credit_live()) return true;    // the next cycle is full
    return false;
}

// At the head of a loop (cpu.pc) that its last instruction, at end, has just
// jumped back to: steps one iteration and, when it left everything as it
// was, counts in the whole iterations the credit still covers. True when PC
// is at the head on return (translated code goes on there); false when the
// iteration left the loop, took an interrupt or ended the frame.
bool cyc_wait_loop_credit(uint16_t end);
