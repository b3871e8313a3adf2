// The stepping-variant entry points the mode choice in ppu_fast.cpp calls:
// idle half-dots, steady line ends and the batched catch-up.
#pragma once

void ppu_idle_half_a();
void ppu_idle_half_b();

void ppu_steady_a_and_mode();
void ppu_steady_half_b();
void ppu_batch_line_end();  // runs an owed PPU_OWE_LINE_END stretch
