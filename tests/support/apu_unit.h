// The set-up shared by the APU, DMA and audio-stage unit tests: the smoke
// cartridge loaded, so that DMA reads decode through real PRG slots, and the
// machine's counters, region, expansion audio and the APU back at power-on.
#pragma once

void apu_unit_reset();
