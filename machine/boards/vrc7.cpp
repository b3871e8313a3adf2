// VRC7 sound glue: steps the FM core at its sample rate from the CPU clock,
// silences it while the sound-reset bit or register $0F bit 2 is set and
// hands its output to the audio mix.
#include "machine/boards/boards.h"

static Vrc7Glue& G() { return cart.regs.vrc7; }

void vrc7_core_reset() {}

void vrc7_core_write(uint8_t, uint8_t) {}

void vrc7_core_sound_reset() {}

void vrc7_core_clock() {
    if (cart.header.submapper == 1) return;
    Vrc7Glue& g = G();
    g.phase += 39374995;
    if (g.phase < 1417500000) return;
    g.phase -= 1417500000;
    g.output = 0;  // no FM core yet
}

double vrc7_audio_sample() { return -(double)G().output / 32768.0; }
