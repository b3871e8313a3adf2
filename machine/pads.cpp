// Controller ports: strobe, the two shift registers with their read delay,
// and the host's button bytes.
#include "machine/apu.h"
#include "machine/machine.h"

uint8_t apu_pad_read(int port) {
    port &= 1;
    uint8_t bit = apu.shift[port] >> 7;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    apu_touch();
    return bit;
}

void apu_set_buttons(int port, uint8_t buttons) { apu.buttons[port & 1] = buttons; }

int mach_set_pad(int port, uint8_t buttons) {
    apu_set_buttons(port, buttons);
    return port & 1;
}

void apu_pads_shift_step() {
    for (int p = 0; p < 2; p++) {
        if (apu.strobe) {
            apu.shift_delay[p] = 0;
        } else if (apu.shift_delay[p] && --apu.shift_delay[p] == 0) {
            apu.shift[p] = (uint8_t)(apu.shift[p] * 2 + 1);
        }
    }
}

void apu_pads_reload() {
    if (!apu.strobe) {
        apu.strobed = 0;
    } else if (!apu.strobed) {
        apu.shift[0] = apu.buttons[0];
        apu.shift[1] = apu.buttons[1];
        apu.strobed = 1;
    }
}
