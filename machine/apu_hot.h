// Per-cycle parts of the APU and the DMA unit inlined into the master
// clock: the quiet step and the DMA unit's bus tests.
#pragma once
#include "machine/apu.h"
#include "machine/audio_stage.h"
#include "machine/bus.h"
#include "machine/cart.h"

void apu_step_full();
void apu_step_slow();
void apu_lazy_open();
void apu_pads_quiet_step();
void apu_dmc_quiet_expire();

// The DMC timer in a quiet get step; it expires there only while the output
// unit is idle.
inline void apu_dmc_quiet_get() {
    if (__builtin_expect(apu.dmc_timer > 2, 1))
        apu.dmc_timer -= 2;
    else
        apu_dmc_quiet_expire();
}
extern uint8_t apu_lazy_wake;  // the output stage ran in full: try a batch after this step

// One APU step. Inside a batch a step only counts down what it owes. In a
// quiet step only the frame counter, the DMC timer (on get steps) and the
// output stage move; the full rules would do the same.
inline void apu_step_inline() {
    if (apu_lazy_left) {
        apu_lazy_left--;
        return;
    }
    if (apu_quiet_steps && !apu_lazy_len) {
        apu_quiet_steps--;
        apu.counter++;
        if (!apu.put) apu_dmc_quiet_get();
        if (__builtin_expect(apu_pads_owed, 0)) apu_pads_quiet_step();
        if (apu_out.on) apu_audio_output_inline();
        apu.put ^= 1;
        if (__builtin_expect(apu_lazy_wake, 0)) apu_lazy_open();
        return;
    }
    apu_step_slow();
}

inline bool apu_dma_wants_bus_inline() {
    if (!hw.cpu_reading) return false;
    return apu.oam_dma || (apu.dmc_dma && (apu.dmc_playing || apu.implicit_abort));
}

inline void apu_dma_end_cycle_inline() {
    if (apu.dmc_dma) apu.implicit_abort = 0;
}
