// Controller ports: strobe, the two shift registers with their read delay,
// and the host's button bytes.
#include "machine/apu.h"
#include "machine/machine.h"

uint8_t apu_pads_owed;
uint32_t apu_pads_done;

// `steps` steps of the ports at once, `gets` of them get steps; the strobe
// holds over them.
static inline void pads_run(uint32_t steps, uint32_t gets) {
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

// Runs the ports up to owed step `owed` of the open batch (apu.put is the
// parity of its first owed step).
void apu_pads_catch_up(uint32_t owed) {
    const uint32_t j = owed - apu_pads_done;
    if (!j) return;
    const uint32_t first_put = apu.put ^ (apu_pads_done & 1);
    apu_pads_done = owed;
    if (apu_pads_owed) {
        pads_run(j, first_put ? j / 2 : (j + 1) / 2);
        apu_pads_owed = !apu_pads_idle();
    }
}

// The ports now, with the open batch left open (its catch-up skips the
// steps run here).
static void pads_catch_up() { apu_pads_catch_up(apu_lazy_len - apu_lazy_left); }

// A read only starts the port's shift delay: the steps ahead stay quiet and
// carry the delay and the strobe reload themselves.
uint8_t apu_pad_read(int port) {
    if (apu_lazy_len) pads_catch_up();
    port &= 1;
    uint8_t bit = apu.shift[port] >> 7;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    apu_pads_owed = 1;
    return bit;
}

void apu_pads_strobe(uint8_t value) {
    if (apu_lazy_len) pads_catch_up();
    apu.strobe = value & 1;
    if (!apu.strobe) apu.strobed = 0;
    apu_pads_owed = 1;
}

void apu_set_buttons(int port, uint8_t buttons) {
    if (apu_lazy_len) pads_catch_up();  // a reload owed by the open batch takes the buttons it saw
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

void apu_pads_reload() {
    if (!apu.strobe) {
        apu.strobed = 0;
    } else if (!apu.strobed) {
        apu.shift[0] = apu.buttons[0];
        apu.shift[1] = apu.buttons[1];
        apu.strobed = 1;
    }
}
