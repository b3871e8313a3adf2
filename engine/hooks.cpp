// Placeholder hook sites: nothing is bound, so no site ever fires.
#include "engine/hooks.h"

uint8_t hooks_active;
uint8_t hook_exit;
int32_t last_hook_pc = -1;

bool cyc_hook_site_at(uint16_t) { return false; }
void cyc_hook_site_run(uint16_t) {}
void cyc_hook_site_frame_flush() {}
