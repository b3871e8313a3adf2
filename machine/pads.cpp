// Controller ports: strobe, the two shift registers with their read delay,
// and the host's button bytes.
#include "machine/apu.h"
#include "machine/machine.h"

uint8_t apu_pads_owed;

// A read only starts the port's shift delay: the steps ahead stay quiet and
// carry the delay and the strobe reload themselves.
uint8_t apu_pad_read(int port) {
    apu_sync();
    port &= 1;
    uint8_t bit = apu.shift[port] >> 7;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    apu_pads_owed = 1;
    return bit;
}

void apu_set_buttons(int port, uint8_t buttons) {
    apu_sync();  // a reload owed by the open batch takes the buttons it saw
    apu.buttons[port & 1] = buttons;
}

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

bool apu_pads_idle() {
    return apu.strobe == apu.strobed && !apu.shift_delay[0] && !apu.shift_delay[1];
}

// `steps` steps of the ports at once, `gets` of them get steps; the strobe
// holds over them.
void apu_pads_run(uint32_t steps, uint32_t gets) {
    if (!steps) return;
    for (int p = 0; p < 2; p++) {
        if (apu.strobe) {
            apu.shift_delay[p] = 0;
        } else if (apu.shift_delay[p]) {
            if (steps >= apu.shift_delay[p]) {
                apu.shift_delay[p] = 0;
                apu.shift[p] = (uint8_t)(apu.shift[p] * 2 + 1);
            } else {
                apu.shift_delay[p] = (uint8_t)(apu.shift_delay[p] - steps);
            }
        }
    }
    if (gets) apu_pads_reload();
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
