// MMC5's expansion sound inside the board: its M2 clock one cycle at a time
// and over many cycles at once (the board's late work). The level and how
// long it holds are board entry points (boards.h).
#pragma once
#include <cstdint>

// One M2 clock of the pulses' timers, length counters and envelopes.
void mmc5_audio_clock();
// n M2 clocks in one go: what n calls of mmc5_audio_clock would leave.
void mmc5_audio_run(uint32_t n);
