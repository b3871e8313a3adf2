// Isolated scopes: snapshot at begin, untimed bus and suspended hooks while
// open, restore at end; isolated calls of game routines with their budget,
// results, totals, per-frame rows and events.
#include "engine/isolate.h"
#include "engine/hooks.h"
#include "engine/ring.h"
#include "engine/runner.h"
#include "engine/state.h"
#include "engine/trace.h"
#include "machine/bus.h"
#include "machine/cart.h"
#include "machine/cpu.h"
#include "machine/ppu.h"
#include <cstdio>

// Runs game routines inside a scope that is undone afterwards. cyc_mod_isolate_begin takes the
// snapshot and suspends hooks, trace and events; cyc_mod_call loads the registers, runs the
// routine to its return address and hands the registers back; cyc_mod_isolate_end restores the
// snapshot. Calls in one scope share the machine, so a later call sees what an earlier one
// changed. The call rows and totals are kept in iso and outlive the scope.
uint64_t mod_call_budget = 2000000;

struct ModCallStat {
    uint16_t address;
    uint32_t calls;
    uint64_t cycles;
};

enum { MOD_CALL_ROWS = 64, MOD_REPORTED_MAX = 64 };

static struct {
    uint8_t isolated;
    uint8_t allow_hooks;
    uint8_t saved_trace;
    MachineSnapshot* snapshot;
    uint32_t snapshot_chr_ram;
    ModCallStat rows[MOD_CALL_ROWS];
    int row_count;
    ModCallTotals totals;
    uint16_t reported[MOD_REPORTED_MAX];
    int reported_count;
} iso;

bool cyc_mod_isolate_begin() {
    if (iso.isolated) {
        fprintf(stderr, "[cyc mod] isolated scopes do not nest\n");
        return false;
    }
    // The snapshot buffer is kept between scopes and made anew only when the CHR RAM size differs
    // from the one it was created for.
    if (!iso.snapshot || iso.snapshot_chr_ram != cart.chr_ram_size) {
        cyc_snapshot_free(iso.snapshot);
        iso.snapshot = cyc_snapshot_create();
        iso.snapshot_chr_ram = cart.chr_ram_size;
        if (!iso.snapshot) {
            fprintf(stderr, "[cyc mod] out of memory for the machine snapshot\n");
            return false;
        }
    }
    cyc_snapshot_take(iso.snapshot, true);
    iso.totals.scopes++;
    iso.isolated = 1;
    iso.allow_hooks = 0;
    busctl.untimed = 1;
    // Waiting interrupts and resets are cleared so that they don't run in place of the called
    // routine.
    cpu.nmi_edge = 0;
    cpu.nmi_pending = 0;
    cpu.irq_pending = 0;
    cpu.reset_sequence = 0;
    hw.irq_line = 0;
    frame_ended = 0;
    line_callback_pending = 0;
    busctl.frame_done = 0;
    cyc_hooks_suspend(true);
    iso.saved_trace = trace_on;
    trace_on = 0;
    events_off = 1;
    return true;
}

void cyc_mod_isolate_end() {
    if (!iso.isolated) return;
    busctl.untimed = 0;
    cyc_snapshot_restore(iso.snapshot);
    trace_on = iso.saved_trace;
    events_off = 0;
    cyc_hooks_suspend(false);
    iso.isolated = 0;
    iso.allow_hooks = 0;
}

bool cyc_mod_isolated() { return iso.isolated != 0; }

void cyc_mod_isolate_allow_hooks(bool allow) {
    if (!iso.isolated) return;
    iso.allow_hooks = allow ? 1 : 0;
    cyc_hooks_suspend(!allow);
}

static void record_call(uint16_t address, uint64_t cycles) {
    for (int i = 0; i < iso.row_count; i++) {
        if (iso.rows[i].address != address) continue;
        iso.rows[i].calls++;
        iso.rows[i].cycles += cycles;
        return;
    }
    // With 64 addresses on record a new one gets no row until the next flush, though the totals
    // still count its calls.
    if (iso.row_count < MOD_CALL_ROWS) iso.rows[iso.row_count++] = {address, 1, cycles};
}

static bool reported(uint16_t address) {
    for (int i = 0; i < iso.reported_count; i++)
        if (iso.reported[i] == address) return true;
    return false;
}

bool cyc_mod_call(uint16_t address, ModRegs* regs) {
    if (!iso.isolated) {
        fprintf(stderr, "[cyc mod] cyc_mod_call($%04X) outside cyc_mod_isolate_begin/end\n", address);
        return false;
    }
    if (!regs) return false;
    cpu.a = regs->a;
    cpu.x = regs->x;
    cpu.y = regs->y;
    cpu.c = regs->p & 1;
    cpu.z = (regs->p >> 1) & 1;
    cpu.i = (regs->p >> 2) & 1;
    cpu.d = (regs->p >> 3) & 1;
    cpu.v = (regs->p >> 6) & 1;
    cpu.n = (regs->p >> 7) & 1;
    cpu.pc = address;
    cpu.jammed = 0;
    busctl.untimed_cycles = 0;
    busctl.frame_done = 0;
    // The routine's RTS lands on $5FFF: push $5FFE as JSR would, without bus cycles.
    uint8_t s0 = regs->s;
    // With S = $FD, $5F goes to $01FD and $FE to $01FC, and S becomes $FB. RTS pulls $5FFE, adds 1
    // and leaves S at $FD again, the s0 handed to cyc_run_until.
    hw.ram[0x100 + s0] = (uint8_t)((CYC_MOD_RETURN_PC - 1) >> 8);
    hw.ram[0x100 + (uint8_t)(s0 - 1)] = (uint8_t)((CYC_MOD_RETURN_PC - 1) & 0xFF);
    cpu.s = (uint8_t)(s0 - 2);
    busctl.untimed_budget = mod_call_budget;
    int result = cyc_run_until(CYC_MOD_RETURN_PC, s0);
    uint64_t cycles = busctl.untimed_cycles;
    iso.totals.calls++;
    busctl.frame_done = 0;
    regs->a = cpu.a;
    regs->x = cpu.x;
    regs->y = cpu.y;
    regs->s = cpu.s;
    // Bit 5 is returned set and bit 4 clear, whatever the caller passed in.
    regs->p = (uint8_t)((cpu_get_p(false) | 0x20) & ~0x10);
    regs->pc = cpu.pc;
    iso.totals.cycles += cycles;
    // Events are off within a scope; they are let through here just long enough to record a
    // failure.
    events_off = 0;
    record_call(address, cycles);
    if (result != CYC_UNTIL_REACHED) {
        iso.totals.failed++;
        cyc_event_value(EV_MOD_FAIL, address, (uint32_t)result, cycles > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)cycles);
        // The message is printed once per address while the list has room, whereas the event is
        // recorded for each failure.
        if (!reported(address)) {
            if (iso.reported_count < MOD_REPORTED_MAX) iso.reported[iso.reported_count++] = address;
            const char* reason = result == CYC_UNTIL_FRAME_DONE ? "budget" : result == CYC_UNTIL_JAMMED ? "jam" : "stack";
            fprintf(stderr, "[cyc mod] isolated call to $%04X did not return (%s after %llu cycles, pc $%04X)\n",
                    address, reason, (unsigned long long)cycles, cpu.pc);
        }
    }
    events_off = 1;
    return result == CYC_UNTIL_REACHED;
}

void cyc_mod_call_totals(ModCallTotals* out) {
    if (out) *out = iso.totals;
}

void cyc_mod_call_events_flush() {
    for (int i = 0; i < iso.row_count; i++)
        cyc_event_value(EV_MOD_CALL, iso.rows[i].address, iso.rows[i].calls, (uint32_t)iso.rows[i].cycles);
    // Dropping the rows starts the next frame's counts from zero; the totals stay.
    iso.row_count = 0;
}
