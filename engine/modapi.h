// Machine API for mods: ROM patch list read by the bus filter, and the
// per-frame events of isolated calls.
#pragma once
#include <cstdint>

struct CycRomPatch {
    uint16_t address;
    uint8_t value;
    uint8_t expected;
    uint8_t by_offset;
    uint32_t prg_offset;
};

enum { CYC_ROM_PATCH_MAX = 256 };
extern CycRomPatch rom_patches[CYC_ROM_PATCH_MAX];
int cyc_mod_rom_patch_count();

// The frame's "mod.call" events (none until isolated calls land).
void cyc_mod_call_events_flush();
