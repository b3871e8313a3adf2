// The frame runner: a frame at a time over hooks, native code, views and the interpreter.
#include "engine/runner.h"
#include "machine/apu.h"
#include "engine/capture.h"
#include "engine/hooks.h"
#include "engine/misslog.h"
#include "engine/modapi.h"
#include "engine/native.h"
#include "engine/ramview.h"
#include "engine/state.h"
#include "engine/wait_loop.h"
#include "engine/wait_loop_offers.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/disk/fds.h"
#include "machine/engine_calls.h"
#include "machine/cpu.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include <cstring>

uint8_t native_enabled = 1;
uint8_t frame_ended;
void (*line_callback)();
uint32_t frame_counter;

uint64_t native_cycles;
uint64_t view_cycles;
uint64_t interp_ram_cycles;
uint64_t interp_rom_cycles;
uint64_t interp_cart_ram_cycles;
uint64_t interp_io_cycles;

uint32_t* miss_rom_counts;
uint32_t* miss_ram_counts;
uint8_t (*miss_ram_opcodes)[32];

enum : uint32_t { MISS_PAGE_SPAN = 32768 };

uint64_t cyc_miss_index_size() { return (uint64_t)cart.prg_pages * MISS_PAGE_SPAN; }

void cyc_miss_index_split(uint64_t index, uint32_t* page, uint16_t* address) {
    *page = (uint32_t)(index / MISS_PAGE_SPAN);
    *address = (uint16_t)((index & 0x7FFF) | 0x8000);
}

// cart_pc_in_rom, inline: the runner asks it for every instruction.
static inline bool pc_in_rom(uint16_t pc) {
    return pc >= 0x8000 && !(cart.slots[(pc >> 12) & 7] & (CART_SLOT_WRAM | CART_SLOT_OPEN));
}

static inline bool ram_resident(uint16_t pc, bool in_rom) {
    return pc < 0x2000 || (pc >= 0x6000 && !in_rom);
}

static void count_miss(uint16_t pc, bool in_rom) {
    if (miss_rom_counts && in_rom) {
        int page = bus_prg_page(pc);
        if (page >= 0 && (uint32_t)page < cart.prg_pages)
            miss_rom_counts[(uint64_t)page * MISS_PAGE_SPAN + (pc & 0x7FFF)]++;
    } else if (miss_ram_counts && ram_resident(pc, in_rom)) {
        miss_ram_counts[pc]++;
        uint8_t opcode;
        if (miss_ram_opcodes && mach_peek(pc, &opcode))
            miss_ram_opcodes[pc][opcode >> 3] |= (uint8_t)(1u << (opcode & 7));
    }
}

// One interpreted instruction (or interrupt sequence) with miss counting,
// RAM capture and the cycle bucket of its starting PC.
static void interpret() {
    uint16_t p0 = cpu.pc;
    uint64_t t0 = hw.cycles;
    bool in_rom = pc_in_rom(p0);
    if (miss_rom_counts || miss_ram_counts) count_miss(p0, in_rom);
    if (ram_resident(p0, in_rom)) cyc_capture_instruction(p0);
    cpu_step();
    uint64_t spent = hw.cycles - t0;
    if (p0 < 0x2000)
        interp_ram_cycles += spent;
    else if (in_rom)
        interp_rom_cycles += spent;
    else if (p0 >= 0x6000)
        interp_cart_ram_cycles += spent;
    else
        interp_io_cycles += spent;
}

// Native code or a RAM view at PC; false when neither covers it.
static bool run_compiled() {
    if (!native_enabled) return false;
    uint16_t pc = cpu.pc;
    if (cyc_native_has_code() && cyc_native_covers(pc)) {
        uint64_t t0 = hw.cycles;
        cyc_native_run();
        native_cycles += hw.cycles - t0;
        return true;
    }
    int view = views_usable ? cyc_view_lookup(pc) : -1;
    if (view >= 0) {
        uint64_t t0 = hw.cycles;
        cyc_view_run(view);
        uint64_t spent = hw.cycles - t0;
        native_cycles += spent;
        view_cycles += spent;
        return true;
    }
    return false;
}

// Translated code or views may be looked up for PC (run_compiled).
static inline bool compiled_possible() { return native_enabled && (native_has_code != 0 || views_usable); }

// Nothing but translated code or a view may take a turn between two
// interpreted instructions: no hook sites, no miss counts, no JAM.
static inline bool rom_run_allowed() { return !(hooks_active | cpu.jammed) && !miss_rom_counts && !miss_ram_counts; }

// run_compiled() may find translated code or a view for PC.
static inline bool compiled_at(uint16_t pc) {
    if (native_has_code != 0 && cyc_native_has_code() && cyc_native_may_start(pc) && cyc_native_covers(pc))
        return true;
    return views_usable && cyc_view_address(pc) >= 0;
}

// The instructions of a ROM run; Compiled: translated code or views may
// take PC over, so each instruction asks first. The miss counts, the
// translated code and the views are set up between runs (at load, power-up
// and from the options), so only what an instruction can change is asked
// again after each one. Kept (the trace off or plain at the start):
// credited cycles are clocked when the run ends or a loop is offered to the
// waiting-loop credit, not after every instruction; nothing asked between
// instructions reads the clock. Traced (kept, with the trace on and plain at
// the start): the steps that fold the trace come first. Kept without
// compiled code: the steps run inside cpu_steps_kept, which asks the same
// after each.
template <bool Compiled, bool Kept, bool Traced = false>
static void rom_run_steps() {
    if (Kept) cpu_kept_open();
    for (;;) {
        uint16_t from = cpu.pc;
        if (Traced) cpu_step_kept_traced();
        else if (Kept && !Compiled) from = cpu_steps_kept(&hooks_active, WAIT_LOOP_BYTES);
        else if (Kept) cpu_step_kept();
        else cpu_step();
        if (__builtin_expect((uint16_t)(from - cpu.pc) <= WAIT_LOOP_BYTES, 0)) {
            if (Kept) cpu_kept_close();
            if (!wait_loop_refused() && !wait_loop_backing_off(from)) cyc_wait_loop_credit(from);
            if (Kept) cpu_kept_open();
        }
        if (busctl.frame_done | hooks_active | cpu.jammed) break;
        if (!pc_in_rom(cpu.pc)) break;
        if (Compiled && compiled_at(cpu.pc)) break;
    }
    if (Kept) cpu_kept_close();
}

// Interprets instructions while PC stays in ROM that run_compiled() would
// not take and rom_run_allowed() holds, as interpret() would one by one
// (translated code that misses a routine leaves it to this run); false when
// that does not hold at the start. A short jump back offers the loop it
// closes to the waiting-loop credit.
static bool interpret_rom_run() {
    if (!rom_run_allowed() || !pc_in_rom(cpu.pc)) return false;
    const bool compiled = compiled_possible();
    if (compiled && compiled_at(cpu.pc)) return false;
    const uint64_t t0 = hw.cycles;
    if (trace_on && !cyc_trace_plain()) {
        if (compiled) rom_run_steps<true, false>();
        else rom_run_steps<false, false>();
    } else if (trace_on) {
        if (compiled) rom_run_steps<true, true, true>();
        else rom_run_steps<false, true, true>();
    } else {
        if (compiled) rom_run_steps<true, true>();
        else rom_run_steps<false, true>();
    }
    interp_rom_cycles += hw.cycles - t0;
    return true;
}

void cyc_step() {
    if (cpu.jammed) {
        cpu_jam_cycle();
        return;
    }
    if (!run_compiled()) interpret();
}

// Offers PC to the hook sites while it arrives at one; a declined site is
// remembered so that its instruction runs before it can fire again.
// Returns false when a plugin raised frame_done.
static bool run_hook_sites() {
    while (hooks_active) {
        hook_exit = 0;
        uint16_t pc = cpu.pc;
        if (!cyc_hook_site_at(pc)) break;
        cyc_hook_site_run(pc);
        if (cpu.pc == pc) last_hook_pc = pc;
        if (busctl.frame_done) return false;
    }
    return true;
}

static void end_of_frame() {
    apu_sync();
    cart_sync();
    cyc_view_frame_flush();
    cyc_hook_site_frame_flush();
    cyc_mod_call_events_flush();
    if (fds_is_loaded()) {
        fds_audio_frame_event();
        fds_hle_frame(frame_counter);
    }
    frame_counter++;
}

void cyc_run_frame() {
    frame_ended = 0;
    busctl.frame_done = 0;
    if (cpu.reset_request) cpu_reset();
    for (;;) {
        while (!busctl.frame_done) {
            if (!run_hook_sites()) break;
            if (!interpret_rom_run()) cyc_step();
            last_hook_pc = -1;
        }
        if (!line_callback_pending) break;
        line_callback_pending = 0;
        apu_sync();
        cart_sync();
        if (line_callback) line_callback();
        if (frame_ended) break;
        busctl.frame_done = 0;
    }
    end_of_frame();
}

static int run_until(uint16_t target_pc, uint8_t target_s) {
    for (;;) {
        if (cpu.pc == target_pc && cpu.s == target_s) return CYC_UNTIL_REACHED;
        if (busctl.frame_done) return CYC_UNTIL_FRAME_DONE;
        if (cpu.jammed) return CYC_UNTIL_JAMMED;
        if ((int8_t)(uint8_t)(cpu.s - target_s) > 0) return CYC_UNTIL_STACK_ROSE;
        if (hooks_active) {
            hook_exit = 0;
            uint16_t pc = cpu.pc;
            if (cyc_hook_site_at(pc)) {
                cyc_hook_site_run(pc);
                if (cpu.pc == pc) last_hook_pc = pc;
                continue;
            }
        }
        if (!run_compiled()) interpret();
        last_hook_pc = -1;
    }
}

int cyc_run_until(uint16_t target_pc, uint8_t target_s) {
    const int r = run_until(target_pc, target_s);
    apu_sync();
    return r;
}

// A run starts afresh: no save-state host section, miss counters, capture
// or published controller bytes (the rollback blob's trailer holds them)
// left by an earlier run in this process (a launcher's PLAY after a match,
// the next test); the host registers its section again after this.
void cyc_cpu_power_up() {
    cpu_power_up();
    memset(frame_pads, 0, sizeof frame_pads);
    memset(frame_ext_pads, 0, sizeof frame_ext_pads);
    cyc_state_set_host_section(nullptr, nullptr);
    cyc_miss_log_disable();
    cyc_capture_disable();
    cyc_views_reset();
}
