// Isolated scopes and isolated calls of game routines: the machine
// snapshot taken at scope begin and restored at scope end, the untimed
// cycle budget, call results, totals, per-frame statistics and events.
#pragma once
#include <cstdint>

struct ModRegs {
    uint8_t a, x, y, s;
    uint8_t p;  // N V 1 0 D I Z C
    uint16_t pc;
};

struct ModCallTotals {
    uint64_t scopes;
    uint64_t calls;
    uint64_t failed;
    uint64_t cycles;
};

enum : uint16_t { CYC_MOD_RETURN_PC = 0x5FFF };
extern uint64_t mod_call_budget;  // CPU cycles of every isolated call

bool cyc_mod_isolate_begin();
void cyc_mod_isolate_end();
bool cyc_mod_isolated();
void cyc_mod_isolate_allow_hooks(bool allow);
bool cyc_mod_call(uint16_t address, ModRegs* regs);
void cyc_mod_call_totals(ModCallTotals* out);
void cyc_mod_call_events_flush();
