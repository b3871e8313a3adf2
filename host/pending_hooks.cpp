// Hook sites and isolated mod calls are not part of this build yet: no site
// is declared, binding always succeeds and the counters stay zero.
#include "host/services.h"
#include "machine/cpu.h"
#include <cstring>

bool cyc_hooks_bind() { return true; }
int cyc_hook_site_count() { return 0; }
void cyc_hook_site_stats(int, HookSiteStats* out) { memset(out, 0, sizeof *out); }
void cyc_mod_call_totals(ModCallTotals* out) { memset(out, 0, sizeof *out); }

void cyc_mod_get_regs(ModRegs* out) {
    out->a = cpu.a;
    out->x = cpu.x;
    out->y = cpu.y;
    out->s = cpu.s;
    out->p = (uint8_t)((cpu_get_p(false) | 0x20) & ~0x10);
    out->spare = 0;
    out->pc = cpu.pc;
}
