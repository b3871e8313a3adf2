// MMC5's fetch watch, shared by the board and its view of batched PPU
// stretches: the per-read tracker and the M2 idle count.
#pragma once
#include <cstdint>

// The tracker's step for one PPU read, at its first access.
void mmc5_track(uint16_t addr);
// The idle count's step at one M2 rise (the PPU reads nothing for three).
void mmc5_idle_step();
