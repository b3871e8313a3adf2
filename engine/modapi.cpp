#include "engine/modapi.h"

CycRomPatch rom_patches[CYC_ROM_PATCH_MAX];
static int rom_patch_count;
int cyc_mod_rom_patch_count() { return rom_patch_count; }
void cyc_mod_call_events_flush() {}
