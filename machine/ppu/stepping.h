// PPU stepping internals (no guarantee outside machine/ and its tests): the
// switches and counters of the shortcuts, the full model's half-dots, the
// bus's whole-cycle and span entry points, and the stepping-variant entry
// points the mode choice in ppu/step_choice.cpp calls. The conditions for
// every shortcut are in ppu/shortcut_rules.h.
#pragma once
#include <cstdint>
#include "machine/ppu.h"

extern uint8_t ppu_fast_paths;  // 0 forces the full model on every half-dot (equivalence runs)
extern uint8_t ppu_batching;    // 0 runs every half-dot when the bus reaches it
extern uint64_t ppu_batches;
extern uint64_t ppu_batch_halves;
extern uint64_t ppu_kind_halves[4];  // owed half-dots run per PPU_OWE_* kind
extern uint64_t sprite_output_spans;
extern uint64_t sprite_output_dots;

// The reference model: every step of a half-dot.
void ppu_half_a_full();
void ppu_half_b_full();

// The bus's entry points: ticks 1-11 of one CPU cycle at once (false: the
// caller steps the half-dots one by one), and a span of whole cycles.
bool ppu_fast_cycle(int alignment);
void ppu_span(uint32_t cycles, int alignment);

// Idle half-dots and stretches.
void ppu_idle_half_a();
void ppu_idle_half_b();
void ppu_idle_batch();        // runs the owed half-dots of an idle stretch
uint16_t ppu_idle_owe_end();  // end dot of an idle stretch starting now, 0 when none may start

// Quiet vertical-blank stretches.
void ppu_skip_batch();  // runs an owed PPU_OWE_SKIP stretch

// Steady line ends.
void ppu_steady_a_and_mode();
void ppu_steady_half_b();
void ppu_batch_line_end();  // runs an owed PPU_OWE_LINE_END stretch
