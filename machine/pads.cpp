// Controller ports: strobe, the two shift registers with their read delay,
// and the host's button bytes.
#include "machine/apu.h"
#include "machine/machine.h"

uint8_t apu_pads_owed;
uint32_t apu_pads_done;

// One port's shift delay over `steps` steps with the strobe low: the shift
// lands on the step the delay runs out.
static inline __attribute__((always_inline)) void port_delay_run(int p, uint32_t steps) {
    const uint8_t d = apu.shift_delay[p];
    if (!d) return;
    if (steps >= d) {
        apu.shift_delay[p] = 0;
        apu.shift[p] = (uint8_t)(apu.shift[p] * 2 + 1);
    } else {
        apu.shift_delay[p] = (uint8_t)(d - steps);
    }
}

// Runs the ports up to owed step `owed` of the open batch (apu.put is the
// parity of its first owed step), in closed form: the strobe holds over the
// steps, so a high strobe clears the delays and reloads at the first get
// step, and a low one runs the delays and clears the reload flag there.
// Inline: a port read or strobe write of a polling loop asks at each access.
static inline __attribute__((always_inline)) void pads_run_to(uint32_t owed) {
    const uint32_t j = owed - apu_pads_done;
    if (!j) return;
    const uint32_t first_put = apu.put ^ (apu_pads_done & 1);
    apu_pads_done = owed;
    if (!apu_pads_owed) return;
    const bool gets = j > first_put;  // a get step among the j
    if (apu.strobe) {
        apu.shift_delay[0] = apu.shift_delay[1] = 0;
        if (gets && !apu.strobed) {
            apu.shift[0] = apu.buttons[0];
            apu.shift[1] = apu.buttons[1];
            apu.strobed = 1;
        }
        apu_pads_owed = !apu.strobed;
    } else {
        port_delay_run(0, j);
        port_delay_run(1, j);
        if (gets) apu.strobed = 0;
        apu_pads_owed = (apu.strobed | apu.shift_delay[0] | apu.shift_delay[1]) != 0;
    }
}

void apu_pads_catch_up(uint32_t owed) { pads_run_to(owed); }

// The ports now, with the open batch left open (its catch-up skips the
// steps run here).
static inline __attribute__((always_inline)) void pads_catch_up() {
    pads_run_to(apu_lazy_len - apu_lazy_left);
}

// A read only starts the port's shift delay: the steps ahead stay quiet and
// carry the delay and the strobe reload themselves.
static inline __attribute__((always_inline)) uint8_t pad_read(int port) {
    port &= 1;
    uint8_t bit = apu.shift[port] >> 7;
    apu.shift_delay[port] = 2;
    apu.strobed = 0;
    apu_pads_owed = 1;
    return bit;
}
static inline __attribute__((always_inline)) void pads_strobe(uint8_t value) {
    apu.strobe = value & 1;
    if (!apu.strobe) apu.strobed = 0;
    apu_pads_owed = 1;
}

uint8_t apu_pad_read(int port) {
    if (apu_lazy_len) pads_catch_up();
    return pad_read(port);
}

void apu_pads_strobe(uint8_t value) {
    if (apu_lazy_len) pads_catch_up();
    pads_strobe(value);
}

uint8_t apu_pad_read_at(int port, uint32_t owed) {
    pads_run_to(owed);
    return pad_read(port);
}

void apu_pads_strobe_at(uint8_t value, uint32_t owed) {
    pads_run_to(owed);
    pads_strobe(value);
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
