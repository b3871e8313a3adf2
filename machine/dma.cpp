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

// A read of the address the halted CPU cycle holds; its record folds as a halt.
static uint64_t dummy_read() {
    const uint16_t address = hw.cpu_addr;
    return cyc_trace_access_record(TRACE_DMA | TRACE_DMA_HALT, address, bus_dma_read(address), false);
}

void apu_dmc_fetch() {
    uint8_t v = bus_dma_read(apu.dmc_addr);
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

// Each path takes exactly one access; the record it returns is the one the
// trace would hold at the end of the cycle.
uint64_t apu_dma_cycle() {
    // Parity: the APU's put flag, or the cycle count while the APU is held
    // by an extra scanline.
    const bool put = mach_extras.extra_active ? (hw.cycles & 1) != 0 : apu_put_now();
    bool get = !put;
    if (apu.oam_dma && apu.oam_dma_first) {
        apu.oam_dma_first = 0;
        if (get) apu.oam_dma_halt = 1;
    }
    if (!get) {
        if (apu.dmc_dma && !apu.oam_dma) return dummy_read();
        if (apu.oam_dma_halt || !apu.oam_dma_aligned) return dummy_read();
        const uint8_t v = apu.oam_dma_value;
        bus_dma_write(0x2004, v);
        if (++apu.oam_dma_index == 0) {
            apu.oam_dma = 0;
            apu.oam_dma_aligned = 0;
        }
        return cyc_trace_access_record(TRACE_DMA, 0x2004, v, true);
    }
    uint64_t record;
    if (apu.dmc_dma && !apu.dmc_dma_halt) {
        const uint16_t address = apu.dmc_addr;
        apu_dmc_fetch();
        record = cyc_trace_access_record(TRACE_DMA, address, apu.dmc_buffer, false);
    } else if (apu.oam_dma_halt || !apu.oam_dma) {
        record = dummy_read();
    } else {
        const uint16_t address = (uint16_t)(apu.oam_dma_page << 8 | apu.oam_dma_index);
        apu.oam_dma_aligned = 1;
        apu.oam_dma_value = bus_dma_read(address);
        record = cyc_trace_access_record(TRACE_DMA, address, apu.oam_dma_value, false);
    }
    apu.dmc_dma_halt = 0;
    apu.oam_dma_halt = 0;
    return record;
}
