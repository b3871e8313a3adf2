// System bus: cycle protocol, master clock tick work, address decode,
// open bus, ROM patch filter, span catch-up and the Zapper sensor.
#include "machine/bus.h"
#include "machine/bus_hot.h"
#include "machine/engine_calls.h"
#include "machine/apu.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ppu/stepping.h"
#include "machine/ppu/owe.h"

MachineHw hw;
BusControl busctl;
uint8_t bus_full_paths;

uint8_t bus_credit_enabled = 1;
uint64_t bus_credit_grants;
uint16_t bus_credit_prg_span = 0x8000;

void bus_credit_watch_from(uint16_t address) {
    bus_credit_prg_span = !address ? 0x8000 : address < 0x8000 ? 0 : (uint16_t)(address - 0x8000);
}

// ------------------------------------------------------------ cycle credit

// At the end of a full NTSC cycle: how many following cycles can only count.
// The PPU owes them, the APU's quiet batch covers their steps, the NMI and
// IRQ samples would leave the lines as they are, no DMA is pending (only a
// register access starts one), and nothing else runs per cycle.
void bus_credit_grant() {
    ppu_step.credit_span = 0;
    if (!bus_credit_allowed()) return;
    uint32_t k = ppu_owe_cycles_ahead();
    if (k > apu_lazy_left) k = apu_lazy_left;
    if (cart_lazy_board && k) {
        k = cart_irq_quiet(k);  // the board's IRQ line must hold too; its work runs late
        cart_lazy_from = hw.cycles;
        cart_lazy_pending = k != 0;
    }
    ppu_step.credit_base = ppu_step.owed;
    ppu_step.credit_span = k * PPU_OWE_CYCLE_HALVES;
    bus_credit_grants += k != 0;
}

// ---------------------------------------------------------------- tick work

static inline void tick0_pre() {
    if (cart.m2_clocked) cart_m2_clock();
}
static inline void apu_tick() {
    if (!mach_extras.extra_active) apu_step_inline();
}
static inline void disk_tick() {
    if (cart.is_disk) cart_disk_cycle();
}

void bus_clock_tick_ntsc(int t) {
    if (t == 0) tick0_pre();
    else if (t == 4) bus_nmi_sample();
    else if (t == 7) apu_update_irq();
    int ph = (t + hw.align) & 3;
    if (ph == 0) ppu_half_a();
    else if (ph == 2) ppu_half_b();
    if (t == 11) disk_tick();
    else if (t == 0) apu_tick();
}

void bus_clock_tick_pal(int t) {
    if (t == 0) tick0_pre();
    else if (t == 6) bus_nmi_sample();
    else if (t == 9) apu_update_irq();
    static const uint8_t mod5[20] = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
    int ph = mod5[(mach_extras.pal_phase + t) % 20];
    if (ph == 0) ppu_half_a();
    if (t == 0) apu_tick();
    if (ph == 2) ppu_half_b();
    if (t == 15) disk_tick();
}

// Runs the ticks from hw.tick to the end of the cycle; tick becomes 0.
static void run_rest_of_cycle() {
    if (!mach_extras.region) {
        if (hw.tick == 1) {
            bus_ntsc_ticks_1_11();
        } else if (hw.tick == 8 && ppu_owe_ticks_8_11()) {
            disk_tick();  // 11; ticks 8-10 hold only the PPU's halves
        } else {
            for (int t = hw.tick; t <= 11; t++) bus_clock_tick_ntsc(t);
        }
    } else {
        for (int t = hw.tick; t <= 15; t++) bus_clock_tick_pal(t);
        mach_extras.pal_phase = (uint8_t)((mach_extras.pal_phase + 1) % 5);
    }
    hw.tick = 0;
}

static inline void run_tick(int t) {
    if (!mach_extras.region) bus_clock_tick_ntsc(t);
    else bus_clock_tick_pal(t);
}

void bus_clock_run_ticks(int count) {
    if (busctl.untimed) return;
    if (mach_extras.region && count == 7) count = 9;
    for (int i = 0; i < count; i++) {
        run_tick(hw.tick);
        hw.tick++;
    }
}

// ------------------------------------------------------------- cycle frame

// Stolen DMA cycles after the ticks of a read cycle, while the unit wants the
// bus. Each cycle's trace record comes from the unit: with a trace file (or
// every part on the full path) it goes through the trace as any cycle's, and
// a plain trace folds it straight into the hash.
enum class DmaTrace { Off, Fold, Lines };

template <DmaTrace T>
static void dma_steal() {
    uint32_t stolen = 0;
    uint64_t hash = trace_hash;  // nothing else folds while the unit holds the bus
    while (apu_dma_wants_bus_inline() && (!mach_extras.region || busctl.opcode_fetch)) {
        const uint64_t record = apu_dma_cycle();
        apu_dma_end_cycle_inline();
        if (T == DmaTrace::Fold) {
            hash = cyc_trace_mix(hash, cyc_trace_dma_value(record, hw.data_bus));
        } else if (T == DmaTrace::Lines) {
            trace_record = record;
            cyc_trace_bus_cycle(false, hw.data_bus);
        }
        hw.cycles++;
        // Normally tick 0; a PPU register read by the DMA unit may have moved it.
        run_tick(hw.tick);
        hw.tick++;
        busctl.dma_cycles++;
        stolen++;
        run_rest_of_cycle();
    }
    if (T == DmaTrace::Fold) {
        trace_hash = hash;
        trace_counter += stolen;
    }
}

void bus_dma_steal() {
    if (!trace_on) dma_steal<DmaTrace::Off>();
    else if (cyc_trace_plain() && !bus_full_paths) dma_steal<DmaTrace::Fold>();
    else dma_steal<DmaTrace::Lines>();
}

void bus_cycle_begin_full(uint16_t address, uint8_t kind) {
    if (busctl.untimed) {
        bus_cycle_begin_untimed(address, kind);
        return;
    }
    bus_cycle_open(address, kind);
    run_rest_of_cycle();
    bus_dma_steal();
}

void bus_cycle_begin(uint16_t address, uint8_t kind) { bus_cycle_begin_hot(address, kind); }

void bus_cycle_end_full(bool last) {
    ppu_step.credit_span = 0;
    if (busctl.untimed) return;
    apu_dma_end_cycle_inline();
    if (trace_on) cyc_trace_cpu_cycle(last, hw.data_bus);
    hw.cycles++;
    if (hw.tick == 0 && !mach_extras.region) {
        tick0_pre();
        if (hw.align == 0) ppu_half_a();
        else if (hw.align == 2) ppu_half_b();
        apu_tick();
    } else {
        run_tick(hw.tick);
    }
    hw.tick++;
}

void bus_cycle_end(bool last) { bus_cycle_end_hot(last); }

// ------------------------------------------------------------------ access

uint8_t bus_rom_patch_filter(uint16_t address, uint8_t value) {
    int n = cyc_mod_rom_patch_count();
    if (n <= 0) return value;
    if (n > CYC_ROM_PATCH_MAX) n = CYC_ROM_PATCH_MAX;
    uint32_t prg_off = cart.slots[(address >> 12) & 7] + (address & 0xFFFu);
    for (int i = 0; i < n; i++) {
        const CycRomPatch& p = rom_patches[i];
        if (p.by_offset) {
            if (prg_off < cart.prg_size && prg_off == p.prg_offset && value == p.expected) return p.value;
        } else if (p.address == address) {
            return p.value;
        }
    }
    return value;
}

// The 2A03's own registers answer while the CPU sits on $4000-$401F.
static uint8_t register_conflict(uint16_t address, uint8_t v) {
    uint8_t reg = address & 0x1F;
    if (reg == 0x15) return apu_read_status();
    if (reg != 0x16 && reg != 0x17) return v;
    int port = reg - 0x16;
    uint8_t bit = apu_pad_read(port);
    uint8_t value;
    if (mach_extras.zapper_port == port + 1) {
        value = (uint8_t)((hw.data_bus & 0xE0) | (mach_extras.trigger ? 0x10 : 0) |
                          (mach_extras.zapper_clock >= mach_extras.light_deadline ? 0x08 : 0));
    } else {
        value = (uint8_t)((hw.data_bus & 0xE0) | bit);
    }
    if (apu_oam_dma_active() && hw.data_driven) return hw.data_bus;
    hw.data_bus = value;
    return value;
}

// The board may switch banks on a read: the PPU catches up first, unless
// the board needs only A12 of the PPU bus and that is known ahead.
static inline void board_read_sync() {
    unsigned a12;
    if (!ppu_step.owed) return;
    if (!ppu_board_a12_known_ahead(&a12)) ppu_sync_owed();
    else if (a12 != cart.regs.a12) cart_ppu_addr((uint16_t)(a12 << 12));
}

uint8_t bus_read_decode(uint16_t address) {
    hw.data_driven = 0;
    uint8_t v;
    if (address >= 0x8000) {
        v = bus_read_prg(address);
    } else if (address < 0x2000) {
        v = hw.ram[address & 0x7FF];
        hw.data_driven = 1;
        hw.data_bus = v;
    } else if (address < 0x4000) {
        v = ppu_reg_read(address);
        hw.data_driven = 1;
        hw.data_bus = v;
    } else if (address < 0x4020) {
        v = hw.data_bus;
    } else {
        board_read_sync();
        uint8_t b = hw.data_bus;
        if (cart_cpu_read(address, &b)) {
            v = b;
            hw.data_driven = 1;
            hw.data_bus = v;
        } else {
            v = hw.data_bus;
        }
    }
    if ((uint16_t)(hw.cpu_addr - 0x4000) < 0x20 && (uint16_t)(address - 0x2000) >= 0x2000)
        v = register_conflict(address, v);
    hw.internal_bus = v;
    return v;
}

uint8_t bus_read_full(uint16_t address) {
    const uint8_t v = bus_read_decode(address);
    if (trace_on) cyc_trace_bus_access(address, v, false);
    return v;
}

uint8_t bus_read(uint16_t address) { return bus_read_hot(address); }

uint8_t bus_dma_read(uint16_t address) { return bus_read_hot<false>(address); }

uint8_t bus_read_native(uint16_t address, uint8_t known) {
    cart_cpu_read_notify(address, known);
    uint8_t v = bus_rom_patch_filter(address, known);
    hw.data_driven = 1;
    hw.data_bus = hw.internal_bus = v;
    if (trace_on) cyc_trace_bus_access(address, v, false);
    return v;
}

static inline void write_decode(uint16_t address, uint8_t value) {
    if (address < 0x4020 && cart.cpu_write_notice) cart_cpu_write(address, value);
    if (address < 0x2000) {
        uint16_t i = address & 0x7FF;
        if (view_watch[i] && hw.ram[i] != value) ram_write_hook(i, value);
        hw.ram[i] = value;
    } else if (address < 0x4000) {
        ppu_reg_write(address, value);
    } else if (address < 0x4018) {
        apu_write(address, value);
    } else if (address >= 0x4020) {
        ppu_sync();  // banks and mirroring may change
        if (cart.expansion_audio) apu_sync();  // the board's sound may change
        cart_cpu_write(address, value);
    }
    hw.data_bus = hw.internal_bus = value;
}

void bus_write_full(uint16_t address, uint8_t value) {
    if (busctl.untimed && address >= 0x2000) {
        bool wram = cart.is_disk ? (address >= 0x6000 && address < 0xE000)
                                 : (address >= 0x6000 && address < 0x8000);
        if (!wram) busctl.untimed_io_writes++;
    }
    if (trace_on) cyc_trace_bus_access(address, value, true);
    write_decode(address, value);
}

void bus_write(uint16_t address, uint8_t value) { bus_write_hot(address, value); }

void bus_dma_write(uint16_t address, uint8_t value) { write_decode(address, value); }

int bus_prg_page(uint16_t address) {
    if (address < 0x8000) return -1;
    return (int)(cart.slots[(address >> 12) & 7] >> 12);
}

// -------------------------------------------------------------------- spans

void bus_span_begin() {
    busctl.span.mem = hw.ram;
    busctl.span.active = 0;
}

void bus_span_flush() {
    BusSpan& s = busctl.span;
    if (s.pending) {
        ppu_span(s.pending, hw.align);
        apu_span(s.pending);
        bus_nmi_sample();
        apu_update_irq();
        hw.cycles += s.pending;
        hw.cpu_reading = s.last_kind != BUS_WRITE;
        hw.cpu_addr = s.last_addr;
        hw.data_bus = hw.internal_bus = s.last_value;
        busctl.opcode_fetch = s.last_kind == BUS_OPCODE;
        hw.data_driven = s.last_driven;
        busctl.dma_cycles = 0;
        busctl.spans_flushed++;
        busctl.span_cycles += s.pending;
    }
    s.pending = 0;
    s.last_addr = 0;
    s.last_value = 0;
    s.last_kind = 0;
}

void bus_span_end() {
    bus_span_flush();
    busctl.span.active = 0;
}

// ------------------------------------------------------------------ Zapper

void bus_zapper_sense(int x, int y, uint16_t colour) {
    const MachineExtras& m = mach_extras;
    if (!m.zapper_port || m.aim_x < 0) return;
    int dx = x - m.aim_x, dy = y - (int)m.aim_y;
    if (dx < -4 || dx > 4 || dy < -4 || dy > 4) return;
    uint32_t rgb = ppu_palette_rgb[colour & 0x1FF];
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    uint16_t luma = (uint16_t)(77 * r + 150 * g + 29 * b);
    if (luma > 21759) mach_extras.light_deadline = mach_extras.zapper_clock + 6820;
}
