// DMA unit of the 2A03: sprite DMA to $2004 and the DMC's sample fetches,
// stealing CPU read cycles in the APU's get/put rhythm.
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/apu_hot.h"
#include "machine/bus.h"
#include "machine/machine.h"

bool apu_dma_wants_bus() { return apu_dma_wants_bus_inline(); }

bool apu_oam_dma_active() { return apu.oam_dma != 0; }

void apu_dma_end_cycle() { apu_dma_end_cycle_inline(); }

static void dummy_read() {
    if (trace_on) cyc_trace_dma_cycle(true);
    bus_read(hw.cpu_addr);
}

void apu_dmc_fetch() {
    uint8_t v = bus_read(apu.dmc_addr);
    apu.dmc_addr = apu.dmc_addr == 0xFFFF ? 0x8000 : (uint16_t)(apu.dmc_addr + 1);
    apu.dmc_buffer = v;
    apu.dmc_have_buffer = 1;
    if (apu.dmc_bytes) apu.dmc_bytes--;
    if (apu.dmc_bytes == 0) {
        if (apu.dmc_loop) {
            apu.dmc_addr = apu.dmc_sample_addr;
            apu.dmc_bytes = apu.dmc_sample_len;
        } else {
            apu.dmc_playing = 0;
            if (apu.dmc_irq_enable) apu.dmc_irq = 1;
        }
    }
    apu.dmc_dma = 0;
    apu.oam_dma_aligned = 0;
    apu.dmc_dma_cooldown = 2;
    apu_touch();
}

void apu_dma_cycle() {
    if (trace_on) cyc_trace_dma_cycle(false);
    // Parity: the APU's put flag, or the cycle count while the APU is held
    // by an extra scanline.
    const bool put = mach_extras.extra_active ? (hw.cycles & 1) != 0 : apu_put_now();
    bool get = !put;
    if (apu.oam_dma && apu.oam_dma_first) {
        apu.oam_dma_first = 0;
        if (get) apu.oam_dma_halt = 1;
    }
    if (!get) {
        if (apu.dmc_dma && !apu.oam_dma) {
            dummy_read();
        } else if (!apu.oam_dma_halt) {
            if (!apu.oam_dma_aligned) {
                dummy_read();
            } else {
                bus_dma_write(0x2004, apu.oam_dma_value);
                if (++apu.oam_dma_index == 0) {
                    apu.oam_dma = 0;
                    apu.oam_dma_aligned = 0;
                }
            }
        } else {
            dummy_read();
        }
        return;
    }
    bool done = false;
    if (apu.dmc_dma) {
        if (!apu.dmc_dma_halt) {
            apu_dmc_fetch();
            done = true;
        } else if (!apu.oam_dma) {
            dummy_read();
            done = true;
        }
    }
    if (!done) {
        if (apu.oam_dma_halt) {
            dummy_read();
        } else if (apu.oam_dma) {
            apu.oam_dma_aligned = 1;
            apu.oam_dma_value = bus_read((uint16_t)(apu.oam_dma_page << 8 | apu.oam_dma_index));
        } else {
            dummy_read();
        }
    }
    apu.dmc_dma_halt = 0;
    apu.oam_dma_halt = 0;
}
