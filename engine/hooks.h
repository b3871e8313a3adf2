// Hook-site state shared by the frame runner and translated code: whether
// sites are live, the site just declined, and the request to leave native code.
#pragma once
#include <cstdint>

extern uint8_t hooks_active;  // sites are bound, not suspended, and a plugin is enabled
extern uint8_t hook_exit;     // a site asked native code to return to the runner
extern int32_t last_hook_pc;  // site dispatched without a taker; -1 = none

bool cyc_hook_site_at(uint16_t pc);
void cyc_hook_site_run(uint16_t pc);
void cyc_hook_site_frame_flush();
